/*
 * Runs the status notifier item against a private session bus with a mock watcher. The test acts
 * as a panel over its own connection, watched by the same backend that serves the item. Serve
 * pumps that connection and ticks the item until a condition holds, and Call sends asynchronous
 * method calls and waits inside Serve for their replies. The tests cover registration and
 * properties, signals held back on a fake clock, the dbusmenu layout and events, clicks, a watcher
 * coming and going, the bus being lost and regained, and a missing session bus.
 */
#include "panel/StatusNotifierItem.h"

#include "tests/support/FakeClock.h"
#include "tests/support/Requirements.h"
#include "tests/support/StatusNotifierWatcherMock.h"
#include "tests/support/WatchingBackend.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <vector>

using darvik::test::CFakeClock;
using darvik::test::CPrivateBus;
using darvik::test::CStatusNotifierWatcherMock;
using darvik::test::CWatchingBackend;

namespace {

constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* MENU = "com.canonical.dbusmenu";

// The item on a private session bus, served by the backend's watches as the program's loop
// serves them; the test talks to it as a panel would, over a connection of its own whose
// calls are asynchronous, since the item answers only while the backend serves it.
class StatusNotifierItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips when no private bus can be started. Start returns an empty text on success.
        DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
        ASSERT_EQ(m_bus.Start(), "");
        ASSERT_TRUE(Listen());
    }
    void TearDown() override {
        // The item is stopped before the client's watch is removed, so the backend holds no watch
        // into a stopped item.
        m_item.Stop();
        if (m_clientWatch != 0)
            m_backend.RemoveWatch(m_clientWatch);
    }

    // The test's connection, watched too, with every signal of the item's interface counted.
    bool Listen() {
        m_client = m_bus.Connection();
        // Every signal on the item interface lands in OnSignal and is recorded by member name for
        // Signals() to count.
        if (m_client == nullptr ||
            sd_bus_add_match(m_client, nullptr, "type='signal',interface='org.kde.StatusNotifierItem'",
                             OnSignal, this) < 0)
            return false;
        // The callback does nothing because Serve drains the client connection with Pump on every
        // round. The watch only wakes the backend's loop when data arrives.
        m_clientWatch = m_backend.AddWatch(sd_bus_get_fd(m_client), POLLIN, IWindowBackend::WATCH_NO_DEADLINE,
                                           [](short) {});
        return true;
    }
    void Pump() {
        // Processes until sd_bus_process returns zero (nothing pending) or an error. A null
        // client, as after the bus is lost, is skipped.
        while (m_client != nullptr && sd_bus_process(m_client, nullptr) > 0) {
        }
    }
    bool Serve(const std::function<bool()>& done, int seconds = 10) {
        // Each round, Pump runs first so replies and signals are dispatched before `done` is
        // checked. The item's OnTick is passed as the per-tick callback, so the item is driven as
        // the program's loop drives it.
        return m_backend.RunUntil(
            [&] {
                Pump();
                return done();
            },
            seconds, [&] { m_item.OnTick(); });
    }
    bool Registered() {
        return Serve([&] { return m_item.IsRegistered(); });
    }

    // Calls `member` on the item and waits for the answer: the reply, or null after an error
    // (in `error`). Every signal the item sent before the answer has come by then.
    sd_bus_message* Call(const char* path, const char* interface, const char* member, const char* types,
                         ...) {
        sd_bus_message* call = nullptr;
        // Cleared before each call, so OnReply's state can only come from this call.
        m_reply = nullptr;
        m_answered = false;
        m_error.clear();
        int result = sd_bus_message_new_method_call(m_client, &call, m_item.BusName().c_str(), path,
                                                    interface, member);
        // Arguments are appended only when a non-empty signature is given. The variadic values
        // follow `types` in sd-bus order.
        if (result >= 0 && types != nullptr && *types != '\0') {
            va_list args;
            va_start(args, types);
            result = sd_bus_message_appendv(call, types, args);
            va_end(args);
        }
        if (result >= 0)
            result = sd_bus_call_async(m_client, nullptr, call, OnReply, this, 0);
        // The local reference is dropped once the call is queued or has failed.
        sd_bus_message_unref(call);
        // The reply was referenced in OnReply and the caller must unref it. On error the result is
        // null and `m_error` holds the error name.
        if (result < 0 || !Serve([&] { return m_answered; }))
            return nullptr;
        return m_reply;
    }
    // The item's property `name`, entered into its variant.
    sd_bus_message* Property(const char* name, const char* contents) {
        // Properties.Get takes the interface and the property name. Entering the variant fails
        // when the value's signature is not `contents`, and null is returned.
        sd_bus_message* reply =
            Call(StatusNotifierItem(), "org.freedesktop.DBus.Properties", "Get", "ss", ITEM, name);
        if (reply == nullptr || sd_bus_message_enter_container(reply, 'v', contents) <= 0)
            return nullptr;
        return reply;
    }
    std::string StringProperty(const char* name) {
        sd_bus_message* reply = Property(name, "s");
        const char* text = nullptr;
        std::string value = reply != nullptr && sd_bus_message_read(reply, "s", &text) >= 0 ? text : "<none>";
        sd_bus_message_unref(reply);
        return value;
    }
    std::string ToolTipText() {
        sd_bus_message* reply = Property("ToolTip", "(sa(iiay)ss)");
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        std::string value = "<none>";
        // The tooltip struct is icon name, pixmaps, title and text. The pixmaps are skipped and
        // the result is "title|text".
        if (reply != nullptr && sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
            sd_bus_message_read(reply, "s", &icon) >= 0 && sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
            sd_bus_message_read(reply, "ss", &title, &text) >= 0)
            value = std::string(title) + "|" + text;
        sd_bus_message_unref(reply);
        return value;
    }
    static const char* StatusNotifierItem() { return CStatusNotifierItem::PATH; }
    std::size_t Signals(const std::string& member) const {
        std::size_t count = 0;
        for (const std::string& each : m_signals)
            count += each == member;
        return count;
    }

    static int OnSignal(sd_bus_message* message, void* data, sd_bus_error*) {
        // Runs while Pump dispatches, so only signals received before the last pump are counted.
        static_cast<StatusNotifierItemTest*>(data)->m_signals.push_back(sd_bus_message_get_member(message));
        return 0;
    }
    static int OnReply(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<StatusNotifierItemTest*>(data);
        // Set for errors too, so Call stops waiting either way. The reply is referenced because
        // sd-bus releases it after the callback.
        self->m_answered = true;
        if (const sd_bus_error* error = sd_bus_message_get_error(message))
            self->m_error = error->name;
        else
            self->m_reply = sd_bus_message_ref(message);
        return 0;
    }

    CWatchingBackend m_backend;
    // Declared before `m_watcher`, which is constructed from it. Members initialise in declaration
    // order.
    CPrivateBus m_bus{CPrivateBus::SESSION_BUS};
    CStatusNotifierWatcherMock m_watcher{m_bus};
    int m_activated = 0;
    // The activation callback only counts calls, so ClicksOnTheItem can see Activate reach it.
    CStatusNotifierItem m_item{[this] { ++m_activated; }};
    sd_bus* m_client = nullptr;
    UINT_PTR m_clientWatch = 0;
    std::vector<std::string> m_signals;
    sd_bus_message* m_reply = nullptr;
    bool m_answered = false;
    std::string m_error;
};

} // namespace

