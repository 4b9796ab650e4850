// The real program beside the real per-program service: cgroups of the test's own in a slice,
// the service attached at that slice, programs that send exact traffic over a tun link that the
// program counts, and what the user finds: the history window's program list in a terminal,
// the per-program file and darvik-report --apps --json, exact against the traffic sent, also
// across a restart of the service and a crash of the program in the middle of the day.

#include "tests/apps/service/AppsFlow.h"
#include "tests/apps/service/AppsRig.h"
#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/program/Program.h"
#include "tests/report/ReportProcess.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* APP_CGROUP = "app-org.example.Fake-1234.scope";
constexpr const char* APP_ID = "org.example.Fake";
constexpr const char* APP_NAME = "Fake Program";
constexpr const char* UPDATE = "fake-update.service";
constexpr std::uint64_t MIB = 1048576;

// What a program's rows in the report say; zero when the report has none for it.
struct SShown {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::string name;
    bool found = false;
};

class ProgramsWithServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        ASSERT_TRUE(m_slice.Error().empty()) << m_slice.Error();
        m_app = m_slice.Add(APP_CGROUP);
        m_update = m_slice.Add(UPDATE);
        ASSERT_FALSE(m_app.empty() || m_update.empty());
        m_rig.emplace();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_link = m_rig->AddLink("dv0");
        ASSERT_GE(m_link, 0) << m_rig->Error();
        std::filesystem::create_directories(m_dir.Path() + "/data/applications");
        WriteText(m_dir.Path() + "/data/applications/" + APP_ID + ".desktop",
                  std::string("[Desktop Entry]\nName=") + APP_NAME + "\n");
        m_socket = m_dir.Path() + "/apps.socket";
    }
    void TearDown() override {
        m_tmux.reset(); // the server leaves the namespace before the rig deletes it
        m_service.reset();
        m_rig.reset();
        if (!m_locale.empty())
            std::setlocale(LC_CTYPE, m_locale.c_str());
    }

    // The service attached at the slice, answering.
    void StartService() {
        m_service = std::make_unique<CAppsProcess>(
            std::vector<std::string>{"--cgroup", m_slice.Dir(), "--socket", m_socket});
        ASSERT_TRUE(m_service->WaitAnswering(m_socket)) << m_service->Errors();
    }
    void StopService() {
        ASSERT_EQ(m_service->Stop(), 0) << m_service->Errors();
        m_service.reset();
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> environment = AppsEnvironment(m_socket, m_dir.Path() + "/data");
        environment.push_back("XDG_CONFIG_HOME=" + m_dir.Path() + "/config");
        return environment;
    }
    // The program without display or terminal, as a service manager starts it; returns once it
    // has started.
    std::unique_ptr<CProgram> StartProgram() {
        std::vector<std::string> environment = Environment();
        environment.push_back("DISPLAY");
        const ino_t before = ProfileInode(m_dir.Path());
        auto program = std::make_unique<CProgram>(DARVIK_PROGRAM, m_dir.Path(), environment);
        EXPECT_TRUE(WaitFor([&] { return ProfileInode(m_dir.Path()) != before; }, 10s))
            << "the program did not start: " << program->Errors();
        return program;
    }

    // A program's traffic from its cgroup; the link's own peer takes and gives it.
    void Carry(const std::string& cgroup, std::uint64_t received, std::uint64_t sent) {
        std::string error;
        ASSERT_TRUE(CarryFlow(*m_rig, m_link, {cgroup, m_port++, received, sent}, error)) << error;
    }
    // Traffic of the test process itself, outside the slice: no program's.
    void CarryOther(std::uint64_t received, std::uint64_t sent) {
        ASSERT_TRUE((received == 0 || m_rig->Receive(m_link, received)) &&
                    (sent == 0 || m_rig->Send(m_link, sent)))
            << m_rig->Error();
    }

    nlohmann::json Report() {
        const CReportRun run = RunProcess(DARVIK_REPORT, {"--dir", m_dir.Path(), "--apps", "--json"},
                                          m_dir.Path(), Environment());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << run.out;
        return report.is_discarded() ? nlohmann::json::object() : report;
    }
    static SShown Shown(const nlohmann::json& report, const std::string& kind, const std::string& id) {
        SShown shown;
        for (const nlohmann::json& row : report["period"]["apps"]["programs"]) {
            if (row["kind"] != kind || row["id"] != id)
                continue;
            EXPECT_FALSE(shown.found) << id << " is listed twice";
            shown = {row["received"].get<std::uint64_t>(), row["sent"].get<std::uint64_t>(),
                     row["name"].get<std::string>(), true};
            EXPECT_EQ(row["total"], shown.received + shown.sent) << id;
        }
        return shown;
    }
    // The report's period (today alone) against the kernel's own count of the link: the day's
    // total is the link's, and the programs plus other are exactly the day's total.
    void ExpectProgramsAndOtherMakeTheDay(const nlohmann::json& report) {
        std::uint64_t received = 0, sent = 0;
        ASSERT_TRUE(CTunRig::KernelCounts(m_rig->Ifindex(m_link), received, sent));
        const nlohmann::json& period = report["period"];
        const std::string files = ReadText(m_dir.Path() + "/darvik." + TodayText() + ".txt") + "\n" +
                                  ReadText(m_dir.Path() + "/darvik." + TodayText() + ".apps");
        EXPECT_EQ(period["received"], received) << files;
        EXPECT_EQ(period["sent"], sent) << files;
        std::uint64_t programsReceived = 0, programsSent = 0;
        for (const nlohmann::json& row : period["apps"]["programs"]) {
            programsReceived += row["received"].get<std::uint64_t>();
            programsSent += row["sent"].get<std::uint64_t>();
        }
        const nlohmann::json& other = period["apps"]["other"];
        EXPECT_EQ(programsReceived + other["received"].get<std::uint64_t>(), received) << report.dump(1);
        EXPECT_EQ(programsSent + other["sent"].get<std::uint64_t>(), sent) << report.dump(1);
        EXPECT_EQ(other["total"],
                  other["received"].get<std::uint64_t>() + other["sent"].get<std::uint64_t>());
    }

    CTempDir m_dir;
    CTestSlice m_slice;
    std::string m_app;
    std::string m_update;
    std::optional<CTunRig> m_rig;
    int m_link = -1;
    std::uint16_t m_port = 6400;
    std::string m_socket;
    std::unique_ptr<CAppsProcess> m_service;
    std::optional<CTmuxSession> m_tmux;
    std::string m_locale; // the one to restore, once a test changed it
};

} // namespace

