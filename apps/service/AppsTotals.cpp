/*
 * Keeps the totals of gone cgroups by name and link, and merges them with the live rows into one
 * client's answer. Fold stores every name unfiltered, and Rows applies the uid filter only when an
 * answer is built.
 */
#include "apps/service/AppsTotals.h"

void CAppsTotals::Add(Links& links, const CAppsCounts& counts) {
    // Links are keyed by network namespace and interface index; operator[] makes a zeroed link on
    // first use, which is why netns and ifindex are set on every add.
    CAppsLink& link = links[{counts.netns, counts.ifindex}];
    link.netns = counts.netns;
    link.ifindex = counts.ifindex;
    link.rxBytes += counts.rxBytes;
    link.txBytes += counts.txBytes;
    link.rxPackets += counts.rxPackets;
    link.txPackets += counts.txPackets;
}

void CAppsTotals::Fold(const CAppsCounts& counts) {
    auto row = m_folded.find(counts.name);
    if (row == m_folded.end()) {
        if (m_folded.size() >= NAMES_MAX) {
            ++m_overflow;
            CAppsCounts unnamed = counts;
            // The overflow bucket keeps the user: the excess of uid 1000 goes to the "unnamed" row
            // of uid 1000.
            unnamed.name = {AppsRowKind::Unit, "unnamed", counts.name.uid};
            Add(m_folded[unnamed.name], unnamed);
            return;
        }
        row = m_folded.emplace(counts.name, Links()).first;
    }
    Add(row->second, counts);
}

std::vector<CAppsRow> CAppsTotals::Rows(const std::vector<CAppsCounts>& live, std::uint32_t client) const {
    const auto visible = [client](const CCgroupRowName& name) {
        // Root (client 0) and rows without a uid are visible to all; client 1000 sees uid 1000 and
        // uid-less rows, while the rows of uid 1001 are summed into "others".
        return client == 0 || !name.uid || *name.uid == client;
    };
    std::map<CCgroupRowName, Links> rows;
    Links others;
    for (const auto& [name, links] : m_folded) {
        Links& into = visible(name) ? rows[name] : others;
        for (const auto& [key, link] : links)
            Add(into,
                {name, link.netns, link.ifindex, link.rxBytes, link.txBytes, link.rxPackets, link.txPackets});
    }
    for (const CAppsCounts& counts : live)
        Add(visible(counts.name) ? rows[counts.name] : others, counts);

    std::vector<CAppsRow> answer;
    for (auto& [name, links] : rows) {
        CAppsRow row{name.kind, name.id, name.uid, {}};
        for (auto& [key, link] : links)
            row.links.push_back(link);
        answer.push_back(std::move(row));
    }
    if (!others.empty()) {
        CAppsRow row{AppsRowKind::Others, "", std::nullopt, {}};
        for (auto& [key, link] : others)
            row.links.push_back(link);
        answer.push_back(std::move(row));
    }
    return answer;
}
