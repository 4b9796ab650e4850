// The kernel's link source against real tun links in a namespace of their own.

#include "platform/pdh/NetlinkLinkSource.h"

#include "tests/support/Requirements.h"
#include "tests/support/TunRig.h"

#include "tests/e2e/RigTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using darvik::test::CTunRig;

namespace {

using Row = std::tuple<int, std::uint64_t, std::uint64_t>;            // ifindex, received, sent
using EventRow = std::tuple<char, int, std::uint64_t, std::uint64_t>; // '+' or '-', then as Row

// Turns a table of link counts into tuples, in the order the source gave them, so one expectation
// compares and prints a whole table.
std::vector<Row> Rows(const std::vector<LinkCounts>& links) {
    std::vector<Row> rows;
    for (const LinkCounts& link : links)
        rows.emplace_back(link.ifindex, link.received, link.sent);
    return rows;
}

// ADDED becomes '+' and every other kind '-', so an event list compares as a sequence of rows that
// keeps its order.
std::vector<EventRow> Rows(const std::vector<LinkEvent>& events) {
    std::vector<EventRow> rows;
    for (const LinkEvent& e : events)
        rows.emplace_back(e.kind == LinkEvent::ADDED ? '+' : '-', e.link.ifindex, e.link.received,
                          e.link.sent);
    return rows;
}

// One `Sample` call in comparable form; `ok` is what `Sample` returned, and the rows are whatever
// it left in the vectors.
struct SSample {
    bool ok = false;
    std::vector<EventRow> events;
    std::vector<Row> links;
};

// Both vectors start empty, so the rows show only what `Sample` itself wrote; the tests of
// overwriting a filled vector call `Sample` directly.
SSample Take(CNetlinkLinkSource& source) {
    std::vector<LinkEvent> events;
    std::vector<LinkCounts> links;
    SSample sample;
    sample.ok = source.Sample(events, links);
    sample.events = Rows(events);
    sample.links = Rows(links);
    return sample;
}

// Sends `bytes` as one datagram to the link notice group of the thread's namespace, as the
// kernel's notices come (only root may). The copy meant for `injector` itself is dropped.
bool Inject(int injector, const std::vector<unsigned char>& bytes) {
    // The destination port is the injector's own id, not 0, so the one copy not sent to the group
    // comes back to the unread injector instead of going to the kernel as a request.
    sockaddr_nl self = {};
    socklen_t length = sizeof(self);
    getsockname(injector, reinterpret_cast<sockaddr*>(&self), &length);
    sockaddr_nl group = {};
    group.nl_family = AF_NETLINK;
    group.nl_pid = self.nl_pid;
    group.nl_groups = RTMGRP_LINK;
    // True only when the whole datagram went out in one send.
    return sendto(injector, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                  sizeof(group)) == static_cast<ssize_t>(bytes.size());
}

// A link notice: header, ifinfomsg, then the attributes as given.
std::vector<unsigned char> Notice(std::uint16_t type, unsigned char family, int ifindex, unsigned flags,
                                  const std::vector<unsigned char>& attributes = {}) {
    // `fixed` is the aligned netlink header plus the ifinfomsg; the attributes start right after
    // it. The header is copied in last because its length field needs the final size.
    constexpr std::size_t fixed = NLMSG_LENGTH(sizeof(ifinfomsg));
    std::vector<unsigned char> bytes(fixed + attributes.size());
    ifinfomsg info = {};
    info.ifi_family = family;
    info.ifi_index = ifindex;
    info.ifi_flags = flags;
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &info, sizeof(info));
    std::copy(attributes.begin(), attributes.end(), bytes.begin() + fixed);
    nlmsghdr header = {};
    header.nlmsg_len = static_cast<std::uint32_t>(bytes.size());
    header.nlmsg_type = type;
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

// An IFLA_STATS64 attribute whose length field says `length`, holding the two byte counts.
std::vector<unsigned char> Stats64(std::uint16_t length, std::uint64_t received, std::uint64_t sent) {
    // The buffer always holds a whole rtnl_link_stats64, whatever `length` says, so a test can
    // make the length field claim far more (0xFFFF) or far less (12) than the bytes that follow.
    std::vector<unsigned char> bytes(RTA_LENGTH(sizeof(rtnl_link_stats64)));
    rtattr attribute = {length, IFLA_STATS64};
    rtnl_link_stats64 stats = {};
    stats.rx_bytes = received;
    stats.tx_bytes = sent;
    std::memcpy(bytes.data(), &attribute, sizeof(attribute));
    std::memcpy(bytes.data() + RTA_LENGTH(0), &stats, sizeof(stats));
    return bytes;
}

// `m_source` is default-constructed; `Open` checks its result with EXPECT, so a failing Open still
// returns its rows and the test goes on.
class NetlinkLinkSourceTest : public RigTest {
protected:
    std::vector<Row> Open() {
        std::vector<LinkCounts> links;
        EXPECT_TRUE(m_source.Open(links));
        return Rows(links);
    }
    // Maps a rig link to its kernel ifindex, which changes when the link is recreated, so tests
    // call it again after `RecreateLink`.
    int Index(int link) const { return m_rig->Ifindex(link); }

