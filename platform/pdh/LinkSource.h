#pragma once
// The kernel seam of the performance-data layer: a source of the machine's point-to-point
// links and their 64-bit byte counts. The real source reads rtnetlink; tests use a fake one.

#include "platform/afx/AfxSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LinkCounts {
    int ifindex = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// A change of the link table. A removed link carries its final counts.
struct LinkEvent {
    enum Kind { ADDED, REMOVED };
    Kind kind = ADDED;
    LinkCounts link;
};

class ILinkSource {
public:
    virtual ~ILinkSource() = default;

    // Reads the table of point-to-point links (loopback excluded) that exist now, into
    // `links` with their counts. False when the kernel cannot be asked at all.
    virtual bool Open(std::vector<LinkCounts>& links) = 0;

    // One sample. First appends to `events`, in the order they happened, every change of the
    // table since the last call: ADDED only for a link the source did not know, REMOVED only
    // for one it knew, with its final counts (its last known ones when the kernel gave none).
    // Then fills `links` with the counts of every link known after those events. False when
    // the counts could not be read; the events appended are valid all the same.
    virtual bool Sample(std::vector<LinkEvent>& events, std::vector<LinkCounts>& links) = 0;

    // A descriptor that becomes readable when changes of the table wait, for the main loop to
    // call Drain as they arrive; -1 when the source has none. Valid from Open on.
    virtual int EventFd() const { return -1; }
    // Takes the changes that wait into the table; the next Sample hands them out. May run on
    // another thread than Sample, never at the same time as Open or the destructor.
    virtual void Drain() {}

    // Whether a counter of this direction may be read at all. The kernel always allows it;
    // a fake refuses one to stand for a counter the service will not read.
    virtual bool CanRead(bool /*received*/) const { return true; }

    // The identity of this boot of the system: with a link's ifindex it names a connection.
    virtual std::string BootId() const { return GetBootId(); }

    // The cookie of the network namespace the links belong to, once Open succeeded: unlike
    // the namespace's inode number it is never reused while the system runs. 0 when the
    // kernel cannot tell.
    virtual std::uint64_t NetnsCookie() const { return 0; }
};

using LinkSourceFactory = std::function<std::unique_ptr<ILinkSource>()>;

// Makes the source of every query opened from now on; an empty factory restores the kernel's.
void SetLinkSourceFactory(LinkSourceFactory factory);
std::unique_ptr<ILinkSource> CreateLinkSource();
