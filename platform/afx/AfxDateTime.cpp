/*
 * Keeps dates as calendar fields and does day arithmetic on a count of days since 1970-01-01,
 * converting with DaysFromCivil and CivilFromDays. SetDateTime is the one gate that checks fields
 * and marks a value invalid, and += converts to days, adds, converts back and passes through it
 * again. The clock seam supplies now, localtime_r turns it into fields, and Format hands the
 * fields to strftime, asking mktime only for zone details.
 */
#include "platform/afx/AfxDateTime.h"

#include "platform/afx/AfxClock.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
// A year outside MIN_YEAR..MAX_YEAR is rejected by SetDateTime, also when arithmetic carries a
// date past one of them.
constexpr int MIN_YEAR = 100;
constexpr int MAX_YEAR = 9999;

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // Rounds toward minus infinity where C++ truncates: FloorDiv(-1, 400) gives 0 - 1 = -1, while
    // -1 / 400 gives 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year eras of 146097
// days that begin on 1 March, so that the leap day ends each era's year.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // For 1970-01-01, January counts in year 1969, giving era 4, yearOfEra 369 and dayOfYear 306
    // (January is month 10 from March). That makes dayOfEra 135080, and 4 * 146097 + 135080 =
    // 719468 is exactly the offset subtracted, so the result is 0.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = FloorDiv(y, 400);
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    std::int64_t era = FloorDiv(days, 146097);
    std::int64_t dayOfEra = days - era * 146097;
    // The divisions take out the era's leap days before dividing by 365: day 0 gives (135080 - 92
    // + 3) / 365 = 369, dayOfYear 306, monthIndex 10, so 1970-01-01.
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153; // 0 = March
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Whether the format needs the zone of the moment (name, offset, seconds since the epoch),
// which only mktime can tell.
bool NeedsZone(const char* format) {
    // After a '%', the checks below look at the next character and the loop then steps past it.
    // The second '%' of "%%" is therefore consumed, and "%%Z" needs no zone.
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // Flags, width digits and an E or O modifier are skipped before the conversion letter, so
        // "%-10z" counts too.
        while (*p == '_' || *p == '-' || *p == '0' || *p == '^' || *p == '#' || (*p >= '1' && *p <= '9'))
            ++p;
        if (*p == 'E' || *p == 'O')
            ++p;
        if (*p == 'Z' || *p == 'z' || *p == 's' || *p == '+')
            return true;
        if (*p == '\0')
            break;
    }
    return false;
}

} // namespace

COleDateTimeSpan::COleDateTimeSpan(long days, int hours, int minutes, int seconds)
    : m_seconds(static_cast<std::int64_t>(days) * SECONDS_PER_DAY + static_cast<std::int64_t>(hours) * 3600 +
                static_cast<std::int64_t>(minutes) * 60 + seconds) {}

long COleDateTimeSpan::GetDays() const {
    // Truncates toward zero: -90000 seconds give -1 day.
    return static_cast<long>(m_seconds / SECONDS_PER_DAY);
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(std::time_t moment) {
    struct tm local {};
    // A moment localtime_r cannot represent leaves the value invalid with all fields zero.
    if (localtime_r(&moment, &local) == nullptr) {
        m_status = invalid;
        return;
    }
    SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                std::min(local.tm_sec, 59)); // a leap second reads as :59
}

COleDateTime COleDateTime::GetCurrentTime() {
    return COleDateTime(GetClock().Now());
}

int COleDateTime::SetDate(int year, int month, int day) {
    return SetDateTime(year, month, day, 0, 0, 0);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    bool ok = year >= MIN_YEAR && year <= MAX_YEAR && month >= 1 && month <= 12 && day >= 1 &&
              day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
              second >= 0 && second <= 59;
    if (!ok) {
        *this = COleDateTime();
        // The reset zeroed the fields, so the value differs from a null one only in its status.
        m_status = invalid;
        return 1;
    }
    m_status = valid;
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    return 0;
}

