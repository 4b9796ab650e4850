/*
 * Reads the day files of one directory by name. Read opens and parses one date's file, and
 * ReadPeriod sums a run of dates through Read. ReadEarlierPeriods steps back period by period and
 * reads each one whole through ReadPeriod. Files that cannot be read are collected by name instead
 * of counted, and missing files are passed over.
 */
#include "accounting/dayfiles/DayFileDirectory.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileFormat.h"
#include "platform/afx/AfxFileFind.h"

CDayFileDirectory::Status CDayFileDirectory::Read(const COleDateTime& date, CDayCounts& counts) const {
    const CString path = CString(m_dir.c_str()) + "/" + DayFileName(date);
    CStdioFile file;
    CFileException error;
    // Read only and share everything: darvik holds today's file under its lock and saves into
    // it while others read.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeText, &error))
        return error.m_cause == CFileException::fileNotFound ? MISSING : UNREADABLE;
    try {
        return ReadDayCounts(file, counts) ? FOUND : UNREADABLE;
    } catch (const CFileException&) { // a read error: the file is named, not counted
        return UNREADABLE;
    }
}

CStoredPeriod CDayFileDirectory::ReadPeriod(const COleDateTime& first, const COleDateTime& last,
                                            const COleDateTime& upTo,
                                            std::vector<std::string>& unreadable) const {
    CStoredPeriod period;
    period.first = first;
    period.last = last;
    // Reading stops at the earlier of `upTo` and `last`, so for the current period no day after
    // upTo is opened, while period.last still names the period's end; an upTo before `first` reads
    // no day.
    for (const COleDateTime& date : DaysFromTo(first, upTo < last ? upTo : last)) {
        CDayCounts counts;
        switch (Read(date, counts)) {
        case FOUND:
            period.received += counts.received;
            period.sent += counts.sent;
            period.days.push_back({date, counts});
            break;
        case UNREADABLE:
            unreadable.push_back(DayFileName(date).Str());
            break;
        case MISSING:
            break;
        }
    }
    return period;
}

std::vector<CStoredPeriod> CDayFileDirectory::ReadEarlierPeriods(const COleDateTime& first, int firstDay,
                                                                 int count,
                                                                 std::vector<std::string>& unreadable) const {
    std::vector<COleDateTime> starts;
    COleDateTime start = first;
    // Each step goes back one period from the last start, and inserting at the front makes the
    // list oldest first: with count 2 from March 1 and periods beginning on the 1st, the list is
    // January 1, then February 1.
    for (int i = 0; i < count; ++i) {
        start = PreviousPeriodStart(start, firstDay);
        starts.insert(starts.begin(), start);
    }
    std::vector<CStoredPeriod> periods;
    for (const COleDateTime& each : starts) {
        const COleDateTime last = PeriodLastDay(each, firstDay);
        // upTo is the period's last day, so each earlier period is read to its end.
        periods.push_back(ReadPeriod(each, last, last, unreadable));
    }
    return periods;
}

// The wildcard only narrows the search; IsDayFileName then requires the dated form, so a name like
// darvik.notes.txt does not count.
bool HasDayFiles(const std::string& dir) {
    CFileFind finder;
    if (!finder.FindFile((dir + "/darvik.*.txt").c_str()))
        return false;
    while (finder.FindNextFile())
        if (IsDayFileName(finder.GetFileName()))
            return true;
    return false;
}
