#pragma once
// The reading of a day file's counts, shared by the program, which reads the period's files at
// start under its own lock, and by the report, which reads them beside the running program
// without any lock. Both take the same files as readable.

#include "platform/afx/AfxFile.h"

#include <string>

struct CDayCounts {
    double received = 0.0;
    double sent = 0.0;
};

// The whole content of an open day file, from its first byte.
std::string ReadDayFileText(CFile& file);

// Reads the two count lines at the start of an open day file; whatever follows them is left to
// other readers. False when the file does not begin with two readable count lines; `counts`
// is then left alone.
bool ReadDayCounts(CFile& file, CDayCounts& counts);
