#include "app/TrafficDlg.h"

namespace {
constexpr double MEBIBYTE = 0.00000095367431640625; // 2^-20
}

void CTrafficDlg::TakeTotals() {
    const double keptReceived = m_todayReceived;
    const double keptSent = m_todaySent;
    m_monitor.GetTotals(m_todayReceived, m_todaySent);
    m_periodReceived += m_todayReceived - keptReceived;
    m_periodSent += m_todaySent - keptSent;
}

void CTrafficDlg::Refresh() {
    TakeTotals();

    CString line;
    line.Format("%.1f MB (R:%.2f S:%.2f - tod:%.2f)", (m_periodReceived + m_periodSent) * MEBIBYTE,
                m_periodReceived * MEBIBYTE, m_periodSent * MEBIBYTE,
                (m_todayReceived + m_todaySent) * MEBIBYTE);
    m_totalsText.SetWindowText(line);

    double receivedValue, sentValue, receivedRate, sentRate;
    m_monitor.GetConnection(receivedValue, sentValue, receivedRate, sentRate);
    line.Format("%.3f / %.3f (%.2f / %.2f)", receivedValue * 0.001, sentValue * 0.001, receivedRate,
                sentRate);
    m_connectionText.SetWindowText(line);

    SaveDay();
}
