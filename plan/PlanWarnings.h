#pragma once
// The plan's warnings, once each per accounting period: when the period's traffic reaches the
// Warn share and when it reaches the limit. What was warned is kept in a small file beside the
// day files, with the first day of the period and the limit it was given for, so a restart
// warns no second time while a new period or another limit warns afresh.

#include "accounting/dayfiles/WarningsFile.h"
#include "plan/PlanFigures.h"
#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

class CPlanWarnings {
public:
    static constexpr const char* FILE_NAME = CWarningsFile::FILE_NAME;

    explicit CPlanWarnings(const char* fileName = FILE_NAME) : m_file(fileName) {}

    // Reads what was warned; a missing or unreadable file means nothing was.
    void Load();
    // The share in percent whose warning is due for `used` bytes in the period that begins on
    // `periodStart`: the higher of Warn and 100 that `used` has reached, when it is above what
    // was warned for this period and limit; 0 when no warning is due.
    double Due(const CPlan& plan, double used, const COleDateTime& periodStart) const;
    // Notes that the warning of `share` was given and writes the file. False when the file
    // could not be written; the note holds for this run all the same.
    bool Warned(const CPlan& plan, const COleDateTime& periodStart, double share);

    const CString& GetFileName() const { return m_file.GetFileName(); }

private:
    // Whether what was warned is for this period and this limit.
    bool IsWarnedFor(const CPlan& plan, const COleDateTime& periodStart) const;

    CWarningsFile m_file;
    CPlanWarned m_warned; // its period is null until something was warned or read
};

// The text of the warning at `share`: "80 % of the 10 GB plan used: 8.02 GB, 12 days left,
// 0.16 GB a day", in the limit's unit, what is left per day rounded down. Past the limit it
// names the share used, in whole percent rounded down, and how far over the limit the period
// is: "234 % of the 2 GB plan used: 4.68 GB, 2.68 GB over, 19 days left". With `top`, the
// program that used most of the period follows: "...; most by Firefox (3.10 GB)".
struct CPlanTopProgram {
    CString name; // printable
    double bytes = 0.0;
};
CString FormatPlanWarning(const CPlan& plan, const CPlanFigures& figures, double share,
                          const CPlanTopProgram* top = nullptr);
