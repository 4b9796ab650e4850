/*
 * Keeps one received and one sent byte counter, registers both with a single query and then starts
 * that query, so the counters and the link rules are in place before it runs. Every read and write
 * of the counters' fields holds CPerfByteCounter::s_guard, a static guard shared by both counters,
 * so figures read together in one call belong to the same moment. The accounting adds to the
 * totals or zeroes them under the same guard. WatchLinkEvents hands the query's event handle to
 * the window backend, whose watch callback passes each notice back to the query, and the
 * destructor takes that watch away again.
 */
#include "counters/TrafficMonitor.h"

#include "platform/afx/WindowBackend.h"

#include <poll.h>

// The counters are added and the rules set before Start, so the query has both from its first
// pass.
CTrafficMonitor::CTrafficMonitor(CLinkRules rules) {
    m_query.AddCounter(&m_received);
    m_query.AddCounter(&m_sent);
    m_query.SetLinkRules(std::move(rules));
    m_query.Start();
}

CTrafficMonitor::~CTrafficMonitor() {
    UnwatchLinkEvents();
}

bool CTrafficMonitor::WatchLinkEvents() {
    // A repeat call after a handle was once found returns at once, so a second watch is never
    // added.
    if (m_watchTried)
        return true;
    const int fd = m_query.GetEventHandle();
    // A negative handle means there is nothing to watch yet; m_watchTried stays false, so a later
    // call tries again.
    if (fd < 0)
        return false;
    // Set before AddWatch, so every later call returns true without asking the backend again,
    // whatever AddWatch gave back.
    m_watchTried = true;
    // The callback only takes the notices into the link table; the next pass counts them.
    m_watch = GetWindowBackend().AddWatch(fd, POLLIN, IWindowBackend::WATCH_NO_DEADLINE,
                                          [this](short /*revents*/) { m_query.ProcessEvents(); });
    return true;
}

void CTrafficMonitor::UnwatchLinkEvents() {
    // Zero stands for no watch, so calling this twice, or when no watch was set, removes nothing;
    // m_watchTried is left set, so a later WatchLinkEvents returns true without watching again.
    if (m_watch != 0)
        GetWindowBackend().RemoveWatch(m_watch);
    m_watch = 0;
}

void CTrafficMonitor::GetTotals(double& received, double& sent) {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    received = m_received.m_total;
    sent = m_sent.m_total;
}

void CTrafficMonitor::GetConnection(double& receivedValue, double& sentValue, double& receivedRate,
                                    double& sentRate) {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    receivedValue = m_received.m_lastValue;
    sentValue = m_sent.m_lastValue;
    receivedRate = m_received.m_rate;
    sentRate = m_sent.m_rate;
}

void CTrafficMonitor::AddToTotals(double received, double sent) {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    m_received.m_total += received;
    m_sent.m_total += sent;
}

void CTrafficMonitor::ResetTotals() {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    m_received.m_total = 0.0;
    m_sent.m_total = 0.0;
}

void CTrafficMonitor::GetSnapshot(CTrafficSnapshot& snapshot) {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    snapshot.totalReceived = m_received.m_total;
    snapshot.totalSent = m_sent.m_total;
    snapshot.valueReceived = m_received.m_lastValue;
    snapshot.valueSent = m_sent.m_lastValue;
    snapshot.rateReceived = m_received.m_rate;
    snapshot.rateSent = m_sent.m_rate;
    // The connection is taken from the received counter alone.
    snapshot.connection = m_received.m_connection;
}

bool CTrafficMonitor::GetFirstUpdate(PDH_CONNECTION_INFO& connection, double& received, double& sent) {
    std::lock_guard lock(CPerfByteCounter::s_guard);
    // Until both counters have had a first update the outputs are left as they were and false
    // comes back.
    if (!m_received.m_hasFirst || !m_sent.m_hasFirst)
        return false;
    connection = m_received.m_firstConnection;
    received = m_received.m_firstValue;
    sent = m_sent.m_firstValue;
    return true;
}
