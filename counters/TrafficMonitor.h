#pragma once
// The received and the sent byte counter of all point-to-point links, read every 500 ms by
// one query on its own thread. The accounting reaches them only through the four operations.

#include "counters/PerfByteCounter.h"
#include "counters/PerfQuery.h"

class CTrafficMonitor {
public:
    // Starts the collection thread.
    CTrafficMonitor();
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

private:
    CPerfByteCounter m_received{true};
    CPerfByteCounter m_sent{false};
    CPerfQuery m_query;
};
