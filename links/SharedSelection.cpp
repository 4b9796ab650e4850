/*
 * SetMetered keeps the metered names sorted and unique, and moves the generation on only when they
 * really change. Each reader compares its own generation with the shared one, copies the names
 * only when the two differ, and then answers by binary search.
 */
#include "links/SharedSelection.h"

#include <algorithm>

void CSharedSelection::SetMetered(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    // Sorting and dropping duplicates make the equality check exact and keep IsMetered's binary
    // search valid: {"wwan0", "ppp0", "wwan0"} becomes {"ppp0", "wwan0"}.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::lock_guard lock(m_lock);
    if (names == m_metered)
        return;
    m_metered = std::move(names);
    m_generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t CSharedSelection::CopyMetered(std::vector<std::string>& names) const {
    const std::lock_guard lock(m_lock);
    names = m_metered;
    // A relaxed load is enough because the guard orders it after SetMetered's increment, so the
    // number returned belongs to the names just copied.
    return m_generation.load(std::memory_order_relaxed);
}

bool CSelectionReader::Refresh() {
    // A reader starts at UINT64_MAX, which differs from the counter's first value of 0, so the
    // Refresh in its constructor always copies.
    if (m_shared.Generation() == m_generation)
        return false;
    m_generation = m_shared.CopyMetered(m_metered);
    return true;
}

bool CSelectionReader::IsMetered(std::string_view name) const {
    return std::binary_search(m_metered.begin(), m_metered.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

bool CSelectionReader::IsSelected(std::string_view name, bool pointToPoint) const {
    return m_shared.Selection().IsSelected({std::string(name), pointToPoint, IsMetered(name)});
}
