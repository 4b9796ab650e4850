#pragma once
// The received and the sent byte counter of all links that count (every point-to-point link
// unless rules choose others), read every 500 ms by one query on its own thread. The accounting reaches them
// only through the four operations.

#include "counters/PerfByteCounter.h"
#include "counters/PerfQuery.h"

// Everything the window shows and saves, taken at one moment.
struct CTrafficSnapshot {
    double totalReceived = 0.0;
    double totalSent = 0.0;
    double valueReceived = 0.0; // the last raw readings, in bytes
    double valueSent = 0.0;
    double rateReceived = 0.0; // KiB/s
    double rateSent = 0.0;
    PDH_CONNECTION_INFO connection{}; // of the last readings; ifindex 0: none known
};

class CTrafficMonitor {
public:
    // Starts the collection thread, whose query counts the links `rules` choose.
    explicit CTrafficMonitor(CLinkRules rules = CLinkRules());
    // Stops it: takes at least 2000 ms.
    virtual ~CTrafficMonitor();
    CTrafficMonitor(const CTrafficMonitor&) = delete;
    CTrafficMonitor& operator=(const CTrafficMonitor&) = delete;

    void GetTotals(double& received, double& sent);
    // The last raw readings in bytes, then the rates in KiB/s; received first.
    void GetConnection(double& receivedValue, double& sentValue, double& receivedRate, double& sentRate);
    void AddToTotals(double received, double sent);
    // Zeroes both totals; readings, rates and ticks stay, so the next update adds only what
    // came since the last reading.
    void ResetTotals();

    // Totals, readings, rates and their connection under one guard, so they belong together.
    void GetSnapshot(CTrafficSnapshot& snapshot);
    // The connection and the raw readings of the first update, once both counters had one.
    bool GetFirstUpdate(PDH_CONNECTION_INFO& connection, double& received, double& sent);

    // Puts the link notices on the window backend's watch, so the main loop takes them in as
    // they arrive. Until the collection thread has opened its query there is nothing to
    // watch: called again, it tries again; true once the watch is set or cannot be set.
    bool WatchLinkEvents();
    // Takes the watch away again; also done by the destructor.
    void UnwatchLinkEvents();

private:
    CPerfByteCounter m_received{true};
    CPerfByteCounter m_sent{false};
    CPerfQuery m_query;
    UINT_PTR m_watch = 0;
    bool m_watchTried = false;
};
