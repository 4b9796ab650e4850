// A second program started in the directory where one already counts: it says so and ends at
// once with its own status, and the first one's day file stays its own; its box in a window or
// a terminal ends on the signals that end the program. And a directory where no lock can be
// taken: said once, and the program counts all the same.

#include "accounting/dayfiles/CountLock.h"
#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Whether a program holds the lock of `dir`: /proc/locks has a write lock on the lock file.
bool LockHeld(const std::string& dir) {
    struct stat lock {};
    if (stat((dir + "/" + CCountLock::FILE_NAME).c_str(), &lock) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(lock.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find("WRITE") != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    return false;
}

// How often `text` stands in `errors`.
int Occurrences(const std::string& errors, const std::string& text) {
    int count = 0;
    for (std::size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(ProgramSecondInstance, ASecondStartInTheSameDirectoryEndsWithItsOwnStatus) {
    CTempDir dir;
    const std::string today = dir.Path() + "/darvik." + TodayText() + ".txt";
    WriteText(today, "1700000\r\n170000\r\n");
    const ino_t profile = ProfileInode(dir.Path());
    auto first = std::make_unique<CProgram>(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    // It has taken the lock when it writes its profile.
    ASSERT_TRUE(WaitFor([&] { return ProfileInode(dir.Path()) != profile; }, 10s)) << first->Errors();
    ASSERT_TRUE(first->Running()) << first->Errors();

    CProgram second(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    EXPECT_EQ(second.Wait(10), EXIT_ANOTHER_COUNTS);
    EXPECT_NE(second.Errors().find(": another instance counts in this directory\n"), std::string::npos)
        << second.Errors();
    EXPECT_TRUE(first->Running());

    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(10), 0) << first->Errors();
    EXPECT_EQ(Counts(ReadText(today)).substr(0, 9), "1700000\r\n") << "the first one's total";
}

TEST(ProgramSecondInstance, ItsBoxInAWindowEndsOnEachSignalThatEndsTheProgram) {
    DARVIK_REQUIRE(ToolsMissing({"xdotool"}));
    Xvfb x(96);
    DARVIK_REQUIRE(x.Error());
    // Only the second one has the display: the one window named Darvik is its box.
    auto boxShown = [&] {
        return !RunOnDisplay(x.Display(), "xdotool search --name '^Darvik$'").output.empty();
    };
    for (const int signal : CLOSE_SIGNALS) {
        SCOPED_TRACE(strsignal(signal));
        CTempDir dir;
        CProgram first(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
        ASSERT_TRUE(WaitFor([&] { return LockHeld(dir.Path()); }, 10s)) << first.Errors();
        CProgram second(DARVIK_PROGRAM, dir.Path(),
                        {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + dir.Path() + "/config"});
        ASSERT_TRUE(WaitFor(boxShown, 10s)) << second.Errors();
        second.Signal(signal);
        EXPECT_EQ(second.Wait(10), EXIT_ANOTHER_COUNTS) << second.Errors();
        EXPECT_FALSE(boxShown());
        EXPECT_TRUE(first.Running()) << first.Errors();
    }
}

TEST(ProgramSecondInstance, ItsBoxInATerminalEndsOnEachSignalThatEndsTheProgram) {
    DARVIK_REQUIRE(TmuxMissing());
    for (const int signal : CLOSE_SIGNALS) {
        SCOPED_TRACE(strsignal(signal));
        CTempDir dir;
        CProgram first(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
        ASSERT_TRUE(WaitFor([&] { return LockHeld(dir.Path()); }, 10s)) << first.Errors();
        // The program takes the shell's process id, which the shell leaves in "pid".
        CTmuxSession tmux(dir.Path());
        const std::string program = "env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8 XDG_CONFIG_HOME=" +
                                    ShellQuote(dir.Path() + "/config") + " " + ShellQuote(DARVIK_PROGRAM);
        ASSERT_TRUE(tmux.Start("sh -c " + ShellQuote("echo $$ > pid; exec " + program) + "; echo $? > status",
                               80, 24));
        ASSERT_TRUE(tmux.WaitText("another instance counts in this directory")) << tmux.Last();
        const pid_t pid = std::stoi(ReadWholeFile(dir.Path() + "/pid"));
        ASSERT_EQ(kill(pid, signal), 0);
        EXPECT_EQ(WaitFile(dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }),
                  std::to_string(EXIT_ANOTHER_COUNTS) + "\n")
            << tmux.Screen();
        EXPECT_TRUE(first.Running()) << first.Errors();
    }
}

TEST(ProgramCountLock, ALockThatCannotBeTakenIsSaidOnceAndTheProgramCountsAllTheSame) {
    DARVIK_REQUIRE(RootMissing());
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    CTempDir dir;
    namespace fs = std::filesystem;
    // A directory by the lock file's name: no lock, but the day files are written as ever.
    fs::create_directories(dir.Path() + "/locked/" + CCountLock::FILE_NAME);
    CProgram locked(DARVIK_PROGRAM, dir.Path() + "/locked", ServiceEnvironment(dir.Path()));
    // A directory removed under the program before it starts: nothing can be made in it.
    fs::create_directory(dir.Path() + "/gone");
    CProgram gone({"/bin/sh", "-c", "cd gone && rmdir ../gone && exec \"$0\"", DARVIK_PROGRAM}, dir.Path(),
                  ServiceEnvironment(dir.Path()));
    const std::string said = ": cannot take the lock darvik.lock in this directory (";
    ASSERT_TRUE(WaitFor([&] { return locked.Errors().find(said) != std::string::npos; }, 10s))
        << locked.Errors();
    ASSERT_TRUE(WaitFor([&] { return gone.Errors().find(said) != std::string::npos; }, 10s)) << gone.Errors();
    EXPECT_NE(locked.Errors().find(said + "Is a directory), so another instance may count here too\n"),
              std::string::npos)
        << locked.Errors();
    EXPECT_NE(
        gone.Errors().find(said + "No such file or directory), so another instance may count here too\n"),
        std::string::npos)
        << gone.Errors();

    // Both go on: the one saves what the link carried when it closes, the other says at that
    // save that it cannot.
    ASSERT_TRUE(rig.Receive(link, 100000) && rig.Send(link, 20000)) << rig.Error();
    SleepOverCollectionPass();
    for (CProgram* program : {&locked, &gone}) {
        program->Signal(SIGTERM);
        EXPECT_EQ(program->Wait(10), 0) << program->Errors();
        EXPECT_EQ(Occurrences(program->Errors(), said), 1) << "once\n" << program->Errors();
    }
    EXPECT_EQ(Counts(ReadText(dir.Path() + "/locked/darvik." + TodayText() + ".txt")), "100000\r\n20000\r\n")
        << locked.Errors();
    EXPECT_NE(gone.Errors().find(": failed to open file "), std::string::npos) << gone.Errors();
}