    CNetlinkLinkSource m_source;
};

} // namespace

// `b` is taken down and still expected in the table; only loopback and the tap are left out.
TEST_F(NetlinkLinkSourceTest, OpenListsThePointToPointLinksWithTheirCounts) {
    const int a = Add("dvsrc0");
    const int b = Add("dvsrc1");
    Carry(a, 1000, 2000);
    Carry(b, 3000, 28);
    ASSERT_TRUE(m_rig->SetUp(b, false)) << m_rig->Error();
    ASSERT_TRUE(m_rig->AddIdleLinks("dvidle", 1)) << m_rig->Error();
    ASSERT_TRUE(m_rig->AddIdleTap("dvtap0")) << m_rig->Error();
    // `AddIdleLinks` names its links by appending a number to the prefix, so the one idle link is
    // "dvidle0".
    const int idle = static_cast<int>(if_nametoindex("dvidle0"));

    // Loopback and the tap are left out; a link that is down or without carrier is in.
    EXPECT_EQ(Open(), (std::vector<Row>{{Index(a), 1000, 2000}, {Index(b), 3000, 28}, {idle, 0, 0}}));
    // Nothing changed since Open, so the first sample has no events and the same counts.
    const SSample first = Take(m_source);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(first.links, (std::vector<Row>{{Index(a), 1000, 2000}, {Index(b), 3000, 28}, {idle, 0, 0}}));
}

// With no links at all, Open still succeeds and sampling still succeeds with nothing to report.
TEST_F(NetlinkLinkSourceTest, EmptyNamespaceHasNoLinks) {
    EXPECT_TRUE(Open().empty());
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_TRUE(sample.events.empty());
    EXPECT_TRUE(sample.links.empty());
}

// Sampling a source that was never opened fails and leaves the fresh vector empty.
TEST_F(NetlinkLinkSourceTest, SampleBeforeOpenFails) {
    const SSample sample = Take(m_source);
    EXPECT_FALSE(sample.ok);
    EXPECT_TRUE(sample.links.empty());
}

// Up to BATCH_LIMIT links the counts are asked link by link, beyond by one dump: both ways
// must read every link's own counts, sample after sample.
class NetlinkLinkSourceSizes : public NetlinkLinkSourceTest, public ::testing::WithParamInterface<int> {};

// The kernel's counters run from link creation, so each round adds to the expected counts. Round
// 2, link 3 carries 28+2000+3 = 2031 received and 28+77·2·3 = 490 sent; every link and round
// differs, so swapped or stale counts show.
TEST_P(NetlinkLinkSourceSizes, SamplesReadEachLinksExactCounts) {
    const int count = GetParam();
    std::vector<int> links;
    for (int i = 0; i < count; ++i)
        links.push_back(Add("dvsz" + std::to_string(i)));
    std::vector<Row> expected;
    for (int i = 0; i < count; ++i)
        expected.emplace_back(Index(links[i]), 0, 0);
    EXPECT_EQ(Open(), expected);

    // Three rounds show that later samples read the kernel anew rather than repeating the first
    // answer.
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t received = 28 + 1000 * round + i;
            const std::uint64_t sent = 28 + 77 * round * i;
            Carry(links[i], received, sent);
            std::get<1>(expected[i]) += received;
            std::get<2>(expected[i]) += sent;
        }
        const SSample sample = Take(m_source);
        EXPECT_TRUE(sample.ok);
        EXPECT_TRUE(sample.events.empty()) << "round " << round;
        EXPECT_EQ(sample.links, expected) << "round " << round;
    }
}

