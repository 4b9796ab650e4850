/*
 * Records the links the collection thread sees, for the main thread to take up later. Set compares
 * the new list with the stored one under the guard and raises the flag only on a change.
 * TakeChanged checks the flag without the guard and copies the list only when the flag is set.
 */
#include "links/SelectionFilter.h"

#include <algorithm>

void CSeenLinks::Set(const std::vector<SLinkName>& links) {
    std::vector<SLinkFacts> facts;
    facts.reserve(links.size());
    for (const SLinkName& link : links)
        facts.push_back({link.name, link.pointToPoint, false});
    const std::lock_guard lock(m_lock);
    const bool same = std::equal(facts.begin(), facts.end(), m_links.begin(), m_links.end(),
                                 [](const SLinkFacts& a, const SLinkFacts& b) {
                                     return a.name == b.name && a.pointToPoint == b.pointToPoint;
                                 });
    // m_set lets the first Set count as a change even when it brings an empty list, which equals
    // the empty m_links it starts with.
    if (same && m_set)
        return;
    m_set = true;
    m_links = std::move(facts);
    m_changed.store(true, std::memory_order_release);
}

bool CSeenLinks::TakeChanged(std::vector<SLinkFacts>& links) {
    if (!m_changed.load(std::memory_order_acquire))
        return false;
    const std::lock_guard lock(m_lock);
    links = m_links;
    m_changed.store(false, std::memory_order_relaxed);
    return true;
}
