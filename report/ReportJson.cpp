/*
 * Builds the --json document as an ordered_json, so keys come out in the order they are set. The
 * top level holds version, today, directory and first_day, then the current period with its days,
 * and optionally its programs. After that come the plan or null, the periods or null, and the
 * unreadable file names. WriteReportJson dumps that tree.
 */
#include "report/ReportJson.h"

#include <cstdint>
#include <cstdlib>

namespace {

using Json = nlohmann::ordered_json;

// Dates are written as YYYY-MM-DD.
std::string Date(const COleDateTime& date) {
    return date.Format("%Y-%m-%d").Str();
}

// Counts are whole numbers in doubles, exact up to 2^53.
std::int64_t Bytes(double count) {
    // The cast truncates toward zero, so 1234.9 would become 1234.
    return static_cast<std::int64_t>(count);
}

Json Totals(const CStoredPeriod& period) {
    Json json;
    json["first"] = Date(period.first);
    json["last"] = Date(period.last);
    json["received"] = Bytes(period.received);
    json["sent"] = Bytes(period.sent);
    json["total"] = Bytes(period.received + period.sent);
    return json;
}

// The programs of a period, the largest first, and what no program owns.
Json Programs(const CAppsPeriod& programs) {
    // Without figures the value is JSON null, so "apps": null means the programs were read and
    // none were found.
    if (!programs.HasFigures())
        return nullptr;
    Json list = Json::array();
    for (const CAppsFigure& figure : programs.Programs())
        list.push_back({{"kind", figure.kind},
                        {"id", figure.id},
                        {"name", ShownName(figure, "")},
                        {"received", Bytes(figure.received)},
                        {"sent", Bytes(figure.sent)},
                        {"total", Bytes(figure.Total())}});
    Json json;
    json["programs"] = list;
    // "other" holds the period's traffic that no program's figure holds.
    json["other"] = {{"received", Bytes(programs.OtherReceived())},
                     {"sent", Bytes(programs.OtherSent())},
                     {"total", Bytes(programs.OtherReceived() + programs.OtherSent())}};
    return json;
}

} // namespace

Json ReportJson(const CReportData& data) {
    const CPlanFigures& f = data.figures;
    Json json;
    // The layout version comes first so that readers can check it before the rest.
    json["version"] = REPORT_JSON_VERSION;
    json["today"] = Date(data.today);
    json["directory"] = data.dir;
    json["first_day"] = data.firstDay;

    Json period = Totals(data.period);
    period["estimate"] = Bytes(f.estimate);
    period["days_so_far"] = f.daysSoFar;
    period["days_left"] = f.daysLeft;
    Json days = Json::array();
    for (const CStoredDay& day : data.period.days)
        days.push_back({{"date", Date(day.date)},
                        {"received", Bytes(day.counts.received)},
                        {"sent", Bytes(day.counts.sent)},
                        {"total", Bytes(day.counts.received + day.counts.sent)}});
    period["days"] = days;
    // Only with --apps, so that the layout without it stays as it was.
    if (data.apps)
        period["apps"] = Programs(data.periodApps);
    json["period"] = period;

    // "plan" is null unless the plan has a limit; "over" appears only when the usage passed that
    // limit.
    if (f.hasLimit) {
        Json plan;
        plan["limit"] = Bytes(f.limit);
        plan["limit_text"] = data.plan.FormatLimit().Str();
        plan["unit"] = data.plan.GetUnit().name;
        plan["unit_bytes"] = Bytes(data.plan.GetUnit().bytes);
        plan["warn"] = data.plan.GetWarn();
        plan["used"] = Bytes(f.used);
        plan["left"] = Bytes(f.left);
        // Only past the limit, so that the layout under it stays as it was.
        if (f.over > 0.0)
            plan["over"] = Bytes(f.over);
        // The share is the number strtod reads from the front of FormatPlanShare's text.
        plan["share"] = std::strtod(FormatPlanShare(f).GetString(), nullptr);
        plan["daily_budget"] = Bytes(f.budget);
        json["plan"] = plan;
    } else {
        json["plan"] = nullptr;
    }

    if (data.periods.empty()) {
        json["periods"] = nullptr;
    } else {
        Json periods = Json::array();
        for (const CStoredPeriod& each : data.periods) {
            Json totals = Totals(each);
            totals["current"] = each.current;
            // Each pass appends exactly one entry, so periods.size() before the push is this
            // period's index in data.periods. It is also the matching index in periodsApps, which
            // the bound check guards.
            const std::size_t index = periods.size();
            if (data.apps && index < data.periodsApps.size())
                totals["apps"] = Programs(data.periodsApps[index]);
            periods.push_back(totals);
        }
        json["periods"] = periods;
    }
    // The unreadable names are written as an array, empty when every file was read.
    json["unreadable"] = data.unreadable;
    return json;
}

void WriteReportJson(const CReportData& data, std::ostream& out) {
    // Indent 2 and ensure_ascii false keep UTF-8 names as they are. error_handler_t::replace
    // writes invalid UTF-8 as U+FFFD instead of throwing.
    out << ReportJson(data).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}
