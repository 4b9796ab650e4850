/*
 * Tests the Pdh functions over a fake link table: PdhAddCounterA checks each part of a counter
 * path, the "Bytes empfangen" and "Bytes gesendet" counters of "RAS insgesamt" read the summed
 * traffic of the selected links, and removed or closed handles are refused. The PdhTest fixture
 * opens one query with a received and a sent counter. Each test then changes its CFakeLinks table,
 * collects a sample with PdhCollectQueryData and reads it with PdhGetFormattedCounterValue, so a
 * change only shows after the next collection. Table-driven tests run one row per step and label
 * any failure with the row's text. The last test passes its own link filter through CLinkRules to
 * move a link out of the selection and back.
 */
#include "platform/pdh/Pdh.h"

#include "platform/pdh/LinkRules.h"
#include "tests/support/FakeLinkSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

using darvik::test::CFakeLinks;

namespace {

std::string HostName() {
    char host[MAX_PATH] = {};
    // One byte of the zeroed buffer is held back from gethostname, so the result stays terminated
    // even if a long name is cut off.
    gethostname(host, sizeof host - 1);
    return host;
}

// Builds a full path with machine, object and counter parts and no instance, e.g. \\host\RAS
// insgesamt\Bytes gesendet; each doubled backslash in the literals is a single one in the string.
std::string LocalPath(const char* counter) {
    return "\\\\" + HostName() + "\\RAS insgesamt\\" + counter;
}

// Opens one query with both byte counters before each test and closes it after; m_links is a
// member, so it is already constructed when SetUp opens the query.
class PdhTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &m_query), ERROR_SUCCESS);
        // Both counters sit on the same query, so one PdhCollectQueryData samples both and Sample
        // returns a matching pair.
        ASSERT_EQ(PdhAddCounterA(m_query, LocalPath("Bytes empfangen").c_str(), 0, &m_received),
                  ERROR_SUCCESS);
        ASSERT_EQ(PdhAddCounterA(m_query, LocalPath("Bytes gesendet").c_str(), 0, &m_sent), ERROR_SUCCESS);
    }
    // StaleHandlesAreRefused closes m_query and opens a new one in it before it ends, so this
    // closes the query the test last opened.
    void TearDown() override { PdhCloseQuery(m_query); }

    // Takes a sample and reads both counters as 64-bit values.
    std::pair<long long, long long> Sample() {
        // EXPECT rather than ASSERT, since gtest's ASSERT needs a function returning void; after a
        // failed collection the pair is still read and compared.
        EXPECT_EQ(PdhCollectQueryData(m_query), ERROR_SUCCESS);
        return {Read(m_received), Read(m_sent)};
    }
    long long Read(HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        // PDH_FMT_LARGE asks for the full 64-bit value; LongFormatGivesTheLowThirtyTwoBitsSigned
        // shows PDH_FMT_LONG cutting it down.
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
        return value.largeValue;
    }

    // The counters follow only this fake source: tests add, feed, remove and fail links through it
    // and then sample.
    CFakeLinks m_links;
    HQUERY m_query = nullptr;
    HCOUNTER m_received = nullptr;
    HCOUNTER m_sent = nullptr;
};

} // namespace

