#include "app/TrafficDlg.h"

#include "app/AboutDlg.h"
#include "app/HistoryDlg.h"
#include "history/HistoryChart.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxMenu.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/AfxProfile.h"

#include <cstdio>
#include <utility>

namespace {
constexpr UINT_PTR REFRESH_TIMER = 1;
constexpr UINT REFRESH_INTERVAL = 500;
constexpr unsigned SLOW_TICKS = 60; // 30 s of refresh ticks
} // namespace

BEGIN_MESSAGE_MAP(CTrafficDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTrafficDlg::CTrafficDlg(CWnd* pParent) : CDialog(CTrafficDlg::IDD, pParent), m_monitor(StartLinks()) {
    m_hIcon = AfxLoadIcon(IDR_MAINFRAME);
}

CLinkRules CTrafficDlg::StartLinks() {
    m_links.Start();
    CLinkRules rules;
    rules.filter = m_links.Filter();
    CDayMarker marker;
    const int firstDay = static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, "darvik.ini"));
    if (FindNewestDayMarker(COleDateTime::GetCurrentTime(), firstDay, marker) && !marker.earlierForm) {
        rules.resumedBootId = marker.bootId.Str();
        rules.resumedNetnsCookie = marker.netnsCookie;
        rules.resumedLinks = marker.links;
    }
    return rules;
}

CTrafficDlg::~CTrafficDlg() {
    for (const CString& message : m_startMessages)
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName().GetString(), message.GetString());
}

void CTrafficDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TOTALS, m_totalsText);
    DDX_Control(pDX, IDC_CONNECTION, m_connectionText);
}

BOOL CTrafficDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // After a separator: the history window's entry, then the About entry, the last.
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        CString historyMenu;
        historyMenu.LoadString(IDS_HISTORY);
        CString aboutMenu;
        aboutMenu.LoadString(IDS_ABOUTBOX);
        if (!historyMenu.IsEmpty() || !aboutMenu.IsEmpty())
            systemMenu->AppendMenu(MF_SEPARATOR);
        if (!historyMenu.IsEmpty())
            systemMenu->AppendMenu(MF_STRING, IDM_HISTORY, historyMenu);
        if (!aboutMenu.IsEmpty())
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu);
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_todaySent = 0.0;
    m_todayReceived = 0.0;
    m_periodSent = 0.0;
    m_periodReceived = 0.0;
    std::vector<CString> messages;
    m_plan = CPlan::FromProfile("darvik.ini", messages);
    StartMetrics(messages);
    LoadPeriod();
    StartPlan(std::move(messages));
    m_monitor.AddToTotals(m_todayReceived, m_todaySent);
    Refresh();
    StartPanel();
    SetTimer(REFRESH_TIMER, REFRESH_INTERVAL, nullptr);
    // The link notices are taken in by this thread's loop as they come; until the collection
    // thread has opened its query, each timer tick tries again.
    m_watchingLinks = m_monitor.WatchLinkEvents();
    return TRUE;
}

void CTrafficDlg::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_HISTORY) {
        OpenHistory();
    } else {
        Default();
    }
}

void CTrafficDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CTrafficDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CTrafficDlg::OnTimer(UINT_PTR /*nIDEvent*/) {
    if (!m_watchingLinks)
        m_watchingLinks = m_monitor.WatchLinkEvents();
    TickLinks();
    Refresh();
    // The item's tick first: what came in after the signals of the last refresh is answered
    // before this refresh's signals hold the connection until the next tick.
    m_panel.OnTick();
    UpdatePanel();
    m_notifier.OnTick();
    UpdateHistory();
    ShowMessages();
    TakePanelCommands();
    Default();
}

void CTrafficDlg::OpenHistory() {
    if (m_historyDlg != nullptr)
        return;
    m_history.Load(".", CountingDay(), m_firstDay);
    m_history.SetRunning(m_todayReceived, m_todaySent, m_periodReceived, m_periodSent);
    SetHistoryPrograms();
    CHistoryDlg dlg(FormatHistoryChart(m_history, m_plan, CountedLinksText()), this);
    struct COpenScope {
        CHistoryDlg*& open;
        ~COpenScope() { open = nullptr; }
    } scope{m_historyDlg};
    m_historyDlg = &dlg;
    dlg.DoModal();
}

void CTrafficDlg::UpdateHistory() {
    if (m_historyDlg == nullptr)
        return;
    // After midnight the day before has its file, and a new period may have begun.
    const COleDateTime day = CountingDay();
    if (!day.IsSameDay(m_history.Today()))
        m_history.Load(".", day, m_firstDay);
    m_history.SetRunning(m_todayReceived, m_todaySent, m_periodReceived, m_periodSent);
    SetHistoryPrograms();
    m_historyDlg->ShowChart(FormatHistoryChart(m_history, m_plan, CountedLinksText()));
}

void CTrafficDlg::SetHistoryPrograms() {
    // Only while the window is open does each refresh ask the service.
    const IAppsSource::Result asked = m_apps.Ask();
    // Answered, today has figures, none of programs perhaps: all of today is other then.
    const bool figures = asked == IAppsSource::ANSWERED || !m_apps.Today().IsEmpty();
    m_history.SetPrograms(figures ? &m_apps.Today() : nullptr, asked == IAppsSource::NO_SERVICE
                                                                   ? CHistory::SERVICE_MISSING
                                                                   : CHistory::SERVICE_ANSWERS);
}

CString CTrafficDlg::CountedLinksText() const {
    return m_links.Line().c_str();
}

void CTrafficDlg::TickLinks() {
    m_links.OnTick();
    if (++m_ticks % SLOW_TICKS == 0)
        m_links.OnSlowTick();
}

void CTrafficDlg::ShowMessages() {
    // Shown here, never from a bus callback: a box runs the loop that serves the buses, and the
    // timer too, so a message that comes while any box is shown waits for it to close.
    if (m_boxOpen)
        return;
    m_boxOpen = true;
    while (!m_startMessages.empty()) {
        const CString message = m_startMessages.front();
        m_startMessages.pop_front();
        AfxMessageBox(message);
    }
    for (std::string message = m_links.TakeMessage(); !message.empty(); message = m_links.TakeMessage())
        AfxMessageBox(message.c_str());
    ShowPlanMessages();
    m_boxOpen = false;
}
