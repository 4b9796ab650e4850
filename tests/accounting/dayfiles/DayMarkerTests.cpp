#include "accounting/dayfiles/DayMarker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* BOOT = "0f0f0f0f-1111-2222-3333-444444444444";

PDH_CONNECTION_INFO Connection(const char* bootId, ULONGLONG cookie,
                               std::initializer_list<PDH_LINK_INFO> links) {
    PDH_CONNECTION_INFO info{};
    std::strncpy(info.bootId, bootId, sizeof info.bootId - 1);
    info.netnsCookie = cookie;
    for (const PDH_LINK_INFO& link : links)
        info.links[info.linkCount++] = link;
    info.ifindex = info.linkCount > 0 ? info.links[0].ifindex : 0;
    return info;
}

} // namespace

TEST(DayMarker, TheSampleWithItsLinksIsWrittenAndReadBack) {
    const PDH_CONNECTION_INFO info = Connection(
        BOOT, 18446744073709551615ull, {{2, 0, 0, 1000, 100}, {7, 5, 6, 18446744073709551615ull, 9}});
    const CString line = FormatDayMarker(MarkerOf(info));
    EXPECT_EQ(line.Str(), std::string("connection ") + BOOT +
                              " 18446744073709551615 2:0:0:1000:100 7:5:6:18446744073709551615:9\n");
    CDayMarker read;
    ASSERT_TRUE(ParseDayMarker(line, read));
    EXPECT_FALSE(read.earlierForm);
    EXPECT_EQ(read.netnsCookie, 18446744073709551615ull);
    ASSERT_EQ(read.links.size(), 2u);
    EXPECT_EQ(read.links[1].ifindex, 7);
    EXPECT_EQ(read.links[1].startReceived, 5u);
    EXPECT_EQ(read.links[1].received, 18446744073709551615ull);
    EXPECT_EQ(FormatDayMarker(read).Str(), line.Str());
}

TEST(DayMarker, LinesOfBothFormsAreReadAndAnythingElseIsNot) {
    const std::string boot = BOOT;
    struct Row {
        std::string line;
        bool read;
        bool earlier;
        std::size_t links;
    } rows[] = {
        {"connection " + boot + " 4099 2:0:0:1000:100\r", true, false, 1},
        {"connection " + boot + " 4099", true, false, 0},
        {"connection " + boot + " 4099 2:0:0:1:1 3:0:0:2:2 4:0:0:3:3", true, false, 3},
        {"connection " + boot + " 10 1000 100", true, true, 0},
        {"connection " + boot + " 10 1000 100 9", false, false, 0},
        {"connection " + boot + " 10 1000 -100", false, false, 0},
        {"connection " + boot + " 4099 2:0:0:1000", false, false, 0},
        {"connection " + boot + " 4099 2:0:0:1000:100:5", false, false, 0},
        {"connection " + boot + " 4099 0:0:0:1000:100", false, false, 0},
        {"connection " + boot + " 4099 2147483648:0:0:1:1", false, false, 0},
        {"connection " + boot + " 4099 2:0:0:18446744073709551616:1", false, false, 0},
        {"connection " + boot + " 4099 2:+0:0:1:1", false, false, 0},
        {"connection " + boot + " 4099 2::0:1:1", false, false, 0},
        {"connection " + boot + " -4099 2:0:0:1:1", false, false, 0},
        {"connection " + boot, false, false, 0},
        {"connection not/a/boot 4099 2:0:0:1:1", false, false, 0},
        {"konnektion " + boot + " 4099 2:0:0:1:1", false, false, 0},
        {"", false, false, 0},
    };
    for (const Row& row : rows) {
        CDayMarker marker;
        ASSERT_EQ(ParseDayMarker(row.line.c_str(), marker), row.read) << row.line;
        if (!row.read)
            continue;
        EXPECT_EQ(marker.earlierForm, row.earlier) << row.line;
        EXPECT_EQ(marker.links.size(), row.links) << row.line;
    }
}

