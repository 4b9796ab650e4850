// Checks of the rig itself: the namespace it makes, and that the kernel counts exactly what
// it is asked to carry.

#include "tests/support/Requirements.h"
#include "tests/support/TunRig.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using darvik::test::CTunRig;

namespace {

// Gives the inode of the calling thread's network namespace; threads in the same namespace get the
// same inode. The stat result is not checked, so a failed stat yields 0 from the zeroed struct.
ino_t OwnNamespace() {
    struct stat info = {};
    stat("/proc/thread-self/ns/net", &info);
    return info.st_ino;
}

// Names of every interface visible in the current namespace; the list ends at the entry whose
// index is 0, and the result is empty if if_nameindex fails.
std::vector<std::string> InterfaceNames() {
    std::vector<std::string> names;
    if (struct if_nameindex* all = if_nameindex()) {
        for (const struct if_nameindex* i = all; i->if_index != 0; ++i)
            names.push_back(i->if_name);
        if_freenameindex(all);
    }
    return names;
}

// At most IFNAMSIZ - 1 bytes are copied, so the zeroed ifreq keeps the name terminated. A failed
// ioctl, such as for a missing interface, reads as no flags at all.
short Flags(const std::string& name) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr = {};
    name.copy(ifr.ifr_name, IFNAMSIZ - 1);
    const bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    close(fd);
    return ok ? ifr.ifr_flags : 0;
}

struct SCounts {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// The check is non-fatal: a failure is recorded and zero counts come back.
SCounts Kernel(int ifindex) {
    SCounts counts;
    EXPECT_TRUE(CTunRig::KernelCounts(ifindex, counts.received, counts.sent));
    return counts;
}

} // namespace

// Inside the rig the namespace inode differs and only "lo" exists. Once the rig is destroyed, the
// thread is back in its old namespace and the named namespace file under /run/netns is gone.
TEST(TunRigNamespace, IsFreshEnteredAndLeftAgain) {
    DARVIK_REQUIRE(darvik::test::RootMissing());
    const ino_t before = OwnNamespace();
    std::string name;
    {
        CTunRig rig;
        ASSERT_TRUE(rig.Entered()) << rig.Error();
        name = rig.Namespace();
        EXPECT_NE(OwnNamespace(), before);
        EXPECT_EQ(InterfaceNames(), std::vector<std::string>{"lo"});
        ino_t inThread = 0;
        // A thread created after entering the namespace inherits it from the thread that creates
        // it.
        std::thread([&] { inThread = OwnNamespace(); }).join();
        EXPECT_EQ(inThread, OwnNamespace()) << "a thread started later lives in the rig's namespace";
    }
    EXPECT_EQ(OwnNamespace(), before);
    EXPECT_NE(access(("/run/netns/" + name).c_str(), F_OK), 0);
}

TEST(TunRigLinks, AreUpPointToPointAndGoAwayWithTheirFile) {
    DARVIK_REQUIRE(darvik::test::RootMissing());
    CTunRig rig;
    const int link = rig.AddLink("dvrig0");
    ASSERT_GE(link, 0) << rig.Error();
    // The first ifindex is kept so the recreated link can be shown to get a different one.
    const int first = rig.Ifindex(link);
    EXPECT_EQ(if_nametoindex("dvrig0"), static_cast<unsigned>(first));
    EXPECT_TRUE(Flags("dvrig0") & IFF_POINTOPOINT);
    EXPECT_TRUE(Flags("dvrig0") & IFF_UP);

    ASSERT_TRUE(rig.RemoveLink(link));
    EXPECT_EQ(if_nametoindex("dvrig0"), 0u);
    // The rig refuses to carry traffic over a removed link.
    EXPECT_FALSE(rig.Send(link, 100));

    ASSERT_TRUE(rig.RecreateLink(link)) << rig.Error();
    EXPECT_NE(rig.Ifindex(link), first);
    EXPECT_EQ(if_nametoindex("dvrig0"), static_cast<unsigned>(rig.Ifindex(link)));
    ASSERT_TRUE(rig.Receive(link, 1000)) << rig.Error();
    EXPECT_EQ(Kernel(rig.Ifindex(link)).received, 1000u);
}

// Idle links are named by the prefix plus 0, 1 and 2, and are left down, unlike AddLink's links.
TEST(TunRigLinks, IdleLinksArePointToPointAndDown) {
    DARVIK_REQUIRE(darvik::test::RootMissing());
    CTunRig rig;
    ASSERT_TRUE(rig.AddIdleLinks("dvidle", 3)) << rig.Error();
    for (const char* name : {"dvidle0", "dvidle1", "dvidle2"}) {
        EXPECT_NE(if_nametoindex(name), 0u) << name;
        EXPECT_TRUE(Flags(name) & IFF_POINTOPOINT) << name;
        EXPECT_FALSE(Flags(name) & IFF_UP) << name;
    }
}

