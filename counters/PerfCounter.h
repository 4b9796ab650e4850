#pragma once
// Counter objects: each names one counter of the performance-data service by object, counter
// and instance, attaches itself to a query and, after every sample, reads its value in a
// fixed format and keeps it as text. Children are attached and updated with their parent.

#include "counters/PerfNames.h"
#include "platform/afx/AfxArray.h"
#include "platform/afx/AfxString.h"
#include "platform/pdh/Pdh.h"

class CPerfQuery;

class CPerfCounter {
public:
    virtual ~CPerfCounter();

    // Builds the path, adds it to `query` and attaches the children to the same query.
    // False for a null query (nothing changes) or when the query does not take the path.
    virtual bool Attach(CPerfQuery* query);
    // Reads the value of the last sample; false, with the old text kept, when it cannot.
    virtual bool Update();
    virtual CString GetInstanceName();
    virtual CString GetInstancePrefix();
    virtual CString GetValueText();
    virtual CString GetChildValueText();
    virtual CString GetKey();
    virtual void ListValues(CStringArray& keys, CStringArray& values, CStringArray& childValues);
    virtual DWORD GetFormat() = 0;
    virtual CString FormatValue() = 0;

    // Removes the counter from its query; false when it was not attached (no platform call)
    // or the platform refused, and it counts as detached either way. Children stay.
    bool Detach();
    void SetNames(const char* objectName, const char* counterName, int instance);
    // The query lets go of this counter: children still attached to it are freed when the
    // query closes, so from now on they count as detached and never hand over that handle.
    void LeaveChildrenToQuery();

protected:
    CPerfCounter() = default;

    DWORD m_format = 0;
    int m_instance = 0;
    CString m_objectName;
    CString m_counterName;
    CString m_key;
    CString m_path;
    CPerfQuery* m_owner = nullptr;
    HCOUNTER m_hCounter = nullptr;
    bool m_attached = false;
    PDH_FMT_COUNTERVALUE m_value{};
    CString m_valueText;
    CArray<CPerfCounter*> m_children;
};

// A counter read as a signed 32-bit integer and written in decimal.
class CPerfLongCounter : public CPerfCounter {
public:
    CPerfLongCounter() = default;
    ~CPerfLongCounter() override = default;

    DWORD GetFormat() override;
    CString FormatValue() override;

protected:
    CString m_formatted;
};

// A long counter of object `objectIndex` and counter "processor time", with an optional child
// of the same object and instance for "privileged time".
class CPerfCounterPair : public CPerfLongCounter {
public:
    CPerfCounterPair(int objectIndex, int instance, bool hasChild);
    ~CPerfCounterPair() override = default;

    CString GetChildValueText() override;
    // Appends the key and the value text, with the child's text in parentheses: 12(3).
    virtual void ListPairValues(CStringArray& keys, CStringArray& texts);

protected:
    bool m_hasChild;
    int m_pairInstance;
    CPerfLongCounter m_child;
};

// The processor's total instance with its privileged-time child.
class CPerfProcessorCounter : public CPerfCounterPair {
public:
    CPerfProcessorCounter();
    ~CPerfProcessorCounter() override = default;
};