// The held vectors are empty, the right size but wrong, and five entries too long; each must come
// out as exactly the real table, so `Sample` has to resize as well as overwrite.
TEST_P(NetlinkLinkSourceSizes, SampleFillsTheCallersVectorWhateverItHeld) {
    const int count = GetParam();
    std::vector<Row> expected;
    for (int i = 0; i < count; ++i) {
        const int link = Add("dvfill" + std::to_string(i));
        Carry(link, 100 + i, 200 + i);
        expected.emplace_back(Index(link), 100 + i, 200 + i);
    }
    Open();
    const std::vector<std::vector<LinkCounts>> held = {
        {},
        std::vector<LinkCounts>(count, LinkCounts{-1, 7, 7}),
        std::vector<LinkCounts>(count + 5, LinkCounts{3, 1, 1}),
    };
    for (const std::vector<LinkCounts>& before : held) {
        std::vector<LinkCounts> links = before;
        std::vector<LinkEvent> events;
        EXPECT_TRUE(m_source.Sample(events, links));
        EXPECT_EQ(Rows(links), expected) << "held " << before.size() << " entries before";
    }
}

// The first link's removal event must carry 500+100 = 600 received and 600+200 = 800 sent, bytes
// carried after the last sample included. The new link's event reads 0/0, while its table row
// already shows 3000/4000.
TEST_P(NetlinkLinkSourceSizes, EventsTellOfLinksAddedAndRemovedWithFinalCounts) {
    const int count = GetParam();
    std::vector<int> links;
    for (int i = 0; i < count; ++i)
        links.push_back(Add("dvev" + std::to_string(i)));
    Open();
    Carry(links[0], 500, 600);
    ASSERT_TRUE(Take(m_source).ok);

    // Bytes after the last sample reach the removed link's final counts.
    Carry(links[0], 100, 200);
    const int gone = Index(links[0]);
    ASSERT_TRUE(m_rig->RemoveLink(links[0]));
    const int fresh = Add("dvnew");
    Carry(fresh, 3000, 4000);
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.events, (std::vector<EventRow>{{'-', gone, 600, 800}, {'+', Index(fresh), 0, 0}}));
    std::vector<Row> expected;
    for (int i = 1; i < count; ++i)
        expected.emplace_back(Index(links[i]), 0, 0);
    expected.emplace_back(Index(fresh), 3000, 4000); // new links come last
    EXPECT_EQ(sample.links, expected);

    // A second sample with nothing changed brings no repeated events.
    const SSample next = Take(m_source);
    EXPECT_TRUE(next.events.empty());
    EXPECT_EQ(next.links, expected);
}

// Sizes on both sides of BATCH_LIMIT run each test through the link-by-link requests and through
// the dump.
INSTANTIATE_TEST_SUITE_P(BatchedAndDumped, NetlinkLinkSourceSizes,
                         ::testing::Values(1, 3, int{CNetlinkLinkSource::BATCH_LIMIT},
                                           int{CNetlinkLinkSource::BATCH_LIMIT} + 1, 20),
                         [](const auto& info) { return std::to_string(info.param) + "Links"; });

// The recreated link has a new ifindex: the old one leaves with 1000/1000 and the new one's row
// starts at 5000/28, nothing carried over.
TEST_F(NetlinkLinkSourceTest, SameNameAgainIsANewLink) {
    const int link = Add("dvsame");
    Open();
    Carry(link, 1000, 1000);
    const int old = Index(link);
    ASSERT_TRUE(m_rig->RemoveLink(link));
    ASSERT_TRUE(m_rig->RecreateLink(link)) << m_rig->Error();
    Carry(link, 5000, 28);
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.events, (std::vector<EventRow>{{'-', old, 1000, 1000}, {'+', Index(link), 0, 0}}));
    EXPECT_EQ(sample.links, (std::vector<Row>{{Index(link), 5000, 28}}));
}

