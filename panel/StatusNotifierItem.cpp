/*
 * Presents the program as a StatusNotifierItem on the session bus. Start fixes the menu entries,
 * draws the icon pixmaps and calls Connect, which exports the item and the CPanelMenu, requests a
 * per-process name and listens for the watcher. When the watcher exists or appears, Register
 * announces the name to it, and OnRegistered records the outcome. The owner must call OnTick
 * regularly, which drives the connection and reconnects after a loss, and call Show with each new
 * view, which redraws and signals what changed. Clicks arrive as bus callbacks and are queued as
 * commands for the owner to fetch with TakeCommand.
 */
#include "panel/StatusNotifierItem.h"

#include "platform/afx/AfxClock.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// The installed icon's and desktop entry's name, shown beside the tooltip.
constexpr const char* APP_ID = "org.darvik.Darvik";
constexpr unsigned RECONNECT_TICKS = 60; // 30 s of 500 ms ticks after the bus went away

// Ids of the menu entries; the constructor maps them back to commands.
enum MenuId { HISTORY_ENTRY = 1, ABOUT_ENTRY = 2, QUIT_DIVIDER = 3, QUIT_ENTRY = 4 };

// The tooltip's text as the hosts take it, as markup: the characters markup gives a meaning.
std::string Markup(const CString& text) {
    // Only &, < and > are replaced: "R&D <x>" becomes "R&amp;D &lt;x&gt;", and every other byte
    // passes unchanged.
    std::string escaped;
    for (const char* at = text.GetString(); *at != '\0'; ++at) {
        switch (*at) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += *at;
        }
    }
    return escaped;
}

} // namespace

// True when the environment gives a bus address, or when $XDG_RUNTIME_DIR/bus exists and is a
// socket.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime != nullptr && *runtime != '\0' &&
           stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The connection calls Lost when it drops, and the menu's clicks become queued commands. A divider
// is a separator, which CPanelMenu never reports, so every other id means Quit.
CStatusNotifierItem::CStatusNotifierItem(std::function<void()> activate)
    : m_bus(CBusConnection::USER_BUS, [this] { Lost(); }), m_menu([this](int id) {
          m_commands.push_back(id == HISTORY_ENTRY ? OPEN_HISTORY : id == ABOUT_ENTRY ? OPEN_ABOUT : QUIT);
      }),
      m_activate(std::move(activate)) {}

CStatusNotifierItem::~CStatusNotifierItem() {
    Stop();
}

// The entries depend on the surface: History appears only with desktop windows, and Quit with its
// divider only when something is shown. Without a session bus the item stays unstarted, so OnTick
// never tries to connect and Show never draws.
void CStatusNotifierItem::Start(IWindowBackend::Surface surface) {
    std::vector<CPanelMenu::SEntry> entries;
    if (surface == IWindowBackend::DESKTOP_WINDOWS)
        entries.push_back({HISTORY_ENTRY, "Verlauf...", false, true});
    // Without anything shown, the About box would have nowhere to be.
    entries.push_back({ABOUT_ENTRY,
                       "Info \xc3\xbc"
                       "ber Darvik...",
                       false, surface != IWindowBackend::NOTHING_SHOWN});
    if (surface != IWindowBackend::NOTHING_SHOWN) {
        entries.push_back({QUIT_DIVIDER, "", true, true});
        entries.push_back({QUIT_ENTRY, "Beenden", false, true});
    }
    m_menu.SetEntries(std::move(entries));
    if (!SessionBusNamed())
        return;
    m_started = true;
    // The pixmaps are drawn before the object is exported, so the first IconPixmap read finds
    // them.
    Redraw();
    Connect();
}

void CStatusNotifierItem::Stop() {
    m_started = false;
    m_registered = false;
    m_bus.Close();
}

// Returns false when the bus cannot be opened or any registration fails, and closes the bus in the
// second case. The tick counter is reset first, so the next attempt waits the full interval either
// way.
bool CStatusNotifierItem::Connect() {
    std::string error;
    m_ticksSinceLost = 0;
    if (!m_bus.Open(error))
        return false;
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", GetProperty, 0, 0),
        SD_BUS_PROPERTY("WindowId", "i", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetProperty, 0, 0),
        SD_BUS_PROPERTY("OverlayIconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionMovieName", "s", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetProperty, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", GetProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("ContextMenu", "ii", "", OnContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Activate", "ii", "", OnActivate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
        SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus = m_bus.Get();
    // The name carries the process id, so two instances in one session do not clash.
    m_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Matches the bus daemon's NameOwnerChanged for the watcher's name, so a watcher that starts
    // or restarts later is noticed.
    const std::string match =
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                    "DBus',member='NameOwnerChanged',arg0='") +
        WATCHER + "'";
    int result = sd_bus_add_object_vtable(bus, nullptr, PATH, INTERFACE, vtable, this);
    if (result >= 0)
        result = m_menu.Publish(bus);
    // The daemon takes one connection's messages in order: the name is ours before any
    // watcher hears of it.
    if (result >= 0)
        result = sd_bus_request_name_async(bus, nullptr, m_name.c_str(), 0, nullptr, nullptr);
    if (result >= 0)
        result = sd_bus_add_match_async(bus, nullptr, match.c_str(), OnWatcherOwner, nullptr, this);
    // NameHasOwner covers a watcher that is already running, which NameOwnerChanged would not
    // report.
    sd_bus_message* call = nullptr;
    if (result >= 0)
        result = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner");
    if (result >= 0)
        result = sd_bus_message_append(call, "s", WATCHER);
    if (result >= 0)
        result = sd_bus_call_async(bus, nullptr, call, OnNameHasOwner, this, 0);
    sd_bus_message_unref(call);
    if (result < 0) {
        m_bus.Close();
        return false;
    }
    m_bus.Rearm();
    return true;
}

