/*
 * Runs CStreamBackend's modal loop through scripted dialogs. The tests cover repeating timers,
 * timers and fd watches served inside nested owned-dialog loops, and termination signals that
 * cancel owned dialogs and then close the main one. They also cover message boxes written to
 * stderr, restored signal dispositions, and a hung-up terminal. The fixture installs the backend
 * before each test and removes it afterwards.
 */
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/WatchList.h"
#include "platform/ui/terminal/StreamBackend.h"
#include "tests/platform/ui/terminal/ScriptDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <thread>
#include <unistd.h>

using darvik::test::CScriptDialog;
using darvik::test::SCRIPT_MAIN;
using darvik::test::SCRIPT_OWNED;

namespace {

using Log = std::vector<std::string>;

// A loop that never ends would hang the test: after a generous while the watchdog sends
// SIGTERM, which ends every loop, and the test's expectations fail instead.
class CWatchdog {
public:
    CWatchdog()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              // With the predicate, wait_for returns false only after 20 seconds without m_stop.
              // SIGTERM then makes the backend close its dialogs, as the signal tests below show,
              // so a stuck DoModal returns instead of hanging.
              if (!m_done.wait_for(lock, std::chrono::seconds(20), [this] { return m_stop; }))
                  kill(getpid(), SIGTERM);
          }) {}
    ~CWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the mutex so that the waiting thread cannot check the
            // predicate between the set and the notify and then miss the wake-up.
            m_stop = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    // m_thread is declared last, so the mutex, the condition variable and the flag are constructed
    // before the thread starts using them.
    std::thread m_thread;
};

class StreamBackend : public ::testing::Test {
protected:
    void SetUp() override {
        darvik::test::RegisterScriptTemplates();
        AfxSetAppName("darvik");
        SetWindowBackend(&backend);
    }
    void TearDown() override {
        SetWindowBackend(nullptr);
        // This clears the main window that SignalCancelsOwnedDialogsBeforeClosingTheMainOne
        // registers, so no later test sees a pointer to a destroyed dialog.
        AfxSetMainWnd(nullptr);
    }

    CStreamBackend backend;
    Log log;
    // Members are destroyed in reverse order, so the watchdog's thread is joined before the
    // backend is destroyed.
    CWatchdog watchdog;
};

TEST_F(StreamBackend, TimersRepeatUntilKilledOrTheDialogEnds) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    main.onInit = [](CScriptDialog& d) {
        d.SetTimer(1, 1, nullptr);
        d.SetTimer(2, 1, nullptr);
    };
    main.onTimer = [](CScriptDialog& d, UINT_PTR id) {
        // Timer 2 is killed on its first tick, so its count stays at 1. Timer 1 keeps repeating
        // until its fifth tick ends the dialog.
        if (id == 2)
            d.KillTimer(2);
        else if (d.ticks[1] == 5)
            d.EndDialog(IDOK);
    };
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(main.ticks[1], 5);
    EXPECT_EQ(main.ticks[2], 1);
}

TEST_F(StreamBackend, TimersOfTheOwnerFireWhileAnOwnedDialogRuns) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    CScriptDialog owned(SCRIPT_OWNED, "owned", log, &main);
    int ticksWhileOwned = 0;
    bool ownedOpen = false;
    INT_PTR ownedResult = 0;
    main.onInit = [](CScriptDialog& d) { d.SetTimer(1, 1, nullptr); };
    main.onTimer = [&](CScriptDialog& d, UINT_PTR) {
        if (ownedOpen) {
            if (++ticksWhileOwned == 3)
                owned.EndDialog(IDOK);
        } else if (d.ticks[1] == 1) {
            ownedOpen = true;
            // The owned DoModal runs a nested loop inside main's timer callback. Main's timer
            // keeps firing there; its third tick ends the owned dialog, and the next tick after
            // the return ends main.
            ownedResult = owned.DoModal();
            ownedOpen = false;
        } else {
            d.EndDialog(IDOK);
        }
    };
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(ownedResult, IDOK);
    EXPECT_EQ(ticksWhileOwned, 3);
}

