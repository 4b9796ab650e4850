/*
 * Draws a CChart as an FLTK widget, laid out from both ends. The legend takes the top row, the
 * text rows sit against the bottom edge, and the bars get whatever height is left between them,
 * less one row for their labels. draw works out every vertical position before the helpers run,
 * and the helpers only read m_chart. SetChart replaces the copy and asks FLTK for a redraw only
 * when the chart differs.
 */
#include "platform/ui/fltk/FltkChart.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

namespace {

constexpr Fl_Font CHART_FONT = FL_HELVETICA;
constexpr Fl_Font CURRENT_FONT = FL_HELVETICA_BOLD;
constexpr int GAP = 4;

// Splits 0xRRGGBB into its bytes; each cast keeps only the low 8 bits, so 0x3070C0 gives (0x30,
// 0x70, 0xC0).
Fl_Color Colour(unsigned rgb) {
    return fl_rgb_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8), static_cast<uchar>(rgb));
}

// Pixels of `height` that `value` takes when `top` fills all of it.
int Scaled(double value, double top, int height) {
    // A zero or negative top would divide by zero or flip the scale, so it draws nothing.
    if (top <= 0.0 || value <= 0.0)
        return 0;
    // lround, then clamp so a value above top stops at the plot's edge: value 30, top 60, height
    // 101 gives 50.5, drawn as 51 pixels.
    return std::clamp(static_cast<int>(std::lround(value / top * height)), 0, height);
}

} // namespace

CFltkChart::CFltkChart(int x, int y, int w, int h, int fontSize)
    : Fl_Widget(x, y, w, h), m_fontSize(fontSize) {
    box(FL_FLAT_BOX);
    color(FL_BACKGROUND_COLOR);
}

void CFltkChart::SetChart(const CChart& chart) {
    // Relies on CChart's operator== so an unchanged chart costs no repaint.
    if (chart == m_chart)
        return;
    m_chart = chart;
    redraw();
}

int CFltkChart::LineHeight() const {
    // Also selects the chart font as a side effect, which callers that measure text right after it
    // depend on; the extra 2 pixels space the rows apart.
    fl_font(CHART_FONT, m_fontSize);
    return fl_height() + 2;
}

void CFltkChart::draw() {
    draw_box();
    fl_push_clip(x(), y(), w(), h());
    const int line = LineHeight();
    // A title row plus the entries in two columns, rounded up: 5 entries give 1 + 3 = 4 rows. This
    // must match the row count in DrawColumns, and the table counts only when DrawTexts will draw
    // it (non-empty title).
    const int listRows = m_chart.list.empty() ? 0 : 1 + (static_cast<int>(m_chart.list.size()) + 1) / 2;
    const int tableRows =
        m_chart.tableTitle.IsEmpty() ? 0 : 1 + (static_cast<int>(m_chart.table.size()) + 1) / 2;
    const int textRows = static_cast<int>(m_chart.lines.size()) + listRows + tableRows;
    const int textTop = y() + h() - textRows * line;
    DrawLegend(y());
    // The plot between the legend and the bars' labels, framed in grey.
    const Plot plot{x() + 1, y() + line + GAP, w() - 2,
                    std::max(0, textTop - GAP - line - (y() + line + GAP))};
    fl_color(Colour(GROUND_COLOUR));
    fl_rectf(plot.left, plot.top, plot.width, plot.height);
    fl_color(FL_DARK3);
    // The frame lies one pixel outside the ground, which is why the plot is inset by one pixel at
    // each side.
    fl_rect(plot.left - 1, plot.top - 1, plot.width + 2, plot.height + 2);
    DrawBars(plot);
    // One pixel below the plot, clear of the frame's bottom edge.
    DrawLabels(plot, plot.top + plot.height + 1);
    DrawTexts(textTop);
    fl_pop_clip();
}

