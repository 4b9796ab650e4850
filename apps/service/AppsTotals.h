#pragma once
// The counts by name: what the cgroups that are gone left behind, kept for the service's life,
// and the answer's rows built from them and the live count table.

#include "apps/protocol/AppsProtocol.h"
#include "apps/service/CgroupRowName.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// One row of the count table with its cgroup's name.
struct CAppsCounts {
    CCgroupRowName name;
    std::uint64_t netns = 0;
    std::uint32_t ifindex = 0;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    std::uint64_t rxPackets = 0;
    std::uint64_t txPackets = 0;
};

class CAppsTotals {
public:
    // At most this many names keep totals of their own; the counts of a name beyond them go to
    // the row "unnamed" of its user, and each such fold is counted.
    static constexpr std::size_t NAMES_MAX = 4096;

    // Adds a gone cgroup's counts on a link to its name's totals for good.
    void Fold(const CAppsCounts& counts);
    // The rows a client of `client` may read: the totals and the live counts, by name, with
    // the rows of other users summed into one "others" row. Root reads every row.
    std::vector<CAppsRow> Rows(const std::vector<CAppsCounts>& live, std::uint32_t client) const;
    // Folds that found the names full.
    std::uint64_t Overflow() const { return m_overflow; }

private:
    using Links = std::map<std::pair<std::uint64_t, std::uint32_t>, CAppsLink>;

    static void Add(Links& links, const CAppsCounts& counts);

    std::map<CCgroupRowName, Links> m_folded;
    std::uint64_t m_overflow = 0;
};
