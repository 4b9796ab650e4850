// The traffic monitor over real tun links, its collection thread held between passes: after
// each pass its running totals and its readings of the connection are checked to the byte
// against what the rig carried.

#include "counters/TrafficMonitor.h"

#include "tests/support/FakeClock.h"
#include "tests/support/Requirements.h"
#include "tests/support/TunRig.h"

#include "tests/e2e/RigTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

using darvik::test::CFakeClock;
using darvik::test::CTunRig;

namespace {

constexpr std::uint64_t GIB = 1ull << 30;

// Byte counts of both directions, received first.
struct SBytes {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;

    SBytes& operator+=(const SBytes& other) {
        received += other.received;
        sent += other.sent;
        return *this;
    }
};

// What the monitor shows: its running totals and its last readings of the connection.
struct SShown {
    double totalReceived = -1;
    double totalSent = -1;
    double valueReceived = -1;
    double valueSent = -1;

    bool operator==(const SShown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SShown& shown) {
    return out << std::fixed << "totals " << shown.totalReceived << "/" << shown.totalSent << ", readings "
               << shown.valueReceived << "/" << shown.valueSent;
}

// The monitor's totals of `totals` and readings of `connection`; every count below 2^53 is
// exact as a double.
SShown Shows(SBytes totals, SBytes connection) {
    return {static_cast<double>(totals.received), static_cast<double>(totals.sent),
            static_cast<double>(connection.received), static_cast<double>(connection.sent)};
}

class MonitorLinkTest : public RigTest {
protected:
    // The monitor stops before the clock it sleeps on and the namespace it reads go.
    void TearDown() override { m_monitor.reset(); }

    // Starts the monitor, whose thread lives in the rig's namespace, and waits for its first
    // pass.
    void Start() {
        m_clock.Hold();
        m_monitor = std::make_unique<CTrafficMonitor>();
        m_clock.WaitForSleeps(1);
    }
    // One more pass of the collection thread.
    void Pass() { m_clock.Step(); }

    SShown Shown() {
        SShown shown;
        double rateReceived = 0;
        double rateSent = 0;
        m_monitor->GetTotals(shown.totalReceived, shown.totalSent);
        m_monitor->GetConnection(shown.valueReceived, shown.valueSent, rateReceived, rateSent);
        return shown;
    }

    void Carry(int link, SBytes bytes) { RigTest::Carry(link, bytes.received, bytes.sent); }