TEST_F(StatusNotifierItemTest, TheItemRegistersAndReadsBackWhatItShows) {
    ASSERT_EQ(m_watcher.Start(), "");
    m_item.Start(IWindowBackend::DESKTOP_WINDOWS);
    ASSERT_TRUE(Registered());
    EXPECT_EQ(m_watcher.Registrations(), std::vector<std::string>{m_item.BusName()});
    EXPECT_EQ(m_item.BusName().rfind("org.kde.StatusNotifierItem-", 0), 0u) << m_item.BusName();

    CStatusNotifierItem::SView view;
    // The ampersand and angle brackets check that the description is escaped as markup.
    view.toolTip = "8.0 MB (R:6.00 S:2.00 - tod:1.00)\nR&D <fast>";
    view.status = CStatusNotifierItem::NEEDS_ATTENTION;
    view.gauge = {13, CPanelIcon::WARNED};
    m_item.Show(view);

    struct Row {
        const char* name;
        const char* value;
    } rows[] = {
        {"Id", "darvik"},
        {"Title", "Darvik"},
        {"Category", "ApplicationStatus"},
        {"Status", "NeedsAttention"},
        {"IconName", ""},
        {"AttentionIconName", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StringProperty(row.name), row.value) << row.name;
    EXPECT_EQ(ToolTipText(), "Darvik|8.0 MB (R:6.00 S:2.00 - tod:1.00)\nR&amp;D &lt;fast&gt;")
        << "the description is markup";

    sd_bus_message* menu = Property("Menu", "o");
    const char* path = nullptr;
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(sd_bus_message_read(menu, "o", &path), 0);
    EXPECT_STREQ(path, "/MenuBar");
    sd_bus_message_unref(menu);

    // The pixmaps: each size once, each with the gauge as drawn; for attention the icon itself.
    sd_bus_message* attention = Property("AttentionIconPixmap", "a(iiay)");
    ASSERT_NE(attention, nullptr);
    ASSERT_GT(sd_bus_message_enter_container(attention, 'a', "(iiay)"), 0);
    // The attention pixmap array is present but empty.
    EXPECT_EQ(sd_bus_message_at_end(attention, 0), 1) << "no attention pixmaps";
    sd_bus_message_unref(attention);
    {
        sd_bus_message* reply = Property("IconPixmap", "a(iiay)");
        ASSERT_NE(reply, nullptr);
        ASSERT_GT(sd_bus_message_enter_container(reply, 'a', "(iiay)"), 0);
        std::vector<int> sizes;
        // Each element is width, height and the byte array, which must equal Draw's ARGB output
        // for that size and the shown gauge.
        while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
            std::int32_t width = 0, height = 0;
            const void* bytes = nullptr;
            std::size_t length = 0;
            ASSERT_GE(sd_bus_message_read(reply, "ii", &width, &height), 0);
            ASSERT_GE(sd_bus_message_read_array(reply, 'y', &bytes, &length), 0);
            EXPECT_EQ(width, height);
            const std::vector<unsigned char> drawn = CPanelIcon::Draw(width, view.gauge);
            EXPECT_EQ(std::vector<unsigned char>(static_cast<const unsigned char*>(bytes),
                                                 static_cast<const unsigned char*>(bytes) + length),
                      drawn)
                << width;
            sizes.push_back(width);
            ASSERT_GE(sd_bus_message_exit_container(reply), 0);
        }
        EXPECT_EQ(sizes, (std::vector<int>{16, 22, 32, 48}));
        sd_bus_message_unref(reply);
    }
}