// In a terminal: the history window lists the programs by the service's live counts, the close
// saves them, and the report gives each one's bytes exactly, other the remainder.
TEST_F(ProgramsWithServiceTest, TheHistoryListAndTheReportGiveEachProgramsBytesAndOtherTheRest) {
    DARVIK_REQUIRE(TmuxMissing());
    m_locale = std::setlocale(LC_CTYPE, nullptr); // the screen's text is read as UTF-8
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    StartService();
    m_tmux.emplace(m_dir.Path());
    std::string command = "env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8";
    for (const std::string& entry : Environment())
        command += " " + ShellQuote(entry);
    command += " " + ShellQuote(DARVIK_PROGRAM) + "; echo $? > status";
    ASSERT_TRUE(m_tmux->Start(command, 100, 50));
    ASSERT_TRUE(m_tmux->WaitText(" MB (R:")) << m_tmux->Last();

    // Whole hundredths of the window's MB (MiB); sent in datagrams of 1500 bytes, fewer than
    // the link's queue of 500 packets holds.
    Carry(m_app, 2 * MIB, MIB / 2);
    Carry(m_update, 3 * MIB / 2, MIB / 4);
    CarryOther(MIB / 2, MIB / 4);
    // The main window's line shows what the link carried, in kB: the close saves that.
    ASSERT_TRUE(m_tmux->WaitText("4194.304 / 1048.576")) << m_tmux->Last();

    m_tmux->Keys({"F2"});
    ASSERT_TRUE(m_tmux->WaitText("Verlauf...")) << m_tmux->Last();
    m_tmux->Keys({"v"});
    // 5 MB in all: the programs' shares of it, other the rest, the largest first.
    const std::vector<std::string> entries = {
        std::string(APP_NAME) + ": 2.50 MB 50.0 % (2.00 / 0.50)",
        std::string(UPDATE) + ": 1.75 MB 35.0 % (1.50 / 0.25)",
        "Sonstiges: 0.75 MB 15.0 % (0.50 / 0.25)",
    };
    EXPECT_TRUE(m_tmux->WaitScreen([&](const std::string& screen) {
        for (const std::string& entry : entries)
            if (screen.find(entry) == std::string::npos)
                return false;
        return true;
    })) << m_tmux->Last();
    const std::string list = m_tmux->Last();
    EXPECT_LT(list.find(entries[0]), list.find(entries[1])) << list;
    m_tmux->Keys({"Escape"});
    ASSERT_TRUE(m_tmux->WaitGone(entries[0])) << m_tmux->Last();
    m_tmux->Keys({"Escape"});
    EXPECT_EQ(WaitFile(
                  m_dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }, 30),
              "0\n");

    const std::string apps = ReadText(m_dir.Path() + "/darvik." + TodayText() + ".apps");
    EXPECT_NE(apps.find(std::string("program\tapp\t2097152\t524288\t") + APP_ID + "\t" + APP_NAME + "\n"),
              std::string::npos)
        << apps;
    const nlohmann::json report = Report();
    const SShown app = Shown(report, "app", APP_ID);
    EXPECT_TRUE(app.found) << report.dump(1);
    EXPECT_EQ(app.name, APP_NAME);
    EXPECT_EQ(app.received, 2 * MIB);
    EXPECT_EQ(app.sent, MIB / 2);
    const SShown update = Shown(report, "service", UPDATE);
    EXPECT_TRUE(update.found) << report.dump(1);
    EXPECT_EQ(update.received, 3 * MIB / 2);
    EXPECT_EQ(update.sent, MIB / 4);
    EXPECT_EQ(report["period"]["apps"]["programs"].size(), 2u) << report.dump(1);
    EXPECT_EQ(report["period"]["apps"]["other"]["received"], MIB / 2);
    EXPECT_EQ(report["period"]["apps"]["other"]["sent"], MIB / 4);
    ExpectProgramsAndOtherMakeTheDay(report);
}

