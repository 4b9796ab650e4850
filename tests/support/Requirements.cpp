/*
 * Checks test preconditions: whether CI is set, whether root with a usable /dev/net/tun, and
 * whether a program is executable; each check gives an empty string when met.
 */
#include "tests/support/Requirements.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace darvik::test {

bool RunningInCi() {
    const char* ci = std::getenv("CI");
    // Unset, empty, "false" and "0" all count as not under CI.
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

std::string RootMissing() {
    if (geteuid() != 0)
        return "needs root for network namespaces and tun links";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        return "needs /dev/net/tun";
    return {};
}

std::string ProgramMissing(const std::string& path, const std::string& package) {
    if (access(path.c_str(), X_OK) != 0)
        return "needs " + path + " (Debian package " + package + ")";
    return {};
}

} // namespace darvik::test
