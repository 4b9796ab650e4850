/*
 * Checks CPlanWarnings, which works out which warning is due for a plan, usage and period and
 * records each one given in a file. The record keeps a warning from being given again in that
 * period for that limit, even after a restart. Due returns the share to warn at, either the plan's
 * Warn or 100, or 0 when none is due. Warned records a share and returns whether the file was
 * written, and Load reads the record back. A file that is missing or does not parse counts as
 * nothing warned. FormatPlanWarning's text is checked as well.
 */
#include "plan/PlanWarnings.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using darvik::test::CTempDir;

namespace {

// An empty warn keeps the 80 % default.
CPlan PlanOf(const char* limit, const char* warn = "") {
    CPlan plan;
    CString message;
    EXPECT_TRUE(plan.SetLimit(limit, message)) << limit;
    EXPECT_TRUE(plan.SetWarn(warn, message)) << warn;
    return plan;
}

COleDateTime Day(int year, int month, int day) {
    return COleDateTime(year, month, day, 0, 0, 0);
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

} // namespace

// When both levels are crossed, only the higher is due. A record counts only for the same period
// start and the same limit in bytes, so 10000 MB matches 10 GB, but 20 GB or the period before
// does not. A Warn raised above the recorded share is due again; one lowered below it is not.
TEST(PlanWarnings, EachLevelOncePerPeriodAndLimit) {
    const COleDateTime january = Day(2011, 1, 1);
    struct Row {
        const char* what;
        const char* limit;
        const char* warn;
        double warned;    // the share warned before, 0: none
        const char* for_; // the limit it was warned for
        COleDateTime period;
        double used;
        // The threshold is in bytes: 80 % of 1 GiB is 858993459.2, so 858993459 bytes is below it
        // and 858993460 reaches it.
        double due;
    } rows[] = {
        {"below the share", "10 GB", "", 0, "", january, 7999999999, 0},
        {"the share reached", "10 GB", "", 0, "", january, 8e9, 80},
        {"both levels at once: the higher", "10 GB", "", 0, "", january, 1e10, 100},
        {"far beyond the limit", "10 GB", "", 0, "", january, 5e10, 100},
        {"the share warned, not yet the limit", "10 GB", "", 80, "10 GB", january, 9999999999, 0},
        {"the share warned, then the limit", "10 GB", "", 80, "10 GB", january, 1e10, 100},
        {"the limit warned", "10 GB", "", 100, "10 GB", january, 3e10, 0},
        {"warned in the period before", "10 GB", "", 100, "10 GB", Day(2010, 12, 1), 8e9, 80},
        {"warned for another limit", "10 GB", "", 100, "20 GB", january, 8e9, 80},
        {"warned for the same limit written otherwise", "10 GB", "", 80, "10000 MB", january, 8e9, 0},
        {"a Warn of 100 is the limit's warning", "10 GB", "100", 0, "", january, 1e10, 100},
        {"a Warn raised after its warning", "10 GB", "90", 80, "10 GB", january, 9e9, 90},
        {"a Warn lowered after its warning", "10 GB", "50", 80, "10 GB", january, 6e9, 0},
        {"a decimal Warn", "10 GB", "85.5", 0, "", january, 8.55e9, 85.5},
        {"a binary limit", "1 GiB", "", 0, "", january, 858993459, 0},
        {"a binary limit's share", "1 GiB", "", 0, "", january, 858993460, 80},
        {"no plan", "", "", 0, "", january, 1e15, 0},
    };
    for (const Row& row : rows) {
        CTempDir dir;
        CPlanWarnings warnings;
        const CPlan plan = PlanOf(row.limit, row.warn);
        // The earlier warning is written by a separate object and then loaded, so the record
        // reaches the object under test only through the file.
        if (row.warned > 0) {
            CPlanWarnings before;
            ASSERT_TRUE(before.Warned(PlanOf(row.for_), january, row.warned)) << row.what;
            warnings.Load();
        }
        EXPECT_EQ(warnings.Due(plan, row.used, row.period), row.due) << row.what;
        if (row.due > 0) {
            // Once given, the same warning is never due again in this period.
            ASSERT_TRUE(warnings.Warned(plan, row.period, row.due)) << row.what;
            EXPECT_EQ(warnings.Due(plan, row.used, row.period), 0) << row.what;
            // A fresh object that loads the file must agree, which shows the record was written
            // and not only kept in memory.
            CPlanWarnings restarted;
            restarted.Load();
            EXPECT_EQ(restarted.Due(plan, row.used, row.period), 0) << row.what << ", after a restart";
        }
    }
}

TEST(PlanWarnings, TheFileHoldsThePeriodTheLimitAndTheShare) {
    CTempDir dir;
    CPlanWarnings warnings;
    const CPlan plan = PlanOf("10 GB", "85.5");
    ASSERT_TRUE(warnings.Warned(plan, Day(2011, 1, 15), 85.5));
    // The file holds one line: period start, limit in whole bytes and share, ended by "\r\n". A
    // second warning in the same period replaces that line rather than adding one.
    EXPECT_EQ(ReadFile(CPlanWarnings::FILE_NAME), "2011-01-15 10000000000 85.5\r\n");
    ASSERT_TRUE(warnings.Warned(plan, Day(2011, 1, 15), 100));
    EXPECT_EQ(ReadFile(CPlanWarnings::FILE_NAME), "2011-01-15 10000000000 100\r\n");
    // A new period rewrites it whole, a shorter line leaving no tail.
    ASSERT_TRUE(warnings.Warned(PlanOf("1 MB"), Day(2011, 2, 15), 80));
    EXPECT_EQ(ReadFile(CPlanWarnings::FILE_NAME), "2011-02-15 1000000 80\r\n");
}

// Parsing is strict. An extra, doubled or missing field, an impossible or unpadded date, a limit
// not above zero or too large, or a share outside 1 to 100 or in exponent form voids the whole
// record, so 80 is due again. The line may end in "\r\n", "\n" or nothing.
TEST(PlanWarnings, AFileThatCannotBeReadCountsAsNothingWarned) {
    const CPlan plan = PlanOf("10 GB");
    const COleDateTime january = Day(2011, 1, 1);
    struct Row {
        const char* content; // null: no file
        double due;
    } rows[] = {
        {nullptr, 80},
        {"", 80},
        {"2011-01-01 10000000000 80\r\n", 0},
        {"2011-01-01 10000000000 80\n", 0},
        {"2011-01-01 10000000000 80", 0},
        {"2011-01-01 10000000000 80 more\r\n", 80},
        {"2011-01-01 10000000000 80 \r\n", 80},
        {"2011-01-01  10000000000 80\r\n", 80},
        {"2011-02-30 10000000000 80\r\n", 80},
        {"2011-1-01 10000000000 80\r\n", 80},
        {"2011-01-01 -10000000000 80\r\n", 80},
        {"2011-01-01 0 80\r\n", 80},
        {"2011-01-01 10000000000 0\r\n", 80},
        {"2011-01-01 10000000000 101\r\n", 80},
        {"2011-01-01 10000000000 8e1\r\n", 80},
        {"2011-01-01 10000000000\r\n", 80},
        {"garbage", 80},
        {"2011-01-01 99999999999999999999 80\r\n", 80},
    };
    for (const Row& row : rows) {
        CTempDir dir;
        if (row.content != nullptr)
            WriteFile(CPlanWarnings::FILE_NAME, row.content);
        CPlanWarnings warnings;
        warnings.Load();
        EXPECT_EQ(warnings.Due(plan, 8e9, january), row.due) << (row.content ? row.content : "no file");
    }
}

TEST(PlanWarnings, AFileThatCannotBeWrittenStillWarnsOnlyOnce) {
    CTempDir dir;
    // The directory in this path does not exist, so the write fails. Warned reports false, yet the
    // warning is remembered for this run, and the higher limit warning stays due.
    CPlanWarnings warnings("gone/darvik.warnings");
    const CPlan plan = PlanOf("10 GB");
    const COleDateTime january = Day(2011, 1, 1);
    ASSERT_EQ(warnings.Due(plan, 8e9, january), 80);
    EXPECT_FALSE(warnings.Warned(plan, january, 80));
    EXPECT_EQ(warnings.Due(plan, 8e9, january), 0) << "this run remembers it";
    EXPECT_EQ(warnings.Due(plan, 1e10, january), 100);
}

// Below the limit, the text names the share passed in, the used amount to the nearest hundredth
// and the daily budget rounded down: 1.98e9 left over 12 days is 0.165 GB and shows "0.16". One
// day left reads "1 day" rather than "1 days".
TEST(PlanWarnings, TheTextNamesTheFiguresInTheLimitsUnit) {
    struct Row {
        const char* limit;
        int day; // of January 2011, periods from the 1st
        double used;
        // Past the limit, the text shows the whole percent used instead of this share, rounded
        // down (120 rather than 100), and how far over in place of the budget. For example,
        // 2005000000 of 2 GB is 2.005 GB and shows "2.01" with "0.01 GB over".
        double share;
        const char* text;
    } rows[] = {
        {"10 GB", 20, 8.02e9, 80, "80 % of the 10 GB plan used: 8.02 GB, 12 days left, 0.16 GB a day"},
        {"10 GB", 20, 1e10, 100, "100 % of the 10 GB plan used: 10.00 GB, 12 days left, 0.00 GB a day"},
        // Past the limit: the share used, rounded down to whole percent, and how far over.
        {"10 GB", 20, 12e9, 100, "120 % of the 10 GB plan used: 12.00 GB, 2.00 GB over, 12 days left"},
        {"2 GB", 13, 4.68e9, 100, "234 % of the 2 GB plan used: 4.68 GB, 2.68 GB over, 19 days left"},
        {"2 GB", 13, 4679999999, 100, "233 % of the 2 GB plan used: 4.68 GB, 2.68 GB over, 19 days left"},
        {"2 GB", 31, 2004999999, 100, "100 % of the 2 GB plan used: 2.00 GB, 0.00 GB over, 1 day left"},
        {"2 GB", 31, 2005000000, 100, "100 % of the 2 GB plan used: 2.01 GB, 0.01 GB over, 1 day left"},
        {"2 GiB", 14, 3221225472, 100, "150 % of the 2 GiB plan used: 3.00 GiB, 1.00 GiB over, 18 days left"},
        {"10 GB", 31, 8e9, 80, "80 % of the 10 GB plan used: 8.00 GB, 1 day left, 2.00 GB a day"},
        {"10 GB", 1, 8004999999, 80, "80 % of the 10 GB plan used: 8.00 GB, 31 days left, 0.06 GB a day"},
        {"2 GiB", 14, 1717986918, 80, "80 % of the 2 GiB plan used: 1.60 GiB, 18 days left, 0.02 GiB a day"},
        {"500", 14, 419430400, 80, "80 % of the 500 MiB plan used: 400.00 MiB, 18 days left, 5.55 MiB a day"},
        {"1.5 TB", 14, 1.2e12, 80, "80 % of the 1.5 TB plan used: 1.20 TB, 18 days left, 0.01 TB a day"},
    };
    for (const Row& row : rows) {
        const CPlan plan = PlanOf(row.limit);
        const CPlanFigures figures = ComputePlanFigures(plan, row.used, Day(2011, 1, row.day), 1);
        EXPECT_STREQ(FormatPlanWarning(plan, figures, row.share), row.text) << row.limit << " " << row.used;
    }
}

// The share is written with enough digits to read back as the same double, so even
// 33.333333333333333 matches after a restart and no second warning is due.
TEST(PlanWarnings, AShareReadsBackAsTheSameNumber) {
    CTempDir dir;
    const COleDateTime january = Day(2011, 1, 1);
    for (const char* warn : {"85.12344", "33.333333333333333", "99.99999999", "1"}) {
        const CPlan plan = PlanOf("10 GB", warn);
        CPlanWarnings warnings;
        ASSERT_TRUE(warnings.Warned(plan, january, plan.GetWarn())) << warn;
        CPlanWarnings restarted;
        restarted.Load();
        EXPECT_EQ(restarted.Due(plan, 9.9e9, january), 0) << warn << ": no second warning after a restart";
    }
}

// A top program appends "; most by" with its name and its bytes in the limit's unit, to the
// nearest hundredth, so 9.995e9 shows "10.00 GB". Without one, the text ends before that part.
TEST(PlanWarnings, WithThePeriodsLargestProgramTheTextNamesItInTheLimitsUnit) {
    struct Row {
        const char* limit;
        double used;
        double share;
        const char* program;
        double bytes;
        const char* text;
    } rows[] = {
        {"10 GB", 8.02e9, 80, "Firefox", 3.1e9,
         "80 % of the 10 GB plan used: 8.02 GB, 12 days left, 0.16 GB a day; most by Firefox (3.10 GB)"},
        {"10 GB", 12e9, 100, "apt-daily-upgrade.service", 9.995e9,
         "120 % of the 10 GB plan used: 12.00 GB, 2.00 GB over, 12 days left; most by "
         "apt-daily-upgrade.service "
         "(10.00 GB)"},
        {"2 GiB", 1717986918, 80, "other users", 1073741824,
         "80 % of the 2 GiB plan used: 1.60 GiB, 12 days left, 0.03 GiB a day; most by other users (1.00 "
         "GiB)"},
    };
    for (const Row& row : rows) {
        const CPlan plan = PlanOf(row.limit);
        const CPlanFigures figures = ComputePlanFigures(plan, row.used, Day(2011, 1, 20), 1);
        const CPlanTopProgram top{row.program, row.bytes};
        EXPECT_STREQ(FormatPlanWarning(plan, figures, row.share, &top), row.text) << row.program;
        const std::string text = row.text;
        EXPECT_EQ(FormatPlanWarning(plan, figures, row.share).Str(), text.substr(0, text.find("; most by")))
            << "without the program, the text as it was";
    }
}
