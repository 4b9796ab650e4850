/*
 * Writes the metrics file as gauges in the Prometheus text format. Every sample goes through one
 * writer, which puts the plan and user labels on it. The limit gauges are added only for a
 * positive limit. Before the per-program families are written, the programs are folded into a
 * bounded list that ends with "other".
 */
#include "metrics/MetricsText.h"

#include "text/Printable.h"

#include <algorithm>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char* OTHER = "other";

// Local midnight at the start of `date`'s day, as Unix time.
long long Midnight(const COleDateTime& date) {
    std::tm tm{};
    tm.tm_year = date.GetYear() - 1900;
    tm.tm_mon = date.GetMonth() - 1;
    tm.tm_mday = date.GetDay();
    // tm_isdst -1 lets mktime decide whether daylight saving applies on that day, and the hour,
    // minute and second fields left at 0 make the result local midnight.
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm));
}

class CMetricsWriter {
public:
    explicit CMetricsWriter(const CMetricsFigures& figures)
        : m_labels("plan=\"" + EscapeLabelValue(figures.plan) + "\",user=\"" +
                   EscapeLabelValue(figures.user) + "\"") {}

    // A gauge family's two comment lines.
    void Family(const char* name, const char* help) {
        m_text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    }
    // One sample of the family just begun, with the common labels and `extra` after them.
    void Sample(const char* name, const std::string& value, const std::string& extra = "") {
        // When extra is given it begins with a comma, so ",program=\"x\"" yields
        // name{plan="p",user="u",program="x"} 12.
        m_text += std::string(name) + "{" + m_labels + extra + "} " + value + "\n";
    }
    void Gauge(const char* name, const char* help, const std::string& value) {
        Family(name, help);
        Sample(name, value);
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_labels;
    std::string m_text;
};

// Counts are whole numbers in doubles, exact up to 2^53, written without exponent or decimals.
std::string Whole(double count) {
    CString text;
    // %.0f writes 1e10 as 10000000000, where %g would use an exponent.
    text.Format("%.0f", count);
    return text.Str();
}

// The ten largest programs by both directions, the rest (and any given as "other") summed
// into "other", which comes last; ties keep the order given. Programs whose names read the same
// once written as a label value are one series: two series with the same labels would make the
// whole file invalid.
std::vector<CMetricsProgram> BoundedPrograms(const std::vector<CMetricsProgram>& programs) {
    std::vector<CMetricsProgram> named;
    std::map<std::string, std::size_t> byLabel; // a label value's place in `named`
    CMetricsProgram other{OTHER};
    bool anyOther = false;
    for (const CMetricsProgram& program : programs) {
        const std::string label = EscapeLabelValue(program.name);
        if (label == OTHER) {
            other.received += program.received;
            other.sent += program.sent;
            anyOther = true;
        } else if (const auto [at, added] = byLabel.emplace(label, named.size()); added) {
            named.push_back(program);
        } else {
            named[at->second].received += program.received;
            named[at->second].sent += program.sent;
        }
    }
    // With totals 5, 9, 5 the order becomes 9 and then the two 5s as they were given.
    std::stable_sort(named.begin(), named.end(), [](const CMetricsProgram& a, const CMetricsProgram& b) {
        return a.received + a.sent > b.received + b.sent;
    });
    // Every program past MAX_PROGRAMS places goes into other: with MAX_PROGRAMS + 2 named
    // programs, the last two are added and anyOther is set.
    for (std::size_t i = CMetricsFigures::MAX_PROGRAMS; i < named.size(); ++i) {
        other.received += named[i].received;
        other.sent += named[i].sent;
        anyOther = true;
    }
    if (named.size() > CMetricsFigures::MAX_PROGRAMS)
        named.resize(CMetricsFigures::MAX_PROGRAMS);
    // other is added only when something went into it, so a list that fits and has no "other"
    // program gets no series of zeros.
    if (anyOther)
        named.push_back(other);
    return named;
}

} // namespace

std::string EscapeLabelValue(const std::string& value) {
    std::string escaped;
    // Backslash and double quote get a backslash before them and a newline becomes \n, as label
    // values require; a"b becomes a\"b.
    for (const char c : Printable(value)) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

std::string MetricsUserName() {
    const uid_t uid = ::getuid();
    const passwd* entry = ::getpwuid(uid);
    // Falls back to the numeric uid when there is no passwd entry or its name is empty, so the
    // user label always has text.
    if (entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0')
        return entry->pw_name;
    return std::to_string(uid);
}

CString FormatMetrics(const CMetricsFigures& figures) {
    CMetricsWriter out(figures);
    out.Gauge("darvik_period_received_bytes",
              "Bytes received in the current accounting period; starts again at 0 with each period.",
              Whole(figures.periodReceived));
    out.Gauge("darvik_period_sent_bytes",
              "Bytes sent in the current accounting period; starts again at 0 with each period.",
              Whole(figures.periodSent));
    out.Gauge("darvik_today_received_bytes", "Bytes received today.", Whole(figures.todayReceived));
    out.Gauge("darvik_today_sent_bytes", "Bytes sent today.", Whole(figures.todaySent));
    out.Gauge("darvik_period_first_day_timestamp_seconds",
              "Local midnight at the start of the current period's first day, as Unix time.",
              std::to_string(Midnight(figures.periodFirst)));
    out.Gauge("darvik_period_last_day_timestamp_seconds",
              "Local midnight at the start of the current period's last day, as Unix time.",
              std::to_string(Midnight(figures.periodLast)));
    out.Gauge("darvik_period_first_day_of_month",
              "The day of the month on which each period begins (FirstDay).",
              std::to_string(figures.firstDay));
    // With lastSave at 0 the gauge is left out rather than written as 0.
    if (figures.lastSave != 0)
        out.Gauge("darvik_last_save_timestamp_seconds", "When the counts were last saved, as Unix time.",
                  std::to_string(static_cast<long long>(figures.lastSave)));
    if (figures.limit > 0.0) {
        out.Gauge("darvik_plan_limit_bytes", "The plan's limit for the period, both directions (Limit).",
                  Whole(figures.limit));
        CString warn;
        // Warn is divided by 100 to give a share, and %.15g drops trailing zeros, so 80 is written
        // as 0.8.
        warn.Format("%.15g", figures.warn / 100.0);
        out.Gauge("darvik_plan_warn_ratio", "The share of the limit at which the first warning comes (Warn).",
                  warn.Str());
    }
    if (!figures.programs.empty()) {
        const std::vector<CMetricsProgram> programs = BoundedPrograms(figures.programs);
        // Both program families are written from the one bounded list through a pointer to member,
        // so received and sent name the same programs in the same order.
        const struct {
            const char* name;
            const char* help;
            double CMetricsProgram::*count;
        } families[] = {
            {"darvik_program_period_received_bytes",
             "Bytes received in the current period by each of the ten largest programs, the rest as other.",
             &CMetricsProgram::received},
            {"darvik_program_period_sent_bytes",
             "Bytes sent in the current period by each of the ten largest programs, the rest as other.",
             &CMetricsProgram::sent},
        };
        // Each family's HELP and TYPE lines come before all of its samples, which keeps each
        // family's samples together.
        for (const auto& family : families) {
            out.Family(family.name, family.help);
            for (const CMetricsProgram& program : programs)
                out.Sample(family.name, Whole(program.*family.count),
                           ",program=\"" + EscapeLabelValue(program.name) + "\"");
        }
    }
    return out.Text().c_str();
}
