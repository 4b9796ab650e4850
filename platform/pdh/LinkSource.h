#pragma once
// The kernel seam of the performance-data layer: a source of the machine's links that count
// and their 64-bit byte counts. Which links count a filter decides, by default every
// point-to-point one. The real source reads rtnetlink; tests use a fake one.

#include "platform/afx/AfxSystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct LinkCounts {
    int ifindex = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// A change of the table of links that count: a link that appears or joins the selection, or
// one that goes away or leaves it, with its final counts. A link added for the first time
// since the source knows it counts its whole counters (`whole`, a point-to-point link) or from
// its counts at the first sample that has it. A link that left the selection while it existed
// and joins again counts from its counts when it joins, `link`, whatever its kind, so that what
// it counted before is never counted again; or, when they could not be read then, from its
// counts at the next sample.
struct LinkEvent {
    enum Kind { ADDED, REMOVED };
    enum Join { FIRST_TIME, AGAIN, AGAIN_FROM_SAMPLE };
    Kind kind = ADDED;
    LinkCounts link;
    bool whole = true;
    Join join = FIRST_TIME;
};

// A link of the machine, loopback excepted, as the filter sees it.
struct SLinkName {
    int ifindex = 0;
    std::string name;
    bool pointToPoint = false;
};

// Decides which links count. Called by the source under its guard only, from the thread of
// the sample or of Drain, never from two at once.
class ILinkFilter {
public:
    virtual ~ILinkFilter() = default;
    // A number that moves on with every change of what the filter decides, looked at once a
    // sample: while it stays, no link is decided anew. It lives as long as the filter.
    virtual const std::atomic<std::uint64_t>& Generation() const = 0;
    // Takes in the change, before every link is decided anew.
    virtual void Refresh() = 0;
    virtual bool IsSelected(std::string_view name, bool pointToPoint) const = 0;
    // The machine's links, after every change of their set or of a name.
    virtual void LinksChanged(const std::vector<SLinkName>& /*links*/) {}
};

using LinkFilterFactory = std::function<std::unique_ptr<ILinkFilter>()>;

class ILinkSource {
public:
    virtual ~ILinkSource() = default;

    // The filter of the links to count, given before Open; without one every point-to-point
    // link counts. A source of point-to-point links only ignores it.
    virtual void SetFilter(std::unique_ptr<ILinkFilter> /*filter*/) {}

    // Reads the table of links that count (loopback excluded) that exist now, into `links`
    // with their counts. False when the kernel cannot be asked at all.
    virtual bool Open(std::vector<LinkCounts>& links) = 0;
    // Whether a link Open handed out counts its whole counters, as a point-to-point one does.
    virtual bool CountsWhole(int /*ifindex*/) const { return true; }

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
