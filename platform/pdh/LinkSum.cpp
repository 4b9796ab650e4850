/*
 * Keeps, for each current link, the counts its counting began at, sorted by ifindex, and sums each
 * link's bytes above that start plus the bytes of links that ended. Open resets the state; Resume
 * supplies starts from an earlier run; Apply records link events; Sum reads the current links.
 * Apply only sets bits in m_pending, and the next Sum acts on them: it takes pending starts, then
 * hands out a stored final sum or a 0 instead of a live sum. Shown reports the starts behind the
 * last Sum, so it follows that Sum with the same links.
 */
#include "platform/pdh/LinkSum.h"

#include <algorithm>

namespace {

// The bytes a link counted since its starting point; never below nothing.
std::uint64_t Counted(std::uint64_t count, std::uint64_t start) {
    return count > start ? count - start : 0;
}

} // namespace

void CLinkSum::Open(const std::vector<LinkCounts>& links, const std::function<bool(int)>& whole) {
    // The reset below would clear the starts given to Resume, which must outlive this Open.
    std::vector<PDH_LINK_INFO> resumed = std::move(m_resumed);
    *this = CLinkSum();
    m_resumed = std::move(resumed);
    for (const LinkCounts& link : links) {
        AddStart(link.ifindex, !whole || whole(link.ifindex));
        // 0 means no connection yet, so the lowest ifindex present names the connection.
        if (m_connection == 0 || link.ifindex < m_connection)
            m_connection = link.ifindex;
    }
}

void CLinkSum::Apply(const LinkEvent& event) {
    const int ifindex = event.link.ifindex;
    if (event.kind == LinkEvent::REMOVED) {
        const auto found = m_starts.begin() + static_cast<long>(StartAt(ifindex));
        if (found == m_starts.end() || found->ifindex != ifindex) {
            // A link the sum never saw still brings its final counts, from 0.
            m_goneReceived += event.link.received;
            m_goneSent += event.link.sent;
            return;
        }
        // A link that leaves before any sum had it counted nothing.
        if (!found->pending) {
            // Only what lies above the start counts: a start of 100 and a final count of 150 add
            // 50.
            m_goneReceived += Counted(event.link.received, found->received);
            m_goneSent += Counted(event.link.sent, found->sent);
        }
        m_starts.erase(found);
        return;
    }
    // Taken before the start is added: only the first link after none existed can begin a
    // connection.
    const bool none = m_starts.empty();
    if (event.join == LinkEvent::FIRST_TIME)
        AddStart(ifindex, event.whole);
    else
        AddStartAgain(event);
    // A link while none exists begins a new connection, unless the last one began after the
    // last sample: then nobody has seen its 0 yet and the new link simply joins it.
    if (!none || (m_pending & ZERO_PENDING) != 0)
        return;
    // The old connection's final sum is queued only if it differs from what was last shown: gone
    // 500 against shown 480 queues 500.
    if (m_goneReceived != m_shownReceived || m_goneSent != m_shownSent) {
        m_flushReceived = m_goneReceived;
        m_flushSent = m_goneSent;
        m_flushConnection = m_connection;
        m_pending |= FLUSH_PENDING;
    }
    m_connection = ifindex;
    m_goneReceived = m_goneSent = 0;
    m_pending |= ZERO_PENDING;
}

void CLinkSum::Resume(const std::vector<PDH_LINK_INFO>& links) {
    m_resumed = links;
}

void CLinkSum::Sum(const std::vector<LinkCounts>& links, std::uint64_t& received, std::uint64_t& sent) {
    m_shownLinks = false;
    // One test in the common pass for everything that happens at a change only.
    if (m_pending != 0) [[unlikely]] {
        // Starts are taken before any early return, so pending starts read this sum's links even
        // when a flush or 0 is shown.
        if ((m_pending & STARTS_PENDING) != 0)
            TakeStarts(links);
        // With both bits set, this Sum shows the old total and the next one the 0.
        if ((m_pending & FLUSH_PENDING) != 0) {
            m_pending &= ~FLUSH_PENDING;
            received = m_flushReceived;
            sent = m_flushSent;
            m_shownConnection = m_flushConnection;
            m_shownReceived = received;
            m_shownSent = sent;
            return;
        }
        if ((m_pending & ZERO_PENDING) != 0) {
            m_pending &= ~ZERO_PENDING;
            m_shownConnection = m_connection;
            received = sent = 0;
            m_shownReceived = m_shownSent = 0;
            return;
        }
    }
    m_shownConnection = m_connection;
    received = m_goneReceived;
    sent = m_goneSent;
    m_shownLinks = true;
    for (const LinkCounts& link : links) {
        // While no start lies above 0, every link counts from 0 and the lookup is skipped.
        const SStart* start = m_anyStart ? FindStart(link.ifindex) : nullptr;
        // Example: 30 gone plus one link at 150 with start 100 gives 80.
        received += start ? Counted(link.received, start->received) : link.received;
        sent += start ? Counted(link.sent, start->sent) : link.sent;
    }
    m_shownReceived = received;
    m_shownSent = sent;
}

