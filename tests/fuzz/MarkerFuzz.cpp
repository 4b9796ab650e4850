// The marker line of a day file: any bytes are read without a crash; a line that is read is
// written back in the current form, which reads back to the same marker, and what it takes
// away from a restart's first sample never exceeds that sample.

#include "accounting/dayfiles/DayMarker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Same(const CDayMarker& a, const CDayMarker& b) {
    if (a.bootId != b.bootId || a.netnsCookie != b.netnsCookie || a.links.size() != b.links.size())
        return false;
    for (std::size_t i = 0; i < a.links.size(); ++i) {
        const PDH_LINK_INFO& x = a.links[i];
        const PDH_LINK_INFO& y = b.links[i];
        if (x.ifindex != y.ifindex || x.startReceived != y.startReceived || x.startSent != y.startSent ||
            x.received != y.received || x.sent != y.sent)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CString line(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CDayMarker marker;
    if (!ParseDayMarker(line, marker))
        return 0;

    // A first sample of the same boot and namespace with the marked links, counts doubled.
    PDH_CONNECTION_INFO first{};
    std::strncpy(first.bootId, marker.bootId.GetString(), sizeof first.bootId - 1);
    first.netnsCookie = marker.netnsCookie;
    first.ifindex = marker.earlierForm ? marker.ifindex : 0;
    double received = 0, sent = 0;
    for (const PDH_LINK_INFO& link : marker.links) {
        if (first.linkCount == PDH_MAX_CONNECTION_LINKS)
            break;
        first.links[first.linkCount++] = {link.ifindex, 0, 0, link.received * 2, link.sent * 2};
        received += static_cast<double>(link.received * 2);
        sent += static_cast<double>(link.sent * 2);
    }
    double markedReceived = -1, markedSent = -1;
    MarkedShare(marker, first, received, sent, markedReceived, markedSent);
    if (markedReceived < 0 || markedSent < 0 || markedReceived > received || markedSent > sent)
        std::abort();

    if (marker.earlierForm)
        return 0;
    CDayMarker again;
    if (!ParseDayMarker(FormatDayMarker(marker), again) || !Same(marker, again))
        std::abort();
    return 0;
}
