/*
 * Checks CTrafficMonitor over fake links: running totals of received and sent bytes, the current
 * connection's values, what happens when reads fail, and link notices served by a main loop.
 * HeldMonitor builds a monitor whose collection thread stops at each sleep, so that every clock
 * step is exactly one pass. CWatchBackend records the fd watches the monitor sets, which lets a
 * test fire the callback itself. The last test runs the thread freely and adds to the totals from
 * two threads at once.
 */
#include "counters/TrafficMonitor.h"

#include "tests/support/FakeClock.h"
#include "tests/support/FakeLinkSource.h"

#include <gtest/gtest.h>

#include "platform/ui/headless/HeadlessBackend.h"

#include <poll.h>

#include <array>
#include <map>
#include <thread>

using darvik::test::CFakeClock;
using darvik::test::CFakeLinks;

namespace {

// Both fields start at -1, so a getter that fails to write shows up as a mismatch.
struct Totals {
    double received = -1, sent = -1;
    bool operator==(const Totals&) const = default;
};

Totals TotalsOf(CTrafficMonitor& monitor) {
    Totals totals;
    monitor.GetTotals(totals.received, totals.sent);
    return totals;
}

std::array<double, 4> ConnectionOf(CTrafficMonitor& monitor) {
    std::array<double, 4> values{-1, -1, -1, -1};
    monitor.GetConnection(values[0], values[1], values[2], values[3]);
    return values;
}

// A monitor over fake links whose collection thread is held between passes.
struct HeldMonitor {
    // The link is added before the monitor exists, so its whole count is taken in; the constructor
    // then returns only after the thread has made its first pass and is held.
    HeldMonitor() {
        link = links.AddLink(); // before the monitor: counted whole from the first sample
        clock.Hold();
        monitor = std::make_unique<CTrafficMonitor>();
        clock.WaitForSleeps(1);
    }
    // Destroys the monitor, which stops its thread, while the clock and the links it uses still
    // exist.
    ~HeldMonitor() { monitor.reset(); }

    CFakeClock clock;
    CFakeLinks links;
    int link = 0;
    std::unique_ptr<CTrafficMonitor> monitor;
};

// Keeps the watches set on it, for the test to serve as a main loop would.
class CWatchBackend : public CHeadlessBackend {
public:
    struct Watch {
        int fd;
        short events;
        WatchCallback callback;
    };
    // Ids start at 1 and only grow, and the deadline is ignored.
    UINT_PTR AddWatch(int fd, short events, std::uint64_t /*deadline*/, WatchCallback callback) override {
        m_watches[++m_lastId] = {fd, events, std::move(callback)};
        return m_lastId;
    }
    void RemoveWatch(UINT_PTR id) override { m_watches.erase(id); }

    std::map<UINT_PTR, Watch> m_watches;
    UINT_PTR m_lastId = 0;
};

// A zero timeout makes poll only check the fd without waiting.
bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
}

} // namespace

TEST(CTrafficMonitor, LinkNoticesAreWatchedByTheMainLoopAndDrainedAsTheyCome) {
    CWatchBackend backend;
    HeldMonitor held; // its query is open
    CTrafficMonitor& monitor = *held.monitor;
    ASSERT_TRUE(monitor.WatchLinkEvents());
    ASSERT_EQ(backend.m_watches.size(), 1u);
    CWatchBackend::Watch& watch = backend.m_watches.begin()->second;
    EXPECT_EQ(watch.fd, held.links.EventFd());
    EXPECT_EQ(watch.events, POLLIN);
    // A second call succeeds without setting a second watch.
    EXPECT_TRUE(monitor.WatchLinkEvents()) << "set once";
    EXPECT_EQ(backend.m_watches.size(), 1u);

    const int joined = held.links.AddLink(40, 4);
    ASSERT_TRUE(Readable(watch.fd));
    // Firing the callback the way a main loop would drains the pending notice.
    watch.callback(POLLIN); // the main loop's turn
    EXPECT_EQ(held.links.Drains(), 1);
    EXPECT_FALSE(Readable(watch.fd)) << "drained";
    held.links.AddTraffic(joined, 60, 6);
    held.clock.Step();
    // The new link counts from 40 and 4, and after 60 and 6 more traffic the totals are 100 and
    // 10.
    EXPECT_EQ(TotalsOf(monitor), (Totals{100, 10})) << "the next pass counts what was drained";

    monitor.UnwatchLinkEvents();
    EXPECT_TRUE(backend.m_watches.empty());
}

TEST(CTrafficMonitor, FreshMonitorHasNothing) {
    CFakeClock clock;
    CFakeLinks links;
    // Every sample fails, so the totals and all four connection values stay at zero.
    links.FailSamples(true); // no reading ever arrives
    CTrafficMonitor monitor;
    EXPECT_EQ(TotalsOf(monitor), (Totals{0, 0}));
    EXPECT_EQ(ConnectionOf(monitor), (std::array<double, 4>{0, 0, 0, 0}));
}

