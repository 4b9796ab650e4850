/*
 * Cleans row ids and maps row kinds to and from their names through one table, so a name written
 * is one that parsing accepts.
 */
#include "apps/protocol/AppsProtocol.h"

#include "text/Printable.h"

namespace {

struct KindName {
    AppsRowKind kind;
    const char* name;
};

constexpr KindName g_kindNames[] = {
    {AppsRowKind::App, "app"},   {AppsRowKind::Service, "service"}, {AppsRowKind::Session, "session"},
    {AppsRowKind::Unit, "unit"}, {AppsRowKind::Others, "others"},
};

} // namespace

std::string CleanAppsId(std::string_view id) {
    std::string text = Printable(std::string(id));
    if (text.size() <= APPS_ID_MAX)
        return text;
    std::size_t end = APPS_ID_MAX;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut falls on a character's start.
    // If a three-byte character starts at byte 127, end goes from 128 to 127 and the whole
    // character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

const char* AppsRowKindName(AppsRowKind kind) {
    for (const KindName& each : g_kindNames) {
        if (each.kind == kind)
            return each.name;
    }
    return "unit";
}

bool ParseAppsRowKind(std::string_view name, AppsRowKind& kind) {
    for (const KindName& each : g_kindNames) {
        if (name == each.name) {
            kind = each.kind;
            return true;
        }
    }
    return false;
}
