#pragma once
// Which links a query counts, when the program chooses them: the filter that decides, and the
// starting points of a connection that an earlier run counted, for a restart to go on with.

#include "platform/pdh/LinkSource.h"
#include "platform/pdh/Pdh.h"

#include <cstdint>
#include <string>
#include <vector>

struct CLinkRules {
    // Empty: every point-to-point link counts.
    LinkFilterFactory filter;
    // The connection an earlier run counted, as its boot and network namespace name it, and
    // where its links began: a link of it that joins and does not count whole begins there.
    std::string resumedBootId;
    std::uint64_t resumedNetnsCookie = 0;
    std::vector<PDH_LINK_INFO> resumedLinks;
};

// Opens a query on live data, as PdhOpenQueryA does, whose links `rules` choose.
PDH_STATUS PdhOpenQueryWithRules(const CLinkRules& rules, HQUERY* query);
