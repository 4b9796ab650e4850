#include "tests/support/FakeLinkSource.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace darvik::test {

class CFakeLinkSource : public ILinkSource {
public:
    explicit CFakeLinkSource(CFakeLinks& links) : m_links(links) {}

    bool Open(std::vector<LinkCounts>& links) override {
        std::lock_guard lock(m_links.m_lock);
        m_cursor = m_links.m_events.size();
        Fill(links);
        return true;
    }

    bool Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) override {
        std::lock_guard lock(m_links.m_lock);
        ++m_links.m_samples;
        for (; m_cursor < m_links.m_events.size(); ++m_cursor)
            events.push_back(m_links.m_events[m_cursor]);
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
        eventfd_read(m_links.m_eventFd, &changes);
        ++m_links.m_drains;
    }

    std::string BootId() const override { return m_links.BootId(); }
    std::uint64_t NetnsCookie() const override { return m_links.NetnsCookie(); }

private:
    void Fill(std::vector<LinkCounts>& links) {
        links.clear();
        for (const CFakeLinks::Link& link : m_links.m_links)
            if (link.live)
                links.push_back(link.counts);
    }

    CFakeLinks& m_links;
    std::size_t m_cursor = 0;
};

CFakeLinks::CFakeLinks() : m_eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    SetLinkSourceFactory([this] { return std::make_unique<CFakeLinkSource>(*this); });
}

CFakeLinks::~CFakeLinks() {
    SetLinkSourceFactory(nullptr);
    close(m_eventFd);
}

int CFakeLinks::AddLink(std::uint64_t received, std::uint64_t sent) {
    std::lock_guard lock(m_lock);
    Link link;
    link.counts = {m_nextIndex++, received, sent};
    m_links.push_back(link);
    m_events.push_back({LinkEvent::ADDED, link.counts});
    eventfd_write(m_eventFd, 1);
    return link.counts.ifindex;
}

void CFakeLinks::RemoveLink(int ifindex) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        if (link.live && link.counts.ifindex == ifindex) {
            link.live = false;
            m_events.push_back({LinkEvent::REMOVED, link.counts});
            eventfd_write(m_eventFd, 1);
        }
    }
}

void CFakeLinks::AddTraffic(int ifindex, std::uint64_t received, std::uint64_t sent) {
    std::lock_guard lock(m_lock);
    for (Link& link : m_links) {
        if (link.live && link.counts.ifindex == ifindex) {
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
