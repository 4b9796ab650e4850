#include "counters/PerfByteCounter.h"

#include "platform/afx/AfxClock.h"

#include <charconv>

std::mutex CPerfByteCounter::s_guard;

CPerfByteCounter::CPerfByteCounter(bool received) {
    SetNames(GetPerfName(PERF_RAS_TOTAL), GetPerfName(received ? PERF_BYTES_RECEIVED : PERF_BYTES_SENT), -1);
}

CString CPerfByteCounter::GetInstanceName() {
    return CString();
}

DWORD CPerfByteCounter::GetFormat() {
    return PDH_FMT_LARGE;
}

CString CPerfByteCounter::FormatValue() {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, m_value.largeValue);
    m_formatted.Str().assign(digits, result.ptr);
    return m_formatted;
}

bool CPerfByteCounter::Update() {
    if (!CPerfLongCounter::Update())
        return false;
    const double reading = static_cast<double>(m_value.largeValue);
    const DWORD now = GetTickCount();
    PDH_CONNECTION_INFO connection{};
    // Before the first sample the reading is 0 and the links are not known yet.
    const bool sampled = PdhGetConnectionInfo(m_hCounter, &connection) == ERROR_SUCCESS;

    std::lock_guard lock(s_guard);
    double delta;
    if (reading < m_lastValue) {
        m_lastValue = 0.0; // a new connection, counted from zero
        delta = reading;
    } else {
        delta = reading - m_lastValue;
    }
    m_lastValue += delta;
    m_total += delta;
    // The unsigned 32-bit difference stays right across a wrap of the tick count.
    const DWORD elapsed = now - m_lastTick;
    m_lastTick = now;
    m_rate = elapsed == 0 ? 0.0 : delta / (elapsed * 0.001) * 0.0009765625;
    m_connection = connection;
    if (!m_hasFirst && sampled) {
        m_hasFirst = true;
        m_firstValue = reading;
        m_firstConnection = connection;
    }
    return true;
}
