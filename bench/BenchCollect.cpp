// What one collection pass costs (PdhCollectQueryData and the reading of both counters), set
// beside the bare kernel read such a pass makes, at 3, 1,000 and 5,000 point-to-point links in
// a namespace of their own; and the traffic monitor's whole pass, its two byte counters
// updated as well.
//
//   bench_collect [benchmark options]                   Google Benchmark figures
//   bench_collect passes pass|bare|monitor LINKS COUNT  COUNT passes of one kind, for callgrind
//                                                       and strace: the passes run in
//                                                       darvik_passes()

#include "counters/PerfByteCounter.h"
#include "counters/PerfQuery.h"
#include "platform/afx/AfxClock.h"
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

constexpr std::size_t FEW_LINKS = CNetlinkLinkSource::BATCH_LIMIT;
constexpr std::size_t REPLY_SIZE = 1024;

// The kernel read of a pass, with nothing around it: drain the link notices, ask for every
// link's 64-bit stats (one request each, sent at once, for a few links; one dump for many)
// and take rx_bytes and tx_bytes out of the replies, in the order they come. A dump has
// loopback too.
class CBareRead {
public:
    explicit CBareRead(const std::vector<LinkCounts>& links)
        : m_few(links.size() <= FEW_LINKS), m_counts(links.size() + 1), m_buffer(64 * 1024) {
        m_events = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl groups = {};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK;
        bind(m_events, reinterpret_cast<sockaddr*>(&groups), sizeof(groups));
        m_requests = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
        sockaddr_nl kernel = {};
        kernel.nl_family = AF_NETLINK;
        connect(m_requests, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
        for (std::size_t i = 0; i < links.size() && i < FEW_LINKS; ++i) {
            m_batch[i].header.nlmsg_len = sizeof(SRequest);
            m_batch[i].header.nlmsg_type = RTM_GETSTATS;
            m_batch[i].header.nlmsg_flags = NLM_F_REQUEST;
            m_batch[i].body.ifindex = static_cast<std::uint32_t>(links[i].ifindex);
            m_batch[i].body.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
            m_vectors[i] = {m_replies[i], REPLY_SIZE};
            m_messages[i].msg_hdr.msg_iov = &m_vectors[i];
            m_messages[i].msg_hdr.msg_iovlen = 1;
        }
        m_dump.header.nlmsg_len = sizeof(SRequest);
        m_dump.header.nlmsg_type = RTM_GETSTATS;
        m_dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        m_dump.body.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    }
    ~CBareRead() {
        close(m_events);
        close(m_requests);
    }
    CBareRead(const CBareRead&) = delete;
    CBareRead& operator=(const CBareRead&) = delete;

    void Read() {
        while (recv(m_events, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT) > 0) {
        }
        if (m_counts.size() == 1)
            return;
        if (m_few)
            ReadFew();
        else
            ReadMany();
    }

private:
    struct SRequest {
        nlmsghdr header;
        if_stats_msg body;
    };

    void ReadFew() {
        const auto count = static_cast<unsigned>(m_counts.size() - 1);
        for (unsigned i = 0; i < count; ++i)
            m_batch[i].header.nlmsg_seq = ++m_seq;
        send(m_requests, m_batch, count * sizeof(SRequest), 0);
        const int received = recvmmsg(m_requests, m_messages, count, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < received; ++i)
            Parse(reinterpret_cast<nlmsghdr*>(m_replies[i]), m_messages[i].msg_len, m_counts[i]);
    }

    void ReadMany() {
        m_dump.header.nlmsg_seq = ++m_seq;
        send(m_requests, &m_dump, sizeof(m_dump), 0);
        std::size_t next = 0;
        for (;;) {
            const ssize_t size = recv(m_requests, m_buffer.data(), m_buffer.size(), 0);
            if (size <= 0)
                return;
            auto length = static_cast<unsigned>(size);
            for (auto* message = reinterpret_cast<nlmsghdr*>(m_buffer.data()); NLMSG_OK(message, length);
                 message = NLMSG_NEXT(message, length)) {
                if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR)
                    return;
                if (next < m_counts.size())
                    Parse(message, message->nlmsg_len, m_counts[next++]);
            }
        }
    }

    static void Parse(nlmsghdr* message, unsigned length, LinkCounts& counts) {
        if (message->nlmsg_type != RTM_NEWSTATS || length < NLMSG_LENGTH(sizeof(if_stats_msg)))
            return;
        unsigned left = message->nlmsg_len - NLMSG_LENGTH(sizeof(if_stats_msg));
        auto* attribute =
            reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(message)) + sizeof(if_stats_msg));
        for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
            if (attribute->rta_type == IFLA_STATS_LINK_64 &&
                RTA_PAYLOAD(attribute) >= offsetof(rtnl_link_stats64, tx_bytes) + 8) {
                const char* stats = static_cast<const char*>(RTA_DATA(attribute));
                std::memcpy(&counts.received, stats + offsetof(rtnl_link_stats64, rx_bytes), 8);
                std::memcpy(&counts.sent, stats + offsetof(rtnl_link_stats64, tx_bytes), 8);
                return;
            }
        }
    }

    bool m_few;
    int m_events = -1;
    int m_requests = -1;
    std::uint32_t m_seq = 0;
    std::vector<LinkCounts> m_counts;
    std::vector<char> m_buffer;
    SRequest m_batch[FEW_LINKS] = {};
    SRequest m_dump = {};
    alignas(8) char m_replies[FEW_LINKS][REPLY_SIZE];
    iovec m_vectors[FEW_LINKS] = {};
    mmsghdr m_messages[FEW_LINKS] = {};
};

// An open query with both counters.
struct SQuery {
    HQUERY query = nullptr;
    HCOUNTER received = nullptr;
    HCOUNTER sent = nullptr;

    SQuery() {
        char host[MAX_PATH] = {};
        gethostname(host, sizeof host - 1);
        const std::string object = std::string("\\\\") + host + "\\RAS insgesamt\\";
        if (PdhOpenQueryA(nullptr, 0, &query) != ERROR_SUCCESS ||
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

std::vector<LinkCounts> CurrentLinks() {
    CNetlinkLinkSource source;
    std::vector<LinkCounts> links;
    source.Open(links);
    return links;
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
    CBareRead bare(CurrentLinks());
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
        if (kind == "pass") {
            SQuery query;
            for (int i = 0; i < 3; ++i)
                query.Pass();
            darvik_passes(&query, nullptr, nullptr, count);
        } else if (kind == "monitor") {
            CMonitor monitor;
            for (int i = 0; i < 3; ++i)
                monitor.Pass();
            darvik_passes(nullptr, &monitor, nullptr, count);
        } else if (kind == "bare") {
            CBareRead bare(CurrentLinks());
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
