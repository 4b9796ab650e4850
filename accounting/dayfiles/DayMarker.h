#pragma once
// The third line of a day file: the connection whose readings went with the counts of the
// last save, link by link. A restart during that connection counts only what its links
// carried since then. The fourth line numbers that save, so that a start finds the newest
// save whatever the names, dates and times of the files: the wall clock may have run ahead
// and written a later day's file before an earlier one.

#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"
#include "platform/pdh/Pdh.h"

#include <cstdint>
#include <string_view>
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
    // The number of its save, from the fourth line: each save of a program is numbered one
    // above the newest save its start found. 0 for a marker without that line, which is older
    // than any with it.
    std::uint64_t save = 0;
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
// "save <number>", then a line break: the fourth line, under the marker.
CString FormatDaySave(std::uint64_t save);
// False for a line that is not "save" and a whole number from 1 up, blanks around the words.
bool ParseDaySave(std::string_view line, std::uint64_t& save);
// The marker of a day file's text (its head): the third line, and the fourth when it numbers
// the save. False when the third line is no marker; a fourth line of another form leaves the
// marker unnumbered.
bool ReadDayMarker(std::string_view text, CDayMarker& marker);
// The marker of the newest save among the day files from the day before the period that holds
// `today` (periods beginning on `firstDay`) to the day after that period: the newest by its
// number, of markers without one the one of the latest day. Only those files are opened, by
// name: the day before for a restart on the period's first day, the days after today for a
// clock that ran ahead and was set right.
bool FindNewestDayMarker(const COleDateTime& today, int firstDay, CDayMarker& marker);
// What of the first sample of a restarted program the marked save has counted already:
// `connection` and the readings `received`, `sent` are that sample's.
void MarkedShare(const CDayMarker& marker, const PDH_CONNECTION_INFO& connection, double received,
                 double sent, double& markedReceived, double& markedSent);
