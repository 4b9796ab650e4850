#pragma once
// A link table for tests in place of the kernel's: the test adds, renames and removes links
// and changes their counts; every query opened while a CFakeLinks is installed reads it. Its
// sources decide their links by the query's filter, as the kernel's source does; without one
// every point-to-point link counts.

#include "platform/pdh/LinkSource.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace darvik::test {

class CFakeLinks {
public:
    CFakeLinks();  // installs itself as the source of new queries
    ~CFakeLinks(); // restores the kernel's

    // A point-to-point link named after its ifindex ("fake10"); returns the ifindex.
    int AddLink(std::uint64_t received = 0, std::uint64_t sent = 0);
    int AddNamedLink(const std::string& name, bool pointToPoint, std::uint64_t received = 0,
                     std::uint64_t sent = 0);
    void RenameLink(int ifindex, const std::string& name);
    void RemoveLink(int ifindex);
    void AddTraffic(int ifindex, std::uint64_t received, std::uint64_t sent);
    void SetCounts(int ifindex, std::uint64_t received, std::uint64_t sent);
    // Makes every following sample fail (the kernel cannot be read) until called with false.
    void FailSamples(bool fail);
    // Makes reading one direction's counter fail from now on.
    void RefuseDirection(bool received);
    int Samples() const;
    // A descriptor that is readable while changes of the table wait for a Drain, as the
    // kernel's notice socket is; how often sources drained it.
    int EventFd() const { return m_eventFd; }
    int Drains() const;
    // The boot identity the sources report (a fixed one unless a test reboots).
    void SetBootId(const std::string& bootId);
    std::string BootId() const;
    // The network namespace cookie the sources report (a fixed one unless a test moves).
    void SetNetnsCookie(std::uint64_t cookie);
    std::uint64_t NetnsCookie() const;

private:
    friend class CFakeLinkSource;
    struct Link {
        LinkCounts counts;
        std::string name;
        bool pointToPoint = true;
        bool live = true;
    };
    // A change of the table, in the order it happened; a removed link's with its final counts.
    struct SChange {
        enum Kind { ADDED, REMOVED, RENAMED };
        Kind kind = ADDED;
        LinkCounts counts;
        std::string name; // the link's name from then on
    };
    void Note(SChange::Kind kind, const Link& link);

    mutable std::mutex m_lock;
    std::vector<Link> m_links;
    std::vector<SChange> m_events;
    int m_nextIndex = 10;
    bool m_failSamples = false;
    bool m_refuseReceived = false;
    bool m_refuseSent = false;
    int m_samples = 0;
    int m_drains = 0;
    int m_eventFd = -1;
    std::string m_bootId = "0f0f0f0f-1111-2222-3333-444444444444";
    std::uint64_t m_netnsCookie = 4099;
};

} // namespace darvik::test
