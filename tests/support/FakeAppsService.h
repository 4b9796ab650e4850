#pragma once
// A stand-in for the per-program service: a Unix socket in a directory of the test's own that
// answers each connection with the text the test gives, on a thread of its own, and counts the
// connections and what they asked. Answer() builds the service's JSON from rows.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace darvik::test {

struct CFakeAppsLink {
    std::uint64_t netns;
    std::uint32_t ifindex;
    std::uint64_t received;
    std::uint64_t sent;
};

struct CFakeAppsRow {
    std::string kind;
    std::string id;
    std::vector<CFakeAppsLink> links;
};

// The service's answer of `epoch` with `rows`.
std::string AppsAnswerText(const std::string& epoch, const std::vector<CFakeAppsRow>& rows);

class CFakeAppsService {
public:
    // Listens on `path` (created anew).
    explicit CFakeAppsService(std::string path);
    ~CFakeAppsService();
    CFakeAppsService(const CFakeAppsService&) = delete;
    CFakeAppsService& operator=(const CFakeAppsService&) = delete;

    // What each following connection gets; SILENT: read the request, answer nothing, hold the
    // connection until the client goes.
    static constexpr const char* SILENT = "";
    void SetAnswer(std::string text);
    // The same, from rows.
    void SetRows(const std::string& epoch, const std::vector<CFakeAppsRow>& rows);

    const std::string& Path() const { return m_path; }
    int Connections() const { return m_connections.load(); }
    // The requests received so far, in order.
    std::vector<std::string> Requests() const;

private:
    void Serve();

    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::string m_answer;
    std::vector<std::string> m_requests;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace darvik::test
