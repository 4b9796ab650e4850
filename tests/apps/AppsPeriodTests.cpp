// A period's programs: each day held to its link total, each direction by itself, never scaled
// up; other is the exact remainder; the ten largest and the rest.

#include "apps/AppsPeriod.h"

#include <gtest/gtest.h>

namespace {

// Builds an app figure with an empty name; the braces give kind, id, name, received and sent in
// that order.
CAppsFigure Program(const char* id, double received, double sent) {
    return {"app", id, "", received, sent};
}

} // namespace

// The programs are scaled to the link total in each direction separately. In row two, received
// 3000 against 1000 scales a to 2000·1000/3000 = 666.67, rounded down to 666, and b to 333; other
// received is 1000 − 999 = 1, while sent 10 under 50 leaves 40. In row three, sent 90 against 50
// scales a to 50, and received 700 + 300 equals its total exactly.
TEST(AppsPeriod, ProgramsAreHeldToEachDaysTotalAndOtherIsTheRemainder) {
    struct Row {
        const char* what;
        std::vector<CAppsFigure> programs;
        double received, sent;              // the day's link total
        double aReceived, bReceived, aSent; // the programs' figures after the day
        double otherReceived, otherSent;
    } rows[] = {
        {"under the total: as they are",
         {Program("a", 600, 10), Program("b", 300, 0)},
         1000,
         50,
         600,
         300,
         10,
         100,
         40},
        {"received above: scaled down, rounded down; sent as it is",
         {Program("a", 2000, 10), Program("b", 1000, 0)},
         1000,
         50,
         666,
         333,
         10,
         1,
         40},
        {"sent above, received exact",
         {Program("a", 700, 90), Program("b", 300, 0)},
         1000,
         50,
         700,
         300,
         50,
         0,
         0},
        {"a day without a link total: nothing", {Program("a", 10, 10)}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        CAppsPeriod period;
        period.AddDay(row.programs, row.received, row.sent);
        // A program missing from Programs reads as 0, which is what the last row expects.
        double a = 0, b = 0, aSent = 0, sum = 0;
        for (const CAppsFigure& figure : period.Programs()) {
            (figure.id == "a" ? a : b) = figure.received;
            if (figure.id == "a")
                aSent = figure.sent;
            sum += figure.Total();
        }
        EXPECT_EQ(a, row.aReceived) << row.what;
        EXPECT_EQ(b, row.bReceived) << row.what;
        EXPECT_EQ(aSent, row.aSent) << row.what;
        EXPECT_EQ(period.OtherReceived(), row.otherReceived) << row.what;
        EXPECT_EQ(period.OtherSent(), row.otherSent) << row.what;
        // Row two gives 666 + 333 + 10 + 1 + 40 = 1050 = 1000 + 50.
        EXPECT_EQ(sum + period.OtherReceived() + period.OtherSent(), row.received + row.sent)
            << "programs and other make the day's total: " << row.what;
    }
}

// Other received is 50 from day one plus 1000 from the day without figures, 1050 in all. Day three
// matches its total exactly, and 200 + 1000 + 301 = 1501.
TEST(AppsPeriod, DaysAddUpAndTheLargestComeFirstWithTheRestBeside) {
    CAppsPeriod period;
    period.AddDay({Program("a", 100, 0), Program("b", 50, 0)}, 200, 0);
    period.AddDayWithoutFigures(1000, 10); // the service was not running: all of it is other
    period.AddDay({Program("b", 300, 0), Program("c", 1, 0)}, 301, 0);
    EXPECT_TRUE(period.HasFigures());
    EXPECT_EQ(period.Received(), 1501);
    EXPECT_EQ(period.OtherReceived(), 1050);
    EXPECT_EQ(period.OtherSent(), 10);
    CAppsFigure rest;
    // b sums to 50 + 300 = 350 and comes before a at 100. c at 1 lies beyond the two, so rest is
    // 1050 + 1.
    const std::vector<CAppsFigure> largest = period.Largest(2, rest);
    ASSERT_EQ(largest.size(), 2u);
    EXPECT_EQ(largest[0].id, "b");
    EXPECT_EQ(largest[0].received, 350);
    EXPECT_EQ(largest[1].id, "a");
    EXPECT_EQ(rest.received, 1051) << "other and the program beyond the two";
    EXPECT_EQ(rest.sent, 10);

    // A period made only of days without figures has none.
    CAppsPeriod none;
    none.AddDayWithoutFigures(5, 5);
    EXPECT_FALSE(none.HasFigures());
}

TEST(AppsPeriod, ShownNames) {
    // The name is shown when there is one, then the id. A row of kind others with no id takes the
    // given label.
    EXPECT_EQ(ShownName({"app", "org.mozilla.firefox", "Firefox", 0, 0}, "others"), "Firefox");
    EXPECT_EQ(ShownName({"app", "firefox", "", 0, 0}, "others"), "firefox");
    EXPECT_EQ(ShownName({"service", "packagekit.service", "", 0, 0}, "others"), "packagekit.service");
    EXPECT_EQ(ShownName({"others", "", "", 0, 0}, "other users"), "other users");
}
