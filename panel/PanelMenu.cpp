/*
 * Serves a fixed, one-level menu over D-Bus with sd-bus. Publish registers a vtable whose handlers
 * get the CPanelMenu as their userdata, so the object must outlive the registration. Item 0 is the
 * root and is never stored in m_entries; every entry is its child and has no children of its own.
 * GetLayout and GetGroupProperties build their replies by hand through AppendItem and
 * AppendProperties. Event and EventGroup look entries up with Find and pass clicks on enabled,
 * non-separator entries to m_clicked only after the reply is sent.
 */
#include "panel/PanelMenu.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* INTERFACE = "com.canonical.dbusmenu";
constexpr std::uint32_t VERSION = 3;
constexpr std::uint32_t REVISION = 1; // the entries never change while they are served
constexpr const char* UNKNOWN_ID = "com.canonical.dbusmenu.UnknownId";

int GetVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", VERSION);
}

int GetTextDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "ltr");
}

int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "normal");
}

int GetIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    // An empty string array: no theme path is offered.
    return sd_bus_message_append(reply, "as", 0);
}

// Sets the error that sd-bus sends back in place of a reply when the handler returns this negative
// value.
int SetUnknownId(sd_bus_error* error) {
    sd_bus_error_set_const(error, UNKNOWN_ID, "no such menu entry");
    return -EINVAL;
}

} // namespace

int CPanelMenu::Publish(sd_bus* bus) {
    // Static, so its storage lasts as long as the registration. The three signals are declared so
    // introspection lists them; nothing in this file emits them.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", OnGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", OnGetGroupProperties,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetProperty", "is", "v", OnGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Event", "isvu", "", OnEvent, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", OnEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShow", "i", "b", OnAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", OnAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("Version", "u", GetVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("TextDirection", "s", GetTextDirection, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "as", GetIconThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
    };
    // The menu object itself becomes the `data` every handler receives.
    return sd_bus_add_object_vtable(bus, nullptr, PATH, INTERFACE, vtable, this);
}

