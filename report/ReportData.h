#pragma once
// What darvik-report reports: the current accounting period day by day, the totals of earlier
// periods and the plan's figures, read from the day files of one directory.

#include "accounting/dayfiles/DayFileDirectory.h"
#include "apps/AppsPeriod.h"
#include "plan/PlanFigures.h"
#include "platform/afx/AfxDateTime.h"

#include <string>
#include <vector>

struct CReportData {
    std::string dir;
    COleDateTime today; // midnight
    int firstDay = 1;
    CPlan plan;
    CStoredPeriod period;                 // the current period up to today
    CPlanFigures figures;                 // of the current period
    std::vector<CStoredPeriod> periods;   // with --periods: oldest first, the current one last
    std::vector<std::string> unreadable;  // names of day files that could not be read
    bool apps = false;                    // the programs were read
    CAppsPeriod periodApps;               // the current period's programs
    std::vector<CAppsPeriod> periodsApps; // with --periods: each period's, as `periods`
};

// Reads the current period as of `today` and, for `periods` above 0, the totals of that many
// periods, the current one included; with PROGRAMS also their per-program files.
enum ReportPrograms { NO_PROGRAMS, PROGRAMS };
CReportData LoadReportData(const std::string& dir, const COleDateTime& today, int firstDay, const CPlan& plan,
                           int periods, ReportPrograms programs = NO_PROGRAMS);
