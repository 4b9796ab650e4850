#include "counters/PerfNames.h"

namespace {

constexpr int NAME_COUNT = 8;

const char* const GERMAN_NAMES[NAME_COUNT] = {
    "Prozessor",         "Thread",
    "RAS insgesamt",     "Threadkennung",
    "Prozessorzeit (%)", "Privilegierte Zeit (%)",
    "Bytes empfangen",   "Bytes gesendet",
};

const char* const ENGLISH_NAMES[NAME_COUNT] = {
    "Processor",
    "Thread",
    "RAS",
    "ThreadID",
    "Processortime (%)",
    "Privileged time (%)",
    "Total Bytes received",
    "Total Bytes sent",
};

CPerfNameTable* ActivateGerman() {
    return &g_namesGerman;
}

} // namespace

const char* CPerfNameTable::Lookup(int index) const {
    // The bound is the number of entries a table has, not the length of the list.
    if (index >= NAME_COUNT)
        return "unknown object";
    return m_names[index];
}

void CPerfNameTable::Fill() {
    for (int index = 0; index < NAME_COUNT; ++index)
        m_names.Add(NameOf(index));
}

CPerfNamesGerman::CPerfNamesGerman() {
    Fill();
}

CPerfNamesGerman::~CPerfNamesGerman() {
    m_names.RemoveAll();
}

const char* CPerfNamesGerman::NameOf(int index) const {
    return index >= 0 && index < NAME_COUNT ? GERMAN_NAMES[index] : "";
}

CPerfNamesEnglish::CPerfNamesEnglish() {
    Fill();
}

CPerfNamesEnglish::~CPerfNamesEnglish() {
    m_names.RemoveAll();
}

const char* CPerfNamesEnglish::NameOf(int index) const {
    return index >= 0 && index < NAME_COUNT ? ENGLISH_NAMES[index] : "";
}

// Built during start-up in this order, German first, after the application object; the active
// pointer is set once both exist, and nothing changes it afterwards.
CPerfNamesGerman g_namesGerman __attribute__((init_priority(1001)));
CPerfNamesEnglish g_namesEnglish __attribute__((init_priority(1002)));
CPerfNameTable* g_activeNames = ActivateGerman();

const char* GetPerfName(int index) {
    return g_activeNames->Lookup(index);
}