// Linear search. The root id 0 is never found, so callers that accept the root test for it
// separately.
const CPanelMenu::SEntry* CPanelMenu::Find(int id) const {
    for (const SEntry& entry : m_entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Writes the a{sv} of item `id`. The root only announces a submenu; a separator gets a type and no
// label, and any other entry gets its label; every entry gets enabled and a visible that is always
// true. An unknown id gets an empty dictionary. Each step runs only if the previous one succeeded,
// and the first negative result is returned.
int CPanelMenu::AppendProperties(sd_bus_message* reply, int id) const {
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (id == 0) {
        if (result >= 0)
            result = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
    } else if (const SEntry* entry = Find(id)) {
        if (result >= 0 && entry->separator)
            result = sd_bus_message_append(reply, "{sv}", "type", "s", "separator");
        if (result >= 0 && !entry->separator)
            result = sd_bus_message_append(reply, "{sv}", "label", "s", entry->label.c_str());
        if (result >= 0)
            result = sd_bus_message_append(reply, "{sv}{sv}", "enabled", "b", entry->enabled ? 1 : 0,
                                           "visible", "b", 1);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

int CPanelMenu::AppendItem(sd_bus_message* reply, int id, int depth) const {
    int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (result >= 0)
        result = sd_bus_message_append(reply, "i", id);
    if (result >= 0)
        result = AppendProperties(reply, id);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "v");
    // Only the root has children, and only when the host asked for a level below it.
    if (id == 0 && depth != 0) {
        for (const SEntry& entry : m_entries) {
            if (result >= 0)
                result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (result >= 0)
                result = AppendItem(reply, entry.id, depth < 0 ? depth : depth - 1);
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
        }
    }
    // Closes the children array first, then the node's structure opened at the top.
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

// Replies to GetLayout(parentId, recursionDepth, propertyNames) with the revision and the subtree
// at parentId. The property-name list is not read, so every property is sent.
int CPanelMenu::OnGetLayout(sd_bus_message* call, void* data, sd_bus_error* error) {
    const auto* self = static_cast<const CPanelMenu*>(data);
    std::int32_t parent = 0, depth = -1;
    int result = sd_bus_message_read(call, "ii", &parent, &depth);
    if (result < 0)
        return result;
    // The root is accepted without a lookup; any other parent that is not found gives an UnknownId
    // error.
    if (parent != 0 && self->Find(parent) == nullptr)
        return SetUnknownId(error);
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_append(reply, "u", REVISION);
    if (result >= 0)
        result = self->AppendItem(reply, parent, depth);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// Replies with the id and properties of each requested id. Unknown ids are left out rather than
// failing the call, and a repeated id is answered again.
int CPanelMenu::OnGetGroupProperties(sd_bus_message* call, void* data, sd_bus_error*) {
    const auto* self = static_cast<const CPanelMenu*>(data);
    std::vector<int> ids;
    int result = sd_bus_message_enter_container(call, 'a', "i");
    std::int32_t id = 0;
    // sd_bus_message_read returns 0 at the end of the array, which ends the loop without an error.
    while (result > 0 && (result = sd_bus_message_read(call, "i", &id)) > 0)
        ids.push_back(id);
    if (result < 0)
        return result;
    // No ids asks for every entry.
    if (ids.empty())
        for (const SEntry& entry : self->m_entries)
            ids.push_back(entry.id);
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (const int each : ids) {
        if (each != 0 && self->Find(each) == nullptr)
            continue;
        if (result >= 0)
            result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (result >= 0)
            result = sd_bus_message_append(reply, "i", each);
        if (result >= 0)
            result = self->AppendProperties(reply, each);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// Answers one property as a variant. Id 0 is not in m_entries, so asking about the root gives
// UnknownId.
int CPanelMenu::OnGetProperty(sd_bus_message* call, void* data, sd_bus_error* error) {
    const auto* self = static_cast<const CPanelMenu*>(data);
    std::int32_t id = 0;
    const char* name = nullptr;
    const int result = sd_bus_message_read(call, "is", &id, &name);
    if (result < 0)
        return result;
    const SEntry* entry = self->Find(id);
    if (entry == nullptr)
        return SetUnknownId(error);
    if (std::strcmp(name, "label") == 0)
        return sd_bus_reply_method_return(call, "v", "s", entry->label.c_str());
    if (std::strcmp(name, "enabled") == 0)
        return sd_bus_reply_method_return(call, "v", "b", entry->enabled ? 1 : 0);
    if (std::strcmp(name, "visible") == 0)
        return sd_bus_reply_method_return(call, "v", "b", 1);
    if (std::strcmp(name, "type") == 0)
        return sd_bus_reply_method_return(call, "v", "s", entry->separator ? "separator" : "standard");
    sd_bus_error_set_const(error, "com.canonical.dbusmenu.UnknownProperty", "no such property");
    return -EINVAL;
}

// Events other than "clicked", and clicks on the root, on disabled entries or on separators, are
// acknowledged and do nothing.
int CPanelMenu::OnEvent(sd_bus_message* call, void* data, sd_bus_error* error) {
    auto* self = static_cast<CPanelMenu*>(data);
    std::int32_t id = 0;
    const char* event = nullptr;
    const int result = sd_bus_message_read(call, "is", &id, &event);
    if (result < 0)
        return result;
    const SEntry* entry = self->Find(id);
    if (entry == nullptr && id != 0)
        return SetUnknownId(error);
    // Answered first: what the click does may take the program's loop for a while.
    const int replied = sd_bus_reply_method_return(call, "");
    if (entry != nullptr && std::strcmp(event, "clicked") == 0 && entry->enabled && !entry->separator)
        self->m_clicked(id);
    return replied;
}

// Handles a batch of events. Ids that match no entry are returned in the reply instead of failing
// the call, and clicks are collected and handed to m_clicked after the reply, in the order they
// arrived.
int CPanelMenu::OnEventGroup(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<CPanelMenu*>(data);
    std::vector<int> clicked, unknown;
    int result = sd_bus_message_enter_container(call, 'a', "(isvu)");
    // Entering the next structure returns 0 after the last one, which ends the loop.
    while (result > 0 && (result = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char* event = nullptr;
        result = sd_bus_message_read(call, "is", &id, &event);
        if (result >= 0) {
            const SEntry* entry = self->Find(id);
            if (entry == nullptr && id != 0)
                unknown.push_back(id);
            else if (entry != nullptr && std::strcmp(event, "clicked") == 0 && entry->enabled &&
                     !entry->separator)
                clicked.push_back(id);
            // The event data and timestamp are not used; they are only skipped to reach the
            // structure's end.
            result = sd_bus_message_skip(call, "vu");
        }
        if (result >= 0)
            result = sd_bus_message_exit_container(call);
    }
    if (result < 0)
        return result;
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int));
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    for (const int id : clicked)
        self->m_clicked(id);
    return result;
}

// Answers false: the layout never changes, so the host never needs to fetch it again.
int CPanelMenu::OnAboutToShow(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "b", 0);
}

int CPanelMenu::OnAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
    // Two empty arrays: no entry needs an update and no id is in error.
    return sd_bus_reply_method_return(call, "aiai", 0, 0);
}
