// The service against real traffic: cgroups of the test's own in a slice, the service attached
// at that slice, processes that join a cgroup before they open their sockets, and exact
// amounts over tun links in namespaces of the test's own.

#include "tests/apps/service/AppsFlow.h"
#include "tests/apps/service/AppsRig.h"
#include "tests/apps/service/VethPair.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace darvik::test;

namespace {

// Members are destroyed in reverse order, so the service is stopped first, then the slice's
// cgroups are removed, and the temporary directory that holds the socket goes last.
class AppsService : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        ASSERT_TRUE(m_slice.Error().empty()) << m_slice.Error();
        // The socket lives in the test's own temporary directory, so parallel runs do not share
        // it.
        m_socket = m_dir.Path() + "/socket";
        // Clients of other users reach the socket through it.
        ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    }

    // The service, attached at the slice.
    void Start() {
        // Assigning a new process destroys any earlier one, which stops it with SIGTERM.
        m_service = std::make_unique<CAppsProcess>(
            std::vector<std::string>{"--cgroup", m_slice.Dir(), "--socket", m_socket});
        // A fatal failure here returns only from Start; the test body still runs after it.
        ASSERT_TRUE(m_service->WaitAnswering(m_socket)) << m_service->Errors();
    }

    CAppsAnswer Ask() { return ReadCounts(AskApps(m_socket)); }

    std::string Add(const std::string& cgroup) {
        const std::string dir = m_slice.Add(cgroup);
        // EXPECT lets a failed Add return "", which makes the following Carry fail.
        EXPECT_FALSE(dir.empty()) << cgroup;
        return dir;
    }

    CTempDir m_dir;
    CTestSlice m_slice;
    std::string m_socket;
    std::unique_ptr<CAppsProcess> m_service;
};

// Like Start, a failure here returns only from Carry.
void Carry(CTunRig& rig, int link, const SFlow& flow) {
    std::string error;
    ASSERT_TRUE(CarryFlow(rig, link, flow, error)) << error;
}

// The packets that carry `bytes` in pieces of at most `most`, as the rig and the flows cut them.
std::uint64_t Packets(std::uint64_t bytes, std::uint32_t most) {
    std::uint64_t packets = 0;
    // Each pass subtracts the size of the next piece and counts one packet; 0 bytes gives 0
    // packets.
    for (std::uint64_t remaining = bytes; remaining > 0; ++packets)
        remaining -= CTunRig::NextPiece(remaining, CTunRig::MIN_PACKET, most);
    return packets;
}

} // namespace

