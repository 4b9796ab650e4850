/*
 * Serves the counts on a Unix stream socket from a caller's epoll loop, with one request and one
 * answer per connection. Listen registers the listening socket and a timer on the given epoll. The
 * caller then passes each ready descriptor to Handle, which returns false for any it does not own.
 * A connection reads its request line, gets its answer from the callback with the peer's uid,
 * writes it and is closed, and the timer closes connections past their deadline. At
 * MAX_CONNECTIONS the listening socket is paused and resumed when a connection closes.
 */
#include "apps/service/AppsServer.h"

#include "apps/protocol/AppsAnswer.h"
#include "apps/protocol/AppsProtocol.h"
#include "apps/protocol/AppsRequest.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Connections beyond the ones served wait here; the kernel refuses more.
constexpr int BACKLOG = 64;

// Milliseconds on the monotonic clock, the clock the timer uses with absolute times, so deadlines
// and timer values compare directly.
std::int64_t NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

CAppsServer::CAppsServer(Answer answer) : m_answer(std::move(answer)) {}

CAppsServer::~CAppsServer() {
    for (auto& [fd, connection] : m_connections)
        close(fd);
    if (m_timer >= 0)
        close(m_timer);
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.c_str());
    }
}

bool CAppsServer::Listen(const std::string& path, int epoll) {
    m_epoll = epoll;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        m_error = "the socket path is empty or too long: " + path;
        return false;
    }
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Only a socket is replaced, never a file of another kind that happens to be there.
    struct stat info = {};
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        unlink(path.c_str());
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_listen < 0 || m_timer < 0 ||
        bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        m_error = "cannot make the socket " + path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    // Mode 0666 lets any local user connect; what each one gets is chosen by the peer's uid.
    if (chmod(path.c_str(), 0666) != 0 || listen(m_listen, BACKLOG) != 0) {
        m_error = "cannot listen on the socket " + path + ": " + std::strerror(errno);
        return false;
    }
    Watch(m_listen, EPOLLIN, true);
    Watch(m_timer, EPOLLIN, true);
    m_accepting = true;
    return true;
}

bool CAppsServer::Handle(int fd, std::uint32_t events) {
    if (fd == m_listen) {
        Accept();
        return true;
    }
    if (fd == m_timer) {
        std::uint64_t expirations = 0;
        // The timer is non-blocking, so this drains the expiration count until read fails, leaving
        // the timer no longer ready.
        while (read(m_timer, &expirations, sizeof(expirations)) > 0) {
        }
        Expire();
        return true;
    }
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return false;
    SConnection& connection = it->second;
    if (connection.answering)
        Write(connection);
    else if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        Read(connection);
    return true;
}

void CAppsServer::Accept() {
    while (m_connections.size() < MAX_CONNECTIONS) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        ucred peer = {};
        socklen_t size = sizeof(peer);
        // A connection whose peer credentials cannot be read is closed, since its answer depends
        // on the uid.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) {
            close(fd);
            continue;
        }
        SConnection& connection = m_connections[fd];
        connection.fd = fd;
        connection.uid = peer.uid;
        connection.deadline = NowMs() + APPS_DEADLINE_MS;
        Watch(fd, EPOLLIN | EPOLLRDHUP, true);
    }
    // Full: the listening socket rests until a connection ends.
    if (m_connections.size() >= MAX_CONNECTIONS && m_accepting) {
        // Modifying to no events keeps the socket in epoll but silent, and new clients wait in the
        // kernel backlog.
        Watch(m_listen, 0, false);
        m_accepting = false;
    }
    ArmTimer();
}

void CAppsServer::Read(SConnection& connection) {
    char bytes[APPS_REQUEST_MAX];
    // A request that stays Incomplete is under APPS_REQUEST_MAX bytes, so room is at least 1. A
    // recv of 0 bytes means the peer closed, and the connection ends unanswered.
    const std::size_t room = APPS_REQUEST_MAX - connection.request.size();
    const ssize_t got = recv(connection.fd, bytes, room, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        Close(connection.fd);
        return;
    }
    connection.request.append(bytes, static_cast<std::size_t>(got));
    std::string reason;
    switch (ParseAppsRequest(connection.request, reason)) {
    case AppsRequest::Incomplete:
        return;
    case AppsRequest::Counts:
        connection.answer = m_answer(connection.uid);
        break;
    case AppsRequest::Bad:
        connection.answer = WriteAppsError(reason);
        break;
    }
    connection.answering = true;
    // The deadline restarts, giving the client a fresh APPS_DEADLINE_MS to read the answer.
    // Writing at once often sends it without waiting for EPOLLOUT.
    connection.deadline = NowMs() + APPS_DEADLINE_MS;
    Watch(connection.fd, EPOLLOUT, false);
    ArmTimer();
    Write(connection);
}

void CAppsServer::Write(SConnection& connection) {
    // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE. A full send and an error both end
    // in Close, which erases the connection, so no caller may use the reference after Write.
    while (connection.sent < connection.answer.size()) {
        const ssize_t put = send(connection.fd, connection.answer.data() + connection.sent,
                                 connection.answer.size() - connection.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (put <= 0)
            break;
        connection.sent += static_cast<std::size_t>(put);
    }
    Close(connection.fd);
}

void CAppsServer::Close(int fd) {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    m_connections.erase(fd);
    // Falling below the cap again re-enables the listening socket before the waiting connections
    // are taken.
    if (!m_accepting && m_connections.size() < MAX_CONNECTIONS) {
        Watch(m_listen, EPOLLIN, false);
        m_accepting = true;
        // Connections that waited in the backlog meanwhile.
        Accept();
    }
    ArmTimer();
}

void CAppsServer::Watch(int fd, std::uint32_t events, bool add) {
    epoll_event event = {};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(m_epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
}

void CAppsServer::Expire() {
    const std::int64_t now = NowMs();
    // Due descriptors are gathered first because Close erases from m_connections while the loop
    // would still be walking it.
    std::vector<int> late;
    for (const auto& [fd, connection] : m_connections) {
        if (connection.deadline <= now)
            late.push_back(fd);
    }
    for (int fd : late)
        Close(fd);
    ArmTimer();
}

// The timer runs only while there are connections, for the earliest deadline among them.
void CAppsServer::ArmTimer() {
    itimerspec when = {};
    if (!m_connections.empty()) {
        std::int64_t earliest = INT64_MAX;
        for (const auto& [fd, connection] : m_connections)
            earliest = std::min(earliest, connection.deadline);
        // An absolute monotonic time: an earliest deadline of 12345 ms becomes 12 s and 345000000
        // ns, and a deadline already past fires at once.
        when.it_value.tv_sec = earliest / 1000;
        when.it_value.tv_nsec = (earliest % 1000) * 1000000;
        // An all-zero it_value would disarm the timer instead of firing it, so a deadline of 0 ms
        // becomes 1 ns.
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
            when.it_value.tv_nsec = 1;
    }
    timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
}
