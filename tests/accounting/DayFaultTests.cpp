// Day files that were lost, counted twice or booked to the wrong day, each reproduced: a file
// held by another program at start, a clock stepping back across midnight, a start shortly
// before midnight, traffic just after midnight, unreadable content, a save that fails after
// opening, a removed file or directory.

#include "tests/accounting/AccountingFixture.h"
#include "tests/support/BytesRead.h"

#include "accounting/dayfiles/DayFileFormat.h"
#include "platform/afx/AfxFile.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using darvik::test::AccountingTest;
using darvik::test::BytesRead;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
constexpr const char* TODAY_FILE = "darvik.2011-01-14.txt";
constexpr const char* NEXT_FILE = "darvik.2011-01-15.txt";

class DayFaultTest : public AccountingTest {
protected:
    // A start as the dialog's initialisation makes it: the period loaded, one refresh.
    void Start(std::time_t now) {
        m_clock.SetNow(now);
        MakeDialog();
        Peer::InitDialog(*m_dlg);
    }
    // Ends the run without a last save and starts from a link at zero without today's file.
    void Afresh() {
        CTrafficDlg::ResetDayWriter();
        m_dlg.reset();
        m_clock.Release();
        m_links.SetCounts(m_link, 0, 0);
        std::remove(TODAY_FILE);
    }
    // Refreshes every 500 ms for `seconds`, as the dialog's timer does.
    void RunFor(int seconds) {
        for (int i = 0; i < seconds * 2; ++i)
            TickAfter(500);
    }
    std::string Counts(const std::string& name) const {
        const std::string text = ReadFile(name);
        double received = 0, sent = 0;
        if (!ParseDayText(text, received, sent))
            return "unreadable: " + text;
        return std::to_string(static_cast<std::uint64_t>(received)) + "/" +
               std::to_string(static_cast<std::uint64_t>(sent));
    }
};

// A lock that another program holds on a file, as `flock -s FILE` does.
class COtherLock {
public:
    explicit COtherLock(const char* name) : m_fd(open(name, O_RDONLY | O_CLOEXEC)) { flock(m_fd, LOCK_SH); }
    ~COtherLock() { Release(); }
    void Release() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

} // namespace

TEST_F(DayFaultTest, TodaysFileHeldAtStartIsReadOnceFreeAndNeverEmptied) {
    WriteFile(TODAY_FILE, "1000000\r\n2000000\r\n");
    COtherLock other(TODAY_FILE);
    Start(LocalTime(2011, 1, 14, 12));
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 0) << "the file could not be read";
    Traffic(5000, 3000);
    RunFor(31);
    RunFor(30);
    EXPECT_EQ(ReadFile(TODAY_FILE), "1000000\r\n2000000\r\n") << "an unread file is never written";
    ASSERT_EQ(m_backend.Boxes().size(), 1u) << "said once";
    EXPECT_STREQ(m_backend.Boxes()[0].text, "waiting for file 2011-01-14, which another program holds");
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 5000) << "the counts wait in memory";

    other.Release();
    RunFor(30);
    EXPECT_EQ(Counts(TODAY_FILE), "1005000/2003000");
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1005000);
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 1005000);
    EXPECT_EQ(Peer::PeriodSent(*m_dlg), 2003000);
    Traffic(1, 1);
    RunFor(30);
    EXPECT_EQ(Counts(TODAY_FILE), "1005001/2003001") << "read once, not again";
    EXPECT_EQ(m_backend.Boxes().size(), 1u);
}

TEST_F(DayFaultTest, ClockSteppingBackAcrossMidnightNeverReopensTheEarlierDay) {
    WriteFile(TODAY_FILE, "7000000\r\n700000\r\n");
    Start(LocalTime(2011, 1, 14, 23, 58, 0));
    RunFor(60); // 23:59:00, a save
    RunFor(61); // 00:00:01: the change of day
    Traffic(400, 40);
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 59, 0)); // an NTP correction
    RunFor(90);
    EXPECT_EQ(Counts(TODAY_FILE), "7000000/700000");
    EXPECT_EQ(Counts(NEXT_FILE), "400/40") << "the day goes on after the step back";
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 7000400);
    EXPECT_TRUE(m_backend.Boxes().empty());
}

TEST_F(DayFaultTest, StartShortlyBeforeMidnightBooksEveryByteToItsOwnDay) {
    WriteFile(TODAY_FILE, "1000000\r\n100\r\n");
    Start(LocalTime(2011, 1, 14, 23, 59, 45));
    Traffic(50000, 5);
    RunFor(10); // 23:59:55
    RunFor(10); // 00:00:05: the change of day, before any save
    Traffic(7, 7);
    RunFor(30); // a save of the new day
    EXPECT_EQ(Counts(TODAY_FILE), "1050000/105");
    EXPECT_EQ(Counts(NEXT_FILE), "7/7");
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 1050007) << "counted once";
}

