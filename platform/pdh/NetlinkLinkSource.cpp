#include "platform/pdh/NetlinkLinkSource.h"

#include "platform/pdh/NetlinkMessages.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

using netlink::CMessageWalk;
using netlink::CStatsLayout;
using netlink::DUMP_ATTEMPTS;
using netlink::StoreCounts;

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;

int OpenSocket(int type, unsigned groups) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | type, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local = {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    // Connected to the kernel, the socket takes unicasts from nobody else.
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    const timeval timeout = {2, 0};
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lets the kernel drop, before they reach the notice socket, the notices of a change of a
// link's flags other than IFF_POINTOPOINT (brought up or down, made promiscuous): up or down,
// a link counts the same, so they change nothing here, and a link that flaps would wake the
// loop for each. The kernel gives such a notice the changed flags in ifi_change; a new link, a
// link moved in, a rename and a change of carrier come with ifi_change ~0 or 0 and pass, as
// every other message does. The socket filter reads its words in network order.
void FilterFlagNotices(int fd) {
    constexpr std::uint32_t TYPE = offsetof(nlmsghdr, nlmsg_type);
    constexpr std::uint32_t CHANGE = NLMSG_HDRLEN + offsetof(ifinfomsg, ifi_change);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, CHANGE + 4, 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, TYPE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohs(RTM_NEWLINK), 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, CHANGE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ~0u, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, ntohl(IFF_POINTOPOINT), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, ~0u), // passes whole
        BPF_STMT(BPF_RET | BPF_K, 0),   // dropped
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    // Without the filter every notice arrives, as before.
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
}

} // namespace

CNetlinkLinkSource::CNetlinkLinkSource(int eventBuffer)
    : m_eventBuffer(eventBuffer > 0 ? eventBuffer : EVENT_BUFFER), m_buffer(new char[BUFFER_SIZE]) {
    static_assert(sizeof(SStatsRequest) == NLMSG_ALIGN(sizeof(SStatsRequest)),
                  "requests are packed back to back");
    for (std::size_t i = 0; i < BATCH_LIMIT; ++i) {
        m_replyVectors[i] = {m_replies[i], REPLY_SIZE};
        m_replyMessages[i].msg_hdr.msg_iov = &m_replyVectors[i];
        m_replyMessages[i].msg_hdr.msg_iovlen = 1;
    }
}

CNetlinkLinkSource::~CNetlinkLinkSource() {
    Close();
}

bool CNetlinkLinkSource::Open(std::vector<LinkCounts>& links) {
    const std::lock_guard lock(m_guard);
    Close();
    m_pending.clear();
    m_table.clear();
    m_index.clear();
    m_known.clear();
    m_resyncPending = false;
    m_batchStale = true;
    links.clear();
    // The notices are listened to before the dump, so that no change after it goes unseen.
    m_eventFd = OpenSocket(SOCK_NONBLOCK, RTMGRP_LINK);
    m_requestFd = OpenSocket(0, 0);
    if (m_eventFd >= 0) {
        EnlargeEventBuffer(m_eventBuffer);
        FilterFlagNotices(m_eventFd);
    }
    if (m_eventFd < 0 || m_requestFd < 0 || !DumpLinks(m_dumped)) {
        Close();
        return false;
    }
    if (m_filter) {
        m_decided = m_generation->load(std::memory_order_acquire);
        m_filter->Refresh();
    }
    std::vector<LinkEvent> opened;
    TakeKnown(m_dumped, opened);
    // The namespace the sockets were opened in, the one whose links they read.
    socklen_t size = sizeof(m_netnsCookie);
    if (getsockopt(m_requestFd, SOL_SOCKET, SO_NETNS_COOKIE, &m_netnsCookie, &size) != 0)
        m_netnsCookie = 0;
    links = m_table;
    return true;
}

void CNetlinkLinkSource::SetFilter(std::unique_ptr<ILinkFilter> filter) {
    m_filter = std::move(filter);
    m_generation = m_filter ? &m_filter->Generation() : nullptr;
}

bool CNetlinkLinkSource::CountsWhole(int ifindex) const {
    const std::size_t at = KnownAt(ifindex);
    return at == m_known.size() || m_known[at].ifindex != ifindex || m_known[at].pointToPoint;
}

