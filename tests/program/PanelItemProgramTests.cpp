// The real program's item in the panel, on a private session bus: with a stand-in watcher in
// the service mode (the figures of the day file, the plan's status, the gauge, the menu
// without a window) and in its window under a window manager that minimises (a left click
// minimises and restores it, the menu's entries do what they say).

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/StatusNotifierWatcherMock.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

// The interface of the item's properties and of its Activate and ContextMenu methods, always used
// on the object path /StatusNotifierItem.
constexpr const char* ITEM = "org.kde.StatusNotifierItem";

// A panel's view of the item the watcher has: blocking calls, the program is another process.
class CItemReader {
public:
    // The reader keeps a reference, so the bus must outlive it. The service is the unique bus name
    // that the watcher recorded when the program registered.
    CItemReader(CPrivateBus& bus, std::string service) : m_bus(bus), m_service(std::move(service)) {}

    std::string String(const char* property) {
        char* value = nullptr;
        if (sd_bus_get_property_string(m_bus.Connection(), m_service.c_str(), "/StatusNotifierItem", ITEM,
                                       property, nullptr, &value) < 0)
            return "<none>";
        std::string text = value;
        free(value);
        return text;
    }
    std::string ToolTip() {
        sd_bus_message* reply = nullptr;
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        std::string value = "<none>";
        if (sd_bus_get_property(m_bus.Connection(), m_service.c_str(), "/StatusNotifierItem", ITEM, "ToolTip",
                                nullptr, &reply, "(sa(iiay)ss)") >= 0 &&
            sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
            sd_bus_message_read(reply, "s", &icon) >= 0 && sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
            sd_bus_message_read(reply, "ss", &title, &text) >= 0)
            value = text;
        sd_bus_message_unref(reply);
        return value;
    }
    // The 16 px pixmap's ARGB bytes.
    std::vector<unsigned char> SmallPixmap() {
        // Every (width, height, bytes) entry of IconPixmap is walked, and the bytes of the entry
        // 16 wide are kept; if several are 16 wide the last one wins. If none is, the result is
        // empty, which the size assertion in the test reports.
        std::vector<unsigned char> pixels;
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(m_bus.Connection(), m_service.c_str(), "/StatusNotifierItem", ITEM,
                                "IconPixmap", nullptr, &reply, "a(iiay)") < 0)
            return pixels;
        if (sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0) {
            while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
                std::int32_t width = 0, height = 0;
                const void* bytes = nullptr;
                std::size_t length = 0;
                if (sd_bus_message_read(reply, "ii", &width, &height) < 0 ||
                    sd_bus_message_read_array(reply, 'y', &bytes, &length) < 0)
                    break;
                if (width == 16)
                    pixels.assign(static_cast<const unsigned char*>(bytes),
                                  static_cast<const unsigned char*>(bytes) + length);
                // Leaving each struct is what moves the reader to the next entry, so the loop's
                // next enter finds it.
                sd_bus_message_exit_container(reply);
            }
        }
        sd_bus_message_unref(reply);
        return pixels;
    }
    // The labels of the menu's entries, "!" after a disabled one.
    std::vector<std::string> MenuLabels() {
        // The call passes an empty id array and an empty property-name array. Every entry in the
        // reply is listed in reply order. An entry without a label reads as "-", matching the
        // separator the window test expects, and an entry without "enabled" counts as enabled.
        std::vector<std::string> labels;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(m_bus.Connection(), m_service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetGroupProperties", nullptr, &reply, "aias", 0, 0) < 0)
            return labels;
        if (sd_bus_message_enter_container(reply, 'a', "(ia{sv})") > 0) {
            while (sd_bus_message_enter_container(reply, 'r', "ia{sv}") > 0) {
                std::int32_t id = 0;
                sd_bus_message_read(reply, "i", &id);
                sd_bus_message_enter_container(reply, 'a', "{sv}");
                std::string label = "-";
                bool enabled = true;
                // Each dict entry is a name and a variant. Only "label" as a string and "enabled"
                // as a boolean are read; every other variant is skipped so the reader stays
                // aligned on the next entry.
                while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    const char* text = nullptr;
                    int flag = 0;
                    sd_bus_message_read(reply, "s", &key);
                    if (std::string(key) == "label" && sd_bus_message_read(reply, "v", "s", &text) >= 0)
                        label = text;
                    else if (std::string(key) == "enabled" &&
                             sd_bus_message_read(reply, "v", "b", &flag) >= 0)
                        enabled = flag != 0;
                    else
                        sd_bus_message_skip(reply, "v");
                    sd_bus_message_exit_container(reply);
                }
                // The two exits leave the property dict and then the (ia{sv}) struct, in that
                // order, so the outer loop can enter the next entry.
                sd_bus_message_exit_container(reply);
                sd_bus_message_exit_container(reply);
                // In service mode the about entry is disabled, so it comes back with a trailing
                // "!".
                labels.push_back(label + (enabled ? "" : "!"));
            }
        }
        sd_bus_message_unref(reply);
        return labels;
    }
    // `member` with (x, y) for "ii", else a "clicked" event of the entry `id`.
    std::string Call(const char* path, const char* interface, const char* member, const char* types, int id,
                     int x = 0, int y = 0) {
        // Any `types` other than "ii" sends a dbusmenu Event with the entry id, the event
        // "clicked", a variant int 0 and a timestamp of 0. The string only selects the branch and
        // is never sent. An empty result means success, so the tests compare it with "".
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = 0;
        if (std::string(types) == "ii")
            result = sd_bus_call_method(m_bus.Connection(), m_service.c_str(), path, interface, member,
                                        &error, nullptr, "ii", x, y);
        else
            result = sd_bus_call_method(m_bus.Connection(), m_service.c_str(), path, interface, member,
                                        &error, nullptr, "isvu", id, "clicked", "i", 0, 0u);
        // A failed call may carry no message, so "failed" stands in for a missing message and the
        // result is never empty on failure.
        std::string failure = result < 0 ? (error.message ? error.message : "failed") : "";
        sd_bus_error_free(&error);
        return failure;
    }
    // The tests click ids 1 and 4, which are the first and fourth labels that MenuLabels lists in
    // window mode.
    std::string Click(int id) { return Call("/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", id); }
    // Activate sends the coordinates (0, 0).
    std::string Activate() { return Call("/StatusNotifierItem", ITEM, "Activate", "ii", 0); }

