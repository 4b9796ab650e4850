#include "accounting/dayfiles/AccountingPeriod.h"
#include "app/TrafficDlg.h"
#include "platform/afx/AfxProfile.h"

namespace {
constexpr const char* PROFILE = "darvik.ini";
}

void CTrafficDlg::LoadPeriod() {
    m_firstDay = static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, PROFILE));
    CString text;
    text.Format("%d", m_firstDay);
    WritePrivateProfileStringA("Init", "FirstDay", text, PROFILE);

    const COleDateTime today = COleDateTime::GetCurrentTime();
    for (const COleDateTime& date : DaysFromTo(PeriodStart(today, m_firstDay), today))
        LoadDay(date);
    m_apps.Load(".", today);
    // The newest save's marker, also from the day before the period (a restart on its first
    // day) or from a day after today that a clock ahead wrote.
    m_restartPending = FindNewestDayMarker(today, m_firstDay, m_restartMarker);
}