// Needs no root. For each amount, NextPacket is taken repeatedly, and each packet must lie in
// [least, mtu] and fit what remains. The total must match, and the count must equal ceil(bytes /
// mtu). For example, mtu + 1 must go in two packets of at least least each, so the first cannot be
// a full mtu.
TEST(TunRigPackets, SplitCarriesEveryAmountExactlyInPacketsOfAllowedSize) {
    constexpr std::uint64_t mtu = CTunRig::MTU;
    constexpr std::uint64_t least = CTunRig::MIN_PACKET;
    const std::uint64_t amounts[] = {least,   least + 1,       1000,        mtu - 1,     mtu,
                                     mtu + 1, mtu + least - 1, mtu + least, 2 * mtu + 1, 2 * mtu + least - 1,
                                     5 * mtu, (1ull << 32) + 3};
    for (const std::uint64_t bytes : amounts) {
        std::uint64_t total = 0;
        std::uint64_t packets = 0;
        // packets is increased once per packet taken, through the loop's increment.
        for (std::uint64_t remaining = bytes; remaining > 0; ++packets) {
            const std::uint32_t size = CTunRig::NextPacket(remaining);
            ASSERT_GE(size, least) << bytes;
            ASSERT_LE(size, mtu) << bytes;
            ASSERT_LE(size, remaining) << bytes;
            remaining -= size;
            total += size;
        }
        EXPECT_EQ(total, bytes);
        EXPECT_EQ(packets, (bytes + mtu - 1) / mtu) << bytes << ": no more packets than needed";
    }
    // Amounts below the smallest packet cannot be split, and NextPacket returns 0 for them.
    for (const std::uint64_t bytes : {std::uint64_t{1}, least - 1})
        EXPECT_EQ(CTunRig::NextPacket(bytes), 0u) << bytes;
}

// The kernel counts of a fresh link start at 0, and each direction grows by exactly what was
// carried while the other direction stays still. The test expects 28 bytes to be accepted, but 27
// received bytes and 1 sent byte to be refused.
TEST(TunRigPackets, KernelCountsExactlyWhatIsCarriedEachWay) {
    DARVIK_REQUIRE(darvik::test::RootMissing());
    CTunRig rig;
    const int link = rig.AddLink("dvrig1");
    ASSERT_GE(link, 0) << rig.Error();
    const int ifindex = rig.Ifindex(link);
    const SCounts start = Kernel(ifindex);
    EXPECT_EQ(start.received, 0u);
    EXPECT_EQ(start.sent, 0u);

    constexpr std::uint64_t mtu = CTunRig::MTU;
    // Running totals over all amounts so far, since the kernel counts accumulate.
    SCounts expected;
    const std::uint64_t amounts[] = {28, 29, 1500, mtu, mtu + 1, mtu + 27, 3 * mtu + 100};
    for (const std::uint64_t bytes : amounts) {
        ASSERT_TRUE(rig.Receive(link, bytes)) << rig.Error();
        expected.received += bytes;
        SCounts now = Kernel(ifindex);
        EXPECT_EQ(now.received, expected.received) << "after receiving " << bytes;
        EXPECT_EQ(now.sent, expected.sent) << "receiving sends nothing back";

        ASSERT_TRUE(rig.Send(link, bytes)) << rig.Error();
        expected.sent += bytes;
        now = Kernel(ifindex);
        EXPECT_EQ(now.received, expected.received) << "sending receives nothing";
        EXPECT_EQ(now.sent, expected.sent) << "after sending " << bytes;
    }
    EXPECT_FALSE(rig.Receive(link, 27));
    EXPECT_FALSE(rig.Send(link, 1));
}

// Traffic on one link leaves the other link's counters at 0.
TEST(TunRigPackets, LinksCountApart) {
    DARVIK_REQUIRE(darvik::test::RootMissing());
    CTunRig rig;
    const int a = rig.AddLink("dvrig2");
    const int b = rig.AddLink("dvrig3");
    ASSERT_GE(a, 0) << rig.Error();
    ASSERT_GE(b, 0) << rig.Error();
    ASSERT_TRUE(rig.Receive(a, 5000)) << rig.Error();
    ASSERT_TRUE(rig.Send(b, 7000)) << rig.Error();
    const SCounts countsA = Kernel(rig.Ifindex(a));
    const SCounts countsB = Kernel(rig.Ifindex(b));
    EXPECT_EQ(countsA.received, 5000u);
    EXPECT_EQ(countsA.sent, 0u);
    EXPECT_EQ(countsB.received, 0u);
    EXPECT_EQ(countsB.sent, 7000u);
}
