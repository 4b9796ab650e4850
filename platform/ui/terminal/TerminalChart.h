#pragma once
// The chart control as text for a terminal: a legend line, the bars in block characters (the
// lower value as full blocks from the bottom, the upper value shaded on it), the line across
// as a rule in the empty cells of its row, the bars' labels under them, then the text lines
// and the list in as many columns as fit. Where the locale cannot show block characters, "#",
// ":" and "-" stand in for them.

#include "platform/afx/AfxChart.h"

#include <string>
#include <vector>

// The chart in at most `cells` columns, its bars `plotRows` high (none: 0).
std::vector<std::wstring> ChartLines(const CChart& chart, int cells, int plotRows);

// How many of ChartLines' lines are not the bars' rows.
int ChartTextRows(const CChart& chart, int cells);
