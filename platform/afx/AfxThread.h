#pragma once
// Worker threads in the class library's form: AfxBeginThread starts a routine on a thread of
// its own and hands back the thread object, which deletes itself when the routine returns.

#include "platform/afx/WinTypes.h"

#include <pthread.h>

using AFX_THREADPROC = UINT (*)(LPVOID);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

class CWinThread {
public:
    virtual ~CWinThread() = default;

    // Lets a thread created with CREATE_SUSPENDED run; its result is the previous suspend count.
    DWORD ResumeThread();
    // Waits until the routine has returned. Only for a thread whose m_bAutoDelete is false.
    void Wait();

    // When true (the default) the object deletes itself as the routine returns.
    bool m_bAutoDelete = true;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, void*);
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_proc(proc), m_param(param) {}
    static void* Run(void* self);

    AFX_THREADPROC m_proc;
    LPVOID m_param;
    pthread_t m_thread{};
    pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_resumed = PTHREAD_COND_INITIALIZER;
    bool m_suspended = false;
    bool m_joined = false;
};

// Starts `proc(param)` on a new thread; null when no thread can be created. `stackSize` 0
// takes the default; `security` is accepted and unused.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, void* security = nullptr);
