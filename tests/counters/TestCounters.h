#pragma once
// Counters for tests: one that exposes the fields of a long counter, and one whose updates
// succeed or fail as the test says.

#include "counters/PerfCounter.h"

#include <atomic>

// A long counter with the names a test gives it; `noInstance` leaves its path without an
// instance part, as the byte counters have.
class CInspectedCounter : public CPerfLongCounter {
public:
    CInspectedCounter(const char* object, const char* counter, int instance, bool noInstance = false)
        : m_noInstance(noInstance) {
        SetNames(object, counter, instance);
    }
    CString GetInstanceName() override {
        return m_noInstance ? CString() : CPerfLongCounter::GetInstanceName();
    }
    void AddChild(CPerfCounter* child) { m_children.Add(child); }

    const CString& Path() const { return m_path; }
    CPerfQuery* Owner() const { return m_owner; }
    bool Attached() const { return m_attached; }
    DWORD Format() const { return m_format; }
    void SetLong(LONG value) { m_value.longValue = value; }

private:
    bool m_noInstance;
};

// A received-bytes counter whose updates fail once `failing` is set; counts its updates.
class CScriptedCounter : public CInspectedCounter {
public:
    CScriptedCounter() : CInspectedCounter("RAS insgesamt", "Bytes empfangen", -1, true) {}
    bool Update() override {
        ++updates;
        return !failing.load() && CInspectedCounter::Update();
    }
    std::atomic<int> updates{0};
    std::atomic<bool> failing{false};
};
