#pragma once
// The kernel's link source: the links that count of the network namespace of the thread that
// calls Open, read over rtnetlink. Every link but loopback is known by name, and the filter
// (or, without one, being point-to-point) decides which count; only those are read. Changes
// of the table come from link notices, taken as they arrive by Drain (from the main loop) and
// else by each sample, and from the filter at a sample; counts from RTM_GETSTATS, asked link
// by link in one batch for a few links, by one dump for many. A guard keeps the table whole
// between Drain and Sample.

#include "platform/pdh/LinkSource.h"
#include "platform/pdh/NetlinkMessages.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CNetlinkLinkSource : public ILinkSource {
public:
    // Up to this many links, counts are asked by one request per link, all sent at once.
    static constexpr std::size_t BATCH_LIMIT = 8;

    // The notice socket's receive buffer: as large as the program may make it.
    static constexpr int EVENT_BUFFER = 16 << 20;

    // `eventBuffer` is the receive buffer the notice socket asks for, 0: EVENT_BUFFER.
    explicit CNetlinkLinkSource(int eventBuffer = 0);
    ~CNetlinkLinkSource() override;
    CNetlinkLinkSource(const CNetlinkLinkSource&) = delete;
    CNetlinkLinkSource& operator=(const CNetlinkLinkSource&) = delete;

    void SetFilter(std::unique_ptr<ILinkFilter> filter) override;
    bool Open(std::vector<LinkCounts>& links) override;
    // Called right after Open, before any Drain.
    bool CountsWhole(int ifindex) const override;
    bool Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) override;
    std::uint64_t NetnsCookie() const override { return m_netnsCookie; }
    int EventFd() const override { return m_eventFd; }
    void Drain() override;
    // How many notices the kernel dropped for this source's socket so far; 0 when it cannot
    // tell.
    std::uint64_t DroppedNotices() const;

private:
    struct SStatsRequest {
        nlmsghdr header;
        if_stats_msg body;
    };
    struct SIndexEntry {
        int ifindex;
        std::uint32_t position;
    };
    // A link of the namespace, loopback excepted, and whether it counts.
    struct SKnown {
        int ifindex = 0;
        bool pointToPoint = false;
        bool selected = false;
        bool counted = false; // it was selected since it is known: it joins again
        char name[IFNAMSIZ] = {};
    };
    static constexpr std::size_t REPLY_SIZE = 1024;

    void Close();
    // Gives the notice socket the largest receive buffer allowed, up to `size`.
    void EnlargeEventBuffer(int size);
    // Says once on standard error that notices were lost.
    void ReportLoss();
    bool SendRequest(const void* data, std::size_t size);
    // One datagram of the request socket into m_buffer; its size, or -1.
    long ReceiveReply();
    // The links (loopback excepted) of one RTM_GETLINK dump, in ifindex order.
    bool DumpLinks(std::vector<netlink::SLinkNotice>& links);
    // Whether the link counts, by the filter or else by being point-to-point.
    bool Decide(const SKnown& link) const;
    // Tells the filter the links known now.
    void PublishKnown();
    // Makes the links known `known`, with their counts in `counts` where they count, and
    // takes the links that begin or end to count into the table and `events`.
    void TakeKnown(const std::vector<netlink::SLinkNotice>& known, std::vector<LinkEvent>& events);
    // Decides every known link anew after a change of the filter.
    [[gnu::noinline]] void Redecide(std::vector<LinkEvent>& events);
    // Reads the counts of one link now, by a request of its own; false when the kernel gave none.
    bool ReadLinkNow(int ifindex, LinkCounts& counts);
    // A link that begins or ends to count; `counts` its counts when it begins (null: unknown,
    // a link that joins again then begins at the next sample), its final ones (or null for the
    // last known) when it ends.
    void Select(SKnown& link, bool selected, const LinkCounts* counts, std::vector<LinkEvent>& events);
    // Where in m_known the ifindex is or would go.
    std::size_t KnownAt(int ifindex) const;
    // Takes the notices from the result `size` of a first recv of the notice socket on, until
    // none is left.
    bool DrainEvents(ssize_t size, std::vector<LinkEvent>& events);
    void HandleNotice(const nlmsghdr* message, std::vector<LinkEvent>& events);
    bool Resync(std::vector<LinkEvent>& events);
    // What an answer to the batch of requests was.
    enum { REPLY_OTHER, REPLY_EMPTY, REPLY_STORED };
    // Takes one answer of the batch whose first sequence number is `first`, its counts into
    // m_table and `out`: an answer of no request of the batch (REPLY_OTHER), one without
    // the counts of its link (REPLY_EMPTY), or one with them (REPLY_STORED).
    int TakeReply(const char* reply, std::size_t size, std::uint32_t first, LinkCounts* out);
    // Reads the counts by a dump into m_table and `out`, which holds a place for every link.
    bool ReadDumped(LinkCounts* out);
    // The answer to one stats dump; `whole` tells whether it gave every link, `interrupted`
    // whether the kernel flagged it inconsistent.
    bool ReadStatsDump(LinkCounts* out, bool& whole, bool& interrupted);
    // Takes the counts of the dump's messages from `at` on, `left` bytes of the datagram, as
    // long as they are laid out as the last one accepted, of sequence number `seq`, and of the
    // links of m_index from `cursor` on, one after the other; returns how many it took.
    // Those need no other check: their flags are those of that one, not marked interrupted.
    std::size_t TakeLaidOutDump(const char* at, std::size_t left, std::uint32_t seq, std::size_t cursor,
                                LinkCounts* out);
    void PrepareBatch();
    // Where in m_index the ifindex is or would go.
    std::size_t LowerBound(int ifindex) const;
    // Position of the link in m_table, or -1.
    long Find(int ifindex) const;
    void AddLink(const LinkCounts& link);
    void RemoveAt(std::uint32_t position);
    void RebuildIndex();

    // Held by Sample and Drain: the table, the notices and their socket, the filter.
    std::mutex m_guard;
    std::unique_ptr<ILinkFilter> m_filter;
    const std::atomic<std::uint64_t>* m_generation = nullptr; // the filter's; null without one
    std::uint64_t m_decided = 0;                              // the generation the links were last decided at
    // Every link of the namespace but loopback, by ifindex.
    std::vector<SKnown> m_known;
    // Changes Drain took since the last sample.
    std::vector<LinkEvent> m_pending;
    int m_eventBuffer;
    bool m_lossReported = false;
    std::uint64_t m_netnsCookie = 0;
    int m_eventFd = -1;
    int m_requestFd = -1;
    std::uint32_t m_seq = 0;
    bool m_resyncPending = false;
    bool m_batchStale = true;
    // The links in table order, with their last known counts.
    std::vector<LinkCounts> m_table;
    // m_table's links sorted by ifindex.
    std::vector<SIndexEntry> m_index;
    // Not zeroed: each receive writes what it returns, and the pages no answer reaches are
    // never touched, so never resident.
    std::unique_ptr<char[]> m_buffer;
    std::vector<netlink::SLinkNotice> m_dumped;
    // How the kernel lays out its answers to one stats request and the messages of a dump.
    netlink::CStatsLayout m_replyLayout;
    netlink::CStatsLayout m_dumpLayout;
    SStatsRequest m_batch[BATCH_LIMIT] = {};
    alignas(8) char m_replies[BATCH_LIMIT][REPLY_SIZE];
    iovec m_replyVectors[BATCH_LIMIT] = {};
    mmsghdr m_replyMessages[BATCH_LIMIT] = {};
};
