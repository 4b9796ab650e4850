#include "platform/NetlinkLinkSource.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;
constexpr std::size_t HEADER_SIZE = sizeof(nlmsghdr);
constexpr int DUMP_ATTEMPTS = 4;
constexpr std::uint32_t STATS_FILTER = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
constexpr std::size_t STATS_NEEDED = offsetof(rtnl_link_stats64, tx_bytes) + sizeof(std::uint64_t);

constexpr std::size_t Align(std::size_t size) {
    return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
}

// The message at the start of `left` bytes; null when they hold no whole one.
inline const nlmsghdr* MessageAt(const char* at, std::size_t left) {
    if (left < HEADER_SIZE)
        return nullptr;
    const auto* message = reinterpret_cast<const nlmsghdr*>(at);
    // HEADER_SIZE <= nlmsg_len <= left, in one unsigned comparison.
    return message->nlmsg_len - HEADER_SIZE <= left - HEADER_SIZE ? message : nullptr;
}

// The message after `message`, `left` being the bytes from `message` to the datagram's end.
inline const nlmsghdr* NextMessage(const nlmsghdr* message, std::size_t& left) {
    const std::size_t step = Align(message->nlmsg_len);
    if (step >= left)
        return nullptr;
    left -= step;
    return MessageAt(reinterpret_cast<const char*>(message) + step, left);
}

template <class T> const T* Body(const nlmsghdr* message) {
    if (message->nlmsg_len < HEADER_SIZE + sizeof(T))
        return nullptr;
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(message) + HEADER_SIZE);
}

// The rtnl_link_stats64 payload of attribute `type` among those after a fixed part of `fixed`
// bytes; null without one whole enough to hold the byte counts.
inline const char* FindStats64(const nlmsghdr* message, std::size_t fixed, unsigned short type) {
    const char* base = reinterpret_cast<const char*>(message);
    const std::size_t end = message->nlmsg_len;
    std::size_t offset = HEADER_SIZE + Align(fixed);
    while (end >= offset + sizeof(rtattr)) {
        const auto* attribute = reinterpret_cast<const rtattr*>(base + offset);
        const std::size_t length = attribute->rta_len;
        if (length < sizeof(rtattr) || length > end - offset)
            return nullptr;
        if ((attribute->rta_type & NLA_TYPE_MASK) == type)
            return length >= sizeof(rtattr) + STATS_NEEDED ? base + offset + sizeof(rtattr) : nullptr;
        offset += Align(length);
    }
    return nullptr;
}

// The statistics of an RTM_NEWSTATS reply. The kernel puts the one attribute asked for first,
// so that is looked at before any search.
inline const char* LinkStats64(const nlmsghdr* message) {
    constexpr std::size_t at = HEADER_SIZE + Align(sizeof(if_stats_msg));
    constexpr std::size_t least = sizeof(rtattr) + STATS_NEEDED;
    const std::size_t end = message->nlmsg_len;
    const auto* first = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(message) + at);
    // least <= rta_len <= end - at, in one unsigned comparison once end - at >= least.
    if (end >= at + least && first->rta_type == IFLA_STATS_LINK_64 &&
        std::size_t{first->rta_len} - least <= end - at - least)
        return reinterpret_cast<const char*>(first) + sizeof(rtattr);
    return FindStats64(message, sizeof(if_stats_msg), IFLA_STATS_LINK_64);
}

inline LinkCounts CountsOf(int ifindex, const char* stats) {
    LinkCounts counts{ifindex, 0, 0};
    std::memcpy(&counts.received, stats + offsetof(rtnl_link_stats64, rx_bytes), sizeof(std::uint64_t));
    std::memcpy(&counts.sent, stats + offsetof(rtnl_link_stats64, tx_bytes), sizeof(std::uint64_t));
    return counts;
}

