/*
 * Each counter builds its path from its names and the query's application name, is attached with
 * its children, and after each sample turns its value into text in its own format. Detach and
 * LeaveChildrenToQuery decide which handles are still removed here.
 */
#include "counters/PerfCounter.h"

#include "counters/PerfQuery.h"

// Only a counter still marked attached holds a handle of its own to remove.
CPerfCounter::~CPerfCounter() {
    if (m_attached)
        PdhRemoveCounter(m_hCounter);
}

void CPerfCounter::SetNames(const char* objectName, const char* counterName, int instance) {
    m_objectName = objectName;
    m_counterName = counterName;
    m_instance = instance;
    m_key.Format("%s:%s:%d", objectName, counterName, instance);
    // The format comes from the dynamic type at this moment, so an override of GetFormat only
    // counts when SetNames runs in the most derived constructor's body, as in CPerfByteCounter.
    m_format = GetFormat();
}

CString CPerfCounter::GetInstanceName() {
    // Instance -1 is written "_Total"; with an owner named "monitor", instance 2 becomes
    // "monitor/2".
    CString instance;
    if (m_instance == -1)
        instance = "_Total";
    else
        instance.Format("%d", m_instance);
    CString prefix = GetInstancePrefix();
    return prefix.IsEmpty() ? instance : prefix + "/" + instance;
}

CString CPerfCounter::GetInstancePrefix() {
    return m_owner->GetAppName();
}

bool CPerfCounter::Attach(CPerfQuery* query) {
    if (query == nullptr)
        return false;
    // The owner comes first: the instance name asks it for the application name.
    m_owner = query;
    CString instance = GetInstanceName();
    if (!instance.IsEmpty())
        instance = "(" + instance + ")";
    // With the German names this gives Prozessor(monitor/_Total)\Prozessorzeit (%); an empty
    // instance name leaves out the parentheses.
    m_path.Format("%s%s\\%s", m_objectName.GetString(), instance.GetString(), m_counterName.GetString());
    m_attached = query->AddPath(m_path, &m_hCounter);
    // Children are attached even when the parent's path was refused; only the parent's result is
    // returned.
    for (int i = 0; i < m_children.GetSize(); ++i)
        m_children[i]->Attach(query);
    return m_attached;
}

bool CPerfCounter::Update() {
    DWORD type = 0;
    if (PdhGetFormattedCounterValue(m_hCounter, m_format, &type, &m_value) != ERROR_SUCCESS)
        return false;
    m_valueText = FormatValue();
    for (int i = 0; i < m_children.GetSize(); ++i)
        m_children[i]->Update();
    return true;
}

bool CPerfCounter::Detach() {
    if (!m_attached)
        return false;
    PDH_STATUS status = PdhRemoveCounter(m_hCounter);
    // Cleared even on failure, so the destructor never removes this handle again.
    m_attached = false;
    return status == ERROR_SUCCESS;
}

void CPerfCounter::LeaveChildrenToQuery() {
    for (int i = 0; i < m_children.GetSize(); ++i) {
        CPerfCounter* child = m_children[i];
        // Only children of the same query are marked; the walk goes on into every grandchild
        // either way.
        if (child->m_owner == m_owner)
            child->m_attached = false;
        child->LeaveChildrenToQuery();
    }
}

CString CPerfCounter::GetValueText() {
    return m_valueText;
}

CString CPerfCounter::GetChildValueText() {
    return CString();
}

CString CPerfCounter::GetKey() {
    return m_key;
}

void CPerfCounter::ListValues(CStringArray& keys, CStringArray& values, CStringArray& childValues) {
    keys.Add(GetKey());
    values.Add(GetValueText());
    childValues.Add(GetChildValueText());
}

DWORD CPerfLongCounter::GetFormat() {
    return PDH_FMT_LONG;
}

CString CPerfLongCounter::FormatValue() {
    m_formatted.Format("%d", static_cast<int>(m_value.longValue));
    return m_formatted;
}

CPerfCounterPair::CPerfCounterPair(int objectIndex, int instance, bool hasChild)
    : m_hasChild(hasChild), m_pairInstance(instance) {
    SetNames(GetPerfName(objectIndex), GetPerfName(PERF_PROCESSOR_TIME), instance);
    if (hasChild) {
        // The child takes the same object and instance; as a member it lives as long as the pair,
        // so its pointer in m_children stays valid.
        m_child.SetNames(m_objectName, GetPerfName(PERF_PRIVILEGED_TIME), m_pairInstance);
        m_children.Add(&m_child);
    }
}

CString CPerfCounterPair::GetChildValueText() {
    return m_child.GetValueText();
}

void CPerfCounterPair::ListPairValues(CStringArray& keys, CStringArray& texts) {
    CString text = GetValueText();
    if (m_hasChild)
        text += "(" + m_child.GetValueText() + ")";
    keys.Add(GetKey());
    texts.Add(text);
}

CPerfProcessorCounter::CPerfProcessorCounter() : CPerfCounterPair(PERF_PROCESSOR, -1, true) {}
