#pragma once
// The reading of a day file's counts, shared by the program, which reads the period's files at
// start under its own lock, and by the report, which reads them beside the running program
// without any lock. Both take the same files as readable.

#include "platform/afx/AfxFile.h"

#include <cstddef>
#include <string>

struct CDayCounts {
    double received = 0.0;
    double sent = 0.0;
};

// How much of a day file is ever read: two count lines and a marker of the most links a save
// names take about 3 KiB, so whatever a reader needs lies well inside it.
constexpr std::size_t DAY_FILE_HEAD = 65536;

// The first DAY_FILE_HEAD bytes of an open day file, from its first byte. When the file holds
// more, the text ends after the last line break within them: a line cut by the bound is never
// read as a shorter one.
std::string ReadDayFileHead(CFile& file);

// Reads the two count lines at the start of an open day file; whatever follows them is left to
// other readers. False when the file does not begin with two readable count lines; `counts`
// is then left alone.
bool ReadDayCounts(CFile& file, CDayCounts& counts);
