/*
 * Builds and removes a test veth pair through shell commands: the constructor runs a fixed list of
 * ip, sysctl and ethtool steps. Before each step it puts the pid-derived namespace name in for
 * every "NS" and the chosen offload flags in for "FEATURES". The first failing step stops the
 * setup and leaves its text in m_error. The destructor closes the namespace descriptor and deletes
 * the link and namespace whether or not setup finished.
 */
#include "tests/apps/service/VethPair.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace darvik::test {
namespace {

// The command's output is thrown away, so a failure shows only as a non-zero exit status.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

CVethPair::CVethPair(Offload offload) {
    m_name = "darvik-veth-" + std::to_string(getpid());
    // Generic mode leaves TSO off but turns GSO and GRO on, so the kernel cuts the segments in
    // software.
    const std::string features =
        offload == Offload::Off ? "tso off gso off gro off" : "tso off gso on gro on";
    const char* steps[] = {
        "ip netns add NS",
        "ip netns exec NS sysctl -qw net.ipv6.conf.default.disable_ipv6=1",
        ("ip link add dvnear address 02:00:00:00:07:01 type veth peer name dvfar address 02:00:00:00:07:02 "
         "netns NS"),
        "ip addr add 10.201.0.1/30 dev dvnear",
        "ip -n NS addr add 10.201.0.2/30 dev dvfar",
        "ip neigh replace 10.201.0.2 lladdr 02:00:00:00:07:02 dev dvnear nud permanent",
        "ip -n NS neigh replace 10.201.0.1 lladdr 02:00:00:00:07:01 dev dvfar nud permanent",
        "ethtool -K dvnear FEATURES",
        "ip netns exec NS ethtool -K dvfar FEATURES",
        "ip link set dvnear up",
        "ip -n NS link set dvfar up",
    };
    // The name is this process's: one that stands already was left by a killed process whose
    // id this one has now.
    Shell("ip netns del " + m_name);
    // The step is a copy, so it can be edited in place while the literal stays unchanged.
    for (std::string step : steps) {
        for (std::size_t at; (at = step.find("NS")) != std::string::npos;)
            step.replace(at, 2, m_name);
        if (const std::size_t at = step.find("FEATURES"); at != std::string::npos)
            step.replace(at, 8, features);
        if (!Shell(step)) {
            m_error = "failed: " + step;
            return;
        }
    }
    // if_nametoindex gives 0 when dvnear does not exist, which the check below treats as a
    // failure.
    m_ifindex = static_cast<int>(if_nametoindex("dvnear"));
    // ip netns add creates the namespace under /run/netns, which is where this opens it.
    m_far = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_ifindex == 0 || m_far < 0)
        m_error = "no veth link or namespace";
}

CVethPair::~CVethPair() {
    if (m_far >= 0)
        close(m_far);
    // Deleting one end of a veth pair removes its peer as well.
    Shell("ip link del dvnear");
    Shell("ip netns del " + m_name);
}

std::uint32_t CVethPair::FarAddress() const {
    return (10u << 24) | (201u << 16) | 2u;
}

} // namespace darvik::test
