#pragma once
// The third line of a day file: the connection whose raw readings went with the counts of the
// last save. A restart during that connection counts only what it carried since then.

#include "platform/afx/AfxString.h"

struct CDayMarker {
    CString bootId;
    int ifindex = 0;
    double received = 0.0; // the raw readings of the connection at the save
    double sent = 0.0;
};

// "connection <boot id> <ifindex> <received> <sent>" and a line break.
CString FormatDayMarker(const CDayMarker& marker);
// False for a line that is not a whole, well-formed marker.
bool ParseDayMarker(const CString& line, CDayMarker& marker);
// The marker of the newest day file in the working directory that has one.
bool FindNewestDayMarker(CDayMarker& marker);
