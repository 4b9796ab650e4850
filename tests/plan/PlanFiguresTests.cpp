/*
 * Checks ComputePlanFigures and the formatters built on its result against tables of limits,
 * usage, dates and period first days. Each case builds a CPlan from limit text through PlanOf,
 * computes the figures for one day and compares the day counts, bytes left, daily budget,
 * end-of-period estimate and formatted share. Further cases cover usage past the limit, a time of
 * day, the byte threshold of HasReached and the rounding of FormatPlanAmount.
 */
#include "plan/PlanFigures.h"

#include <gtest/gtest.h>

namespace {

// Builds a plan from limit text; an empty text is accepted and leaves no plan, which the "no plan"
// rows rely on.
CPlan PlanOf(const char* limit) {
    CPlan plan;
    CString message;
    // A refused text fails the calling test and names the text, but the plan is returned either
    // way.
    EXPECT_TRUE(plan.SetLimit(limit, message)) << limit;
    return plan;
}

} // namespace

// Periods shift when the first day is past a month's length. With first day 31, the period from 31
// January ends on 28 February (29 days), the next starts on 1 March and ends on 30 March (30
// days), and the one from 31 March runs 31 days to 30 April. With first day 15, 10 January 2011
// lies in the period from 15 December, so 17 + 10 = 27 days have passed and 5 are left.
TEST(PlanFigures, AcrossThePeriodAndItsMonths) {
    struct Row {
        const char* what;
        const char* limit;
        int firstDay;
        int year, month, day;
        double used;
        // Both counts include the given day, so daysSoFar + daysLeft is periodDays + 1; on 10
        // January in a 31-day period from the 1st they are 10 and 22.
        int periodDays, daysSoFar, daysLeft;
        // left is the limit minus used, floored at 0. budget is left over daysLeft rounded down to
        // a whole byte: 9e9 / 31 = 290322580.6 gives 290322580. estimate scales used from
        // daysSoFar to periodDays, so 1e9 after 1 of 31 days gives 31e9, and it is kept even
        // without a plan.
        double left, budget, estimate;
        // The share of the limit used is cut to one decimal, not rounded: 7999999999 of 10 GB is
        // 79.99999999 % and shows "79.9". Without a plan it is empty.
        const char* share;
    } rows[] = {
        {"first day of a 31-day period", "10 GB", 1, 2011, 1, 1, 1e9, 31, 1, 31, 9e9, 290322580, 31e9,
         "10.0"},
        {"last day of it", "10 GB", 1, 2011, 1, 31, 9.3e9, 31, 31, 1, 7e8, 7e8, 9.3e9, "93.0"},
        {"February", "10 GB", 1, 2011, 2, 14, 5e9, 28, 14, 15, 5e9, 333333333, 10e9, "50.0"},
        {"leap February", "10 GB", 1, 2012, 2, 29, 5e9, 29, 29, 1, 5e9, 5e9, 5e9, "50.0"},
        {"across the year", "10 GB", 15, 2011, 1, 10, 27e8, 31, 27, 5, 73e8, 146e7, 31e8, "27.0"},
        {"first day 31, period ending in February", "10 GB", 31, 2011, 2, 28, 29e8, 29, 29, 1, 71e8, 71e8,
         29e8, "29.0"},
        {"first day 31, period on the 1st of March", "10 GB", 31, 2011, 3, 1, 1e9, 30, 1, 30, 9e9, 3e8, 30e9,
         "10.0"},
        {"first day 31, its last day", "10 GB", 31, 2011, 3, 30, 1e9, 30, 30, 1, 9e9, 9e9, 1e9, "10.0"},
        {"first day 31, the 31-day period into April", "10 GB", 31, 2011, 4, 30, 31e8, 31, 31, 1, 69e8, 69e8,
         31e8, "31.0"},
        {"first day 29 in a leap year", "10 GB", 29, 2012, 2, 29, 0, 29, 1, 29, 1e10, 344827586, 0, "0.0"},
        {"exactly used up", "10 GB", 1, 2011, 1, 20, 1e10, 31, 20, 12, 0, 0, 15.5e9, "100.0"},
        {"exceeded", "10 GB", 1, 2011, 1, 20, 12e9, 31, 20, 12, 0, 0, 18.6e9, "120.0"},
        {"binary plan", "1 GiB", 1, 2011, 1, 1, 0, 31, 1, 31, 1073741824, 34636833, 0, "0.0"},
        {"below a share step", "10 GB", 1, 2011, 1, 1, 7999999999, 31, 1, 31, 2000000001, 64516129,
         247999999969, "79.9"},
        {"no plan", "", 1, 2011, 1, 10, 1e9, 31, 10, 22, 0, 0, 3.1e9, ""},
    };
    for (const Row& row : rows) {
        const CPlan plan = PlanOf(row.limit);
        const CPlanFigures f = ComputePlanFigures(
            plan, row.used, COleDateTime(row.year, row.month, row.day, 0, 0, 0), row.firstDay);
        EXPECT_EQ(f.hasLimit, plan.HasLimit()) << row.what;
        EXPECT_EQ(f.used, row.used) << row.what;
        EXPECT_EQ(f.periodDays, row.periodDays) << row.what;
        EXPECT_EQ(f.daysSoFar, row.daysSoFar) << row.what;
        EXPECT_EQ(f.daysLeft, row.daysLeft) << row.what;
        EXPECT_EQ(f.left, row.left) << row.what;
        EXPECT_EQ(f.budget, row.budget) << row.what;
        EXPECT_EQ(f.estimate, row.estimate) << row.what;
        EXPECT_STREQ(FormatPlanShare(f), row.share) << row.what;
        // The loop asserts these for every row: left never goes below zero, and because the budget
        // is rounded down, spending it on each remaining day never exceeds what is left.
        EXPECT_GE(f.left, 0) << row.what;
        EXPECT_LE(f.budget * f.daysLeft, f.left) << row.what;
    }
}