// The connection calls this when it drops: the registration is gone, and counting toward
// RECONNECT_TICKS starts again from 0.
void CStatusNotifierItem::Lost() {
    m_registered = false;
    m_ticksSinceLost = 0;
}

// Asks the watcher to take m_name. The answer arrives in OnRegistered, and m_registered stays
// false until then.
void CStatusNotifierItem::Register() {
    sd_bus* bus = m_bus.Get();
    if (bus == nullptr)
        return;
    sd_bus_message* call = nullptr;
    int result = sd_bus_message_new_method_call(bus, &call, WATCHER, WATCHER_PATH, WATCHER,
                                                "RegisterStatusNotifierItem");
    // A watcher that has gone is not started for the item.
    if (result >= 0)
        result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0)
        result = sd_bus_message_append(call, "s", m_name.c_str());
    if (result >= 0)
        sd_bus_call_async(bus, nullptr, call, OnRegistered, this, 0);
    sd_bus_message_unref(call);
    m_bus.Rearm();
}

void CStatusNotifierItem::OnTick() {
    m_bus.OnTick();
    // m_started is false after Stop and without a session bus, so no reconnect happens in those
    // cases.
    if (m_started && !m_bus.IsOpen() && ++m_ticksSinceLost >= RECONNECT_TICKS)
        Connect();
}

// Commands come out in the order they were queued; NO_COMMAND is returned when none is waiting.
CStatusNotifierItem::Command CStatusNotifierItem::TakeCommand() {
    if (m_commands.empty())
        return NO_COMMAND;
    const Command command = m_commands.front();
    m_commands.pop_front();
    return command;
}

void CStatusNotifierItem::Show(const SView& view) {
    // Both flags are compared against the previous view before it is overwritten.
    const bool statusChanged = view.status != m_view.status;
    const bool gaugeChanged = !(view.gauge == m_view.gauge);
    // A tooltip change stays pending until it is sent or a registration makes it unnecessary.
    if (!(view.toolTip == m_view.toolTip))
        m_toolTipPending = true;
    m_view = view;
    // Without a session bus no panel ever reads the pixmaps.
    if (gaugeChanged && m_started)
        Redraw();
    if (!m_registered)
        return;
    if (statusChanged)
        EmitStatus();
    if (gaugeChanged)
        Emit("NewIcon");
    // The first tooltip is sent at once. Later ones go at most once per TOOLTIP_INTERVAL of
    // GetTickCount, and a change held back waits for a later Show call.
    const bool toolTipDue =
        m_toolTipPending && (!m_toolTipSent || GetTickCount() - m_toolTipAt >= TOOLTIP_INTERVAL);
    if (toolTipDue)
        SendToolTip();
    // A host answers each signal by reading the properties again: that call is answered at
    // the next tick, in a wakeup the program has anyway.
    if (statusChanged || gaugeChanged || toolTipDue)
        m_bus.HoldUntilTick();
}

// Marks the tooltip as sent and stamps the time the interval is counted from.
void CStatusNotifierItem::SendToolTip() {
    Emit("NewToolTip");
    m_toolTipPending = false;
    m_toolTipSent = true;
    m_toolTipAt = GetTickCount();
}

// Sends a change signal without arguments; nothing is sent without an open connection.
void CStatusNotifierItem::Emit(const char* member) {
    if (m_bus.Get() == nullptr)
        return;
    sd_bus_emit_signal(m_bus.Get(), PATH, INTERFACE, member, "");
    m_bus.Rearm();
}

// Unlike the other change signals, NewStatus carries the new status string.
void CStatusNotifierItem::EmitStatus() {
    if (m_bus.Get() == nullptr)
        return;
    sd_bus_emit_signal(m_bus.Get(), PATH, INTERFACE, "NewStatus", "s",
                       m_view.status == NEEDS_ATTENTION ? "NeedsAttention" : "Active");
    m_bus.Rearm();
}

