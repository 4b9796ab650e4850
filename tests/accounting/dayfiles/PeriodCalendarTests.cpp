/*
 * Checks how accounting periods are laid out from a first day of the month, each period running
 * from that day to the day before it recurs. When a month has no such day, the period starts on
 * the first of the following month instead, as 31 gives 2011-03-01 after February. The tests
 * compare fixed dates, walk thirty periods for every first day, and check that DaysFromTo lists
 * midnights.
 */
#include "accounting/dayfiles/AccountingPeriod.h"

#include <gtest/gtest.h>

TEST(AccountingPeriod, LastDayNextAndPreviousPeriod) {
    struct Row {
        int firstDay;
        int year, month, day;
        const char* previous;
        const char* start;
        const char* last;
        const char* next;
    } rows[] = {
        {1, 2011, 1, 10, "2010-12-01", "2011-01-01", "2011-01-31", "2011-02-01"},
        {15, 2011, 1, 10, "2010-11-15", "2010-12-15", "2011-01-14", "2011-01-15"},
        {31, 2011, 2, 28, "2010-12-31", "2011-01-31", "2011-02-28", "2011-03-01"},
        {31, 2011, 3, 1, "2011-01-31", "2011-03-01", "2011-03-30", "2011-03-31"},
        {31, 2011, 4, 30, "2011-03-01", "2011-03-31", "2011-04-30", "2011-05-01"},
        {31, 2011, 12, 31, "2011-12-01", "2011-12-31", "2012-01-30", "2012-01-31"},
        {29, 2012, 3, 1, "2012-01-29", "2012-02-29", "2012-03-28", "2012-03-29"},
        {29, 2011, 3, 1, "2011-01-29", "2011-03-01", "2011-03-28", "2011-03-29"},
        {30, 2011, 2, 10, "2010-12-30", "2011-01-30", "2011-02-28", "2011-03-01"},
    };
    // With 31 on 28 February, the period began on 31 January and ends on 28 February; from 1 March
    // it runs to 30 March, because 31 March starts the next period. For 29, the leap year 2012
    // gives 29 February, while 2011 moves the start to 1 March.
    for (const Row& row : rows) {
        // Noon keeps each date clear of midnight, the instant at which periods turn.
        const COleDateTime day(row.year, row.month, row.day, 12, 0, 0);
        const std::string what = std::to_string(row.firstDay) + " on " + day.Format("%Y-%m-%d").GetString();
        EXPECT_STREQ(PreviousPeriodStart(day, row.firstDay).Format("%Y-%m-%d"), row.previous) << what;
        EXPECT_STREQ(PeriodStart(day, row.firstDay).Format("%Y-%m-%d"), row.start) << what;
        EXPECT_STREQ(PeriodLastDay(day, row.firstDay).Format("%Y-%m-%d"), row.last) << what;
        EXPECT_STREQ(NextPeriodStart(day, row.firstDay).Format("%Y-%m-%d"), row.next) << what;
    }
}

TEST(AccountingPeriod, EveryDateOfAPeriodLiesInItAndTheyFollowEachOther) {
    for (int firstDay = 1; firstDay <= 31; ++firstDay) {
        COleDateTime start = PeriodStart(COleDateTime(2011, 1, 1, 0, 0, 0), firstDay);
        for (int period = 0; period < 30; ++period) {
            const std::vector<COleDateTime> days = DaysFromTo(start, PeriodLastDay(start, firstDay));
            // Every period spans 28 to 31 days, which also catches a first day that slips when a
            // month is short.
            ASSERT_GE(days.size(), 28u) << firstDay << " " << start.Format("%Y-%m-%d").GetString();
            ASSERT_LE(days.size(), 31u) << firstDay << " " << start.Format("%Y-%m-%d").GetString();
            for (const COleDateTime& day : days)
                ASSERT_EQ(PeriodStart(day, firstDay), start)
                    << firstDay << " " << day.Format("%Y-%m-%d").GetString();
            const COleDateTime next = NextPeriodStart(start, firstDay);
            // Consecutive periods leave no gap and no overlap: the next starts one day after the
            // last listed day, and stepping back from it returns the same start.
            ASSERT_EQ(next, days.back() + COleDateTimeSpan(1, 0, 0, 0));
            ASSERT_EQ(PreviousPeriodStart(next, firstDay), start);
            start = next;
        }
    }
}

TEST(AccountingPeriod, DaysFromToAreMidnightsOldestFirst) {
    const std::vector<COleDateTime> days =
        DaysFromTo(COleDateTime(2011, 3, 26, 18, 0, 0), COleDateTime(2011, 3, 28, 9, 30, 0));
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0], COleDateTime(2011, 3, 26, 0, 0, 0));
    EXPECT_EQ(days[2], COleDateTime(2011, 3, 28, 0, 0, 0)); // across the change to summer time
    // Both ends count by date with the time dropped: 18:00 on the 26th to 09:30 on the 28th gives
    // three days, and an end before the start gives none.
    EXPECT_TRUE(DaysFromTo(COleDateTime(2011, 3, 2, 0, 0, 0), COleDateTime(2011, 3, 1, 0, 0, 0)).empty());
}
