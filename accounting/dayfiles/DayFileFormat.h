#pragma once
// The day file's name and the reading of its count lines.

#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

#include <string_view>

// "darvik." + the date as "%Y-%m-%d" + ".txt", in the working directory.
CString DayFileName(const COleDateTime& date);

// Reads a count line without its line break: blanks or tabs, the digits, blanks or tabs, and
// nothing else. False for anything else (a sign, letters, an empty line, a NUL byte) and for a
// count that a double cannot hold exactly (beyond 2^53), so no line is ever read as another
// value than the one the writer wrote.
bool ParseDayCount(std::string_view line, double& count);

// Reads the two count lines at the start of a day file's bytes; each ends in CR LF, LF or the
// end of the text, and whatever follows the second is left to other readers.
bool ParseDayText(std::string_view text, double& received, double& sent);

// The line `number` (the first is 1) of a day file's text, without its CR LF or LF; the last
// line counts also without a line break. False when the text has fewer lines.
bool DayFileLine(std::string_view text, int number, std::string_view& line);

// A day file's name with a date in it, as "darvik.YYYY-MM-DD.txt".
bool IsDayFileName(const CString& name);