// Each table row is a program in its own cgroup on its own port, from 6000 up; received values of
// 28 and 29 are the smallest IP packets, 20 bytes of IPv4 header plus 8 of UDP with no data or one
// byte.
TEST_F(AppsService, EachProgramsBytesAreExactBothWaysAndTheRestIsOther) {
    Start();
    struct Row {
        std::string cgroup;
        AppsRowKind kind;
        std::string id;
        std::optional<std::uint32_t> uid;
        std::uint64_t received;
        std::uint64_t sent;
    } rows[] = {
        {"app-org.example.Fake-1234.scope", AppsRowKind::App, "org.example.Fake", std::nullopt, 7000, 3100},
        {"fake-update.service", AppsRowKind::Service, "fake-update.service", std::nullopt, 1528, 28},
        {"user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Edit@a1b2.service",
         AppsRowKind::App, "org.example.Edit", 1000, 0, 4000},
        {"user-1000.slice/session-3.scope", AppsRowKind::Session, "session-3", 1000, 2000, 0},
        {"user-1000.slice/user@1000.service/app.slice/pipewire.service", AppsRowKind::Unit,
         "pipewire.service", 1000, 29, 29},
    };
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps0");
    ASSERT_GE(link, 0) << rig.Error();
    // Taken after the rig has entered its namespace, so the cookie names the namespace that holds
    // the link.
    const std::uint64_t netns = NetnsCookie();
    const auto ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));

    std::uint16_t port = 6000;
    std::uint64_t programs = 0;
    for (const Row& row : rows) {
        // The cgroup is made just before its flow, so the flow's child can join it.
        Carry(rig, link, {Add(row.cgroup), port++, row.received, row.sent});
        programs += row.received + row.sent;
    }
    // The rig's own socket is the test process's, outside the slice: "other".
    ASSERT_TRUE(rig.Receive(link, 5000)) << rig.Error();
    // Together with the 5000 above, these are the 8000 bytes of "other" that the last check
    // expects.
    ASSERT_TRUE(rig.Send(link, 3000)) << rig.Error();

    const CAppsAnswer answer = Ask();
    EXPECT_EQ(answer.overflow, 0u);
    std::uint64_t counted = 0;
    for (const Row& row : rows) {
        const CAppsRow* found = FindRow(answer, row.kind, row.id);
        ASSERT_NE(found, nullptr) << row.cgroup;
        EXPECT_EQ(found->uid, row.uid) << row.cgroup;
        const CAppsLink counts = LinkCounts(found, netns, ifindex);
        EXPECT_EQ(counts.rxBytes, row.received) << row.cgroup;
        EXPECT_EQ(counts.txBytes, row.sent) << row.cgroup;
        // Received packets are cut at the rig's MTU, sent ones at 1500 by the flow.
        EXPECT_EQ(counts.rxPackets, Packets(row.received, CTunRig::MTU)) << row.cgroup;
        EXPECT_EQ(counts.txPackets, Packets(row.sent, 1500)) << row.cgroup;
    }
    // Sums every row on this link, including rows not in the table, so equality with programs also
    // shows that nothing was charged anywhere else.
    for (const CAppsRow& row : answer.rows) {
        const CAppsLink counts = LinkCounts(&row, netns, ifindex);
        counted += counts.rxBytes + counts.txBytes;
    }
    std::uint64_t received = 0, sent = 0;
    ASSERT_TRUE(CTunRig::KernelCounts(static_cast<int>(ifindex), received, sent));
    EXPECT_EQ(counted, programs);
    // The kernel's own counts for the link, less everything the service charged to programs.
    EXPECT_EQ(received + sent - counted, 8000u) << "other is exactly the rig's own traffic";
}

// Two programs in different cgroups share one port; a datagram delivered to both belongs to
// neither.
TEST_F(AppsService, BroadcastAndMulticastReceivedByTwoProgramsCountForNeither) {
    Start();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps1");
    ASSERT_GE(link, 0) << rig.Error();
    constexpr std::uint16_t port = 6100;
    // The multicast group 239.1.2.3.
    const std::uint32_t group = (239u << 24) | (1u << 16) | (2u << 8) | 3u;
    const std::uint32_t local = rig.Local(link);
    int ready[2];
    // Each listener writes one byte once it is bound and has joined, so the rig sends only after
    // both can receive.
    ASSERT_EQ(pipe(ready), 0);
    // Each listener takes both datagrams, so a count of zero is not a datagram that never came.
    const auto listen = [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        ip_mreq join = {};
        join.imr_multiaddr.s_addr = htonl(group);
        // Joins on the link's local address, so the membership is on the tun link.
        join.imr_interface.s_addr = htonl(local);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
            setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join)) != 0)
            return 10;
        if (write(ready[1], "r", 1) != 1)
            return 11;
        for (int got = 0; got < 2; ++got) {
            pollfd entry = {fd, POLLIN, 0};
            char byte;
            // MSG_TRUNC makes recv return the datagram's full length despite the one-byte buffer;
            // 972 is the 1000 bytes the rig writes less the 28 bytes of IPv4 and UDP headers.
            if (poll(&entry, 1, 5000) != 1 || recv(fd, &byte, 1, MSG_TRUNC) != 972)
                return 20 + got;
        }
        return 0;
    };
    const pid_t first = RunInCgroup(Add("app-org.example.Listen-1.scope"), listen);
    const pid_t second = RunInCgroup(Add("listen.service"), listen);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // The limited broadcast address, then the group.
    ASSERT_TRUE(rig.ReceiveAt(link, 1000, port, 0xffffffffu)) << rig.Error();
    ASSERT_TRUE(rig.ReceiveAt(link, 1000, port, group)) << rig.Error();
    // A child exits with 0 only after taking both datagrams, so both programs did receive them.
    EXPECT_EQ(WaitChild(first), 0);
    EXPECT_EQ(WaitChild(second), 0);
    close(ready[0]);
    close(ready[1]);

    const CAppsAnswer answer = Ask();
    const std::uint32_t ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));
    for (const CAppsRow& row : answer.rows)
        EXPECT_EQ(LinkCounts(&row, NetnsCookie(), ifindex).rxBytes, 0u) << row.id;
}

