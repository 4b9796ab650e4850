#pragma once
// The headless backend with watches served as the program's loops serve them: RunUntil polls
// every watch's descriptor for its events until its deadline and calls the watch back with
// what came (0 when the deadline passed).

#include "platform/ui/headless/HeadlessBackend.h"

#include <cstdint>
#include <functional>
#include <map>

namespace darvik::test {

class CWatchingBackend : public CHeadlessBackend {
public:
    UINT_PTR AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) override;
    void UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) override;
    void RemoveWatch(UINT_PTR id) override;

    // Serves the watches until `done` holds, at most `seconds`; whether it held. `tick` runs
    // between rounds, every 500 ms, as the dialog's timer would.
    bool RunUntil(const std::function<bool()>& done, int seconds = 30,
                  const std::function<void()>& tick = {});
    std::size_t Watches() const { return m_watches.size(); }
    // From now on AddWatch fails, as in a backend that cannot watch descriptors.
    void RefuseWatches() { m_refuse = true; }

private:
    struct SWatch {
        int fd;
        short events;
        std::uint64_t deadline;
        WatchCallback callback;
    };
    std::map<UINT_PTR, SWatch> m_watches;
    UINT_PTR m_next = 1;
    bool m_refuse = false;
};

} // namespace darvik::test
