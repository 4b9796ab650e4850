// The service's systemd unit: systemd's own checks of it, and the program run as the unit runs
// it (its ExecStart, its capabilities and nothing more, a user of its own, a runtime directory
// and a network namespace of its own). CI's PID 1 is not systemd, so the unit itself never
// runs here.

#include "apps/protocol/AppsProtocol.h"
#include "tests/apps/service/AppsRig.h"
#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace darvik::test;

namespace {

// A uid from the range systemd gives its dynamic users.
constexpr const char* DYNAMIC_UID = "61184";

std::map<std::string, std::string> UnitKeys() {
    std::map<std::string, std::string> keys;
    std::ifstream unit(DARVIK_APPS_UNIT);
    std::string line;
    while (std::getline(unit, line)) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos)
            continue;
        std::string& value = keys[line.substr(0, equals)];
        value += (value.empty() ? "" : " ") + line.substr(equals + 1);
    }
    return keys;
}

// "CAP_BPF CAP_NET_ADMIN" as setpriv takes it: "bpf,net_admin".
std::string SetprivCaps(const std::vector<std::string>& caps) {
    std::string list;
    for (const std::string& cap : caps) {
        std::string name = cap.substr(4);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        list += ",+" + name;
    }
    return list;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Runs the service as the unit would: in a mount namespace with a fresh /run holding its
// runtime directory, in a network namespace of its own, as an unprivileged user with exactly
// `caps` and no way to gain more.
std::vector<std::string> AsTheUnit(const std::vector<std::string>& caps) {
    const std::string list = SetprivCaps(caps);
    const std::string script =
        std::string("mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -m 0755 /run/darvik-apps && chown ") +
        DYNAMIC_UID + " /run/darvik-apps && exec setpriv --reuid=" + DYNAMIC_UID + " --regid=" + DYNAMIC_UID +
        " --clear-groups --no-new-privs --inh-caps=-all" + list + " --ambient-caps=-all" + list +
        " --bounding-set=-all" + list + " \"$0\" \"$@\"";
    return {"unshare", "--mount", "--net", "--propagation", "private", "sh", "-c", script};
}

// The command's output, standard error included, and its status.
std::string Output(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    status = pclose(pipe);
    return output;
}

} // namespace

TEST(AppsUnit, SystemdFindsNothingWrongAndShowsItsExposure) {
    // verify checks that ExecStart's program is there: a copy of the unit names the one built.
    const std::string copy = testing::TempDir() + "darvik-apps.service";
    {
        std::ifstream unit(DARVIK_APPS_UNIT);
        std::ofstream out(copy);
        std::string line;
        while (std::getline(unit, line))
            out << (line.rfind("ExecStart=", 0) == 0 ? std::string("ExecStart=") + DARVIK_APPS : line)
                << '\n';
    }
    int status = 0;
    const std::string verify = Output("systemd-analyze verify --man=no " + copy, status);
    EXPECT_EQ(status, 0) << verify;
    EXPECT_EQ(verify, "");
    const std::string security = Output("systemd-analyze security --offline=true " + copy, status);
    EXPECT_EQ(status, 0) << security;
    const std::size_t level = security.find("Overall exposure level for darvik-apps.service: ");
    ASSERT_NE(level, std::string::npos) << security;
    const std::string figure = security.substr(level + 48, security.find('\n', level) - level - 48);
    std::printf("systemd-analyze security: exposure %s\n", figure.c_str());
    EXPECT_LE(std::stod(figure), 2.0) << figure;
}

TEST(AppsUnit, TheUnitsCapabilitiesAreTheWholeSetAndItsSandboxIsOn) {
    const std::map<std::string, std::string> keys = UnitKeys();
    EXPECT_EQ(keys.at("AmbientCapabilities"), "CAP_BPF CAP_NET_ADMIN");
    EXPECT_EQ(keys.at("CapabilityBoundingSet"), "CAP_BPF CAP_NET_ADMIN");
    for (const char* key : {"NoNewPrivileges", "ProtectHome", "PrivateTmp", "DynamicUser", "PrivateNetwork"})
        EXPECT_EQ(keys.at(key), "yes") << key;
    EXPECT_EQ(keys.at("ProtectSystem"), "strict");
    EXPECT_EQ(keys.at("RestrictAddressFamilies"), "AF_UNIX");
    EXPECT_EQ(keys.at("SystemCallFilter"), "@system-service bpf");
    EXPECT_EQ(keys.at("RuntimeDirectory"), "darvik-apps");
    EXPECT_EQ(keys.at("Before"), "systemd-user-sessions.service");
}

class AppsUnitRun : public ::testing::Test {
protected:
    void SetUp() override { DARVIK_REQUIRE(RootMissing()); }
};

TEST_F(AppsUnitRun, TheProgramRunsAsExecStartSaysWithTheUnitsCapabilities) {
    const std::map<std::string, std::string> keys = UnitKeys();
    std::vector<std::string> args = Words(keys.at("ExecStart"));
    ASSERT_FALSE(args.empty());
    ASSERT_EQ(args[0].substr(args[0].rfind('/') + 1), "darvik-apps");
    args.erase(args.begin());
    CAppsProcess service(args, AsTheUnit(Words(keys.at("AmbientCapabilities"))));
    const std::string socket = "/proc/" + std::to_string(service.Pid()) + "/root" + APPS_SOCKET_PATH;
    ASSERT_TRUE(service.WaitAnswering(socket)) << service.Errors();
    const CAppsAnswer answer = ReadCounts(AskApps(socket));
    EXPECT_EQ(answer.epoch.size(), 16u);
    EXPECT_EQ(service.Stop(), 0) << service.Errors();
}

TEST_F(AppsUnitRun, WithOneCapabilityFewerItSaysWhatItNeeds) {
    CTestSlice slice;
    ASSERT_TRUE(slice.Error().empty()) << slice.Error();
    const std::vector<std::string> args = {"--cgroup", slice.Dir(), "--socket", "/run/darvik-apps/socket"};
    for (const std::string missing : {"CAP_BPF", "CAP_NET_ADMIN"}) {
        std::vector<std::string> caps = {"CAP_BPF", "CAP_NET_ADMIN"};
        std::erase(caps, missing);
        CAppsProcess service(args, AsTheUnit(caps));
        EXPECT_EQ(service.WaitExit(std::chrono::seconds(10)), 1) << missing;
        const std::string errors = service.Errors();
        EXPECT_NE(errors.find("darvik-apps: cannot load the BPF programs: Operation not permitted (it needs "
                              "CAP_BPF and CAP_NET_ADMIN)"),
                  std::string::npos)
            << missing << ": " << errors;
    }
}
