/*
 * Turns a plan and the bytes used so far into the period's figures, and formats amounts and shares
 * for display. ComputePlanFigures takes the period's first and last day from the period helpers
 * and counts days with both ends included. The limit-dependent figures are filled in only when the
 * plan has a limit. The formatters work in 128-bit whole numbers, so their rounding is exact
 * rather than subject to double arithmetic.
 */
#include "plan/PlanFigures.h"

#include "accounting/dayfiles/AccountingPeriod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

std::int64_t DaysBetween(const COleDateTime& from, const COleDateTime& to) {
    return to.GetDayNumber() - from.GetDayNumber();
}

} // namespace

bool CPlanFigures::HasReached(double percent) const {
    // Compared in bytes rather than by the share, so no rounding of the share can tip it.
    return hasLimit && used * 100.0 >= percent * limit;
}

CPlanFigures ComputePlanFigures(const CPlan& plan, double used, const COleDateTime& today, int firstDay) {
    CPlanFigures figures;
    const COleDateTime first = PeriodStart(today, firstDay);
    const COleDateTime last = PeriodLastDay(today, firstDay);
    figures.used = std::max(used, 0.0);
    // Both ends count: a period from the 1st to the 30th gives 29 + 1 = 30 days.
    figures.periodDays = static_cast<int>(DaysBetween(first, last) + 1);
    figures.daysSoFar = static_cast<int>(DaysBetween(first, today) + 1);
    figures.daysLeft = static_cast<int>(DaysBetween(today, last) + 1);
    // At the pace so far: 3 GB used on day 10 of 30 estimates 3 / 10 * 30 = 9 GB.
    figures.estimate = std::round(figures.used / figures.daysSoFar * figures.periodDays);
    if (!plan.HasLimit())
        return figures;
    figures.hasLimit = true;
    figures.limit = plan.GetLimit();
    figures.left = std::max(figures.limit - figures.used, 0.0);
    figures.over = std::max(figures.used - figures.limit, 0.0);
    figures.share = figures.used / figures.limit * 100.0;
    // daysLeft includes today, so on the period's last day it is 1 and the whole remainder is the
    // budget.
    figures.budget = std::floor(figures.left / figures.daysLeft);
    return figures;
}

CString FormatPlanAmount(double bytes, const CPlanUnit& unit, bool roundDown) {
    // Hundredths of the unit in whole numbers, so the rounding is exact.
    const auto whole = static_cast<unsigned __int128>(std::max(bytes, 0.0));
    const auto unitBytes = static_cast<unsigned __int128>(unit.bytes);
    unsigned __int128 hundredths = whole * 100 / unitBytes;
    // Rounds half up: 1,005,000 bytes in MB gives 100 hundredths with remainder 500,000, and 2 *
    // 500,000 >= 10^6 makes it 101, shown as "1.01".
    if (!roundDown && (whole * 100 % unitBytes) * 2 >= unitBytes)
        ++hundredths;
    CString text;
    text.Format("%llu.%02u", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned>(hundredths % 100));
    return text;
}

namespace {

// The share used in `parts` of the limit (1000: tenths of a percent), from the whole byte
// counts, rounded down and exact.
unsigned __int128 SharePart(const CPlanFigures& figures, unsigned parts) {
    // Truncates: 999 bytes of a 1000-byte limit at 1000 parts gives 999, shown as "99.9", never
    // "100.0".
    return static_cast<unsigned __int128>(figures.used) * parts /
           static_cast<unsigned __int128>(figures.limit);
}

} // namespace

CString FormatPlanShare(const CPlanFigures& figures) {
    if (!figures.hasLimit)
        return "";
    const unsigned __int128 tenths = SharePart(figures, 1000);
    CString text;
    text.Format("%llu.%u", static_cast<unsigned long long>(tenths / 10), static_cast<unsigned>(tenths % 10));
    return text;
}

CString FormatPlanWholeShare(const CPlanFigures& figures) {
    if (!figures.hasLimit)
        return "";
    CString text;
    text.Format("%llu", static_cast<unsigned long long>(SharePart(figures, 100)));
    return text;
}