void CFltkChart::DrawLegend(int top) {
    const int line = LineHeight();
    // At least 4 pixels; a row of 18 gives a 12-pixel square, centred 3 pixels down.
    const int square = std::max(4, line - 6);
    int left = x();
    fl_font(CHART_FONT, m_fontSize);
    for (const auto& [rgb, name] :
         {std::pair{LOWER_COLOUR, &m_chart.lowerName}, std::pair{UPPER_COLOUR, &m_chart.upperName}}) {
        fl_color(Colour(rgb));
        fl_rectf(left, top + (line - square) / 2, square, square);
        left += square + GAP;
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(name->GetString(), left, top, w(), line, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
        // Each entry advances past its square, a gap, its text and three more gaps before the next
        // starts.
        left += static_cast<int>(fl_width(name->GetString())) + 3 * GAP;
    }
    if (m_chart.line > 0.0 && !m_chart.lineLabel.IsEmpty()) {
        const int width = static_cast<int>(fl_width(m_chart.lineLabel.GetString()));
        // Right aligned to the widget's edge, but never over the legend entries; when space runs
        // out it runs off the right and is clipped by draw.
        const int labelLeft = std::max(left, x() + w() - width);
        fl_color(Colour(LINE_COLOUR));
        // A 2-pixel stroke in the line's colour, left of the label, as its key.
        fl_rectf(labelLeft - square - GAP, top + line / 2 - 1, square, 2);
        fl_draw(m_chart.lineLabel.GetString(), labelLeft, top, width, line, FL_ALIGN_LEFT | FL_ALIGN_INSIDE,
                nullptr, 0);
    }
}

void CFltkChart::DrawBars(const Plot& plot) {
    const int count = static_cast<int>(m_chart.bars.size());
    if (count == 0 || plot.width <= 0 || plot.height <= 0)
        return;
    const int bottom = plot.top + plot.height;
    for (int i = 0; i < count; ++i) {
        const CChartBar& bar = m_chart.bars[static_cast<std::size_t>(i)];
        // Slot edges come from i * width / count each time, so they tile the plot with no drift:
        // width 100, count 3 gives edges 0, 33, 66, 100.
        const int slotLeft = plot.left + i * plot.width / count;
        const int slotWidth = plot.left + (i + 1) * plot.width / count - slotLeft;
        // Bars take two thirds of their slot, at least 1 pixel, centred in it.
        const int width = std::max(1, slotWidth * 2 / 3);
        const int left = slotLeft + (slotWidth - width) / 2;
        // The stack's whole height is scaled once, so the two parts add up to it exactly.
        const int total = Scaled(bar.lower + bar.upper, m_chart.top, plot.height);
        // Rounded on its own the lower part could exceed the total by one pixel; min keeps the
        // upper part's height total - lower from going negative.
        const int lower = std::min(total, Scaled(bar.lower, m_chart.top, plot.height));
        fl_color(Colour(LOWER_COLOUR));
        fl_rectf(left, bottom - lower, width, lower);
        fl_color(Colour(UPPER_COLOUR));
        fl_rectf(left, bottom - total, width, total - lower);
    }
    if (m_chart.line > 0.0) {
        const int height = Scaled(m_chart.line, m_chart.top, plot.height);
        fl_color(Colour(LINE_COLOUR));
        // At least one pixel above the bottom so a small line value stays visible.
        fl_rectf(plot.left, bottom - std::max(height, 1), plot.width, 1);
    }
}

void CFltkChart::DrawLabels(const Plot& plot, int top) {
    const int count = static_cast<int>(m_chart.bars.size());
    if (count == 0)
        return;
    const int line = LineHeight();
    fl_font(CHART_FONT, m_fontSize);
    // Every label where there is room for the widest, else the first, every fifth and the current.
    const bool all = fl_width("30") + 2 <= static_cast<double>(plot.width) / count;
    for (int i = 0; i < count; ++i) {
        const CChartBar& bar = m_chart.bars[static_cast<std::size_t>(i)];
        // With 31 crowded bars this keeps indices 0, 4, 9, 14, 19, 24, 29 and the current one.
        if (!all && i != 0 && (i + 1) % 5 != 0 && !bar.current)
            continue;
        const int slotLeft = plot.left + i * plot.width / count;
        const int slotWidth = plot.left + (i + 1) * plot.width / count - slotLeft;
        // Set before measuring, so the bold current label is centred by its bold width.
        fl_font(bar.current ? CURRENT_FONT : CHART_FONT, m_fontSize);
        fl_color(FL_FOREGROUND_COLOR);
        const int width = static_cast<int>(fl_width(bar.label.GetString()));
        fl_draw(bar.label.GetString(), slotLeft + (slotWidth - width) / 2, top, width, line,
                FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
    }
}

void CFltkChart::DrawTexts(int top) {
    const int line = LineHeight();
    fl_font(CHART_FONT, m_fontSize);
    fl_color(FL_FOREGROUND_COLOR);
    const Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
    for (const CString& text : m_chart.lines) {
        fl_draw(text.GetString(), x(), top, w(), line, align, nullptr, 0);
        top += line;
    }
    if (!m_chart.list.empty())
        top = DrawColumns(m_chart.listTitle, m_chart.list, top);
    if (!m_chart.tableTitle.IsEmpty())
        DrawColumns(m_chart.tableTitle, m_chart.table, top);
}

int CFltkChart::DrawColumns(const CString& title, const std::vector<CString>& entries, int top) {
    const int line = LineHeight();
    const Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
    fl_color(FL_FOREGROUND_COLOR);
    fl_font(FL_HELVETICA_BOLD, m_fontSize);
    fl_draw(title.GetString(), x(), top, w(), line, align, nullptr, 0);
    top += line;
    fl_font(CHART_FONT, m_fontSize);
    // Entries fill the left column top to bottom, then the right: 5 entries give 3 rows, entries 0
    // to 2 left and 3 to 4 right. rows is 0 only when entries is empty, and then the loop never
    // divides by it.
    const int rows = (static_cast<int>(entries.size()) + 1) / 2;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const int column = i / rows;
        const int row = i % rows;
        fl_draw(entries[static_cast<std::size_t>(i)].GetString(), x() + column * (w() / 2), top + row * line,
                w() / 2 - GAP, line, align, nullptr, 0);
    }
    return top + rows * line;
}
