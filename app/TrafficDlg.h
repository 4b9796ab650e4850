#pragma once
// The main dialog: owns the traffic monitor and the accounting of today and of the current
// accounting period, shows both in two lines refreshed every 500 ms and writes today's counts
// into the day file.

#include "counters/TrafficMonitor.h"
#include "platform/AfxDateTime.h"
#include "platform/AfxDialog.h"
#include "res/Resource.h"

class CTrafficDlg : public CDialog {
public:
    explicit CTrafficDlg(CWnd* pParent = nullptr);
    ~CTrafficDlg() override;

    enum { IDD = IDD_DARVIK_DIALOG };

    // Starts the day-file writer afresh, as a new process would (its state lives for the
    // whole process).
    static void ResetDayWriter();

protected:
    friend struct CTrafficDlgPeer; // tests reach the accounting directly

    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()

    // Takes the monitor's totals as today's counts, carries their growth into the period,
    // sets both display lines and lets SaveDay save when one is due.
    void Refresh();
    // Every 30 s: rewrites today's day file, or at a change of day finishes the old day's
    // file and starts the new one.
    void SaveDay();
    // Adds the counts of the day file of `date` to the period, and to today's for today.
    void LoadDay(const COleDateTime& date);

    CStatic m_totalsText;
    CTrafficMonitor m_monitor;
    double m_todayReceived;
    double m_todaySent;
    double m_periodReceived;
    double m_periodSent;
    int m_firstDay;
    CStatic m_connectionText;
};