// The link was there before the monitor, so once samples succeed its whole count enters: 1000 +
// 500 = 1500 received and 100 + 50 = 150 sent.
TEST(CTrafficMonitor, KernelReadsFailingBeforeTheFirstSampleDropNoCounter) {
    CFakeClock clock;
    CFakeLinks links;
    const int link = links.AddLink(1000, 100);
    links.FailSamples(true); // the first sample and the first pass both fail
    clock.Hold();
    CTrafficMonitor monitor;
    clock.WaitForSleeps(1);
    clock.Step();
    EXPECT_EQ(TotalsOf(monitor), (Totals{0, 0}));
    PDH_CONNECTION_INFO first{};
    double received = -1, sent = -1;
    EXPECT_FALSE(monitor.GetFirstUpdate(first, received, sent)) << "the links are not known yet";

    links.FailSamples(false);
    links.AddTraffic(link, 500, 50);
    clock.Step();
    EXPECT_EQ(TotalsOf(monitor), (Totals{1500, 150}));
    ASSERT_TRUE(monitor.GetFirstUpdate(first, received, sent));
    EXPECT_EQ(first.ifindex, link);
    EXPECT_EQ(received, 1500);
    links.AddTraffic(link, 7, 3);
    clock.Step();
    EXPECT_EQ(TotalsOf(monitor), (Totals{1507, 153})) << "both counters still read";
}

TEST(CTrafficMonitor, AddAndResetTotalsThenCountOnlyWhatCameSince) {
    HeldMonitor held;
    CTrafficMonitor& monitor = *held.monitor;
    held.links.AddTraffic(held.link, 5000, 300);
    held.clock.Step();
    EXPECT_EQ(TotalsOf(monitor), (Totals{5000, 300}));

    // Added amounts go straight onto the totals: 5000 + 1000 = 6000 and 300 + 2000 = 2300.
    monitor.AddToTotals(1000, 2000);
    EXPECT_EQ(TotalsOf(monitor), (Totals{6000, 2300}));

    // The reset zeroes the totals only; the connection values go on from 5000 and 300 to 5070 and
    // 307.
    monitor.ResetTotals();
    EXPECT_EQ(TotalsOf(monitor), (Totals{0, 0}));
    held.links.AddTraffic(held.link, 70, 7);
    held.clock.Step();
    EXPECT_EQ(TotalsOf(monitor), (Totals{70, 7}));
    auto connection = ConnectionOf(monitor);
    EXPECT_EQ(connection[0], 5070);
    EXPECT_EQ(connection[1], 307);
}

TEST(CTrafficMonitor, FrozenSentCounterWhileReceivedGoesOn) {
    HeldMonitor held;
    CTrafficMonitor& monitor = *held.monitor;
    held.links.AddTraffic(held.link, 100, 10);
    held.clock.Step();
    // From here on sent stays frozen while received keeps moving: after pass n received is 100 +
    // 100n and sent stays at 10, so after three passes and an added 1 and 1 the totals are 401 and
    // 11.
    held.links.RefuseDirection(false);
    for (int pass = 1; pass <= 3; ++pass) {
        held.links.AddTraffic(held.link, 100, 10);
        held.clock.Step();
        EXPECT_EQ(TotalsOf(monitor), (Totals{100.0 + 100 * pass, 10}));
    }
    monitor.AddToTotals(1, 1);
    EXPECT_EQ(TotalsOf(monitor), (Totals{401, 11}));
}

// 20000 additions of 1 and 2 plus 2000 traffic steps of 3 and 5 must add up to 26000 received and
// 50000 sent, with none lost between the test thread and the collection thread.
TEST(CTrafficMonitor, AdditionsFromBothThreadsAreNeverLost) {
    CFakeClock clock; // passes follow each other every millisecond
    CFakeLinks links;
    int link = links.AddLink();
    CTrafficMonitor monitor;
    constexpr int ADDITIONS = 20000;
    std::thread traffic([&] {
        for (int i = 0; i < ADDITIONS / 10; ++i) {
            links.AddTraffic(link, 3, 5);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < ADDITIONS; ++i) {
        monitor.AddToTotals(1, 2);
        if (i % 1000 == 0)
            ConnectionOf(monitor);
    }
    traffic.join();
    // Let the thread take the last traffic in.
    int seen = links.Samples();
    // Three further samples make sure a pass has run after the traffic thread's last addition.
    while (links.Samples() < seen + 3)
        std::this_thread::yield();
    EXPECT_EQ(TotalsOf(monitor),
              (Totals{ADDITIONS * 1.0 + ADDITIONS / 10 * 3, ADDITIONS * 2.0 + ADDITIONS / 10 * 5}));
}
