/*
 * Gathers everything the report needs from one directory of day files. The current period is read
 * as of today's midnight, and with `periods` above 0 the earlier periods are read before it. With
 * PROGRAMS, each period's per-program files are then added at the same index. Last, the plan's
 * figures are computed from the current period's total.
 */
#include "report/ReportData.h"

#include "accounting/dayfiles/AccountingPeriod.h"

CReportData LoadReportData(const std::string& dir, const COleDateTime& today, int firstDay, const CPlan& plan,
                           int periods, ReportPrograms programs) {
    CReportData data;
    data.dir = dir;
    // Only the date is kept, so today compares as midnight.
    data.today.SetDate(today.GetYear(), today.GetMonth(), today.GetDay());
    data.firstDay = ClampFirstDay(firstDay);
    data.plan = plan;
    const CDayFileDirectory files(dir);

    // Earlier periods first, so the unreadable files are named oldest first.
    const COleDateTime first = PeriodStart(data.today, data.firstDay);
    // `periods` counts the current period too: for 3, two earlier periods are read here and the
    // current one is appended below, oldest first.
    if (periods > 1)
        data.periods = files.ReadEarlierPeriods(first, data.firstDay, periods - 1, data.unreadable);
    data.period = files.ReadPeriod(first, PeriodLastDay(first, data.firstDay), data.today, data.unreadable);
    data.period.current = true;
    // For 0 the vector stays empty, which ReportJson writes as a null "periods".
    if (periods > 0)
        data.periods.push_back(data.period);
    if (programs == PROGRAMS) {
        data.apps = true;
        data.periodApps.AddStoredDays(dir, data.period.days);
        // periodsApps is filled in the same order as periods, so index i in one matches index i in
        // the other.
        for (const CStoredPeriod& each : data.periods) {
            data.periodsApps.emplace_back();
            data.periodsApps.back().AddStoredDays(dir, each.days);
        }
    }
    // The plan's usage is the current period's received plus sent bytes.
    data.figures =
        ComputePlanFigures(plan, data.period.received + data.period.sent, data.today, data.firstDay);
    return data;
}
