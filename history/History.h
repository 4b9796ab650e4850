#pragma once
// What the history window shows, without any window: the current accounting period day by
// day, from the day files of the days before today and the running counts of today, the
// period's total as the main window counts it, the totals of the periods before it, and the
// period's programs from the per-program files beside the day files and today's figures.

#include "apps/AppsPeriod.h"
#include "platform/afx/AfxDateTime.h"

#include <string>
#include <vector>

struct CHistoryDay {
    COleDateTime date; // midnight
    double received = 0.0;
    double sent = 0.0;
    bool today = false;
    bool future = false; // after today: nothing yet
};

struct CHistoryPeriod {
    COleDateTime first; // midnight of its first day
    COleDateTime last;  // and of its last
    double received = 0.0;
    double sent = 0.0;
    int files = 0; // day files found with counts
};

class CHistory {
public:
    // How many periods before the current one are given.
    static constexpr int EARLIER_PERIODS = 12;

    // Reads the day files in `dir` of the period that holds `today`, up to the day before it,
    // and those of the EARLIER_PERIODS periods before that one. Files are only read, without a
    // lock; one that is missing counts nothing, one that cannot be read is named in
    // Unreadable().
    void Load(const std::string& dir, const COleDateTime& today, int firstDay);
    // Today's counts and the period's, as the main window has them at this refresh.
    void SetRunning(double todayReceived, double todaySent, double periodReceived, double periodSent);
    // Today's per-program figures after SetRunning (`today` null: none), and whether the
    // service is there.
    enum Service { SERVICE_ANSWERS, SERVICE_MISSING };
    void SetPrograms(const CAppsDay* today, Service service);

    const COleDateTime& Today() const { return m_today; }
    int FirstDay() const { return m_firstDay; }
    const COleDateTime& PeriodFirst() const { return m_first; }
    const COleDateTime& PeriodLast() const { return m_last; }
    // Every day of the current period, its first day first; today's from the running counts.
    const std::vector<CHistoryDay>& Days() const { return m_days; }
    // The most that one day of the period carried, both directions.
    double LargestDay() const;
    double PeriodReceived() const { return m_periodReceived; }
    double PeriodSent() const { return m_periodSent; }
    // The periods before the current one, the newest first.
    const std::vector<CHistoryPeriod>& Earlier() const { return m_earlier; }
    // The period's programs with today's figures, and whether the service is there.
    const CAppsPeriod& Programs() const { return m_programs; }
    Service GetService() const { return m_service; }
    // The names of the day files that could not be read, oldest first.
    const std::vector<std::string>& Unreadable() const { return m_unreadable; }

private:
    COleDateTime m_today;
    int m_firstDay = 1;
    COleDateTime m_first;
    COleDateTime m_last;
    std::vector<CHistoryDay> m_days;
    double m_periodReceived = 0.0;
    double m_periodSent = 0.0;
    std::vector<CHistoryPeriod> m_earlier;
    std::vector<std::string> m_unreadable;
    CAppsPeriod m_before; // the programs of the period's days before today
    CAppsPeriod m_programs;
    Service m_service = SERVICE_MISSING;
};