DWORD CLinkSum::Shown(const std::vector<LinkCounts>& links, PDH_LINK_INFO* out, DWORD max) const {
    // After a flush or a 0, no link's counts are in the sum.
    if (!m_shownLinks)
        return 0;
    DWORD count = 0;
    for (; count < max && count < links.size(); ++count) {
        const LinkCounts& link = links[count];
        const SStart* start = m_anyStart ? FindStart(link.ifindex) : nullptr;
        // Whole links report a start of 0 even when their SStart holds the counts they joined
        // again at.
        const bool fromZero = start == nullptr || start->whole;
        out[count] = {link.ifindex, fromZero ? 0 : start->received, fromZero ? 0 : start->sent, link.received,
                      link.sent};
    }
    return count;
}

std::size_t CLinkSum::StartAt(int ifindex) const {
    const auto found = std::lower_bound(m_starts.begin(), m_starts.end(), ifindex,
                                        [](const SStart& start, int i) { return start.ifindex < i; });
    return static_cast<std::size_t>(found - m_starts.begin());
}

const CLinkSum::SStart* CLinkSum::FindStart(int ifindex) const {
    const std::size_t at = StartAt(ifindex);
    return at < m_starts.size() && m_starts[at].ifindex == ifindex ? &m_starts[at] : nullptr;
}

void CLinkSum::AddStart(int ifindex, bool whole) {
    const auto at = m_starts.begin() + static_cast<long>(StartAt(ifindex));
    // A link that already has a start keeps it.
    if (at != m_starts.end() && at->ifindex == ifindex)
        return;
    if (whole) {
        m_starts.insert(at, SStart{ifindex, 0, 0});
        return;
    }
    m_anyStart = true;
    const auto resumed =
        std::find_if(m_resumed.begin(), m_resumed.end(),
                     [ifindex](const PDH_LINK_INFO& link) { return link.ifindex == ifindex; });
    // A resumed start is erased once used, so a later join of the same link does not take it
    // again.
    if (resumed != m_resumed.end()) {
        m_starts.insert(at, SStart{ifindex, resumed->startReceived, resumed->startSent});
        m_resumed.erase(resumed);
        return;
    }
    // The real start comes from the link's counts in the next Sum, through TakeStarts.
    m_starts.insert(at, SStart{ifindex, 0, 0, true});
    m_pending |= STARTS_PENDING;
}

void CLinkSum::AddStartAgain(const LinkEvent& event) {
    const int ifindex = event.link.ifindex;
    const auto at = m_starts.begin() + static_cast<long>(StartAt(ifindex));
    if (at != m_starts.end() && at->ifindex == ifindex)
        return;
    m_anyStart = true;
    // AGAIN keeps the event's counts; AGAIN_FROM_SAMPLE has them replaced at the next Sum.
    const bool pending = event.join == LinkEvent::AGAIN_FROM_SAMPLE;
    m_starts.insert(at, SStart{ifindex, event.link.received, event.link.sent, pending, event.whole});
    if (pending)
        m_pending |= STARTS_PENDING;
}

void CLinkSum::TakeStarts(const std::vector<LinkCounts>& links) {
    // Set again below for each pending link missing from `links`, so the bit lasts until every
    // pending start is taken.
    m_pending &= ~STARTS_PENDING;
    for (SStart& start : m_starts) {
        if (!start.pending)
            continue;
        const auto link = std::find_if(links.begin(), links.end(), [&start](const LinkCounts& counts) {
            return counts.ifindex == start.ifindex;
        });
        if (link == links.end()) {
            m_pending |= STARTS_PENDING; // not read yet: the next sum that has it
            continue;
        }
        start = {start.ifindex, link->received, link->sent, false, start.whole};
    }
}
