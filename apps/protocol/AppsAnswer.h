#pragma once
// The service's answer as JSON, written by the service and read by its clients:
//
//   {"version":1,"epoch":"9f3c2a61d0b4e877","started":1765980000,"overflow":0,
//    "rows":[{"kind":"app","id":"org.mozilla.firefox","uid":1000,
//             "links":[{"netns":4026531840,"ifindex":5,"rx_bytes":123,"tx_bytes":45,
//                       "rx_packets":3,"tx_packets":2}]}, ...]}
//
// or, for a request it does not serve, {"version":1,"error":"<reason>"}.

#include "apps/protocol/AppsProtocol.h"

#include <string>
#include <string_view>

// The answer as one line of JSON with its line break. Ids are cleaned and bounded on the way
// out, so whatever a cgroup was called, the text is well-formed UTF-8 without controls.
std::string WriteAppsAnswer(const CAppsAnswer& answer);
// The refusal of a request, with the reason cleaned.
std::string WriteAppsError(std::string_view reason);

enum class AppsReply {
    Counts,    // `answer` holds the counts
    Refused,   // the service answered with an error; `reason` is its text, cleaned
    Malformed, // not an answer of this version; `reason` says what is wrong
};

// Reads an answer strictly: the version, an epoch of 16 lowercase hex digits, whole numbers
// in their ranges, known row kinds, an id of at most APPS_ID_MAX bytes, a uid only where the
// kind may have one. Keys it does not know are passed over, so a later service may add some.
AppsReply ReadAppsAnswer(std::string_view text, CAppsAnswer& answer, std::string& reason);
