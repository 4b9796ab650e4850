#pragma once
// The service's answer to "counts 1", as the user side reads it: the epoch of the service's
// run and, per row (a program, a service, a session, a unit, or the other users together), its
// bytes per link since the service started. The text is read strictly: anything that is not
// the answer's layout is no answer at all, so a half answer never counts as a drop.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CAppsLinkCount {
    std::uint64_t netns = 0; // the network namespace's cookie
    long ifindex = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

struct CAppsRow {
    std::string kind; // "app", "service", "session", "unit" or "others"
    std::string id;   // cleaned by the service; "" for "others"
    std::vector<CAppsLinkCount> links;
};

struct CAppsAnswer {
    std::string epoch; // 16 hex digits, new at each start of the service
    std::int64_t started = 0;
    std::uint64_t overflow = 0;
    std::vector<CAppsRow> rows;
};

// The request a client writes, with its line break.
constexpr std::string_view APPS_REQUEST = "counts 1\n";

// Reads `text` as an answer of version 1. False for an error answer (with `error` its reason),
// another version, malformed JSON or a field of the wrong type; `answer` is then left alone.
bool ParseAppsAnswer(std::string_view text, CAppsAnswer& answer, std::string& error);