// Both notices arrive before the sample, so the add (0/0) and the removal (700/900) come in that
// order and the table ends empty.
TEST_F(NetlinkLinkSourceTest, LinkBornAndGoneBetweenSamplesShowsBothEventsInOrder) {
    Open();
    const int link = Add("dvbrief");
    Carry(link, 700, 900);
    const int ifindex = Index(link);
    ASSERT_TRUE(m_rig->RemoveLink(link));
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.events, (std::vector<EventRow>{{'+', ifindex, 0, 0}, {'-', ifindex, 700, 900}}));
    EXPECT_TRUE(sample.links.empty());
}

// Flag changes of a known link and a new tap make no events; the tap stays out of the table.
TEST_F(NetlinkLinkSourceTest, ChangesOfKnownLinksAndOtherLinksMakeNoEvents) {
    const int link = Add("dvflags");
    Open();
    ASSERT_TRUE(m_rig->SetUp(link, false)) << m_rig->Error();
    ASSERT_TRUE(m_rig->SetUp(link, true)) << m_rig->Error();
    ASSERT_TRUE(m_rig->AddIdleTap("dvtap1")) << m_rig->Error();
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_TRUE(sample.events.empty());
    EXPECT_EQ(sample.links, (std::vector<Row>{{Index(link), 0, 0}}));
}

// Each row makes one change and then polls the event socket with a zero timeout; `Take` after each
// row empties the queue so the next row starts with nothing waiting.
TEST_F(NetlinkLinkSourceTest, OnlyNoticesThatCanChangeTheLinksReachTheSocket) {
    const int link = Add("dvflap");
    Open();
    // The kernel queues a link's notice before the call that changed the link returns.
    const auto waiting = [&] {
        pollfd events{m_source.EventFd(), POLLIN, 0};
        return poll(&events, 1, 0) == 1;
    };
    // This local `Row` hides the file's `Row` alias inside this test only.
    struct Row {
        const char* change;
        std::function<bool()> make;
        bool arrives;
    } rows[] = {
        {"down", [&] { return m_rig->SetUp(link, false); }, false},
        {"up", [&] { return m_rig->SetUp(link, true); }, false},
        {"renamed", [&] { return m_rig->Rename(link, "dvflap1"); }, true},
        {"a new link", [&] { return Add("dvflap2") >= 0; }, true},
        {"removed", [&] { return m_rig->RemoveLink(link); }, true},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.make()) << row.change << ": " << m_rig->Error();
        EXPECT_EQ(waiting(), row.arrives) << row.change;
        Take(m_source);
    }
}

// `inner` moves this thread into a new namespace for its scope, so `source` opened there sees none
// of the outer links, and a link made there is the only one it reports.
TEST_F(NetlinkLinkSourceTest, SeesOnlyTheNamespaceOpenWasCalledIn) {
    const int outer = Add("dvouter");
    std::vector<LinkCounts> links;
    {
        CTunRig inner;
        ASSERT_TRUE(inner.Entered()) << inner.Error();
        CNetlinkLinkSource source;
        ASSERT_TRUE(source.Open(links));
        EXPECT_TRUE(links.empty());
        const int innerLink = inner.AddLink("dvinner");
        ASSERT_GE(innerLink, 0) << inner.Error();
        Carry(outer, 100, 100); // the rig's thread is in the inner namespace now
        std::vector<LinkEvent> events;
        EXPECT_TRUE(source.Sample(events, links));
        EXPECT_EQ(Rows(events), (std::vector<EventRow>{{'+', inner.Ifindex(innerLink), 0, 0}}));
        EXPECT_EQ(Rows(links), (std::vector<Row>{{inner.Ifindex(innerLink), 0, 0}}));
    }
    // Once `inner` is gone the thread is back outside; the outer link shows the 100/100 carried
    // while the inner source was open.
    EXPECT_EQ(Open(), (std::vector<Row>{{Index(outer), 100, 100}}));
}

