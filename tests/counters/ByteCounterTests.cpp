/*
 * Tests of CPerfByteCounter run through a real CPerfQuery over fake links and a fake tick clock.
 * CPerfQueryPeer opens the query and drives its collections. A subclass exposes the counter's
 * protected state, so each test can check the total, the last reading, the rate and the tick after
 * every collection. The cases are readings that fall when a connection restarts, totals past 32
 * bits, rates across a tick wrap, the first update taken over the uptime, and a failed read.
 */
#include "counters/PerfByteCounter.h"
#include "counters/PerfQuery.h"

#include "tests/counters/QueryPeer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeLinkSource.h"

#include <gtest/gtest.h>

#include <cstring>

using darvik::test::CFakeClock;
using darvik::test::CFakeLinks;

namespace {

// Only makes the protected members readable; it changes no behaviour.
class CInspectedByteCounter : public CPerfByteCounter {
public:
    using CPerfByteCounter::CPerfByteCounter;
    double Total() const { return m_total; }
    double LastValue() const { return m_lastValue; }
    double Rate() const { return m_rate; }
    DWORD LastTick() const { return m_lastTick; }
    const CString& Path() const { return m_path; }
    bool Attached() const { return m_attached; }
};

// One received-bytes counter attached to an open query over one fake link, updated by hand.
struct ByteCounterRig {
    // The order matters: the link must exist and the counter must be added before the query opens,
    // and one collection absorbs the link's first zero reading.
    explicit ByteCounterRig(DWORD tick) : clock(tick) {
        link = links.AddLink();
        query.AddCounter(&counter);
        CPerfQueryPeer::Open(query);
        // The new link's first sample reads 0; take it before the readings of the test.
        CPerfQueryPeer::Collect(query);
        EXPECT_TRUE(counter.Attached());
    }
    // Sets the link's received count, then the tick, then collects, so the counter sees both at
    // once.
    void Read(std::uint64_t reading, DWORD tick) {
        links.SetCounts(link, reading, 0);
        clock.SetTick(tick);
        CPerfQueryPeer::Collect(query);
    }

    CFakeClock clock;
    CFakeLinks links;
    int link = 0;
    // true is the received direction, as the key test below shows.
    CInspectedByteCounter counter{true};
    CPerfQuery query{"app"};
};

} // namespace

TEST(CPerfByteCounter, NamesAndPathOfBothDirections) {
    CFakeClock clock;
    CPerfQuery query("app");
    CInspectedByteCounter received(true), sent(false);
    EXPECT_STREQ(received.GetKey(), "RAS insgesamt:Bytes empfangen:-1");
    EXPECT_STREQ(sent.GetKey(), "RAS insgesamt:Bytes gesendet:-1");
    received.Attach(&query);
    sent.Attach(&query);
    EXPECT_STREQ(received.Path(), "RAS insgesamt\\Bytes empfangen");
    EXPECT_STREQ(sent.Path(), "RAS insgesamt\\Bytes gesendet");
    EXPECT_EQ(received.GetFormat(), PDH_FMT_LARGE);
}

// A reading below the last one is taken as a new connection: 1500 then 200 adds 200, giving 1700.
// After that the total stays 1500 plus the current reading, even at 2^40. The text shows the last
// reading, not the total.
TEST(CPerfByteCounter, ReadingsBecomeTotalsAcrossNewConnections) {
    ByteCounterRig rig(10000);
    struct Row {
        std::uint64_t reading;
        double total, lastValue;
        const char* text;
    } rows[] = {
        {1000, 1000, 1000, "1000"},
        {1500, 1500, 1500, "1500"},
        {1500, 1500, 1500, "1500"},
        {200, 1700, 200, "200"}, // a new connection
        {700, 2200, 700, "700"},
        {(1ull << 31) + 700, 2200 + 2147483648.0, 2147483648.0 + 700, "2147484348"},
        {(1ull << 32) + 9, 4294967305.0 + 1500, 4294967305.0, "4294967305"},
        {(1ull << 40), 1099511627776.0 + 1500, 1099511627776.0, "1099511627776"},
    };
    DWORD tick = 10000;
    for (const Row& row : rows) {
        tick += 500;
        rig.Read(row.reading, tick);
        EXPECT_EQ(rig.counter.Total(), row.total) << row.reading;
        EXPECT_EQ(rig.counter.LastValue(), row.lastValue) << row.reading;
        EXPECT_STREQ(rig.counter.GetValueText(), row.text);
    }
}

// The rate is the reading's change over the elapsed ticks, in KiB per second. 512000 bytes in 500
// ms is 1024000 B/s, which is 1000 KiB/s. The elapsed time is unsigned: from 4294967000 to 200 is
// 296 + 200 = 496 ms.
TEST(CPerfByteCounter, RatesInKibPerSecondOverTheTickDifference) {
    struct Row {
        const char* what;
        DWORD lastTick, tick;
        std::uint64_t delta;
        double rate;
    } rows[] = {
        {"512000 bytes in 500 ms", 10000, 10500, 512000, 1000.0},
        {"no traffic", 10000, 10500, 0, 0.0},
        {"the tick count wrapped: 496 ms", 4294967000u, 200, 507904, 1000.0},
        {"1024 bytes in 1 s", 0xFFFFFC18u, 0, 1024, 1.0},
    };
    for (const Row& row : rows) {
        ByteCounterRig rig(row.lastTick);
        rig.Read(5000, row.lastTick);
        rig.Read(5000 + row.delta, row.tick);
        EXPECT_DOUBLE_EQ(rig.counter.Rate(), row.rate) << row.what;
        EXPECT_EQ(rig.counter.LastTick(), row.tick) << row.what;
    }
}

// 3072000000 bytes over 3000000000 ms is 1024 B/s, which is 1 KiB/s.
TEST(CPerfByteCounter, FirstUpdateCountsTheWholeReadingOverTheUptime) {
    // More than 2^31 ms of uptime: the elapsed time is still taken as a positive number.
    const DWORD uptime = 3000000000u;
    CFakeClock clock(uptime);
    CFakeLinks links;
    links.AddLink(1024ull * 3000000, 0);
    CInspectedByteCounter counter(true);
    CPerfQuery query("app");
    query.AddCounter(&counter);
    CPerfQueryPeer::Open(query);
    CPerfQueryPeer::Collect(query);
    EXPECT_EQ(counter.Total(), 1024.0 * 3000000);
    EXPECT_DOUBLE_EQ(counter.Rate(), 1.0);
}

// With the direction refused, the reading of 9999 at tick 11000 is dropped, and the counter keeps
// the values from the last good read.
TEST(CPerfByteCounter, FailedReadChangesNothing) {
    ByteCounterRig rig(10000);
    rig.Read(4096, 10500);
    rig.links.RefuseDirection(true);
    rig.Read(9999, 11000);
    EXPECT_EQ(rig.counter.Total(), 4096);
    EXPECT_EQ(rig.counter.LastValue(), 4096);
    EXPECT_EQ(rig.counter.LastTick(), 10500u);
    EXPECT_STREQ(rig.counter.GetValueText(), "4096");
}
