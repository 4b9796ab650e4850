/*
 * Turns the report data into text for people: the current period day by day, one line per stored
 * period, a table of programs, and the values of the format placeholders. The helpers above the
 * public functions build fixed-width rows with snprintf, dates as year-month-day, whole byte
 * counts, plan amounts in the plan's own unit, and percentage shares. FormatVolume is the one
 * volume format that every output shares. Rows use ROW or PROGRAM_ROW, so a label wider than its
 * column pushes the later columns right instead of being cut.
 */
#include "report/ReportText.h"

#include <cstdio>

namespace {

std::string Date(const COleDateTime& date) {
    return date.Format("%Y-%m-%d").Str();
}

// Takes exactly four strings, so the format must hold four %s. The 256-byte buffer cuts any longer
// result at 255 characters.
std::string Printf(const char* format, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) {
    char line[256];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return line;
}

// Rounds to the nearest whole number, with no separators: 1234567.6 bytes gives "1234568".
std::string Whole(double count) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", count);
    return text;
}

// A plan amount with its unit: "8.02 GB".
std::string PlanAmount(const CReportData& data, double bytes, bool roundDown) {
    // `roundDown` goes straight to FormatPlanAmount. Left and the daily budget pass true, while
    // used and over pass false.
    return FormatPlanAmount(bytes, data.plan.GetUnit(), roundDown).Str() + " " + data.plan.GetUnit().name;
}

constexpr const char* ROW = "%-26s %12s %12s %12s\n";
constexpr const char* PROGRAM_ROW = "%-26s %12s %12s %12s %7s\n";

// A total of zero or less gives "0.0 %" rather than a division by zero. For example, 250 bytes of
// 1000 gives "25.0 %".
std::string Share(double bytes, double total) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", total > 0.0 ? bytes * 100.0 / total : 0.0);
    return text;
}

// The row's total is received plus sent. Its share is taken against `total`, the sum of the whole
// period, not this row's own total.
std::string ProgramRow(const std::string& name, double received, double sent, double total) {
    char line[512];
    std::snprintf(line, sizeof line, PROGRAM_ROW, name.c_str(), FormatVolume(received).c_str(),
                  FormatVolume(sent).c_str(), FormatVolume(received + sent).c_str(),
                  Share(received + sent, total).c_str());
    return line;
}

} // namespace

std::string FormatVolume(double bytes) {
    static const char* const UNITS[] = {"kB", "MB", "GB"};
    double value = bytes / 1000.0;
    std::size_t unit = 0;
    // The unit is chosen by the rounded figure, so 999,999 bytes read 1.00 MB, not 1000.00 kB.
    while (unit + 1 < std::size(UNITS) && (value >= 999.995 || value <= -999.995)) {
        value /= 1000.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, UNITS[unit]);
    return text;
}

// Prints a header, one row per stored day, the period's total and the estimate. Without a limit it
// ends with a hint. With a plan it adds used, left, days left and the daily budget, plus an Over
// line only when f.over is above zero.
void WritePeriodReport(const CReportData& data, std::ostream& out) {
    const CStoredPeriod& period = data.period;
    const CPlanFigures& f = data.figures;
    out << "Period " << Date(period.first) << " to " << Date(period.last) << ", today " << Date(data.today)
        << " (day " << f.daysSoFar << " of " << f.periodDays << ")\n";
    out << "Day files in " << Printable(data.dir) << ", as of darvik's last save\n\n";
    out << Printf(ROW, "Date", "Received", "Sent", "Total");
    for (const CStoredDay& day : period.days)
        out << Printf(ROW, Date(day.date), FormatVolume(day.counts.received), FormatVolume(day.counts.sent),
                      FormatVolume(day.counts.received + day.counts.sent));
    out << Printf(ROW, "Period", FormatVolume(period.received), FormatVolume(period.sent),
                  FormatVolume(period.received + period.sent));
    // The estimate has only a total, so its received and sent cells stay blank.
    out << Printf(ROW, "Estimate for the period", "", "", FormatVolume(f.estimate));
    out << "\n";
    if (!f.hasLimit) {
        out << "No plan: Limit in section [Init] of darvik.ini sets one.\n";
        return;
    }
    // A 64-byte buffer, so an unusually long amount or share would be cut short.
    char share[64];
    std::snprintf(share, sizeof share, "%s (%s %%)", PlanAmount(data, f.used, false).c_str(),
                  FormatPlanShare(f).GetString());
    out << "Plan           " << data.plan.FormatLimit().GetString() << "\n";
    out << "Used           " << share << "\n";
    out << "Left           " << PlanAmount(data, f.left, true) << "\n";
    if (f.over > 0.0)
        out << "Over           " << PlanAmount(data, f.over, false) << "\n";
    out << "Days left      " << f.daysLeft << ", today included\n";
    out << "Daily budget   " << PlanAmount(data, f.budget, true) << "\n";
}