TEST_F(DayFaultTest, TrafficAfterMidnightBelongsToTheNewDay) {
    // Saves fall at 23:59:40, 00:00:10 and 00:00:40; the change of day at the first refresh
    // after midnight, whatever the saves do.
    Start(LocalTime(2011, 1, 14, 23, 59, 10));
    RunFor(5);
    Traffic(1000000, 1000000); // 23:59:15
    RunFor(47);
    Traffic(2000000, 2000000); // 00:00:02
    RunFor(18);
    Traffic(3000000, 3000000); // 00:00:20
    RunFor(30);
    EXPECT_EQ(Counts(TODAY_FILE), "1000000/1000000");
    EXPECT_EQ(Counts(NEXT_FILE), "5000000/5000000");
}

TEST_F(DayFaultTest, UnreadableContentIsKeptBeforeTheFileIsRewritten) {
    struct Row {
        const char* what;
        std::string content;
    } rows[] = {
        {"random bytes", std::string("\x93\x01\xfe\x7f\n\x80", 6)},
        {"words", "hello\r\nworld\r\n"},
        {"NUL bytes with line breaks", std::string("\0\r\n\0\r\n", 6)},
        {"nan", "nan\r\nnan\r\n"},
        {"a byte order mark", "\xEF\xBB\xBF"
                              "12\r\n4\r\n"},
        {"letters after digits", "12abc\r\n5\r\n"},
        {"an exponent", "1e308\r\n1\r\n"},
        {"a negative count", "-100\r\n5\r\n"},
        {"one line", "500\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Afresh();
        std::remove((std::string(TODAY_FILE) + ".orig").c_str());
        WriteFile(TODAY_FILE, row.content);
        Start(LocalTime(2011, 1, 14, 12));
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), 0);
        EXPECT_EQ(ReadFile(std::string(TODAY_FILE) + ".orig"), row.content);
        Traffic(10, 1);
        RunFor(30);
        EXPECT_EQ(Counts(TODAY_FILE), "10/1");
    }
}

// A day file of gigabytes (sparse, as `truncate -s` makes it): the start reads its head only,
// takes two count lines from there as from any file, and keeps a file of junk by renaming it.
TEST_F(DayFaultTest, AHugeDayFileIsReadByItsHeadAndKeptByRenaming) {
    constexpr off_t HUGE_FILE = 3ll * 1024 * 1024 * 1024;
    const std::string orig = std::string(TODAY_FILE) + ".orig";
    struct Row {
        const char* what;
        std::string start; // NUL bytes follow up to 3 GiB
        double today;      // what the start reads from it
    } rows[] = {
        {"two count lines, then NUL bytes", "500\r\n300\r\n", 500},
        {"a marker, then NUL bytes",
         "500\r\n300\r\nconnection 99999999-8888-7777-6666-555555555555 1 1:0:0:1:1\r\nsave 3\r\n", 500},
        {"NUL bytes only", "", 0},
        {"junk, then NUL bytes", "12abc\r\n5\r\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Afresh();
        std::remove(orig.c_str());
        WriteFile(TODAY_FILE, row.start);
        ASSERT_EQ(truncate(TODAY_FILE, HUGE_FILE), 0);
        struct stat huge {};
        ASSERT_EQ(stat(TODAY_FILE, &huge), 0);
        const std::uint64_t before = BytesRead();
        Start(LocalTime(2011, 1, 14, 12));
        EXPECT_LT(BytesRead() - before, 1024u * 1024) << "only the heads of the files are read";
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), row.today);
        struct stat kept {};
        if (row.today == 0) {
            ASSERT_EQ(stat(orig.c_str(), &kept), 0);
            EXPECT_EQ(kept.st_ino, huge.st_ino) << "renamed, not copied";
            EXPECT_EQ(kept.st_size, HUGE_FILE);
        } else {
            EXPECT_FALSE(Exists(orig)) << "a readable file is kept as it is";
        }
        Traffic(10, 1);
        RunFor(30);
        struct stat saved {};
        ASSERT_EQ(stat(TODAY_FILE, &saved), 0);
        EXPECT_LT(saved.st_size, 4096) << "the save writes the file afresh";
        EXPECT_EQ(Counts(TODAY_FILE), row.today == 0 ? "10/1" : "510/301");
    }
    std::remove(orig.c_str());
}

