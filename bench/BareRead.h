#pragma once
// The kernel read of a collection pass, with nothing around it: drain the link notices, ask for
// every link's 64-bit stats (one request each, sent at once, for a few links; one dump for many)
// and take rx_bytes and tx_bytes out of the replies, in the order they come. A dump has
// loopback too.

#include "platform/pdh/LinkSource.h"
#include "platform/pdh/NetlinkLinkSource.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

class CBareRead {
public:
    explicit CBareRead(const std::vector<LinkCounts>& links);
    ~CBareRead();
    CBareRead(const CBareRead&) = delete;
    CBareRead& operator=(const CBareRead&) = delete;

    void Read();

    // The links of the calling thread's namespace, as the program's link source sees them.
    static std::vector<LinkCounts> CurrentLinks();

private:
    static constexpr std::size_t FEW_LINKS = CNetlinkLinkSource::BATCH_LIMIT;
    static constexpr std::size_t REPLY_SIZE = 1024;

    struct SRequest {
        nlmsghdr header;
        if_stats_msg body;
    };

    void ReadFew();
    void ReadMany();
    static void Parse(nlmsghdr* message, unsigned length, LinkCounts& counts);

    bool m_few;
    int m_events = -1;
    int m_requests = -1;
    std::uint32_t m_seq = 0;
    std::vector<LinkCounts> m_counts;
    std::vector<char> m_buffer;
    SRequest m_batch[FEW_LINKS] = {};
    SRequest m_dump = {};
    alignas(8) char m_replies[FEW_LINKS][REPLY_SIZE];
    iovec m_vectors[FEW_LINKS] = {};
    mmsghdr m_messages[FEW_LINKS] = {};
};
