#include "platform/ui/terminal/TerminalChart.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

class TerminalChart : public ::testing::Test {
protected:
    // A null argument only queries the setting; the name is copied because the returned pointer
    // may be overwritten by the next setlocale call.
    void SetUp() override { m_former = std::setlocale(LC_CTYPE, nullptr); }
    void TearDown() override { std::setlocale(LC_CTYPE, m_former.c_str()); }

    // Five bars: 8 + 4, nothing, 2 + 0, 0 + 6, the current one 1 + 1; scaled to 12 on 6 rows.
    // Each stack's height is rounded once, then its lower part: 1 + 1 is one row, the lower's.
    static CChart Chart() {
        CChart chart;
        const double values[][2] = {{8, 4}, {0, 0}, {2, 0}, {0, 6}, {1, 1}};
        int day = 1;
        // Labels run from 1 to 5, one per bar.
        for (const auto& value : values) {
            CChartBar bar;
            bar.lower = value[0];
            bar.upper = value[1];
            bar.label.Format("%d", day++);
            chart.bars.push_back(bar);
        }
        // Only the last bar is marked current.
        chart.bars.back().current = true;
        chart.top = 12;
        chart.lowerName = "Empfangen";
        chart.upperName = "Gesendet";
        chart.lines = {"Zeitraum: 24.00 MB", "counting: ppp0"};
        return chart;
    }

private:
    std::string m_former;
};

} // namespace

TEST_F(TerminalChart, BarsInBlocksScaledToTheTopWithTheLowerValueAtTheBottom) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // With top 12 on 6 rows, the stack 8 + 4 fills all 6 rows and its lower 8 takes 4 of them, so
    // column 0 shows two shade cells over four full blocks. The stack 0 + 6 gives three shade
    // rows. Each bar takes one cell plus a gap, 10 columns for 5 bars.
    const std::vector<std::wstring> lines = ChartLines(Chart(), 40, 6);
    const std::vector<std::wstring> expected = {
        L"\u2588 Empfangen  \u2592 Gesendet",
        L"\u2592         ",
        L"\u2592         ",
        L"\u2588         ",
        L"\u2588     \u2592   ",
        L"\u2588     \u2592   ",
        L"\u2588   \u2588 \u2592 \u2588 ",
        L"1 2 3 4 5 ",
        L"Zeitraum: 24.00 MB",
        L"counting: ppp0",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ChartTextRows(Chart(), 40), 4) << "legend, labels and the two lines";
}

TEST_F(TerminalChart, TheLineCrossesTheEmptyCellsOfItsRowAndTheLegendNamesIt) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    CChart chart = Chart();
    chart.line = 4; // a third of the top: row 2 of 6
    chart.lineLabel = "Limit je Tag 4.00 MB";
    const std::vector<std::wstring> lines = ChartLines(chart, 40, 6);
    EXPECT_EQ(lines[0], L"\u2588 Empfangen  \u2592 Gesendet  \u2500 Limit je Tag 4.00 MB");
    // The line fills only the blank cells; the bar cells in this row keep their block or shade.
    EXPECT_EQ(lines[5], L"\u2588\u2500\u2500\u2500\u2500\u2500\u2592\u2500\u2500\u2500");
    EXPECT_EQ(lines[6], L"\u2588   \u2588 \u2592 \u2588 ");
}

TEST_F(TerminalChart, NarrowTerminalsTakeOneCellABarAndLabelsWhereTheyFit) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    CChart chart;
    for (int day = 1; day <= 31; ++day) {
        CChartBar bar;
        bar.lower = day;
        bar.label.Format("%d", day);
        bar.current = day == 17;
        chart.bars.push_back(bar);
    }
    chart.top = 31;
    // At 80 columns the 31 bars take a bar cell and a gap each, 62 cells; at 40 they drop to one
    // cell each, 31.
    const std::vector<std::wstring> wide = ChartLines(chart, 80, 4);
    EXPECT_EQ(wide[1].size(), 62u) << "a bar and a gap each";
    EXPECT_EQ(wide.back().substr(0, 20), L"1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(wide.back().substr(32, 2), L"17") << "the current bar's label comes first";

    const std::vector<std::wstring> narrow = ChartLines(chart, 40, 4);
    EXPECT_EQ(narrow[1].size(), 31u);
    // A value d of 31 on 4 rows reaches one row from d = 4 (4 × 4 / 31 ≈ 0.52, against 0.39 for
    // 3), so days 1 to 3 stay blank and the other 28 fill the bottom row.
    EXPECT_EQ(narrow[4], L"   " + std::wstring(28, L'\u2588'))
        << "from 4 of 31 on a bar reaches its first row";
    EXPECT_EQ(narrow.back().substr(16, 2), L"17");
    // With one cell per bar only every other label fits (1, 3, 5 …), while the current bar's 17
    // still stands at its column, 16.
    EXPECT_EQ(narrow.back().substr(0, 5), L"1 3 5");
}

TEST_F(TerminalChart, TheListTakesAsManyColumnsAsFit) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    CChart chart;
    chart.listTitle = "Fr\xc3\xbchere";
    for (const char* entry : {"aaaa: 1", "bbbb: 2", "cccc: 3", "dddd: 4", "eeee: 5"})
        chart.list.push_back(entry);
    // Height 0 leaves no bar rows. Entries run down the columns, and each column is the longest
    // entry (7) plus three spaces, so 22 columns hold two of them and the five entries fill three
    // rows.
    std::vector<std::wstring> lines = ChartLines(chart, 22, 0);
    lines.erase(lines.begin(), lines.begin() + 2); // the legend and the (empty) labels
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Fr\u00fchere", L"aaaa: 1   dddd: 4", L"bbbb: 2   eeee: 5",
                                                L"cccc: 3"}));
}

TEST_F(TerminalChart, TheTableFollowsTheListLaidOutAsItIsAndItsTitleStandsAlsoAlone) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    CChart chart;
    chart.listTitle = "Earlier";
    chart.list = {"a: 1"};
    chart.tableTitle = "Programme";
    chart.table = {"Fake: 3.00 MB", "Sonstiges: 1.00 MB"};
    std::vector<std::wstring> lines = ChartLines(chart, 40, 0);
    lines.erase(lines.begin(), lines.begin() + 2);
    // The table's column is 18 + 3 = 21 wide, so both entries fit on one row of 40. That gives six
    // text rows: legend, labels, list title, list entry, table title and table row.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Earlier", L"a: 1", L"Programme",
                                                L"Fake: 3.00 MB        Sonstiges: 1.00 MB"}));
    EXPECT_EQ(ChartTextRows(chart, 40), 6);

    // Without the list and the entries: the title's line alone, where the list would be.
    chart.list.clear();
    chart.table.clear();
    chart.tableTitle = "Zahlen je Programm brauchen den Dienst darvik-apps";
    lines = ChartLines(chart, 40, 0);
    // The title is longer than the 40 columns and is still kept whole on its one line.
    EXPECT_EQ(lines.back(), L"Zahlen je Programm brauchen den Dienst darvik-apps");
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(TerminalChart, WithoutBlockCharactersInTheLocalePlainOnesStandIn) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    CChart chart = Chart();
    chart.line = 4;
    const std::vector<std::wstring> lines = ChartLines(chart, 40, 6);
    // In the C locale the upper part is drawn as ':', the lower part as '#' and the line as '-'.
    EXPECT_EQ(lines[1], L":         ");
    EXPECT_EQ(lines[5], L"#-----:---");
    EXPECT_EQ(lines[6], L"#   # : # ");
}
