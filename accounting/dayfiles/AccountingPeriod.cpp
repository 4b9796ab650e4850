/*
 * Does the date arithmetic of accounting periods, with PeriodStart at its root. The next and
 * previous starts step just outside the current period and take PeriodStart of that day. The last
 * day is the next period's start minus one day. DaysFromTo lists the midnights between two dates.
 */
#include "accounting/dayfiles/AccountingPeriod.h"

#include <algorithm>

namespace {

const COleDateTimeSpan ONE_DAY(1, 0, 0, 0);

// Drops the time of day, so comparisons and steps work on whole days.
COleDateTime Midnight(const COleDateTime& moment) {
    COleDateTime day;
    day.SetDate(moment.GetYear(), moment.GetMonth(), moment.GetDay());
    return day;
}

} // namespace

int ClampFirstDay(int firstDay) {
    return std::clamp(firstDay, 1, 31);
}

COleDateTime PeriodStart(const COleDateTime& today, int firstDay) {
    firstDay = ClampFirstDay(firstDay);
    int year = today.GetYear();
    int month = today.GetMonth();
    if (today.GetDay() < firstDay) {
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    COleDateTime start;
    // A nonzero result means the day does not exist in that month, so the period starts on the 1st
    // of the month after.
    if (start.SetDate(year, month, firstDay) != 0) {
        if (++month == 13) {
            month = 1;
            ++year;
        }
        start.SetDate(year, month, 1);
    }
    return start;
}

COleDateTime NextPeriodStart(const COleDateTime& day, int firstDay) {
    // A period has at most 31 days and the next one at least 28: 31 days after this period's
    // start always lies in the next period.
    return PeriodStart(PeriodStart(day, firstDay) + COleDateTimeSpan(31, 0, 0, 0), firstDay);
}

COleDateTime PreviousPeriodStart(const COleDateTime& day, int firstDay) {
    // One day before this period's start always lies in the previous period. For example, with
    // first day 10 and day the 3rd, the start is the 10th of the previous month and the day before
    // is the 9th, which gives the 10th of the month before that.
    return PeriodStart(PeriodStart(day, firstDay) + COleDateTimeSpan(-1, 0, 0, 0), firstDay);
}

COleDateTime PeriodLastDay(const COleDateTime& day, int firstDay) {
    // With first day 1, the next start is the 1st of next month, so the last day is the last of
    // this month.
    return NextPeriodStart(day, firstDay) + COleDateTimeSpan(-1, 0, 0, 0);
}

std::vector<COleDateTime> DaysFromTo(const COleDateTime& first, const COleDateTime& last) {
    std::vector<COleDateTime> days;
    const COleDateTime end = Midnight(last);
    // Both ends are truncated to midnight, so `last` is included whatever its time. The list is
    // empty when `first` lies after `last`.
    for (COleDateTime date = Midnight(first); date <= end; date += ONE_DAY)
        days.push_back(date);
    return days;
}
