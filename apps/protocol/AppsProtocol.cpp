#include "apps/protocol/AppsProtocol.h"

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
