// The per-program service's request parser, over any bytes a client may send: no crash, and
// its verdict is the one the line's bytes call for, whichever piece of them has come.

#include "apps/protocol/AppsAnswer.h"
#include "apps/protocol/AppsProtocol.h"
#include "apps/protocol/AppsRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string reason;
    const AppsRequest verdict = ParseAppsRequest(bytes, reason);
    const std::size_t end = bytes.find('\n');
    switch (verdict) {
    case AppsRequest::Counts:
        if (bytes.substr(0, end + 1) != AppsCountsRequest() || !reason.empty())
            std::abort();
        break;
    case AppsRequest::Incomplete:
        if (end != std::string_view::npos || size >= APPS_REQUEST_MAX)
            std::abort();
        break;
    case AppsRequest::Bad: {
        // The refusal the service sends reads back as one, with the same reason.
        CAppsAnswer answer;
        std::string read;
        if (reason.empty() || ReadAppsAnswer(WriteAppsError(reason), answer, read) != AppsReply::Refused ||
            read != reason)
            std::abort();
        break;
    }
    }
    // Every prefix of a line still on its way is Incomplete or Bad, never Counts.
    if (end == std::string_view::npos) {
        for (std::size_t cut = 0; cut < size && cut < APPS_REQUEST_MAX; ++cut) {
            if (ParseAppsRequest(bytes.substr(0, cut), reason) == AppsRequest::Counts)
                std::abort();
        }
    }
    return 0;
}
