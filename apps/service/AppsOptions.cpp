/*
 * Reads the service's arguments in order, stopping at the first one it cannot use or at --help.
 */
#include "apps/service/AppsOptions.h"

#include "apps/protocol/AppsProtocol.h"
#include "text/Printable.h"

bool ParseAppsOptions(const std::vector<std::string>& args, CAppsOptions& options, std::string& message,
                      bool& help) {
    help = false;
    // The socket is reset to the default on each call, while the cgroup keeps whatever the caller
    // set.
    options.socket = APPS_SOCKET_PATH;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            message = "Usage: darvik-apps [--cgroup DIR] [--socket PATH]\n"
                      "Counts the traffic of each program per link and answers on a local socket.\n"
                      "  --cgroup DIR   count the cgroups under DIR (default: the cgroup-v2 root)\n"
                      "  --socket PATH  listen at PATH (default: " +
                      std::string(APPS_SOCKET_PATH) + ")\n";
            return false;
        }
        // The next argument is taken as the value whatever it is, so "--socket --help" listens at
        // "--help". A flag at the end has no value and fails.
        if ((arg == "--cgroup" || arg == "--socket") && i + 1 < args.size()) {
            (arg == "--cgroup" ? options.cgroup : options.socket) = args[++i];
            continue;
        }
        message = (arg == "--cgroup" || arg == "--socket") ? arg + " needs a value" : "unknown option " + arg;
        // The message carries the argument itself, so it is made printable first.
        message = Printable(message) + " (see --help)";
        return false;
    }
    return true;
}