TEST_F(StreamBackend, WatchesAreServedInTheLoopAndInsideAnOwnedDialogsLoop) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    // Each byte written makes the read end readable once. The watch callback drains the pipe, so
    // the same byte cannot be served twice.
    const auto put = [&] { ASSERT_EQ(write(fds[1], "x", 1), 1); };
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    CScriptDialog owned(SCRIPT_OWNED, "owned", log, &main);
    bool ownedOpen = false;
    Log calls;
    // Records which loop served it and what came, and empties the pipe again.
    const UINT_PTR id =
        backend.AddWatch(fds[0], POLLIN, IWindowBackend::WATCH_NO_DEADLINE, [&](short revents) {
            calls.push_back(std::string(ownedOpen ? "owned " : "main ") +
                            (revents == 0 ? "deadline" : "POLLIN"));
            char byte;
            // The pipe is non-blocking, so the loop stops when read fails on an empty pipe instead
            // of blocking the backend's loop.
            while (read(fds[0], &byte, 1) == 1) {
            }
        });
    ASSERT_NE(id, 0u);
    int ticksAfterRemove = 0;
    main.onInit = [&](CScriptDialog& d) {
        d.SetTimer(1, 5, nullptr);
        put();
    };
    main.onTimer = [&](CScriptDialog& d, UINT_PTR) {
        if (ownedOpen)
            return;
        if (calls.size() == 1) {
            ownedOpen = true;
            owned.DoModal();
            ownedOpen = false;
            // After the watch is removed, the byte written next must cause no call. Main waits
            // five more ticks so that a call could still arrive before the list is checked.
            backend.RemoveWatch(id);
            put();
        } else if (calls.size() >= 3 && ++ticksAfterRemove == 5) {
            d.EndDialog(IDOK);
        }
    };
    owned.onInit = [&](CScriptDialog& d) {
        d.SetTimer(2, 5, nullptr);
        put();
    };
    owned.onTimer = [&](CScriptDialog& d, UINT_PTR) {
        if (calls.size() == 2 && d.ticks[2] == 1)
            backend.UpdateWatch(id, POLLIN, CWatchList::Now() + 20000);
        else if (calls.size() == 3 || d.ticks[2] > 400)
            d.EndDialog(IDOK);
    };
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(calls, (Log{"main POLLIN", "owned POLLIN", "owned deadline"}));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(StreamBackend, EndDialogWhileStartingEndsTheLoopAtOnce) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    main.onInit = [](CScriptDialog& d) { d.EndDialog(IDOK); };
    EXPECT_EQ(main.DoModal(), IDOK);
    // A dialog ended during OnInitDialog returns its result without the loop logging a cancel or a
    // system command.
    EXPECT_TRUE(log.empty());
}

class StreamBackendSignal : public StreamBackend, public ::testing::WithParamInterface<int> {};