bool CNetlinkLinkSource::Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) {
    const std::lock_guard lock(m_guard);
    events.insert(events.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    if (m_eventFd < 0) {
        links.assign(m_table.begin(), m_table.end());
        return false;
    }
    // A change of the filter is one generation check away; nothing else is done without one.
    if (m_generation != nullptr && m_generation->load(std::memory_order_acquire) != m_decided) [[unlikely]]
        Redecide(events);
    // Mostly no notice waits, and this one recv finds none.
    bool ok = true;
    const ssize_t size = recv(m_eventFd, m_buffer.get(), BUFFER_SIZE, MSG_DONTWAIT | MSG_TRUNC);
    if (size >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        ok = DrainEvents(size, events);
    if (m_resyncPending) {
        m_resyncPending = !Resync(events);
        ok = ok && !m_resyncPending;
    }
    // Counts go straight into `links` as they are read; links whose counts were not read get
    // their last known ones.
    const auto count = static_cast<std::uint32_t>(m_table.size());
    if (links.size() != count)
        links.resize(count);
    if (count == 0)
        return ok;
    LinkCounts* const out = links.data();
    if (count > BATCH_LIMIT)
        return ReadDumped(out) && ok;

    // A few links: one request each, all sent at once. The kernel answers every request
    // while sendmsg runs, so the first recvmmsg normally gets them all; any still missing
    // are looked for without waiting. Each answer is a datagram of one message.
    if (m_batchStale)
        PrepareBatch();
    const std::uint32_t first = m_seq + 1;
    for (std::uint32_t i = 0; i < count; ++i)
        m_batch[i].header.nlmsg_seq = first + i;
    m_seq += count;
    if (!SendRequest(m_batch, count * sizeof(SStatsRequest))) {
        std::copy(m_table.begin(), m_table.end(), out);
        return false;
    }
    LinkCounts* const table = m_table.data();
    std::uint32_t stored = 0;
    std::uint32_t empty = 0; // answers without counts
    for (int flags = MSG_WAITFORONE; stored + empty < count;) {
        const int received = recvmmsg(m_requestFd, m_replyMessages, count, flags, nullptr);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            ok = ok && flags == MSG_DONTWAIT && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        flags = MSG_DONTWAIT;
        for (int i = 0; i < received; ++i) {
            const char* reply = m_replies[i];
            const std::size_t length = m_replyMessages[i].msg_len;
            // An answer laid out as the last one accepted needs only its request and link
            // checked.
            if (m_replyLayout.Matches(reply, length)) [[likely]] {
                const std::uint32_t slot = CStatsLayout::Seq(reply) - first;
                if (slot < count && CStatsLayout::Ifindex(reply) == table[slot].ifindex) [[likely]] {
                    StoreCounts(CStatsLayout::Stats(reply), table[slot], out[slot]);
                    ++stored;
                    continue;
                }
            }
            const int kind = TakeReply(reply, length, first, out);
            stored += kind == REPLY_STORED;
            empty += kind == REPLY_EMPTY;
        }
    }
    if (stored != count)
        std::copy(m_table.begin(), m_table.end(), out);
    return ok;
}

void CNetlinkLinkSource::Drain() {
    const std::lock_guard lock(m_guard);
    if (m_eventFd < 0)
        return;
    const ssize_t size = recv(m_eventFd, m_buffer.get(), BUFFER_SIZE, MSG_DONTWAIT | MSG_TRUNC);
    if (size >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        DrainEvents(size, m_pending);
}

std::uint64_t CNetlinkLinkSource::DroppedNotices() const {
    struct stat status;
    if (m_eventFd < 0 || fstat(m_eventFd, &status) != 0)
        return 0;
    // Columns: sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode.
    std::ifstream table("/proc/net/netlink");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip;
        std::uint64_t drops = 0;
        unsigned long inode = 0;
        for (int i = 0; i < 8; ++i)
            fields >> skip;
        if (fields >> drops >> inode && inode == status.st_ino)
            return drops;
    }
    return 0;
}

void CNetlinkLinkSource::EnlargeEventBuffer(int size) {
    // Beyond rmem_max only with CAP_NET_ADMIN; else as far as rmem_max allows.
    if (setsockopt(m_eventFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0)
        return;
    int allowed = 0;
    if (std::FILE* file = std::fopen("/proc/sys/net/core/rmem_max", "re")) {
        if (std::fscanf(file, "%d", &allowed) != 1)
            allowed = 0;
        std::fclose(file);
    }
    allowed = std::min(allowed, size);
    if (allowed > 0)
        setsockopt(m_eventFd, SOL_SOCKET, SO_RCVBUF, &allowed, sizeof(allowed));
}

void CNetlinkLinkSource::ReportLoss() {
    if (m_lossReported)
        return;
    m_lossReported = true;
    const std::uint64_t dropped = DroppedNotices();
    int buffer = 0;
    socklen_t size = sizeof(buffer);
    getsockopt(m_eventFd, SOL_SOCKET, SO_RCVBUF, &buffer, &size);
    if (dropped > 0)
        std::fprintf(stderr,
                     "%s: %llu link notices were lost (receive buffer %d bytes); the links are read anew\n",
                     program_invocation_short_name, static_cast<unsigned long long>(dropped), buffer);
    else
        std::fprintf(stderr,
                     "%s: link notices were lost (receive buffer %d bytes); the links are read anew\n",
                     program_invocation_short_name, buffer);
}

void CNetlinkLinkSource::Close() {
    if (m_eventFd >= 0)
        close(m_eventFd);
    if (m_requestFd >= 0)
        close(m_requestFd);
    m_eventFd = -1;
    m_requestFd = -1;
}

bool CNetlinkLinkSource::SendRequest(const void* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = send(m_requestFd, data, size, 0);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == size;
        if (errno != EINTR)
            return false;
    }
}

long CNetlinkLinkSource::ReceiveReply() {
    for (;;) {
        // MSG_TRUNC makes recv return the whole size of a datagram larger than the buffer.
        const ssize_t size = recv(m_requestFd, m_buffer.get(), BUFFER_SIZE, MSG_TRUNC);
        if (size >= 0)
            return static_cast<std::size_t>(size) <= BUFFER_SIZE ? size : -1;
        if (errno != EINTR)
            return -1;
    }
}

bool CNetlinkLinkSource::DumpLinks(std::vector<netlink::SLinkNotice>& links) {
    // A dump the table changed under may miss a link; the notices cover it after the last
    // attempt.
    bool interrupted = true;
    for (int attempt = 0; attempt < DUMP_ATTEMPTS && interrupted; ++attempt) {
        links.clear();
        struct {
            nlmsghdr header;
            ifinfomsg body;
        } request = {};
        request.header.nlmsg_len = sizeof(request);
        request.header.nlmsg_type = RTM_GETLINK;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++m_seq;
        request.body.ifi_family = AF_UNSPEC;
        if (!SendRequest(&request, sizeof(request)))
            return false;
        std::uint32_t flags = 0;
        for (bool done = false; !done;) {
            const long size = ReceiveReply();
            if (size < 0)
                return false;
            CMessageWalk walk(m_buffer.get(), static_cast<std::size_t>(size));
            for (const nlmsghdr* message = walk.Next(); message != nullptr && !done; message = walk.Next()) {
                if (message->nlmsg_seq != m_seq)
                    continue;
                flags |= message->nlmsg_flags;
                netlink::SLinkNotice notice;
                if (message->nlmsg_type == RTM_NEWLINK && netlink::ParseLink(message, notice) &&
                    !notice.loopback)
                    links.push_back(notice);
                else if (message->nlmsg_type == NLMSG_ERROR)
                    return false;
                done = message->nlmsg_type == NLMSG_DONE;
            }
        }
        interrupted = (flags & NLM_F_DUMP_INTR) != 0;
    }
    // In ifindex order, as the kernel dumps them, and each link once even from a dump that
    // was interrupted.
    using netlink::SLinkNotice;
    std::stable_sort(links.begin(), links.end(), [](const SLinkNotice& a, const SLinkNotice& b) {
        return a.link.ifindex < b.link.ifindex;
    });
    links.erase(std::unique(links.begin(), links.end(),
                            [](const SLinkNotice& a, const SLinkNotice& b) {
                                return a.link.ifindex == b.link.ifindex;
                            }),
                links.end());
    return true;
}

bool CNetlinkLinkSource::Decide(const SKnown& link) const {
    return m_filter ? m_filter->IsSelected(link.name, link.pointToPoint) : link.pointToPoint;
}

void CNetlinkLinkSource::PublishKnown() {
    if (!m_filter)
        return;
    std::vector<SLinkName> names;
    names.reserve(m_known.size());
    for (const SKnown& link : m_known)
        names.push_back({link.ifindex, link.name, link.pointToPoint});
    m_filter->LinksChanged(names);
}

std::size_t CNetlinkLinkSource::KnownAt(int ifindex) const {
    const auto found = std::lower_bound(m_known.begin(), m_known.end(), ifindex,
                                        [](const SKnown& link, int i) { return link.ifindex < i; });
    return static_cast<std::size_t>(found - m_known.begin());
}

void CNetlinkLinkSource::Select(SKnown& link, bool selected, const LinkCounts* counts,
                                std::vector<LinkEvent>& events) {
    link.selected = selected;
    if (selected) {
        LinkCounts start = counts ? *counts : LinkCounts{link.ifindex, 0, 0};
        LinkEvent::Join join = LinkEvent::FIRST_TIME;
        if (link.counted)
            join = counts ? LinkEvent::AGAIN : LinkEvent::AGAIN_FROM_SAMPLE;
        link.counted = true;
        AddLink(start);
        events.push_back({LinkEvent::ADDED, start, link.pointToPoint, join});
        return;
    }
    const long position = Find(link.ifindex);
    if (position < 0)
        return;
    const LinkCounts final = counts ? *counts : m_table[position];
    RemoveAt(static_cast<std::uint32_t>(position));
    events.push_back({LinkEvent::REMOVED, final, link.pointToPoint});
}

void CNetlinkLinkSource::TakeKnown(const std::vector<netlink::SLinkNotice>& known,
                                   std::vector<LinkEvent>& events) {
    std::vector<SKnown> links(known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        links[i].ifindex = known[i].link.ifindex;
        links[i].pointToPoint = known[i].pointToPoint;
        std::memcpy(links[i].name, known[i].name, sizeof links[i].name);
        links[i].selected = Decide(links[i]);
        // A link known before the table was read anew keeps what it counted.
        const std::size_t at = KnownAt(links[i].ifindex);
        links[i].counted =
            at < m_known.size() && m_known[at].ifindex == links[i].ifindex && m_known[at].counted;
    }
    // Links that stop counting end with their last known counts, or the dump's.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        const auto found =
            std::lower_bound(links.begin(), links.end(), m_table[i].ifindex,
                             [](const SKnown& link, int index) { return link.ifindex < index; });
        if (found == links.end() || found->ifindex != m_table[i].ifindex || !found->selected) {
            const bool whole =
                found == links.end() || found->ifindex != m_table[i].ifindex || found->pointToPoint;
            events.push_back({LinkEvent::REMOVED, m_table[i], whole});
        } else {
            m_table[kept++] = known[static_cast<std::size_t>(found - links.begin())].link;
        }
    }
    m_table.resize(kept);
    RebuildIndex();
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].selected && Find(links[i].ifindex) < 0) {
            m_table.push_back(known[i].link);
            LinkEvent::Join join = LinkEvent::FIRST_TIME;
            if (links[i].counted)
                join = known[i].hasCounts ? LinkEvent::AGAIN : LinkEvent::AGAIN_FROM_SAMPLE;
            events.push_back({LinkEvent::ADDED, known[i].link, links[i].pointToPoint, join});
        }
        links[i].counted = links[i].counted || links[i].selected;
    }
    RebuildIndex();
    m_known = std::move(links);
    m_batchStale = true;
    PublishKnown();
}

