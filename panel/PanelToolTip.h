#pragma once
// The panel's tooltip: the window's first line with the period's and today's figures and, with
// a plan, how much of it is used and left, the days left and the budget for each of them, in
// the plan's unit and worded as the history window words them.

#include "plan/Plan.h"
#include "plan/PlanFigures.h"
#include "platform/afx/AfxString.h"

#include <optional>
#include <string>

// The program that carried the most in the period, where per-program figures are kept.
struct CLargestProgram {
    std::string name; // outside text: shown through Printable
    double bytes = 0.0;
};

struct CPanelFigures {
    double todayReceived = 0.0;
    double todaySent = 0.0;
    double periodReceived = 0.0;
    double periodSent = 0.0;
    std::optional<CLargestProgram> largest;
};

// The tooltip's lines, joined by "\n"; `planFigures` is only read with a plan.
CString FormatPanelToolTip(const CPanelFigures& figures, const CPlan& plan, const CPlanFigures& planFigures);