private:
    CPrivateBus& m_bus;
    std::string m_service;
};

// Each test gets its own directory, private session bus and watcher. m_bus is declared before
// m_watcher, which takes it, so the bus is built first and destroyed last.
class ProgramPanelTest : public ::testing::Test {
protected:
    // The bus must run before the watcher can claim its name on it. The config directory is where
    // the tests put darvik.ini.
    void SetUp() override {
        DARVIK_REQUIRE(PrivateBusMissing());
        ASSERT_EQ(m_bus.Start(), "");
        ASSERT_EQ(m_watcher.Start(), "");
        std::filesystem::create_directories(m_dir.Path() + "/config");
    }
    // Waits until the program's item has registered; its service then.
    std::string Registered(CProgram& program) {
        // Polls the watcher for up to 10 s and takes its latest registration. On a timeout it
        // records a failure together with the program's standard error and returns "", so callers
        // still have to assert.
        std::string service;
        WaitFor(
            [&] {
                const auto registrations = m_watcher.Registrations();
                if (!registrations.empty())
                    service = registrations.back();
                return !service.empty();
            },
            10s);
        EXPECT_NE(service, "") << program.Errors();
        return service;
    }
    // The day file is darvik.<YYYY-MM-DD>.txt in the directory that the program is started in.
    std::string DayFile() const { return m_dir.Path() + "/darvik." + TodayText() + ".txt"; }

    CTempDir m_dir;
    CPrivateBus m_bus{CPrivateBus::SESSION_BUS};
    CStatusNotifierWatcherMock m_watcher{m_bus};
};

} // namespace

