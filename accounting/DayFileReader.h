#pragma once
// The reading of a day file's counts, shared by the program, which reads the period's files at
// start under its own lock, and by the report, which reads them beside the running program
// without any lock. Both take the same files as readable.

#include "platform/afx/AfxFile.h"

struct CDayCounts {
    double received = 0.0;
    double sent = 0.0;
};

// Reads the two count lines of a day file opened in text mode, from where it stands (its
// beginning for a fresh opening); whatever follows them is not read. False when the file
// does not begin with two readable count lines; `counts` is then left alone.
bool ReadDayCounts(CStdioFile& file, CDayCounts& counts);
