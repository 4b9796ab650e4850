/*
 * Tests CLinkChoice end to end: it reads the Links key from the profile, reports a malformed value
 * once through TakeMessage, and connects to a mock NetworkManager only when a well-formed value
 * uses metered. It publishes its selection through Shared() for a CSelectionReader and keeps a
 * "counting: ..." line built from the links that its filters report. The fixture points
 * XDG_CONFIG_HOME at a fresh temporary directory, so the profile is that directory's darvik.ini.
 * Output goes to a memory stream, so each test reads what was written through Written().
 */
#include "links/LinkChoice.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/WatchingBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using darvik::test::CBusMock;
using darvik::test::CPrivateBus;
using darvik::test::CTempDir;
using darvik::test::CWatchingBackend;

namespace {

// A profile of the test's own in a fresh configuration directory.
class LinkChoiceTest : public ::testing::Test {
protected:
    // Records whether XDG_CONFIG_HOME was set, and to what, so TearDown can either restore it or
    // unset it. Overwriting it makes every CLinkChoice built afterwards read m_dir's profile.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadValue = old != nullptr;
        m_saved = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        // open_memstream keeps m_buffer and m_size up to date only on a flush or close, so neither
        // may be read directly while the stream is open.
        m_out = open_memstream(&m_buffer, &m_size);
        ASSERT_NE(m_out, nullptr);
    }
    void TearDown() override {
        if (m_hadValue)
            setenv("XDG_CONFIG_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // The stream is closed before the buffer is freed, because closing writes the final
        // contents into m_buffer.
        std::fclose(m_out);
        std::free(m_buffer);
    }
    // Truncates and rewrites the profile, so each loop iteration in a test starts from exactly the
    // given content; an empty string leaves an empty file.
    void Profile(const std::string& content) {
        std::ofstream(m_dir.Path() + "/darvik.ini", std::ios::binary | std::ios::trunc) << content;
    }
    // Flushes first so that m_buffer and m_size cover everything written since SetUp, not only
    // what was written since the previous call.
    std::string Written() {
        std::fflush(m_out);
        return std::string(m_buffer, m_size);
    }

    CTempDir m_dir;
    std::string m_saved;
    bool m_hadValue = false;
    std::FILE* m_out = nullptr;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    CWatchingBackend m_backend;
};

} // namespace

// An empty file, an [Init] section without Links, and an empty Links value must all act as the
// default. That means no bus watch, no message, no line written by ReportLinks, and only
// point-to-point links selected.
TEST_F(LinkChoiceTest, WithoutTheKeyEverythingStaysAsItWas) {
    for (const char* content : {"", "[Init]\nFirstDay=5\n", "[Init]\nLinks=\n"}) {
        Profile(content);
        CLinkChoice choice(m_out);
        choice.Start();
        EXPECT_EQ(m_backend.Watches(), 0u) << "no bus without metered: " << content;
        EXPECT_EQ(choice.TakeMessage(), "") << content;
        // Each entry gives a name, whether the link is point-to-point, and whether it is metered.
        choice.ReportLinks({{"ppp0", true, false}, {"wlan0", false, false}});
        EXPECT_EQ(Written(), "") << "no line without the key: " << content;
        CSelectionReader reader(choice.Shared());
        EXPECT_TRUE(reader.IsSelected("ppp0", true)) << content;
        EXPECT_FALSE(reader.IsSelected("wlan0", false)) << content;
    }
}

// A value with a bad word falls back to the default even though it also contains metered, so
// NetworkManager is never contacted.
TEST_F(LinkChoiceTest, AMalformedKeyIsSaidOnceAndCountsAsWithoutIt) {
    Profile("[Init]\nLinks=metered /dev/ttyUSB0\n");
    CLinkChoice choice(m_out);
    choice.Start();
    const std::string message = choice.TakeMessage();
    // The message quotes the offending word. The second TakeMessage returning empty shows that the
    // message is handed out only once.
    EXPECT_NE(message.find("\"/dev/ttyUSB0\""), std::string::npos) << message;
    EXPECT_EQ(choice.TakeMessage(), "");
    EXPECT_EQ(m_backend.Watches(), 0u) << "metered of a malformed key is not followed";
    CSelectionReader reader(choice.Shared());
    EXPECT_TRUE(reader.IsSelected("ppp0", true));
}