void CNetlinkLinkSource::Redecide(std::vector<LinkEvent>& events) {
    // A change while the filter takes this one in is decided at the next sample.
    m_decided = m_generation->load(std::memory_order_acquire);
    m_filter->Refresh();
    for (SKnown& link : m_known) {
        const bool selected = Decide(link);
        if (selected == link.selected)
            continue;
        // A link that stops counting ends with what it carried up to now, not with its last
        // sample: the bytes since then were carried while it counted. One that joins again
        // begins at what it carried up to now: the bytes before were carried while it was out.
        LinkCounts now;
        const bool read = (!selected || link.counted) && ReadLinkNow(link.ifindex, now);
        Select(link, selected, read ? &now : nullptr, events);
    }
}

bool CNetlinkLinkSource::DrainEvents(ssize_t size, std::vector<LinkEvent>& events) {
    for (;; size = recv(m_eventFd, m_buffer.get(), BUFFER_SIZE, MSG_DONTWAIT | MSG_TRUNC)) {
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == ENOBUFS) {
                m_resyncPending = true; // notices were lost: the table is read anew
                ReportLoss();
            } else if (errno != EINTR)
                return false;
            continue;
        }
        if (static_cast<std::size_t>(size) > BUFFER_SIZE) {
            m_resyncPending = true;
            continue;
        }
        CMessageWalk walk(m_buffer.get(), static_cast<std::size_t>(size));
        while (const nlmsghdr* message = walk.Next())
            HandleNotice(message, events);
    }
}

