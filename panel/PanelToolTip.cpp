/*
 * Builds the tooltip text from the period's and today's byte counts. When the plan has a limit, it
 * adds the usage, what is left, any excess and the daily budget. The largest program comes last.
 * Amounts in the plan's unit come from FormatPlanAmount followed by the unit's name.
 */
#include "panel/PanelToolTip.h"

#include "text/Printable.h"

namespace {

// Multiplying by it turns bytes into MiB: 1572864 bytes gives 1.5.
constexpr double MEBIBYTE = 0.00000095367431640625; // 2^-20, as the window's line

CString Amount(double bytes, const CPlanUnit& unit, bool roundDown) {
    return FormatPlanAmount(bytes, unit, roundDown) + " " + unit.name;
}

} // namespace

CString FormatPanelToolTip(const CPanelFigures& figures, const CPlan& plan, const CPlanFigures& planFigures) {
    CString text;
    text.Format("%.1f MB (R:%.2f S:%.2f - tod:%.2f)",
                (figures.periodReceived + figures.periodSent) * MEBIBYTE, figures.periodReceived * MEBIBYTE,
                figures.periodSent * MEBIBYTE, (figures.todayReceived + figures.todaySent) * MEBIBYTE);
    if (plan.HasLimit()) {
        const CPlanUnit& unit = plan.GetUnit();
        // Each literal ends right after a hex escape, so the letters that follow are not read as
        // more hex digits.
        text += "\nLimit " + plan.FormatLimit() + ": verbraucht " + Amount(planFigures.used, unit, false) +
                " (" + FormatPlanShare(planFigures) +
                " %), \xc3\xbc"
                "brig " +
                Amount(planFigures.left, unit, true);
        if (planFigures.over > 0.0)
            text += ", " + Amount(planFigures.over, unit, false) +
                    " dar\xc3\xbc"
                    "ber";
        CString days;
        days.Format("%d", planFigures.daysLeft);
        // The singular is used only for exactly one day; 0 takes the plural.
        text += "\nBudget " + Amount(planFigures.budget, unit, true) + " je Tag f\xc3\xbcr " + days +
                (planFigures.daysLeft == 1 ? " Tag" : " Tage");
    }
    if (figures.largest) {
        text += CString("\nGr\xc3\xb6\xc3\x9f"
                        "tes Programm: ") +
                Printable(figures.largest->name).c_str() + ", " +
                Amount(figures.largest->bytes, plan.GetUnit(), false);
    }
    return text;
}