// Both namespaces give their first link the same ifindex, so the service has to key links by
// namespace and ifindex together.
TEST_F(AppsService, ALinkOfAnotherNamespaceWithTheSameIfindexIsAnotherLink) {
    Start();
    const std::string app = Add("app-org.example.Twice-7.scope");
    CTunRig ours;
    ASSERT_TRUE(ours.Entered()) << ours.Error();
    const int link = ours.AddLink("dvapps2");
    ASSERT_GE(link, 0) << ours.Error();
    const std::uint64_t ourNetns = NetnsCookie();
    Carry(ours, link, {app, 6200, 1000, 2000});
    std::uint64_t theirNetns = 0;
    {
        CTunRig theirs;
        ASSERT_TRUE(theirs.Entered()) << theirs.Error();
        const int other = theirs.AddLink("dvapps2");
        ASSERT_GE(other, 0) << theirs.Error();
        ASSERT_EQ(theirs.Ifindex(other), ours.Ifindex(link))
            << "both namespaces number their first link alike";
        theirNetns = NetnsCookie();
        Carry(theirs, other, {app, 6201, 30000, 40000});
    }
    ASSERT_NE(theirNetns, ourNetns);
    const CAppsAnswer answer = Ask();
    const CAppsRow* row = FindRow(answer, AppsRowKind::App, "org.example.Twice");
    const auto ifindex = static_cast<std::uint32_t>(ours.Ifindex(link));
    const CAppsLink mine = LinkCounts(row, ourNetns, ifindex);
    const CAppsLink other = LinkCounts(row, theirNetns, ifindex);
    EXPECT_EQ(mine.rxBytes, 1000u);
    EXPECT_EQ(mine.txBytes, 2000u);
    EXPECT_EQ(other.rxBytes, 30000u);
    EXPECT_EQ(other.txBytes, 40000u);
}

TEST_F(AppsService, AProgramThatLivedAMomentKeepsItsBytesAndName) {
    Start();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps3");
    ASSERT_GE(link, 0) << rig.Error();
    const std::string brief = Add("app-org.example.Brief-99.scope");
    const auto started = std::chrono::steady_clock::now();
    Carry(rig, link, {brief, 6300, 1200, 3456});
    std::this_thread::sleep_until(started + std::chrono::milliseconds(200)); // its whole life
    // Possible only because the flow's child has exited and left the cgroup empty.
    ASSERT_TRUE(m_slice.Remove(brief));

    const std::uint64_t netns = NetnsCookie();
    const auto ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));
    // Asked twice, so counts must not be dropped after they have been reported once.
    for (int ask = 0; ask < 2; ++ask) {
        const CAppsAnswer answer = Ask();
        const CAppsLink counts =
            LinkCounts(FindRow(answer, AppsRowKind::App, "org.example.Brief"), netns, ifindex);
        EXPECT_EQ(counts.rxBytes, 1200u) << "ask " << ask;
        EXPECT_EQ(counts.txBytes, 3456u) << "ask " << ask;
    }
    // A program of the same name later adds to the same row.
    Carry(rig, link, {Add("app-org.example.Brief-100.scope"), 6301, 100, 0});
    // The new scope has the same app id, so 1200 + 100 gives 1300.
    EXPECT_EQ(LinkCounts(FindRow(Ask(), AppsRowKind::App, "org.example.Brief"), netns, ifindex).rxBytes,
              1300u);
}