// The second Open reads the table as it is then; the removal and the add before it are not
// reported again as events.
TEST_F(NetlinkLinkSourceTest, OpenAgainStartsFromTheTableOfNow) {
    const int a = Add("dvagain0");
    Open();
    ASSERT_TRUE(m_rig->RemoveLink(a));
    const int b = Add("dvagain1");
    EXPECT_EQ(Open(), (std::vector<Row>{{Index(b), 0, 0}}));
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.events.empty()) << "changes before the second Open are no events";
}

// Hundreds of changes between two samples overflow the notice queue; the table read anew
// must come out the same as if every notice had arrived.
TEST_F(NetlinkLinkSourceTest, FloodOfChangesBetweenSamplesKeepsTheTableRight) {
    // `dropped`'s 3000/4000 are known from the sample before the flood, and its removal event must
    // still carry them after 600 link additions overflow the notice queue.
    const int kept = Add("dvkeep");
    const int dropped = Add("dvdrop");
    Open();
    Carry(kept, 1000, 2000);
    Carry(dropped, 3000, 4000);
    ASSERT_TRUE(Take(m_source).ok);
    const int droppedIndex = Index(dropped);
    ASSERT_TRUE(m_rig->RemoveLink(dropped));
    constexpr int idle = 600;
    ASSERT_TRUE(m_rig->AddIdleLinks("dvfl", idle)) << m_rig->Error();
    Carry(kept, 28, 28);

    // Every idle link must be added exactly once, the removal must be the only one, and `kept`
    // stays first with 1028/2028; the idle links' order is not checked, only the set.
    const SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    std::set<int> added;
    int removed = 0;
    for (const EventRow& event : sample.events) {
        if (std::get<0>(event) == '+') {
            EXPECT_TRUE(added.insert(std::get<1>(event)).second) << "added twice: " << std::get<1>(event);
        } else {
            ++removed;
            EXPECT_EQ(event, (EventRow{'-', droppedIndex, 3000, 4000}));
        }
    }
    EXPECT_EQ(removed, 1);
    std::set<int> expected;
    for (int i = 0; i < idle; ++i)
        expected.insert(static_cast<int>(if_nametoindex(("dvfl" + std::to_string(i)).c_str())));
    EXPECT_EQ(added, expected);
    ASSERT_EQ(sample.links.size(), 1u + idle);
    EXPECT_EQ(sample.links[0], (Row{Index(kept), 1028, 2028}));
    std::set<int> listed;
    for (std::size_t i = 1; i < sample.links.size(); ++i)
        listed.insert(std::get<0>(sample.links[i]));
    EXPECT_EQ(listed, expected);
    // After the table is read anew, the next sample reports no leftover or repeated events.
    EXPECT_TRUE(Take(m_source).events.empty());
}

// A link that comes and goes while samples are taken may vanish between the notice drain
// and the stats request: its counts then come from what was last known. With 3 steady links
// the requests go link by link; with BATCH_LIMIT the table switches between that and a dump.
class NetlinkLinkSourceChurn : public NetlinkLinkSourceTest, public ::testing::WithParamInterface<int> {};

