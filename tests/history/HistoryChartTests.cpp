/*
 * Builds a CHistory from day files in a temporary directory, gives it running counts, and checks
 * the CChart that FormatHistoryChart derives from it. The chart has one bar per day of the period,
 * with received as the lower part and sent as the upper, and a top to scale them to. With a plan
 * it also has a per-day limit line. It carries German text lines for the total, plan use and
 * budget, followed by the given status text, and a list of the twelve earlier periods. Each test
 * loads its history before calling SetRunning.
 */
#include "history/HistoryChart.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using darvik::test::CTempDir;

namespace {

constexpr double MIB = 1048576.0;

// Reads a limit text such as "1 GB" or "300" into a plan; a rejected text fails the calling test,
// and the plan is still returned.
CPlan PlanOf(const char* limit) {
    CPlan plan;
    CString message;
    EXPECT_TRUE(plan.SetLimit(limit, message)) << limit;
    return plan;
}

// A period of March 2026 seen on the 10th: 120 MiB on its largest day, 400 MiB in all.
class HistoryChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        Day("2026-03-01", "41943040\r\n10485760\r\n");  // 40 + 10 MiB
        Day("2026-03-02", "104857600\r\n20971520\r\n"); // 100 + 20 MiB
        // Only this file lies in an earlier period. Its 1.5e9 bytes over 1048576 give the 1430.51
        // shown for February.
        Day("2026-02-05", "1000000000\r\n500000000\r\n");
        m_history.Load(m_dir.Path(), COleDateTime(2026, 3, 10, 9, 0, 0), 1);
        // Today's received and sent come first, then the period's. The period total of 400 in the
        // text comes from these, not from the files.
        m_history.SetRunning(5 * MIB, 1 * MIB, 300 * MIB, 100 * MIB);
    }
    // Each file is named darvik.<date>.txt in the fixture's directory and holds received then
    // sent, each ending in CRLF.
    void Day(const std::string& date, const std::string& content) const {
        std::ofstream(m_dir.Path() + "/darvik." + date + ".txt", std::ios::binary) << content;
    }

    CTempDir m_dir;
    CHistory m_history;
};

} // namespace

TEST_F(HistoryChartTest, WithoutAPlanTheBarsScaleToTheLargestDayAndNoPlanFigureAppears) {
    const CChart chart = FormatHistoryChart(m_history, CPlan(), "counting: ppp0");
    // A bar's index is its day of the month minus one, so bars[9] is the 10th, today.
    ASSERT_EQ(chart.bars.size(), 31u);
    EXPECT_EQ(chart.bars[0].lower, 40 * MIB);
    EXPECT_EQ(chart.bars[0].upper, 10 * MIB);
    EXPECT_STREQ(chart.bars[0].label, "1");
    EXPECT_STREQ(chart.bars[30].label, "31");
    EXPECT_TRUE(chart.bars[9].current);
    EXPECT_EQ(chart.bars[9].lower, 5 * MIB) << "today's from the running counts";
    EXPECT_FALSE(chart.bars[8].current);
    // Without a plan, top is the largest day: 100 + 20 MiB on 2 March.
    EXPECT_EQ(chart.top, 120 * MIB);
    EXPECT_EQ(chart.line, 0.0);
    EXPECT_STREQ(chart.lowerName, "Empfangen");
    EXPECT_STREQ(chart.upperName, "Gesendet");
    // Without a plan there are two lines. The figures are MiB counts printed with the unit MB.
    EXPECT_EQ(chart.lines, (std::vector<CString>{
                               "Zeitraum 01.03.\xe2\x80\x93"
                               "31.03.2026: 400.00 MB (empfangen 300.00, gesendet 100.00)",
                               "counting: ppp0",
                           }));
    EXPECT_STREQ(chart.listTitle, "Fr\xc3\xbchere Zeitr\xc3\xa4ume");
    // Newest first. Months with no files read "keine Daten", back to March 2025 at index 11.
    ASSERT_EQ(chart.list.size(), 12u);
    EXPECT_STREQ(chart.list[0], "01.02.\xe2\x80\x93"
                                "28.02.2026: 1430.51 MB");
    EXPECT_STREQ(chart.list[1], "01.01.\xe2\x80\x93"
                                "31.01.2026: keine Daten");
    EXPECT_STREQ(chart.list[2], "01.12.\xe2\x80\x93"
                                "31.12.2025: keine Daten");
    EXPECT_STREQ(chart.list[11], "01.03.\xe2\x80\x93"
                                 "31.03.2025: keine Daten");
}

