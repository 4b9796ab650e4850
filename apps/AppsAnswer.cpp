/*
 * Turns the service's JSON text into a CAppsAnswer, all or nothing. ParseAppsAnswer checks the
 * document, its version and an error field, then reads each row with ReadRow and each row's links
 * with ReadLink, which take their fields through Unsigned and Text; a missing or mistyped field
 * anywhere fails the whole answer.
 */
#include "apps/AppsAnswer.h"

#include "text/Printable.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A whole number of the JSON, never negative, never a fraction.
bool Unsigned(const json& object, const char* key, std::uint64_t& value) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned())
        return false;
    value = it->get<std::uint64_t>();
    return true;
}

bool Text(const json& object, const char* key, std::string& value) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    // Strings are kept only as Printable returns them.
    value = Printable(it->get<std::string>());
    return true;
}

bool ReadLink(const json& link, CAppsLinkCount& count) {
    std::uint64_t ifindex = 0;
    if (!link.is_object() || !Unsigned(link, "netns", count.netns) || !Unsigned(link, "ifindex", ifindex) ||
        !Unsigned(link, "rx_bytes", count.received) || !Unsigned(link, "tx_bytes", count.sent) ||
        ifindex > 0x7fffffff)
        return false;
    // The bound above keeps this cast within a long's range on every platform, so an ifindex over
    // 2^31-1 rejects the link instead of wrapping.
    count.ifindex = static_cast<long>(ifindex);
    return true;
}

bool ReadRow(const json& row, CAppsRow& read) {
    if (!row.is_object() || !Text(row, "kind", read.kind) || !Text(row, "id", read.id))
        return false;
    const auto links = row.find("links");
    if (links == row.end() || !links->is_array())
        return false;
    for (const json& link : *links) {
        CAppsLinkCount count;
        // One bad link rejects its row, and the caller then rejects the whole answer.
        if (!ReadLink(link, count))
            return false;
        read.links.push_back(count);
    }
    return true;
}

} // namespace

bool ParseAppsAnswer(std::string_view text, CAppsAnswer& answer, std::string& error) {
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "not an answer";
        return false;
    }
    std::uint64_t version = 0;
    if (!Unsigned(document, "version", version) || version != 1) {
        error = "another version of the answer";
        return false;
    }
    // A version-1 error answer puts its reason straight into `error`; an error field that is not a
    // string is ignored.
    if (Text(document, "error", error))
        return false;
    // Filled in a local copy and moved into `answer` only at the end, so every failure leaves the
    // caller's answer untouched.
    CAppsAnswer read;
    std::uint64_t started = 0;
    const auto rows = document.find("rows");
    if (!Text(document, "epoch", read.epoch) || read.epoch.empty() ||
        !Unsigned(document, "started", started) || !Unsigned(document, "overflow", read.overflow) ||
        rows == document.end() || !rows->is_array()) {
        error = "an answer without its fields";
        return false;
    }
    read.started = static_cast<std::int64_t>(started);
    for (const json& row : *rows) {
        CAppsRow each;
        if (!ReadRow(row, each)) {
            error = "a row without its fields";
            return false;
        }
        read.rows.push_back(std::move(each));
    }
    answer = std::move(read);
    return true;
}
