#include "platform/ui/terminal/SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> g_writeEnd{-1};

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe loses the byte; the signals already queued are handled all the same.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

CSignalPipe::CSignalPipe(std::vector<int> signals) : m_signals(std::move(signals)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read = ends[0];
    m_write = ends[1];
    m_outerWrite = g_writeEnd.exchange(m_write);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    // Other threads' calls go on after the handler: only the loop's poll is meant to wake.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    m_former.resize(m_signals.size());
    for (std::size_t i = 0; i < m_signals.size(); ++i)
        sigaction(m_signals[i], &action, &m_former[i]);
}

CSignalPipe::~CSignalPipe() {
    if (m_read < 0)
        return;
    for (std::size_t i = 0; i < m_signals.size(); ++i)
        sigaction(m_signals[i], &m_former[i], nullptr);
    g_writeEnd.store(m_outerWrite);
    close(m_read);
    close(m_write);
}

std::vector<int> CSignalPipe::Take() {
    std::vector<int> taken;
    unsigned char bytes[64];
    ssize_t got;
    while (m_read >= 0 && (got = read(m_read, bytes, sizeof bytes)) > 0)
        taken.insert(taken.end(), bytes, bytes + got);
    return taken;
}