// Each size's pixmap is kept, so property reads are answered without drawing.
void CStatusNotifierItem::Redraw() {
    for (std::size_t i = 0; i < CPanelIcon::SIZES.size(); ++i)
        m_pixmaps[i] = CPanelIcon::Draw(CPanelIcon::SIZES[i], m_view.gauge);
}

// Writes one (width, height, ARGB bytes) structure per size, in SIZES order; the first failure
// stops the loop.
int CStatusNotifierItem::AppendPixmaps(sd_bus_message* reply) const {
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (std::size_t i = 0; i < CPanelIcon::SIZES.size() && result >= 0; ++i) {
        const int size = CPanelIcon::SIZES[i];
        result = sd_bus_message_open_container(reply, 'r', "iiay");
        if (result >= 0)
            result = sd_bus_message_append(reply, "ii", size, size);
        if (result >= 0)
            result = sd_bus_message_append_array(reply, 'y', m_pixmaps[i].data(), m_pixmaps[i].size());
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

// One getter serves every property, chosen by name; `data` is the item registered in Connect.
int CStatusNotifierItem::GetProperty(sd_bus*, const char*, const char*, const char* property,
                                     sd_bus_message* reply, void* data, sd_bus_error*) {
    const auto* self = static_cast<const CStatusNotifierItem*>(data);
    const auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
    if (is("Category"))
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (is("Id"))
        return sd_bus_message_append(reply, "s", "darvik");
    if (is("Title"))
        return sd_bus_message_append(reply, "s", "Darvik");
    if (is("Status"))
        return sd_bus_message_append(reply, "s",
                                     self->m_view.status == NEEDS_ATTENTION ? "NeedsAttention" : "Active");
    if (is("WindowId"))
        return sd_bus_message_append(reply, "i", 0);
    if (is("ItemIsMenu"))
        return sd_bus_message_append(reply, "b", 0);
    if (is("Menu"))
        return sd_bus_message_append(reply, "o", CPanelMenu::PATH);
    if (is("IconPixmap"))
        return self->AppendPixmaps(reply);
    // No pixmaps of their own for attention and overlay: hosts show the icon, whose gauge
    // already says what asks for attention, and a host rereads all of them at every change.
    if (is("AttentionIconPixmap") || is("OverlayIconPixmap"))
        return sd_bus_message_append(reply, "a(iiay)", 0);
    if (is("ToolTip")) {
        const std::string description = Markup(self->m_view.toolTip);
        // The tooltip is (icon name, pixmaps, title, text): the application id, no pixmaps, the
        // program's title and the escaped text.
        int result = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (result >= 0)
            result = sd_bus_message_append(reply, "sa(iiay)ss", APP_ID, 0, "Darvik", description.c_str());
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
        return result;
    }
    // The icon names stay empty: hosts prefer a name to the pixmap, which carries the gauge.
    return sd_bus_message_append(reply, "s", "");
}

// Any change of the watcher's owner ends the registration. A non-empty new owner gets the item
// registered again, and an empty one means the watcher is gone.
int CStatusNotifierItem::OnWatcherOwner(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CStatusNotifierItem*>(data);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    self->m_registered = false;
    if (newOwner != nullptr && *newOwner != '\0')
        self->Register();
    return 0;
}

// Registers at once when the watcher is already running; an error reply or a false answer leaves
// registration to OnWatcherOwner.
int CStatusNotifierItem::OnNameHasOwner(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CStatusNotifierItem*>(data);
    int has = 0;
    if (!sd_bus_message_is_method_error(message, nullptr) && sd_bus_message_read(message, "b", &has) >= 0 &&
        has != 0)
        self->Register();
    return 0;
}

int CStatusNotifierItem::OnRegistered(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CStatusNotifierItem*>(data);
    // A failed registration is not retried until the watcher's owner changes.
    self->m_registered = !sd_bus_message_is_method_error(message, nullptr);
    // The watcher's host reads everything afresh; a tooltip held back goes with it.
    if (self->m_registered)
        self->m_toolTipPending = false;
    return 0;
}

// Answered before the activate callback runs, as with menu clicks.
int CStatusNotifierItem::OnActivate(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<CStatusNotifierItem*>(data);
    const int replied = sd_bus_reply_method_return(call, "");
    if (self->m_activate)
        self->m_activate();
    return replied;
}

// Keeps the point the host gave and queues SHOW_SYSTEM_MENU for the owner; the call is answered
// even if its arguments could not be read.
int CStatusNotifierItem::OnContextMenu(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<CStatusNotifierItem*>(data);
    std::int32_t x = 0, y = 0;
    if (sd_bus_message_read(call, "ii", &x, &y) >= 0) {
        self->m_menuX = x;
        self->m_menuY = y;
        self->m_commands.push_back(SHOW_SYSTEM_MENU);
    }
    return sd_bus_reply_method_return(call, "");
}

// SecondaryActivate and Scroll are acknowledged and do nothing.
int CStatusNotifierItem::OnIgnored(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}
