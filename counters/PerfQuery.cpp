/*
 * The collection thread opens the query and attaches, samples and updates the counters. The other
 * thread sees the query only through m_openQuery, which is stored with release once the counters
 * are attached and loaded with acquire. AddCounter and SetLinkRules take effect only before Start.
 */
#include "counters/PerfQuery.h"

#include "platform/afx/AfxClock.h"
#include "platform/afx/AfxSystem.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr DWORD PASS_INTERVAL = 500;
constexpr DWORD STOP_WAIT = 2000;

} // namespace

CPerfQuery::CPerfQuery(const char* appName, const char* machineName) {
    AfxSocketInit();

    // A host name that cannot be read falls back to the name every host has for itself.
    char host[MAX_PATH] = {};
    // Reading one byte short of the zeroed buffer keeps a terminator even when the name is cut.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::snprintf(host, sizeof host, "%s", "localhost");

    m_machineName = machineName ? machineName : host;
    // Any name other than the local host's, ignoring case, makes the query remote, so OpenQuery
    // connects to that machine first.
    m_remote = m_machineName.CompareNoCase(host) != 0;

    if (appName != nullptr) {
        m_appName = appName;
    } else {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        m_appName = AppNameFromPath(path);
    }
}

CString CPerfQuery::AppNameFromPath(const CString& path) {
    // The Linux separator counts as the backslash does.
    int start = std::max(path.ReverseFind('\\'), path.ReverseFind('/')) + 1;
    // For "/usr/bin/monitor.exe" start is 9 and length 7, giving "monitor"; without a dot, or with
    // the dot before the last separator, length is negative and the name empty.
    int length = path.ReverseFind('.') - start;
    return length < 0 ? CString() : path.Mid(start, length);
}

CPerfQuery::~CPerfQuery() {
    m_running.store(false, std::memory_order_release);
    // From here on GetEventHandle returns -1 and ProcessEvents does nothing.
    m_openQuery.store(nullptr, std::memory_order_release);
    Sleep(STOP_WAIT);
    if (m_thread != nullptr) {
        m_thread->Wait();
        delete m_thread;
    }
    RemoveAll();
    PdhCloseQuery(m_hQuery);
}

void CPerfQuery::AddCounter(CPerfCounter* counter) {
    // The thread takes the pending list once, as it starts; a later counter would race it.
    if (!m_started)
        m_pending.Add(counter);
}

void CPerfQuery::SetLinkRules(CLinkRules rules) {
    if (!m_started)
        m_rules = std::move(rules);
}

CWinThread* CPerfQuery::Start() {
    m_started = true;
    // Created suspended so m_thread is set and auto-delete is off before it runs, keeping the
    // object for the destructor's Wait. m_started is already set, so counters handed over later
    // are ignored even when no thread comes.
    CWinThread* thread =
        AfxBeginThread(CollectThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr)
        return nullptr;
    thread->m_bAutoDelete = false;
    m_thread = thread;
    thread->ResumeThread();
    return thread;
}

bool CPerfQuery::AddPath(const CString& path, HCOUNTER* handle) {
    CString fullPath;
    fullPath.Format("\\\\%s\\%s", m_machineName.GetString(), path.GetString());
    return PdhAddCounterA(m_hQuery, fullPath, 0, handle) == ERROR_SUCCESS;
}

CString CPerfQuery::GetAppName() const {
    return m_appName;
}

int CPerfQuery::GetEventHandle() const {
    int fd = -1;
    HQUERY query = m_openQuery.load(std::memory_order_acquire);
    if (query == nullptr || PdhGetEventHandle(query, &fd) != ERROR_SUCCESS)
        return -1;
    return fd;
}

void CPerfQuery::ProcessEvents() {
    if (HQUERY query = m_openQuery.load(std::memory_order_acquire))
        PdhProcessEvents(query);
}

UINT CPerfQuery::CollectThread(LPVOID param) {
    auto* query = static_cast<CPerfQuery*>(param);
    query->OpenQuery();
    // The flag is read only between passes, so stopping can take a whole pass and its 500 ms
    // sleep.
    while (query->m_running.load(std::memory_order_acquire)) {
        query->Collect();
        Sleep(PASS_INTERVAL);
    }
    return 0;
}

void CPerfQuery::OpenQuery() {
    RemoveAll();
    if (m_hQuery != nullptr) {
        PdhCloseQuery(m_hQuery);
        m_hQuery = nullptr;
    }
    if (m_remote)
        PdhConnectMachineA(m_machineName);
    PdhOpenQueryWithRules(m_rules, &m_hQuery);
    m_active.RemoveAll();
    for (int i = 0; i < m_pending.GetSize(); ++i) {
        CPerfCounter* counter = m_pending[i];
        // A counter whose Attach fails is neither active nor pending afterwards, so it is never
        // tried again.
        if (counter->Attach(this))
            m_active.Add(counter);
    }
    m_pending.RemoveAll();
    PdhCollectQueryData(m_hQuery);
    m_openQuery.store(m_hQuery, std::memory_order_release);
}

void CPerfQuery::Collect() {
    PdhCollectQueryData(m_hQuery);
    for (int i = 0; i < m_active.GetSize();) {
        CPerfCounter* counter = m_active[i];
        if (counter->Update()) {
            ++i;
            continue;
        }
        // The one behind takes the free place and is updated next.
        counter->Detach();
        counter->LeaveChildrenToQuery();
        // With counters A, B and C and B failing, C moves to index 1 and i stays 1.
        m_active.RemoveAt(i);
    }
}

void CPerfQuery::RemoveAll() {
    for (int i = m_active.GetSize() - 1; i >= 0; --i) {
        m_active[i]->Detach();
        m_active[i]->LeaveChildrenToQuery();
    }
    m_active.RemoveAll();
}
