#pragma once
// Window timers over FLTK timeouts, and the process signals that ask the program to close,
// turned into a call on the event loop.

#include "platform/afx/AfxMsg.h"

#include <functional>
#include <memory>
#include <vector>

// Repeating timers of windows. Each fires through `fire` from whatever event loop runs, nested
// modal loops included.
class CFltkTimers {
public:
    using FireFunction = std::function<void(HWND window, UINT_PTR id)>;

    explicit CFltkTimers(FireFunction fire);
    ~CFltkTimers();
    CFltkTimers(const CFltkTimers&) = delete;
    CFltkTimers& operator=(const CFltkTimers&) = delete;

    // Starts the timer `id` of `window`, or restarts it with the new period.
    void Set(HWND window, UINT_PTR id, UINT elapse);
    void Kill(HWND window, UINT_PTR id);
    void KillAll(HWND window);

private:
    struct Timer {
        CFltkTimers* owner;
        HWND window;
        UINT_PTR id;
        double seconds;
    };
    static void OnTimeout(void* data);

    FireFunction m_fire;
    std::vector<std::unique_ptr<Timer>> m_timers;
};

// SIGTERM, SIGHUP and SIGINT, caught while this object lives: each calls `onSignal` from the
// event loop (a self-pipe watched by FLTK), never from the signal handler.
class CFltkSignals {
public:
    explicit CFltkSignals(std::function<void()> onSignal);
    ~CFltkSignals();
    CFltkSignals(const CFltkSignals&) = delete;
    CFltkSignals& operator=(const CFltkSignals&) = delete;

    bool Installed() const { return m_readFd >= 0; }

private:
    static void OnReadable(int fd, void* data);

    std::function<void()> m_onSignal;
    int m_readFd = -1;
};
