#pragma once
// Accounting periods: each begins on the same day of the month. A first day below 1 or above
// 31 counts as 1 or 31; when the month that should hold the first day is too short for it, the
// period begins on the first of the following month. So every date lies in exactly one period.

#include "platform/afx/AfxDateTime.h"

int ClampFirstDay(int firstDay);
// Midnight of the first day of the period that holds `today`.
COleDateTime PeriodStart(const COleDateTime& today, int firstDay);
