#pragma once
// The period's per-program figures as the metrics give them: each program by the name it is
// shown by, other users' programs as "other users", and what no program owns as "other".

#include "apps/AppsPeriod.h"
#include "metrics/MetricsText.h"

#include <vector>

// Empty when `period` has no figures of the service: then the metrics have no program series.
std::vector<CMetricsProgram> MetricsPrograms(const CAppsPeriod& period);
