/*
 * Checks AfxBeginThread: a default thread runs its routine once and deletes itself, and a
 * CREATE_SUSPENDED one runs only after ResumeThread and can be joined with Wait.
 */
#include "platform/afx/AfxThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_runs{0};

// Counts one run in the counter passed as the thread parameter.
UINT CountRun(LPVOID param) {
    static_cast<std::atomic<int>*>(param)->fetch_add(1);
    g_runs.fetch_add(1);
    return 0;
}

} // namespace

TEST(AfxBeginThread, SelfDeletingThreadRunsItsRoutineOnce) {
    std::atomic<int> runs{0};
    ASSERT_NE(AfxBeginThread(CountRun, &runs), nullptr);
    // Polls for up to about 2000 ms for the self-deleting thread to run.
    for (int i = 0; i < 2000 && runs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs.load(), 1);
}

TEST(AfxBeginThread, SuspendedThreadWaitsForResumeAndCanBeWaitedFor) {
    std::atomic<int> runs{0};
    CWinThread* thread = AfxBeginThread(CountRun, &runs, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Turning auto-delete off keeps the object alive after the routine ends, so Wait and delete
    // stay valid.
    thread->m_bAutoDelete = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs.load(), 0);
    // ResumeThread returns the suspend count it had before, which is 1 for a thread created
    // suspended.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    thread->Wait();
    EXPECT_EQ(runs.load(), 1);
    delete thread;
}
