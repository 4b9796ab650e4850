#pragma once
// The third line of a day file: the connection whose readings went with the counts of the
// last save, link by link. A restart during that connection counts only what its links
// carried since then.

#include "platform/afx/AfxString.h"
#include "platform/pdh/Pdh.h"

#include <cstdint>
#include <vector>

struct CDayMarker {
    CString bootId;
    std::uint64_t netnsCookie = 0;
    std::vector<PDH_LINK_INFO> links; // the links whose counts were in the saved sum
    // A line of the earlier form names only the link that began the connection and the
    // connection's raw readings; it knows no namespace.
    bool earlierForm = false;
    int ifindex = 0;
    double received = 0.0;
    double sent = 0.0;
};

// "connection <boot id> <netns cookie>" and for each link " <ifindex>:<start received>:
// <start sent>:<received>:<sent>", then a line break.
CString FormatDayMarker(const CDayMarker& marker);
// The marker of the connection a sample names, with the links in its sum.
CDayMarker MarkerOf(const PDH_CONNECTION_INFO& connection);
// False for a line that is not a whole, well-formed marker of either form; a line of the
// earlier form, "connection <boot id> <ifindex> <received> <sent>", is read too.
bool ParseDayMarker(const CString& line, CDayMarker& marker);
// The links of `marker` that the first sample of a restarted program, of `connection`, did not
// have, when it belongs to that sample's boot and namespace: they may join the sum later.
CDayMarker UnresolvedLinks(const CDayMarker& marker, const PDH_CONNECTION_INFO& connection);
// What the marked save counted already of the links of `marker` that `connection` has now;
// those links leave `marker`, each is taken once.
void TakeJoinedShare(CDayMarker& marker, const PDH_CONNECTION_INFO& connection, double& markedReceived,
                     double& markedSent);
// `marker` with the links of `unresolved` that it lacks, when both name the same connection:
// a save keeps what a later restart needs of links that have not joined again.
CDayMarker WithUnresolved(CDayMarker marker, const CDayMarker& unresolved);
// The marker of the newest day file in the working directory that has one.
bool FindNewestDayMarker(CDayMarker& marker);
// What of the first sample of a restarted program the marked save has counted already:
// `connection` and the readings `received`, `sent` are that sample's.
void MarkedShare(const CDayMarker& marker, const PDH_CONNECTION_INFO& connection, double received,
                 double sent, double& markedReceived, double& markedSent);
