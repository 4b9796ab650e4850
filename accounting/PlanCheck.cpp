#include "accounting/dayfiles/AccountingPeriod.h"
#include "app/TrafficDlg.h"
#include "plan/PlanFigures.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxMsgBox.h"

void CTrafficDlg::StartPlan(std::vector<CString> messages) {
    m_planMessages.assign(messages.begin(), messages.end());
    if (!m_plan.HasLimit())
        return; // no plan: no file read or written, no bus
    m_warnings.Load();
    m_notifier.Start();
}

void CTrafficDlg::CheckPlan() {
    const COleDateTime day = CountingDay();
    const COleDateTime start = PeriodStart(day, m_firstDay);
    const double used = m_periodReceived + m_periodSent;
    const double share = m_warnings.Due(m_plan, used, start);
    if (share == 0.0)
        return;
    // The period's largest program, where the service gave figures; the text without one as ever.
    CPlanTopProgram top;
    const bool named = LargestProgram(top.name, top.bytes);
    const CString text = FormatPlanWarning(m_plan, ComputePlanFigures(m_plan, used, day, m_firstDay), share,
                                           named ? &top : nullptr);
    // Noted before it goes out: a box it may end in runs the timer, which must not warn again.
    if (!m_warnings.Warned(m_plan, start, share) && !m_warnedUnsaved) {
        m_warnedUnsaved = true;
        AfxStatusLine("failed to write file " + m_warnings.GetFileName() + ", so a restart may warn again");
    }
    m_notifier.Notify(text, share >= 100.0);
}

void CTrafficDlg::ShowPlanMessages() {
    CString text;
    while (!m_planMessages.empty()) {
        text = m_planMessages.front();
        m_planMessages.pop_front();
        AfxMessageBox(text);
    }
    while (m_notifier.TakeUndelivered(text))
        AfxMessageBox(text);
}

void CTrafficDlg::StopPlan() {
    m_notifier.Stop();
    // The window closes before the boxes could come: what they would say is a status line.
    CString text;
    for (const CString& message : m_planMessages)
        AfxStatusLine(message);
    m_planMessages.clear();
    while (m_notifier.TakeUndelivered(text))
        AfxStatusLine(text);
}
