#include "platform/pdh/LinkSum.h"

void CLinkSum::Open(const std::vector<LinkCounts>& links) {
    *this = CLinkSum();
    m_links = links.size();
    for (const LinkCounts& link : links)
        if (m_connection == 0 || link.ifindex < m_connection)
            m_connection = link.ifindex;
}

void CLinkSum::Apply(const LinkEvent& event) {
    if (event.kind == LinkEvent::REMOVED) {
        if (m_links > 0)
            --m_links;
        m_goneReceived += event.link.received;
        m_goneSent += event.link.sent;
        return;
    }
    // A link while none exists begins a new connection, unless the last one began after the
    // last sample: then nobody has seen its 0 yet and the new link simply joins it.
    if (m_links++ > 0 || m_zeroPending)
        return;
    if (m_goneReceived != m_shownReceived || m_goneSent != m_shownSent) {
        m_flushReceived = m_goneReceived;
        m_flushSent = m_goneSent;
        m_flushConnection = m_connection;
        m_flushPending = true;
    }
    m_connection = event.link.ifindex;
    m_goneReceived = m_goneSent = 0;
    m_zeroPending = true;
}

void CLinkSum::Sum(const std::vector<LinkCounts>& links, std::uint64_t& received, std::uint64_t& sent) {
    if (m_flushPending) {
        m_flushPending = false;
        received = m_flushReceived;
        sent = m_flushSent;
        m_shownConnection = m_flushConnection;
        m_shownReceived = received;
        m_shownSent = sent;
        return;
    }
    m_shownConnection = m_connection;
    if (m_zeroPending) {
        m_zeroPending = false;
        received = sent = 0;
    } else {
        received = m_goneReceived;
        sent = m_goneSent;
        for (const LinkCounts& link : links) {
            received += link.received;
            sent += link.sent;
        }
    }
    m_shownReceived = received;
    m_shownSent = sent;
}