// Each row pairs a path with the status PdhAddCounterA must return. The machine part matches
// regardless of case and may be left out. A wrong machine, object, instance or counter each has
// its own status. A path is malformed if it lacks one of the three parts, has an empty part, an
// unbalanced parenthesis in the object part, an extra part, or is 5000 characters long. A
// parenthesis in the counter part breaks no structure: "Bytes (empfangen" only names an unknown
// counter.
TEST(PdhPaths, AddCounterChecksEveryPartOfThePath) {
    CFakeLinks links;
    HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query), ERROR_SUCCESS);
    const std::string host = HostName();
    std::string upper = host;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    struct Row {
        std::string path;
        PDH_STATUS status;
    } rows[] = {
        {"\\\\" + host + "\\RAS insgesamt\\Bytes empfangen", ERROR_SUCCESS},
        {"\\\\" + upper + "\\RAS insgesamt\\Bytes gesendet", ERROR_SUCCESS},
        {"\\RAS insgesamt\\Bytes gesendet", ERROR_SUCCESS},
        {"\\\\" + host + "x\\RAS insgesamt\\Bytes empfangen", PDH_CSTATUS_NO_MACHINE},
        {"\\\\" + host + "\\Prozessor(_Total)\\Prozessorzeit (%)", PDH_CSTATUS_NO_OBJECT},
        {"\\\\" + host + "\\RAS\\Total Bytes received", PDH_CSTATUS_NO_OBJECT},
        {"\\\\" + host + "\\RAS insgesamt(_Total)\\Bytes empfangen", PDH_CSTATUS_NO_INSTANCE},
        {"\\\\" + host + "\\RAS insgesamt\\Bytes", PDH_CSTATUS_NO_COUNTER},
        {"", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host, PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt\\", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\\\Bytes empfangen", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt(_Total\\Bytes empfangen", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt)\\Bytes empfangen", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt\\Bytes (empfangen", PDH_CSTATUS_NO_COUNTER},
        {"\\\\" + host + "\\RAS insgesamt\\Bytes\\empfangen", PDH_CSTATUS_BAD_COUNTERNAME},
        {"RAS insgesamt\\Bytes empfangen", PDH_CSTATUS_BAD_COUNTERNAME},
        {"\\\\" + host + "\\RAS insgesamt\\" + std::string(5000, 'x'), PDH_CSTATUS_BAD_COUNTERNAME},
    };
    // Every row gets its own handle; the message is cut to 80 characters so the 5000-character row
    // stays readable.
    for (const Row& row : rows) {
        HCOUNTER counter = nullptr;
        EXPECT_EQ(PdhAddCounterA(query, row.path.c_str(), 0, &counter), row.status) << row.path.substr(0, 80);
    }
    HCOUNTER counter = nullptr;
    // A null path is an argument error, unlike the empty string, which is a malformed name.
    EXPECT_EQ(PdhAddCounterA(query, nullptr, 0, &counter), PDH_INVALID_ARGUMENT);
    // Only the local machine connects; the same name with a suffix does not.
    EXPECT_EQ(PdhConnectMachineA(host.c_str()), ERROR_SUCCESS);
    EXPECT_NE(PdhConnectMachineA((host + "-elsewhere").c_str()), ERROR_SUCCESS);
    PdhCloseQuery(query);
}

// With every collection failing, both counters read 0 and the connection info is refused, on the
// second try as on the first. Once collections work, the link added after the query opened counts
// as a new connection: the first sample gives 0 and the next its 700 and 70 bytes.
TEST_F(PdhTest, BeforeTheFirstSampleTheValueIsZeroAndTheLinksUnknown) {
    m_links.AddLink(700, 70);
    m_links.FailSamples(true);
    for (int read = 0; read < 2; ++read) {
        EXPECT_NE(PdhCollectQueryData(m_query), ERROR_SUCCESS);
        EXPECT_EQ(Read(m_received), 0) << "no sample yet reads as no link";
        EXPECT_EQ(Read(m_sent), 0);
        PDH_CONNECTION_INFO info{};
        EXPECT_NE(PdhGetConnectionInfo(m_received, &info), ERROR_SUCCESS);
    }
    m_links.FailSamples(false);
    EXPECT_EQ(Sample(), std::make_pair(0LL, 0LL)) << "it came after the query opened: a new connection";
    EXPECT_EQ(Sample(), std::make_pair(700LL, 70LL));
}

TEST_F(PdhTest, ARefusedDirectionFailsFromTheStart) {
    CFakeLinks links; // a second table, refusing one direction before the query opens
    links.RefuseDirection(false);
    HQUERY query = nullptr;
    HCOUNTER sent = nullptr;
    ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query), ERROR_SUCCESS);
    ASSERT_EQ(PdhAddCounterA(query, LocalPath("Bytes gesendet").c_str(), 0, &sent), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value{};
    EXPECT_NE(PdhGetFormattedCounterValue(sent, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
    PdhCloseQuery(query);
}

TEST_F(PdhTest, LongFormatGivesTheLowThirtyTwoBitsSigned) {
    int link = m_links.AddLink();
    Sample(); // the new connection's 0
    // The received count is above 2^32 and its low 32 bits have the top bit set, so PDH_FMT_LONG
    // reads 0x80000005 as a signed LONG, -2147483643, while PDH_FMT_LARGE still gives the whole
    // count. The sent count 2147483647 is the largest that fits a LONG unchanged.
    m_links.SetCounts(link, 0x1'8000'0005ull, 2147483647ull);
    ASSERT_EQ(PdhCollectQueryData(m_query), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value{};
    ASSERT_EQ(PdhGetFormattedCounterValue(m_received, PDH_FMT_LONG, nullptr, &value), ERROR_SUCCESS);
    EXPECT_EQ(value.longValue, static_cast<LONG>(0x80000005u));
    ASSERT_EQ(PdhGetFormattedCounterValue(m_sent, PDH_FMT_LONG, nullptr, &value), ERROR_SUCCESS);
    EXPECT_EQ(value.longValue, 2147483647);
    EXPECT_EQ(Read(m_received), 0x1'8000'0005LL);
    // A format of 0 names neither LONG nor LARGE and is refused as an argument error.
    EXPECT_EQ(PdhGetFormattedCounterValue(m_sent, 0, nullptr, &value), PDH_INVALID_ARGUMENT);
}

// Trace of the rows: the new link first reads 0/0, then its own 700/70, and 300/30 more gives
// 1000/100. A second link joins whole, adding 5/1 for 1005/101. The first link's unsampled 11/1
// still counts when it is removed, giving 1016/102. The second link's 4/4 gives 1020/106, which
// holds with no link left. A later link starts a new connection, 0 and then its own 5000/500
// instead of adding to 1020, and counts past 2^32 are not wrapped.
TEST_F(PdhTest, SumBehavesLikeOneConnection) {
    // Each row changes the fake links, then one sample must read `received`, `sent`.
    int first = 0, second = 0;
    // `change` runs just before the row's one sample; `what` labels a failure.
    struct Row {
        const char* what;
        std::function<void()> change;
        long long received, sent;
    } rows[] = {
        {"a link is dialled while none exists: a new connection reads 0 once",
         [&] { first = m_links.AddLink(700, 70); }, 0, 0},
        {"then its own count", [] {}, 700, 70},
        {"it carries traffic", [&] { m_links.AddTraffic(first, 300, 30); }, 1000, 100},
        {"a second link joins the connection", [&] { second = m_links.AddLink(5, 1); }, 1005, 101},
        {"the first ends after unsampled traffic: its final counts stay",
         [&] {
             m_links.AddTraffic(first, 11, 1);
             m_links.RemoveLink(first);
         },
         1016, 102},
        {"the second carries on", [&] { m_links.AddTraffic(second, 4, 4); }, 1020, 106},
        {"the last link ends: the sum holds", [&] { m_links.RemoveLink(second); }, 1020, 106},
        {"still no link", [] {}, 1020, 106},
        {"a new link with more than the old sum: 0 first", [&] { first = m_links.AddLink(5000, 500); }, 0, 0},
        {"then its own count", [] {}, 5000, 500},
        {"past 2^32 on one link", [&] { m_links.AddTraffic(first, 1ull << 32, 1ull << 33); },
         5000 + (1LL << 32), 500 + (1LL << 33)},
    };
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(Sample(), std::make_pair(row.received, row.sent)) << row.what;
    }
}

// Traffic added while collections fail is not lost: the failed sample keeps 100/10, and the next
// good one reads the whole 150/15.
TEST_F(PdhTest, FailedKernelReadKeepsThePreviousSample) {
    int link = m_links.AddLink();
    Sample();
    m_links.AddTraffic(link, 100, 10);
    EXPECT_EQ(Sample(), std::make_pair(100LL, 10LL));
    m_links.AddTraffic(link, 50, 5);
    m_links.FailSamples(true);
    EXPECT_NE(PdhCollectQueryData(m_query), ERROR_SUCCESS);
    EXPECT_EQ(Read(m_received), 100);
    EXPECT_EQ(Read(m_sent), 10);
    m_links.FailSamples(false);
    EXPECT_EQ(Sample(), std::make_pair(150LL, 15LL));
}

// Five counters sit on the query, yet one collection raises the fake source's sample count by
// exactly one.
TEST_F(PdhTest, OneSourceReadPerSampleWhateverTheCounters) {
    HCOUNTER more[3];
    for (HCOUNTER& counter : more)
        ASSERT_EQ(PdhAddCounterA(m_query, LocalPath("Bytes empfangen").c_str(), 0, &counter), ERROR_SUCCESS);
    int before = m_links.Samples();
    Sample();
    EXPECT_EQ(m_links.Samples(), before + 1);
}

// Handles die with their counter or query. After removal, a second removal and any later read are
// refused, even after a new counter was added, and null or made-up values are refused too.
TEST_F(PdhTest, StaleHandlesAreRefused) {
    Sample();
    PDH_FMT_COUNTERVALUE value{};
    EXPECT_EQ(PdhRemoveCounter(m_sent), ERROR_SUCCESS);
    EXPECT_EQ(PdhRemoveCounter(m_sent), PDH_INVALID_HANDLE);
    EXPECT_EQ(PdhGetFormattedCounterValue(m_sent, PDH_FMT_LARGE, nullptr, &value), PDH_INVALID_HANDLE);
    // A new counter may take the freed place; the old handle still does not work.
    HCOUNTER again = nullptr;
    ASSERT_EQ(PdhAddCounterA(m_query, LocalPath("Bytes gesendet").c_str(), 0, &again), ERROR_SUCCESS);
    EXPECT_EQ(PdhGetFormattedCounterValue(m_sent, PDH_FMT_LARGE, nullptr, &value), PDH_INVALID_HANDLE);
    EXPECT_EQ(PdhGetFormattedCounterValue(nullptr, PDH_FMT_LARGE, nullptr, &value), PDH_INVALID_HANDLE);
    // A handle value that no call handed out, built from a plain number, must be refused like a
    // stale one.
    auto* invented = reinterpret_cast<HCOUNTER>(static_cast<std::uintptr_t>(0x7777'0000'0042ull));
    EXPECT_EQ(PdhGetFormattedCounterValue(invented, PDH_FMT_LARGE, nullptr, &value), PDH_INVALID_HANDLE);

    // Closing the query invalidates the counters it still held, and the query handle itself for
    // collect, close and add.
    EXPECT_EQ(PdhCloseQuery(m_query), ERROR_SUCCESS);
    for (HCOUNTER counter : {m_received, again}) {
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value), PDH_INVALID_HANDLE);
        EXPECT_EQ(PdhRemoveCounter(counter), PDH_INVALID_HANDLE);
    }
    EXPECT_EQ(PdhCollectQueryData(m_query), PDH_INVALID_HANDLE);
    EXPECT_EQ(PdhCloseQuery(m_query), PDH_INVALID_HANDLE);
    HCOUNTER late = nullptr;
    EXPECT_EQ(PdhAddCounterA(m_query, LocalPath("Bytes gesendet").c_str(), 0, &late), PDH_INVALID_HANDLE);
    // A query opened in the closed one's place does not take its handles.
    ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &m_query), ERROR_SUCCESS);
    EXPECT_EQ(PdhRemoveCounter(m_received), PDH_INVALID_HANDLE);
}

