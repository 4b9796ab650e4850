/*
 * Finds where an accounting period starts from a configured first day, and at start loads every
 * day file from that start through today. PeriodStart steps back one month when today lies before
 * the first day. For example, today the 5th with first day 10 gives the 10th of the previous
 * month. LoadPeriod then hands each day's midnight to LoadDay in date order and finally looks up
 * the restart marker.
 */
#include "accounting/AccountingPeriod.h"

#include "accounting/DayFileFormat.h"
#include "app/TrafficDlg.h"
#include "platform/afx/AfxProfile.h"

#include <algorithm>

namespace {
constexpr const char* PROFILE = "darvik.ini";
}

int ClampFirstDay(int firstDay) {
    return std::clamp(firstDay, 1, 31);
}

COleDateTime PeriodStart(const COleDateTime& today, int firstDay) {
    firstDay = ClampFirstDay(firstDay);
    int year = today.GetYear();
    int month = today.GetMonth();
    if (today.GetDay() < firstDay) {
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    COleDateTime start;
    // SetDate returns nonzero when the date does not exist, such as day 31 in a 30-day month; the
    // period then starts on the 1st of the next month, with December rolling into January of the
    // next year.
    if (start.SetDate(year, month, firstDay) != 0) {
        if (++month == 13) {
            month = 1;
            ++year;
        }
        start.SetDate(year, month, 1);
    }
    return start;
}

void CTrafficDlg::LoadPeriod() {
    // The value read, unclamped, is written straight back, so the key is present in the profile
    // after the first start.
    m_firstDay = static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, PROFILE));
    CString text;
    text.Format("%d", m_firstDay);
    WritePrivateProfileStringA("Init", "FirstDay", text, PROFILE);

    const COleDateTime now = COleDateTime::GetCurrentTime();
    COleDateTime today;
    // Only the date is kept, so each loop date is a midnight up to and including this one.
    today.SetDate(now.GetYear(), now.GetMonth(), now.GetDay());
    for (COleDateTime date = PeriodStart(today, m_firstDay); date <= today;
         date += COleDateTimeSpan(1, 0, 0, 0))
        LoadDay(date);
    // The newest marker, wherever its day lies: a restart on the period's first day still
    // finds the one of the day before.
    m_restartPending = FindNewestDayMarker(m_restartMarker);
}
