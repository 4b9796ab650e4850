/*
 * Each query gets a CFakeLinkSource over the shared CFakeLinks table, through the factory that
 * CFakeLinks installs. Open takes the current selection and skips the change log written so far.
 * Sample first re-decides every live link when the filter's generation has moved. It then replays
 * the changes logged since its cursor, turning them into ADDED and REMOVED events and telling the
 * filter the live names after each change. Every call holds the table's mutex, so the test's edits
 * land between samples and never in the middle of one.
 */
#include "tests/support/FakeLinkSource.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace darvik::test {

class CFakeLinkSource : public ILinkSource {
public:
    explicit CFakeLinkSource(CFakeLinks& links) : m_links(links) {}

    void SetFilter(std::unique_ptr<ILinkFilter> filter) override { m_filter = std::move(filter); }

    bool Open(std::vector<LinkCounts>& links) override {
        std::lock_guard lock(m_links.m_lock);
        // Changes made before Open are already reflected in the table, so replay starts after
        // them.
        m_cursor = m_links.m_events.size();
        if (m_filter) {
            // Remembers the generation decided here, so Sample only re-decides after the filter
            // changes again.
            m_decided = m_filter->Generation().load();
            m_filter->Refresh();
        }
        m_selected.clear();
        for (const CFakeLinks::Link& link : m_links.m_links)
            if (link.live && Decide(link.name, link.pointToPoint))
                m_selected.push_back(link.counts.ifindex);
        // Every link selected at open counts as having been counted. If one of them leaves and
        // comes back, its ADDED event says AGAIN.
        m_counted = m_selected;
        Publish();
        Fill(links);
        return true;
    }

    bool CountsWhole(int ifindex) const override {
        std::lock_guard lock(m_links.m_lock);
        // An ifindex that the table does not know is counted whole, like a point-to-point link.
        const CFakeLinks::Link* link = Find(ifindex);
        return link == nullptr || link->pointToPoint;
    }

    bool Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) override {
        std::lock_guard lock(m_links.m_lock);
        ++m_links.m_samples;
        if (m_filter && m_filter->Generation().load() != m_decided) {
            m_decided = m_filter->Generation().load();
            m_filter->Refresh();
            // A new filter generation re-judges every live link under its current name, before any
            // change since the last sample is replayed.
            for (const CFakeLinks::Link& link : m_links.m_links)
                if (link.live)
                    Redecide(link, link.name, link.counts, events);
        }
        for (; m_cursor < m_links.m_events.size(); ++m_cursor) {
            const CFakeLinks::SChange& change = m_links.m_events[m_cursor];
            const CFakeLinks::Link* link = Find(change.counts.ifindex);
            // A removal gives an event only for a link that was selected, and it carries the final
            // counts logged with the change.
            if (change.kind == CFakeLinks::SChange::REMOVED) {
                if (Drop(change.counts.ifindex))
                    events.push_back({LinkEvent::REMOVED, change.counts, link->pointToPoint});
                // The link leaves m_counted even if it was never selected, so it no longer counts
                // as previously counted.
                std::erase(m_counted, change.counts.ifindex);
            } else {
                // As the link was then: it may have gone since.
                Redecide(*link, change.name, change.counts, events);
            }
            Publish();
        }
        // The log is consumed and the selection updated even when the sample fails. Only the
        // counts are left unfilled.
        if (m_links.m_failSamples)
            return false;
        Fill(links);
        return true;
    }

    bool CanRead(bool received) const override {
        std::lock_guard lock(m_links.m_lock);
        return received ? !m_links.m_refuseReceived : !m_links.m_refuseSent;
    }

    int EventFd() const override { return m_links.m_eventFd; }
    void Drain() override {
        std::lock_guard lock(m_links.m_lock);
        eventfd_t changes;
        // Reading the eventfd resets its counter to zero and so clears its readability. On an
        // empty, non-blocking eventfd the read fails, and that result is ignored.
        eventfd_read(m_links.m_eventFd, &changes);
        ++m_links.m_drains;
    }

    std::string BootId() const override { return m_links.BootId(); }
    std::uint64_t NetnsCookie() const override { return m_links.NetnsCookie(); }

