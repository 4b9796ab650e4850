#include "platform/pdh/NetlinkMessages.h"

#include <net/if.h>
#include <sys/socket.h>

namespace netlink {

const char* FindStats64(const nlmsghdr* message, std::size_t fixed, unsigned short type) {
    const char* base = reinterpret_cast<const char*>(message);
    const std::size_t end = message->nlmsg_len;
    std::size_t offset = HEADER_SIZE + Align(fixed);
    while (end >= offset + sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, base + offset, sizeof(attribute));
        const std::size_t length = attribute.rta_len;
        if (length < sizeof(rtattr) || length > end - offset)
            return nullptr;
        if ((attribute.rta_type & NLA_TYPE_MASK) == type)
            return length >= sizeof(rtattr) + STATS_NEEDED ? base + offset + sizeof(rtattr) : nullptr;
        offset += Align(length);
    }
    return nullptr;
}

bool ParseLink(const nlmsghdr* message, SLinkNotice& notice) {
    if (message->nlmsg_len < HEADER_SIZE + sizeof(ifinfomsg))
        return false;
    ifinfomsg info;
    std::memcpy(&info, reinterpret_cast<const char*>(message) + HEADER_SIZE, sizeof(info));
    if (info.ifi_family != AF_UNSPEC)
        return false; // bridge port notices come with AF_BRIDGE
    notice.pointToPoint = (info.ifi_flags & IFF_POINTOPOINT) != 0 && (info.ifi_flags & IFF_LOOPBACK) == 0;
    notice.link = LinkCounts{info.ifi_index, 0, 0};
    const char* stats = FindStats64(message, sizeof(ifinfomsg), IFLA_STATS64);
    notice.hasCounts = stats != nullptr;
    if (notice.hasCounts)
        ReadCounts(stats, notice.link.received, notice.link.sent);
    return true;
}

} // namespace netlink
