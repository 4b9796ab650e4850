/*
 * Reads the metrics file's path from the profile at start. After each save it writes the period's
 * and today's figures, the plan and the per-program totals to that path. A failed path parse
 * becomes a message for the caller to show. A write failure is reported once per run of failures.
 */
#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/FileRewrite.h"
#include "app/TrafficDlg.h"
#include "metrics/MetricsPath.h"
#include "metrics/MetricsPrograms.h"
#include "metrics/MetricsText.h"
#include "platform/afx/AfxClock.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/AfxProfile.h"
#include "text/Printable.h"

#include <cerrno>
#include <cstring>

void CTrafficDlg::StartMetrics(std::vector<CString>& messages) {
    char value[4096];
    GetPrivateProfileStringA("Init", "Metrics", "", value, sizeof value, "darvik.ini");
    CString message;
    if (!ParseMetricsPath(value, m_metricsPath, message))
        messages.push_back(message);
}

void CTrafficDlg::WriteMetrics(const CAppsPeriod& programs) {
    if (m_metricsPath.IsEmpty())
        return; // no Metrics key: no file, as before there were metrics
    // The writer's counting day, not the clock's date, so the period figures describe the day the
    // counts belong to.
    const COleDateTime day = CountingDay();
    CMetricsFigures figures;
    figures.plan = m_plan.GetName().Str();
    figures.user = MetricsUserName();
    figures.periodFirst = PeriodStart(day, m_firstDay);
    figures.periodLast = PeriodLastDay(day, m_firstDay);
    // Clamped, so the reported first day is the one the period dates were computed with; for
    // example, 40 is reported as 31.
    figures.firstDay = ClampFirstDay(m_firstDay);
    figures.periodReceived = m_periodReceived;
    figures.periodSent = m_periodSent;
    figures.todayReceived = m_todayReceived;
    figures.todaySent = m_todaySent;
    figures.lastSave = GetClock().Now();
    // Limit and warn are filled in only when a plan has a limit; otherwise they keep
    // CMetricsFigures' defaults.
    if (m_plan.HasLimit()) {
        figures.limit = m_plan.GetLimit();
        figures.warn = m_plan.GetWarn();
    }
    figures.programs = MetricsPrograms(programs);
    // A success clears the flag, so the next failure after it is reported again.
    if (ReplaceByRename(m_metricsPath, FormatMetrics(figures))) {
        m_metricsFailed = false;
    } else if (!m_metricsFailed) {
        // Said once until a write succeeds again: every save would fail the same way.
        m_metricsFailed = true;
        AfxStatusLine("failed to write file " + CString(Printable(m_metricsPath.Str()).c_str()) + ": " +
                      std::strerror(errno));
    }
}