// Keeps the counts of `stats` as the link's last known ones and hands them out.
inline void Store(const char* stats, LinkCounts& known, LinkCounts& out) {
    std::uint64_t received;
    std::uint64_t sent;
    std::memcpy(&received, stats + offsetof(rtnl_link_stats64, rx_bytes), sizeof(received));
    std::memcpy(&sent, stats + offsetof(rtnl_link_stats64, tx_bytes), sizeof(sent));
    known.received = received;
    known.sent = sent;
    out.ifindex = known.ifindex;
    out.received = received;
    out.sent = sent;
}

// The link an RTM_NEWLINK or RTM_DELLINK message describes; false when it describes none.
// `hasCounts` tells whether the message carried its 64-bit counts.
bool ParseLink(const nlmsghdr* message, LinkCounts& link, bool& hasCounts, bool& pointToPoint) {
    const auto* info = Body<ifinfomsg>(message);
    if (info == nullptr || info->ifi_family != AF_UNSPEC)
        return false; // bridge port notices come with AF_BRIDGE
    pointToPoint = (info->ifi_flags & IFF_POINTOPOINT) != 0 && (info->ifi_flags & IFF_LOOPBACK) == 0;
    const char* stats = FindStats64(message, sizeof(ifinfomsg), IFLA_STATS64);
    hasCounts = stats != nullptr;
    link = hasCounts ? CountsOf(info->ifi_index, stats) : LinkCounts{info->ifi_index, 0, 0};
    return true;
}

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

struct SFactory {
    std::mutex mutex;
    LinkSourceFactory make;
};

SFactory& Factory() {
    static SFactory factory;
    return factory;
}

} // namespace

void SetLinkSourceFactory(LinkSourceFactory factory) {
    SFactory& global = Factory();
    const std::lock_guard lock(global.mutex);
    global.make = std::move(factory);
}

std::unique_ptr<ILinkSource> CreateLinkSource() {
    LinkSourceFactory make;
    {
        SFactory& global = Factory();
        const std::lock_guard lock(global.mutex);
        make = global.make;
    }
    // Called outside the lock: a factory may itself set the factory.
    if (make)
        return make();
    return std::make_unique<CNetlinkLinkSource>();
}

CNetlinkLinkSource::CNetlinkLinkSource() : m_buffer(BUFFER_SIZE) {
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
    Close();
    m_table.clear();
    m_index.clear();
    m_resyncPending = false;
    m_batchStale = true;
    links.clear();
    // The notices are listened to before the dump, so that no change after it goes unseen.
    m_eventFd = OpenSocket(SOCK_NONBLOCK, RTMGRP_LINK);
    m_requestFd = OpenSocket(0, 0);
    if (m_eventFd < 0 || m_requestFd < 0 || !DumpLinks(m_table)) {
        Close();
        m_table.clear();
        return false;
    }
    RebuildIndex();
    links = m_table;
    return true;
}

bool CNetlinkLinkSource::Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) {
    if (m_eventFd < 0) {
        links.assign(m_table.begin(), m_table.end());
        return false;
    }
    bool ok = DrainEvents(events);
    if (m_resyncPending) {
        m_resyncPending = !Resync(events);
        ok = ok && !m_resyncPending;
    }
    // Counts go straight into `links` as they are read; links whose counts were not read get
    // their last known ones.
    links.resize(m_table.size());
    if (!m_table.empty()) {
        const bool read =
            m_table.size() <= BATCH_LIMIT ? ReadBatched(links.data()) : ReadDumped(links.data());
        ok = ok && read;
    }
    return ok;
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
        const ssize_t size = recv(m_requestFd, m_buffer.data(), m_buffer.size(), MSG_TRUNC);
        if (size >= 0)
            return static_cast<std::size_t>(size) <= m_buffer.size() ? size : -1;
        if (errno != EINTR)
            return -1;
    }
}