std::int64_t COleDateTime::GetDayNumber() const {
    // A value that is not valid gives 0, which is also the number of 1970-01-01.
    return m_status == valid ? DaysFromCivil(m_year, m_month, m_day) : 0;
}

CString COleDateTime::Format(const char* format) const {
    // A null or invalid value, and a null or empty format, all give an empty string.
    if (m_status != valid || format == nullptr || *format == '\0')
        return CString();
    struct tm fields {};
    fields.tm_year = m_year - 1900;
    fields.tm_mon = m_month - 1;
    fields.tm_mday = m_day;
    fields.tm_hour = m_hour;
    fields.tm_min = m_minute;
    fields.tm_sec = m_second;
    std::int64_t days = GetDayNumber();
    fields.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    fields.tm_yday = static_cast<int>(days - DaysFromCivil(m_year, 1, 1));
    fields.tm_isdst = -1;
    if (NeedsZone(format)) {
        struct tm zoned = fields;
        // mktime works on a copy, so the written fields stay as stored.
        if (mktime(&zoned) != static_cast<std::time_t>(-1)) {
            // Only the zone is taken: mktime moves a time that the clock skipped.
            fields.tm_isdst = zoned.tm_isdst;
            fields.tm_gmtoff = zoned.tm_gmtoff;
            fields.tm_zone = zoned.tm_zone;
        }
    }
    // A trailing space tells an empty result from one that did not fit.
    std::string pattern = std::string(format) + ' ';
    // The buffer starts at 64 bytes plus four per format byte and doubles each time the output
    // does not fit. Once past 65536 bytes it gives up and returns an empty string.
    std::vector<char> buffer(64 + 4 * pattern.size());
    for (;;) {
        std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &fields);
        if (n > 0)
            return CString(buffer.data(), static_cast<int>(n - 1));
        if (buffer.size() > 65536)
            return CString();
        buffer.resize(buffer.size() * 2);
    }
}

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span) {
    if (m_status != valid)
        return *this;
    std::int64_t total = span.GetTotalSeconds();
    // Whole days move the calendar date; the rest moves the clock, carrying into the date.
    std::int64_t days = GetDayNumber() + total / SECONDS_PER_DAY;
    // The remainder keeps its sign, so seconds may be negative or exceed a day, and the FloorDivs
    // carry that into days. 00:30 minus 25 hours (-1 day, -3600 s) gives -1800 s: one more day
    // back, then 84600 s, which is 23:30.
    std::int64_t seconds = m_hour * 3600 + m_minute * 60 + m_second + total % SECONDS_PER_DAY;
    days += FloorDiv(seconds, SECONDS_PER_DAY);
    seconds -= FloorDiv(seconds, SECONDS_PER_DAY) * SECONDS_PER_DAY;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // A result outside years 100..9999 makes the value invalid here.
    SetDateTime(year, month, day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
    return *this;
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
    COleDateTime result = *this;
    result += span;
    return result;
}

bool COleDateTime::operator==(const COleDateTime& other) const {
    // Fields compare in order, status first. Since valid is 0, every valid value sorts before an
    // invalid or null one, and two invalid values compare equal because their fields are zero.
    return std::tie(m_status, m_year, m_month, m_day, m_hour, m_minute, m_second) ==
           std::tie(other.m_status, other.m_year, other.m_month, other.m_day, other.m_hour, other.m_minute,
                    other.m_second);
}

bool COleDateTime::operator<(const COleDateTime& other) const {
    return std::tie(m_status, m_year, m_month, m_day, m_hour, m_minute, m_second) <
           std::tie(other.m_status, other.m_year, other.m_month, other.m_day, other.m_hour, other.m_minute,
                    other.m_second);
}

bool COleDateTime::IsSameDay(const COleDateTime& other) const {
    // Two values that are not both valid are never on the same day.
    return m_status == valid && other.m_status == valid && m_year == other.m_year &&
           m_month == other.m_month && m_day == other.m_day;
}
