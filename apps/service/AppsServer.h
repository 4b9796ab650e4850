#pragma once
// The service's Unix socket: one request per connection, answered and closed. It knows each
// client by SO_PEERCRED, reads at most one bounded line, holds at most MAX_CONNECTIONS at
// once (more wait in the listen backlog) and drops any connection after APPS_DEADLINE_MS
// without a request, or with its answer still unread.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class CAppsServer {
public:
    static constexpr std::size_t MAX_CONNECTIONS = 32;

    // The answer to "counts" for a client of the given uid.
    using Answer = std::function<std::string(std::uint32_t uid)>;

    explicit CAppsServer(Answer answer);
    ~CAppsServer();
    CAppsServer(const CAppsServer&) = delete;
    CAppsServer& operator=(const CAppsServer&) = delete;

    // Listens at `path`, replacing a socket left there, readable and writable by every user,
    // with its descriptors in `epoll`; false with Error() set.
    bool Listen(const std::string& path, int epoll);
    const std::string& Error() const { return m_error; }
    // Handles an event of `epoll` when the descriptor is one of the server's.
    bool Handle(int fd, std::uint32_t events);
    std::size_t Connections() const { return m_connections.size(); }

private:
    struct SConnection {
        int fd = -1;
        std::uint32_t uid = 0;
        std::string request;
        std::string answer;
        std::size_t sent = 0;
        bool answering = false;
        std::int64_t deadline = 0; // ms, CLOCK_MONOTONIC
    };

    void Accept();
    void Read(SConnection& connection);
    void Write(SConnection& connection);
    void Close(int fd);
    void Watch(int fd, std::uint32_t events, bool add);
    void Expire();
    void ArmTimer();

    Answer m_answer;
    std::string m_error;
    std::string m_path;
    int m_epoll = -1;
    int m_listen = -1;
    int m_timer = -1;
    bool m_accepting = false;
    std::unordered_map<int, SConnection> m_connections;
};