// Root sees both users' programs and no others row; user 1000 finds Two's 2000 bytes in others,
// user 1001 finds One's 1000, and a stranger finds both, 3000.
TEST_F(AppsService, EachUserSeesOwnProgramsAndTheOthersOnlyAsOneRow) {
    Start();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps4");
    ASSERT_GE(link, 0) << rig.Error();
    Carry(rig, link, {Add("user-1000.slice/app-org.example.One-1.scope"), 6400, 1000, 100});
    Carry(rig, link, {Add("user-1001.slice/app-org.example.Two-2.scope"), 6401, 2000, 200});
    Carry(rig, link, {Add("fake-update.service"), 6402, 3000, 300});
    const std::uint64_t netns = NetnsCookie();
    const auto ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));

    struct Row {
        uid_t uid;
        bool one;
        bool two;
        std::uint64_t others; // received bytes of the "others" row
    } rows[] = {
        {1000, true, false, 2000}, {1001, false, true, 1000}, {0, true, true, 0}, {4242, false, false, 3000}};
    for (const Row& row : rows) {
        const CAppsAnswer answer =
            ReadCounts(row.uid == 0 ? AskApps(m_socket) : AskAppsAs(m_socket, row.uid));
        EXPECT_EQ(FindRow(answer, AppsRowKind::App, "org.example.One") != nullptr, row.one) << row.uid;
        EXPECT_EQ(FindRow(answer, AppsRowKind::App, "org.example.Two") != nullptr, row.two) << row.uid;
        EXPECT_EQ(
            LinkCounts(FindRow(answer, AppsRowKind::Service, "fake-update.service"), netns, ifindex).rxBytes,
            3000u)
            << "every user sees the system's services: " << row.uid;
        const CAppsRow* others = FindRow(answer, AppsRowKind::Others, "");
        EXPECT_EQ(LinkCounts(others, netns, ifindex).rxBytes, row.others) << row.uid;
        if (others) {
            // The others row belongs to no single user, so it carries no uid.
            EXPECT_EQ(others->uid, std::nullopt);
        }
    }
}

TEST_F(AppsService, ARestartIsANewEpochCountingFromZero) {
    Start();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps5");
    ASSERT_GE(link, 0) << rig.Error();
    const std::string app = Add("app-org.example.Again-5.scope");
    Carry(rig, link, {app, 6500, 5000, 0});
    const CAppsAnswer before = Ask();
    const std::uint64_t netns = NetnsCookie();
    const auto ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));
    EXPECT_EQ(LinkCounts(FindRow(before, AppsRowKind::App, "org.example.Again"), netns, ifindex).rxBytes,
              5000u);

    // 0 means the service handled SIGTERM and exited cleanly.
    EXPECT_EQ(m_service->Stop(), 0) << m_service->Errors();
    Start();
    const CAppsAnswer after = Ask();
    // A new process has to report a new epoch, and its start time must not go back.
    EXPECT_NE(after.epoch, before.epoch);
    EXPECT_GE(after.started, before.started);
    EXPECT_EQ(FindRow(after, AppsRowKind::App, "org.example.Again"), nullptr);
    // The counts must be 700, not 5700: nothing from before the restart is carried over.
    Carry(rig, link, {app, 6501, 700, 0});
    EXPECT_EQ(LinkCounts(FindRow(Ask(), AppsRowKind::App, "org.example.Again"), netns, ifindex).rxBytes,
              700u);
}

TEST_F(AppsService, ClientsThatMisbehaveCannotStopTheOthersOrGrowIt) {
    Start();
    const auto connectTo = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        m_socket.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // The result of connect is not checked; the lambda returns the descriptor either way.
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        return fd;
    };
    // Malformed requests are refused with the reason, and an endless line is cut short.
    struct Row {
        std::string request;
        std::string answer;
    } rows[] = {
        {"counts 2\n", "{\"version\":1,\"error\":\"unsupported version\"}\n"},
        {"GET / HTTP/1.1\r\n\r\n", "{\"version\":1,\"error\":\"request not printable\"}\n"},
        {"GET / HTTP/1.1\n", "{\"version\":1,\"error\":\"unknown request\"}\n"},
        {std::string(100000, 'c'), "{\"version\":1,\"error\":\"request too long\"}\n"},
        {"counts " + std::string(100000, '1'), "{\"version\":1,\"error\":\"request too long\"}\n"},
    };
    // Each request is a connection of its own, and AskApps reads until the service closes, so
    // every refusal must also end the connection.
    for (const Row& row : rows)
        EXPECT_EQ(AskApps(m_socket, row.request), row.answer) << row.request.substr(0, 20);

    // The resident memory before the misbehaving clients, as the baseline for the check at the
    // end.
    const long before = ResidentKb(m_service->Pid());
    // More silent clients than the service serves at once, and ones that ask but never read:
    // a well-behaved client is still answered, once their time is up at the latest.
    std::vector<int> silent;
    // 40 connections that never write, then 8 that send a request and never read.
    for (int i = 0; i < 40; ++i)
        silent.push_back(connectTo());
    for (int i = 0; i < 8; ++i) {
        const int fd = connectTo();
        send(fd, "counts 1\n", 9, MSG_NOSIGNAL);
        silent.push_back(fd);
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadCounts(AskApps(m_socket)).epoch.empty());
    // The well-behaved client must be answered within 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    for (int fd : silent)
        close(fd);
    // A flood of short connections leaves its memory where it was.
    for (int i = 0; i < 2000; ++i) {
        const int fd = connectTo();
        send(fd, "counts 1\n", 9, MSG_NOSIGNAL);
        close(fd);
    }
    EXPECT_FALSE(ReadCounts(AskApps(m_socket)).epoch.empty());
    const long after = ResidentKb(m_service->Pid());
    EXPECT_GT(before, 0);
    // Growth must stay under 2048 kB.
    EXPECT_LT(after - before, 2048) << "kB resident before " << before << ", after " << after;
}

