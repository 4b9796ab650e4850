/*
 * Finds attributes in one rtnetlink message and turns a link message into an SLinkNotice.
 * FindAttribute is the bounds-checked scan: FindStats64 adds the size the byte counts need, and
 * ParseLink uses both for the name and the 64-bit counts.
 */
#include "platform/pdh/NetlinkMessages.h"

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace netlink {

// Starts after the header and the aligned fixed part, so with fixed 16 the first attribute lies at
// 32. It steps by aligned attribute lengths while a whole rtattr fits before nlmsg_len. A length
// below the header or past the message ends the search with null. The type is compared without the
// flag bits that NLA_TYPE_MASK clears.
const char* FindAttribute(const nlmsghdr* message, std::size_t fixed, unsigned short type,
                          std::size_t& size) {
    const char* base = reinterpret_cast<const char*>(message);
    const std::size_t end = message->nlmsg_len;
    std::size_t offset = HEADER_SIZE + Align(fixed);
    while (end >= offset + sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, base + offset, sizeof(attribute));
        const std::size_t length = attribute.rta_len;
        if (length < sizeof(rtattr) || length > end - offset)
            return nullptr;
        if ((attribute.rta_type & NLA_TYPE_MASK) == type) {
            size = length - sizeof(rtattr);
            return base + offset + sizeof(rtattr);
        }
        offset += Align(length);
    }
    return nullptr;
}

const char* FindStats64(const nlmsghdr* message, std::size_t fixed, unsigned short type) {
    std::size_t size = 0;
    const char* payload = FindAttribute(message, fixed, type, size);
    return payload != nullptr && size >= STATS_NEEDED ? payload : nullptr;
}

bool ParseLink(const nlmsghdr* message, SLinkNotice& notice) {
    // Both false returns come before any write, so `notice` is then untouched.
    if (message->nlmsg_len < HEADER_SIZE + sizeof(ifinfomsg))
        return false;
    ifinfomsg info;
    std::memcpy(&info, reinterpret_cast<const char*>(message) + HEADER_SIZE, sizeof(info));
    if (info.ifi_family != AF_UNSPEC)
        return false; // bridge port notices come with AF_BRIDGE
    notice.loopback = (info.ifi_flags & IFF_LOOPBACK) != 0;
    notice.pointToPoint = (info.ifi_flags & IFF_POINTOPOINT) != 0 && !notice.loopback;
    // The counts stay 0 unless the message carries IFLA_STATS64, which hasCounts tells.
    notice.link = LinkCounts{info.ifi_index, 0, 0};
    notice.name[0] = '\0';
    std::size_t length = 0;
    if (const char* name = FindAttribute(message, sizeof(ifinfomsg), IFLA_IFNAME, length)) {
        // The kernel ends the name with a NUL; a name without one within IFNAMSIZ is cut there.
        const std::size_t size = strnlen(name, std::min<std::size_t>(length, IFNAMSIZ - 1));
        std::memcpy(notice.name, name, size);
        notice.name[size] = '\0';
    }
    const char* stats = FindStats64(message, sizeof(ifinfomsg), IFLA_STATS64);
    notice.hasCounts = stats != nullptr;
    if (notice.hasCounts)
        ReadCounts(stats, notice.link.received, notice.link.sent);
    return true;
}

} // namespace netlink
