#pragma once
// The selection as two threads see it: its words are fixed at start, the names that
// NetworkManager reports as metered are replaced by the main thread as they change, and the
// collection thread decides per link. A pass checks one generation number; only after a change
// does it take the guard and copy the names.

#include "links/LinkSelection.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CSharedSelection {
public:
    explicit CSharedSelection(CLinkSelection selection = CLinkSelection())
        : m_selection(std::move(selection)) {}

    const CLinkSelection& Selection() const { return m_selection; }
    // Main thread: the metered names from now on; nothing changes when they are the same.
    void SetMetered(std::vector<std::string> names);
    // Moves on with every change of the metered names.
    std::uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }
    // The number itself, for a reader that checks it without a call.
    const std::atomic<std::uint64_t>& GenerationCounter() const { return m_generation; }
    // The metered names, sorted, and the generation they belong to.
    std::uint64_t CopyMetered(std::vector<std::string>& names) const;

private:
    const CLinkSelection m_selection;
    mutable std::mutex m_lock;
    std::vector<std::string> m_metered; // sorted, each once
    std::atomic<std::uint64_t> m_generation{0};
};

// One thread's view of a shared selection: the metered names as of its last Refresh.
class CSelectionReader {
public:
    explicit CSelectionReader(const CSharedSelection& shared) : m_shared(shared) { Refresh(); }

    // Takes the metered names anew when they changed since the last call: true then, and
    // every link has to be decided again.
    bool Refresh();
    bool IsMetered(std::string_view name) const;
    bool IsSelected(std::string_view name, bool pointToPoint) const;

private:
    const CSharedSelection& m_shared;
    std::uint64_t m_generation = UINT64_MAX;
    std::vector<std::string> m_metered;
};