TEST_P(NetlinkLinkSourceChurn, LinkComingAndGoingDuringSamplesKeepsTableAndCountsRight) {
    std::vector<Row> steady;
    for (int i = 0; i < GetParam(); ++i) {
        const int link = Add("dvsteady" + std::to_string(i));
        Carry(link, 1000 + i, 2000 + i);
        steady.emplace_back(Index(link), 1000 + i, 2000 + i);
    }
    std::vector<int> model;
    for (const Row& row : Open())
        model.push_back(std::get<0>(row));

    int changes = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    // Each turn creates a non-persistent tun "dvchurn" and closes its descriptor, which deletes
    // the link again; errors are not checked, and `cycles` counts the turns.
    std::thread churn([&stop, &cycles] { // started here, so in the rig's namespace
        for (; !stop; ++cycles) {
            const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
            ifreq ifr = {};
            std::strcpy(ifr.ifr_name, "dvchurn");
            ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
            ioctl(fd, TUNSETIFF, &ifr);
            close(fd);
        }
    });
    // Sampling goes on until the churn thread has made 30 links, 100000 rounds have passed or
    // something failed.
    for (int round = 0; cycles < 30 && round < 100000 && !HasFailure(); ++round) {
        // Whatever the vector held, the sample must overwrite.
        std::vector<LinkCounts> links(round % 12, LinkCounts{-7, 99, 99});
        std::vector<LinkEvent> events;
        EXPECT_TRUE(m_source.Sample(events, links));
        changes += static_cast<int>(events.size());
        for (const LinkEvent& event : events) {
            // `model` mirrors the table in order: an added link goes to the end and a removed one
            // is erased where it stood. A removed churn link must never have received a byte.
            const auto known = std::find(model.begin(), model.end(), event.link.ifindex);
            if (event.kind == LinkEvent::ADDED) {
                EXPECT_EQ(known, model.end()) << "added twice: " << event.link.ifindex;
                model.push_back(event.link.ifindex);
            } else {
                ASSERT_NE(known, model.end()) << "removed unknown: " << event.link.ifindex;
                EXPECT_EQ(event.link.received, 0u);
                model.erase(known);
            }
        }
        // After the events are applied the table must match the model entry for entry; steady
        // links keep their counts and any churn link reads 0/0.
        ASSERT_EQ(links.size(), model.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].ifindex, model[i]);
            const Row expected = i < steady.size() ? steady[i] : Row{model[i], 0, 0};
            EXPECT_EQ(Rows({links[i]}), std::vector<Row>{expected}) << "round " << round;
        }
    }
    stop = true;
    churn.join();
    // Fewer than 20 events would mean the samples hardly overlapped the churn.
    EXPECT_GT(changes, 20) << "the link hardly came or went while sampling";
    const SSample last = Take(m_source);
    // At the end the steady links lead with their counts, and at most the one churn link follows
    // them.
    EXPECT_EQ(std::vector<Row>(last.links.begin(), last.links.begin() + steady.size()), steady);
    EXPECT_LE(last.links.size(), steady.size() + 1);
}

// Notices that are short, cut off or of no point-to-point link change nothing; a notice of a
// link the kernel does not have makes a link whose counts, refused by the kernel, stay as
// last known.
class NetlinkLinkSourceForged : public NetlinkLinkSourceTest, public ::testing::WithParamInterface<int> {};

