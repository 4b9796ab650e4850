#pragma once
// What the per-program service and its clients share: the socket, the limits of a request
// and an answer, the kinds of rows and the counts of one row on one link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The layout of the request and the answer; a client asks for this version.
constexpr int APPS_PROTOCOL_VERSION = 1;
// The socket the service listens on, and the environment variable that names another one.
constexpr const char* APPS_SOCKET_PATH = "/run/darvik-apps/socket";
constexpr const char* APPS_SOCKET_ENV = "DARVIK_APPS_SOCKET";
// A request is one line of at most this many bytes, its line break included.
constexpr std::size_t APPS_REQUEST_MAX = 64;
// A row's id is at most this many bytes after cleaning.
constexpr std::size_t APPS_ID_MAX = 128;
// The most an answer may take; a client reads no further. The service's maps hold far fewer
// rows than would fill it.
constexpr std::size_t APPS_ANSWER_MAX = 16 * 1024 * 1024;
// A connection that has not sent its request, or not read its answer, by then is dropped.
constexpr int APPS_DEADLINE_MS = 2000;

// Whose traffic a row is: a desktop program, a system service, a login session, any other
// unit, or the programs of all other users summed into one row.
enum class AppsRowKind { App, Service, Session, Unit, Others };

// An id as rows carry it: cleaned of controls (text/Printable) and cut back to whole
// characters within APPS_ID_MAX bytes.
std::string CleanAppsId(std::string_view id);

// "app", "service", "session", "unit", "others".
const char* AppsRowKindName(AppsRowKind kind);
// The kind of a name that AppsRowKindName gives; false for any other text.
bool ParseAppsRowKind(std::string_view name, AppsRowKind& kind);

// One row's counts on one link: a link is its network namespace (the cookie
// SO_NETNS_COOKIE gives on a socket of it) and its interface index there.
struct CAppsLink {
    std::uint64_t netns = 0;
    std::uint32_t ifindex = 0;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    std::uint64_t rxPackets = 0;
    std::uint64_t txPackets = 0;

    bool operator==(const CAppsLink&) const = default;
};

struct CAppsRow {
    AppsRowKind kind = AppsRowKind::Unit;
    std::string id;
    // The user who owns the row's cgroup; none for system services, units outside users'
    // slices and the "others" row.
    std::optional<std::uint32_t> uid;
    std::vector<CAppsLink> links;

    bool operator==(const CAppsRow&) const = default;
};

// The service's answer to "counts": totals since `started`, growing within one epoch. A new
// epoch means the service started again and its counts began from zero.
struct CAppsAnswer {
    std::string epoch;          // 16 lowercase hex digits
    std::int64_t started = 0;   // unix time of the service's start
    std::uint64_t overflow = 0; // map inserts that failed since the start
    std::vector<CAppsRow> rows;

    bool operator==(const CAppsAnswer&) const = default;
};
