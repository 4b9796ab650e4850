#pragma once
// The report's figures as metrics: the current period and today from the day files, the plan
// from the profile, and as the last save the newest modification of the period's day files
// (the program rewrites today's file at each save).

#include "metrics/MetricsText.h"
#include "report/ReportData.h"

CMetricsFigures ReportMetricsFigures(const CReportData& data);
