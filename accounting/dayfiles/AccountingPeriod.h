#pragma once
// Accounting periods: each begins on the same day of the month. A first day below 1 or above
// 31 counts as 1 or 31; when the month that should hold the first day is too short for it, the
// period begins on the first of the following month. So every date lies in exactly one period,
// and a period has 28 to 31 days.

#include "platform/afx/AfxDateTime.h"

#include <vector>

int ClampFirstDay(int firstDay);
// Midnight of the first day of the period that holds `today`.
COleDateTime PeriodStart(const COleDateTime& today, int firstDay);
// Midnight of the last day of the period that holds `day`: the day before the next one begins.
COleDateTime PeriodLastDay(const COleDateTime& day, int firstDay);
// Midnight of the first day of the period after, and of the period before, the one that holds `day`.
COleDateTime NextPeriodStart(const COleDateTime& day, int firstDay);
COleDateTime PreviousPeriodStart(const COleDateTime& day, int firstDay);
// Every date from `first` up to `last`, oldest first, each at midnight; none when `first` is
// after `last`. The period's day files are read in this order.
std::vector<COleDateTime> DaysFromTo(const COleDateTime& first, const COleDateTime& last);
