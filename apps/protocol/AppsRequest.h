#pragma once
// The request a client writes to the service: one line, "counts 1\n", the word and the
// protocol version, at most APPS_REQUEST_MAX bytes with its line break.

#include <string>
#include <string_view>

enum class AppsRequest {
    Incomplete, // no line break yet and still room for one: read on
    Counts,     // "counts" in a version the service speaks
    Bad,        // anything else; the reason says what
};

// Reads the bytes a client has sent so far on its connection. The line ends at the first
// "\n"; it must be exactly the word, one blank and the version in decimal without a sign or
// leading zero. Anything that can no longer become such a line is Bad at once (too long,
// a control byte, an unknown word), so a client that never ends its line costs nothing.
// Bytes after the line break are not read: one request per connection.
AppsRequest ParseAppsRequest(std::string_view bytes, std::string& reason);

// The request line a client writes.
std::string AppsCountsRequest();
