/*
 * Fixture code that points the configuration and the per-program socket into the test's own
 * directory and adds one fake link. MakeDialog holds the fake clock, builds the dialog, waits
 * until its thread has slept once, then sets the tick count and zeroes the counts. Traffic lets
 * the thread take in one reading. TickAfter drives the dialog's timer.
 */
#include "tests/accounting/AccountingFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace darvik::test {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so midnight stays correct on such
    // dates.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void AccountingTest::SetUp() {
    setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/config").c_str(), 1);
    // No per-program service unless a test starts its own.
    setenv("DARVIK_APPS_SOCKET", (m_dir.Path() + "/no-apps-service").c_str(), 1);
    CTrafficDlg::ResetDayWriter();
    m_link = m_links.AddLink();
}

void AccountingTest::TearDown() {
    // The dialog is destroyed before the day writer is reset and the environment cleared.
    m_dlg.reset();
    CTrafficDlg::ResetDayWriter();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DARVIK_APPS_SOCKET");
}

void AccountingTest::MakeDialog() {
    m_clock.Hold();
    m_dlg = std::make_unique<CTrafficDlg>();
    // The thread must finish its first pass before the counts are zeroed, or that pass could land
    // after the zeroing.
    m_clock.WaitForSleeps(1);
    m_clock.SetTick(START_TICK);
    CTrafficDlgPeer::Zero(*m_dlg);
}

void AccountingTest::Traffic(std::uint64_t received, std::uint64_t sent) {
    m_links.AddTraffic(m_link, received, sent);
    DWORD tick = m_clock.GetTickCount();
    m_clock.Step();
    m_clock.SetTick(tick); // the test alone moves the tick count on
}

void AccountingTest::TickAfter(DWORD milliseconds) {
    m_clock.Advance(milliseconds);
    m_dlg->SendMessage(WM_TIMER, 1, 0);
}

std::string AccountingTest::Marker(std::uint64_t received, std::uint64_t sent, std::uint64_t save) const {
    // For example, link 3 at 500 and 200 on save 2 gives "connection <boot id> <cookie>
    // 3:0:0:500:200\r\nsave 2\r\n".
    return "connection " + m_links.BootId() + " " + std::to_string(m_links.NetnsCookie()) + " " +
           std::to_string(m_link) + ":0:0:" + std::to_string(received) + ":" + std::to_string(sent) +
           "\r\nsave " + std::to_string(save) + "\r\n";
}

std::string AccountingTest::ReadFile(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    // A missing file reads as an empty string.
    content << in.rdbuf();
    return content.str();
}

void AccountingTest::WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(name, std::ios::binary) << content;
}

bool AccountingTest::Exists(const std::string& name) const {
    struct stat st {};
    // Uses lstat, so a dangling symbolic link still counts as existing.
    return lstat(name.c_str(), &st) == 0;
}

} // namespace darvik::test
