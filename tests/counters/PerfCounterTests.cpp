/*
 * Checks how a long performance counter builds its key and counter path from object, counter,
 * instance and application name, and how attaching, reading and detaching behave against a
 * CPerfQuery. The query is driven step by step through CPerfQueryPeer (open, collect) instead of
 * its own thread, and CInspectedCounter exposes the counter's protected fields for the checks. A
 * parent counter carries its children: the query only holds the parent, yet opening it attaches
 * both, and collecting reads both. A failed parent read leaves the texts as they were and makes
 * the query detach and drop that counter. The last tests cover the child list, keys and value
 * lists of CPerfCounterPair and the fixed processor counter.
 */
#include "counters/PerfCounter.h"
#include "counters/PerfQuery.h"

#include "tests/counters/QueryPeer.h"
#include "tests/counters/TestCounters.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeLinkSource.h"

#include <gtest/gtest.h>

#include <memory>

using darvik::test::CFakeClock;
using darvik::test::CFakeLinks;

namespace {

// A pair that shows its children list.
class CInspectedPair : public CPerfCounterPair {
public:
    using CPerfCounterPair::CPerfCounterPair;
    // Counts the children the pair's constructor put into m_children; the tests expect 0 or 1
    // depending on the constructor's last argument.
    int Children() const { return m_children.GetSize(); }
    const CString& Path() const { return m_path; }
};

} // namespace

// Each row pairs names with the expected path and key. Instance -1 turns into "_Total" in the
// path, an empty application name leaves only the instance in parentheses, and noInstance drops
// the parenthesised part entirely. The key is always "object:counter:instance" and ignores the
// application name.
TEST(CPerfCounter, KeysAndPathsFromNamesInstanceAndApplication) {
    struct Row {
        const char* object;
        const char* counter;
        int instance;
        bool noInstance;
        const char* appName;
        const char* path;
        const char* key;
    } rows[] = {
        {"Thread", "Threadkennung", 0, false, "app", "Thread(app/0)\\Threadkennung",
         "Thread:Threadkennung:0"},
        {"Thread", "Threadkennung", 0, false, "", "Thread(0)\\Threadkennung", "Thread:Threadkennung:0"},
        {"Prozessor", "Prozessorzeit (%)", -1, false, "app", "Prozessor(app/_Total)\\Prozessorzeit (%)",
         "Prozessor:Prozessorzeit (%):-1"},
        {"Thread", "Threadkennung", -2, false, "app", "Thread(app/-2)\\Threadkennung",
         "Thread:Threadkennung:-2"},
        {"Thread", "Threadkennung", 3, false, "app", "Thread(app/3)\\Threadkennung",
         "Thread:Threadkennung:3"},
        {"RAS insgesamt", "Bytes gesendet", -1, true, "app", "RAS insgesamt\\Bytes gesendet",
         "RAS insgesamt:Bytes gesendet:-1"},
    };
    CFakeClock clock;
    for (const Row& row : rows) {
        CPerfQuery query(row.appName);
        CInspectedCounter counter(row.object, row.counter, row.instance, row.noInstance);
        EXPECT_STREQ(counter.GetKey(), row.key);
        EXPECT_EQ(counter.Format(), PDH_FMT_LONG);
        // Attach fails on an unopened query but still builds the path and records the owner, which
        // the next two checks read.
        EXPECT_FALSE(counter.Attach(&query)) << "the query is not open yet";
        EXPECT_STREQ(counter.Path(), row.path);
        EXPECT_EQ(counter.Owner(), &query);
    }
}

// Attaching to no query must neither fail loudly nor clear what an earlier successful Attach set
// up.
TEST(CPerfCounter, AttachToNoQueryChangesNothing) {
    CFakeClock clock;
    CFakeLinks links;
    CPerfQuery query("app");
    CPerfQueryPeer::Open(query);
    CInspectedCounter counter("RAS insgesamt", "Bytes empfangen", -1, true);
    // Before any Attach, a null query leaves the owner null and the path empty.
    EXPECT_FALSE(counter.Attach(nullptr));
    EXPECT_EQ(counter.Owner(), nullptr);
    EXPECT_TRUE(counter.Path().IsEmpty());

    ASSERT_TRUE(counter.Attach(&query));
    // On an attached counter, a null query also keeps the owner, the path and the attached state.
    EXPECT_FALSE(counter.Attach(nullptr));
    EXPECT_EQ(counter.Owner(), &query);
    EXPECT_STREQ(counter.Path(), "RAS insgesamt\\Bytes empfangen");
    EXPECT_TRUE(counter.Attached());
}