namespace {

// Counts the links whose names begin with "ppp", but "ppp0" while the test shuts it out.
class CPppFilter : public ILinkFilter {
public:
    // Selects names starting with "ppp", except "ppp0" while `shut` is set. Both atomics are held
    // by reference, so the test changes the selection by storing to them, and they must outlive
    // the filter.
    CPppFilter(const std::atomic<std::uint64_t>& generation, const std::atomic<bool>& shut)
        : m_generation(generation), m_shut(shut) {}
    // Reports the test's counter, which `leave` raises together with `shut`.
    const std::atomic<std::uint64_t>& Generation() const override { return m_generation; }
    // Nothing to reload: IsSelected reads `shut` on every call.
    void Refresh() override {}
    bool IsSelected(std::string_view name, bool /*pointToPoint*/) const override {
        return name.starts_with("ppp") && !(m_shut.load() && name == "ppp0");
    }

private:
    const std::atomic<std::uint64_t>& m_generation;
    const std::atomic<bool>& m_shut;
};

} // namespace

// A link that leaves the selection while it exists and joins again counts from its counts when
// it joins: what it counted before stays once, what it carried while out never counts. Link
// "ppp1" carries on beside it, so the sum is one connection throughout.
TEST(PdhRejoin, ALinkThatLeavesAndJoinsAgainCountsEveryByteOnce) {
    struct Row {
        const char* what;
        bool pointToPoint;
        bool rename; // out by a rename and back, else by a change of the filter
    };
    // Four cases: ppp0 is either point-to-point or Ethernet-framed, and it leaves the selection
    // either by a rename to "tmp0" or by the filter shutting it out. Each case uses a fresh table,
    // fresh atomics and a fresh query.
    for (const Row row : {Row{"point-to-point, renamed out and back", true, true},
                          Row{"point-to-point, the filter changes", true, false},
                          Row{"Ethernet-framed, renamed out and back", false, true},
                          Row{"Ethernet-framed, the filter changes", false, false}}) {
        CFakeLinks links;
        std::atomic<std::uint64_t> generation{0};
        std::atomic<bool> shut{false};
        // "ppp1" starts at zero and stays selected, so it keeps the connection open while ppp0 is
        // out, and its 10 bytes show up in the sum.
        const int carrier = links.AddNamedLink("ppp1", true, 0, 0);
        const int link = links.AddNamedLink("ppp0", row.pointToPoint, 12400, 1240);
        CLinkRules rules;
        // The factory hands the query a new CPppFilter bound to this iteration's atomics; the
        // query is closed before they go out of scope.
        rules.filter = [&] { return std::make_unique<CPppFilter>(generation, shut); };
        HQUERY query = nullptr;
        HCOUNTER received = nullptr;
        ASSERT_EQ(PdhOpenQueryWithRules(rules, &query), ERROR_SUCCESS);
        // The path has no machine part, which AddCounterChecksEveryPartOfThePath shows is
        // accepted.
        ASSERT_EQ(PdhAddCounterA(query, "\\RAS insgesamt\\Bytes empfangen", 0, &received), ERROR_SUCCESS);
        const auto sample = [&] {
            EXPECT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
            PDH_FMT_COUNTERVALUE value{};
            EXPECT_EQ(PdhGetFormattedCounterValue(received, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
            return value.largeValue;
        };
        // A rename takes ppp0 out of the "ppp" prefix; otherwise `shut` changes IsSelected's
        // answer and the generation is raised with it.
        const auto leave = [&](bool out) {
            if (row.rename) {
                links.RenameLink(link, out ? "tmp0" : "ppp0");
            } else {
                shut = out;
                ++generation;
            }
        };
        // An Ethernet-framed link counts from its first sample, a point-to-point one whole.
        const long long first = row.pointToPoint ? 12400 : 0;
        // Trace for point-to-point: 12400, then 12900 after 500 bytes, 12900 while out, and 12910
        // when only ppp1's 10 bytes count. It stays 12910 on rejoining, whose starting count is
        // now 12400+500+7000, and reaches 13210 after 300 more. The Ethernet-framed case gives the
        // same values minus 12400.
        EXPECT_EQ(sample(), first) << row.what;
        links.AddTraffic(link, 500, 50);
        EXPECT_EQ(sample(), first + 500) << row.what;
        leave(true);
        EXPECT_EQ(sample(), first + 500) << row.what;
        links.AddTraffic(link, 7000, 700);
        links.AddTraffic(carrier, 10, 1);
        EXPECT_EQ(sample(), first + 500 + 10) << row.what;
        leave(false);
        EXPECT_EQ(sample(), first + 500 + 10) << row.what;
        links.AddTraffic(link, 300, 30);
        EXPECT_EQ(sample(), first + 500 + 10 + 300) << row.what;
        PdhCloseQuery(query);
    }
}
