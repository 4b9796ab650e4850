#pragma once
// The service's command line.

#include <string>
#include <vector>

struct CAppsOptions {
    std::string cgroup; // "" for the root of the cgroup-v2 hierarchy
    std::string socket;
};

// Reads --cgroup DIR, --socket PATH and --help. False with the message to show (and `help`
// set for --help, whose message is the usage).
bool ParseAppsOptions(const std::vector<std::string>& args, CAppsOptions& options, std::string& message,
                      bool& help);
