#include "history/HistoryChart.h"

#include "plan/PlanFigures.h"

#include <algorithm>

namespace {

// "01.12.–31.12.2026", or across a year "15.12.2025–14.01.2026".
CString FormatSpan(const COleDateTime& first, const COleDateTime& last) {
    const char* dash = "\xe2\x80\x93";
    if (first.GetYear() == last.GetYear())
        return first.Format("%d.%m.") + dash + last.Format("%d.%m.%Y");
    return first.Format("%d.%m.%Y") + dash + last.Format("%d.%m.%Y");
}

CString Amount(double bytes, const CPlanUnit& unit, bool roundDown = false) {
    return FormatPlanAmount(bytes, unit, roundDown) + " " + unit.name;
}

// How many programs the table names; the rest join "other".
constexpr std::size_t LISTED_PROGRAMS = 10;

// "Firefox: 3.10 GB 38.2 % (3.00 / 0.10)": bytes, share of the period, received / sent, short
// enough for the table's two columns; the table's title names the figures.
CString ProgramEntry(const std::string& name, const CAppsFigure& figure, double period,
                     const CPlanUnit& unit) {
    CString share;
    share.Format("%.1f", period > 0.0 ? figure.Total() * 100.0 / period : 0.0);
    return CString(name) + ": " + Amount(figure.Total(), unit) + " " + share + " % (" +
           FormatPlanAmount(figure.received, unit, false) + " / " +
           FormatPlanAmount(figure.sent, unit, false) + ")";
}

// The period's programs, the largest first, and what no listed program owns; without the
// service, one line that says how to start it.
void AddPrograms(const CHistory& history, const CPlanUnit& unit, CChart& chart) {
    const CAppsPeriod& programs = history.Programs();
    const bool missing = history.GetService() == CHistory::SERVICE_MISSING;
    if (!programs.HasFigures()) {
        if (missing)
            chart.tableTitle =
                "Zahlen je Programm brauchen den Dienst darvik-apps: sudo systemctl enable --now "
                "darvik-apps";
        return;
    }
    chart.tableTitle = CString("Programme: gesamt, Anteil (empfangen / gesendet)") +
                       (missing ? "; der Dienst darvik-apps l\xc3\xa4uft nicht" : "");
    const double period = programs.Received() + programs.Sent();
    CAppsFigure rest;
    for (const CAppsFigure& figure : programs.Largest(LISTED_PROGRAMS, rest))
        chart.table.push_back(ProgramEntry(ShownName(figure, "Andere Benutzer"), figure, period, unit));
    chart.table.push_back(ProgramEntry("Sonstiges", rest, period, unit));
}

} // namespace

CChart FormatHistoryChart(const CHistory& history, const CPlan& plan, const CString& countedLinks) {
    CChart chart;
    chart.lowerName = "Empfangen";
    chart.upperName = "Gesendet";
    for (const CHistoryDay& day : history.Days()) {
        CChartBar bar;
        bar.lower = day.received;
        bar.upper = day.sent;
        bar.label.Format("%d", day.date.GetDay());
        bar.current = day.today;
        chart.bars.push_back(bar);
    }
    chart.top = history.LargestDay();

    const CPlanUnit& unit = plan.GetUnit();
    const double used = history.PeriodReceived() + history.PeriodSent();
    CString line = "Zeitraum " + FormatSpan(history.PeriodFirst(), history.PeriodLast()) + ": " +
                   Amount(used, unit) + " (empfangen " +
                   FormatPlanAmount(history.PeriodReceived(), unit, false) + ", gesendet " +
                   FormatPlanAmount(history.PeriodSent(), unit, false) + ")";
    chart.lines.push_back(line);

    if (plan.HasLimit()) {
        const CPlanFigures figures = ComputePlanFigures(plan, used, history.Today(), history.FirstDay());
        // The limit spread evenly over the period's days: a day above the line took more than
        // its share. The chart reaches up to the line when no day does.
        chart.line = figures.limit / figures.periodDays;
        chart.lineLabel = "Limit je Tag " + Amount(chart.line, unit, true);
        chart.top = std::max(chart.top, chart.line);
        CString usedLine = "Limit " + plan.FormatLimit() + ": verbraucht " + Amount(figures.used, unit) +
                           " (" + FormatPlanShare(figures) +
                           " %), \xc3\xbc"
                           "brig " +
                           Amount(figures.left, unit, true);
        // Past the limit, how far over it the period is stands beside the left of zero.
        if (figures.over > 0.0)
            usedLine += ", " + Amount(figures.over, unit) +
                        " dar\xc3\xbc"
                        "ber";
        chart.lines.push_back(usedLine);
        CString days;
        days.Format("%d", figures.daysLeft);
        chart.lines.push_back("Budget " + Amount(figures.budget, unit, true) + " je Tag f\xc3\xbcr " + days +
                              (figures.daysLeft == 1 ? " Tag" : " Tage") + ", Hochrechnung " +
                              Amount(figures.estimate, unit));
    }
    if (!history.Unreadable().empty()) {
        CString count;
        count.Format("%zu", history.Unreadable().size());
        chart.lines.push_back("Nicht lesbar: " + count + " Tagesdatei" +
                              (history.Unreadable().size() == 1 ? "" : "en") + ", erste " +
                              history.Unreadable().front().c_str());
    }
    chart.lines.push_back(countedLinks);

    chart.listTitle = "Fr\xc3\xbchere Zeitr\xc3\xa4ume";
    for (const CHistoryPeriod& period : history.Earlier()) {
        CString entry = FormatSpan(period.first, period.last) + ": ";
        entry += period.files > 0 ? Amount(period.received + period.sent, unit) : CString("keine Daten");
        chart.list.push_back(entry);
    }
    AddPrograms(history, unit, chart);
    return chart;
}