void CNetlinkLinkSource::HandleNotice(const nlmsghdr* message, std::vector<LinkEvent>& events) {
    if (message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
        return;
    netlink::SLinkNotice notice;
    if (!netlink::ParseLink(message, notice))
        return;
    const int ifindex = notice.link.ifindex;
    const std::size_t at = KnownAt(ifindex);
    const bool known = at < m_known.size() && m_known[at].ifindex == ifindex;
    if (message->nlmsg_type == RTM_DELLINK) {
        if (known) {
            m_known.erase(m_known.begin() + static_cast<long>(at));
            PublishKnown();
        }
        const long position = Find(ifindex);
        if (position < 0)
            return;
        const LinkCounts final = notice.hasCounts ? notice.link : m_table[position];
        RemoveAt(static_cast<std::uint32_t>(position));
        events.push_back({LinkEvent::REMOVED, final, notice.pointToPoint});
        return;
    }
    if (notice.loopback)
        return;
    // A notice of a known link tells of a change of its flags, name or state; a new name may
    // take it into the selection or out of it.
    if (!known) {
        SKnown link;
        link.ifindex = ifindex;
        link.pointToPoint = notice.pointToPoint;
        std::memcpy(link.name, notice.name, sizeof link.name);
        SKnown& added = *m_known.insert(m_known.begin() + static_cast<long>(at), link);
        if (Decide(added))
            Select(added, true, &notice.link, events);
        PublishKnown();
        return;
    }
    SKnown& link = m_known[at];
    const bool renamed = notice.name[0] != '\0' && std::strcmp(link.name, notice.name) != 0;
    if (!renamed && link.pointToPoint == notice.pointToPoint)
        return;
    if (notice.name[0] != '\0')
        std::memcpy(link.name, notice.name, sizeof link.name);
    link.pointToPoint = notice.pointToPoint;
    const bool selected = Decide(link);
    if (selected != link.selected)
        Select(link, selected, notice.hasCounts ? &notice.link : nullptr, events);
    if (renamed)
        PublishKnown();
}

bool CNetlinkLinkSource::Resync(std::vector<LinkEvent>& events) {
    if (!DumpLinks(m_dumped))
        return false;
    TakeKnown(m_dumped, events);
    return true;
}

std::size_t CNetlinkLinkSource::LowerBound(int ifindex) const {
    const auto found = std::lower_bound(m_index.begin(), m_index.end(), ifindex,
                                        [](const SIndexEntry& entry, int i) { return entry.ifindex < i; });
    return static_cast<std::size_t>(found - m_index.begin());
}

long CNetlinkLinkSource::Find(int ifindex) const {
    const std::size_t at = LowerBound(ifindex);
    if (at == m_index.size() || m_index[at].ifindex != ifindex)
        return -1;
    return m_index[at].position;
}

void CNetlinkLinkSource::AddLink(const LinkCounts& link) {
    const std::size_t at = LowerBound(link.ifindex);
    m_index.insert(m_index.begin() + static_cast<long>(at),
                   {link.ifindex, static_cast<std::uint32_t>(m_table.size())});
    m_table.push_back(link);
    m_batchStale = true;
}

void CNetlinkLinkSource::RemoveAt(std::uint32_t position) {
    m_index.erase(m_index.begin() + static_cast<long>(LowerBound(m_table[position].ifindex)));
    m_table.erase(m_table.begin() + position);
    for (SIndexEntry& entry : m_index) {
        if (entry.position > position)
            --entry.position;
    }
    m_batchStale = true;
}

void CNetlinkLinkSource::RebuildIndex() {
    m_index.resize(m_table.size());
    for (std::size_t i = 0; i < m_table.size(); ++i)
        m_index[i] = {m_table[i].ifindex, static_cast<std::uint32_t>(i)};
    std::sort(m_index.begin(), m_index.end(),
              [](const SIndexEntry& a, const SIndexEntry& b) { return a.ifindex < b.ifindex; });
}
