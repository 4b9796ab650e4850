/*
 * Turns a CAppsAnswer into one line of JSON and reads such a line back, checking each field. The
 * writer and the reader keep the same rules on ids and uids, so a line from WriteAppsAnswer passes
 * ReadAppsAnswer's checks on them. The reader's helpers throw CMalformed at the first bad field.
 * Only ReadAppsAnswer catches it, turning it into a Malformed reply with the thrown reason.
 */
#include "apps/protocol/AppsAnswer.h"

#include "text/Printable.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// Indent -1 puts everything on one line. The replace handler writes U+FFFD for invalid UTF-8
// instead of throwing on it.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

// Exactly 16 characters, each 0-9 or a-f, so an uppercase digit such as 'F' is refused.
bool IsEpoch(const std::string& epoch) {
    if (epoch.size() != 16)
        return false;
    for (char c : epoch) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A malformed answer as an exception inside the reader, so each field is one line.
struct CMalformed {
    std::string reason;
};

// A missing key throws, and the reason names the key.
const Json& Field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw CMalformed{std::string("no \"") + key + "\""};
    return *it;
}

// Accepts an integer of either signedness unless it is negative, while a float such as 1.0 fails
// is_number_integer. `max` narrows the range for fields stored in fewer bits: an ifindex of
// 4294967296 is out of range.
std::uint64_t Unsigned(const Json& object, const char* key,
                       std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    const Json& value = Field(object, key);
    // A non-negative integer that nlohmann read as signed is still a whole number here.
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0))
        throw CMalformed{std::string("\"") + key + "\" is not a whole number"};
    const auto number = value.get<std::uint64_t>();
    if (number > max)
        throw CMalformed{std::string("\"") + key + "\" out of range"};
    return number;
}

CAppsLink ReadLink(const Json& json) {
    if (!json.is_object())
        throw CMalformed{"a link is not an object"};
    CAppsLink link;
    link.netns = Unsigned(json, "netns");
    link.ifindex =
        static_cast<std::uint32_t>(Unsigned(json, "ifindex", std::numeric_limits<std::uint32_t>::max()));
    link.rxBytes = Unsigned(json, "rx_bytes");
    link.txBytes = Unsigned(json, "tx_bytes");
    link.rxPackets = Unsigned(json, "rx_packets");
    link.txPackets = Unsigned(json, "tx_packets");
    return link;
}

// Mirrors WriteAppsAnswer. The id must already be as CleanAppsId would leave it, and the others
// row has an empty id. A uid is allowed only on app, session and unit rows; without "uid" the
// row's uid stays empty.
CAppsRow ReadRow(const Json& json) {
    if (!json.is_object())
        throw CMalformed{"a row is not an object"};
    CAppsRow row;
    const Json& kind = Field(json, "kind");
    if (!kind.is_string() || !ParseAppsRowKind(kind.get_ref<const std::string&>(), row.kind))
        throw CMalformed{"unknown row kind"};
    const Json& id = Field(json, "id");
    if (!id.is_string())
        throw CMalformed{"\"id\" is not text"};
    row.id = id.get<std::string>();
    if (row.id.size() > APPS_ID_MAX || Printable(row.id) != row.id)
        throw CMalformed{"\"id\" not clean"};
    if (row.kind == AppsRowKind::Others && !row.id.empty())
        throw CMalformed{"an id on the row of other users"};
    if (json.contains("uid")) {
        if (row.kind == AppsRowKind::Service || row.kind == AppsRowKind::Others)
            throw CMalformed{"a uid on a row of all users"};
        row.uid =
            static_cast<std::uint32_t>(Unsigned(json, "uid", std::numeric_limits<std::uint32_t>::max()));
    }
    const Json& links = Field(json, "links");
    if (!links.is_array())
        throw CMalformed{"\"links\" is not a list"};
    // A row with an empty list is kept, but any bad link fails the whole answer.
    for (const Json& link : links)
        row.links.push_back(ReadLink(link));
    return row;
}

} // namespace

// Keys come out in the order set here, since ordered_json keeps insertion order. A uid on a
// service or others row, and an id on the others row, are dropped, so the line passes ReadRow's
// checks.
std::string WriteAppsAnswer(const CAppsAnswer& answer) {
    Json json;
    json["version"] = APPS_PROTOCOL_VERSION;
    json["epoch"] = answer.epoch;
    json["started"] = answer.started;
    json["overflow"] = answer.overflow;
    Json rows = Json::array();
    for (const CAppsRow& row : answer.rows) {
        Json each;
        each["kind"] = AppsRowKindName(row.kind);
        each["id"] = row.kind == AppsRowKind::Others ? std::string() : CleanAppsId(row.id);
        if (row.uid && row.kind != AppsRowKind::Service && row.kind != AppsRowKind::Others)
            each["uid"] = *row.uid;
        Json links = Json::array();
        for (const CAppsLink& link : row.links)
            links.push_back({{"netns", link.netns},
                             {"ifindex", link.ifindex},
                             {"rx_bytes", link.rxBytes},
                             {"tx_bytes", link.txBytes},
                             {"rx_packets", link.rxPackets},
                             {"tx_packets", link.txPackets}});
        each["links"] = links;
        rows.push_back(each);
    }
    json["rows"] = rows;
    return Dump(json);
}

std::string WriteAppsError(std::string_view reason) {
    Json json;
    json["version"] = APPS_PROTOCOL_VERSION;
    // The reason goes through CleanAppsId, so it is cut to at most APPS_ID_MAX bytes.
    json["error"] = CleanAppsId(reason);
    return Dump(json);
}

AppsReply ReadAppsAnswer(std::string_view text, CAppsAnswer& answer, std::string& reason) {
    // The size is checked before parsing, so nothing beyond APPS_ANSWER_MAX bytes is parsed.
    if (text.size() > APPS_ANSWER_MAX) {
        reason = "answer too long";
        return AppsReply::Malformed;
    }
    // With exceptions off, bad JSON gives a discarded value rather than a throw.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        reason = "not JSON";
        return AppsReply::Malformed;
    }
    try {
        // The version is checked before "error", so a refusal in another version is Malformed, not
        // Refused. An error that is not text still counts as a refusal, with the reason "refused".
        if (Unsigned(json, "version") != static_cast<std::uint64_t>(APPS_PROTOCOL_VERSION))
            throw CMalformed{"unsupported version"};
        if (json.contains("error")) {
            const Json& error = json["error"];
            reason = error.is_string() ? CleanAppsId(error.get<std::string>()) : "refused";
            return AppsReply::Refused;
        }
        // Fields go into a local answer, and `answer` is assigned only when all of them pass. On
        // Refused or Malformed the caller's answer is left as it was.
        CAppsAnswer read;
        const Json& epoch = Field(json, "epoch");
        if (!epoch.is_string() || !IsEpoch(epoch.get<std::string>()))
            throw CMalformed{"malformed epoch"};
        read.epoch = epoch.get<std::string>();
        // The bound of the int64 maximum keeps the cast from changing the value.
        read.started = static_cast<std::int64_t>(
            Unsigned(json, "started", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        read.overflow = Unsigned(json, "overflow");
        const Json& rows = Field(json, "rows");
        if (!rows.is_array())
            throw CMalformed{"\"rows\" is not a list"};
        for (const Json& row : rows)
            read.rows.push_back(ReadRow(row));
        answer = std::move(read);
        reason.clear();
        return AppsReply::Counts;
    } catch (const CMalformed& malformed) {
        reason = malformed.reason;
        return AppsReply::Malformed;
    }
}
