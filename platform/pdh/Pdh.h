#pragma once
// The seven performance-data operations the counters use, over the machine's links that count
// (every point-to-point link, unless the program chose others). One object, "RAS insgesamt",
// without instances, has the counters "Bytes empfangen" and "Bytes gesendet": the bytes
// received and sent over all those links together, behaving as the count of one connection.
// Paths have the form \\MACHINE\object\counter.

#include "platform/afx/WinTypes.h"

using PDH_STATUS = LONG;
using HQUERY = void*;
using HCOUNTER = void*;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD PDH_FMT_LONG = 0x00000100;
constexpr DWORD PDH_FMT_DOUBLE = 0x00000200;
constexpr DWORD PDH_FMT_LARGE = 0x00000400;

constexpr PDH_STATUS PDH_CSTATUS_NO_MACHINE = static_cast<PDH_STATUS>(0x800007D0);
constexpr PDH_STATUS PDH_CSTATUS_NO_INSTANCE = static_cast<PDH_STATUS>(0x800007D1);
constexpr PDH_STATUS PDH_NO_DATA = static_cast<PDH_STATUS>(0x800007D5);
constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = static_cast<PDH_STATUS>(0xC0000BB8);
constexpr PDH_STATUS PDH_CSTATUS_NO_COUNTER = static_cast<PDH_STATUS>(0xC0000BB9);
constexpr PDH_STATUS PDH_INVALID_HANDLE = static_cast<PDH_STATUS>(0xC0000BBC);
constexpr PDH_STATUS PDH_INVALID_ARGUMENT = static_cast<PDH_STATUS>(0xC0000BBD);
constexpr PDH_STATUS PDH_CSTATUS_BAD_COUNTERNAME = static_cast<PDH_STATUS>(0xC0000BC0);
constexpr PDH_STATUS PDH_INVALID_DATA = static_cast<PDH_STATUS>(0xC0000BC6);

struct PDH_FMT_COUNTERVALUE {
    DWORD CStatus = 0;
    union {
        LONG longValue;
        double doubleValue;
        LONGLONG largeValue;
        const char* AnsiStringValue;
    };
};

// A link whose counts are in a sample: where its counting began (0 for a point-to-point
// link, which counts whole; else its counts when it began to count) and its counts at the
// sample.
struct PDH_LINK_INFO {
    LONG ifindex;
    ULONGLONG startReceived;
    ULONGLONG startSent;
    ULONGLONG received;
    ULONGLONG sent;
};

constexpr DWORD PDH_MAX_CONNECTION_LINKS = 32;

// The connection a sample belongs to: the boot of the system, the network namespace of its
// links (its cookie, never reused while the system runs; 0 when the kernel cannot tell), the
// ifindex of the link that began the connection (0 while no connection was seen) and the
// links whose counts are in the sample, the first PDH_MAX_CONNECTION_LINKS of them.
struct PDH_CONNECTION_INFO {
    char bootId[40];
    ULONGLONG netnsCookie;
    LONG ifindex;
    DWORD linkCount;
    PDH_LINK_INFO links[PDH_MAX_CONNECTION_LINKS];
};

// Opens a query on live data (`dataSource` null) and reads the table of links.
PDH_STATUS PdhOpenQueryA(const char* dataSource, DWORD_PTR userData, HQUERY* query);
// Only the local machine has counters: any other name is refused.
PDH_STATUS PdhConnectMachineA(const char* machineName);
PDH_STATUS PdhAddCounterA(HQUERY query, const char* fullPath, DWORD_PTR userData, HCOUNTER* counter);
// Takes one sample of the query's links: one kernel read, whatever the number of counters.
// A failed read keeps the previous sample.
PDH_STATUS PdhCollectQueryData(HQUERY query);
// The counter's value in the last sample: PDH_FMT_LONG gives its low 32 bits as a signed
// number, PDH_FMT_LARGE all 64 bits. Before the first sample the value is 0, as without links.
PDH_STATUS PdhGetFormattedCounterValue(HCOUNTER counter, DWORD format, DWORD* type,
                                       PDH_FMT_COUNTERVALUE* value);
// The connection of the counter's last sample; reads nothing from the kernel. Non-zero before
// the first sample: the links are not known yet.
PDH_STATUS PdhGetConnectionInfo(HCOUNTER counter, PDH_CONNECTION_INFO* info);
// The descriptor that becomes readable when changes of the query's link table wait: a loop
// that waits on it calls PdhProcessEvents as they arrive, so none is lost between two samples.
// -1 in `fd` when the query has none.
PDH_STATUS PdhGetEventHandle(HQUERY query, int* fd);
// Takes the changes that wait into the table the next sample reads. Safe beside a sample on
// another thread; not beside closing the query.
PDH_STATUS PdhProcessEvents(HQUERY query);
PDH_STATUS PdhRemoveCounter(HCOUNTER counter);
// Closes the query; none of its counter handles works afterwards.
PDH_STATUS PdhCloseQuery(HQUERY query);
