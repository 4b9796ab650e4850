#pragma once
// The chart control, drawn with FLTK's drawing functions: the legend over the chart, the bars
// (lower value blue from the bottom, upper value orange on it) on a white ground with the line
// across in red, the bars' labels under them, then the text lines and the list in two columns.

#include "platform/afx/AfxChart.h"

#include <FL/Fl_Widget.H>

class CFltkChart : public Fl_Widget {
public:
    static constexpr unsigned LOWER_COLOUR = 0x3070C0;
    static constexpr unsigned UPPER_COLOUR = 0xE08020;
    static constexpr unsigned LINE_COLOUR = 0xD02020;
    static constexpr unsigned GROUND_COLOUR = 0xFFFFFF;

    CFltkChart(int x, int y, int w, int h, int fontSize);

    // Shows `chart` from now on; redraws when it changed.
    void SetChart(const CChart& chart);
    const CChart& Chart() const { return m_chart; }
    void draw() override;

private:
    struct Plot {
        int left, top, width, height;
    };
    int LineHeight() const;
    void DrawLegend(int top);
    void DrawBars(const Plot& plot);
    void DrawLabels(const Plot& plot, int top);
    void DrawTexts(int top);
    // A bold title and `entries` in two columns from `top`; gives the top of what follows.
    int DrawColumns(const CString& title, const std::vector<CString>& entries, int top);

    CChart m_chart;
    int m_fontSize;
};