void WritePeriodTotals(const CReportData& data, std::ostream& out) {
    out << Printf(ROW, "Period", "Received", "Sent", "Total");
    for (const CStoredPeriod& period : data.periods) {
        // This format has no trailing newline, so the current-period marker can be added to the
        // line before it is ended.
        std::string line = Printf("%-26s %12s %12s %12s", Date(period.first) + " to " + Date(period.last),
                                  FormatVolume(period.received), FormatVolume(period.sent),
                                  FormatVolume(period.received + period.sent));
        if (period.current)
            line += "  current, up to " + Date(data.today);
        out << line << "\n";
    }
}

void WriteProgramReport(const CStoredPeriod& period, const CAppsPeriod& programs, std::ostream& out) {
    // One total for every row, so the program rows and "(other)" add up to the Period row. That
    // row reads 100.0 % whenever any traffic exists.
    const double total = programs.Received() + programs.Sent();
    out << "Programs " << Date(period.first) << " to " << Date(period.last) << "\n";
    out << Printf("%-26s %12s %12s %12s", "Program", "Received", "Sent", "Total") << "   Share\n";
    for (const CAppsFigure& figure : programs.Programs())
        out << ProgramRow(ShownName(figure, "(other users)"), figure.received, figure.sent, total);
    out << ProgramRow("(other)", programs.OtherReceived(), programs.OtherSent(), total);
    out << ProgramRow("Period", programs.Received(), programs.Sent(), total);
}

// The result is filled by position, so the order of the values below must follow
// CReportFormat::NAMES. If an entry were left off the end, std::array would leave that slot empty
// rather than fail to compile.
std::array<std::string, CReportFormat::NAMES.size()> FormatValues(const CReportData& data) {
    const CStoredPeriod& period = data.period;
    const CPlanFigures& f = data.figures;
    double dayReceived = 0.0, daySent = 0.0;
    // Today's figures count only when the last stored day is today. Otherwise they stay 0, and
    // both the day volume and its whole count read as zero.
    if (!period.days.empty() && period.days.back().date == data.today) {
        dayReceived = period.days.back().counts.received;
        daySent = period.days.back().counts.sent;
    }
    const double total = period.received + period.sent;
    const bool plan = f.hasLimit;
    const std::vector<CAppsFigure> programs = data.periodApps.Programs();
    // Needs both --apps and at least one program. The placeholders then take the first program of
    // the list.
    const bool app = data.apps && !programs.empty();
    char warn[32];
    // "%g" drops needless digits: 80 gives "80" and 0.5 gives "0.5".
    std::snprintf(warn, sizeof warn, "%g", data.plan.GetWarn());
    return {
        Date(data.today),
        Date(period.first),
        Date(period.last),
        FormatVolume(period.received),
        FormatVolume(period.sent),
        FormatVolume(total),
        FormatVolume(dayReceived + daySent),
        FormatVolume(f.estimate),
        Whole(period.received),
        Whole(period.sent),
        Whole(total),
        Whole(dayReceived + daySent),
        Whole(f.estimate),
        plan ? data.plan.FormatLimit().Str() : "-",
        plan ? PlanAmount(data, f.used, false) : "-",
        plan ? PlanAmount(data, f.left, true) : "-",
        plan ? PlanAmount(data, f.over, false) : "-",
        plan ? FormatPlanShare(f).Str() : "-",
        std::to_string(f.daysLeft),
        plan ? PlanAmount(data, f.budget, true) : "-",
        plan ? std::string(warn) : "-",
        std::to_string(data.unreadable.size()),
        app ? Printable(ShownName(programs.front(), "other users")) : "-",
        app ? FormatVolume(programs.front().Total()) : "-",
        app ? Whole(programs.front().Total()) : "-",
    };
}
