/*
 * Checks the connection marker that a day file carries on its third line. It covers how a
 * connection sample and its links are formatted and parsed back, which lines of the current and
 * the earlier form are accepted, and how much of a restart's first sample the marked save had
 * already counted. UnresolvedLinks, WithUnresolved and TakeJoinedShare keep the marker's links
 * that were absent at the restart until those links join. ReadDayMarker and FindNewestDayMarker
 * pick the marker and its save number out of whole files. Connection builds every sample the tests
 * feed in.
 */
#include "accounting/dayfiles/DayMarker.h"

#include "accounting/dayfiles/DayFileFormat.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* BOOT = "0f0f0f0f-1111-2222-3333-444444444444";

// Builds a sample from the boot id, the namespace cookie and the links, in order; its ifindex is
// taken from the first link, or is 0 when there are none.
PDH_CONNECTION_INFO Connection(const char* bootId, ULONGLONG cookie,
                               std::initializer_list<PDH_LINK_INFO> links) {
    PDH_CONNECTION_INFO info{};
    // Copies at most one byte less than the field, so the zero-initialised last byte always ends
    // the id.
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
    // A link is written as five colon-separated fields: ifindex, start received, a third field,
    // received and a fifth; 18446744073709551615 checks that the largest 64-bit value survives
    // both as the cookie and as a link count.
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
    // Formatting what was parsed gives the same line back, so format and parse agree field for
    // field.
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
    // The current form is the boot id, the cookie, then any number of links (none included), with
    // a trailing carriage return allowed; the earlier form is the boot id and exactly three plain
    // numbers, with no links. A link with four or six fields, an ifindex of 0 or one above the int
    // range, a count past 64 bits, a sign, an empty field, a negative or missing cookie, a
    // malformed boot id, another keyword or an empty line are all refused.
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
    // A reading is each link's received less its start, summed over the links: in the first row
    // that is 1500 - 0 + 900 - 200 = 2200. The marked share is what the marker's matching links
    // carried from the sample's start, 1000 + (700 - 200) = 1500. With a later start of 500 it is
    // 700 - 500 = 200, and a link now reading 600 against a marked 1000 gives its whole 600. In
    // the earlier form, the marker's number is compared with the sample's first ifindex: 2
    // matches, 5 does not.
    for (const Row& row : rows) {
        // Starting at -1 shows up any row whose outputs the call leaves unset.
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
    // A sample from another namespace resolves nothing, so none of the marker's links are kept.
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
    // Link 7 began at 5000 and 500, and the marked save had counted it up to 9000 and 900, so 9000
    // - 5000 = 4000 and 900 - 500 = 400 leave the totals; the current 9700 plays no part.
    EXPECT_EQ(received, 4000.0);
    EXPECT_EQ(sent, 400.0);
    // A taken link is removed, so the next call finds nothing left to take.
    EXPECT_TRUE(unresolved.links.empty());
    TakeJoinedShare(unresolved, Connection(BOOT, 4099, {{7, 5000, 500, 9800, 960}}), received, sent);
    EXPECT_EQ(received, 0.0) << "once";
}

TEST(DayMarker, TheFourthLineNumbersTheSaveAndAnythingElseLeavesItUnnumbered) {
    const std::string counts = "1000\r\n100\r\n";
    const std::string marker = std::string("connection ") + BOOT + " 4099 2:0:0:1000:100\r\n";
    struct Row {
        std::string text;
        bool read;
        std::uint64_t save;
    } rows[] = {
        {counts + marker + "save 42\r\n", true, 42},
        {counts + marker + "save 42", true, 42},
        {counts + marker + " save\t18446744073709551615 \n", true, 18446744073709551615ull},
        {counts + marker, true, 0},
        {counts + marker + "\r\n", true, 0},
        {counts + marker + "save 0\r\n", true, 0},
        {counts + marker + "save -1\r\n", true, 0},
        {counts + marker + "save 4 2\r\n", true, 0},
        {counts + marker + "save 18446744073709551616\r\n", true, 0},
        {counts + marker + "saves 42\r\n", true, 0},
        {counts + marker + "save\r\n", true, 0},
        {counts + "save 42\r\n" + marker, false, 0},
        {counts + "connection garbage\r\nsave 42\r\n", false, 0},
        {counts, false, 0},
    };
    // Whitespace around the keyword and the number, a missing final line break and the largest
    // 64-bit value are all accepted. Zero, a sign, a second number, a count past 64 bits, another
    // keyword or no number leave save at 0, but the marker is still read. The marker must be the
    // third line: placed after a save line, or malformed, it makes the whole read fail.
    for (const Row& row : rows) {
        CDayMarker read;
        ASSERT_EQ(ReadDayMarker(row.text, read), row.read) << row.text;
        EXPECT_EQ(read.save, row.save) << row.text;
    }
    EXPECT_STREQ(FormatDaySave(42), "save 42\n");
    // A reader of three lines, as the program's earlier release was, reads the marker line the
    // same: the number stands on a line of its own.
    const std::string saved = counts + marker + "save 42\r\n";
    CDayMarker read;
    ASSERT_TRUE(ReadDayMarker(saved, read));
    std::string_view third;
    ASSERT_TRUE(DayFileLine(saved, 3, third));
    CDayMarker lineOnly;
    ASSERT_TRUE(ParseDayMarker(CString(std::string(third).c_str()), lineOnly));
    // The two formatted markers match even though read carries save 42 and lineOnly carries none,
    // so FormatDayMarker writes no save number and the third line is the same with or without a
    // fourth.
    EXPECT_EQ(FormatDayMarker(lineOnly), FormatDayMarker(read));
}

// The marker a start resumes from is the newest save's, whatever day its file is named after;
// each row's files are written into an empty directory, and the start is on 2011-01-14 with
// periods that begin on the 14th: its files run from the 13th to the 14th of February.
TEST(DayMarker, TheNewestSaveIsFoundWhateverTheDaysOfItsFiles) {
    // The third line of a marker whose link had received `received` bytes.
    const auto marked = [](std::uint64_t received) {
        return "connection " + std::string(BOOT) + " 4099 2:0:0:" + std::to_string(received) + ":1";
    };
    struct File {
        const char* day;
        std::string third;
        const char* save; // its fourth line, if any
    };
    struct Row {
        const char* what;
        std::vector<File> files;
        std::uint64_t found; // the received count of the marker found, 0 for none
    } rows[] = {
        {"a clock a day ahead wrote tomorrow's file, today's save came later",
         {{"2011-01-15", marked(1000), "save 5"}, {"2011-01-14", marked(1200), "save 9"}},
         1200},
        {"tomorrow's file is the newest save",
         {{"2011-01-15", marked(1000), "save 9"}, {"2011-01-14", marked(1200), "save 5"}},
         1000},
        {"a marker without a number is older than any with one",
         {{"2011-01-13", marked(1000), "save 1"}, {"2011-01-14", marked(1200), nullptr}},
         1000},
        {"without numbers the latest day's",
         {{"2011-01-13", marked(1000), nullptr}, {"2011-01-14", marked(1200), nullptr}},
         1200},
        {"the day before the period", {{"2011-01-13", marked(1000), "save 3"}}, 1000},
        {"the day after the period", {{"2011-02-14", marked(1000), "save 3"}}, 1000},
        {"beyond the day after the period nothing is read",
         {{"2011-02-15", marked(1000), "save 9"}, {"2011-01-14", marked(1200), "save 2"}},
         1200},
        {"before the day before the period nothing is read", {{"2011-01-12", marked(1000), "save 9"}}, 0},
        {"a file without a marker is passed over, whatever its fourth line",
         {{"2011-01-15", "connection garbage", "save 9"}, {"2011-01-14", marked(1200), "save 2"}},
         1200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        darvik::test::CTempDir dir;
        for (const File& file : row.files) {
            // Counts of 1 and 1 fill the first two lines; only the third line and the optional
            // fourth vary between rows.
            std::string text = "1\r\n1\r\n" + file.third + "\r\n";
            if (file.save != nullptr)
                text += std::string(file.save) + "\r\n";
            std::ofstream(std::string("darvik.") + file.day + ".txt", std::ios::binary) << text;
        }
        CDayMarker marker;
        // At noon on 14 January with periods starting on the 14th, the highest save number wins
        // whatever its file's day. A numbered marker beats any unnumbered one, and among
        // unnumbered ones the latest day's is taken.
        const bool found = FindNewestDayMarker(COleDateTime(2011, 1, 14, 12, 0, 0), 14, marker);
        // found is 0 only when no file in range holds a marker, as with the single file of 12
        // January.
        ASSERT_EQ(found, row.found != 0);
        if (found) {
            ASSERT_EQ(marker.links.size(), 1u);
            EXPECT_EQ(marker.links[0].received, row.found);
        }
    }
}
