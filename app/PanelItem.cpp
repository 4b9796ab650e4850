#include "accounting/dayfiles/AccountingPeriod.h"
#include "app/AboutDlg.h"
#include "app/TrafficDlg.h"
#include "panel/PanelToolTip.h"
#include "platform/afx/WindowBackend.h"

void CTrafficDlg::StartPanel() {
    m_panel.Start(GetWindowBackend().GetSurface());
    UpdatePanel();
}

void CTrafficDlg::UpdatePanel() {
    // Without a session bus nothing ever reads the item: the refresh does no work for it.
    if (!m_panel.IsStarted())
        return;
    CPanelFigures figures;
    figures.todayReceived = m_todayReceived;
    figures.todaySent = m_todaySent;
    figures.periodReceived = m_periodReceived;
    figures.periodSent = m_periodSent;
    figures.largest = m_panelLargest;
    const CPlanFigures planFigures =
        ComputePlanFigures(m_plan, m_periodReceived + m_periodSent, CountingDay(), m_firstDay);
    CStatusNotifierItem::SView view;
    view.toolTip = FormatPanelToolTip(figures, m_plan, planFigures);
    if (m_plan.HasLimit()) {
        view.gauge = CPanelIcon::PlanGauge(m_plan, planFigures);
        if (planFigures.HasReached(m_plan.GetWarn()))
            view.status = CStatusNotifierItem::NEEDS_ATTENTION;
    } else {
        view.gauge = CPanelIcon::TodayGauge(m_todayReceived + m_todaySent);
    }
    m_panel.Show(view);
}

void CTrafficDlg::OnPanelActivate() {
    if (GetWindowBackend().GetSurface() != IWindowBackend::DESKTOP_WINDOWS || m_hWnd == nullptr)
        return;
    GetWindowBackend().ShowIconic(m_hWnd, !IsIconic());
}

void CTrafficDlg::TakePanelCommands() {
    // As the boxes: a command that comes while a box or a window of this opened is shown
    // waits for it to close, since each of them runs the loop that runs this timer.
    if (m_boxOpen || m_panelBusy || m_historyDlg != nullptr)
        return;
    const CStatusNotifierItem::Command command = m_panel.TakeCommand();
    if (command == CStatusNotifierItem::NO_COMMAND)
        return;
    m_panelBusy = true;
    switch (command) {
    case CStatusNotifierItem::OPEN_HISTORY:
        OpenHistory();
        break;
    case CStatusNotifierItem::OPEN_ABOUT: {
        CAboutDlg about;
        about.DoModal();
        break;
    }
    case CStatusNotifierItem::QUIT:
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        break;
    case CStatusNotifierItem::SHOW_SYSTEM_MENU:
        GetWindowBackend().ShowSystemMenu(m_hWnd, m_panel.MenuX(), m_panel.MenuY());
        break;
    case CStatusNotifierItem::NO_COMMAND:
        break;
    }
    m_panelBusy = false;
}