bool CNetlinkLinkSource::DumpLinks(std::vector<LinkCounts>& links) {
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
            std::size_t left = static_cast<std::size_t>(size);
            for (const nlmsghdr* message = MessageAt(m_buffer.data(), left); message != nullptr && !done;
                 message = NextMessage(message, left)) {
                if (message->nlmsg_seq != m_seq)
                    continue;
                flags |= message->nlmsg_flags;
                LinkCounts link;
                bool hasCounts = false;
                bool pointToPoint = false;
                if (message->nlmsg_type == RTM_NEWLINK && ParseLink(message, link, hasCounts, pointToPoint) &&
                    pointToPoint)
                    links.push_back(link);
                else if (message->nlmsg_type == NLMSG_ERROR)
                    return false;
                done = message->nlmsg_type == NLMSG_DONE;
            }
        }
        interrupted = (flags & NLM_F_DUMP_INTR) != 0;
    }
    // In ifindex order, as the kernel dumps them, and each link once even from a dump that
    // was interrupted.
    const auto byIndex = [](const LinkCounts& a, const LinkCounts& b) { return a.ifindex < b.ifindex; };
    std::sort(links.begin(), links.end(), byIndex);
    links.erase(std::unique(links.begin(), links.end(),
                            [](const LinkCounts& a, const LinkCounts& b) { return a.ifindex == b.ifindex; }),
                links.end());
    return true;
}

bool CNetlinkLinkSource::DrainEvents(std::vector<LinkEvent>& events) {
    for (;;) {
        const ssize_t size = recv(m_eventFd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == ENOBUFS)
                m_resyncPending = true; // notices were lost: the table is read anew
            else if (errno != EINTR)
                return false;
            continue;
        }
        if (static_cast<std::size_t>(size) > m_buffer.size()) {
            m_resyncPending = true;
            continue;
        }
        std::size_t left = static_cast<std::size_t>(size);
        for (const nlmsghdr* message = MessageAt(m_buffer.data(), left); message != nullptr;
             message = NextMessage(message, left))
            HandleNotice(message, events);
    }
}

void CNetlinkLinkSource::HandleNotice(const nlmsghdr* message, std::vector<LinkEvent>& events) {
    if (message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
        return;
    LinkCounts link;
    bool hasCounts = false;
    bool pointToPoint = false;
    if (!ParseLink(message, link, hasCounts, pointToPoint))
        return;
    const long position = Find(link.ifindex);
    if (message->nlmsg_type == RTM_NEWLINK) {
        // A notice of a known link tells of a change of its flags, name or state.
        if (position < 0 && pointToPoint) {
            AddLink(link);
            events.push_back({LinkEvent::ADDED, link});
        }
        return;
    }
    if (position < 0)
        return;
    if (!hasCounts)
        link = m_table[position];
    RemoveAt(static_cast<std::uint32_t>(position));
    events.push_back({LinkEvent::REMOVED, link});
}

bool CNetlinkLinkSource::Resync(std::vector<LinkEvent>& events) {
    if (!DumpLinks(m_dumped))
        return false;
    const auto byIndex = [](const LinkCounts& a, const LinkCounts& b) { return a.ifindex < b.ifindex; };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        const auto found = std::lower_bound(m_dumped.begin(), m_dumped.end(), m_table[i], byIndex);
        if (found == m_dumped.end() || found->ifindex != m_table[i].ifindex)
            events.push_back({LinkEvent::REMOVED, m_table[i]});
        else
            m_table[kept++] = *found;
    }
    m_table.resize(kept);
    RebuildIndex();
    for (const LinkCounts& link : m_dumped) {
        if (Find(link.ifindex) < 0) {
            m_table.push_back(link);
            events.push_back({LinkEvent::ADDED, link});
        }
    }
    RebuildIndex();
    m_batchStale = true;
    return true;
}

void CNetlinkLinkSource::PrepareBatch() {
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        SStatsRequest& request = m_batch[i];
        request = {};
        request.header.nlmsg_len = sizeof(SStatsRequest);
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.body.family = AF_UNSPEC;
        request.body.ifindex = m_table[i].ifindex;
        request.body.filter_mask = STATS_FILTER;
    }
    m_batchStale = false;
}

