// The program on a machine without a display, in a network namespace of the test's own with a
// tun link that carries exactly the bytes the test sends: once in a terminal (tmux), once with
// no terminal at all as a service manager would start it.

#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace darvik::test;

namespace {

// Today's day file, by the local date (TZ is the test's, and the program's).
std::string DayFile(const std::string& dir) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return dir + "/darvik." + date + ".txt";
}

// The first two lines of a day file, as these counts make them.
std::string DayCounts(std::uint64_t received, std::uint64_t sent) {
    return std::to_string(received) + "\r\n" + std::to_string(sent) + "\r\n";
}

// The first two lines of the file: received, then sent (what follows is not about today's
// counts).
std::string CountLines(const std::string& path) {
    const std::string content = ReadWholeFile(path);
    const std::size_t first = content.find('\n');
    const std::size_t second = first == std::string::npos ? first : content.find('\n', first + 1);
    return second == std::string::npos ? content : content.substr(0, second + 1);
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(TmuxMissing());
        ASSERT_FALSE(dir.Path().empty());
        rig.emplace();
        ASSERT_TRUE(rig->Entered()) << rig->Error();
        link = rig->AddLink("ppp-darvik");
        ASSERT_GE(link, 0) << rig->Error();
        std::filesystem::create_directory(Config());
    }
    void TearDown() override {
        tmux.reset(); // the server leaves the namespace before the rig deletes it
        rig.reset();
    }
    std::string Config() const { return dir.Path() + "/config"; }

    CTempDir dir;
    std::optional<CTunRig> rig;
    int link = -1;
    std::optional<CTmuxSession> tmux;
};

TEST_F(Program, InATerminalShowsTheCountsOffersTheMenuAndSavesOnEscape) {
    // The tmux server starts from this thread, inside the namespace: the program runs there.
    tmux.emplace(dir.Path());
    const std::string command =
        "env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8 XDG_CONFIG_HOME=" + ShellQuote(Config()) + " " +
        ShellQuote(DARVIK_PROGRAM) + "; echo $? > status";
    ASSERT_TRUE(tmux->Start(command, 80, 24));
    ASSERT_TRUE(tmux->WaitScreen([](const std::string& screen) {
        return screen.find("Darvik") != std::string::npos &&
               screen.find("F2 Men\xc3\xbc") != std::string::npos &&
               screen.find(" MB (R:") != std::string::npos &&
               screen.find("0.000 / 0.000") != std::string::npos;
    })) << tmux->Last();
    const std::string caption = tmux->Last().substr(0, tmux->Last().find('\n'));
    EXPECT_NE(caption.find("Darvik"), std::string::npos) << "the caption line comes first\n" << tmux->Last();

    // The lines follow the link's traffic.
    ASSERT_TRUE(rig->Receive(link, 3000000)) << rig->Error();
    ASSERT_TRUE(rig->Send(link, 1000000)) << rig->Error();
    ASSERT_TRUE(tmux->WaitText("3000.000 / 1000.000")) << tmux->Last();
    EXPECT_NE(tmux->Last().find("tod:3.81)"), std::string::npos) << tmux->Last();

    tmux->Keys({"F2"});
    ASSERT_TRUE(tmux->WaitText("Minimieren")) << tmux->Last();
    EXPECT_NE(tmux->Last().find("Schlie\xc3\x9f"
                                "en"),
              std::string::npos)
        << tmux->Last();
    EXPECT_NE(tmux->Last().find("Info \xc3\xbc"
                                "ber Darvik..."),
              std::string::npos)
        << tmux->Last();

    // The About box by its access key; the counts go on behind it.
    tmux->Keys({"i"});
    ASSERT_TRUE(tmux->WaitText("Darvik Version 1.0")) << tmux->Last();
    EXPECT_NE(tmux->Last().find("Z\xc3\xa4hler f\xc3\xbcr Einwahlverkehr"), std::string::npos)
        << tmux->Last();
    EXPECT_NE(tmux->Last().find("[ OK ]"), std::string::npos) << tmux->Last();
    ASSERT_TRUE(rig->Receive(link, 500000)) << rig->Error();
    EXPECT_TRUE(tmux->WaitScreen([](const std::string& screen) {
        return screen.find("3500.000 / 1000.000") != std::string::npos &&
               screen.find("Darvik Version 1.0") != std::string::npos;
    })) << tmux->Last();
    tmux->Keys({"Enter"});
    ASSERT_TRUE(tmux->WaitGone("Darvik Version 1.0")) << tmux->Last();
    EXPECT_NE(tmux->Last().find("3500.000 / 1000.000"), std::string::npos) << tmux->Last();

    tmux->Keys({"Escape"});
    const std::string status = WaitFile(
        dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }, 30);
    EXPECT_EQ(status, "0\n");
    EXPECT_EQ(CountLines(DayFile(dir.Path())), DayCounts(3500000, 1000000));
}

TEST_F(Program, WithoutATerminalCountsAndSavesOnSigterm) {
    ASSERT_TRUE(rig->Receive(link, 2000000)) << rig->Error();
    ASSERT_TRUE(rig->Send(link, 700000)) << rig->Error();

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + Config());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(DARVIK_PROGRAM), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, DARVIK_PROGRAM, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // The profile is written as the main dialog starts, after the collection thread took its
    // first sample; a few more passes (500 ms each) follow before the signal.
    const std::string profile =
        WaitFile(Config() + "/darvik.ini", [](const std::string& text) { return !text.empty(); });
    EXPECT_FALSE(profile.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child, SIGTERM);

    int status = -1;
    pid_t waited = 0;
    WaitFor([&] { return (waited = waitpid(child, &status, WNOHANG)) != 0; }, std::chrono::seconds(30));
    if (waited == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the program did not end after SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(CountLines(DayFile(dir.Path())), DayCounts(2000000, 700000));
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/err.txt"), "");
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/out.txt"), "");
}

} // namespace

// A plan whose share today's file has passed, in a terminal without a session bus: the warning
// is a box in the terminal, and the program goes on behind it.
TEST(ProgramPlan, InATerminalWithoutASessionBusTheWarningIsABox) {
    DARVIK_REQUIRE(TmuxMissing());
    CTempDir dir;
    std::filesystem::create_directory(dir.Path() + "/config");
    {
        std::ofstream(DayFile(dir.Path()), std::ios::binary) << "8500000\r\n0\r\n";
        std::ofstream(dir.Path() + "/config/darvik.ini") << "[Init]\nLimit=10 MB\n";
    }
    CTmuxSession tmux(dir.Path());
    const std::string command =
        "env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8 XDG_CONFIG_HOME=" + ShellQuote(dir.Path() + "/config") +
        " DBUS_SESSION_BUS_ADDRESS=" + ShellQuote("unix:path=" + dir.Path() + "/no-bus") + " " +
        ShellQuote(DARVIK_PROGRAM) + "; echo $? > status";
    ASSERT_TRUE(tmux.Start(command, 100, 24));
    ASSERT_TRUE(tmux.WaitScreen([](const std::string& screen) {
        return screen.find("80 % of the 10 MB plan used: 8.50 MB, ") != std::string::npos &&
               screen.find("[ OK ]") != std::string::npos;
    })) << tmux.Last();
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitGone("plan used")) << tmux.Last();
    EXPECT_NE(tmux.Last().find(" MB (R:"), std::string::npos) << tmux.Last();
    tmux.Keys({"Escape"});
    EXPECT_EQ(WaitFile(
                  dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }, 30),
              "0\n");
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/darvik.warnings").substr(10), " 10000000 80\r\n");
}