TEST_F(HistoryChartTest, WithAPlanTheLimitPerDayIsTheLineAndTheFiguresAreInTheLimitsUnit) {
    struct Row {
        const char* limit;
        double line; // the limit over the period's 31 days
        double top;  // the largest day or the line, whichever is higher
        const char* lineLabel;
        const char* total;
        const char* used;
        const char* budget;
    } rows[] = {
        {"1 GB", 1e9 / 31, 120 * MIB, "Limit je Tag 0.03 GB", "0.42 GB (empfangen 0.31, gesendet 0.10)",
         "Limit 1 GB: verbraucht 0.42 GB (41.9 %), \xc3\xbc"
         "brig 0.58 GB",
         "Budget 0.02 GB je Tag f\xc3\xbcr 22 Tage, Hochrechnung 1.30 GB"},
        {"5 GiB", 5 * 1073741824.0 / 31, 5 * 1073741824.0 / 31, "Limit je Tag 0.16 GiB",
         "0.39 GiB (empfangen 0.29, gesendet 0.10)",
         "Limit 5 GiB: verbraucht 0.39 GiB (7.8 %), \xc3\xbc"
         "brig 4.60 GiB",
         "Budget 0.20 GiB je Tag f\xc3\xbcr 22 Tage, Hochrechnung 1.21 GiB"},
        {"300", 300 * MIB / 31, 120 * MIB, "Limit je Tag 9.67 MiB",
         "400.00 MiB (empfangen 300.00, gesendet 100.00)",
         "Limit 300 MiB: verbraucht 400.00 MiB (133.3 %), \xc3\xbc"
         "brig 0.00 MiB, 100.00 MiB dar\xc3\xbc"
         "ber",
         "Budget 0.00 MiB je Tag f\xc3\xbcr 22 Tage, Hochrechnung 1240.00 MiB"},
        {"0.2 GB", 2e8 / 31, 120 * MIB, "Limit je Tag 0.00 GB", "0.42 GB (empfangen 0.31, gesendet 0.10)",
         "Limit 0.2 GB: verbraucht 0.42 GB (209.7 %), \xc3\xbc"
         "brig 0.00 GB, 0.22 GB dar\xc3\xbc"
         "ber",
         "Budget 0.00 GB je Tag f\xc3\xbcr 22 Tage, Hochrechnung 1.30 GB"},
        {"400", 400 * MIB / 31, 120 * MIB, "Limit je Tag 12.90 MiB",
         "400.00 MiB (empfangen 300.00, gesendet 100.00)",
         "Limit 400 MiB: verbraucht 400.00 MiB (100.0 %), \xc3\xbc"
         "brig 0.00 MiB",
         "Budget 0.00 MiB je Tag f\xc3\xbcr 22 Tage, Hochrechnung 1240.00 MiB"},
    };
    // 400 MiB is 419430400 bytes, so 0.42 GB and 41.9 % of 1 GB. The 5 GiB line, 5120 MiB / 31 ≈
    // 165 MiB, is above the 120 MiB day and so becomes top. A bare "300" is MiB, and 400 used puts
    // it 100 over at 133.3 %. The projection of 1240 MiB is 400 × 31 / 10, and 22 days are 10 to
    // 31 March.
    for (const Row& row : rows) {
        const CChart chart = FormatHistoryChart(m_history, PlanOf(row.limit), "counting: ppp0");
        EXPECT_NEAR(chart.line, row.line, 1e-6) << row.limit;
        EXPECT_NEAR(chart.top, row.top, 1e-6) << row.limit;
        EXPECT_STREQ(chart.lineLabel, row.lineLabel) << row.limit;
        // With a plan there are four lines: the total, use against the limit, the budget with its
        // projection, and the status text.
        ASSERT_EQ(chart.lines.size(), 4u) << row.limit;
        EXPECT_STREQ(chart.lines[0], CString("Zeitraum 01.03.\xe2\x80\x93"
                                             "31.03.2026: ") +
                                         row.total)
            << row.limit;
        EXPECT_STREQ(chart.lines[1], row.used) << row.limit;
        EXPECT_STREQ(chart.lines[2], row.budget) << row.limit;
        EXPECT_STREQ(chart.lines[3], "counting: ppp0") << row.limit;
    }
}

TEST_F(HistoryChartTest, UnreadableFilesAreSaidWithTheFirstOfThem) {
    // Both "x" and an empty file fail to read. The notice counts both and names the earlier date.
    Day("2026-03-03", "x\r\n");
    Day("2026-03-04", "");
    CHistory history;
    history.Load(m_dir.Path(), COleDateTime(2026, 3, 10, 9, 0, 0), 1);
    const CChart chart = FormatHistoryChart(history, CPlan(), "counting: no link");
    // The total, the unreadable notice and the status text.
    ASSERT_EQ(chart.lines.size(), 3u);
    EXPECT_STREQ(chart.lines[1], "Nicht lesbar: 2 Tagesdateien, erste darvik.2026-03-03.txt");
}

TEST_F(HistoryChartTest, AnEmptyPeriodHasNothingToScale) {
    CTempDir empty;
    CHistory history;
    // Today is the period's first day, so no file is read, bar 0 is today, and with zero running
    // counts top stays 0.
    history.Load(empty.Path(), COleDateTime(2026, 3, 1, 0, 0, 0), 1);
    history.SetRunning(0, 0, 0, 0);
    const CChart chart = FormatHistoryChart(history, CPlan(), "counting: no link");
    EXPECT_EQ(chart.top, 0.0);
    EXPECT_TRUE(chart.bars[0].current);
    // The earlier list still begins with the month before.
    EXPECT_STREQ(chart.list[0], "01.02.\xe2\x80\x93"
                                "28.02.2026: keine Daten");
}
