/*
 * Lists each program of the period under its shown name, then adds "other" for the traffic no
 * program owns.
 */
#include "metrics/MetricsPrograms.h"

std::vector<CMetricsProgram> MetricsPrograms(const CAppsPeriod& period) {
    std::vector<CMetricsProgram> programs;
    if (!period.HasFigures())
        return programs;
    for (const CAppsFigure& figure : period.Programs())
        programs.push_back({ShownName(figure, "other users"), figure.received, figure.sent});
    programs.push_back({"other", period.OtherReceived(), period.OtherSent()});
    return programs;
}
