/*
 * Serves fixed JSON answers to tests over a Unix stream socket. A background thread handles one
 * connection at a time: it reads one request line, records it and sends the text set by SetAnswer
 * or SetRows. A mutex guards the answer and the recorded requests, which the test thread also
 * touches. A pipe wakes the thread to stop. The destructor writes to that pipe, joins the thread
 * and removes the socket path. An empty answer holds the client without a reply.
 */
#include "tests/support/FakeAppsService.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

namespace darvik::test {

// Builds the JSON answer by string concatenation: rows and links are comma-separated, packet
// counts are fixed at 1, and a newline ends the text.
std::string AppsAnswerText(const std::string& epoch, const std::vector<CFakeAppsRow>& rows) {
    std::string text =
        R"({"version":1,"epoch":")" + epoch + R"(","started":1765980000,"overflow":0,"rows":[)";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text += (r ? "," : "") + std::string(R"({"kind":")") + rows[r].kind + R"(","id":")" + rows[r].id +
                R"(","links":[)";
        for (std::size_t l = 0; l < rows[r].links.size(); ++l) {
            const CFakeAppsLink& link = rows[r].links[l];
            text += (l ? "," : "") + std::string(R"({"netns":)") + std::to_string(link.netns) +
                    R"(,"ifindex":)" + std::to_string(link.ifindex) + R"(,"rx_bytes":)" +
                    std::to_string(link.received) + R"(,"tx_bytes":)" + std::to_string(link.sent) +
                    R"(,"rx_packets":1,"tx_packets":1})";
        }
        text += "]}";
    }
    return text + "]}\n";
}

CFakeAppsService::CFakeAppsService(std::string path) : m_path(std::move(path)) {
    ::unlink(m_path.c_str());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and at most size-1 bytes are copied, so a long path is cut short
    // but stays terminated.
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 8) != 0 || ::pipe(m_wake) != 0)
        throw std::runtime_error("cannot listen on " + m_path);
    // The thread starts only after the socket and pipe exist, since Serve polls both.
    m_thread = std::thread([this] { Serve(); });
}

CFakeAppsService::~CFakeAppsService() {
    // A byte on the pipe makes poll in Serve return with the wake end readable, which ends the
    // loop. The join waits for that before the descriptors are closed.
    const char stop = 1;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::unlink(m_path.c_str());
}

void CFakeAppsService::SetAnswer(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(text);
}

void CFakeAppsService::SetRows(const std::string& epoch, const std::vector<CFakeAppsRow>& rows) {
    SetAnswer(AppsAnswerText(epoch, rows));
}

std::vector<std::string> CFakeAppsService::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void CFakeAppsService::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // A stop request wins over a pending connection.
        if (fds[1].revents != 0)
            return;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // One line, as the service reads it.
        std::string request;
        char c = 0;
        // At most 64 bytes are read, up to and including the newline. A client that closes early
        // leaves a shorter request.
        while (request.size() < 64 && ::read(client, &c, 1) == 1) {
            request += c;
            if (c == '\n')
                break;
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            answer = m_answer;
        }
        // Counted before the answer goes out: a client that has its answer finds itself counted.
        ++m_connections;
        if (answer.empty()) {
            // Silent: held until the client closes its end or the service stops.
            pollfd wait[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(wait, 2, -1);
        } else {
            (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

} // namespace darvik::test
