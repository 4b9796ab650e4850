/*
 * Table-driven tests of COleDateTime and COleDateTimeSpan covering calendar validation, span
 * arithmetic, conversion of epoch seconds to local time, day numbers, strftime-style formatting,
 * comparison and the current time. Tests that depend on the local zone set TZ through CZoneGuard,
 * which restores the former setting when it goes out of scope, so one test's zone never carries
 * into the next. The Is helper checks all six fields and the valid status in one assertion and, on
 * a mismatch, reports the status and the formatted value.
 */
#include "platform/afx/AfxDateTime.h"

#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace {

// Sets TZ for the guard's life and restores the former value (or its absence).
class CZoneGuard {
public:
    // The former TZ is read before it is overwritten; a null from getenv means TZ was unset, which
    // m_former records by staying empty.
    explicit CZoneGuard(const char* zone) {
        if (const char* former = std::getenv("TZ"))
            m_former = former;
        setenv("TZ", zone, 1);
        // tzset makes the C library re-read TZ, so later local-time conversions use the new zone
        // rather than the one read before.
        tzset();
    }
    // An empty m_former means TZ was unset, so it is unset again rather than set to some value.
    ~CZoneGuard() {
        if (m_former)
            setenv("TZ", m_former->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that exactly one guard restores the zone.
    CZoneGuard(const CZoneGuard&) = delete;
    CZoneGuard& operator=(const CZoneGuard&) = delete;

private:
    std::optional<std::string> m_former;
};

struct Fields {
    int year, month, day, hour, minute, second;
};

::testing::AssertionResult Is(const COleDateTime& value, const Fields& expected) {
    Fields actual{value.GetYear(), value.GetMonth(),  value.GetDay(),
                  value.GetHour(), value.GetMinute(), value.GetSecond()};
    // A status other than valid fails even when the fields happen to match, so null and invalid
    // values never pass.
    if (value.GetStatus() == COleDateTime::valid && actual.year == expected.year &&
        actual.month == expected.month && actual.day == expected.day && actual.hour == expected.hour &&
        actual.minute == expected.minute && actual.second == expected.second)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "status " << value.GetStatus() << ", " << value.Format("%Y-%m-%d %H:%M:%S").GetString();
}

} // namespace

TEST(COleDateTime, SetDateAcceptsOnlyDatesOfTheCalendar) {
    struct Row {
        int year, month, day;
        bool valid;
    };
    // The rows cover month lengths, the leap-year rule (every fourth year, but a century year only
    // when divisible by 400), and months or days that are zero, negative or past the end.
    const Row rows[] = {
        {2011, 2, 28, true},  {2011, 2, 29, false}, {2012, 2, 29, true},  {1900, 2, 29, false},
        {2000, 2, 29, true},  {2011, 0, 1, false},  {2011, 13, 1, false}, {2011, 1, 0, false},
        {2011, 1, 32, false}, {2011, 1, 31, true},  {2011, 4, 31, false}, {2011, 4, 30, true},
        {2011, 12, 31, true}, {2011, -1, 1, false}, {2011, 6, -5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.year << "-" << row.month << "-" << row.day);
        // Each row starts from a value with a time of day; a successful SetDate must reset it to
        // midnight, as the expected zero fields show.
        COleDateTime date(2011, 1, 14, 9, 30, 0);
        // SetDate returns 0 on success and 1 on failure.
        EXPECT_EQ(date.SetDate(row.year, row.month, row.day), row.valid ? 0 : 1);
        if (row.valid) {
            EXPECT_TRUE(Is(date, {row.year, row.month, row.day, 0, 0, 0}));
        } else {
            EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
            // An invalid value formats as an empty string rather than as its stale fields.
            EXPECT_STREQ(date.Format("%Y-%m-%d"), "");
        }
    }
}

TEST(COleDateTime, SetDateTimeRefusesTimesOffTheClock) {
    // Hours run 0 to 23 and minutes and seconds 0 to 59, so 24, 60 and -1 are each refused; the
    // last row has a valid time on a day its month lacks.
    const Fields rows[] = {{2011, 1, 14, 24, 0, 0},
                           {2011, 1, 14, 0, 60, 0},
                           {2011, 1, 14, 0, 0, 60},
                           {2011, 1, 14, -1, 0, 0},
                           {2011, 2, 30, 12, 0, 0}};
    for (const Fields& row : rows) {
        SCOPED_TRACE(testing::Message() << row.hour << ":" << row.minute << ":" << row.second);
        COleDateTime value;
        EXPECT_EQ(value.SetDateTime(row.year, row.month, row.day, row.hour, row.minute, row.second), 1);
        EXPECT_EQ(value.GetStatus(), COleDateTime::invalid);
    }
    COleDateTime last;
    EXPECT_EQ(last.SetDateTime(2011, 12, 31, 23, 59, 59), 0);
    EXPECT_TRUE(Is(last, {2011, 12, 31, 23, 59, 59}));
    // A default-constructed value has status null, which is distinct from invalid.
    EXPECT_EQ(COleDateTime().GetStatus(), COleDateTime::null);
}

TEST(COleDateTime, AddingSpansMovesTheCalendarAcrossMonthsAndYears) {
    struct Row {
        Fields start;
        COleDateTimeSpan span;
        Fields expected;
    };
    // A span with one argument counts days; four arguments give days, hours, minutes and seconds.
    // For example, one day, 12 hours and 1 second after noon on the last day of a 28-day month is
    // 36 hours and a second later: one second past the midnight that starts the second day of the
    // next month.
    const Row rows[] = {
        {{2011, 1, 31, 9, 0, 0}, COleDateTimeSpan(1), {2011, 2, 1, 9, 0, 0}},
        {{2011, 2, 28, 9, 0, 0}, COleDateTimeSpan(1), {2011, 3, 1, 9, 0, 0}},
        {{2012, 2, 28, 9, 0, 0}, COleDateTimeSpan(1), {2012, 2, 29, 9, 0, 0}},
        {{1900, 2, 28, 0, 0, 0}, COleDateTimeSpan(1), {1900, 3, 1, 0, 0, 0}},
        {{2000, 2, 28, 0, 0, 0}, COleDateTimeSpan(1), {2000, 2, 29, 0, 0, 0}},
        {{2011, 12, 31, 23, 59, 59}, COleDateTimeSpan(1), {2012, 1, 1, 23, 59, 59}},
        {{2012, 3, 1, 0, 0, 0}, COleDateTimeSpan(-1), {2012, 2, 29, 0, 0, 0}},
        {{2011, 1, 1, 0, 0, 0}, COleDateTimeSpan(-1), {2010, 12, 31, 0, 0, 0}},
        {{2011, 1, 14, 0, 0, 0}, COleDateTimeSpan(365), {2012, 1, 14, 0, 0, 0}},
        {{2012, 1, 14, 0, 0, 0}, COleDateTimeSpan(366), {2013, 1, 14, 0, 0, 0}},
        {{2011, 12, 31, 23, 30, 0}, COleDateTimeSpan(0, 1, 0, 0), {2012, 1, 1, 0, 30, 0}},
        {{2011, 1, 1, 0, 10, 0}, COleDateTimeSpan(0, 0, -20, 0), {2010, 12, 31, 23, 50, 0}},
        {{2011, 2, 28, 12, 0, 0}, COleDateTimeSpan(1, 12, 0, 1), {2011, 3, 2, 0, 0, 1}},
        {{2011, 3, 1, 0, 0, 0}, COleDateTimeSpan(0, 0, 0, -1), {2011, 2, 28, 23, 59, 59}},
    };
    for (const Row& row : rows) {
        const Fields& s = row.start;
        COleDateTime start(s.year, s.month, s.day, s.hour, s.minute, s.second);
        SCOPED_TRACE(testing::Message() << start.Format("%Y-%m-%d %H:%M:%S").GetString() << " + "
                                        << row.span.GetTotalSeconds() << " s");
        // Both the binary + and the compound += must give the same result for every row.
        EXPECT_TRUE(Is(start + row.span, row.expected));
        COleDateTime moved = start;
        moved += row.span;
        EXPECT_TRUE(Is(moved, row.expected));
    }
}

TEST(COleDateTime, DayStepsCrossDaylightSavingChangesOnePerDay) {
    CZoneGuard zone("Europe/Berlin");
    struct Row {
        Fields start;
        Fields days[3];
    };
    // Berlin went to summer time on 2011-03-27 and back on 2011-10-30: days of 23 and 25 hours.
    const Row rows[] = {
        {{2011, 3, 26, 0, 0, 0}, {{2011, 3, 27, 0, 0, 0}, {2011, 3, 28, 0, 0, 0}, {2011, 3, 29, 0, 0, 0}}},
        {{2011, 10, 29, 0, 0, 0}, {{2011, 10, 30, 0, 0, 0}, {2011, 10, 31, 0, 0, 0}, {2011, 11, 1, 0, 0, 0}}},
        // 02:30 does not exist on 27 March and comes twice on 30 October; the calendar keeps it.
        {{2011, 3, 26, 2, 30, 0},
         {{2011, 3, 27, 2, 30, 0}, {2011, 3, 28, 2, 30, 0}, {2011, 3, 29, 2, 30, 0}}},
        {{2011, 10, 29, 2, 30, 0},
         {{2011, 10, 30, 2, 30, 0}, {2011, 10, 31, 2, 30, 0}, {2011, 11, 1, 2, 30, 0}}},
        {{2011, 10, 29, 23, 30, 0},
         {{2011, 10, 30, 23, 30, 0}, {2011, 10, 31, 23, 30, 0}, {2011, 11, 1, 23, 30, 0}}},
    };
    for (const Row& row : rows) {
        const Fields& s = row.start;
        COleDateTime day(s.year, s.month, s.day, s.hour, s.minute, s.second);
        SCOPED_TRACE(day.Format("from %Y-%m-%d %H:%M").GetString());
        // Each day number reached is collected; a failed insert would mean a step landed on a day
        // already visited.
        std::set<std::int64_t> seen{day.GetDayNumber()};
        for (const Fields& expected : row.days) {
            std::int64_t before = day.GetDayNumber();
            // A one-day span keeps the wall-clock time across 23- and 25-hour days, so span
            // addition works on calendar fields rather than on elapsed seconds, and a local time
            // that is skipped or repeated is kept as written.
            day += COleDateTimeSpan(1, 0, 0, 0);
            EXPECT_TRUE(Is(day, expected));
            // The day number grows by exactly one per step, so no day is skipped or counted twice.
            EXPECT_EQ(day.GetDayNumber(), before + 1);
            EXPECT_TRUE(seen.insert(day.GetDayNumber()).second);
        }
    }
}

TEST(COleDateTime, MomentsConvertToTheLocalDateOfTheirZone) {
    struct Row {
        const char* zone;
        std::time_t moment;
        Fields local;
    };
    // Worked row: 1294992000 seconds are 14988 days and 28800 seconds past the epoch, which is
    // 08:00 UTC on day 14988. Berlin at +1 shows 09:00 and New York at -5 shows 03:00. In the
    // spring rows, 1301187600 is only 7200 seconds after local midnight at 1301180400, yet it
    // reads 03:00 because the hour from 02:00 is skipped.
    const Row rows[] = {
        {"Europe/Berlin", 1301180399, {2011, 3, 26, 23, 59, 59}}, // 22:59:59 UTC
        {"Europe/Berlin", 1301180400, {2011, 3, 27, 0, 0, 0}},
        {"Europe/Berlin", 1301187599, {2011, 3, 27, 1, 59, 59}}, // the last second of winter time
        {"Europe/Berlin", 1301187600, {2011, 3, 27, 3, 0, 0}},   // the first of summer time
        {"Europe/Berlin", 1319925599, {2011, 10, 29, 23, 59, 59}},
        {"Europe/Berlin", 1319925600, {2011, 10, 30, 0, 0, 0}},
        {"Europe/Berlin", 1319936399, {2011, 10, 30, 2, 59, 59}}, // the last second of summer time
        {"Europe/Berlin", 1319936400, {2011, 10, 30, 2, 0, 0}},   // 02:00 again, winter time
        {"Europe/Berlin", 1320015599, {2011, 10, 30, 23, 59, 59}},
        {"Europe/Berlin", 1320015600, {2011, 10, 31, 0, 0, 0}},
        {"Europe/Berlin", 1294992000, {2011, 1, 14, 9, 0, 0}},
        {"America/New_York", 1294992000, {2011, 1, 14, 3, 0, 0}},
        {"UTC", 1294992000, {2011, 1, 14, 8, 0, 0}},
        {"UTC", 0, {1970, 1, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.zone << " " << row.moment);
        // The guard lives inside the loop, so each row converts under its own zone and the zone is
        // restored before the next row.
        CZoneGuard zone(row.zone);
        EXPECT_TRUE(Is(COleDateTime(row.moment), row.local));
    }
}

TEST(COleDateTime, DayNumbersCountCivilDaysFrom1970) {
    struct Row {
        Fields date;
        std::int64_t number;
    };
    // The epoch day is 0 and earlier days are negative; the time of day is ignored, as the two
    // rows for day 0 show. 14988 is the same day reached from 1294992000 seconds in the conversion
    // test.
    const Row rows[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},       {{1970, 1, 1, 23, 59, 59}, 0},   {{1969, 12, 31, 23, 59, 59}, -1},
        {{2000, 3, 1, 12, 0, 0}, 11017},  {{2011, 1, 14, 9, 0, 0}, 14988}, {{1900, 3, 1, 0, 0, 0}, -25508},
        {{2011, 3, 27, 12, 0, 0}, 15060},
    };
    for (const Row& row : rows) {
        const Fields& d = row.date;
        COleDateTime date(d.year, d.month, d.day, d.hour, d.minute, d.second);
        SCOPED_TRACE(date.Format("%Y-%m-%d %H:%M:%S").GetString());
        EXPECT_EQ(date.GetDayNumber(), row.number);
    }
}

TEST(COleDateTime, FormatsTheFieldsWithStrftime) {
    CZoneGuard zone("Europe/Berlin");
    struct Row {
        COleDateTime value;
        const char* format;
        const char* expected;
    };
    // A failed SetDate on the leap day of a common year leaves this value invalid for the last
    // row.
    COleDateTime invalid;
    invalid.SetDate(2011, 2, 29);
    // %j counts the day of the year from 001, so the first day of March is 060 in a common year
    // and 061 in a leap year.
    const Row rows[] = {
        {COleDateTime(2011, 3, 1, 0, 0, 0), "%Y-%m-%d", "2011-03-01"},
        {COleDateTime(2011, 1, 14, 9, 5, 7), "darvik.%Y-%m-%d.txt", "darvik.2011-01-14.txt"},
        {COleDateTime(2011, 1, 14, 9, 5, 7), "%d.%m.%Y %H:%M:%S", "14.01.2011 09:05:07"},
        {COleDateTime(2011, 3, 1, 0, 0, 0), "%a %j", "Tue 060"},
        {COleDateTime(2000, 3, 1, 0, 0, 0), "%A %j", "Wednesday 061"},
        {COleDateTime(2011, 1, 14, 9, 0, 0), "%Z %z", "CET +0100"},
        {COleDateTime(2011, 7, 14, 9, 0, 0), "%Z %z", "CEST +0200"},
        {COleDateTime(2011, 7, 14, 9, 0, 0), "", ""},
        {COleDateTime(2011, 7, 14, 9, 0, 0), "%%", "%"},
        {COleDateTime(), "%Y-%m-%d", ""},
        {invalid, "%Y-%m-%d", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_STREQ(row.value.Format(row.format), row.expected);
    }
    // A 5000-character literal before %Y checks that the formatted result is not cut at some fixed
    // length.
    std::string wide(5000, 'x');
    EXPECT_EQ(COleDateTime(2011, 3, 1, 0, 0, 0).Format((wide + "%Y").c_str()).Str(), wide + "2011");
}

TEST(COleDateTime, ComparesDateThenTime) {
    struct Row {
        COleDateTime left, right;
        int order; // <0, 0, >0
    };
    // Rows differ from year down to second, with the greater lower field on the earlier side, to
    // show that the higher field decides.
    const Row rows[] = {
        {COleDateTime(2011, 1, 14, 9, 0, 0), COleDateTime(2011, 1, 14, 9, 0, 0), 0},
        {COleDateTime(2010, 12, 31, 23, 59, 59), COleDateTime(2011, 1, 1, 0, 0, 0), -1},
        {COleDateTime(2011, 2, 1, 0, 0, 0), COleDateTime(2011, 1, 31, 23, 59, 59), 1},
        {COleDateTime(2011, 1, 15, 0, 0, 0), COleDateTime(2011, 1, 14, 23, 59, 59), 1},
        {COleDateTime(2011, 1, 14, 8, 59, 59), COleDateTime(2011, 1, 14, 9, 0, 0), -1},
        {COleDateTime(2011, 1, 14, 9, 1, 0), COleDateTime(2011, 1, 14, 9, 0, 59), 1},
        {COleDateTime(2011, 1, 14, 9, 0, 1), COleDateTime(2011, 1, 14, 9, 0, 0), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.left.Format("%Y-%m-%d %H:%M:%S vs ").GetString() +
                     std::string(row.right.Format("%Y-%m-%d %H:%M:%S")));
        // Each of the six operators is checked against the sign of order, so they must all agree
        // with one another.
        EXPECT_EQ(row.left == row.right, row.order == 0);
        EXPECT_EQ(row.left != row.right, row.order != 0);
        EXPECT_EQ(row.left < row.right, row.order < 0);
        EXPECT_EQ(row.left <= row.right, row.order <= 0);
        EXPECT_EQ(row.left > row.right, row.order > 0);
        EXPECT_EQ(row.left >= row.right, row.order >= 0);
    }
}

TEST(COleDateTime, IsSameDayLooksAtTheCalendarDayOnly) {
    COleDateTime morning(2011, 1, 14, 0, 0, 0);
    EXPECT_TRUE(morning.IsSameDay(COleDateTime(2011, 1, 14, 23, 59, 59)));
    EXPECT_FALSE(morning.IsSameDay(COleDateTime(2011, 1, 13, 23, 59, 59)));
    EXPECT_FALSE(morning.IsSameDay(COleDateTime(2011, 2, 14, 0, 0, 0)));
    EXPECT_FALSE(morning.IsSameDay(COleDateTime(2012, 1, 14, 0, 0, 0)));
    // Two null values are not the same day: IsSameDay needs valid values on both sides.
    EXPECT_FALSE(COleDateTime().IsSameDay(COleDateTime()));
}

TEST(COleDateTime, GetCurrentTimeFollowsTheClock) {
    CZoneGuard zone("Europe/Berlin");
    // The expectations rely on GetCurrentTime reading the moment set with SetNow on this clock.
    darvik::test::CFakeClock clock;
    clock.SetNow(1294992000);
    EXPECT_TRUE(Is(COleDateTime::GetCurrentTime(), {2011, 1, 14, 9, 0, 0}));
    // This is 53999 seconds after the first moment, 22:59:59 UTC, the last second of the local day
    // in Berlin at +1; one more second starts the next local day.
    clock.SetNow(1295045999); // 22:59:59 UTC
    COleDateTime lastSecond = COleDateTime::GetCurrentTime();
    EXPECT_TRUE(Is(lastSecond, {2011, 1, 14, 23, 59, 59}));
    clock.SetNow(1295046000);
    COleDateTime midnight = COleDateTime::GetCurrentTime();
    EXPECT_TRUE(Is(midnight, {2011, 1, 15, 0, 0, 0}));
    EXPECT_FALSE(midnight.IsSameDay(lastSecond));
    EXPECT_EQ(midnight.GetDayNumber(), lastSecond.GetDayNumber() + 1);
}

TEST(COleDateTimeSpan, CountsWholeDaysAndSeconds) {
    // 1 day plus 25 hours is 49 hours; GetDays counts whole days and gives 2, and the total is 49
    // * 3600 = 176400 seconds.
    EXPECT_EQ(COleDateTimeSpan(1, 25, 0, 0).GetDays(), 2);
    EXPECT_EQ(COleDateTimeSpan(1, 25, 0, 0).GetTotalSeconds(), 49 * 3600);
    // 23:59:59 falls short of a whole day, so GetDays truncates to 0.
    EXPECT_EQ(COleDateTimeSpan(0, 23, 59, 59).GetDays(), 0);
    EXPECT_EQ(COleDateTimeSpan(-1, 0, 0, 0).GetDays(), -1);
    EXPECT_EQ(COleDateTimeSpan(0, 0, 0, -1).GetTotalSeconds(), -1);
}
