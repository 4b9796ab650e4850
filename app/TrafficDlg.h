#pragma once
// The main dialog: owns the choice of the links to count, the traffic monitor and the
// accounting of today and of the current accounting period, shows both in two lines refreshed
// every 500 ms, writes today's counts into the day file and offers the history window and the
// About box from its system menu. With a plan in the profile it warns when the period's
// traffic reaches the plan's Warn share and its limit, and with a Metrics key it writes the
// figures as Prometheus metrics at each save.

#include "accounting/dayfiles/DayMarker.h"
#include "apps/AppsAccount.h"
#include "apps/AppsPeriod.h"
#include "counters/TrafficMonitor.h"
#include "history/History.h"
#include "links/LinkChoice.h"
#include "panel/PanelToolTip.h"
#include "panel/StatusNotifierItem.h"
#include "plan/Plan.h"
#include "plan/PlanNotifier.h"
#include "plan/PlanWarnings.h"
#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxFile.h"
#include "res/Resource.h"

#include <deque>
#include <optional>
#include <vector>

class CHistoryDlg;

class CTrafficDlg : public CDialog {
public:
    // When a save happens: while the window runs, or while it closes, when a message can no
    // longer be a box.
    enum SaveMoment { WHILE_RUNNING, WHILE_CLOSING };
    // What a failed opening of the day file does: says so, or stays quiet.
    enum OpenFailure { SAY_FAILURE, QUIET };

    explicit CTrafficDlg(CWnd* pParent = nullptr);
    ~CTrafficDlg() override;

    enum { IDD = IDD_DARVIK_DIALOG };

    // Starts the day-file writer afresh, as a new process would (its state lives for the
    // whole process).
    static void ResetDayWriter();

    // A message from before the window (that no lock could be taken): the first box once the
    // window runs, or a line on standard error when the dialog goes before it was shown.
    void SayAtStart(const CString& message) { m_startMessages.push_back(message); }

protected:
    friend struct CTrafficDlgPeer; // tests reach the accounting directly

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // The window closes: today's counts are saved once more, whenever the last save was.
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    // Takes the monitor's totals as today's counts, carries their growth into the period,
    // sets both display lines and lets SaveDay save when one is due.
    void Refresh();
    // Every 30 s: rewrites today's day file, or at a change of day finishes the old day's
    // file and starts the new one.
    void SaveDay();
    // Adds the counts of the day file of `date` to the period, and to today's for today.
    void LoadDay(const COleDateTime& date);
    // Reads the first day of the period from the profile and loads every day file of the
    // period up to today.
    void LoadPeriod();

    HICON m_hIcon;
    CStatic m_totalsText;
    // Started before the monitor, whose collection thread decides its links by it from its
    // first pass, and outlives it.
    CLinkChoice m_links;
    CTrafficMonitor m_monitor;
    double m_todayReceived;
    double m_todaySent;
    double m_periodReceived;
    double m_periodSent;
    int m_firstDay;
    CStatic m_connectionText;
    CPlan m_plan;

private:
    // Today's counts become the monitor's totals; their growth goes into the period too. The
    // snapshot they come from also gives the display's readings and the day file's marker.
    void TakeTotals();
    // Starts the link choice and gives the rules for the monitor's query: the filter, and the
    // starting points of the newest marker's links for a restart during its connection.
    CLinkRules StartLinks();
    // After a restart during the connection that the newest marker names, takes away from the
    // monitor's totals what that connection had carried by the marked save: it is on disk.
    void ResolveRestart();
    // The same for each link of that connection that joins later: what it carried by the
    // marked save leaves the totals (and the snapshot's) once it shows in the snapshot.
    void ResolveJoinedLinks();
    // The link choice's 500 ms and 30 s work.
    void TickLinks();
    // From the timer: the messages of the start, of the link choice and of the plan, in boxes,
    // one at a time; none while one of them is shown.
    void ShowMessages();
    // The save itself: rewrites the file of the writer's day, opening it first when needed.
    // While the window closes, a failure goes to standard error instead of a box.
    void SaveToday(SaveMoment moment);
    // Rewrites `file` with today's counts and the marker of their connection.
    void WriteCounts(CStdioFile& file);
    // At the first refresh after the midnight that ends the writer's day: the old day's file
    // gets the counts of the last refresh, today's counts start from zero and the new day's
    // file is started. The day only ever moves forward.
    void ChangeDayIfDue(SaveMoment moment = WHILE_RUNNING);
    // Opens the writer's day file for writing without emptying it, and reads it first when it
    // was not read yet; false (with the message unless QUIET) when no save may happen.
    bool OpenDay(SaveMoment moment, OpenFailure failure);
    // The day whose file today's counts go to; the period is the one that holds it.
    COleDateTime CountingDay();

