#pragma once
// Lets the accounting tests set and read the dialog's accounting fields and run its steps.

#include "app/TrafficDlg.h"

struct CTrafficDlgPeer {
    static void Zero(CTrafficDlg& dlg) {
        dlg.m_todayReceived = dlg.m_todaySent = dlg.m_periodReceived = dlg.m_periodSent = 0.0;
        dlg.m_firstDay = 1;
    }
    static void SetFirstDay(CTrafficDlg& dlg, int firstDay) { dlg.m_firstDay = firstDay; }
    static void SetToday(CTrafficDlg& dlg, double received, double sent) {
        dlg.m_todayReceived = received;
        dlg.m_todaySent = sent;
    }
    static void SetPeriod(CTrafficDlg& dlg, double received, double sent) {
        dlg.m_periodReceived = received;
        dlg.m_periodSent = sent;
    }
    static double TodayReceived(const CTrafficDlg& dlg) { return dlg.m_todayReceived; }
    static double TodaySent(const CTrafficDlg& dlg) { return dlg.m_todaySent; }
    static double PeriodReceived(const CTrafficDlg& dlg) { return dlg.m_periodReceived; }
    static double PeriodSent(const CTrafficDlg& dlg) { return dlg.m_periodSent; }
    static CTrafficMonitor& Monitor(CTrafficDlg& dlg) { return dlg.m_monitor; }
    static const CString& TotalsLine(const CTrafficDlg& dlg) { return dlg.m_totalsText.GetText(); }
    static const CString& ConnectionLine(const CTrafficDlg& dlg) { return dlg.m_connectionText.GetText(); }
    static void Refresh(CTrafficDlg& dlg) { dlg.Refresh(); }
    static void SaveDay(CTrafficDlg& dlg) { dlg.SaveDay(); }
    static void LoadDay(CTrafficDlg& dlg, const COleDateTime& date) { dlg.LoadDay(date); }
    static void LoadPeriod(CTrafficDlg& dlg) { dlg.LoadPeriod(); }
    // The dialog's own initialisation, without a window: counts zeroed, the plan and the
    // period read, today's counts handed to the monitor, one refresh. What needs the window
    // (the system menu, the icons, the timer) the class library leaves out.
    static void InitDialog(CTrafficDlg& dlg) { dlg.OnInitDialog(); }
    static const CPlan& Plan(const CTrafficDlg& dlg) { return dlg.m_plan; }
    static CPlanNotifier& Notifier(CTrafficDlg& dlg) { return dlg.m_notifier; }
};
