/*
 * Reads the links' byte counts from the kernel's RTM_GETSTATS answers on the request socket, into
 * m_table as their last known counts and into `out` at each link's table position. ReadLinkNow
 * asks for one link and waits for its answer. PrepareBatch lays out one request per table link,
 * and TakeReply sorts each answer back to its slot by sequence number. ReadDumped asks for a dump,
 * which ReadStatsDump walks against m_index, with TakeLaidOutDump taking runs of alike messages.
 * All of them draw sequence numbers from m_seq and receive into m_buffer.
 */
#include "platform/pdh/NetlinkLinkSource.h"

#include "platform/pdh/NetlinkMessages.h"

#include <algorithm>

// Reading the links' counts: one request per link in a batch, a dump for many links, and one
// link on its own.

using netlink::CMessageWalk;
using netlink::CStatsLayout;
using netlink::DUMP_ATTEMPTS;
using netlink::LinkStats64;
using netlink::MessageAt;
using netlink::ReadCounts;
using netlink::STATS_FILTER;
using netlink::StatsIfindex;
using netlink::StoreCounts;

// Sends one non-dump request with a fresh sequence number and reads until some message carries
// that number. That first message decides: counts of the asked link give true, and an error, a
// stats message without counts or another ifindex give false. A failed send or receive also gives
// false, and `counts` is then left as it was.
bool CNetlinkLinkSource::ReadLinkNow(int ifindex, LinkCounts& counts) {
    SStatsRequest request = {};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETSTATS;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = ++m_seq;
    request.body.family = AF_UNSPEC;
    request.body.ifindex = ifindex;
    request.body.filter_mask = STATS_FILTER;
    if (!SendRequest(&request, sizeof(request)))
        return false;
    // Late answers to an earlier sample's batch come first; they are passed over.
    for (;;) {
        const long size = ReceiveReply();
        if (size < 0)
            return false;
        // Messages of other sequence numbers, in this datagram or a later one, are skipped, so
        // only a receive error ends the wait when the answer never comes.
        CMessageWalk walk(m_buffer.get(), static_cast<std::size_t>(size));
        while (const nlmsghdr* message = walk.Next()) {
            if (message->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            const char* stats = message->nlmsg_type == RTM_NEWSTATS ? LinkStats64(message) : nullptr;
            if (stats == nullptr || StatsIfindex(message) != ifindex)
                return false;
            counts.ifindex = ifindex;
            ReadCounts(stats, counts.received, counts.sent);
            return true;
        }
    }
}

// Request i is for table link i, so an answer's slot is its sequence number less the batch's
// first. No sequence number is set here. m_batch has BATCH_LIMIT entries, so the table must hold
// no more links than that when this runs.
void CNetlinkLinkSource::PrepareBatch() {
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        SStatsRequest& request = m_batch[i];
        request = {};
        request.header.nlmsg_len = sizeof(SStatsRequest);
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.body.family = AF_UNSPEC;
        request.body.ifindex = m_table[i].ifindex;
        request.body.filter_mask = STATS_FILTER;
    }
    // The requests now match the table as it is, and a change of the table's links has to mark
    // them stale again.
    m_batchStale = false;
}

int CNetlinkLinkSource::TakeReply(const char* reply, std::size_t size, std::uint32_t first, LinkCounts* out) {
    const nlmsghdr* message = MessageAt(reply, size);
    if (message == nullptr)
        return REPLY_OTHER;
    // The slot is unsigned, so a number below `first` wraps and fails the same test as one past
    // the batch. With first 100 and 3 links, seq 102 is slot 2, while seq 99 gives 4294967295 and
    // is REPLY_OTHER.
    const std::uint32_t slot = message->nlmsg_seq - first;
    if (slot >= m_table.size())
        return REPLY_OTHER; // a late answer to an earlier sample
    // An error (the link just went away) keeps the last known counts.
    const char* stats = message->nlmsg_type == RTM_NEWSTATS ? LinkStats64(message) : nullptr;
    // The ifindex check keeps an answer meant for one link from landing in another's slot.
    if (stats == nullptr || StatsIfindex(message) != m_table[slot].ifindex)
        return REPLY_EMPTY;
    StoreCounts(stats, m_table[slot], out[slot]);
    m_replyLayout.Learn(message, stats);
    return REPLY_STORED;
}

// Asks up to DUMP_ATTEMPTS dumps, each with a new sequence number, and stops at the first that
// fails or has no NLM_F_DUMP_INTR. An interrupted last attempt still counts as read. When the read
// failed or a link may be missing, all of `out` is overwritten from m_table. m_table already holds
// every count this read stored, so `out` ends up holding a count for every link either way.
bool CNetlinkLinkSource::ReadDumped(LinkCounts* out) {
    bool read = false;
    bool whole = false;
    // A dump the table changed under may have passed links over: it is taken again.
    for (int attempt = 0; attempt < DUMP_ATTEMPTS; ++attempt) {
        SStatsRequest request = {};
        request.header.nlmsg_len = sizeof(request);
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++m_seq;
        request.body.family = AF_UNSPEC;
        request.body.filter_mask = STATS_FILTER;
        bool interrupted = false;
        read = SendRequest(&request, sizeof(request)) && ReadStatsDump(out, whole, interrupted);
        if (!read || !interrupted)
            break;
    }
    // Links the last dump did not give get their last known counts.
    if (!read || !whole)
        std::copy(m_table.begin(), m_table.end(), out);
    return read;
}

