#pragma once
// Whose traffic a cgroup's is, read from its path under the cgroup-v2 root as systemd names
// its units: a desktop program ("app-[<launcher>-]<id>[@<random>].service",
// "app-[<launcher>-]<id>-<random>.scope"), a system service, a login session
// ("session-N.scope"), or any other unit; the uid from "user-UID.slice" or "user@UID.service"
// on the way.

#include "apps/protocol/AppsProtocol.h"

#include <optional>
#include <string>
#include <string_view>

struct CCgroupRowName {
    AppsRowKind kind = AppsRowKind::Unit;
    std::string id; // cleaned and at most APPS_ID_MAX bytes
    std::optional<std::uint32_t> uid;

    auto operator<=>(const CCgroupRowName&) const = default;
};

// `path` is relative to the cgroup-v2 root, components separated by "/"; "" is the root
// itself ("-.slice"). A service under a user's slice is that user's unit, not a system
// service.
CCgroupRowName CgroupRowName(std::string_view path);