// 3,000,000 bytes go up and 2,000,000 come back over a veth pair in each of the two offload modes.
TEST_F(AppsService, ATcpBulkTransferIsExactWithOffloadOffAndAsItsSegmentsWithOffloadOn) {
    Start();
    CTunRig rig; // a namespace of the test's own for the veth pair's near end
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    constexpr std::size_t up = 3'000'000, down = 2'000'000;
    constexpr std::uint16_t port = 7000;
    // The programs count IP packets. veth counts each frame with its Ethernet header, except
    // with receive offload on: its counts are then taken in its NAPI poll, after the header is
    // pulled, on both ends.
    struct Row {
        CVethPair::Offload offload;
        std::string cgroup;
        std::string id;
        std::uint64_t ethernet; // the link's bytes of a packet beyond the IP packet
    } rows[] = {
        {CVethPair::Offload::Off, "app-org.example.Bulk-1.scope", "org.example.Bulk",
         CTunRig::ETHERNET_HEADER},
        {CVethPair::Offload::Generic, "app-org.example.Offload-2.scope", "org.example.Offload", 0},
    };
    for (const Row& row : rows) {
        CVethPair veth(row.offload);
        ASSERT_TRUE(veth.Error().empty()) << veth.Error();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Built before the fork so that the server binds to it and the client connects to it.
        sockaddr_in far = {};
        far.sin_family = AF_INET;
        far.sin_addr.s_addr = htonl(veth.FarAddress());
        far.sin_port = htons(port);
        // The far end, outside the slice: reads what comes, answers with its own bulk.
        const pid_t server = fork();
        if (server == 0) {
            // setns comes before socket so that the listening socket lives in the far namespace;
            // the server never joins a cgroup of the slice.
            const int fd =
                setns(veth.FarNamespace(), CLONE_NEWNET) == 0 ? socket(AF_INET, SOCK_STREAM, 0) : -1;
            if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far)) != 0 ||
                listen(fd, 1) != 0 || write(ready[1], "r", 1) != 1)
                _exit(10);
            const int peer = accept(fd, nullptr, nullptr);
            std::vector<char> buffer(65536);
            std::size_t got = 0;
            // Reads until the client's shutdown gives end of file, then sends its own bulk back.
            for (ssize_t n; (n = recv(peer, buffer.data(), buffer.size(), 0)) > 0;)
                got += static_cast<std::size_t>(n);
            for (std::size_t sent = 0; sent < down;) {
                const ssize_t n = send(peer, buffer.data(), std::min(buffer.size(), down - sent), 0);
                if (n <= 0)
                    _exit(11);
                sent += static_cast<std::size_t>(n);
            }
            close(peer);
            _exit(got == up ? 0 : 12);
        }
        char byte;
        // Waits until the server listens, so the client's connect is not refused.
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        const pid_t client = RunInCgroup(Add(row.cgroup), [&] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far)) != 0)
                return 20;
            std::vector<char> buffer(65536);
            for (std::size_t sent = 0; sent < up;) {
                const ssize_t n = send(fd, buffer.data(), std::min(buffer.size(), up - sent), 0);
                if (n <= 0)
                    return 21;
                sent += static_cast<std::size_t>(n);
            }
            // Half-closes, so the server sees end of file while the client can still read the
            // reply.
            shutdown(fd, SHUT_WR);
            std::size_t got = 0;
            for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
                got += static_cast<std::size_t>(n);
            close(fd);
            return got == down ? 0 : 22;
        });
        EXPECT_EQ(WaitChild(client), 0);
        EXPECT_EQ(WaitChild(server), 0);

        const std::uint64_t netns = NetnsCookie();
        const auto ifindex = static_cast<std::uint32_t>(veth.Ifindex());
        CAppsLink counts;
        std::uint64_t rxBytes = 0, txBytes = 0, rxPackets = 0, txPackets = 0;
        // The last acknowledgements may still be on their way.
        const bool exact = WaitFor(
            [&] {
                CTunRig::KernelCounts(veth.Ifindex(), rxBytes, txBytes);
                CTunRig::KernelPackets(veth.Ifindex(), rxPackets, txPackets);
                counts = LinkCounts(FindRow(Ask(), AppsRowKind::App, row.id), netns, ifindex);
                // Whatever the link counts, B bytes in P packets, the program must have B -
                // ethernet * P bytes in exactly P packets; with offload on, ethernet is 0 and the
                // bytes must match outright.
                return counts.rxBytes == rxBytes - row.ethernet * rxPackets &&
                       counts.txBytes == txBytes - row.ethernet * txPackets &&
                       counts.rxPackets == rxPackets && counts.txPackets == txPackets;
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(exact) << row.id << ": counted " << counts.rxBytes << " received in " << counts.rxPackets
                           << " packets, " << counts.txBytes << " sent in " << counts.txPackets
                           << "; the link: " << rxBytes << " in " << rxPackets << ", " << txBytes << " in "
                           << txPackets;
        // More than the payload, since every IP packet adds its IP and TCP headers.
        EXPECT_GT(counts.txBytes, up);
        EXPECT_GT(counts.rxBytes, down);
    }
}

