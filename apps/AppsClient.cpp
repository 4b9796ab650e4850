/*
 * Asks the per-program service for its counts over a non-blocking Unix stream socket, with one
 * deadline spanning connect, send and every read. Ask connects, writes the request, reads until
 * the service closes its end, then hands the text to ReadAppsAnswer. WaitFor and Left turn the
 * time remaining into poll timeouts. NetnsCookie keeps OwnNetnsCookie's result after the first
 * call, a 0 included.
 */
#include "apps/AppsClient.h"

#include "apps/protocol/AppsAnswer.h"
#include "apps/protocol/AppsRequest.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef SO_NETNS_COOKIE
#define SO_NETNS_COOKIE 71
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes.
struct CSocket {
    int fd = -1;
    ~CSocket() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Milliseconds left until `deadline`, at least 0.
int Left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped so that a passed deadline gives poll a zero timeout: it checks readiness once and
    // returns.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes; false at the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, Left(deadline));
        if (ready > 0)
            return true;
        // An interrupted poll is retried with the time then left; a timeout or any other error
        // ends the wait.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::uint64_t OwnNetnsCookie() {
    CSocket probe{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    std::uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    if (probe.fd < 0 || ::getsockopt(probe.fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) != 0)
        return 0;
    return cookie;
}

CAppsClient::CAppsClient() {
    const char* path = std::getenv(APPS_SOCKET_ENV);
    m_path = path != nullptr && *path != '\0' ? path : APPS_SOCKET_PATH;
}

std::uint64_t CAppsClient::NetnsCookie() {
    // The flag, not the value, marks the cookie as read, so a kernel that reports 0 is asked only
    // once.
    if (!m_cookieRead) {
        m_cookieRead = true;
        m_cookie = OwnNetnsCookie();
    }
    return m_cookie;
}

IAppsSource::Result CAppsClient::Ask(CAppsAnswer& answer) {
    m_error.clear();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the memcpy below copies along.
    if (m_path.size() >= sizeof address.sun_path) {
        m_error = "the socket's path is too long";
        return NO_SERVICE;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);

    CSocket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        m_error = std::strerror(errno);
        return FAILED;
    }
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        // No one listens at the path: NO_SERVICE, with m_error left empty.
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
            return NO_SERVICE;
        // A full backlog: the connection waits, within the bound.
        if (error != EINPROGRESS && error != EAGAIN) {
            m_error = std::strerror(error);
            return FAILED;
        }
        int status = 0;
        socklen_t size = sizeof status;
        // A non-blocking connect finishes in the background: writability marks its end and
        // SO_ERROR tells whether it succeeded. On a timeout status stays 0, hence the time
        // message; a refusal found here is still NO_SERVICE.
        if (!WaitFor(socket.fd, POLLOUT, deadline) ||
            ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &status, &size) != 0 || status != 0) {
            m_error = status != 0 ? std::strerror(status) : "no connection in time";
            return status == ECONNREFUSED ? NO_SERVICE : FAILED;
        }
    }
    // The request is far smaller than any socket buffer: one write takes it whole.
    const std::string request = AppsCountsRequest();
    // MSG_NOSIGNAL turns a peer that already closed into an error return instead of a SIGPIPE; a
    // short write counts as failure.
    if (::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        m_error = std::strerror(errno);
        return FAILED;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            // Checked after each append, so the text may pass the bound by at most one buffer
            // before the answer is rejected.
            if (text.size() > APPS_ANSWER_MAX) {
                m_error = "an answer beyond its bound";
                return FAILED;
            }
            continue;
        }
        if (n == 0)
            break; // the service closed: the answer is whole
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            m_error = std::strerror(error);
            return FAILED;
        }
        // No data yet: wait out the rest of the same deadline, so a slow service cannot hold the
        // caller past TIMEOUT_MS overall.
        if (!WaitFor(socket.fd, POLLIN, deadline)) {
            m_error = "no answer in time";
            return FAILED;
        }
    }
    if (ReadAppsAnswer(text, answer, m_error) != AppsReply::Counts)
        return FAILED;
    return ANSWERED;
}
