/*
 * Makes one bare kernel read of per-link byte counts over two netlink route sockets. One socket is
 * subscribed to link notices and is only drained; the other is connected to the kernel and carries
 * the RTM_GETSTATS requests. With at most FEW_LINKS links, every link has a prebuilt request: all
 * of them go out in one send, and recvmmsg collects the replies into per-link slots. With more
 * links, one dump request is sent and read until NLMSG_DONE. Parse copies rx_bytes and tx_bytes
 * into m_counts in the order the replies arrive, without matching ifindex.
 */
#include "bench/BareRead.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

CBareRead::CBareRead(const std::vector<LinkCounts>& links)
    : m_few(links.size() <= FEW_LINKS), m_counts(links.size() + 1), m_buffer(64 * 1024) {
    // Non-blocking and bound to RTMGRP_LINK, so link-change notices queue here until Read drains
    // them.
    m_events = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl groups = {};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK;
    bind(m_events, reinterpret_cast<sockaddr*>(&groups), sizeof(groups));
    // Connected to the kernel's address (pid 0), so each send needs no destination.
    m_requests = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    connect(m_requests, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
    // Only the first FEW_LINKS links get requests; with more links m_few is false and the batch is
    // never sent.
    for (std::size_t i = 0; i < links.size() && i < FEW_LINKS; ++i) {
        // Each request is exactly one SRequest, and the requests sit back to back in m_batch, so
        // one send of count * sizeof(SRequest) carries them all.
        m_batch[i].header.nlmsg_len = sizeof(SRequest);
        m_batch[i].header.nlmsg_type = RTM_GETSTATS;
        m_batch[i].header.nlmsg_flags = NLM_F_REQUEST;
        m_batch[i].body.ifindex = static_cast<std::uint32_t>(links[i].ifindex);
        m_batch[i].body.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        // One iovec per message, so recvmmsg puts the i-th reply datagram into m_replies[i].
        m_vectors[i] = {m_replies[i], REPLY_SIZE};
        m_messages[i].msg_hdr.msg_iov = &m_vectors[i];
        m_messages[i].msg_hdr.msg_iovlen = 1;
    }
    // Leaving ifindex at 0 and setting NLM_F_DUMP asks for the stats of every link in one
    // exchange.
    m_dump.header.nlmsg_len = sizeof(SRequest);
    m_dump.header.nlmsg_type = RTM_GETSTATS;
    m_dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    m_dump.body.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
}

CBareRead::~CBareRead() {
    close(m_events);
    close(m_requests);
}

void CBareRead::Read() {
    // Empties the notice queue each pass; the loop ends once recv fails with nothing queued.
    while (recv(m_events, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT) > 0) {
    }
    if (m_counts.size() == 1)
        return;
    if (m_few)
        ReadFew();
    else
        ReadMany();
}

std::vector<LinkCounts> CBareRead::CurrentLinks() {
    CNetlinkLinkSource source;
    std::vector<LinkCounts> links;
    source.Open(links);
    return links;
}

void CBareRead::ReadFew() {
    // For example, 3 links give m_counts a size of 4, so 3 requests go out.
    const auto count = static_cast<unsigned>(m_counts.size() - 1);
    for (unsigned i = 0; i < count; ++i)
        m_batch[i].header.nlmsg_seq = ++m_seq;
    send(m_requests, m_batch, count * sizeof(SRequest), 0);
    // MSG_WAITFORONE blocks only for the first reply and then takes whatever is already queued.
    // received can therefore be less than count, or -1, in which case nothing is parsed.
    const int received = recvmmsg(m_requests, m_messages, count, MSG_WAITFORONE, nullptr);
    for (int i = 0; i < received; ++i)
        Parse(reinterpret_cast<nlmsghdr*>(m_replies[i]), m_messages[i].msg_len, m_counts[i]);
}

void CBareRead::ReadMany() {
    m_dump.header.nlmsg_seq = ++m_seq;
    send(m_requests, &m_dump, sizeof(m_dump), 0);
    std::size_t next = 0;
    for (;;) {
        // A blocking read: a dump can span several datagrams, each holding several messages.
        const ssize_t size = recv(m_requests, m_buffer.data(), m_buffer.size(), 0);
        if (size <= 0)
            return;
        auto length = static_cast<unsigned>(size);
        for (auto* message = reinterpret_cast<nlmsghdr*>(m_buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            // NLMSG_DONE ends the dump; an error message also ends the pass.
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR)
                return;
            // Messages beyond m_counts are dropped.
            if (next < m_counts.size())
                Parse(message, message->nlmsg_len, m_counts[next++]);
        }
    }
}

void CBareRead::Parse(nlmsghdr* message, unsigned length, LinkCounts& counts) {
    // length is the received size of a batched reply, or nlmsg_len for a dump message; it must
    // cover the header and if_stats_msg before any attributes are read.
    if (message->nlmsg_type != RTM_NEWSTATS || length < NLMSG_LENGTH(sizeof(if_stats_msg)))
        return;
    unsigned left = message->nlmsg_len - NLMSG_LENGTH(sizeof(if_stats_msg));
    auto* attribute =
        reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(message)) + sizeof(if_stats_msg));
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        // The payload must reach 8 bytes past tx_bytes' offset, so that both 8-byte copies stay
        // inside the attribute.
        if (attribute->rta_type == IFLA_STATS_LINK_64 &&
            RTA_PAYLOAD(attribute) >= offsetof(rtnl_link_stats64, tx_bytes) + 8) {
            const char* stats = static_cast<const char*>(RTA_DATA(attribute));
            // memcpy rather than a pointer cast, because attribute data is only 4-byte aligned.
            std::memcpy(&counts.received, stats + offsetof(rtnl_link_stats64, rx_bytes), 8);
            std::memcpy(&counts.sent, stats + offsetof(rtnl_link_stats64, tx_bytes), 8);
            return;
        }
    }
}
