#pragma once
// Local calendar dates and times. The current moment comes through the clock seam; adding
// days is calendar arithmetic on the date, so a daylight-saving change never makes a day
// count twice or not at all.

#include "platform/afx/AfxString.h"

#include <cstdint>
#include <ctime>

class COleDateTimeSpan {
public:
    COleDateTimeSpan(long days = 0, int hours = 0, int minutes = 0, int seconds = 0);
    long GetDays() const;
    // The span in whole seconds.
    std::int64_t GetTotalSeconds() const { return m_seconds; }

private:
    std::int64_t m_seconds;
};

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // A null date-time until set.
    COleDateTime() = default;
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    // The local date and time of `moment`.
    explicit COleDateTime(std::time_t moment);

    // Now, local, from the clock seam.
    static COleDateTime GetCurrentTime();

    // Sets the date at midnight (SetDate) or the full date and time; 0 on success. A date
    // that does not exist (30 February, month 13, day 0) makes the value invalid and gives 1.
    int SetDate(int year, int month, int day);
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);

    DateTimeStatus GetStatus() const { return m_status; }
    int GetYear() const { return m_year; }
    int GetMonth() const { return m_month; }
    int GetDay() const { return m_day; }
    int GetHour() const { return m_hour; }
    int GetMinute() const { return m_minute; }
    int GetSecond() const { return m_second; }
    // Days since 1970-01-01 of the calendar date, whatever the time of day.
    std::int64_t GetDayNumber() const;

    // strftime formatting of the local date and time: "%Y-%m-%d" gives 2011-01-14.
    CString Format(const char* format) const;

    // Whole days move the calendar date and keep the time of day; the rest moves the clock.
    COleDateTime& operator+=(const COleDateTimeSpan& span);
    COleDateTime operator+(const COleDateTimeSpan& span) const;

    // Comparisons of the date and time as written on the local calendar.
    bool operator==(const COleDateTime& other) const;
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    bool operator<(const COleDateTime& other) const;
    bool operator<=(const COleDateTime& other) const { return !(other < *this); }
    bool operator>(const COleDateTime& other) const { return other < *this; }
    bool operator>=(const COleDateTime& other) const { return !(*this < other); }

    // True when both lie on the same calendar day.
    bool IsSameDay(const COleDateTime& other) const;

private:
    DateTimeStatus m_status = null;
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
};
