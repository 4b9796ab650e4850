#pragma once
// Where the per-program counts come from: the service's socket in the program, another source
// in a test. One call, one answer; nothing between calls.

#include "apps/protocol/AppsProtocol.h"

#include <cstdint>

class IAppsSource {
public:
    enum Result {
        ANSWERED,
        NO_SERVICE, // nothing listens: no socket, or the connection was refused
        FAILED,     // a service is there, but no answer came in time or it was no answer
    };

    virtual ~IAppsSource() = default;
    // Asks for the counts once; `answer` is set only for ANSWERED.
    virtual Result Ask(CAppsAnswer& answer) = 0;
    // The cookie of the network namespace this program counts in: the rows' links of another
    // namespace are another machine's. 0 when the kernel cannot tell.
    virtual std::uint64_t NetnsCookie() = 0;
};