bool CNetlinkLinkSource::ReadBatched(LinkCounts* out) {
    const auto count = static_cast<std::uint32_t>(m_table.size());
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
    // The kernel answers every request while sendmsg runs, so the first recvmmsg normally
    // gets them all; any still missing are looked for without waiting. Each answer is a
    // datagram of one message.
    std::uint32_t answered = 0;
    std::uint32_t stored = 0;
    bool ok = true;
    for (int flags = MSG_WAITFORONE; answered < count; flags = MSG_DONTWAIT) {
        const int received = recvmmsg(m_requestFd, m_replyMessages, count, flags, nullptr);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            ok = flags == MSG_DONTWAIT && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        for (int i = 0; i < received; ++i) {
            const nlmsghdr* message = MessageAt(m_replies[i], m_replyMessages[i].msg_len);
            if (message == nullptr)
                continue;
            const std::uint32_t slot = message->nlmsg_seq - first;
            if (slot >= count)
                continue; // a late answer to an earlier sample
            ++answered;
            // An error (the link just went away) keeps the last known counts.
            const char* stats = message->nlmsg_type == RTM_NEWSTATS ? LinkStats64(message) : nullptr;
            const int ifindex = m_table[slot].ifindex;
            if (stats != nullptr && static_cast<int>(Body<if_stats_msg>(message)->ifindex) == ifindex) {
                Store(stats, m_table[slot], out[slot]);
                ++stored;
            }
        }
    }
    if (stored != count)
        std::copy(m_table.begin(), m_table.end(), out);
    return ok;
}

bool CNetlinkLinkSource::ReadDumped(LinkCounts* out) {
    bool read = false;
    bool whole = false;
    // A dump the table changed under may have passed links over: it is taken again.
    for (int attempt = 0; attempt < DUMP_ATTEMPTS; ++attempt) {
        SStatsRequest request = {};
        request.header.nlmsg_len = sizeof(request);
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++m_seq;
        request.body.family = AF_UNSPEC;
        request.body.filter_mask = STATS_FILTER;
        bool interrupted = false;
        read = SendRequest(&request, sizeof(request)) && ReadStatsDump(out, whole, interrupted);
        if (!read || !interrupted)
            break;
    }
    // Links the last dump did not give get their last known counts.
    if (!read || !whole)
        std::copy(m_table.begin(), m_table.end(), out);
    return read;
}

bool CNetlinkLinkSource::ReadStatsDump(LinkCounts* out, bool& whole, bool& interrupted) {
    const std::uint32_t seq = m_seq;
    const SIndexEntry* index = m_index.data();
    const std::size_t links = m_index.size();
    LinkCounts* table = m_table.data();
    std::uint32_t flags = 0;
    // The dump comes in ifindex order, as m_index is sorted: a cursor finds the links one
    // after the other. The dump gave each once when the cursor alone went through them all.
    std::size_t cursor = 0;
    bool searched = false;
    for (;;) {
        const long size = ReceiveReply();
        if (size < 0)
            return false;
        std::size_t left = static_cast<std::size_t>(size);
        for (const nlmsghdr* message = MessageAt(m_buffer.data(), left); message != nullptr;
             message = NextMessage(message, left)) {
            if (message->nlmsg_seq != seq)
                continue;
            flags |= message->nlmsg_flags;
            if (message->nlmsg_type == RTM_NEWSTATS) {
                const char* stats = LinkStats64(message);
                if (stats == nullptr)
                    continue;
                const int ifindex = static_cast<int>(Body<if_stats_msg>(message)->ifindex);
                std::size_t at = cursor;
                if (at >= links || index[at].ifindex != ifindex) {
                    at = LowerBound(ifindex);
                    if (at >= links || index[at].ifindex != ifindex)
                        continue; // not a point-to-point link
                    searched = true;
                }
                cursor = at + 1;
                const std::uint32_t position = index[at].position;
                Store(stats, table[position], out[position]);
            } else if (message->nlmsg_type == NLMSG_DONE) {
                whole = !searched && cursor == links;
                interrupted = (flags & NLM_F_DUMP_INTR) != 0;
                return true;
            } else if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
        }
    }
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