private:
    bool Decide(const std::string& name, bool pointToPoint) const {
        // Without a filter, only point-to-point links are selected.
        return m_filter ? m_filter->IsSelected(name, pointToPoint) : pointToPoint;
    }
    const CFakeLinks::Link* Find(int ifindex) const {
        for (const CFakeLinks::Link& link : m_links.m_links)
            if (link.counts.ifindex == ifindex)
                return &link;
        return nullptr;
    }
    bool Selected(int ifindex) const {
        return std::find(m_selected.begin(), m_selected.end(), ifindex) != m_selected.end();
    }
    bool Drop(int ifindex) {
        const auto found = std::find(m_selected.begin(), m_selected.end(), ifindex);
        if (found == m_selected.end())
            return false;
        m_selected.erase(found);
        return true;
    }
    // Takes the link, under `name`, into the selection or out of it as the filter decides now.
    void Redecide(const CFakeLinks::Link& link, const std::string& name, const LinkCounts& counts,
                  std::vector<LinkEvent>& events) {
        const int ifindex = link.counts.ifindex;
        const bool selected = Decide(name, link.pointToPoint);
        // A link that was filtered out and is now chosen is appended to m_selected. It gets
        // FIRST_TIME the first time it is ever selected, and AGAIN when it is already in
        // m_counted. A link that goes from selected to not selected yields REMOVED with the counts
        // passed in.
        if (selected && !Selected(ifindex)) {
            m_selected.push_back(ifindex);
            // A link that left while it existed joins again from its counts now.
            const bool again = std::find(m_counted.begin(), m_counted.end(), ifindex) != m_counted.end();
            if (!again)
                m_counted.push_back(ifindex);
            events.push_back({LinkEvent::ADDED, counts, link.pointToPoint,
                              again ? LinkEvent::AGAIN : LinkEvent::FIRST_TIME});
        } else if (!selected && Drop(ifindex)) {
            events.push_back({LinkEvent::REMOVED, counts, link.pointToPoint});
        }
    }
    // Hands the filter the name and kind of every live link, selected or not. It runs after each
    // replayed change, so the filter sees the table as of that change.
    void Publish() {
        if (!m_filter)
            return;
        std::vector<SLinkName> names;
        for (const CFakeLinks::Link& link : m_links.m_links)
            if (link.live)
                names.push_back({link.counts.ifindex, link.name, link.pointToPoint});
        m_filter->LinksChanged(names);
    }
    // Fills the links in table order, not join order, and only those that are both live and
    // selected.
    void Fill(std::vector<LinkCounts>& links) {
        links.clear();
        for (const CFakeLinks::Link& link : m_links.m_links)
            if (link.live && Selected(link.counts.ifindex))
                links.push_back(link.counts);
    }

    CFakeLinks& m_links;
    std::unique_ptr<ILinkFilter> m_filter;
    std::uint64_t m_decided = 0;
    std::vector<int> m_selected; // the links that count, in the order they joined
    std::vector<int> m_counted;  // the links that were selected since they exist
    std::size_t m_cursor = 0;
};

// The eventfd's counter grows with each logged change. It is non-blocking, so a Drain with no
// pending changes does not stall. The factory captures this, so sources refer to the table and
// must not outlive it.
CFakeLinks::CFakeLinks() : m_eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    SetLinkSourceFactory([this] { return std::make_unique<CFakeLinkSource>(*this); });
}

CFakeLinks::~CFakeLinks() {
    // The factory is cleared before the descriptor is closed, so no new source is handed a closed
    // eventfd.
    SetLinkSourceFactory(nullptr);
    close(m_eventFd);
}

int CFakeLinks::AddLink(std::uint64_t received, std::uint64_t sent) {
    int ifindex;
    {
        std::lock_guard lock(m_lock);
        // The name is taken from the index that AddNamedLink is about to assign: the first link is
        // "fake10".
        ifindex = m_nextIndex;
    }
    return AddNamedLink("fake" + std::to_string(ifindex), true, received, sent);
}

int CFakeLinks::AddNamedLink(const std::string& name, bool pointToPoint, std::uint64_t received,
                             std::uint64_t sent) {
    std::lock_guard lock(m_lock);
    Link link;
    // Ifindexes come from a counter that starts at 10 and are never reused, because removed links
    // stay in m_links marked not live.
    link.counts = {m_nextIndex++, received, sent};
    link.name = name;
    link.pointToPoint = pointToPoint;
    m_links.push_back(link);
    // The logged counts are those at the moment of the change. For a removal these are the final
    // counts.
    Note(SChange::ADDED, link);
    return link.counts.ifindex;
}

void CFakeLinks::RenameLink(int ifindex, const std::string& name) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        // Only live links match. A removed link keeps its entry, so Find still returns it for
        // replayed changes.
        if (link.live && link.counts.ifindex == ifindex) {
            link.name = name;
            Note(SChange::RENAMED, link);
        }
    }
}

void CFakeLinks::RemoveLink(int ifindex) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        if (link.live && link.counts.ifindex == ifindex) {
            link.live = false;
            Note(SChange::REMOVED, link);
        }
    }
}

void CFakeLinks::Note(SChange::Kind kind, const Link& link) {
    m_events.push_back({kind, link.counts, link.name});
    // Each change adds 1 to the eventfd, so it stays readable until a source drains it.
    eventfd_write(m_eventFd, 1);
}

void CFakeLinks::AddTraffic(int ifindex, std::uint64_t received, std::uint64_t sent) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        if (link.live && link.counts.ifindex == ifindex) {
            // Traffic adds to the counters. SetCounts overwrites them, which lets a test model a
            // counter reset.
            link.counts.received += received;
            link.counts.sent += sent;
        }
    }
}

void CFakeLinks::SetCounts(int ifindex, std::uint64_t received, std::uint64_t sent) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        if (link.live && link.counts.ifindex == ifindex)
            link.counts = {ifindex, received, sent};
    }
}

void CFakeLinks::FailSamples(bool fail) {
    std::lock_guard lock(m_lock);
    m_failSamples = fail;
}

// There is no call that undoes this: the direction stays refused for the table's life.
void CFakeLinks::RefuseDirection(bool received) {
    std::lock_guard lock(m_lock);
    (received ? m_refuseReceived : m_refuseSent) = true;
}

int CFakeLinks::Samples() const {
    std::lock_guard lock(m_lock);
    return m_samples;
}

int CFakeLinks::Drains() const {
    std::lock_guard lock(m_lock);
    return m_drains;
}

void CFakeLinks::SetBootId(const std::string& bootId) {
    std::lock_guard lock(m_lock);
    m_bootId = bootId;
}

std::string CFakeLinks::BootId() const {
    std::lock_guard lock(m_lock);
    return m_bootId;
}

void CFakeLinks::SetNetnsCookie(std::uint64_t cookie) {
    std::lock_guard lock(m_lock);
    m_netnsCookie = cookie;
}

std::uint64_t CFakeLinks::NetnsCookie() const {
    std::lock_guard lock(m_lock);
    return m_netnsCookie;
}

} // namespace darvik::test
