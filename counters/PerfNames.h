#pragma once
// The localized names of the performance objects and counters the system reads, in tables
// of eight entries looked up by number. The German table is the active one: its texts are
// the names the performance-data service knows.

#include "platform/afx/AfxArray.h"

enum PerfNameIndex {
    PERF_PROCESSOR = 0,
    PERF_THREAD = 1,
    PERF_RAS_TOTAL = 2,
    PERF_THREAD_ID = 3,
    PERF_PROCESSOR_TIME = 4,
    PERF_PRIVILEGED_TIME = 5,
    PERF_BYTES_RECEIVED = 6,
    PERF_BYTES_SENT = 7,
};

class CPerfNameTable {
public:
    // The text of entry `index`: "unknown object" for 8 and above; a negative index raises
    // CInvalidArgException.
    const char* Lookup(int index) const;

protected:
    // The table's own text of entry `index`, empty outside 0 to 7.
    virtual const char* NameOf(int index) const = 0;
    // Appends the eight texts in index order; run by each concrete table's constructor.
    void Fill();

    CArray<const char*> m_names;
};

class CPerfNamesGerman : public CPerfNameTable {
public:
    CPerfNamesGerman();
    ~CPerfNamesGerman();

protected:
    const char* NameOf(int index) const override;
};

class CPerfNamesEnglish : public CPerfNameTable {
public:
    CPerfNamesEnglish();
    ~CPerfNamesEnglish();

protected:
    const char* NameOf(int index) const override;
};

extern CPerfNamesGerman g_namesGerman;
extern CPerfNamesEnglish g_namesEnglish;
extern CPerfNameTable* g_activeNames;

// Lookup in the active table.
const char* GetPerfName(int index);