// The program closed, started again, killed and started again; the service stopped and started
// again, all in one day, with traffic in every gap. Whatever passed while both sides were up or
// while only the program was down is the program's, exactly; what passed after the service's
// last answer to the program, or while it was down, is other; nothing is counted twice.
TEST_F(ProgramsWithServiceTest, RestartsOfBothSidesCountNothingTwiceAndTheDayStillAddsUp) {
    struct Traffic {
        std::uint64_t received, sent;
    };
    // The app's traffic in each gap; the update service's only where both sides were up.
    const Traffic app[] = {{10000, 2000}, {20000, 3000},   {40000, 5000},
                           {80000, 7000}, {160000, 11000}, {320000, 13000}};
    const Traffic update[] = {{3000, 300}, {6000, 600}, {12000, 1200}};

    StartService();
    auto program = StartProgram();
    SleepOverCollectionPass(); // its first refresh asks the service
    Carry(m_app, app[0].received, app[0].sent);
    Carry(m_update, update[0].received, update[0].sent);
    CarryOther(5000, 0);
    // The close saves the link's counts of the last collection pass.
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    ASSERT_EQ(program->Wait(15), 0) << program->Errors();

    // The program down, the service up: taken in from the saved baseline at the next start.
    Carry(m_app, app[1].received, app[1].sent);
    program = StartProgram();
    SleepOverCollectionPass();
    Carry(m_app, app[2].received, app[2].sent);
    Carry(m_update, update[1].received, update[1].sent);
    SleepOverCollectionPass();
    // A crash: nothing of this run is saved, the next one takes it all from the saved baseline.
    program->Signal(SIGKILL);
    bool signaled = false;
    program->Wait(5, &signaled);
    ASSERT_TRUE(signaled);

    program = StartProgram();
    SleepOverCollectionPass(); // it asked; what follows the service never tells it
    Carry(m_app, app[3].received, app[3].sent);
    StopService();
    Carry(m_app, app[4].received, app[4].sent);
    CarryOther(0, 4000);
    StartService();
    Carry(m_app, app[5].received, app[5].sent);
    Carry(m_update, update[2].received, update[2].sent);
    CarryOther(700, 0);
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    ASSERT_EQ(program->Wait(15), 0) << program->Errors();

    const nlohmann::json report = Report();
    const SShown shownApp = Shown(report, "app", APP_ID);
    const SShown shownUpdate = Shown(report, "service", UPDATE);
    ASSERT_TRUE(shownApp.found && shownUpdate.found) << report.dump(1);
    std::uint64_t appReceived = 0, appSent = 0;
    for (const Traffic& each : app) {
        appReceived += each.received;
        appSent += each.sent;
    }
    // Less than it carried by exactly the two gaps the service never told the program of.
    EXPECT_EQ(shownApp.received, appReceived - app[3].received - app[4].received);
    EXPECT_EQ(shownApp.sent, appSent - app[3].sent - app[4].sent);
    EXPECT_EQ(shownUpdate.received, update[0].received + update[1].received + update[2].received);
    EXPECT_EQ(shownUpdate.sent, update[0].sent + update[1].sent + update[2].sent);
    ExpectProgramsAndOtherMakeTheDay(report);
    EXPECT_EQ(report["period"]["apps"]["other"]["received"], 5000 + app[3].received + app[4].received + 700);
    EXPECT_EQ(report["period"]["apps"]["other"]["sent"], 4000 + app[3].sent + app[4].sent);
}
