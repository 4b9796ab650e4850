// The floor of bench/panel.sh: the least a panel item can cost over the StatusNotifierItem
// protocol, what any program showing live figures there pays at least. A bare loop wakes every
// 500 ms, as the program's main thread does; with a session bus it also serves an item with the
// same properties and pixmap sizes as the program's (16, 22, 32 and 48 pixels) and, at every
// second wakeup, changes its tooltip and sends NewToolTip, so a host rereads the properties once
// a second. It waits for the bus as well as for its timer, except after a signal: then the bus
// waits for the next wakeup of the timer, so the host's GetAll costs no wakeup of its own.
// Without a session bus it is the bare loop alone.
// Built on libsystemd's sd-bus directly, with nothing of the program.
//
//   bench_panel_floor [changing|still]   runs until a signal ends it; with "still" the tooltip
//                                        never changes

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PERIOD_MS = 500;
constexpr const char* PATH = "/StatusNotifierItem";
constexpr const char* INTERFACE = "org.kde.StatusNotifierItem";
constexpr std::array<int, 4> SIZES = {16, 22, 32, 48};

struct Item {
    std::array<std::vector<unsigned char>, SIZES.size()> pixmaps;
    std::string toolTip;
};

int AppendPixmaps(sd_bus_message* reply, const Item& item) {
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (std::size_t i = 0; i < SIZES.size() && result >= 0; ++i) {
        result = sd_bus_message_open_container(reply, 'r', "iiay");
        if (result >= 0)
            result = sd_bus_message_append(reply, "ii", SIZES[i], SIZES[i]);
        if (result >= 0)
            result = sd_bus_message_append_array(reply, 'y', item.pixmaps[i].data(), item.pixmaps[i].size());
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    return result >= 0 ? sd_bus_message_close_container(reply) : result;
}

int GetProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                sd_bus_error*) {
    const auto& item = *static_cast<const Item*>(data);
    const auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
    if (is("Category"))
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (is("Id"))
        return sd_bus_message_append(reply, "s", "bench-panel-floor");
    if (is("Title"))
        return sd_bus_message_append(reply, "s", "Floor");
    if (is("Status"))
        return sd_bus_message_append(reply, "s", "Active");
    if (is("WindowId"))
        return sd_bus_message_append(reply, "i", 0);
    if (is("ItemIsMenu"))
        return sd_bus_message_append(reply, "b", 0);
    if (is("Menu"))
        return sd_bus_message_append(reply, "o", "/NO_DBUSMENU");
    if (is("IconPixmap"))
        return AppendPixmaps(reply, item);
    if (is("AttentionIconPixmap") || is("OverlayIconPixmap"))
        return sd_bus_message_append(reply, "a(iiay)", 0);
    if (is("ToolTip"))
        return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, "Floor", item.toolTip.c_str());
    return sd_bus_message_append(reply, "s", "");
}

int Ignore(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable ITEM_VTABLE[] = {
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
    SD_BUS_METHOD("ContextMenu", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// Connects, serves the item and registers it with the watcher; null where any step fails.
sd_bus* Serve(Item& item) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_add_object_vtable(bus, nullptr, PATH, INTERFACE, ITEM_VTABLE, &item) < 0 ||
        sd_bus_request_name(bus, name.c_str(), 0) < 0 ||
        sd_bus_call_method(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, nullptr,
                           "s", name.c_str()) < 0) {
        std::fprintf(stderr, "bench_panel_floor: no item: %s\n", error.message ? error.message : "no bus");
        sd_bus_error_free(&error);
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// The monotonic clock in milliseconds.
long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv) {
    const bool changing = argc < 2 || std::strcmp(argv[1], "still") != 0;
    Item item;
    for (std::size_t i = 0; i < SIZES.size(); ++i)
        item.pixmaps[i].assign(static_cast<std::size_t>(SIZES[i] * SIZES[i] * 4), 0xc0);
    item.toolTip = "0.0 MB (R:0.00 S:0.00 - tod:0.00)";
    sd_bus* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? Serve(item) : nullptr;
    unsigned long ticks = 0;
    bool hold = false; // after a signal the host's answer waits for the next tick
    long long due = Now() + PERIOD_MS;
    char text[96];
    for (;;) {
        pollfd watch{bus != nullptr ? sd_bus_get_fd(bus) : -1, POLLIN, 0};
        const long long left = due - Now();
        if (left > 0)
            poll(&watch, bus != nullptr && !hold ? 1 : 0, static_cast<int>(left));
        if (bus != nullptr && (watch.revents != 0 || Now() >= due))
            while (sd_bus_process(bus, nullptr) > 0) {
            }
        if (Now() < due)
            continue;
        due += PERIOD_MS;
        hold = false;
        if (bus != nullptr && changing && ++ticks % 2 == 0) {
            std::snprintf(text, sizeof text, "%.1f MB (R:%.2f S:%.2f - tod:%.2f)", ticks * 0.1, ticks * 0.05,
                          ticks * 0.05, ticks * 0.01);
            item.toolTip = text;
            sd_bus_emit_signal(bus, PATH, INTERFACE, "NewToolTip", "");
            hold = true;
        }
    }
}
