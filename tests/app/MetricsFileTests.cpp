// The program's metrics file: replaced at each save with the counts just saved, never written
// without the Metrics key, its bad keys in boxes once at start, a failing write said once while
// counting goes on.

#include "tests/accounting/AccountingFixture.h"

#include "metrics/MetricsText.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxProfile.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
using Texts = std::vector<std::string>;
// Name of today's day file in the test's working directory; it is compared against after each
// save.
constexpr const char* TODAY_FILE = "darvik.2011-01-14.txt";

// The dialog on 14 January 2011 in a period from the 1st, without a session bus.
class MetricsFileTest : public AccountingTest {
protected:
    // The session bus address points at a socket path inside the test directory that is never
    // created, so no bus can be reached. The old value is kept so TearDown can put it back.
    void SetUp() override {
        AccountingTest::SetUp();
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_hadAddress = old != nullptr;
        m_address = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir.Path() + "/no-bus").c_str(), 1);
        std::filesystem::create_directories(m_dir.Path() + "/textfile");
        // The default metrics path lies inside the textfile directory created just above. Tests
        // that want it written must still set the Metrics key.
        m_metrics = m_dir.Path() + "/textfile/darvik.prom";
    }
    void TearDown() override {
        AccountingTest::TearDown();
        // The variable is restored only if it existed before, and removed otherwise.
        if (m_hadAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void Key(const char* key, const std::string& value) {
        // Keys go into the profile's Init section, which the dialog reads when Start initialises
        // it.
        WritePrivateProfileStringA("Init", key, value.c_str(), "darvik.ini");
    }
    void Start() {
        // Dropping the previous dialog first makes its closing save happen before the new dialog
        // starts.
        m_dlg.reset();
        CTrafficDlg::ResetDayWriter();
        m_clock.Release();
        MakeDialog();
        // The dialog is initialised directly, without a modal loop, and the tests then drive it
        // through TickAfter.
        Peer::InitDialog(*m_dlg);
    }
    Texts Boxes() {
        Texts texts;
        const auto& boxes = m_backend.Boxes();
        // Only boxes not returned by an earlier call are collected, and m_seen moves past them. A
        // second call with nothing new returns empty, which is how the "once" checks work.
        for (; m_seen < boxes.size(); ++m_seen)
            texts.push_back(boxes[m_seen].text.GetString());
        return texts;
    }
    // The value of the series `name` in the metrics file, its labels as `labels`; empty when
    // it has none.
    std::string Sample(const std::string& name, std::string* labels = nullptr) const {
        std::istringstream lines(ReadFile(m_metrics));
        for (std::string line; std::getline(lines, line);) {
            // This is a prefix test. A line matches only if the name is followed directly by "{",
            // so other series whose names begin the same way, and lines without labels, are
            // skipped.
            if (line.rfind(name + "{", 0) != 0)
                continue;
            if (labels != nullptr)
                *labels = line.substr(name.size(), line.rfind(' ') - name.size());
            return line.substr(line.rfind(' ') + 1);
        }
        return "";
    }

    std::string m_metrics;
    std::size_t m_seen = 0;
    bool m_hadAddress = false;
    std::string m_address;
};

} // namespace

