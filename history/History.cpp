/*
 * Builds what the history window shows in three calls that are meant to follow one another: Load,
 * then SetRunning, then SetPrograms. Load fixes the current period from today and the first day,
 * reads the earlier periods and the stored days of the current one, and makes one entry per day of
 * the period. SetRunning puts the main window's counts into today's entry and the period totals.
 * SetPrograms rebuilds the program figures from the stored days plus today's counts, so it has to
 * come after SetRunning.
 */
#include "history/History.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileDirectory.h"

#include <algorithm>

void CHistory::Load(const std::string& dir, const COleDateTime& today, int firstDay) {
    // Only the date is kept, so that today compares equal with a day entry set at midnight.
    m_today.SetDate(today.GetYear(), today.GetMonth(), today.GetDay());
    m_firstDay = ClampFirstDay(firstDay);
    m_first = PeriodStart(m_today, m_firstDay);
    m_last = PeriodLastDay(m_today, m_firstDay);
    m_unreadable.clear();
    const CDayFileDirectory files(dir);

    // The earlier periods are read oldest first, so the unreadable files are named oldest first.
    m_earlier.clear();
    // Each period is put in front of the ones before it, so periods read oldest first end up
    // newest first: with twelve read, the twelfth lands at index 0.
    for (const CStoredPeriod& read :
         files.ReadEarlierPeriods(m_first, m_firstDay, EARLIER_PERIODS, m_unreadable))
        m_earlier.insert(m_earlier.begin(), {read.first, read.last, read.received, read.sent,
                                             static_cast<int>(read.days.size())});

    // Today's file is the running program's: its counts come from SetRunning.
    const COleDateTime yesterday = m_today + COleDateTimeSpan(-1, 0, 0, 0);
    // Only the period's stored days are read here, with yesterday as the last date passed; today's
    // entry is filled by SetRunning.
    const CStoredPeriod current = files.ReadPeriod(m_first, m_last, yesterday, m_unreadable);
    m_before = CAppsPeriod();
    m_before.AddStoredDays(dir, current.days);
    // Until SetPrograms runs, the programs hold the stored days alone.
    m_programs = m_before;
    m_days.clear();
    for (const COleDateTime& date : DaysFromTo(m_first, m_last)) {
        CHistoryDay day;
        day.date = date;
        day.today = date == m_today;
        day.future = date > m_today;
        // When two stored days carry the same date, the later one in the list wins.
        for (const CStoredDay& read : current.days)
            if (read.date == date) {
                day.received = read.counts.received;
                day.sent = read.counts.sent;
            }
        m_days.push_back(day);
    }
}

void CHistory::SetRunning(double todayReceived, double todaySent, double periodReceived, double periodSent) {
    // Only the entry flagged as today is changed; when today lies outside m_days nothing is set
    // but the period totals.
    for (CHistoryDay& day : m_days)
        if (day.today) {
            day.received = todayReceived;
            day.sent = todaySent;
        }
    m_periodReceived = periodReceived;
    m_periodSent = periodSent;
}

void CHistory::SetPrograms(const CAppsDay* today, Service service) {
    m_service = service;
    // Each call starts again from the stored days, so repeated refreshes do not add today's
    // figures twice.
    m_programs = m_before;
    for (const CHistoryDay& day : m_days)
        if (day.today) {
            if (today != nullptr)
                m_programs.AddDay(today->Programs(), day.received, day.sent);
            else
                m_programs.AddDayWithoutFigures(day.received, day.sent);
        }
}

double CHistory::LargestDay() const {
    // Starting at zero, an empty period or one with no traffic gives 0.
    double largest = 0.0;
    for (const CHistoryDay& day : m_days)
        largest = std::max(largest, day.received + day.sent);
    return largest;
}
