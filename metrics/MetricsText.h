#pragma once
// One machine's accounting as Prometheus metrics, in the text exposition format (the format a
// scrape and node exporter's textfile collector read, and valid OpenMetrics names and types):
// gauges of the current period that start again with each period, today's counts, the
// period's first and last day and the last save as Unix times, the plan's limit and Warn share,
// and optionally the period's bytes of the largest programs. Every series carries the labels
// plan (the profile's Plan) and user, so machines on different plans sum apart and two users of
// one machine never give the same series. No sample has a timestamp of its own: the textfile
// collector refuses a file with one.

#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

#include <ctime>
#include <string>
#include <vector>

// A program's bytes in the current period.
struct CMetricsProgram {
    std::string name;
    double received = 0.0;
    double sent = 0.0;
};

struct CMetricsFigures {
    static constexpr const char* DEFAULT_PLAN = "default";
    // At most this many programs get a series of their own; the rest are summed as "other".
    static constexpr std::size_t MAX_PROGRAMS = 10;

    std::string plan = DEFAULT_PLAN;
    std::string user;
    COleDateTime periodFirst; // the period's first and last day; their local midnight is given
    COleDateTime periodLast;
    int firstDay = 1; // the profile's FirstDay, which machines of one plan should share
    double periodReceived = 0.0;
    double periodSent = 0.0;
    double todayReceived = 0.0;
    double todaySent = 0.0;
    std::time_t lastSave = 0; // 0: no save yet, and no series for it
    double limit = 0.0;       // bytes; 0 without a plan, and then no plan series
    double warn = 0.0;        // percent
    // Empty without the per-program figures: then no program series at all.
    std::vector<CMetricsProgram> programs;
};

// The metrics of `figures`, one "# HELP" and one "# TYPE" line before each family, lines
// ending in "\n". Programs beyond the ten largest (by both directions) are added to "other".
CString FormatMetrics(const CMetricsFigures& figures);

// `value` as a label value between double quotes writes it: printable (see text/), with
// backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& value);

// The name of the user the process runs as, else its user id in digits.
std::string MetricsUserName();