TEST(DayMarker, WhatTheMarkedSaveCountedOfARestartsFirstSample) {
    CDayMarker marked;
    ASSERT_TRUE(ParseDayMarker(
        (std::string("connection ") + BOOT + " 4099 2:0:0:1000:100 3:200:20:700:70").c_str(), marked));
    CDayMarker earlier;
    ASSERT_TRUE(ParseDayMarker((std::string("connection ") + BOOT + " 2 1000 100").c_str(), earlier));
    struct Row {
        const char* what;
        const CDayMarker& marker;
        PDH_CONNECTION_INFO first;
        double received, sent; // the first sample's readings
        double markedReceived, markedSent;
    } rows[] = {
        {"the same links: what they carried up to the save", marked,
         Connection(BOOT, 4099, {{2, 0, 0, 1500, 150}, {3, 200, 20, 900, 90}}), 2200, 220, 1500, 150},
        {"a link of the marked sum went away: only the other one's", marked,
         Connection(BOOT, 4099, {{3, 200, 20, 900, 90}}), 700, 70, 500, 50},
        {"the same ifindex in another namespace: nothing", marked,
         Connection(BOOT, 4100, {{2, 0, 0, 1500, 150}}), 1500, 150, 0, 0},
        {"another boot: nothing", marked,
         Connection("99999999-8888-7777-6666-555555555555", 4099, {{2, 0, 0, 1500, 150}}), 1500, 150, 0, 0},
        {"a later starting point: only from there", marked, Connection(BOOT, 4099, {{3, 500, 50, 900, 90}}),
         400, 40, 200, 20},
        {"readings below the marked ones: all of them", marked, Connection(BOOT, 4099, {{2, 0, 0, 600, 60}}),
         600, 60, 600, 60},
        {"the earlier form: the connection its first link began", earlier,
         Connection(BOOT, 1, {{2, 0, 0, 1500, 150}}), 1500, 150, 1000, 100},
        {"the earlier form, another connection: nothing", earlier,
         Connection(BOOT, 1, {{5, 0, 0, 1500, 150}}), 1500, 150, 0, 0},
    };
    for (const Row& row : rows) {
        double received = -1, sent = -1;
        MarkedShare(row.marker, row.first, row.received, row.sent, received, sent);
        EXPECT_EQ(received, row.markedReceived) << row.what;
        EXPECT_EQ(sent, row.markedSent) << row.what;
    }
}

TEST(DayMarker, LinksThatJoinAfterARestartAreResolvedOnceAndKeptUntilThen) {
    CDayMarker marked;
    ASSERT_TRUE(ParseDayMarker(
        (std::string("connection ") + BOOT + " 4099 2:0:0:1000:100 7:5000:500:9000:900").c_str(), marked));
    // The first sample has only link 2: link 7 (not point-to-point) may join later.
    CDayMarker unresolved = UnresolvedLinks(marked, Connection(BOOT, 4099, {{2, 0, 0, 1200, 120}}));
    ASSERT_EQ(unresolved.links.size(), 1u);
    EXPECT_EQ(unresolved.links[0].ifindex, 7);
    EXPECT_TRUE(UnresolvedLinks(marked, Connection(BOOT, 4100, {})).links.empty()) << "another namespace";

    // A save before it joined keeps it in the marker, so a second restart still finds it.
    const CDayMarker saved =
        WithUnresolved(MarkerOf(Connection(BOOT, 4099, {{2, 0, 0, 1300, 130}})), unresolved);
    EXPECT_EQ(FormatDayMarker(saved),
              (std::string("connection ") + BOOT + " 4099 2:0:0:1300:130 7:5000:500:9000:900\n").c_str());
    EXPECT_EQ(FormatDayMarker(WithUnresolved(MarkerOf(Connection(BOOT, 4100, {})), unresolved)),
              (std::string("connection ") + BOOT + " 4100\n").c_str())
        << "nothing of another namespace";

    double received = -1, sent = -1;
    TakeJoinedShare(unresolved, Connection(BOOT, 4099, {{2, 0, 0, 1300, 130}}), received, sent);
    EXPECT_EQ(received, 0.0) << "not joined yet";
    EXPECT_EQ(unresolved.links.size(), 1u);
    // It joined from its stored start: what the marked save counted of it leaves the totals.
    TakeJoinedShare(unresolved, Connection(BOOT, 4099, {{2, 0, 0, 1300, 130}, {7, 5000, 500, 9700, 950}}),
                    received, sent);
    EXPECT_EQ(received, 4000.0);
    EXPECT_EQ(sent, 400.0);
    EXPECT_TRUE(unresolved.links.empty());
    TakeJoinedShare(unresolved, Connection(BOOT, 4099, {{7, 5000, 500, 9800, 960}}), received, sent);
    EXPECT_EQ(received, 0.0) << "once";
}