TEST_F(AppsService, ManyShortLivedProgramsKeepTheirNamesAndTheServiceStaysSmall) {
    Start();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dvapps6");
    ASSERT_GE(link, 0) << rig.Error();
    constexpr int programs = 200;
    const long before = ResidentKb(m_service->Pid());
    for (int i = 0; i < programs; ++i) {
        // The app id is Brief<i>, and the scope's suffix is i again.
        const std::string cgroup =
            Add("app-org.example.Brief" + std::to_string(i) + "-" + std::to_string(i) + ".scope");
        const std::string id = "org.example.Brief" + std::to_string(i);
        // Port 8000 + i, with 100 + i bytes sent and none received, so each program's count is
        // distinct.
        Carry(rig, link,
              {cgroup, static_cast<std::uint16_t>(8000 + i), 0, static_cast<std::uint64_t>(100 + i)});
        // The service names a cgroup as it wakes for its first packet; the cgroup goes once it
        // has been named.
        ASSERT_TRUE(
            WaitFor([&] { return FindRow(Ask(), AppsRowKind::App, id) != nullptr; }, std::chrono::seconds(5)))
            << id;
        ASSERT_TRUE(m_slice.Remove(cgroup));
    }
    const CAppsAnswer answer = Ask();
    // None of the 200 programs was dropped for lack of room.
    EXPECT_EQ(answer.overflow, 0u);
    const std::uint64_t netns = NetnsCookie();
    const auto ifindex = static_cast<std::uint32_t>(rig.Ifindex(link));
    for (int i = 0; i < programs; ++i) {
        const std::string id = "org.example.Brief" + std::to_string(i);
        EXPECT_EQ(LinkCounts(FindRow(answer, AppsRowKind::App, id), netns, ifindex).txBytes,
                  static_cast<std::uint64_t>(100 + i))
            << id;
    }
    // Growth must stay under 2048 kB after all 200 programs.
    EXPECT_LT(ResidentKb(m_service->Pid()) - before, 2048) << "kB resident before " << before;
}