// Reads datagrams until the dump's NLMSG_DONE (true), or until an NLMSG_ERROR or a failed receive
// (false). `whole` and `interrupted` are written only at NLMSG_DONE.
bool CNetlinkLinkSource::ReadStatsDump(LinkCounts* out, bool& whole, bool& interrupted) {
    // This is the number ReadDumped just gave the dump request.
    const std::uint32_t seq = m_seq;
    const SIndexEntry* const index = m_index.data();
    const std::size_t links = m_index.size();
    LinkCounts* const table = m_table.data();
    std::uint32_t flags = 0;
    // The dump comes in ifindex order, as m_index is sorted: a cursor finds the links one
    // after the other, and a link between the cursor's and the one before is in no place of
    // the table. The dump gave each once when the cursor alone went through them all.
    std::size_t cursor = 0;
    // Set once a link was found by a search rather than at the cursor. The cursor then no longer
    // proves that every link came once, so `whole` stays false.
    bool searched = false;
    for (;;) {
        const long size = ReceiveReply();
        if (size < 0)
            return false;
        const char* at = m_buffer.get();
        std::size_t left = static_cast<std::size_t>(size);
        for (;;) {
            // Runs of messages laid out as the learned one are taken first; only the message that
            // breaks a run is checked in full below.
            const std::size_t taken = TakeLaidOutDump(at, left, seq, cursor, out);
            cursor += taken;
            at += taken * m_dumpLayout.Length();
            left -= taken * m_dumpLayout.Length();
            const nlmsghdr* message = MessageAt(at, left);
            if (message == nullptr)
                break;
            // Capped at `left`, so an unaligned last message cannot make `left` wrap.
            const std::size_t step = std::min(netlink::Align(message->nlmsg_len), left);
            at += step;
            left -= step;
            if (message->nlmsg_seq != seq)
                continue;
            // The flags of every message checked here gather, so one NLM_F_DUMP_INTR marks the
            // whole dump interrupted.
            flags |= message->nlmsg_flags;
            if (message->nlmsg_type == RTM_NEWSTATS) {
                const char* stats = LinkStats64(message);
                if (stats == nullptr)
                    continue;
                const int ifindex = StatsIfindex(message);
                std::size_t found = cursor;
                // Take index 3,7,9 with the cursor at 1. Ifindex 5 lies between 3 and 7 and is
                // skipped without a search. Ifindex 9 is found by LowerBound and sets `searched`.
                // Ifindex 2 is searched and then skipped.
                if (found >= links || index[found].ifindex != ifindex) {
                    const bool belowCursor = found >= links || ifindex < index[found].ifindex;
                    if (belowCursor && (found == 0 || ifindex > index[found - 1].ifindex))
                        continue; // not a link that counts
                    found = LowerBound(ifindex);
                    if (found >= links || index[found].ifindex != ifindex)
                        continue;
                    searched = true;
                }
                cursor = found + 1;
                const std::uint32_t position = index[found].position;
                StoreCounts(stats, table[position], out[position]);
                // An interrupted message is stored but never learned, so TakeLaidOutDump never
                // takes one without the full checks.
                if ((message->nlmsg_flags & NLM_F_DUMP_INTR) == 0)
                    m_dumpLayout.Learn(message, stats);
            } else if (message->nlmsg_type == NLMSG_DONE) {
                whole = !searched && cursor == links;
                interrupted = (flags & NLM_F_DUMP_INTR) != 0;
                return true;
            } else if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
        }
    }
}

// Stops at the end of m_index or at the first message that is not whole in `left`, differs from
// m_dumpLayout, or has another sequence number or ifindex than the next link. Every message taken
// has the learned length, so the caller steps by count × Length(). Before any Learn, the
// UINT32_MAX length fails Matches and nothing is taken.
std::size_t CNetlinkLinkSource::TakeLaidOutDump(const char* at, std::size_t left, std::uint32_t seq,
                                                std::size_t cursor, LinkCounts* out) {
    const SIndexEntry* const first = m_index.data() + cursor;
    const SIndexEntry* const end = m_index.data() + m_index.size();
    LinkCounts* const table = m_table.data();
    const std::size_t length = m_dumpLayout.Length();
    const SIndexEntry* next = first;
    for (; next != end && m_dumpLayout.Matches(at, left); ++next) {
        const int ifindex = CStatsLayout::Ifindex(at);
        if (CStatsLayout::Seq(at) != seq || ifindex != next->ifindex)
            break;
        std::uint64_t received;
        std::uint64_t sent;
        ReadCounts(CStatsLayout::Stats(at), received, sent);
        LinkCounts& known = table[next->position];
        known.received = received;
        known.sent = sent;
        out[next->position] = {ifindex, received, sent};
        at += length;
        left -= length;
    }
    return static_cast<std::size_t>(next - first);
}
