#pragma once
// A chart as a chart control shows it: bars of two values stacked, an optional line across at
// one value, and lines of text under it, a list and a table. The window classes fill it in; each backend
// draws it in its own way, from the same figures.

#include "platform/afx/AfxString.h"

#include <vector>

struct CChartBar {
    double lower = 0.0; // drawn from the bottom
    double upper = 0.0; // stacked on `lower`
    CString label;      // under the bar
    bool current = false;
};

struct CChart {
    std::vector<CChartBar> bars;
    // The value at the chart's top edge; a bar of lower + upper = top fills the chart's
    // height. 0: nothing to draw but the empty chart.
    double top = 0.0;
    // A value marked by a line across the chart, with its label; 0: no line.
    double line = 0.0;
    CString lineLabel;
    CString lowerName; // the legend of the two values
    CString upperName;
    std::vector<CString> lines; // under the chart, one a line
    CString listTitle;          // over `list`, after `lines`
    std::vector<CString> list;  // short entries, laid out in as many columns as fit
    CString tableTitle;         // over `table`, after `list`; shown also without entries
    std::vector<CString> table; // entries after it, laid out as `list`
};

bool operator==(const CChartBar& a, const CChartBar& b);
bool operator==(const CChart& a, const CChart& b);