TEST_F(MetricsFileTest, EachSaveReplacesTheFileWithTheCountsJustSaved) {
    // An earlier day of the period holds 5000 received and 600 sent. With today's 1000 and 200,
    // the period sums are 6000 and 800.
    WriteFile("darvik.2011-01-03.txt", "5000\r\n600\r\n");
    Key("Metrics", m_metrics);
    Key("Plan", "home");
    // Limit "10 MB" is expected as 10000000 bytes, and Warn "90" as the ratio 0.9.
    Key("Limit", "10 MB");
    Key("Warn", "90");
    Start();
    Traffic(1000, 200);
    TickAfter(500);
    // Half a second after the start no save has happened, so no metrics file exists yet.
    EXPECT_FALSE(Exists(m_metrics)) << "no save yet";
    TickAfter(30000);
    ASSERT_TRUE(Exists(m_metrics));
    const std::string labels = "{plan=\"home\",user=\"" + EscapeLabelValue(MetricsUserName()) + "\"}";
    const struct {
        const char* name;
        std::string value;
    } rows[] = {
        {"darvik_period_received_bytes", "6000"},
        {"darvik_period_sent_bytes", "800"},
        {"darvik_today_received_bytes", "1000"},
        {"darvik_today_sent_bytes", "200"},
        {"darvik_period_first_day_timestamp_seconds", std::to_string(LocalTime(2011, 1, 1))},
        {"darvik_period_last_day_timestamp_seconds", std::to_string(LocalTime(2011, 1, 31))},
        {"darvik_period_first_day_of_month", "1"},
        {"darvik_last_save_timestamp_seconds", std::to_string(m_clock.Now())},
        {"darvik_plan_limit_bytes", "10000000"},
        {"darvik_plan_warn_ratio", "0.9"},
    };
    for (const auto& row : rows) {
        std::string seen;
        EXPECT_EQ(Sample(row.name, &seen), row.value) << row.name;
        EXPECT_EQ(seen, labels) << row.name;
    }
    // The metrics were written by the same save that wrote today's counts into the day file.
    EXPECT_EQ(ReadFile(TODAY_FILE).substr(0, 11), "1000\r\n200\r\n");

    // The next save, and the one at closing, carry what came since.
    Traffic(30, 4);
    TickAfter(30000);
    EXPECT_EQ(Sample("darvik_today_received_bytes"), "1030");
    EXPECT_EQ(Sample("darvik_last_save_timestamp_seconds"), std::to_string(m_clock.Now()));
    Traffic(7, 0);
    TickAfter(500);
    EXPECT_EQ(Sample("darvik_today_received_bytes"), "1030") << "only a save writes it";
    // Destroying the dialog performs the closing save, which also takes in the 7 bytes the last
    // tick did not save.
    m_dlg.reset();
    const std::string day = ReadFile(TODAY_FILE);
    const std::string received = day.substr(0, day.find('\r'));
    EXPECT_EQ(Sample("darvik_today_received_bytes"), received) << "the closing save";
    // The period figure is the earlier day's 5000 plus whatever today's file now holds.
    EXPECT_EQ(Sample("darvik_period_received_bytes"), std::to_string(5000 + std::stoll(received)));
    // The textfile directory must contain only the metrics file afterwards.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path() + "/textfile"),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file stays beside it";
    EXPECT_EQ(Boxes(), Texts{});
}

TEST_F(MetricsFileTest, WithoutTheKeyNoFileIsWritten) {
    Key("Plan", "home");
    Start();
    Traffic(1000, 200);
    TickAfter(30000);
    m_dlg.reset();
    ASSERT_TRUE(Exists(TODAY_FILE));
    // The whole test directory is searched, so no .prom file may appear anywhere, including the
    // default textfile path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path()))
        EXPECT_NE(entry.path().extension(), ".prom") << entry.path();
}

TEST_F(MetricsFileTest, BadKeysComeOnceWhenTheWindowIsThere) {
    Key("Metrics", "darvik.prom");
    Key("Plan", "our home");
    Start();
    // The boxes appear at the first tick, once the window exists, not during initialisation. The
    // Plan box comes before the Metrics box.
    TickAfter(500);
    EXPECT_EQ(Boxes(),
              (Texts{"Plan \"our home\" is not a name of up to 64 letters, digits, \"-\", \"_\" or \".\": "
                     "the metrics name the plan \"default\"",
                     "Metrics \"darvik.prom\" is not an absolute path of a file ending in .prom: no "
                     "metrics are written"}));
    // Two later saves must not repeat either box.
    TickAfter(30000);
    TickAfter(500);
    EXPECT_EQ(Boxes(), Texts{}) << "once";
    EXPECT_TRUE(Exists(TODAY_FILE));
    // The rejected relative path is never written, yet the day file still is.
    EXPECT_FALSE(Exists(m_dir.Path() + "/darvik.prom"));
}

TEST_F(MetricsFileTest, AFileThatCannotBeWrittenIsSaidOnceAndCountingGoesOn) {
    const std::string missing = m_dir.Path() + "/gone/darvik.prom";
    Key("Metrics", missing);
    testing::internal::CaptureStderr();
    Start();
    Traffic(1000, 200);
    // The second save fails as well, but standard error must hold the message only once.
    TickAfter(30000);
    Traffic(1, 0);
    TickAfter(30000);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, std::string(AfxGetAppName().GetString()) + ": failed to write file " + missing +
                          ": No such file or directory\n");
    // 1000 + 1 received across the two saves; the failing metrics write does not stop the day
    // file.
    EXPECT_EQ(ReadFile(TODAY_FILE).substr(0, 11), "1001\r\n200\r\n") << "the day is saved as ever";
    EXPECT_EQ(Boxes(), Texts{});

    // Once it can be written again, it is; a later failure is said again.
    std::filesystem::create_directories(m_dir.Path() + "/gone");
    // With the directory now present, the next save writes the file.
    TickAfter(30000);
    // m_metrics still names the default path, which is never written here, so nothing is found
    // until it is switched to the configured path.
    EXPECT_EQ(Sample("darvik_today_received_bytes"), "");
    m_metrics = missing;
    EXPECT_EQ(Sample("darvik_today_received_bytes"), "1001");
    m_dlg.reset();
}
