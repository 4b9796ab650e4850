#pragma once
// A main dialog over one fake link, with a fake clock that holds the collection thread, the
// headless window backend, and a working directory and a configuration directory of its own.

#include "tests/accounting/DialogPeer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeLinkSource.h"
#include "tests/support/TempDir.h"

#include "platform/ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace darvik::test {

// Local midnight of a date, in the time zone in force.
std::time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

class AccountingTest : public ::testing::Test {
protected:
    static constexpr DWORD START_TICK = 100000;

    void SetUp() override;
    void TearDown() override;

    // Builds the dialog with its counts zeroed, its collection thread held after one pass.
    void MakeDialog();
    // Lets the collection thread take `received` and `sent` more bytes in.
    void Traffic(std::uint64_t received, std::uint64_t sent);
    // Moves the tick count on by `milliseconds` and delivers a timer tick to the dialog.
    void TickAfter(DWORD milliseconds);

    // The third and fourth lines the `save`-th save of a run writes for the fake link at these
    // raw readings.
    std::string Marker(std::uint64_t received, std::uint64_t sent, std::uint64_t save) const;
    std::string ReadFile(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& content) const;
    bool Exists(const std::string& name) const;

    CFakeClock m_clock{START_TICK, LocalTime(2011, 1, 14, 12)};
    CFakeLinks m_links;
    CHeadlessBackend m_backend;
    CTempDir m_dir; // also the working directory while the test runs
    int m_link = 0;
    std::unique_ptr<CTrafficDlg> m_dlg;
};

} // namespace darvik::test
