/*
 * Checks how CHistory turns files named darvik.YYYY-MM-DD.txt into one entry per day of the
 * current period and totals for the twelve periods before it, given a load time and the period's
 * first day of the month. Load reads the files; SetRunning then supplies today's counts and the
 * period's totals, which the day entries and LargestDay follow. A period runs from FirstDay to the
 * day before it in the next month; when a month lacks that day, the period starts on the 1st of
 * the following month. Unreadable files add nothing and are listed by name.
 */
#include "history/History.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using darvik::test::CTempDir;

namespace {

constexpr double MIB = 1048576.0;

class HistoryTest : public ::testing::Test {
protected:
    // Writes raw content, for files meant not to read.
    void Day(int year, int month, int day, const std::string& content) const {
        char name[64];
        std::snprintf(name, sizeof name, "/darvik.%04d-%02d-%02d.txt", year, month, day);
        std::ofstream(m_dir.Path() + name, std::ios::binary) << content;
    }
    // Writes whole numbers, received then sent, each ending in CRLF; the cast drops any fraction.
    void Day(int year, int month, int day, double received, double sent) const {
        Day(year, month, day,
            std::to_string(static_cast<long long>(received)) + "\r\n" +
                std::to_string(static_cast<long long>(sent)) + "\r\n");
    }
    // Loads as of 15:30 on the given day. Every expected date is at midnight.
    CHistory Load(int year, int month, int day, int firstDay) const {
        CHistory history;
        history.Load(m_dir.Path(), COleDateTime(year, month, day, 15, 30, 0), firstDay);
        return history;
    }

    CTempDir m_dir;
};

} // namespace

