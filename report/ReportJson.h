#pragma once
// The --json output of darvik-report: counts as whole bytes, dates as YYYY-MM-DD, the keys in
// a fixed order and null for what does not apply. "version" names the layout; it changes only
// when a key changes its meaning or goes away.

#include "report/ReportData.h"

#include <nlohmann/json.hpp>

#include <ostream>

constexpr int REPORT_JSON_VERSION = 1;

// The report as JSON; "periods" is null unless data.periods holds periods.
nlohmann::ordered_json ReportJson(const CReportData& data);
// The JSON, indented by two, and a line break; bytes that are no UTF-8 in a name are replaced.
void WriteReportJson(const CReportData& data, std::ostream& out);