    CFakeClock m_clock;
    std::unique_ptr<CTrafficMonitor> m_monitor;
};

} // namespace

// Each time, bytes go over the link after the last pass and right before it is deleted, and
// the new link carries bytes before the monitor's first pass over it. The monitor shows the
// old connection's last count, then the new one's 0, then its bytes; the totals go on.
TEST_F(MonitorLinkTest, LinkDeletedAndRecreatedThreeTimesCountsEveryByteOnce) {
    struct SCycle {
        SBytes seen;        // carried before a pass
        SBytes unseen;      // carried right before the deletion, after the last pass
        bool passWhileGone; // a pass sees no link at all
        SBytes beforeFirst; // on the new link before the monitor's first pass over it
    };
    const SCycle cycles[] = {
        {{50000, 30000}, {1234, 567}, false, {700, 800}},
        {{28, 29}, {90000, 28}, true, {3000, 0}},
        // The new link carries more than the old one: only the 0 in between shows the drop.
        {{4000, 5000}, {0, 28}, false, {2000000, 1500000}},
    };
    const int link = Add("dvmon0");
    Start();
    SBytes total;
    SBytes connection;
    EXPECT_EQ(Shown(), Shows(total, connection));

    int round = 0;
    for (const SCycle& cycle : cycles) {
        SCOPED_TRACE("reconnection " + std::to_string(++round));
        Carry(link, cycle.seen);
        total += cycle.seen;
        connection += cycle.seen;
        Pass();
        EXPECT_EQ(Shown(), Shows(total, connection));

        Carry(link, cycle.unseen);
        total += cycle.unseen;
        connection += cycle.unseen;
        ASSERT_TRUE(m_rig->RemoveLink(link));
        if (cycle.passWhileGone) {
            Pass();
            EXPECT_EQ(Shown(), Shows(total, connection)) << "no link: the last connection's count";
        }
        ASSERT_TRUE(m_rig->RecreateLink(link)) << m_rig->Error();
        Carry(link, cycle.beforeFirst);
        if (!cycle.passWhileGone) {
            Pass();
            EXPECT_EQ(Shown(), Shows(total, connection)) << "the old connection's last count";
        }
        Pass();
        EXPECT_EQ(Shown(), Shows(total, {})) << "the new connection's first reading";

        total += cycle.beforeFirst;
        connection = cycle.beforeFirst;
        Pass();
        EXPECT_EQ(Shown(), Shows(total, connection)) << "the new connection's bytes";
    }
    Carry(link, {28, 28});
    total += {28, 28};
    connection += {28, 28};
    Pass();
    EXPECT_EQ(Shown(), Shows(total, connection));
}

// The readings cross 2^31 and 2^32 at different passes in the two directions; none may wrap,
// look like a new connection or lose a low byte.
TEST_F(MonitorLinkTest, ConnectionPastFourAndAHalfGibibytesCountsWhole) {
    const SBytes chunks[] = {
        {2 * GIB + 1000, 3 * GIB / 2 + 7},
        {3 * GIB / 2, 2 * GIB + 100},
        {GIB + 28, GIB + 333},
    };
    const int link = Add("dvmon1");
    Start();
    SBytes carried;
    for (const SBytes& chunk : chunks) {
        Carry(link, chunk);
        carried += chunk;
        Pass();
        EXPECT_EQ(Shown(), Shows(carried, carried)) << "after " << carried.received << "/" << carried.sent;
    }
    ASSERT_GT(carried.received, 4 * GIB + GIB / 2);
    ASSERT_GT(carried.sent, 4 * GIB + GIB / 2);
    SBytes kernel;
    ASSERT_TRUE(CTunRig::KernelCounts(m_rig->Ifindex(link), kernel.received, kernel.sent));
    EXPECT_EQ(kernel.received, carried.received);
    EXPECT_EQ(kernel.sent, carried.sent);
}

// The thread is held in its sleep while the burst goes over the link: the next pass makes one
// update of the whole burst, which its rate over the 500 ms of the pass shows.
TEST_F(MonitorLinkTest, BurstOfFourAndAHalfGibibytesBetweenTwoPassesIsOneWholeUpdate) {
    const int link = Add("dvmon2");
    Start();
    constexpr SBytes before = {3000, 4000};
    Carry(link, before);
    Pass();
    EXPECT_EQ(Shown(), Shows(before, before));

    constexpr std::uint64_t burst = 4 * GIB + GIB / 2 + 4321;
    ASSERT_TRUE(m_rig->Receive(link, burst)) << m_rig->Error();
    Pass();
    constexpr SBytes after = {before.received + burst, before.sent};
    EXPECT_EQ(Shown(), Shows(after, after));
    double value[2] = {};
    double rate[2] = {};
    m_monitor->GetConnection(value[0], value[1], rate[0], rate[1]);
    EXPECT_DOUBLE_EQ(rate[0], static_cast<double>(burst) / 1024 / 0.5) << "KiB/s of one update of the burst";
    EXPECT_EQ(rate[1], 0.0);
}

// Two links carry one connection; either one goes away, with bytes no pass saw. Its final
// bytes stay in the sum, which never drops, and the other link's go on adding to it.
class MonitorTwoLinksTest : public MonitorLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(MonitorTwoLinksTest, OneOfTwoLinksGoingAwayKeepsItsBytes) {
    const int links[] = {Add("dvmon3"), Add("dvmon4")};
    const int gone = links[GetParam()];
    const int staying = links[1 - GetParam()];
    Start();
    SBytes sum;
    EXPECT_EQ(Shown(), Shows(sum, sum));

    Carry(gone, {7000, 8000});
    Carry(staying, {300, 400});
    sum += {7300, 8400};
    Pass();
    EXPECT_EQ(Shown(), Shows(sum, sum));

    Carry(gone, {111, 222});
    ASSERT_TRUE(m_rig->RemoveLink(gone));
    Carry(staying, {50, 60});
    sum += {161, 282};
    Pass();
    EXPECT_EQ(Shown(), Shows(sum, sum)) << "the gone link's last bytes are in the sum";

    for (int pass = 0; pass < 2; ++pass) {
        Carry(staying, {1000, 28});
        sum += {1000, 28};
        Pass();
        EXPECT_EQ(Shown(), Shows(sum, sum));
    }
}

INSTANTIATE_TEST_SUITE_P(EitherLink, MonitorTwoLinksTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "FirstGoes" : "SecondGoes"; });

// Without a link the monitor reads 0; a link dialled later begins a connection whose first
// reading is 0, after which every byte it carried, those before that reading too, is counted.
TEST_F(MonitorLinkTest, StartWithoutLinkThenDialledLinkCountsEverything) {
    Start();
    EXPECT_EQ(Shown(), Shows({}, {}));
    Pass();
    EXPECT_EQ(Shown(), Shows({}, {}));

    const int link = Add("dvmon5");
    Carry(link, {4000, 500});
    Pass();
    EXPECT_EQ(Shown(), Shows({}, {})) << "the new connection's first reading";
    Pass();
    EXPECT_EQ(Shown(), Shows({4000, 500}, {4000, 500}));
    Carry(link, {28, 100});
    Pass();
    EXPECT_EQ(Shown(), Shows({4028, 600}, {4028, 600}));
}
