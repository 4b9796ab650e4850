// The headless backend serves the watches where a test lets its loops wait: a descriptor's
// events and a passed deadline reach the callback, in a dialog's modal loop and while a message
// box is open over it.

#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/WatchList.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr UINT WATCH_DIALOG = 930;
const CDialogTemplate WATCH_TEMPLATE = {WATCH_DIALOG,   "Watch", 0,       0, 100, 30, 0, 0,
                                        "MS Shell Dlg", 8,       nullptr, 0};

class HeadlessWatches : public ::testing::Test {
protected:
    void SetUp() override {
        AfxRegisterDialogTemplate(WATCH_TEMPLATE);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        m_read = fds[0];
        m_write = fds[1];
        // Records what came, and takes the byte so that the pipe is empty again.
        m_id = backend.AddWatch(m_read, POLLIN, IWindowBackend::WATCH_NO_DEADLINE, [this](short revents) {
            calls.push_back(revents);
            char byte;
            while (read(m_read, &byte, 1) == 1) {
            }
        });
        ASSERT_NE(m_id, 0u);
    }
    void TearDown() override {
        close(m_read);
        close(m_write);
    }
    void Put() { ASSERT_EQ(write(m_write, "x", 1), 1); }

    CHeadlessBackend backend;
    std::vector<short> calls;
    UINT_PTR m_id = 0;

private:
    int m_read = -1;
    int m_write = -1;
};

} // namespace

TEST_F(HeadlessWatches, ServesEventsAndDeadlinesInAModalLoopAndUnderAnOpenBox) {
    CDialog dialog(WATCH_DIALOG);
    backend.OnNextModalLoop([&](HWND window) {
        EXPECT_EQ(backend.ServeWatches(), 0) << "nothing came yet";
        Put();
        EXPECT_EQ(backend.ServeWatches(), 1);
        backend.OnNextBox([&] {
            Put();
            EXPECT_EQ(backend.ServeWatches(), 1);
            backend.UpdateWatch(m_id, POLLIN, CWatchList::Now() + 20000);
            EXPECT_EQ(backend.ServeWatches(1000), 1) << "the wait ends at the deadline";
            EXPECT_EQ(backend.ServeWatches(), 0) << "the deadline is spent";
        });
        AfxMessageBox("open");
        backend.Command(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(calls, (std::vector<short>{POLLIN, POLLIN, 0}));
}

TEST_F(HeadlessWatches, ARemovedWatchIsCalledNoMore) {
    Put();
    backend.RemoveWatch(m_id);
    EXPECT_EQ(backend.ServeWatches(), 0);
    EXPECT_TRUE(calls.empty());
}