TEST_F(ProgramPanelTest, AsAServiceTheItemShowsTheDayFilesFiguresAndThePlan) {
    // The two CRLF lines appear as R and S in the tooltip. 8500000 bytes out of a 10 MB limit is
    // 85 %, and 8500000 / 2^20 ≈ 8.11 matches "R:8.11".
    WriteText(DayFile(), "8500000\r\n0\r\n");
    WriteText(m_dir.Path() + "/config/darvik.ini", "[Init]\nLimit=10 MB\n");
    // ServiceEnvironment unsets DISPLAY, so the program runs without a window.
    CProgram program(DARVIK_PROGRAM, m_dir.Path(), ServiceEnvironment(m_dir.Path()));
    const std::string service = Registered(program);
    ASSERT_NE(service, "");
    CItemReader item(m_bus, service);

    EXPECT_EQ(item.String("Status"), "NeedsAttention") << "85 % is past Warn's 80 %";
    // The days left from today to the month's last, both counted; the budget rounded down.
    const std::time_t now = std::time(nullptr);
    std::tm today = *std::localtime(&now);
    std::tm last = today;
    last.tm_mon += 1;
    last.tm_mday = 0;
    // Day 0 of next month normalises to the last day of this month. In December tm_mon becomes 12,
    // which mktime rolls into January and then back to the 31st.
    std::mktime(&last);
    // For example, on the 20th of a 30-day month there are 30 − 20 + 1 = 11 days left.
    const int daysLeft = last.tm_mday - today.tm_mday + 1;
    // Integer division rounds down: 150 / 11 = 13 hundredths, which prints "Budget 0.13 MB je Tag
    // für 11 Tage".
    const long budgetHundredths = 150 / daysLeft; // 1.50 MB left, in hundredths of an MB
    char budget[64];
    std::snprintf(budget, sizeof budget, "Budget %ld.%02ld MB je Tag f\xc3\xbcr %d %s",
                  budgetHundredths / 100, budgetHundredths % 100, daysLeft, daysLeft == 1 ? "Tag" : "Tage");
    EXPECT_EQ(item.ToolTip(), std::string("8.1 MB (R:8.11 S:0.00 - tod:8.11)\n"
                                          "Limit 10 MB: verbraucht 8.50 MB (85.0 %), \xc3\xbc"
                                          "brig 1.50 MB\n") +
                                  budget);

    // 85 % is 13 of 16 steps: on 14 columns of the 16 px gauge, 11 filled in the warning's orange.
    const std::vector<unsigned char> pixels = item.SmallPixmap();
    // 16 × 16 pixels at 4 bytes each makes 1024 bytes.
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    const auto pixel = [&](int x, int y) {
        // Rows run left to right and then top to bottom, and each pixel is A, R, G, B, so an
        // opaque pixel starts with 255.
        const unsigned char* p = &pixels[(y * 16 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Rows 12 to 14 are the gauge band. Columns 1 and 11 are the two ends of the orange fill (14 ×
    // 13 / 16 ≈ 11.4, so 11 columns), and columns 12 and 14 lie in the dark unfilled part.
    for (int y = 12; y < 15; ++y) {
        EXPECT_EQ(pixel(1, y), (std::vector<int>{255, 250, 165, 40}));
        EXPECT_EQ(pixel(11, y), (std::vector<int>{255, 250, 165, 40}));
        EXPECT_EQ(pixel(12, y), (std::vector<int>{255, 24, 24, 24}));
        EXPECT_EQ(pixel(14, y), (std::vector<int>{255, 24, 24, 24}));
    }

    EXPECT_EQ(item.MenuLabels(), (std::vector<std::string>{"Info \xc3\xbc"
                                                           "ber Darvik...!"}))
        << "no window, no quitting: the service manager stops a service";
    // Activate still answers without a window to act on.
    EXPECT_EQ(item.Activate(), "");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10), 0) << program.Errors();
}

TEST_F(ProgramPanelTest, InItsWindowTheItemMinimisesRestoresAndQuits) {
    DARVIK_REQUIRE(ToolsMissing({"openbox", "xdotool", "xprop", "xwininfo"}));
    Xvfb x(96);
    DARVIK_REQUIRE(x.Error());
    const auto run = [&](const std::string& command) { return RunOnDisplay(x.Display(), command); };
    // openbox gets the test's own home and config directory, so it reads none of the user's
    // settings.
    CProgram openbox(
        std::vector<std::string>{"/usr/bin/openbox"}, m_dir.Path(),
        {"DISPLAY=" + x.Display(), "HOME=" + m_dir.Path(), "XDG_CONFIG_HOME=" + m_dir.Path() + "/config"});
    // _NET_SUPPORTING_WM_CHECK on the root window appears once the window manager is up, so the
    // program's window is managed from its first mapping.
    ASSERT_TRUE(WaitFor(
        [&] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") != std::string::npos;
        },
        10s))
        << openbox.Errors();
    WriteText(DayFile(), "1000\r\n2000\r\n");
    // Setting DISPLAY without the service environment makes the program open its window.
    CProgram program(DARVIK_PROGRAM, m_dir.Path(),
                     {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + m_dir.Path() + "/config"});
    const std::string service = Registered(program);
    ASSERT_NE(service, "");
    CItemReader item(m_bus, service);
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = run("xdotool search --name '^Darvik$' | head -n 1").output;
            return !window.empty();
        },
        10s));
    // Only the first id is kept; xdotool ends each id with a newline.
    window = window.substr(0, window.find('\n'));
    const auto state = [&] { return run("xprop -id " + window + " WM_STATE").output; };
    // Waiting for Normal means the first Activate below starts from a known, shown state.
    ASSERT_TRUE(WaitFor([&] { return state().find("Normal") != std::string::npos; }, 10s)) << state();

    // In window mode every entry is enabled, and the separator reads "-".
    EXPECT_EQ(item.MenuLabels(), (std::vector<std::string>{"Verlauf...",
                                                           "Info \xc3\xbc"
                                                           "ber Darvik...",
                                                           "-", "Beenden"}));
    // Each Activate flips the window between Iconic and Normal, so two calls must come back to
    // Normal.
    ASSERT_EQ(item.Activate(), "");
    EXPECT_TRUE(WaitFor([&] { return state().find("Iconic") != std::string::npos; }, 10s)) << state();
    ASSERT_EQ(item.Activate(), "");
    EXPECT_TRUE(WaitFor([&] { return state().find("Normal") != std::string::npos; }, 10s)) << state();

    // A host that asks for a menu of the program's own gets the system menu where it says.
    ASSERT_EQ(item.Call("/StatusNotifierItem", ITEM, "ContextMenu", "ii", 0, 300, 300), "");
    const auto popup = [&] {
        // xwininfo prints each window's geometry as WxH+X+Y followed by the absolute +X+Y, so the
        // pattern counts windows whose corner is at (300, 300) in both. grep -c prints that count,
        // which atoi reads.
        return run("xwininfo -root -tree | grep -c 'x[0-9]*+300+300 *+300+300'").output;
    };
    EXPECT_TRUE(WaitFor([&] { return std::atoi(popup().c_str()) > 0; }, 10s)) << "a popup at (300, 300)";
    // Escape goes to the popup that holds the keyboard and closes it, so the count drops back to
    // 0.
    run("xdotool key Escape");
    EXPECT_TRUE(WaitFor([&] { return std::atoi(popup().c_str()) == 0; }, 10s)) << "dismissed";

    // "Verlauf..." opens the history window; Escape closes it again.
    ASSERT_EQ(item.Click(1), "");
    std::string history;
    ASSERT_TRUE(WaitFor(
        [&] {
            history = run("xdotool search --name '^Verlauf$' | head -n 1").output;
            return !history.empty();
        },
        10s));
    history = history.substr(0, history.find('\n'));
    // --sync waits until the history window is active, so Escape reaches that window and not the
    // main one.
    run("xdotool windowactivate --sync " + history + " key Escape");
    ASSERT_TRUE(WaitFor([&] { return run("xdotool search --name '^Verlauf$'").output.empty(); }, 10s));

    // "Beenden" closes as Escape does: today's counts saved, the program ended.
    struct stat before {};
    // The mtime is taken before the click, so a save during shutdown shows as a change.
    stat(DayFile().c_str(), &before);
    ASSERT_EQ(item.Click(4), "");
    // No signal is sent here; the program must end on its own after "Beenden".
    EXPECT_EQ(program.Wait(10), 0) << program.Errors();
    struct stat after {};
    ASSERT_EQ(stat(DayFile().c_str(), &after), 0);
    // Nanoseconds are compared too, because a save within the same second leaves tv_sec unchanged.
    EXPECT_TRUE(after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        << "the day file was saved as the program closed";
}
