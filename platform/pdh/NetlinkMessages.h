#pragma once
// Reading the rtnetlink messages of one received datagram: walking them, and taking a link's
// two 64-bit byte counts out of a stats reply or a link notice. No read goes past the bytes
// the datagram holds or the length a message gives, whatever those bytes say.

#include "platform/pdh/LinkSource.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace netlink {

constexpr std::size_t HEADER_SIZE = sizeof(nlmsghdr);
// The part of rtnl_link_stats64 a message must hold: everything up to tx_bytes.
constexpr std::size_t STATS_NEEDED = offsetof(rtnl_link_stats64, tx_bytes) + sizeof(std::uint64_t);
// Where the attributes of an RTM_NEWSTATS message begin.
constexpr std::size_t STATS_ATTRIBUTES = HEADER_SIZE + NLMSG_ALIGN(sizeof(if_stats_msg));
// The shortest RTM_NEWSTATS message whose first attribute can hold the counts.
constexpr std::size_t STATS_LEAST = STATS_ATTRIBUTES + sizeof(rtattr) + STATS_NEEDED;

constexpr std::size_t Align(std::size_t size) {
    return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
}

// The message at the start of `size` bytes; null when they hold no whole one.
inline const nlmsghdr* MessageAt(const char* at, std::size_t size) {
    if (size < HEADER_SIZE)
        return nullptr;
    const auto* message = reinterpret_cast<const nlmsghdr*>(at);
    // HEADER_SIZE <= nlmsg_len <= size, in one unsigned comparison.
    return message->nlmsg_len - HEADER_SIZE <= size - HEADER_SIZE ? message : nullptr;
}

// The whole messages of one datagram, one after the other.
class CMessageWalk {
public:
    CMessageWalk(const char* data, std::size_t size) : m_at(data), m_left(size) {}

    // The next message; null once the rest of the datagram holds no whole one.
    const nlmsghdr* Next() {
        const nlmsghdr* message = MessageAt(m_at, m_left);
        if (message == nullptr)
            return nullptr;
        const std::size_t step = Align(message->nlmsg_len);
        if (step < m_left) {
            m_at += step;
            m_left -= step;
        } else {
            m_left = 0;
        }
        return message;
    }

private:
    const char* m_at;
    std::size_t m_left;
};

// The rtnl_link_stats64 payload of attribute `type` among those after a fixed part of `fixed`
// bytes; null without one whole enough to hold the byte counts.
const char* FindStats64(const nlmsghdr* message, std::size_t fixed, unsigned short type);

// The payload of attribute `type` among those after a fixed part of `fixed` bytes, its
// length in `size`; null without one.
const char* FindAttribute(const nlmsghdr* message, std::size_t fixed, unsigned short type, std::size_t& size);

// The link statistics of a whole RTM_NEWSTATS message; null when it has none that hold the
// counts. The kernel puts the one attribute asked for first, so that is looked at before any
// search.
inline const char* LinkStats64(const nlmsghdr* message) {
    const std::size_t length = message->nlmsg_len;
    const char* first = reinterpret_cast<const char*>(message) + STATS_ATTRIBUTES;
    if (length >= STATS_LEAST) {
        rtattr attribute;
        std::memcpy(&attribute, first, sizeof(attribute));
        // STATS_LEAST <= attribute end <= length, in one unsigned comparison.
        if (attribute.rta_type == IFLA_STATS_LINK_64 &&
            std::size_t{attribute.rta_len} - (STATS_LEAST - STATS_ATTRIBUTES) <= length - STATS_LEAST)
            return first + sizeof(rtattr);
    }
    return FindStats64(message, sizeof(if_stats_msg), IFLA_STATS_LINK_64);
}

// The ifindex of a stats message that LinkStats64 found counts in.
inline int StatsIfindex(const nlmsghdr* message) {
    std::uint32_t ifindex;
    std::memcpy(&ifindex,
                reinterpret_cast<const char*>(message) + HEADER_SIZE + offsetof(if_stats_msg, ifindex),
                sizeof(ifindex));
    return static_cast<int>(ifindex);
}

