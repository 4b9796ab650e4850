// darvik-apps: the per-program traffic service.

#include "apps/service/AppsService.h"

#include <cstdio>

// Parses the command-line options, opens the per-program traffic service and runs it until it
// returns its own exit status. A help request prints to stdout and exits 0; any other parse
// message goes to stderr with status 2, and a failed open exits 1.
int main(int argc, char** argv) {
    CAppsOptions options;
    std::string message;
    bool help = false;
    if (!ParseAppsOptions(std::vector<std::string>(argv + 1, argv + argc), options, message, help)) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help)
            std::fputs("\n", stderr);
        return help ? 0 : 2;
    }
    CAppsService service;
    if (!service.Open(options)) {
        std::fprintf(stderr, "darvik-apps: %s\n", service.Error().c_str());
        return 1;
    }
    return service.Run();
}