TEST_F(HistoryTest, OneBarPerDayOfThePeriodFromTheFilesBeforeTodayAndTheRunningCountsForToday) {
    Day(2026, 3, 1, 40 * MIB, 10 * MIB);
    Day(2026, 3, 2, 100 * MIB, 20 * MIB);
    Day(2026, 3, 4, 60 * MIB, 0);
    Day(2026, 3, 9, 30 * MIB, 30 * MIB);
    Day(2026, 3, 10, 500 * MIB, 500 * MIB); // today's file: the running program's, not read
    Day(2026, 2, 28, 7 * MIB, 7 * MIB);     // the period before
    CHistory history = Load(2026, 3, 10, 1);
    // Today's 5 and 1 MiB, then the period's 300 and 100 MiB.
    history.SetRunning(5 * MIB, 1 * MIB, 300 * MIB, 100 * MIB);

    ASSERT_EQ(history.Days().size(), 31u) << "every day of March";
    EXPECT_EQ(history.PeriodFirst(), COleDateTime(2026, 3, 1, 0, 0, 0));
    EXPECT_EQ(history.PeriodLast(), COleDateTime(2026, 3, 31, 0, 0, 0));
    struct Row {
        int day;
        double received, sent;
        bool today, future;
    } rows[] = {
        {1, 40 * MIB, 10 * MIB, false, false},
        {2, 100 * MIB, 20 * MIB, false, false},
        {3, 0, 0, false, false},
        {4, 60 * MIB, 0, false, false},
        {9, 30 * MIB, 30 * MIB, false, false},
        {10, 5 * MIB, 1 * MIB, true, false},
        {11, 0, 0, false, true},
        {31, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        // Entries are indexed by day of the period minus one. A day without a file is zero, and
        // days after today are marked future.
        const CHistoryDay& day = history.Days()[static_cast<std::size_t>(row.day - 1)];
        EXPECT_EQ(day.date, COleDateTime(2026, 3, row.day, 0, 0, 0)) << row.day;
        EXPECT_EQ(day.received, row.received) << row.day;
        EXPECT_EQ(day.sent, row.sent) << row.day;
        EXPECT_EQ(day.today, row.today) << row.day;
        EXPECT_EQ(day.future, row.future) << row.day;
    }
    // A day's size is received plus sent: 100 + 20 MiB on 2 March.
    EXPECT_EQ(history.LargestDay(), 120 * MIB);
    // The files and today add up to only 296 MiB, so both totals are the running period values,
    // not sums.
    EXPECT_EQ(history.PeriodReceived(), 300 * MIB) << "the period's total is the main window's";
    EXPECT_EQ(history.PeriodSent(), 100 * MIB);

    // Today's bar follows the running counts, and becomes the largest when it outgrows the others.
    history.SetRunning(150 * MIB, 10 * MIB, 450 * MIB, 110 * MIB);
    EXPECT_EQ(history.Days()[9].received, 150 * MIB);
    // 150 + 10 = 160 MiB, which beats the 120 MiB of 2 March.
    EXPECT_EQ(history.LargestDay(), 160 * MIB);
}

TEST_F(HistoryTest, TheTwelvePeriodsBeforeTheCurrentOneNewestFirst) {
    // FirstDay 15: periods from the 15th to the 14th; the current one began on 15 Jan 2026.
    Day(2026, 1, 14, 1 * MIB, 2 * MIB);  // the last day of the period before
    Day(2025, 12, 15, 3 * MIB, 4 * MIB); // its first
    Day(2025, 6, 20, 5 * MIB, 0);
    Day(2025, 1, 15, 9 * MIB, 0);   // the first day of the twelfth period back
    Day(2025, 1, 14, 100 * MIB, 0); // the thirteenth: not given
    Day(2026, 1, 15, 50 * MIB, 0);  // the current period's
    // Loaded on 20 January, the current period is 15 Jan to 14 Feb, and the oldest earlier one
    // begins 15 Jan 2025.
    const CHistory history = Load(2026, 1, 20, 15);

    ASSERT_EQ(history.Earlier().size(), 12u);
    struct Row {
        std::size_t index;
        COleDateTime first, last;
        double received, sent;
        int files;
    } rows[] = {
        {0, COleDateTime(2025, 12, 15, 0, 0, 0), COleDateTime(2026, 1, 14, 0, 0, 0), 4 * MIB, 6 * MIB, 2},
        {1, COleDateTime(2025, 11, 15, 0, 0, 0), COleDateTime(2025, 12, 14, 0, 0, 0), 0, 0, 0},
        {5, COleDateTime(2025, 7, 15, 0, 0, 0), COleDateTime(2025, 8, 14, 0, 0, 0), 0, 0, 0},
        {6, COleDateTime(2025, 6, 15, 0, 0, 0), COleDateTime(2025, 7, 14, 0, 0, 0), 5 * MIB, 0, 1},
        {11, COleDateTime(2025, 1, 15, 0, 0, 0), COleDateTime(2025, 2, 14, 0, 0, 0), 9 * MIB, 0, 1},
    };
    // Row 0 adds 1 + 3 MiB received and 2 + 4 MiB sent from its two files. 20 June falls in 15
    // June to 14 July, index 6.
    for (const Row& row : rows) {
        const CHistoryPeriod& period = history.Earlier()[row.index];
        EXPECT_EQ(period.first, row.first) << row.index;
        EXPECT_EQ(period.last, row.last) << row.index;
        EXPECT_EQ(period.received, row.received) << row.index;
        EXPECT_EQ(period.sent, row.sent) << row.index;
        EXPECT_EQ(period.files, row.files) << row.index;
    }
    ASSERT_EQ(history.Days().size(), 31u) << "15 Jan to 14 Feb";
    // The period's first day lies before today, so it is read from its file.
    EXPECT_EQ(history.Days()[0].received, 50 * MIB);
}

TEST_F(HistoryTest, ShortMonthsWithFirstDay31) {
    // FirstDay 31: the period after 31 Jan begins on 1 March, as February has no 31st.
    Day(2026, 3, 1, 1 * MIB, 0);
    Day(2026, 2, 27, 2 * MIB, 0);
    Day(2026, 1, 31, 3 * MIB, 0);
    // On 2 March the period is 1 to 30 March, 30 days, since the next one starts on 31 March.
    const CHistory history = Load(2026, 3, 2, 31);
    EXPECT_EQ(history.PeriodFirst(), COleDateTime(2026, 3, 1, 0, 0, 0));
    EXPECT_EQ(history.PeriodLast(), COleDateTime(2026, 3, 30, 0, 0, 0));
    EXPECT_EQ(history.Days().size(), 30u);
    EXPECT_EQ(history.Days()[0].received, 1 * MIB);
    EXPECT_EQ(history.Earlier()[0].first, COleDateTime(2026, 1, 31, 0, 0, 0));
    EXPECT_EQ(history.Earlier()[0].last, COleDateTime(2026, 2, 28, 0, 0, 0));
    // 2 MiB from 27 Feb plus 3 MiB from 31 Jan. The 1 March file belongs to the current period.
    EXPECT_EQ(history.Earlier()[0].received, 5 * MIB);
}

TEST_F(HistoryTest, UnreadableFilesCountNothingAndAreNamedOldestFirst) {
    // Starting with digits is not enough; "12x" is unreadable as a whole.
    Day(2026, 3, 2, "12x\r\n5\r\n");
    Day(2026, 2, 10, "");
    Day(2026, 3, 3, 8 * MIB, 0);
    const CHistory history = Load(2026, 3, 10, 1);
    EXPECT_EQ(history.Days()[1].received, 0);
    EXPECT_EQ(history.Days()[2].received, 8 * MIB);
    // The list is sorted by date across periods, oldest first.
    EXPECT_EQ(history.Unreadable(),
              (std::vector<std::string>{"darvik.2026-02-10.txt", "darvik.2026-03-02.txt"}));
    // An unreadable file is not counted in its period's files.
    EXPECT_EQ(history.Earlier()[0].files, 0);
}

TEST_F(HistoryTest, LoadingAgainStartsAfresh) {
    Day(2026, 3, 9, 30 * MIB, 0);
    Day(2026, 3, 2, "bad\r\n");
    CHistory history = Load(2026, 3, 10, 1);
    // Running counts set before a reload must not carry over.
    history.SetRunning(1, 2, 3, 4);
    // After midnight the day before has its file, and the days are those of the new day.
    Day(2026, 3, 10, 40 * MIB, 0);
    // One second past midnight: today becomes 11 March at 00:00, and the 10th is now read from its
    // file.
    history.Load(m_dir.Path(), COleDateTime(2026, 3, 11, 0, 0, 1), 1);
    EXPECT_EQ(history.Today(), COleDateTime(2026, 3, 11, 0, 0, 0));
    EXPECT_EQ(history.Days()[9].received, 40 * MIB);
    EXPECT_FALSE(history.Days()[9].today);
    EXPECT_TRUE(history.Days()[10].today);
    // Today's entry stays zero until SetRunning is called again.
    EXPECT_EQ(history.Days()[10].received, 0);
    EXPECT_EQ(history.Unreadable().size(), 1u) << "named once, not once per load";
}
