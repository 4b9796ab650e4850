#pragma once
// The shared selection as a link source's filter: the source decides its links by it on the
// collection thread, and the links it sees are copied, at every change, to a guarded board the
// main thread reads for the line that says what is counted.

#include "links/LinkSelection.h"
#include "links/SharedSelection.h"
#include "platform/pdh/LinkSource.h"

#include <atomic>
#include <mutex>
#include <vector>

// The machine's links as the collection thread last saw them.
class CSeenLinks {
public:
    // Any thread: the links from now on.
    void Set(const std::vector<SLinkName>& links);
    // The links, when they changed since the last call: true then.
    bool TakeChanged(std::vector<SLinkFacts>& links);

private:
    std::mutex m_lock;
    std::vector<SLinkFacts> m_links;
    bool m_set = false; // the links were set at least once
    std::atomic<bool> m_changed{false};
};

class CSelectionFilter : public ILinkFilter {
public:
    CSelectionFilter(const CSharedSelection& shared, CSeenLinks& seen)
        : m_shared(shared), m_reader(shared), m_seen(seen) {}

    const std::atomic<std::uint64_t>& Generation() const override { return m_shared.GenerationCounter(); }
    void Refresh() override { m_reader.Refresh(); }
    bool IsSelected(std::string_view name, bool pointToPoint) const override {
        return m_reader.IsSelected(name, pointToPoint);
    }
    void LinksChanged(const std::vector<SLinkName>& links) override { m_seen.Set(links); }

private:
    const CSharedSelection& m_shared;
    CSelectionReader m_reader;
    CSeenLinks& m_seen;
};