// Past the limit, left stays 0 and over carries used minus limit. The share is cut to one decimal
// and the whole share to an integer, so 4679999999 of 2 GB, which is 233.99999995 %, reads "233.9"
// and "233". One byte over still shows "100.0" with over 1, and one byte under shows "99.9" with
// left 1.
TEST(PlanFigures, PastTheLimitHowFarOverStandsBesideALeftOfZero) {
    struct Row {
        const char* limit;
        double used;
        double left, over;
        const char* share;
        const char* wholeShare;
    } rows[] = {
        {"2 GB", 4.68e9, 0, 2.68e9, "234.0", "234"},
        {"2 GB", 4679999999, 0, 2679999999, "233.9", "233"},
        {"2 GB", 2e9, 0, 0, "100.0", "100"},
        {"2 GB", 2000000001, 0, 1, "100.0", "100"},
        {"2 GB", 1999999999, 1, 0, "99.9", "99"},
        {"1 GiB", 3221225472, 0, 2147483648, "300.0", "300"},
        {"", 5e9, 0, 0, "", ""},
    };
    for (const Row& row : rows) {
        const CPlanFigures f =
            ComputePlanFigures(PlanOf(row.limit), row.used, COleDateTime(2011, 1, 13, 0, 0, 0), 1);
        EXPECT_EQ(f.left, row.left) << row.limit << " " << row.used;
        EXPECT_EQ(f.over, row.over) << row.limit << " " << row.used;
        EXPECT_STREQ(FormatPlanShare(f), row.share) << row.limit << " " << row.used;
        EXPECT_STREQ(FormatPlanWholeShare(f), row.wholeShare) << row.limit << " " << row.used;
    }
}

// A time late on 31 January still counts as that whole day: one day left, the 31st itself, and 31
// days so far.
TEST(PlanFigures, ATimeOfDayCountsAsItsDay) {
    const CPlanFigures f = ComputePlanFigures(PlanOf("10 GB"), 1e9, COleDateTime(2011, 1, 31, 23, 59, 59), 1);
    EXPECT_EQ(f.daysLeft, 1);
    EXPECT_EQ(f.daysSoFar, 31);
}

// The threshold is percent of the limit in bytes, compared with used. 80 % of 10 GB is 8e9, so one
// byte less has not reached it. At 0 % even no usage counts as reached, and without a plan nothing
// ever does.
TEST(PlanFigures, ReachedIsComparedInBytes) {
    struct Row {
        const char* limit;
        double used;
        double percent;
        bool reached;
    } rows[] = {
        {"10 GB", 7999999999, 80, false},
        {"10 GB", 8e9, 80, true},
        {"10 GB", 1e10, 100, true},
        {"10 GB", 9999999999, 100, false},
        {"10 GB", 12e9, 110, true},
        {"10 GB", 0, 0, true},
        {"", 1e12, 1, false},
    };
    for (const Row& row : rows) {
        const CPlanFigures f =
            ComputePlanFigures(PlanOf(row.limit), row.used, COleDateTime(2011, 1, 5, 0, 0, 0), 1);
        EXPECT_EQ(f.HasReached(row.percent), row.reached)
            << row.limit << " " << row.used << " at " << row.percent;
    }
}

// An amount is bytes divided by the unit's size, shown with two decimals. roundDown cuts;
// otherwise the nearest hundredth is taken, so 1995000000 bytes is 1.995 GB and shows "2.00",
// while 1994999999 shows "1.99". Negative bytes show "0.00".
TEST(PlanFigures, AmountsInTheUnitWithTwoDecimals) {
    const CPlanUnit gb = {"GB", 1e9};
    const CPlanUnit gib = {"GiB", 1073741824.0};
    struct Row {
        double bytes;
        // This is a reference, so gb and gib above must outlive the rows that point at them.
        const CPlanUnit& unit;
        bool roundDown;
        const char* text;
    } rows[] = {
        {1999999999, gb, true, "1.99"},  {1999999999, gb, false, "2.00"}, {1995000000, gb, false, "2.00"},
        {1994999999, gb, false, "1.99"}, {290322580, gb, true, "0.29"},   {0, gb, true, "0.00"},
        {-5, gb, true, "0.00"},          {1073741823, gib, true, "0.99"}, {1073741824, gib, true, "1.00"},
        {12345e9, gb, true, "12345.00"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(FormatPlanAmount(row.bytes, row.unit, row.roundDown), row.text)
            << row.bytes << " " << row.unit.name << (row.roundDown ? " down" : " nearest");
}
