#pragma once
// Turns the byte counts of the machine's links that count into the count of one
// connection. Links that end keep their final counts in the sum, so it never drops while one
// of several links goes away and holds its value while no link exists. A link that appears
// while none exists begins a new connection: the next sample reads 0 once, the following ones
// the new links' own counts, so a reader always sees the drop of a new connection. What the
// old connection carried after its last sample is shown by one sample before that 0, so no
// byte is lost between two samples either. Each link counts from its starting point: its
// counts when its counting began (0 for a point-to-point link, which counts whole; else its
// counts at the first sample that has it, or where a restarted connection left it; for a link
// that left the selection while it existed and joins again, its counts when it joins).

#include "platform/pdh/LinkSource.h"
#include "platform/pdh/Pdh.h"

#include <cstdint>
#include <functional>
#include <vector>

class CLinkSum {
public:
    // Starts from the links that exist when the query opens: their whole counts belong to
    // the current connection.
    // `whole` tells for each ifindex whether the link counts whole.
    void Open(const std::vector<LinkCounts>& links, const std::function<bool(int)>& whole = {});
    // The starting points of links of a connection that goes on from an earlier run: a link of
    // these that does not count whole begins at its start here, once, when it first joins.
    void Resume(const std::vector<PDH_LINK_INFO>& links);
    void Apply(const LinkEvent& event);
    // The sum over `links`, the current links after the events applied so far.
    void Sum(const std::vector<LinkCounts>& links, std::uint64_t& received, std::uint64_t& sent);
    // The connection of the sum handed out last, named by the ifindex of the link that began
    // it (the lowest one of those present when the query opened); 0 while none was seen.
    int Connection() const { return m_shownConnection; }
    // The links whose counts are in the sum handed out last, `links` being the ones that sum
    // was taken over, with where their counting began: the first `max` of them into `out`;
    // their number. None for the old connection's last sum and a new one's 0.
    DWORD Shown(const std::vector<LinkCounts>& links, PDH_LINK_INFO* out, DWORD max) const;

private:
    struct SStart {
        int ifindex;
        std::uint64_t received;
        std::uint64_t sent;
        bool pending = false; // begins at its counts in the next sum
        // A point-to-point link that joined again: it counts from its start, but everything
        // below it is dealt with (counted before it left, or carried while it was out), so it
        // is handed out as counting whole and a restart counts nothing below its reading again.
        bool whole = false;
    };
    // Where in m_starts the link is or would go.
    std::size_t StartAt(int ifindex) const;
    // Where the link's counting begins; null for a link the sum has not seen (it begins at 0).
    const SStart* FindStart(int ifindex) const;
    void AddStart(int ifindex, bool whole);
    // A link that joins again: it begins at `counts`, or at its counts in the next sum.
    void AddStartAgain(const LinkEvent& event);
    // Takes the counts of the links whose start is pending as their starts.
    void TakeStarts(const std::vector<LinkCounts>& links);

    std::uint64_t m_goneReceived = 0; // counted bytes of the connection's links that ended
    std::uint64_t m_goneSent = 0;
    std::uint64_t m_shownReceived = 0; // the last sum handed out
    std::uint64_t m_shownSent = 0;
    std::uint64_t m_flushReceived = 0; // the old connection's final sum, still to be shown
    std::uint64_t m_flushSent = 0;
    std::vector<SStart> m_starts;         // the starting points of the links that exist now, by ifindex
    std::vector<PDH_LINK_INFO> m_resumed; // starts of an earlier run, each used once
    int m_connection = 0;                 // the link that began the current connection
    int m_flushConnection = 0;
    int m_shownConnection = 0;
    // What the next sum has to do first: show the old connection's final sum, show the 0 of a
    // new connection (it began), take the starting points of links that count from here.
    enum : std::uint8_t { FLUSH_PENDING = 1, ZERO_PENDING = 2, STARTS_PENDING = 4 };
    std::uint8_t m_pending = 0;
    bool m_shownLinks = false; // the last sum was taken over the links
    // Some link begins above 0, so the sum looks starts up; none does while every link is
    // point-to-point.
    bool m_anyStart = false;
};
