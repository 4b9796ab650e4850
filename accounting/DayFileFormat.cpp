/*
 * Builds the day file's name from a date, checks whether a name has that shape, and reads one
 * count line. Each of the three works on text alone and opens no file.
 */
#include "accounting/DayFileFormat.h"

#include <cctype>
#include <cstdint>
#include <string>

CString DayFileName(const COleDateTime& date) {
    return "darvik." + date.Format("%Y-%m-%d") + ".txt";
}

bool ParseDayCount(const CString& line, double& count) {
    // Checking after every digit keeps the magnitude far below 2^64, because it never goes past
    // 2^53 * 10 + 9 before being rejected.
    constexpr std::uint64_t LARGEST_EXACT = std::uint64_t{1} << 53;
    const char* p = line.GetString();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (magnitude > LARGEST_EXACT)
            return false;
    }
    count = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
    return true;
}

bool IsDayFileName(const CString& name) {
    // 21 characters are the 7 of the prefix, the 10 of the date and the 4 of ".txt".
    if (name.GetLength() != 21 || name.Left(7) != "darvik." || name.Right(4) != ".txt")
        return false;
    const std::string date = name.Mid(7, 10).Str();
    // Positions 4 and 7 must hold '-' and every other position a digit. Only the shape is checked,
    // not whether such a date exists.
    for (std::size_t i = 0; i < date.size(); ++i)
        if ((i == 4 || i == 7) ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i])))
            return false;
    return true;
}
