#include "counters/PerfByteCounter.h"

#include "platform/afx/AfxClock.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

std::mutex CPerfByteCounter::s_guard;

namespace {

// The connection and the links it has, not the unused places behind them.
void CopyConnection(const PDH_CONNECTION_INFO& from, PDH_CONNECTION_INFO& to) {
    const DWORD links = std::min(from.linkCount, PDH_MAX_CONNECTION_LINKS);
    std::memcpy(&to, &from, offsetof(PDH_CONNECTION_INFO, links) + links * sizeof(PDH_LINK_INFO));
}

} // namespace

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
    // Before the first sample the reading is 0 and the links are not known yet. Only the
    // links the sample has are filled in and copied.
    PDH_CONNECTION_INFO connection;
    const bool sampled = PdhGetConnectionInfo(m_hCounter, &connection) == ERROR_SUCCESS;
    if (!sampled) {
        connection.bootId[0] = '\0';
        connection.netnsCookie = 0;
        connection.ifindex = 0;
        connection.linkCount = 0;
    }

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
    CopyConnection(connection, m_connection);
    if (!m_hasFirst && sampled) {
        m_hasFirst = true;
        m_firstValue = reading;
        CopyConnection(connection, m_firstConnection);
    }
    return true;
}
