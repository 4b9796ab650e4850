#include "app/TrafficDlg.h"

namespace {
constexpr double MEBIBYTE = 0.00000095367431640625; // 2^-20
}

void CTrafficDlg::TakeTotals() {
    ResolveRestart();
    const double keptReceived = m_todayReceived;
    const double keptSent = m_todaySent;
    m_monitor.GetSnapshot(m_snapshot);
    ResolveJoinedLinks();
    m_todayReceived = m_snapshot.totalReceived;
    m_todaySent = m_snapshot.totalSent;
    m_periodReceived += m_todayReceived - keptReceived;
    m_periodSent += m_todaySent - keptSent;
}

void CTrafficDlg::Refresh() {
    ChangeDayIfDue(); // before the totals: what this refresh takes belongs to the new day
    TakeTotals();
    FollowProgramLinks();
    // Until a restart is resolved the totals may still hold what the day files have already.
    if (m_plan.HasLimit() && !m_restartPending)
        CheckPlan();

    CString& line = m_refreshLine;
    line.Format("%.1f MB (R:%.2f S:%.2f - tod:%.2f)", (m_periodReceived + m_periodSent) * MEBIBYTE,
                m_periodReceived * MEBIBYTE, m_periodSent * MEBIBYTE,
                (m_todayReceived + m_todaySent) * MEBIBYTE);
    m_totalsText.SetWindowText(line);

    double receivedValue, sentValue, receivedRate, sentRate;
    m_monitor.GetConnection(receivedValue, sentValue, receivedRate, sentRate);
    line.Format("%.3f / %.3f (%.2f / %.2f)", receivedValue * 0.001, sentValue * 0.001, receivedRate,
                sentRate);
    m_connectionText.SetWindowText(line);

    SaveDay();
}

void CTrafficDlg::ResolveRestart() {
    if (!m_restartPending)
        return;
    PDH_CONNECTION_INFO first{};
    double received = 0.0, sent = 0.0;
    if (!m_monitor.GetFirstUpdate(first, received, sent))
        return; // the collection thread has not read the links yet
    m_restartPending = false;
    // Only the growth since the marked readings is new, and never less than nothing.
    double markedReceived = 0.0, markedSent = 0.0;
    MarkedShare(m_restartMarker, first, received, sent, markedReceived, markedSent);
    m_monitor.AddToTotals(-markedReceived, -markedSent);
    // The marker's links the first sample did not have may join later.
    m_unresolved = UnresolvedLinks(m_restartMarker, first);
}

void CTrafficDlg::ResolveJoinedLinks() {
    if (m_unresolved.links.empty())
        return;
    double markedReceived = 0.0, markedSent = 0.0;
    TakeJoinedShare(m_unresolved, m_snapshot.connection, markedReceived, markedSent);
    if (markedReceived == 0.0 && markedSent == 0.0)
        return;
    m_monitor.AddToTotals(-markedReceived, -markedSent);
    m_snapshot.totalReceived -= markedReceived;
    m_snapshot.totalSent -= markedSent;
}
