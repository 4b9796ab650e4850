/*
 * Fills the metrics figures from the loaded report data. The period's totals are copied, and
 * today's counts are found among the stored days. The last save is taken from the newest
 * modification time of the period's day files, and the per-program figures come from the current
 * period.
 */
#include "report/ReportMetrics.h"

#include "accounting/dayfiles/DayFileFormat.h"
#include "metrics/MetricsPrograms.h"

#include <sys/stat.h>

CMetricsFigures ReportMetricsFigures(const CReportData& data) {
    CMetricsFigures figures;
    figures.plan = data.plan.GetName().Str();
    figures.user = MetricsUserName();
    figures.periodFirst = data.period.first;
    figures.periodLast = data.period.last;
    figures.firstDay = data.firstDay;
    figures.periodReceived = data.period.received;
    figures.periodSent = data.period.sent;
    for (const CStoredDay& day : data.period.days) {
        // Today's counts are set only when a stored day matches today; otherwise the figures'
        // defaults stay.
        if (day.date.IsSameDay(data.today)) {
            figures.todayReceived = day.counts.received;
            figures.todaySent = day.counts.sent;
        }
        // A day file whose stat fails is skipped; the largest st_mtime among the rest becomes
        // lastSave.
        struct stat status {};
        const std::string path = data.dir + "/" + DayFileName(day.date).Str();
        if (::stat(path.c_str(), &status) == 0 && status.st_mtime > figures.lastSave)
            figures.lastSave = status.st_mtime;
    }
    // The limit and warn values are set only when the plan has a limit.
    if (data.plan.HasLimit()) {
        figures.limit = data.plan.GetLimit();
        figures.warn = data.plan.GetWarn();
    }
    // RunReport reads the programs for --metrics, so periodApps is filled here whenever
    // per-program files exist.
    figures.programs = MetricsPrograms(data.periodApps);
    return figures;
}
