#pragma once
// darvik-apps: counts the traffic of each cgroup per link with the BPF counter, names the
// cgroups as they appear, folds those that are gone into per-name totals, and answers clients
// on its socket. It sleeps in one epoll wait and wakes only for a new row's event, a client
// or a signal to stop.

#include "apps/service/AppsOptions.h"
#include "apps/service/AppsServer.h"
#include "apps/service/AppsTotals.h"
#include "apps/service/BpfCounter.h"
#include "apps/service/CgroupNames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAppsService {
public:
    CAppsService();
    ~CAppsService();
    CAppsService(const CAppsService&) = delete;
    CAppsService& operator=(const CAppsService&) = delete;

    // Attaches the counter and listens; false with Error() set.
    bool Open(const CAppsOptions& options);
    const std::string& Error() const { return m_error; }
    // Serves until SIGTERM or SIGINT; the exit status.
    int Run();

    // The answer for a client of `uid`, as JSON.
    std::string Answer(std::uint32_t uid);

private:
    void OnEvents();
    // Names the rows' cgroups not named yet and folds the rows of cgroups that are gone.
    std::vector<CAppsCounts> Refresh();
    void SayOverflow();

    std::string m_error;
    std::string m_epoch;
    std::int64_t m_started = 0;
    int m_epoll = -1;
    int m_signals = -1;
    CBpfCounter m_counter;
    CAppsTotals m_totals;
    std::unique_ptr<CCgroupNames> m_names;
    CAppsServer m_server;
    bool m_saidOverflow = false;
};
