#pragma once
// The day file's name and the reading of its count lines.

#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

// "darvik." + the date as "%Y-%m-%d" + ".txt", in the working directory.
CString DayFileName(const COleDateTime& date);

// Reads a count line: white space, an optional sign, the digits up to the first non-digit; a
// line without digits is 0. False for a count that a double cannot hold exactly (beyond 2^53),
// so such a line is never read back as another value.
bool ParseDayCount(const CString& line, double& count);

// A day file's name with a date in it, as "darvik.YYYY-MM-DD.txt".
bool IsDayFileName(const CString& name);
