#pragma once
// What a period's counts mean against a plan: used, left, the share used, the days left, the
// daily budget and the estimate for the whole period. The plan counts both directions.
// Nothing is ever overstated: what is left and the budget are rounded down, and none of the
// figures is negative, also once the limit is exceeded; how far over the limit the period is
// then stands beside a left of 0.

#include "plan/Plan.h"
#include "platform/afx/AfxDateTime.h"

struct CPlanFigures {
    // Without a plan only `used`, the calendar and `estimate` are set; the rest stays 0.
    bool hasLimit = false;
    double limit = 0.0;    // bytes
    double used = 0.0;     // bytes of the period so far, both directions
    double left = 0.0;     // limit - used, 0 once exceeded
    double over = 0.0;     // used - limit once exceeded, else 0
    double share = 0.0;    // used in percent of the limit, beyond 100 once exceeded
    int periodDays = 0;    // days of the whole period
    int daysSoFar = 0;     // from the period's first day up to today, both included
    int daysLeft = 0;      // from today up to the period's last day, both included
    double budget = 0.0;   // left / daysLeft in whole bytes, rounded down
    double estimate = 0.0; // the whole period at the pace so far, whole bytes

    // True when `used` has reached `percent` % of the limit; never without a plan.
    bool HasReached(double percent) const;
};

// The figures of `used` bytes on `today` in the period that `firstDay` gives.
CPlanFigures ComputePlanFigures(const CPlan& plan, double used, const COleDateTime& today, int firstDay);

// An amount of bytes in `unit` with two decimals, "8.02"; `roundDown` for figures that must not
// be overstated (left, budget), else to the nearest hundredth (used, and how far over the limit
// it is, so that over and used read the same hundredths apart as the limit).
CString FormatPlanAmount(double bytes, const CPlanUnit& unit, bool roundDown);
// The share used in percent with one decimal, rounded down, so a level never shows as reached
// before it is; empty without a plan.
CString FormatPlanShare(const CPlanFigures& figures);
// The same in whole percent, rounded down: "234".
CString FormatPlanWholeShare(const CPlanFigures& figures);
