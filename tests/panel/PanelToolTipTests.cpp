/*
 * Checks FormatPanelToolTip. The first line is the period total in MB of 2^20 bytes, with
 * received, sent and today's total. A plan adds German lines with use, remainder, excess and a
 * daily budget in decimal GB. A largest program adds a line with its name made printable. Each row
 * computes its plan figures from the period's received plus sent on a fixed day, as the program
 * would.
 */
#include "panel/PanelToolTip.h"

#include <gtest/gtest.h>

namespace {

// The message from SetLimit is dropped. The "no plan" rows pass an empty limit.
CPlan MakePlan(const char* limit) {
    CPlan plan;
    CString message;
    plan.SetLimit(limit, message);
    return plan;
}

} // namespace

TEST(PanelToolTipTest, TheWindowsFirstLineAndThePlansFigures) {
    const COleDateTime day(2026, 12, 17, 12, 0, 0); // 15 days left in December
    struct Row {
        const char* what;
        const char* limit;
        CPanelFigures figures;
        const char* expected;
    } rows[] = {
        {"no plan",
         "",
         {1048576.0, 524288.0, 10485760.0, 5242880.0, {}},
         "15.0 MB (R:10.00 S:5.00 - tod:1.50)"},
        {"a plan",
         "10 GB",
         {0.0, 0.0, 6000000000.0, 2020000000.0, {}},
         "7648.5 MB (R:5722.05 S:1926.42 - tod:0.00)\n"
         "Limit 10 GB: verbraucht 8.02 GB (80.2 %), \xc3\xbc"
         "brig 1.98 GB\n"
         "Budget 0.13 GB je Tag f\xc3\xbcr 15 Tage"},
        {"over the limit",
         "1 GB",
         {0.0, 0.0, 1500000000.0, 0.0, {}},
         "1430.5 MB (R:1430.51 S:0.00 - tod:0.00)\n"
         "Limit 1 GB: verbraucht 1.50 GB (150.0 %), \xc3\xbc"
         "brig 0.00 GB, 0.50 GB dar\xc3\xbc"
         "ber\n"
         "Budget 0.00 GB je Tag f\xc3\xbcr 15 Tage"},
        {"the largest program, its name made printable",
         "",
         {0.0, 0.0, 0.0, 0.0, CLargestProgram{"fire\x1b[2Jfox", 3145728.0}},
         "0.0 MB (R:0.00 S:0.00 - tod:0.00)\nGr\xc3\xb6\xc3\x9f"
         "tes Programm: fire?[2Jfox, 3.00 MB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const CPlan plan = MakePlan(row.limit);
        const CPlanFigures planFigures =
            ComputePlanFigures(plan, row.figures.periodReceived + row.figures.periodSent, day, 1);
        EXPECT_EQ(std::string(FormatPanelToolTip(row.figures, plan, planFigures).GetString()), row.expected);
    }
}

// On 31 December one day is left, so the budget line uses the singular "Tag" and "Tage" appears
// nowhere in the text.
TEST(PanelToolTipTest, OneDayLeftIsOneDay) {
    const CPlan plan = MakePlan("10 GB");
    const CPlanFigures planFigures = ComputePlanFigures(plan, 0.0, COleDateTime(2026, 12, 31, 12, 0, 0), 1);
    const std::string text = FormatPanelToolTip({}, plan, planFigures).GetString();
    EXPECT_NE(text.find("je Tag f\xc3\xbcr 1 Tag"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tage"), std::string::npos) << text;
}
