// The rtnetlink messages of one datagram: whatever its bytes say, walking it and reading each
// message's link or statistics stays within the datagram and the length a message gives.

#include "platform/pdh/NetlinkMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A received datagram lies in an aligned buffer of exactly its size, so a read past it is
    // one the sanitizer sees.
    std::vector<char> datagram(data, data + size);
    const char* const begin = datagram.data();
    const char* const end = begin + size;

    netlink::CStatsLayout layout;
    netlink::CMessageWalk walk(begin, size);
    while (const nlmsghdr* message = walk.Next()) {
        const char* at = reinterpret_cast<const char*>(message);
        if (at < begin || at + message->nlmsg_len > end)
            std::abort();
        if (message->nlmsg_type == RTM_NEWLINK || message->nlmsg_type == RTM_DELLINK) {
            netlink::SLinkNotice notice;
            netlink::ParseLink(message, notice);
        } else if (message->nlmsg_type == RTM_NEWSTATS) {
            if (const char* stats = netlink::LinkStats64(message)) {
                if (stats < at || stats + netlink::STATS_NEEDED > at + message->nlmsg_len)
                    std::abort();
                std::uint64_t received, sent;
                netlink::ReadCounts(stats, received, sent);
                netlink::StatsIfindex(message);
                layout.Learn(message, stats);
            }
        }
        // A message laid out as the learnt one must be read the same way.
        const std::size_t left = static_cast<std::size_t>(end - at);
        if (layout.Matches(at, left)) {
            std::uint64_t received, sent;
            netlink::ReadCounts(netlink::CStatsLayout::Stats(at), received, sent);
            netlink::CStatsLayout::Seq(at);
            netlink::CStatsLayout::Ifindex(at);
        }
    }
    return 0;
}
