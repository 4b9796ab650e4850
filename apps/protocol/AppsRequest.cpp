/*
 * Judges a client's request as its bytes arrive, deciding as early as it can whether they may
 * still become "counts <version>". Also builds the line a client sends.
 */
#include "apps/protocol/AppsRequest.h"

#include "apps/protocol/AppsProtocol.h"

namespace {

constexpr std::string_view COUNTS_WORD = "counts";

AppsRequest Bad(std::string& reason, const char* text) {
    reason = text;
    return AppsRequest::Bad;
}

bool IsDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

AppsRequest ParseAppsRequest(std::string_view bytes, std::string& reason) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    // Without a line break, 64 bytes already leave no room for one. With a break, the line and the
    // break must fit: "counts 1\n" is 9 bytes.
    if (end == std::string_view::npos ? line.size() >= APPS_REQUEST_MAX : end + 1 > APPS_REQUEST_MAX)
        return Bad(reason, "request too long");
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return Bad(reason, "request not printable");
    }
    // What has come so far must still be able to start "counts ".
    const std::string_view word = line.substr(0, line.find(' '));
    const std::size_t known = std::min(word.size(), COUNTS_WORD.size());
    // A first word "cou" may still grow into "counts", so it waits, while "countx" or "countss" is
    // refused at once.
    if (word.size() > COUNTS_WORD.size() || word.substr(0, known) != COUNTS_WORD.substr(0, known))
        return Bad(reason, "unknown request");
    if (end == std::string_view::npos)
        return AppsRequest::Incomplete;

    // The line is complete here: "count" and a bare "counts" are unknown. A second blank makes the
    // version start with a blank, which fails the digit check.
    if (word != COUNTS_WORD || line.size() == word.size())
        return Bad(reason, "unknown request");
    const std::string_view version = line.substr(word.size() + 1);
    if (!IsDigits(version) || (version.size() > 1 && version[0] == '0'))
        return Bad(reason, "malformed version");
    // Well-formed other versions such as "counts 2" are told apart from malformed ones such as
    // "counts 01".
    if (version != std::to_string(APPS_PROTOCOL_VERSION))
        return Bad(reason, "unsupported version");
    reason.clear();
    return AppsRequest::Counts;
}

std::string AppsCountsRequest() {
    return std::string(COUNTS_WORD) + ' ' + std::to_string(APPS_PROTOCOL_VERSION) + '\n';
}
