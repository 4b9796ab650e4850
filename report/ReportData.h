#pragma once
// What darvik-report reports: the current accounting period day by day, the totals of earlier
// periods and the plan's figures, read from the day files of one directory. The files are
// opened for reading only and without any lock, so darvik may save beside the report.

#include "accounting/DayFileReader.h"
#include "plan/PlanFigures.h"
#include "platform/afx/AfxDateTime.h"

#include <string>
#include <vector>

struct CReportDay {
    COleDateTime date;
    CDayCounts counts;
};

struct CReportPeriod {
    COleDateTime first;
    COleDateTime last; // the period's last day, also for the current period
    double received = 0.0;
    double sent = 0.0;
    bool current = false;
    std::vector<CReportDay> days; // the days with a readable file, oldest first
};

struct CReportData {
    std::string dir;
    COleDateTime today; // midnight
    int firstDay = 1;
    CPlan plan;
    CReportPeriod period;                // the current period up to today
    CPlanFigures figures;                // of the current period
    std::vector<CReportPeriod> periods;  // with --periods: oldest first, the current one last
    std::vector<std::string> unreadable; // names of day files that could not be read
};

// The day files of one directory.
class CDayFileDirectory {
public:
    enum Status { FOUND, MISSING, UNREADABLE };

    explicit CDayFileDirectory(std::string dir) : m_dir(std::move(dir)) {}

    // The counts of the day file of `date`: MISSING when there is no such file; UNREADABLE when
    // it cannot be opened or does not hold two counts.
    Status Read(const COleDateTime& date, CDayCounts& counts) const;
    // The period from `first` to `last`, read up to `upTo`; unreadable files are added to
    // `unreadable` by name.
    CReportPeriod ReadPeriod(const COleDateTime& first, const COleDateTime& last, const COleDateTime& upTo,
                             std::vector<std::string>& unreadable) const;

private:
    std::string m_dir;
};

// True when `dir` holds at least one file named as a day file.
bool HasDayFiles(const std::string& dir);

// Reads the current period as of `today` and, for `periods` above 0, the totals of that many
// periods, the current one included.
CReportData LoadReportData(const std::string& dir, const COleDateTime& today, int firstDay, const CPlan& plan,
                           int periods);
