#pragma once
// The outputs of darvik-report meant for people and status bars: the current period day by
// day, the totals of the last periods, and the values of the --format placeholders.

#include "report/ReportData.h"
#include "report/ReportFormat.h"
#include "text/Printable.h"

#include <ostream>
#include <string>

// Bytes in the units a person reads, decimal, with two decimals: "512.00 kB", "1.25 MB", "3.40 GB".
std::string FormatVolume(double bytes);

// The current period day by day, its total and estimate, and with a plan its figures.
void WritePeriodReport(const CReportData& data, std::ostream& out);
// One line per period of data.periods, the current one marked.
void WritePeriodTotals(const CReportData& data, std::ostream& out);
// The programs of `period`, the largest first, other and the period's total, each with its share.
void WriteProgramReport(const CStoredPeriod& period, const CAppsPeriod& programs, std::ostream& out);
// The value of every placeholder; those of the plan are "-" without a plan, those of the
// largest program "-" without per-program figures.
std::array<std::string, CReportFormat::NAMES.size()> FormatValues(const CReportData& data);