// rx_bytes and tx_bytes of a stats payload.
inline void ReadCounts(const char* stats, std::uint64_t& received, std::uint64_t& sent) {
    std::memcpy(&received, stats + offsetof(rtnl_link_stats64, rx_bytes), sizeof(received));
    std::memcpy(&sent, stats + offsetof(rtnl_link_stats64, tx_bytes), sizeof(sent));
}

// How often a dump the table changed under is asked again.
constexpr int DUMP_ATTEMPTS = 4;
// The statistics asked of the kernel: the link's 64-bit counts.
constexpr std::uint32_t STATS_FILTER = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);

// Keeps the counts of `stats` as the link's last known ones and hands them out.
inline void StoreCounts(const char* stats, LinkCounts& known, LinkCounts& out) {
    std::uint64_t received;
    std::uint64_t sent;
    ReadCounts(stats, received, sent);
    known.received = received;
    known.sent = sent;
    out.ifindex = known.ifindex;
    out.received = received;
    out.sent = sent;
}

// The layout of an RTM_NEWSTATS message that LinkStats64 found counts in at the first
// attribute: its length, type and flags, and that attribute's length and type. A message of
// the same layout, whole in its datagram, passes every check the first one passed and holds
// its counts at the same place, so a few comparisons take the place of those checks. The
// kernel answers every stats request of a socket alike.
class CStatsLayout {
public:
    // Takes the layout of `message`, whose counts LinkStats64 found at `stats`, unless they
    // lie elsewhere than in the first attribute or the length is not aligned.
    void Learn(const nlmsghdr* message, const char* stats) {
        const char* first = reinterpret_cast<const char*>(message) + STATS_ATTRIBUTES;
        if (stats != first + sizeof(rtattr) || message->nlmsg_len % NLMSG_ALIGNTO != 0)
            return;
        std::memcpy(&m_head, message, sizeof(m_head));
        std::memcpy(&m_attribute, first, sizeof(m_attribute));
        m_length = message->nlmsg_len;
    }

    // Whether the message at `at`, of which `size` bytes lie in the datagram, has the layout.
    bool Matches(const char* at, std::size_t size) const {
        if (size < m_length)
            return false;
        std::uint64_t head;
        std::uint32_t attribute;
        std::memcpy(&head, at, sizeof(head));
        std::memcpy(&attribute, at + STATS_ATTRIBUTES, sizeof(attribute));
        return head == m_head && attribute == m_attribute;
    }

    // The length of a message of the layout, aligned.
    std::size_t Length() const { return m_length; }

    static std::uint32_t Seq(const char* at) {
        std::uint32_t seq;
        std::memcpy(&seq, at + offsetof(nlmsghdr, nlmsg_seq), sizeof(seq));
        return seq;
    }
    static int Ifindex(const char* at) { return StatsIfindex(reinterpret_cast<const nlmsghdr*>(at)); }
    static const char* Stats(const char* at) { return at + STATS_ATTRIBUTES + sizeof(rtattr); }

private:
    std::uint64_t m_head = 0;            // nlmsg_len, nlmsg_type and nlmsg_flags as they lie in memory
    std::uint32_t m_attribute = 0;       // rta_len and rta_type
    std::uint32_t m_length = UINT32_MAX; // no datagram is that long: nothing matches before Learn
};

// What an RTM_NEWLINK or RTM_DELLINK message tells of its link.
struct SLinkNotice {
    LinkCounts link;
    bool hasCounts = false; // the message carried the link's 64-bit counts
    bool pointToPoint = false;
    bool loopback = false;
    char name[IFNAMSIZ] = {}; // IFLA_IFNAME; empty when the message had none
};

// False when the message describes no link of the address family all links have.
bool ParseLink(const nlmsghdr* message, SLinkNotice& notice);

} // namespace netlink
