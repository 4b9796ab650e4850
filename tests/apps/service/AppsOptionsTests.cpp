/*
 * Checks the service's command-line parser against a table of argument lists: no arguments for the
 * defaults, both options given, a repeated option where the last one wins, a missing value, an
 * unknown option, one holding a control character, and --help, which is refused with the usage
 * text and sets the help flag.
 */
#include "apps/protocol/AppsProtocol.h"
#include "apps/service/AppsOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(AppsOptions, TheCommandLineIsReadOrRefused) {
    struct Row {
        std::vector<std::string> args;
        bool ok;
        std::string cgroup;
        std::string socket;
        std::string message; // the start of it
    } rows[] = {
        {{}, true, "", APPS_SOCKET_PATH, ""},
        {{"--cgroup", "/sys/fs/cgroup/x.slice", "--socket", "/tmp/s"},
         true,
         "/sys/fs/cgroup/x.slice",
         "/tmp/s",
         ""},
        {{"--socket", "/a", "--socket", "/b"}, true, "", "/b", ""},
        {{"--cgroup"}, false, "", "", "--cgroup needs a value"},
        {{"--verbose"}, false, "", "", "unknown option --verbose"},
        {{"--\x1b[2J"}, false, "", "", "unknown option --?[2J"},
        {{"--help"}, false, "", "", "Usage: darvik-apps"},
    };
    for (const Row& row : rows) {
        CAppsOptions options;
        std::string message;
        bool help = false;
        const bool ok = ParseAppsOptions(row.args, options, message, help);
        EXPECT_EQ(ok, row.ok) << message;
        // rfind at position 0 is a prefix test, so an empty expected message matches any message,
        // including one left empty.
        EXPECT_EQ(message.rfind(row.message, 0), 0u) << message;
        if (ok) {
            EXPECT_EQ(options.cgroup, row.cgroup);
            EXPECT_EQ(options.socket, row.socket);
        }
        EXPECT_EQ(help, row.message.rfind("Usage", 0) == 0) << message;
    }
}