// The copy or the renamed file that keeps an unreadable day file is as private as it was.
TEST_F(DayFaultTest, AKeptFileHasTheModeOfTheOriginal) {
    const std::string orig = std::string(TODAY_FILE) + ".orig";
    struct Row {
        mode_t mode;
        off_t length; // beyond the head the file is renamed
    } rows[] = {{0600, 0}, {0640, 0}, {0644, 0}, {0600, 1024 * 1024}, {0640, 1024 * 1024}};
    const mode_t mask = umask(022);
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + ", " + std::to_string(row.length) + " bytes");
        Afresh();
        std::remove(orig.c_str());
        WriteFile(TODAY_FILE, "12abc\r\n5\r\n");
        ASSERT_EQ(chmod(TODAY_FILE, row.mode), 0);
        if (row.length > 0) {
            ASSERT_EQ(truncate(TODAY_FILE, row.length), 0);
        }
        Start(LocalTime(2011, 1, 14, 12));
        struct stat kept {};
        ASSERT_EQ(stat(orig.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, row.mode);
    }
    umask(mask);
    std::remove(orig.c_str());
}

TEST_F(DayFaultTest, AnUnreadableEarlierDayIsSkippedAndNamed) {
    WriteFile("darvik.2011-01-12.txt", "-100\r\n5\r\n");
    WriteFile("darvik.2011-01-13.txt", "300\r\n30\r\n");
    testing::internal::CaptureStderr();
    Start(LocalTime(2011, 1, 14, 12));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 300);
    EXPECT_EQ(Peer::PeriodSent(*m_dlg), 30);
    EXPECT_NE(errors.find(": day file darvik.2011-01-12.txt cannot be read: skipped\n"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("2011-01-13"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile("darvik.2011-01-12.txt"), "-100\r\n5\r\n");
}

TEST_F(DayFaultTest, WithoutACopyOfAnUnreadableFileNoSaveHappens) {
    const std::string name = TODAY_FILE;
    WriteFile(name, "12abc\r\n5\r\n");
    WriteFile(name + ".orig", "taken");
    for (int n = 1; n < 100; ++n)
        WriteFile(name + ".orig." + std::to_string(n), "taken");
    Start(LocalTime(2011, 1, 14, 12));
    Traffic(10, 1);
    RunFor(31);
    RunFor(30);
    EXPECT_EQ(ReadFile(name), "12abc\r\n5\r\n");
    ASSERT_EQ(m_backend.Boxes().size(), 2u) << "the message at every due save";
    EXPECT_STREQ(m_backend.Boxes()[1].text, "failed to open file 2011-01-14");

    std::remove((name + ".orig.50").c_str());
    RunFor(30);
    EXPECT_EQ(ReadFile(name + ".orig.50"), "12abc\r\n5\r\n");
    EXPECT_EQ(Counts(name), "10/1") << "the counts waited in memory";
    EXPECT_EQ(m_backend.Boxes().size(), 2u);
}

TEST_F(DayFaultTest, ASaveThatFailsAfterTheOpeningLeavesTheFileWhole) {
    WriteFile(TODAY_FILE, "1000000\r\n2000000\r\n");
    Start(LocalTime(2011, 1, 14, 12));
    Traffic(5, 5);
    // Files of this process may hold no byte: the first save's writing fails, as a kill
    // between opening and writing would end it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &limit);
    RunFor(31);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_EQ(m_backend.Boxes().size(), 1u) << "the write error";
    EXPECT_EQ(ReadFile(TODAY_FILE), "1000000\r\n2000000\r\n") << "not emptied at opening";
    RunFor(30);
    EXPECT_EQ(Counts(TODAY_FILE), "1000005/2000005");
}

TEST_F(DayFaultTest, ARemovedFileOrDirectoryIsNoticedAtTheNextSave) {
    struct Row {
        const char* what;
        bool directory;
    } rows[] = {{"the day file", false}, {"the working directory", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Afresh();
        Start(LocalTime(2011, 1, 14, 12));
        Traffic(1000, 100);
        RunFor(31);
        ASSERT_EQ(Counts(TODAY_FILE), "1000/100");
        if (row.directory)
            m_dir.RemoveNow();
        else
            std::remove(TODAY_FILE);
        Traffic(10, 1);
        RunFor(30);
        if (row.directory) {
            ASSERT_EQ(m_backend.Boxes().size(), 1u);
            EXPECT_STREQ(m_backend.Boxes()[0].text, "failed to open file 2011-01-14");
            EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1010) << "the counts stay in memory";
        } else {
            EXPECT_EQ(Counts(TODAY_FILE), "1010/101") << "opened again by name";
            EXPECT_TRUE(m_backend.Boxes().empty());
        }
    }
}

TEST_F(DayFaultTest, CountsTheOldDaysFileCannotTakeAtMidnightGoOnIntoTheNewDay) {
    Start(LocalTime(2011, 1, 14, 23, 59, 0));
    Traffic(1000, 100);
    RunFor(31); // saved at 23:59:30
    Traffic(500, 50);
    RunFor(2);
    m_dir.RemoveNow();
    RunFor(40); // midnight, and a due save
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1500) << "carried on, not lost";
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 1500);
    ASSERT_EQ(m_backend.Boxes().size(), 1u);
    EXPECT_STREQ(m_backend.Boxes()[0].text, "failed to open file 2011-01-15");
}
