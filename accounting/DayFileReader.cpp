/*
 * Parses both lines into a temporary and copies it out only when both succeed, so a failure leaves
 * the caller's counts untouched.
 */
#include "accounting/DayFileReader.h"

#include "accounting/DayFileFormat.h"

bool ReadDayCounts(CStdioFile& file, CDayCounts& counts) {
    CString line;
    CDayCounts read;
    if (!file.ReadString(line) || !ParseDayCount(line, read.received) || !file.ReadString(line) ||
        !ParseDayCount(line, read.sent))
        return false;
    counts = read;
    return true;
}