// Only the parent is added to the query; the child is reached through the parent's child list,
// both when attaching and when collecting.
TEST(CPerfCounter, ValueTextsAndAFailedReadThatKeepsThemAndTheChildren) {
    CFakeClock clock;
    CFakeLinks links;
    int link = links.AddLink();
    CPerfQuery query("app");
    CInspectedCounter parent("RAS insgesamt", "Bytes empfangen", -1, true);
    CInspectedCounter child("RAS insgesamt", "Bytes gesendet", -1, true);
    parent.AddChild(&child);
    query.AddCounter(&parent);
    CPerfQueryPeer::Open(query);
    ASSERT_TRUE(parent.Attached());
    ASSERT_TRUE(child.Attached());

    // The long format keeps the low 32 bits as a signed value: 0xFFFFFFFB therefore reads as -5,
    // and 2147483647 is the largest value that still shows as itself.
    struct Row {
        std::uint64_t received, sent;
        const char* text;
        const char* childText;
    } rows[] = {
        {0, 0, "0", "0"},
        {0xFFFFFFFBull, 12, "-5", "12"},
        {2147483647, 1, "2147483647", "1"},
    };
    for (const Row& row : rows) {
        links.SetCounts(link, row.received, row.sent);
        CPerfQueryPeer::Collect(query);
        EXPECT_STREQ(parent.GetValueText(), row.text);
        EXPECT_STREQ(child.GetValueText(), row.childText);
    }

    // The parent's read fails: it keeps its text, its child is not updated, and the query
    // detaches and drops it.
    links.SetCounts(link, 77, 88);
    // From here on the parent's read fails, so the last successful texts from the table above must
    // survive the collect.
    links.RefuseDirection(true);
    CPerfQueryPeer::Collect(query);
    EXPECT_STREQ(parent.GetValueText(), "2147483647");
    EXPECT_STREQ(child.GetValueText(), "1");
    EXPECT_FALSE(parent.Attached());
    EXPECT_TRUE(CPerfQueryPeer::Active(query).empty());
    // Once detached, the counter refuses further updates.
    EXPECT_FALSE(parent.Update());
}

// Detach succeeds only for an attached counter and only once; the owner stays recorded afterwards.
TEST(CPerfCounter, DetachOnlyWhatIsAttachedAndOnlyOnce) {
    CFakeClock clock;
    CFakeLinks links;
    CPerfQuery query("app");
    CPerfQueryPeer::Open(query);
    CInspectedCounter counter("RAS insgesamt", "Bytes gesendet", -1, true);
    EXPECT_FALSE(counter.Detach());
    ASSERT_TRUE(counter.Attach(&query));
    EXPECT_TRUE(counter.Detach());
    EXPECT_FALSE(counter.Attached());
    EXPECT_FALSE(counter.Detach());
    EXPECT_EQ(counter.Owner(), &query);
}

// The query is destroyed at the end of the block. It detaches the parent and, through it, the
// child, so the child's later Detach finds nothing to release.
TEST(CPerfCounter, ChildrenLeftInAClosedQueryNeverHandOverItsHandles) {
    CFakeClock clock;
    CFakeLinks links;
    CInspectedCounter parent("RAS insgesamt", "Bytes empfangen", -1, true);
    CInspectedCounter child("RAS insgesamt", "Bytes gesendet", -1, true);
    parent.AddChild(&child);
    {
        CPerfQuery query("app");
        query.AddCounter(&parent);
        CPerfQueryPeer::Open(query);
        ASSERT_TRUE(child.Attached());
    }
    EXPECT_FALSE(parent.Attached());
    EXPECT_FALSE(child.Attached());
    EXPECT_FALSE(child.Detach());
}

// Constructed with false the pair has no child and an empty child text; constructed with true it
// gets one child.
TEST(CPerfCounterPair, WithAndWithoutChild) {
    CFakeClock clock;
    CInspectedPair lone(PERF_PROCESSOR, 2, false);
    EXPECT_EQ(lone.Children(), 0);
    EXPECT_STREQ(lone.GetKey(), "Prozessor:Prozessorzeit (%):2");
    EXPECT_STREQ(lone.GetChildValueText(), "");
    CStringArray keys, texts;
    // With no child, ListPairValues yields one key and one text, and the text is empty before any
    // read.
    lone.ListPairValues(keys, texts);
    ASSERT_EQ(texts.GetSize(), 1);
    EXPECT_STREQ(keys[0], "Prozessor:Prozessorzeit (%):2");
    EXPECT_STREQ(texts[0], "");

    CInspectedPair pair(PERF_PROCESSOR, -1, true);
    EXPECT_EQ(pair.Children(), 1);
    CPerfQuery query("app");
    EXPECT_FALSE(pair.Attach(&query)); // the service has no processor object here
    EXPECT_STREQ(pair.Path(), "Prozessor(app/_Total)\\Prozessorzeit (%)");

    CStringArray values, childValues;
    // After this call keys holds two entries, the second being this pair's own key, while values
    // and childValues hold one entry each.
    pair.ListValues(keys, values, childValues);
    EXPECT_EQ(keys.GetSize(), 2);
    EXPECT_EQ(values.GetSize(), 1);
    EXPECT_EQ(childValues.GetSize(), 1);
    EXPECT_STREQ(keys[1], "Prozessor:Prozessorzeit (%):-1");
    // The second text belongs to this pair, which has never been read.
    pair.ListPairValues(keys, texts);
    EXPECT_STREQ(texts[1], "()");
}

// The processor counter has the total-instance key of the processor pair and an empty child text
// before any read.
TEST(CPerfProcessorCounter, IsTheTotalProcessorPairWithPrivilegedTime) {
    CPerfProcessorCounter processor;
    EXPECT_STREQ(processor.GetKey(), "Prozessor:Prozessorzeit (%):-1");
    EXPECT_STREQ(processor.GetChildValueText(), "");
}