TEST_F(StatusNotifierItemTest, ChangesAreSignalledOnlyWhenWhatIsShownChanges) {
    // Starts the fake clock at 5000. The advances below count in the same unit, with 1000 as one
    // second.
    CFakeClock clock(5000);
    ASSERT_EQ(m_watcher.Start(), "");
    m_item.Start(IWindowBackend::DESKTOP_WINDOWS);
    ASSERT_TRUE(Registered());
    const auto shown = [&](const char* tip, CStatusNotifierItem::Status status, CPanelIcon::SGauge gauge) {
        CStatusNotifierItem::SView view;
        view.toolTip = tip;
        view.status = status;
        view.gauge = gauge;
        m_item.Show(view);
        // A round trip: every signal sent before it has come with its answer.
        StringProperty("Status");
    };
    using S = CStatusNotifierItem;
    shown("a", S::ACTIVE, {});
    EXPECT_EQ(Signals("NewToolTip"), 1u) << "the first tooltip at once";
    shown("a", S::ACTIVE, {});
    // At 600 after the first tooltip, "b" is held. At 999 it is still held, and at 1000 the next
    // Show sends it.
    clock.Advance(600);
    shown("b", S::ACTIVE, {});
    EXPECT_EQ(Signals("NewToolTip"), 1u) << "not twice within a second";
    clock.Advance(399);
    shown("b", S::ACTIVE, {});
    EXPECT_EQ(Signals("NewToolTip"), 1u);
    clock.Advance(1);
    shown("b", S::ACTIVE, {});
    EXPECT_EQ(Signals("NewToolTip"), 2u) << "the held change a second after the last";
    // Unchanged figures send no signal, however much time passes.
    clock.Advance(5000);
    shown("b", S::ACTIVE, {});
    EXPECT_EQ(Signals("NewToolTip"), 2u) << "nothing while the figures stand still";
    EXPECT_EQ(Signals("NewIcon"), 0u);
    EXPECT_EQ(Signals("NewStatus"), 0u);

    // A new step sends one NewIcon, a repeat sends none, and a new level alone sends another. The
    // status change sends NewStatus once.
    shown("b", S::ACTIVE, {1, CPanelIcon::CALM});
    shown("b", S::ACTIVE, {1, CPanelIcon::CALM});
    EXPECT_EQ(Signals("NewIcon"), 1u) << "once for a step";
    shown("b", S::ACTIVE, {1, CPanelIcon::WARNED});
    EXPECT_EQ(Signals("NewIcon"), 2u) << "and for a new colour";
    shown("b", S::NEEDS_ATTENTION, {1, CPanelIcon::WARNED});
    shown("b", S::NEEDS_ATTENTION, {1, CPanelIcon::WARNED});
    EXPECT_EQ(Signals("NewStatus"), 1u);
    EXPECT_EQ(StringProperty("Status"), "NeedsAttention");
    EXPECT_EQ(Signals("NewToolTip"), 2u);
}

