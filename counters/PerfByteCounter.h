#pragma once
// A byte counter over all the links that count together: bytes received or bytes sent. A
// reading below the previous one is a new connection that started from zero; the readings
// become a running total that goes on across connections, and the rate between the last two.

#include "counters/PerfCounter.h"

#include <mutex>

class CPerfByteCounter : public CPerfLongCounter {
public:
    explicit CPerfByteCounter(bool received);
    ~CPerfByteCounter() override = default;

    bool Update() override;
    // No instance part: the path is RAS insgesamt\Bytes empfangen.
    CString GetInstanceName() override;
    // The full 64-bit count, so a connection past 2 GiB neither wraps nor looks new.
    DWORD GetFormat() override;
    CString FormatValue() override;

protected:
    friend class CTrafficMonitor;

    // Guards the fields below for every byte counter: the collection thread updates
    // them while the window's thread reads the totals and changes them.
    static std::mutex s_guard;

    DWORD m_lastTick = 0;
    double m_total = 0.0;
    double m_lastValue = 0.0;
    double m_rate = 0.0;
    // The connection of the last reading, and the first reading with its connection: a
    // restart compares them with what the day files last recorded.
    PDH_CONNECTION_INFO m_connection{};
    bool m_hasFirst = false;
    double m_firstValue = 0.0;
    PDH_CONNECTION_INFO m_firstConnection{};
};
