#pragma once
// The history as a chart for the chart control: one bar per day of the period, received under
// sent, scaled to the largest day; the period's total; with a plan its limit spread evenly
// over the period's days as a line across, and used, left (past the limit: how far over it),
// share, the daily budget and the estimate; the totals of the earlier periods; and what is
// counted. German labels, figures in the unit of the plan's Limit (the window's MB without a
// plan).

#include "history/History.h"
#include "plan/Plan.h"
#include "platform/afx/AfxChart.h"

CChart FormatHistoryChart(const CHistory& history, const CPlan& plan, const CString& countedLinks);
