#pragma once
// Lets the accounting tests set and read the dialog's accounting fields and run its steps.

#include "app/TrafficDlg.h"

#include <utility>
#include <vector>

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
    // What the dialog's initialisation does for the accounting: counts zeroed, the period
    // loaded, today's counts handed to the monitor, one refresh.
    static void InitAccounting(CTrafficDlg& dlg) {
        Zero(dlg);
        dlg.LoadPeriod();
        dlg.m_monitor.AddToTotals(dlg.m_todayReceived, dlg.m_todaySent);
        dlg.Refresh();
    }
    // The same with the plan read from the profile after the period, as the dialog's
    // initialisation does.
    static void InitWithPlan(CTrafficDlg& dlg) {
        Zero(dlg);
        dlg.LoadPeriod();
        std::vector<CString> messages;
        dlg.m_plan = CPlan::FromProfile("darvik.ini", messages);
        dlg.StartPlan(std::move(messages));
        dlg.m_monitor.AddToTotals(dlg.m_todayReceived, dlg.m_todaySent);
        dlg.Refresh();
    }
    static const CPlan& Plan(const CTrafficDlg& dlg) { return dlg.m_plan; }
    static CPlanNotifier& Notifier(CTrafficDlg& dlg) { return dlg.m_notifier; }
};
