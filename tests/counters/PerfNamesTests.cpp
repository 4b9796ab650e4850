/*
 * Checks the name tables that turn counter indices into object and counter names. The active table
 * is the German one, and GetPerfName reads from it; the English table is looked up directly.
 * Indices past the known ones yield "unknown object", and negative indices throw
 * CInvalidArgException.
 */
#include "counters/PerfNames.h"

#include <gtest/gtest.h>

TEST(PerfNames, ActiveTableIsTheGermanOne) {
    EXPECT_EQ(g_activeNames, &g_namesGerman);
    struct Row {
        int index;
        const char* german;
        const char* english;
    } rows[] = {
        {PERF_PROCESSOR, "Prozessor", "Processor"},
        {PERF_THREAD, "Thread", "Thread"},
        {PERF_RAS_TOTAL, "RAS insgesamt", "RAS"},
        {PERF_THREAD_ID, "Threadkennung", "ThreadID"},
        {PERF_PROCESSOR_TIME, "Prozessorzeit (%)", "Processortime (%)"},
        {PERF_PRIVILEGED_TIME, "Privilegierte Zeit (%)", "Privileged time (%)"},
        {PERF_BYTES_RECEIVED, "Bytes empfangen", "Total Bytes received"},
        {PERF_BYTES_SENT, "Bytes gesendet", "Total Bytes sent"},
        {8, "unknown object", "unknown object"},
        {1000, "unknown object", "unknown object"},
    };
    // Indices 8 and 1000 lie past the last named entry and fall back to the placeholder text in
    // both tables.
    for (const Row& row : rows) {
        EXPECT_STREQ(GetPerfName(row.index), row.german) << row.index;
        EXPECT_STREQ(g_namesEnglish.Lookup(row.index), row.english) << row.index;
    }
}

TEST(PerfNames, NegativeIndexIsAnInvalidArgument) {
    EXPECT_THROW(GetPerfName(-1), CInvalidArgException);
    EXPECT_THROW(g_namesEnglish.Lookup(-8), CInvalidArgException);
}