TEST_P(StreamBackendSignal, FromAnotherThreadClosesTheMainDialogAsItsSystemMenuWould) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    std::thread sender;
    const int signal = GetParam();
    // No timer: the loop waits for the signal alone.
    main.onInit = [&](CScriptDialog&) {
        sender = std::thread([signal] {
            // The delay lets the loop start waiting first. Since no timer is set, only the signal
            // can wake the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), signal);
        });
    };
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    sender.join();
    // The signal arrives as SC_CLOSE. With no callback, default processing turns it into OnCancel,
    // which is why DoModal returns IDCANCEL.
    EXPECT_EQ(log, (Log{"main syscommand 0xf060", "main cancel"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, StreamBackendSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST_F(StreamBackend, SignalBeforeTheLoopClosesTheDialogAsTheLoopStarts) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    main.onInit = [](CScriptDialog& d) {
        d.SetTimer(1, 1, nullptr);
        raise(SIGTERM);
    };
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(log, (Log{"main syscommand 0xf060", "main cancel"}));
    // The signal is raised during start-up, so it is handled as the loop begins, before timer 1
    // has ticked once.
    EXPECT_EQ(main.ticks[1], 0);
}

TEST_F(StreamBackend, SignalCancelsOwnedDialogsBeforeClosingTheMainOne) {
    // The main window is the application's, or else the outermost dialog.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "main window registered" : "no main window");
        log.clear();
        CScriptDialog main(SCRIPT_MAIN, "main", log);
        CScriptDialog owned(SCRIPT_OWNED, "owned", log, &main);
        AfxSetMainWnd(registered ? &main : nullptr);
        INT_PTR ownedResult = 0;
        main.onInit = [](CScriptDialog& d) { d.SetTimer(1, 1, nullptr); };
        main.onTimer = [&](CScriptDialog& d, UINT_PTR) {
            if (d.ticks[1] == 1)
                ownedResult = owned.DoModal();
        };
        owned.onInit = [](CScriptDialog&) { raise(SIGTERM); };
        EXPECT_EQ(main.DoModal(), IDCANCEL);
        EXPECT_EQ(ownedResult, IDCANCEL);
        // The owned dialog is cancelled directly, with no system command. Only after that does
        // main get the close. This holds whether or not main is registered as the application's
        // window.
        EXPECT_EQ(log, (Log{"owned cancel", "main syscommand 0xf060", "main cancel"}));
    }
}

TEST_F(StreamBackend, MainDialogThatIgnoresTheCloseEndsAllTheSame) {
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    main.onInit = [](CScriptDialog&) { raise(SIGTERM); };
    main.onSysCommand = [](CScriptDialog&, UINT) { return true; };
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    // The callback takes the close, so Default never runs OnCancel and no cancel is logged.
    // DoModal still returns IDCANCEL.
    EXPECT_EQ(log, (Log{"main syscommand 0xf060"}));
}

TEST_F(StreamBackend, BoxesAreOneLineEachOnStandardErrorAndReturnAtOnce) {
    const CFileException failure(CFileException::diskFull, 28, "darvik.2011-01-14.txt");
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    int boxResult = 0;
    main.onInit = [&](CScriptDialog& d) {
        boxResult = AfxMessageBox("failed to open file 2011-01-14");
        d.SetTimer(1, 1, nullptr);
    };
    main.onTimer = [&](CScriptDialog& d, UINT_PTR) {
        if (d.ticks[1] == 1)
            AfxMessageBox("erste Zeile\nzweite Zeile", MB_ICONINFORMATION);
        else if (d.ticks[1] == 2)
            throw failure; // escapes the handler: a stop box
        else
            d.EndDialog(IDOK);
    };
    // Capture starts before DoModal because every box is shown from inside the loop. Each box
    // takes one line, a newline in the text becomes a space, and an exception that escapes a
    // handler is written with its own message while the loop goes on.
    testing::internal::CaptureStderr();
    const INT_PTR result = main.DoModal();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(boxResult, IDOK);
    EXPECT_EQ(written, "darvik: failed to open file 2011-01-14\n"
                       "darvik: erste Zeile zweite Zeile\n"
                       "darvik: " +
                           std::string(failure.GetMessage().GetString()) + "\n");
}

TEST(StreamBackendSignals, FormerDispositionsComeBackWithTheBackend) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction former = {};
    sigaction(SIGHUP, &ignore, &former);
    {
        CStreamBackend backend;
        struct sigaction during = {};
        sigaction(SIGHUP, nullptr, &during);
        // Creating the backend replaces the ignored SIGHUP disposition, and destroying it restores
        // SIG_IGN. The last sigaction call puts back whatever the process had before the test.
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after = {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &former, nullptr);
}

} // namespace

// The input of a terminal that went away while keys were still unread: poll reports them
// readable and hung up at once. A reader that takes nothing from it must not make the loop
// wake again and again; the loop ends as when the terminal closes.
class CHungUpInput : public CStreamBackend {
public:
    explicit CHungUpInput(int fd) : m_fd(fd) {}
    int reads = 0;

protected:
    int InputFd() const override { return m_fd; }
    void ReadInput(HWND) override { ++reads; }

private:
    int m_fd;
};

TEST(StreamBackendInput, AHungUpTerminalWithUnreadInputEndsTheLoopInsteadOfSpinning) {
    darvik::test::RegisterScriptTemplates();
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << "openpty: " << std::strerror(errno);
    ASSERT_EQ(write(master, "x", 1), 1);
    // With the master closed after one byte is written, poll finds the slave both readable and
    // hung up. The reader takes nothing, so the byte stays unread.
    close(master);
    CHungUpInput backend(slave);
    SetWindowBackend(&backend);
    CWatchdog watchdog;
    Log log;
    CScriptDialog main(SCRIPT_MAIN, "main", log);
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_LE(backend.reads, 1) << "the loop woke for the hung-up input again and again";
    // The global backend pointer is reset while the local backend still exists, and before the
    // slave it polls is closed.
    SetWindowBackend(nullptr);
    close(slave);
}
