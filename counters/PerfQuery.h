#pragma once
// A query of the performance-data service with the counters read through it and the thread
// that reads them: the thread opens the query, attaches the counters handed over before
// Start, takes a first sample and then, every 500 ms, samples and updates each counter. A
// counter whose update fails is dropped for good. Destroying the query stops the thread.

#include "counters/PerfCounter.h"
#include "platform/afx/AfxArray.h"
#include "platform/afx/AfxString.h"
#include "platform/afx/AfxThread.h"
#include "platform/pdh/LinkRules.h"
#include "platform/pdh/Pdh.h"

#include <atomic>

class CPerfQuery {
public:
    // A null `appName` derives the name from the program file, a null `machineName` means
    // the local host.
    explicit CPerfQuery(const char* appName = nullptr, const char* machineName = nullptr);
    ~CPerfQuery();
    CPerfQuery(const CPerfQuery&) = delete;
    CPerfQuery& operator=(const CPerfQuery&) = delete;

    // Hands a counter over; it is attached when the thread starts. A counter handed over
    // after Start is never attached.
    void AddCounter(CPerfCounter* counter);
    // Which links the query counts; before Start, else it has no effect.
    void SetLinkRules(CLinkRules rules);
    // Starts the collection thread; null when no thread could be made. Called once.
    CWinThread* Start();

    // Adds a counter path (without machine part) to the open query.
    bool AddPath(const CString& path, HCOUNTER* handle);
    CString GetAppName() const;

    // The descriptor that becomes readable when link changes wait, once the thread has opened
    // the query; -1 before.
    int GetEventHandle() const;
    // Takes the waiting link changes into the table the next pass reads; on the thread that
    // destroys the query, never during its destruction.
    void ProcessEvents();

    static UINT CollectThread(LPVOID param);
    // The part of `path` between its last separator and its last dot; empty without a dot.
    static CString AppNameFromPath(const CString& path);

private:
    friend struct CPerfQueryPeer; // tests look at the lists and the machine

    void RemoveAll();
    void OpenQuery();
    void Collect();

    bool m_remote = false;
    HQUERY m_hQuery = nullptr;
    // m_hQuery once the thread has opened it, for the other thread.
    std::atomic<HQUERY> m_openQuery{nullptr};
    CArray<CPerfCounter*> m_active;
    CArray<CPerfCounter*> m_pending;
    CString m_appName;
    CString m_machineName;
    CLinkRules m_rules;
    CPerfProcessorCounter m_processor;
    std::atomic<bool> m_running{true};
    // Kept so the destructor can wait for the thread's end before it detaches the counters.
    CWinThread* m_thread = nullptr;
    bool m_started = false;
};