TEST_P(NetlinkLinkSourceForged, NoticesOfAnyShapeNeitherCrashNorConfuse) {
    const int real = Add("dvreal");
    ASSERT_TRUE(m_rig->AddIdleLinks("dvpad", GetParam())) << m_rig->Error();
    std::vector<Row> expected = Open();
    ASSERT_EQ(expected.size(), 1u + GetParam());
    // Bound with port id 0, so the kernel picks the injector's id that `Inject` reads back.
    const int injector = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl any = {};
    any.nl_family = AF_NETLINK;
    ASSERT_EQ(bind(injector, reinterpret_cast<const sockaddr*>(&any), sizeof(any)), 0);

    constexpr unsigned p2p = IFF_POINTOPOINT | IFF_UP;
    // An ifindex far above the rig's links, so the kernel has no such link and refuses its counts.
    constexpr int fake = 1 << 20;
    // Cut to 40 bytes, the 32 fixed bytes and 8 of the attribute, while the header still claims
    // the full length.
    std::vector<unsigned char> cut = Notice(RTM_NEWLINK, AF_UNSPEC, fake + 9, p2p, Stats64(204, 1, 1));
    cut.resize(40); // its header claims more than the datagram holds
    std::vector<unsigned char> bare = Notice(RTM_NEWLINK, AF_UNSPEC, fake + 8, p2p);
    bare.resize(NLMSG_HDRLEN);
    bare[0] = NLMSG_HDRLEN; // a header and no ifinfomsg
    const std::vector<std::vector<unsigned char>> notices = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        cut,
        bare,
        Notice(RTM_NEWLINK, AF_UNSPEC, fake, p2p, Stats64(0xFFFF, 5, 5)), // attribute runs past the end
        Notice(RTM_NEWLINK, AF_UNSPEC, fake + 1, p2p, Stats64(12, 5, 5)), // too short for the counts
        Notice(RTM_NEWLINK, AF_UNSPEC, fake + 2, p2p | IFF_LOOPBACK),     // loopback
        Notice(RTM_NEWLINK, AF_UNSPEC, fake + 3, IFF_UP),                 // not point-to-point
        Notice(RTM_DELLINK, AF_BRIDGE, m_rig->Ifindex(real), p2p),        // a bridge port notice
        Notice(RTM_NEWLINK, AF_UNSPEC, fake + 4, p2p, {2, 0, 1, 0}),      // attribute length below 4
        Notice(RTM_NEWLINK, AF_UNSPEC, m_rig->Ifindex(real), p2p),        // known already
    };
    for (const auto& notice : notices)
        ASSERT_TRUE(Inject(injector, notice)) << std::strerror(errno);

    // `fake`, `fake + 1` and `fake + 4` have a sound ifinfomsg with point-to-point flags, so they
    // become links at 0/0, appended in the order they came; their broken attributes are ignored.
    Carry(real, 300, 400);
    std::get<1>(expected[0]) += 300;
    std::get<2>(expected[0]) += 400;
    for (const int ifindex : {fake, fake + 1, fake + 4})
        expected.emplace_back(ifindex, 0, 0);
    SSample sample = Take(m_source);
    EXPECT_TRUE(sample.ok) << "the kernel refusing a link's counts is no failure";
    EXPECT_EQ(sample.events,
              (std::vector<EventRow>{{'+', fake, 0, 0}, {'+', fake + 1, 0, 0}, {'+', fake + 4, 0, 0}}));
    EXPECT_EQ(sample.links, expected);

    // A removal with a whole stats attribute takes its final counts, 5/6, from the notice; the
    // other two leave with their last known 0/0. `fake + 4` is removed even though its notice has
    // no flags set.
    ASSERT_TRUE(Inject(injector, Notice(RTM_DELLINK, AF_UNSPEC, fake, p2p,
                                        Stats64(RTA_LENGTH(sizeof(rtnl_link_stats64)), 5, 6))));
    ASSERT_TRUE(Inject(injector, Notice(RTM_DELLINK, AF_UNSPEC, fake + 1, p2p)));
    ASSERT_TRUE(Inject(injector, Notice(RTM_DELLINK, AF_UNSPEC, fake + 4, 0)));
    close(injector);
    // The three forged links were appended last, so dropping the last three entries leaves the
    // real table.
    expected.resize(expected.size() - 3);
    sample = Take(m_source);
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.events,
              (std::vector<EventRow>{{'-', fake, 5, 6}, {'-', fake + 1, 0, 0}, {'-', fake + 4, 0, 0}}));
    EXPECT_EQ(sample.links, expected);
}

INSTANTIATE_TEST_SUITE_P(BatchedAndDumped, NetlinkLinkSourceForged,
                         ::testing::Values(0, int{CNetlinkLinkSource::BATCH_LIMIT}),
                         [](const auto& info) { return std::to_string(info.param) + "IdleLinks"; });

INSTANTIATE_TEST_SUITE_P(BatchedAndSwitching, NetlinkLinkSourceChurn,
                         ::testing::Values(3, int{CNetlinkLinkSource::BATCH_LIMIT}),
                         [](const auto& info) { return std::to_string(info.param) + "SteadyLinks"; });

// While a factory is set, `CreateLinkSource` calls it for each source; an empty function restores
// the kernel's netlink source without calling the old factory again.
TEST(LinkSourceFactory, MakesTheSourceOfNewQueriesUntilReset) {
    // A do-nothing source whose type alone shows, through `dynamic_cast`, that the factory made
    // it.
    struct SMarked : ILinkSource {
        bool Open(std::vector<LinkCounts>&) override { return true; }
        bool Sample(std::vector<LinkEvent>&, std::vector<LinkCounts>&) override { return true; }
    };
    int made = 0;
    SetLinkSourceFactory([&made] {
        ++made;
        return std::make_unique<SMarked>();
    });
    const auto replaced = CreateLinkSource();
    EXPECT_NE(dynamic_cast<SMarked*>(replaced.get()), nullptr);
    EXPECT_EQ(made, 1);
    SetLinkSourceFactory({});
    const auto kernel = CreateLinkSource();
    EXPECT_NE(dynamic_cast<CNetlinkLinkSource*>(kernel.get()), nullptr);
    EXPECT_EQ(made, 1);
}