    // With a limit: reads what was warned and connects the notifier. The profile's messages
    // about the plan wait for the first timer tick, when the window is there.
    void StartPlan(std::vector<CString> messages);
    // At each refresh with a limit: the warning that is due, once, to the notifier.
    void CheckPlan();
    // The plan's messages and the warnings that did not reach the desktop, in boxes.
    void ShowPlanMessages();
    // The window closes: the notifier ends, and messages still waiting for a box go to
    // standard error.
    void StopPlan();

    // Reads the profile's Metrics key; a malformed one adds its message to `messages`.
    void StartMetrics(std::vector<CString>& messages);
    // With a Metrics key, after each save of the day file: replaces the metrics file with the
    // counts just saved and the period's `programs`.
    void WriteMetrics(const CAppsPeriod& programs);
    // Puts the item into the desktop's panel, when there is a session bus.
    void StartPanel();
    // At each refresh: the item's tooltip, status and gauge from the running figures.
    void UpdatePanel();
    // From the timer: what the item's menu asked for (the history window, the About box, the
    // system menu, quitting as Escape does), one at a time, none while a box is shown.
    void TakePanelCommands();
    // A left click on the item: shows the window, or minimises it when it is shown.
    void OnPanelActivate();

    // Opens the history window over this one; it runs until closed, kept up to date by
    // UpdateHistory at each refresh.
    void OpenHistory();
    void UpdateHistory();
    // Asks the per-program service and gives the history today's programs.
    void SetHistoryPrograms();
    // The line that says which links are counted.
    CString CountedLinksText() const;

    // At each refresh: a change of the counted links asks the per-program service first.
    void FollowProgramLinks();
    // With each save of the day file of `day`: asks the service and writes the day's
    // per-program file beside it.
    void SavePrograms(const COleDateTime& day);
    // The period's programs: the days before today from their files, today's as counted.
    CAppsPeriod PeriodPrograms();
    // The period's largest program, for the plan's warning; false without per-program figures.
    bool LargestProgram(CString& name, double& bytes);
    static bool LargestOf(const CAppsPeriod& period, CString& name, double& bytes);
    // After each save of today's file: the panel's largest program and the metrics file.
    void AfterSave();

    CTrafficSnapshot m_snapshot;
    // Both display lines are formatted into this one text, which keeps its capacity from tick
    // to tick: a refresh allocates nothing (a local text would take and free a block of the
    // heap every 500 ms, and touch the allocator's code and data each time).
    CString m_refreshLine;
    bool m_watchingLinks = false;
    CDayMarker m_restartMarker;
    bool m_restartPending = false;
    CPlanWarnings m_warnings;
    CPlanNotifier m_notifier;
    std::deque<CString> m_startMessages; // from SayAtStart, not shown yet
    std::deque<CString> m_planMessages;
    bool m_warnedUnsaved = false; // said once that what was warned could not be kept
    CAppsAccount m_apps;          // today's per-program figures
    CString m_metricsPath;        // empty without a Metrics key
    bool m_metricsFailed = false; // the last write of the metrics file failed, and said so
    CHistory m_history;
    CHistoryDlg* m_historyDlg = nullptr; // while the history window is open
    // The marker's links that no snapshot had since the restart, by the marker's connection.
    CDayMarker m_unresolved;
    unsigned m_ticks = 0;
    bool m_boxOpen = false; // a message box of ShowMessages is shown
    CStatusNotifierItem m_panel{[this] { OnPanelActivate(); }};
    bool m_panelBusy = false; // what the item's menu asked for is being done
    // The period's largest program for the tooltip, found at each save while the item is shown.
    std::optional<CLargestProgram> m_panelLargest;
};