TEST_F(StatusNotifierItemTest, TheMenuFollowsWhereTheProgramShowsItself) {
    ASSERT_EQ(m_watcher.Start(), "");
    struct Row {
        IWindowBackend::Surface surface;
        std::vector<std::string> labels; // "-" a divider, a trailing "!" a disabled entry
        std::vector<CStatusNotifierItem::Command> clicked;
    } rows[] = {
        {IWindowBackend::DESKTOP_WINDOWS,
         {"Verlauf...",
          "Info \xc3\xbc"
          "ber Darvik...",
          "-", "Beenden"},
         {CStatusNotifierItem::OPEN_HISTORY, CStatusNotifierItem::OPEN_ABOUT, CStatusNotifierItem::NO_COMMAND,
          CStatusNotifierItem::QUIT}},
        {IWindowBackend::TERMINAL_SCREEN,
         {"Info \xc3\xbc"
          "ber Darvik...",
          "-", "Beenden"},
         {CStatusNotifierItem::OPEN_ABOUT, CStatusNotifierItem::NO_COMMAND, CStatusNotifierItem::QUIT}},
        {IWindowBackend::NOTHING_SHOWN,
         {"Info \xc3\xbc"
          "ber Darvik...!"},
         {CStatusNotifierItem::NO_COMMAND}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.surface);
        // The item is restarted for each surface, so the menu built at Start reflects that
        // surface.
        m_item.Stop();
        m_item.Start(row.surface);
        ASSERT_TRUE(Registered());
        // GetLayout from the root id 0 with depth -1 and no property names. The reply is a
        // revision, then the root as (id, properties, children).
        sd_bus_message* reply = Call(CPanelMenu::PATH, MENU, "GetLayout", "iias", 0, -1, 0);
        ASSERT_NE(reply, nullptr) << m_error;
        std::uint32_t revision = 0;
        std::int32_t id = -1;
        ASSERT_GE(sd_bus_message_read(reply, "u", &revision), 0);
        ASSERT_GT(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
        ASSERT_GE(sd_bus_message_read(reply, "i", &id), 0);
        EXPECT_EQ(id, 0) << "the root";
        ASSERT_GE(sd_bus_message_skip(reply, "a{sv}"), 0);
        ASSERT_GT(sd_bus_message_enter_container(reply, 'a', "v"), 0);
        std::vector<std::string> labels;
        std::vector<int> ids;
        // Each child is a variant holding its own (id, properties, children). Only the label, the
        // type and enabled are read, and other properties are skipped.
        while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
            ASSERT_GT(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
            ASSERT_GE(sd_bus_message_read(reply, "i", &id), 0);
            ids.push_back(id);
            ASSERT_GT(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
            std::string label;
            bool separator = false, enabled = true;
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* key = nullptr;
                ASSERT_GE(sd_bus_message_read(reply, "s", &key), 0);
                const std::string name = key;
                const char* text = nullptr;
                int flag = 0;
                if (name == "label" && sd_bus_message_read(reply, "v", "s", &text) >= 0)
                    label = text;
                else if (name == "type" && sd_bus_message_read(reply, "v", "s", &text) >= 0)
                    separator = std::string(text) == "separator";
                else if (name == "enabled" && sd_bus_message_read(reply, "v", "b", &flag) >= 0)
                    enabled = flag != 0;
                else
                    ASSERT_GE(sd_bus_message_skip(reply, "v"), 0);
                ASSERT_GE(sd_bus_message_exit_container(reply), 0);
            }
            labels.push_back(separator ? "-" : label + (enabled ? "" : "!"));
            ASSERT_GE(sd_bus_message_exit_container(reply), 0); // a{sv}
            ASSERT_GE(sd_bus_message_skip(reply, "av"), 0);
            ASSERT_GE(sd_bus_message_exit_container(reply), 0); // the struct
            ASSERT_GE(sd_bus_message_exit_container(reply), 0); // the variant
        }
        sd_bus_message_unref(reply);
        EXPECT_EQ(labels, row.labels);
        ASSERT_EQ(ids.size(), row.clicked.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sd_bus_message* answer =
                Call(CPanelMenu::PATH, MENU, "Event", "isvu", ids[i], "clicked", "i", 0, 0u);
            EXPECT_NE(answer, nullptr) << m_error;
            sd_bus_message_unref(answer);
            EXPECT_EQ(m_item.TakeCommand(), row.clicked[i]) << labels[i];
            EXPECT_EQ(m_item.TakeCommand(), CStatusNotifierItem::NO_COMMAND);
        }
        // Hovering is no click, and an id the menu does not have is an error.
        sd_bus_message_unref(Call(CPanelMenu::PATH, MENU, "Event", "isvu", ids[0], "hovered", "i", 0, 0u));
        EXPECT_EQ(m_item.TakeCommand(), CStatusNotifierItem::NO_COMMAND);
        // 99 is not an id the menu gave out, so the call fails with the dbusmenu error name.
        EXPECT_EQ(Call(CPanelMenu::PATH, MENU, "Event", "isvu", 99, "clicked", "i", 0, 0u), nullptr);
        EXPECT_EQ(m_error, "com.canonical.dbusmenu.UnknownId");
    }
}

TEST_F(StatusNotifierItemTest, ClicksOnTheItem) {
    ASSERT_EQ(m_watcher.Start(), "");
    m_item.Start(IWindowBackend::DESKTOP_WINDOWS);
    ASSERT_TRUE(Registered());
    // Activate runs the constructor's callback and sets no command. ContextMenu sets
    // SHOW_SYSTEM_MENU and keeps the position for MenuX and MenuY.
    sd_bus_message_unref(Call(StatusNotifierItem(), ITEM, "Activate", "ii", 10, 20));
    EXPECT_EQ(m_activated, 1);
    EXPECT_EQ(m_item.TakeCommand(), CStatusNotifierItem::NO_COMMAND);
    sd_bus_message_unref(Call(StatusNotifierItem(), ITEM, "ContextMenu", "ii", 300, 400));
    EXPECT_EQ(m_item.TakeCommand(), CStatusNotifierItem::SHOW_SYSTEM_MENU);
    EXPECT_EQ(m_item.MenuX(), 300);
    EXPECT_EQ(m_item.MenuY(), 400);
    // SecondaryActivate and Scroll answer, but neither changes the activation count nor sets a
    // command.
    sd_bus_message_unref(Call(StatusNotifierItem(), ITEM, "SecondaryActivate", "ii", 1, 2));
    sd_bus_message_unref(Call(StatusNotifierItem(), ITEM, "Scroll", "is", 120, "vertical"));
    EXPECT_EQ(m_activated, 1);
    EXPECT_EQ(m_item.TakeCommand(), CStatusNotifierItem::NO_COMMAND);
}

TEST_F(StatusNotifierItemTest, TheItemFollowsTheWatcherAsItComesAndGoes) {
    // No watcher yet: connected, not registered, and nothing goes wrong.
    m_item.Start(IWindowBackend::DESKTOP_WINDOWS);
    ASSERT_TRUE(m_item.IsConnected());
    // NameHasOwner is polled inside Serve until the item's bus name has an owner, so the item
    // serves its name while no watcher exists.
    ASSERT_TRUE(Serve([&] {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(m_client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               m_item.BusName().c_str()) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        return has != 0;
    }));
    EXPECT_EQ(StringProperty("Title"), "Darvik") << "the item is there all the same";
    EXPECT_FALSE(m_item.IsRegistered());

    // Registration follows once a watcher appears, with nothing done to the item.
    ASSERT_EQ(m_watcher.Start(), "");
    ASSERT_TRUE(Registered()) << "a watcher appearing later";
    EXPECT_EQ(m_watcher.Registrations().size(), 1u);

    // After the watcher stops, the item drops to unregistered, and it registers again with the
    // restarted mock.
    m_watcher.Stop();
    ASSERT_TRUE(Serve([&] { return !m_item.IsRegistered(); }));
    ASSERT_EQ(m_watcher.Start(), "");
    ASSERT_TRUE(Registered()) << "the watcher restarted";
    EXPECT_EQ(m_watcher.Registrations(), std::vector<std::string>{m_item.BusName()})
        << "the restarted watcher has it";
}

TEST_F(StatusNotifierItemTest, TheBusGoingAwayAndComingBack) {
    ASSERT_EQ(m_watcher.Start(), "");
    m_item.Start(IWindowBackend::DESKTOP_WINDOWS);
    ASSERT_TRUE(Registered());
    // The client's watch and pointer are cleared before the bus stops, so Pump does not touch a
    // connection whose bus is gone.
    m_backend.RemoveWatch(m_clientWatch);
    m_clientWatch = 0;
    m_client = nullptr;
    m_bus.Stop();
    // No tick callback is passed here, so only the backend's watches can show the item the loss.
    ASSERT_TRUE(m_backend.RunUntil([&] { return !m_item.IsConnected(); }, 10));
    EXPECT_FALSE(m_item.IsRegistered());
    CStatusNotifierItem::SView view;
    view.toolTip = "still counting";
    m_item.Show(view); // nothing to send to, nothing breaks
    // After the loss the item leaves no watch in the backend.
    EXPECT_EQ(m_backend.Watches(), 0u);

    ASSERT_EQ(m_bus.Start(), "");
    ASSERT_EQ(m_watcher.Start(), "");
    // A new connection is tried a while after the loss, not at every tick.
    for (int tick = 0; tick < 59; ++tick)
        m_item.OnTick();
    EXPECT_FALSE(m_item.IsConnected());
    m_item.OnTick();
    ASSERT_TRUE(m_item.IsConnected());
    // The test's old connection died with the bus, so a new one is opened and watched.
    ASSERT_TRUE(Listen());
    ASSERT_TRUE(Registered());
    // The tooltip shown while disconnected is served after the reconnect.
    EXPECT_EQ(ToolTipText(), "Darvik|still counting");
}

TEST(StatusNotifierItemWithoutBusTest, WithoutASessionBusNothingHappens) {
    CWatchingBackend backend;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    // With no session bus address and a runtime directory that does not exist, sd-bus finds no
    // default session bus. The old values are restored at the end.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keepRuntime = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    CStatusNotifierItem item{[] {}};
    item.Start(IWindowBackend::DESKTOP_WINDOWS);
    // Two hundred ticks pass several retry points, and the item is still not connected and has
    // added no watch.
    for (int tick = 0; tick < 200; ++tick)
        item.OnTick();
    EXPECT_FALSE(item.IsConnected());
    EXPECT_EQ(backend.Watches(), 0u);
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    if (runtime)
        setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
