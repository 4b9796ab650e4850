#pragma once
// The BPF programs, loaded and attached at a cgroup directory through BPF links, which the
// kernel lets sit beside the programs systemd attaches there and removes with this process.
// Reads the count table and the ring of new rows.

#include "apps/service/AppsCounter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct apps_counter;
struct ring_buffer;

class CBpfCounter {
public:
    struct SEntry {
        apps_key key;
        apps_counts counts;
    };

    CBpfCounter() = default;
    ~CBpfCounter();
    CBpfCounter(const CBpfCounter&) = delete;
    CBpfCounter& operator=(const CBpfCounter&) = delete;

    // Loads the programs and attaches them at the cgroup directory; false with Error() set.
    bool Open(const std::string& cgroupDir);
    const std::string& Error() const { return m_error; }

    // A descriptor that turns readable when the ring holds events.
    int EventFd() const;
    // Takes the ring's events: the cgroup id of each new row.
    void TakeEvents(const std::function<void(std::uint64_t)>& onCgroup);

    // The whole count table.
    std::vector<SEntry> Entries() const;
    void Remove(const apps_key& key);
    // Inserts that failed because the table was full.
    std::uint64_t Overflow() const;

private:
    static int OnEvent(void* context, void* data, std::size_t size);
    bool Fail(const std::string& what, int error);

    apps_counter* m_skel = nullptr;
    ring_buffer* m_ring = nullptr;
    int m_cgroup = -1;
    std::string m_error;
    const std::function<void(std::uint64_t)>* m_onCgroup = nullptr;
};
