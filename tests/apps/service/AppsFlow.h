#pragma once
// Exact traffic of a cgroup over a tun link of the rig: a child process joins the cgroup, opens
// a UDP socket at the link's address, receives what the rig writes to it and sends to the peer.

#include "tests/support/TunRig.h"

#include <cstdint>
#include <string>

namespace darvik::test {

struct SFlow {
    std::string cgroup;
    std::uint16_t port = 0;
    std::uint64_t received = 0; // IP bytes, 0 or at least 28
    std::uint64_t sent = 0;
};

// Carries the flow; false with `error` set when any part of it failed.
bool CarryFlow(CTunRig& rig, int link, const SFlow& flow, std::string& error);

} // namespace darvik::test
