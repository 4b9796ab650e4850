/*
 * Links the dialog's per-program accounting to the day files. It hands m_apps the interface
 * indexes of the current connection's links and saves per-program figures for a given day. After
 * each save it builds the period's program totals once, for both the panel's largest program and
 * the metrics file.
 */
#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileDirectory.h"
#include "app/TrafficDlg.h"
#include "apps/AppsPeriod.h"

#include <algorithm>

void CTrafficDlg::FollowProgramLinks() {
    std::uint32_t counted[PDH_MAX_CONNECTION_LINKS];
    // The count is capped at the array's size so the copy never writes past `counted`.
    const DWORD count = std::min<DWORD>(m_snapshot.connection.linkCount, PDH_MAX_CONNECTION_LINKS);
    for (DWORD i = 0; i < count; ++i)
        counted[i] = static_cast<std::uint32_t>(m_snapshot.connection.links[i].ifindex);
    m_apps.FollowLinks(counted, count);
}

void CTrafficDlg::SavePrograms(const COleDateTime& day) {
    m_apps.Ask();
    // A failed write keeps the figures in memory: the next save writes them.
    m_apps.Save(".", day);
}

void CTrafficDlg::AfterSave() {
    // Both take the period's programs, which reads the period's files: once a save, for them
    // only, and never at a refresh.
    const bool panel = m_panel.IsRegistered();
    // The period's files are read only when the panel or a metrics path needs them; otherwise an
    // empty period is passed on.
    const CAppsPeriod period = panel || !m_metricsPath.IsEmpty() ? PeriodPrograms() : CAppsPeriod();
    // Cleared first, so a save that finds no largest program removes the one shown before.
    m_panelLargest.reset();
    CString name;
    double bytes = 0.0;
    if (panel && LargestOf(period, name, bytes))
        m_panelLargest = CLargestProgram{name.Str(), bytes};
    WriteMetrics(period);
}

CAppsPeriod CTrafficDlg::PeriodPrograms() {
    const COleDateTime day = CountingDay();
    const COleDateTime first = PeriodStart(day, m_firstDay);
    std::vector<std::string> unreadable;
    // Stored figures are read only up to the day before the counting day; today's come from memory
    // below, because its file may lag behind the counts.
    const CStoredPeriod before =
        CDayFileDirectory(".").ReadPeriod(first, day, day + COleDateTimeSpan(-1, 0, 0, 0), unreadable);
    CAppsPeriod period;
    period.AddStoredDays(".", before.days);
    // Today is added with the counts held in memory, and only when m_apps has figures for it.
    if (!m_apps.Today().IsEmpty())
        period.AddDay(m_apps.Today().Programs(), m_todayReceived, m_todaySent);
    return period;
}

bool CTrafficDlg::LargestProgram(CString& name, double& bytes) {
    // Reads the period's files again on each call, unlike AfterSave, which reads them once per
    // save.
    return LargestOf(PeriodPrograms(), name, bytes);
}

bool CTrafficDlg::LargestOf(const CAppsPeriod& period, CString& name, double& bytes) {
    const std::vector<CAppsFigure> programs = period.Programs();
    if (!period.HasFigures() || programs.empty())
        return false;
    // The first figure that Programs() lists is the one reported.
    name = ShownName(programs.front(), "other users").c_str();
    bytes = programs.front().Total();
    return true;
}
