/*
 * Lays a chart out as wide-character lines: a legend, one line per plot row from the top down, a
 * label line, then the chart's text lines, its list and its table. Bar heights come from scaling
 * each value against the chart's top over the plot rows. Bars sit two cells apart when the width
 * allows, else one. ChartTextRows runs the same layout with no plot rows, so a caller can subtract
 * its result from the height it has to size the bars.
 */
#include "platform/ui/terminal/TerminalChart.h"

#include "platform/ui/terminal/Label.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

struct CGlyphs {
    wchar_t lower, upper, rule;
};

// Uses the block glyphs only when the locale gives each of the three a width of exactly one cell,
// since any other width would break the column arithmetic below.
CGlyphs Glyphs() {
    if (::wcwidth(L'\u2588') == 1 && ::wcwidth(L'\u2592') == 1 && ::wcwidth(L'\u2500') == 1)
        return {L'\u2588', L'\u2592', L'\u2500'};
    return {L'#', L':', L'-'};
}

// Rows of `rows` that `value` takes when `top` fills all of them.
int Scaled(double value, double top, int rows) {
    if (top <= 0.0 || value <= 0.0)
        return 0;
    // Value 3, top 10 and 8 rows give 2.4, rounded to 2; a value over the top is held at all rows.
    return std::clamp(static_cast<int>(std::lround(value / top * rows)), 0, rows);
}

// Cells per bar: a bar and a gap where they fit, else the bar alone.
int Slot(const CChart& chart, int cells) {
    // Five bars in 12 cells need 10 and get a gap each; seven would need 14 and are packed.
    return static_cast<int>(chart.bars.size()) * 2 <= cells ? 2 : 1;
}

std::vector<std::wstring> ListLines(const CString& title, const std::vector<CString>& list, int cells) {
    std::vector<std::wstring> lines;
    lines.push_back(Widen(title));
    std::vector<std::wstring> entries;
    int widest = 0;
    for (const CString& entry : list) {
        entries.push_back(Widen(entry));
        widest = std::max(widest, Cells(entries.back()));
    }
    const int columnCells = widest + 3;
    // The last column needs no 3-cell gap, hence cells + 3: entries 7 cells wide in 37 cells make
    // columns of 10 and fit 4, never more columns than entries.
    const int columns = std::max(1, std::min(static_cast<int>(entries.size()), (cells + 3) / columnCells));
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    for (int row = 0; row < rows; ++row) {
        std::wstring line;
        for (int column = 0; column < columns; ++column) {
            // Entries fill a column from top to bottom before the next column starts.
            const int index = column * rows + row;
            if (index >= static_cast<int>(entries.size()))
                break;
            // Pads by cells rather than characters, so columns stay aligned after wide characters.
            line +=
                std::wstring(static_cast<std::size_t>(std::max(0, column * columnCells - Cells(line))), L' ');
            line += entries[static_cast<std::size_t>(index)];
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

int ChartTextRows(const CChart& chart, int cells) {
    return static_cast<int>(ChartLines(chart, cells, 0).size());
}

std::vector<std::wstring> ChartLines(const CChart& chart, int cells, int plotRows) {
    const CGlyphs glyphs = Glyphs();
    std::vector<std::wstring> lines;
    std::wstring legend = std::wstring(1, glyphs.lower) + L" " + Widen(chart.lowerName) + L"  " +
                          glyphs.upper + L" " + Widen(chart.upperName);
    if (chart.line > 0.0)
        legend += std::wstring(L"  ") + glyphs.rule + L" " + Widen(chart.lineLabel);
    lines.push_back(legend);

    const int count = static_cast<int>(chart.bars.size());
    const int slot = Slot(chart, cells);
    const int width = std::min(cells, count * slot);
    // A line too low to round to a row is still drawn on the bottom row; 0 means no rule, since
    // rows are numbered from 1.
    const int lineRow = chart.line > 0.0 ? std::max(1, Scaled(chart.line, chart.top, plotRows)) : 0;
    // Row 1 is the bottom one.
    for (int row = plotRows; row >= 1; --row) {
        std::wstring text(static_cast<std::size_t>(width), row == lineRow ? glyphs.rule : L' ');
        for (int i = 0; i < count && i * slot < width; ++i) {
            const CChartBar& bar = chart.bars[static_cast<std::size_t>(i)];
            const int total = Scaled(bar.lower + bar.upper, chart.top, plotRows);
            const int lower = std::min(total, Scaled(bar.lower, chart.top, plotRows));
            if (row <= lower)
                text[static_cast<std::size_t>(i * slot)] = glyphs.lower;
            else if (row <= total)
                text[static_cast<std::size_t>(i * slot)] = glyphs.upper;
        }
        lines.push_back(text);
    }

    // The labels where they fit, the current bar's first, then from the left.
    std::wstring labels(static_cast<std::size_t>(width), L' ');
    std::vector<bool> taken(static_cast<std::size_t>(width) + 1, false);
    auto place = [&](int i) {
        const std::wstring label = Widen(chart.bars[static_cast<std::size_t>(i)].label);
        const int left = i * slot;
        const int right = left + static_cast<int>(label.size()); // one past, and one cell apart
        if (right > width)
            return;
        // A label needs its own cells and one free cell on each side; taken has width + 1 entries
        // so the cell at right stays in range.
        for (int c = std::max(0, left - 1); c <= right; ++c)
            if (c < static_cast<int>(taken.size()) && taken[static_cast<std::size_t>(c)])
                return;
        for (int c = left; c < right; ++c) {
            labels[static_cast<std::size_t>(c)] = label[static_cast<std::size_t>(c - left)];
            taken[static_cast<std::size_t>(c)] = true;
        }
    };
    // The current bar's label is placed first so it wins over its neighbours; the second pass then
    // finds its cells taken and skips it.
    for (int i = 0; i < count; ++i)
        if (chart.bars[static_cast<std::size_t>(i)].current)
            place(i);
    for (int i = 0; i < count; ++i)
        place(i);
    lines.push_back(labels);

    for (const CString& text : chart.lines)
        lines.push_back(Widen(text));
    if (!chart.list.empty())
        for (std::wstring& line : ListLines(chart.listTitle, chart.list, cells))
            lines.push_back(std::move(line));
    // The table appears whenever it has a title, even with no entries.
    if (!chart.tableTitle.IsEmpty())
        for (std::wstring& line : ListLines(chart.tableTitle, chart.table, cells))
            lines.push_back(std::move(line));
    return lines;
}
