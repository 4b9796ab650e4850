#include "plan/PlanWarnings.h"

namespace {

constexpr double FULL = 100.0;

} // namespace

void CPlanWarnings::Load() {
    m_warned = CPlanWarned();
    // Another line than the file writes, or none: nothing counts as warned.
    if (!m_file.Read(m_warned))
        m_warned = CPlanWarned();
}

bool CPlanWarnings::IsWarnedFor(const CPlan& plan, const COleDateTime& periodStart) const {
    return m_warned.period.GetStatus() == COleDateTime::valid && m_warned.period == periodStart &&
           m_warned.limit == plan.GetLimit();
}

double CPlanWarnings::Due(const CPlan& plan, double used, const COleDateTime& periodStart) const {
    if (!plan.HasLimit())
        return 0.0;
    const double warned = IsWarnedFor(plan, periodStart) ? m_warned.share : 0.0;
    double due = 0.0;
    // Compared in bytes, as CPlanFigures::HasReached does.
    for (const double share : {plan.GetWarn(), FULL})
        if (share > warned && used * 100.0 >= share * plan.GetLimit() && share > due)
            due = share;
    return due;
}

bool CPlanWarnings::Warned(const CPlan& plan, const COleDateTime& periodStart, double share) {
    if (!IsWarnedFor(plan, periodStart) || share > m_warned.share)
        m_warned.share = share;
    m_warned.period = periodStart;
    m_warned.limit = plan.GetLimit();
    return m_file.Write(m_warned);
}

CString FormatPlanWarning(const CPlan& plan, const CPlanFigures& figures, double share,
                          const CPlanTopProgram* top) {
    const CPlanUnit& unit = plan.GetUnit();
    CString most;
    if (top != nullptr)
        most = "; most by " + top->name + " (" + FormatPlanAmount(top->bytes, unit, false) + " " + unit.name +
               ")";
    const char* days = figures.daysLeft == 1 ? "day" : "days";
    CString text;
    if (figures.over > 0.0) {
        // Past the limit no level says how much is used, and no budget is left to give: the
        // warning names the share itself and how far over the limit the period is.
        text.Format("%s %% of the %s plan used: %s %s, %s %s over, %d %s left",
                    FormatPlanWholeShare(figures).GetString(), plan.FormatLimit().GetString(),
                    FormatPlanAmount(figures.used, unit, false).GetString(), unit.name,
                    FormatPlanAmount(figures.over, unit, false).GetString(), unit.name, figures.daysLeft,
                    days);
        return text + most;
    }
    text.Format("%g %% of the %s plan used: %s %s, %d %s left, %s %s a day", share,
                plan.FormatLimit().GetString(), FormatPlanAmount(figures.used, unit, false).GetString(),
                unit.name, figures.daysLeft, days, FormatPlanAmount(figures.budget, unit, true).GetString(),
                unit.name);
    return text + most;
}
