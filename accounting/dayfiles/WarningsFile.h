#pragma once
// The file that keeps which of the plan's warnings were given: one line with the period's first
// day, the limit in bytes and the highest share warned in percent, "2011-01-01 10000000000 80".
// No reader of day files takes it for one.

#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

#include <string_view>

struct CPlanWarned {
    COleDateTime period; // the first day of the period warned for
    double limit = 0.0;  // the limit warned for, in bytes
    double share = 0.0;  // the highest share warned, in percent
};

class CWarningsFile {
public:
    static constexpr const char* FILE_NAME = "darvik.warnings";

    explicit CWarningsFile(const char* fileName = FILE_NAME) : m_fileName(fileName) {}

    // False for a missing or unreadable file and for any other line than Write writes.
    bool Read(CPlanWarned& warned) const;
    // Rewrites the file in place with `warned`, or replaces it where it has a second name (a
    // hard link), which is never written through; false when it could not be written.
    bool Write(const CPlanWarned& warned) const;

    const CString& GetFileName() const { return m_fileName; }

private:
    CString m_fileName;
};

// The file's line without its line break, "2011-01-01 10000000000 80", the share in as many
// digits as it takes to read back the same; and its reading: false for any other line, the
// outputs then left alone.
CString FormatPlanWarned(const COleDateTime& period, double limit, double share);
bool ParsePlanWarned(std::string_view line, COleDateTime& period, double& limit, double& share);