// Runs a mock NetworkManager on a private bus that stands in for the system bus. Its one device,
// "modem", has IP interface wwan0 and Metered set to 1.
TEST_F(LinkChoiceTest, MeteredFollowsNetworkManagerIntoTheSharedSelection) {
    DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
    CPrivateBus bus(CPrivateBus::SYSTEM_BUS);
    ASSERT_EQ(bus.Start(), "");
    CBusMock nm(bus, "networkmanager", "org.freedesktop.NetworkManager");
    ASSERT_EQ(nm.Start(), "");
    const char* device = "/org/freedesktop/NetworkManager/Devices/modem";
    ASSERT_EQ(nm.Call("/org/freedesktop", "org.freedesktop.DBus.Mock", "AddEthernetDevice", "ssi", "modem",
                      "wwan0", 100),
              "");
    ASSERT_EQ(nm.Call(device, "org.freedesktop.DBus.Properties", "Set", "ssv",
                      "org.freedesktop.NetworkManager.Device", "IpInterface", "s", "wwan0"),
              "");
    ASSERT_EQ(nm.Call(device, "org.freedesktop.DBus.Mock", "AddProperty", "ssv",
                      "org.freedesktop.NetworkManager.Device", "Metered", "u", 1u),
              "");

    // Commas and spaces both separate words. metered adds wwan0, ppp* adds ppp0 and ppp1, and
    // !ppp1 then removes ppp1. meterd is a plain name that matches no link.
    Profile("[Init]\nLinks=metered, ppp* !ppp1 meterd\n");
    CLinkChoice choice(m_out);
    choice.Start();
    CSelectionReader reader(choice.Shared());
    // Serves the backend's watches and calls OnTick until the reader's Refresh sees a new view.
    // Until NetworkManager has answered, the reader cannot know that wwan0 is metered.
    ASSERT_TRUE(m_backend.RunUntil([&] { return reader.Refresh(); }, 30, [&] { choice.OnTick(); }));
    EXPECT_TRUE(reader.IsSelected("wwan0", false));
    EXPECT_TRUE(reader.IsSelected("ppp0", true));
    EXPECT_FALSE(reader.IsSelected("ppp1", true));
    EXPECT_FALSE(reader.IsSelected("wlan0", false));
    EXPECT_EQ(choice.TakeMessage(), "");

    // The two reports hold the same links in a different order and produce one written line. The
    // counted names come out sorted (ppp0, wwan0), and a line is written only when its text
    // changes.
    choice.ReportLinks({{"ppp1", true, false}, {"wwan0", false, false}, {"ppp0", true, false}});
    choice.ReportLinks({{"ppp0", true, false}, {"wwan0", false, false}, {"ppp1", true, false}});
    const std::string written = Written();
    EXPECT_NE(written.find("counting: ppp0, wwan0; no link yet for: meterd\n"), std::string::npos) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << "once while it stays the same";
}

// Line() follows the links that a filter made by Filter() reports, even without the key. The line
// reaches the stream only when the profile has a Links value, which is what the written column
// records.
TEST_F(LinkChoiceTest, TheLineFollowsTheLinksTheFilterSeesAlsoWithoutTheKey) {
    struct Row {
        const char* profile;
        const char* line;    // with ppp0 and wlan0
        const char* renamed; // after wlan0 became wlan1
        bool written;        // standard error has the lines
    } rows[] = {
        {"", "counting: ppp0", "counting: ppp0", false},
        {"[Init]\nLinks=wlan0 ppp9\n", "counting: wlan0; no link yet for: ppp9",
         "counting: no link; no link yet for: wlan0, ppp9", true},
    };
    for (const Row& row : rows) {
        Profile(row.profile);
        CLinkChoice choice(m_out);
        choice.Start();
        choice.OnTick();
        // Before any filter has reported links, Line() stays empty even after a tick.
        EXPECT_EQ(choice.Line(), "") << "no links told yet: " << row.profile;
        // Filter() returns a factory; each filter it makes reports links as entries of a number, a
        // name and whether the link is point-to-point.
        const std::unique_ptr<ILinkFilter> filter = choice.Filter()();
        filter->LinksChanged({{2, "ppp0", true}, {3, "wlan0", false}});
        choice.OnTick();
        EXPECT_EQ(choice.Line(), row.line) << row.profile;
        // Once wlan0 is renamed to wlan1, no link matches the word wlan0. In the second row that
        // leaves nothing counted ("no link") and adds wlan0 to the words without a link.
        filter->LinksChanged({{2, "ppp0", true}, {3, "wlan1", false}});
        choice.OnTick();
        EXPECT_EQ(choice.Line(), row.renamed) << row.profile;
        const std::string written = Written();
        EXPECT_EQ(written.find(std::string(row.line) + "\n") != std::string::npos, row.written) << written;
        EXPECT_EQ(written.find(std::string(row.renamed) + "\n") != std::string::npos, row.written) << written;
    }
}
