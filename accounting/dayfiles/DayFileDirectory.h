#pragma once
// The day files of one directory, read as the report and the history window read them: opened
// for reading only and without any lock, so the running program may save beside them.

#include "accounting/dayfiles/DayFileReader.h"
#include "platform/afx/AfxDateTime.h"

#include <string>
#include <vector>

struct CStoredDay {
    COleDateTime date;
    CDayCounts counts;
};

struct CStoredPeriod {
    COleDateTime first;
    COleDateTime last; // the period's last day, also for the current period
    double received = 0.0;
    double sent = 0.0;
    bool current = false;
    std::vector<CStoredDay> days; // the days with a readable file, oldest first
};

class CDayFileDirectory {
public:
    enum Status { FOUND, MISSING, UNREADABLE };

    explicit CDayFileDirectory(std::string dir) : m_dir(std::move(dir)) {}

    // The counts of the day file of `date`: MISSING when there is no such file; UNREADABLE when
    // it cannot be opened or does not hold two counts.
    Status Read(const COleDateTime& date, CDayCounts& counts) const;
    // The period from `first` to `last`, read up to `upTo`; unreadable files are added to
    // `unreadable` by name.
    CStoredPeriod ReadPeriod(const COleDateTime& first, const COleDateTime& last, const COleDateTime& upTo,
                             std::vector<std::string>& unreadable) const;
    // The `count` whole periods before the one that begins on `first`, for periods that begin on
    // `firstDay`, oldest first; unreadable files are added to `unreadable` by name, oldest first.
    std::vector<CStoredPeriod> ReadEarlierPeriods(const COleDateTime& first, int firstDay, int count,
                                                  std::vector<std::string>& unreadable) const;

private:
    std::string m_dir;
};

// True when `dir` holds at least one file named as a day file.
bool HasDayFiles(const std::string& dir);
