// What one collection pass costs (PdhCollectQueryData and the reading of both counters), set
// beside the bare kernel read such a pass makes, at 3, 1,000 and 5,000 point-to-point links in
// a namespace of their own; and the traffic monitor's whole pass, its two byte counters
// updated as well.
//
//   bench_collect [benchmark options]                   Google Benchmark figures
//   bench_collect passes KIND LINKS COUNT               COUNT passes of one kind, for callgrind
//                                                       and strace: the passes run in
//                                                       darvik_passes()
//
// KIND is pass (the default rule), chosen (a query whose links a Links value chooses), bare or
// monitor.

#include "bench/BareRead.h"
#include "links/LinkSelection.h"
#include "links/SelectionFilter.h"
#include "links/SharedSelection.h"
#include "counters/PerfByteCounter.h"
#include "counters/PerfQuery.h"
#include "platform/afx/AfxClock.h"
#include "platform/pdh/LinkRules.h"
#include "platform/pdh/NetlinkLinkSource.h"
#include "platform/pdh/Pdh.h"
#include "tests/counters/QueryPeer.h"
#include "tests/support/TunRig.h"

#include <benchmark/benchmark.h>

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using darvik::test::CTunRig;

namespace {

// A Links value as the program would read it: every point-to-point link, modems by name, no
// dial-up link of the bench's names taken out, so each decision goes through all three words.
constexpr const char* CHOSEN_LINKS = "point-to-point wwan* !ppp*";

// The selection a query of the chosen kind decides by.
struct SChoice {
    explicit SChoice(const char* links) : shared(Parsed(links)) {}
    static CLinkSelection Parsed(const char* links) {
        CLinkSelection selection;
        std::string error;
        if (!selection.Parse(links, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return selection;
    }
    CSharedSelection shared;
    CSeenLinks seen;
};

// An open query with both counters; with a choice, its links are those the choice selects.
struct SQuery {
    HQUERY query = nullptr;
    HCOUNTER received = nullptr;
    HCOUNTER sent = nullptr;

    explicit SQuery(SChoice* choice = nullptr) {
        char host[MAX_PATH] = {};
        gethostname(host, sizeof host - 1);
        const std::string object = std::string("\\\\") + host + "\\RAS insgesamt\\";
        CLinkRules rules;
        if (choice != nullptr)
            rules.filter = [choice] { return std::make_unique<CSelectionFilter>(choice->shared, choice->seen); };
        if (PdhOpenQueryWithRules(rules, &query) != ERROR_SUCCESS ||
            PdhAddCounterA(query, (object + "Bytes empfangen").c_str(), 0, &received) != ERROR_SUCCESS ||
            PdhAddCounterA(query, (object + "Bytes gesendet").c_str(), 0, &sent) != ERROR_SUCCESS) {
            std::fprintf(stderr, "cannot open the query\n");
            std::exit(1);
        }
    }
    ~SQuery() { PdhCloseQuery(query); }
    SQuery(const SQuery&) = delete;
    SQuery& operator=(const SQuery&) = delete;

    void Pass() {
        PDH_FMT_COUNTERVALUE value{};
        PdhCollectQueryData(query);
        PdhGetFormattedCounterValue(received, PDH_FMT_LARGE, nullptr, &value);
        benchmark::DoNotOptimize(value.largeValue);
        PdhGetFormattedCounterValue(sent, PDH_FMT_LARGE, nullptr, &value);
        benchmark::DoNotOptimize(value.largeValue);
    }
};

// A clock whose Sleep returns at once, in force only while a monitor is destroyed: the query's
// destructor waits 2 s for a collection thread the bench never starts.
class CNoWaitClock : public IClock {
public:
    DWORD GetTickCount() override { return 0; }
    std::time_t Now() override { return 0; }
    void Sleep(DWORD /*milliseconds*/) override {}
};

// A traffic monitor's two byte counters on a query whose passes the bench makes itself: one
// Pass is what the collection thread does every 500 ms (a sample, then each counter's formatted
// read, value text and update of its running total under the guard).
class CMonitor {
public:
    CMonitor() : m_parts(std::make_unique<SParts>()) {
        m_parts->query.AddCounter(&m_parts->received);
        m_parts->query.AddCounter(&m_parts->sent);
        CPerfQueryPeer::Open(m_parts->query);
        if (CPerfQueryPeer::Active(m_parts->query).size() != 2) {
            std::fprintf(stderr, "cannot attach the byte counters\n");
            std::exit(1);
        }
    }
    ~CMonitor() {
        CNoWaitClock noWait;
        SetClock(&noWait);
        m_parts.reset();
        SetClock(nullptr);
    }
    CMonitor(const CMonitor&) = delete;
    CMonitor& operator=(const CMonitor&) = delete;

    void Pass() { CPerfQueryPeer::Collect(m_parts->query); }

private:
    struct SParts {
        CPerfByteCounter received{true};
        CPerfByteCounter sent{false};
        CPerfQuery query; // after the counters, so it goes first, as in the traffic monitor
    };
    std::unique_ptr<SParts> m_parts;
};

CTunRig* g_rig = nullptr;
int g_links = 0;
int g_batches = 0;

// Grows the namespace's idle tun links to `links`; benchmarks run in ascending size.
void EnsureLinks(int links) {
    if (links > g_links) {
        if (!g_rig->AddIdleLinks("dvb" + std::to_string(g_batches++) + "_", links - g_links)) {
            std::fprintf(stderr, "%s\n", g_rig->Error().c_str());
            std::exit(1);
        }
        g_links = links;
    }
}

void CollectPass(benchmark::State& state, int links) {
    EnsureLinks(links);
    SQuery query;
    for (auto _ : state)
        query.Pass();
    state.counters["links"] = links;
}

void MonitorPass(benchmark::State& state, int links) {
    EnsureLinks(links);
    CMonitor monitor;
    for (auto _ : state)
        monitor.Pass();
    state.counters["links"] = links;
}

void BareRead(benchmark::State& state, int links) {
    EnsureLinks(links);
    CBareRead bare(CBareRead::CurrentLinks());
    for (auto _ : state)
        bare.Read();
    state.counters["links"] = links;
}

} // namespace

// The measured passes of the one kind given, kept apart so that callgrind can count their
// instructions alone.
extern "C" __attribute__((noinline)) void darvik_passes(SQuery* query, CMonitor* monitor, CBareRead* bare,
                                                        long count) {
    for (long i = 0; i < count; ++i) {
        if (query != nullptr)
            query->Pass();
        else if (monitor != nullptr)
            monitor->Pass();
        else
            bare->Read();
    }
}

int main(int argc, char** argv) {
    CTunRig rig;
    if (!rig.Entered()) {
        std::fprintf(stderr, "no namespace: %s\n", rig.Error().c_str());
        return 1;
    }
    g_rig = &rig;
    if (argc == 5 && std::strcmp(argv[1], "passes") == 0) {
        const std::string kind = argv[2];
        EnsureLinks(std::atoi(argv[3]));
        const long count = std::atol(argv[4]);
        // The first passes, left out, size the buffers.
        if (kind == "pass" || kind == "chosen") {
            SChoice choice(CHOSEN_LINKS);
            SQuery query(kind == "chosen" ? &choice : nullptr);
            for (int i = 0; i < 3; ++i)
                query.Pass();
            darvik_passes(&query, nullptr, nullptr, count);
        } else if (kind == "monitor") {
            CMonitor monitor;
            for (int i = 0; i < 3; ++i)
                monitor.Pass();
            darvik_passes(nullptr, &monitor, nullptr, count);
        } else if (kind == "bare") {
            CBareRead bare(CBareRead::CurrentLinks());
            for (int i = 0; i < 3; ++i)
                bare.Read();
            darvik_passes(nullptr, nullptr, &bare, count);
        } else {
            std::fprintf(stderr, "no such pass: %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    for (const int links : {3, 1000, 5000}) {
        benchmark::RegisterBenchmark(("CollectPass/" + std::to_string(links)).c_str(), CollectPass, links)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("MonitorPass/" + std::to_string(links)).c_str(), MonitorPass, links)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BareRead/" + std::to_string(links)).c_str(), BareRead, links)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
