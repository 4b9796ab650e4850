/*
 * Follows NetworkManager on the system bus to learn which interface names it reports as metered,
 * without ever starting it. Connect opens the bus, adds four signal matches and asks who owns
 * NetworkManager's name; once there is an owner, OwnerIs asks for the device list, and each listed
 * device gets its properties read. Publish turns the devices into a sorted list of metered names,
 * but only after a complete list has been read, and sets m_changed when that list differs. Losing
 * the bus or the owner drops all device state yet keeps the last published names. OnTick drives
 * the bus, while OnSlowTick reconnects or asks again for whatever has no answer.
 */
#include "links/NetworkManagerClient.h"

#include "links/LinkSelection.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* NM_NAME = "org.freedesktop.NetworkManager";
constexpr const char* NM_PATH = "/org/freedesktop/NetworkManager";
constexpr const char* DEVICE_INTERFACE = "org.freedesktop.NetworkManager.Device";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr const char* BUS_NAME = "org.freedesktop.DBus";
// NMMetered: yes and guess-yes count; unknown, no and guess-no do not.
constexpr std::uint32_t METERED_YES = 1;
constexpr std::uint32_t METERED_GUESS_YES = 3;
// More devices than any machine has: a list longer than this is cut.
constexpr std::size_t MAX_DEVICES = 1024;

// The device signals are matched on the devices' path namespace, so that the signals of other
// objects (an access point's strength) never wake the program.
constexpr const char* MATCHES[] = {
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/"
    "DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.NetworkManager'",
    "type='signal',sender='org.freedesktop.NetworkManager',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path_namespace='/org/freedesktop/NetworkManager/Devices',"
    "arg0='org.freedesktop.NetworkManager.Device'",
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.NetworkManager',member='DeviceAdded'",
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.NetworkManager',member='DeviceRemoved'",
};

// sd_bus_slot_unref returns null, so `slot = Release(slot)` both drops the reference and clears
// the pointer.
sd_bus_slot* Release(sd_bus_slot* slot) {
    return sd_bus_slot_unref(slot);
}

// Reads an a{sv} of device properties into the fields it names; an entry of another type than
// the property has is passed over. False when the message is not laid out as one.
template <typename Device> bool ReadDeviceProperties(sd_bus_message* message, Device& device) {
    // Anything but a positive result means there is no array of entries to enter here.
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return false;
    int entered;
    // The loop ends with zero at the end of the array or with a negative error, told apart at the
    // end.
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        // contents is the signature inside the variant, checked before anything is read into a
        // field of the wrong type.
        if (sd_bus_message_read(message, "s", &key) < 0 ||
            sd_bus_message_peek_type(message, &type, &contents) < 0 || contents == nullptr)
            return false;
        int read;
        if (std::strcmp(key, "Metered") == 0 && std::strcmp(contents, "u") == 0) {
            read = sd_bus_message_read(message, "v", "u", &device.metered);
        } else if (std::strcmp(key, "IpInterface") == 0 && std::strcmp(contents, "s") == 0) {
            const char* name = nullptr;
            read = sd_bus_message_read(message, "v", "s", &name);
            // A name the kernel could not give a link is stored as empty, so Publish passes that
            // device over.
            device.name = read >= 0 && CLinkSelection::IsPossibleName(name) ? name : "";
        } else {
            // Other properties, and Metered or IpInterface of an unexpected type, are skipped
            // whole.
            read = sd_bus_message_skip(message, "v");
        }
        if (read < 0 || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    // The array counts as read only when the loop reached its end and the array could be left.
    return entered == 0 && sd_bus_message_exit_container(message) >= 0;
}

} // namespace

// The bus calls Lost when the connection drops.
CNetworkManagerClient::CNetworkManagerClient() : m_bus(CBusConnection::SYSTEM_BUS, [this] { Lost(); }) {}

CNetworkManagerClient::~CNetworkManagerClient() {
    Stop();
}

void CNetworkManagerClient::Start() {
    Connect();
}

void CNetworkManagerClient::Stop() {
    ForgetBus();
    // The slots are released while the bus still exists; Close comes after.
    m_bus.Close();
}

void CNetworkManagerClient::OnTick() {
    m_bus.OnTick();
}

void CNetworkManagerClient::OnSlowTick() {
    // With the bus closed, the slow tick only reconnects.
    if (!m_bus.IsOpen()) {
        Connect();
        return;
    }
    // Each question is asked again only when its answer is missing and no call for it is pending;
    // with no owner known to be running, nothing further is asked and the owner signal is awaited.
    if (!m_ownerKnown && m_ownerCall == nullptr) {
        AskOwner();
    } else if (!m_owner.empty()) {
        if (!m_devicesKnown && m_devicesCall == nullptr)
            AskDevices();
        for (auto& [path, device] : m_devices) {
            if (!device.read && device.call == nullptr)
                AskDevice(device);
        }
    }
    m_bus.Rearm();
}

bool CNetworkManagerClient::TakeChanged() {
    // The flag is read and cleared in one step, so each change is reported once.
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

std::string CNetworkManagerClient::TakeMessage() {
    std::string message;
    message.swap(m_message);
    return message;
}

bool CNetworkManagerClient::IsSettled() const {
    if (!m_bus.IsOpen() || !m_ownerKnown)
        return false;
    // NetworkManager being known not to run is a settled state.
    if (m_owner.empty())
        return true;
    return m_devicesKnown && std::all_of(m_devices.begin(), m_devices.end(),
                                         [](const auto& entry) { return entry.second.read; });
}

void CNetworkManagerClient::Connect() {
    // Stop first, so a repeated Connect leaves no slot or bus of the last attempt behind.
    Stop();
    std::string error;
    if (!m_bus.Open(error)) {
        Unavailable("no system bus (" + error + "), so no link counts as metered; trying again every 30 s");
        return;
    }
    // The matches go out before the first call: no change after its answer goes unseen.
    sd_bus_message_handler_t handlers[] = {OnOwnerChanged, OnPropertiesChanged, OnDeviceAdded,
                                           OnDeviceRemoved};
    for (std::size_t i = 0; i < std::size(MATCHES); ++i) {
        // A failed match makes the connection useless: Lost releases what was added and gives its
        // message.
        if (sd_bus_add_match_async(m_bus.Get(), &m_matches[i], MATCHES[i], handlers[i], nullptr, this) < 0) {
            Lost();
            m_bus.Close();
            return;
        }
    }
    AskOwner();
    m_bus.Rearm();
}

void CNetworkManagerClient::Lost() {
    ForgetBus();
    // m_answered is set only by Publish, so the message depends on whether names were ever
    // published; m_names is left as it was either way.
    if (m_answered)
        Unavailable("the system bus went away; the links NetworkManager last reported as metered go on "
                    "counting until it answers again");
    else
        Unavailable("the system bus went away, so no link counts as metered until it is back");
}

void CNetworkManagerClient::ForgetBus() {
    // Reset drops the device state; ForgetBus also drops the matches and the owner.
    Reset();
    for (sd_bus_slot*& match : m_matches)
        match = Release(match);
    m_ownerCall = Release(m_ownerCall);
    m_owner.clear();
    m_ownerKnown = false;
}

void CNetworkManagerClient::Reset() {
    for (auto& [path, device] : m_devices)
        device.call = Release(device.call);
    m_devices.clear();
    m_devicesCall = Release(m_devicesCall);
    m_devicesKnown = false;
    // With m_listRead false, Publish waits for a new complete list before it touches the names
    // again.
    m_listRead = false;
}

void CNetworkManagerClient::AskOwner() {
    m_ownerCall = Call(BUS_NAME, "/org/freedesktop/DBus", BUS_NAME, "GetNameOwner", OnOwnerReply, this,
                       NM_NAME, nullptr);
}

void CNetworkManagerClient::OwnerIs(const std::string& owner) {
    // The same owner told twice, by the reply and then by its signal, resets nothing.
    const bool same = m_ownerKnown && owner == m_owner;
    m_ownerKnown = true;
    if (same)
        return;
    // A new owner, or none, makes the devices of the old one meaningless.
    Reset();
    m_owner = owner;
    if (owner.empty()) {
        if (m_answered)
            Unavailable("NetworkManager is not running; the links it last reported as metered go on counting "
                        "until it answers again");
        else
            Unavailable("NetworkManager is not running, so no link counts as metered until it starts");
        return;
    }
    // Once NetworkManager is running again, the next loss gets a message again.
    m_unavailableSaid = false;
    AskDevices();
}

void CNetworkManagerClient::AskDevices() {
    // A call still pending is released, so its reply never arrives.
    m_devicesCall = Release(m_devicesCall);
    m_devicesCall = Call(NM_NAME, NM_PATH, PROPERTIES, "Get", OnDevicesReply, this, NM_NAME, "Devices");
}

void CNetworkManagerClient::AddDevice(const std::string& path) {
    // Paths beyond MAX_DEVICES are ignored.
    if (m_devices.size() >= MAX_DEVICES)
        return;
    auto [entry, added] = m_devices.try_emplace(path);
    // A path already known keeps its state and any pending read.
    if (!added)
        return;
    // The reply callback gets only the device, so the device carries the way back to its client.
    entry->second.client = this;
    entry->second.path = path;
    AskDevice(entry->second);
}

void CNetworkManagerClient::AskDevice(SDevice& device) {
    device.call = Release(device.call);
    // The entry's address is the call's data, so each place that erases an entry releases its call
    // first.
    device.call = Call(NM_NAME, device.path.c_str(), PROPERTIES, "GetAll", OnDeviceReply, &device,
                       DEVICE_INTERFACE, nullptr);
}

void CNetworkManagerClient::Publish() {
    // The metered names change only on NetworkManager's word: not while it or the bus is away,
    // nor before it has listed its devices and told of each of them.
    if (!m_listRead) {
        // Before the first complete list, all of these must hold: an owner, its list read, and
        // every listed device read.
        if (m_owner.empty() || !m_devicesKnown ||
            !std::all_of(m_devices.begin(), m_devices.end(),
                         [](const auto& entry) { return entry.second.read; }))
            return;
        m_listRead = true;
        m_answered = true;
    }
    std::vector<std::string> names;
    for (const auto& [path, device] : m_devices) {
        // Only devices with a name and Metered 1 or 3 count: ppp0 with 1 and wwan0 with 3 give
        // ["ppp0", "wwan0"].
        if (!device.name.empty() && (device.metered == METERED_YES || device.metered == METERED_GUESS_YES))
            names.push_back(device.name);
    }
    std::sort(names.begin(), names.end());
    // A name reported by two devices is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Only a list that differs sets m_changed.
    if (names != m_names) {
        m_names = std::move(names);
        m_changed = true;
    }
}

void CNetworkManagerClient::Unavailable(const std::string& message) {
    // Only the first message is kept until OwnerIs sees NetworkManager running again.
    if (m_unavailableSaid)
        return;
    m_unavailableSaid = true;
    m_message = "Links=metered: " + message + ".";
}

bool CNetworkManagerClient::FromOwner(sd_bus_message* message) const {
    const char* sender = sd_bus_message_get_sender(message);
    // Only signals from the current owner count; with no owner none does.
    return sender != nullptr && !m_owner.empty() && m_owner == sender;
}

// Builds a method call with up to two string arguments and sends it without waiting; it returns
// null on any failure, which leaves the question to be asked again at the slow tick.
sd_bus_slot* CNetworkManagerClient::Call(const char* destination, const char* path, const char* interface,
                                         const char* member, sd_bus_message_handler_t callback, void* data,
                                         const char* first, const char* second) {
    sd_bus_message* call = nullptr;
    sd_bus_slot* slot = nullptr;
    int result = sd_bus_message_new_method_call(m_bus.Get(), &call, destination, path, interface, member);
    if (result >= 0 && first != nullptr)
        result = sd_bus_message_append(call, "s", first);
    if (result >= 0 && second != nullptr)
        result = sd_bus_message_append(call, "s", second);
    // A call never starts NetworkManager: it is followed, not activated.
    if (result >= 0)
        result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0)
        result = sd_bus_call_async(m_bus.Get(), &slot, call, callback, data, 0);
    // Only this function's reference to the message is dropped; the call is held by the bus until
    // its reply.
    sd_bus_message_unref(call);
    return result >= 0 ? slot : nullptr;
}

int CNetworkManagerClient::OnOwnerReply(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    self->m_ownerCall = Release(self->m_ownerCall);
    const char* owner = nullptr;
    // NameHasNoOwner means NetworkManager is not running, passed on as an empty owner.
    if (sd_bus_message_is_method_error(message, "org.freedesktop.DBus.Error.NameHasNoOwner"))
        self->OwnerIs("");
    else if (!sd_bus_message_is_method_error(message, nullptr) &&
             sd_bus_message_read(message, "s", &owner) >= 0)
        self->OwnerIs(owner);
    return 0; // any other failure: asked again at the slow tick
}

int CNetworkManagerClient::OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    const char* sender = sd_bus_message_get_sender(message);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // The sender has to be the bus itself; an empty new owner means the name was given up.
    if (sender != nullptr && std::strcmp(sender, BUS_NAME) == 0 &&
        sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && std::strcmp(name, NM_NAME) == 0)
        self->OwnerIs(after);
    return 0;
}

int CNetworkManagerClient::OnDevicesReply(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    self->m_devicesCall = Release(self->m_devicesCall);
    // The property Get answers with a variant that holds an array of object paths.
    if (sd_bus_message_is_method_error(message, nullptr) ||
        sd_bus_message_enter_container(message, 'v', "ao") <= 0 ||
        sd_bus_message_enter_container(message, 'a', "o") <= 0)
        return 0;
    std::vector<std::string> listed;
    const char* path = nullptr;
    int read;
    while ((read = sd_bus_message_read(message, "o", &path)) > 0) {
        // Entries past MAX_DEVICES are still read, but dropped.
        if (listed.size() < MAX_DEVICES)
            listed.emplace_back(path);
    }
    // A broken list is dropped whole; m_devicesKnown stays false, so the slow tick asks again.
    if (read < 0)
        return 0;
    // The list is the state when it was sent: devices not in it have gone since.
    std::sort(listed.begin(), listed.end());
    for (auto entry = self->m_devices.begin(); entry != self->m_devices.end();) {
        if (std::binary_search(listed.begin(), listed.end(), entry->first)) {
            ++entry;
            continue;
        }
        // The pending call points at the entry, so it is released before the erase.
        Release(entry->second.call);
        entry = self->m_devices.erase(entry);
    }
    // Known paths are passed over; new ones get their properties asked.
    for (const std::string& listedPath : listed)
        self->AddDevice(listedPath);
    self->m_devicesKnown = true;
    // Publish still waits until the new devices have answered.
    self->Publish();
    return 0;
}

int CNetworkManagerClient::OnDeviceReply(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& device = *static_cast<SDevice*>(data);
    device.call = Release(device.call);
    if (sd_bus_message_is_method_error(message, nullptr))
        return 0; // asked again at the slow tick, unless the device is gone by then
    // The answer holds every property: one it lacks has its default.
    SDevice read = device;
    // Cleared, so a property the answer lacks ends up empty or 0.
    read.name.clear();
    read.metered = 0;
    // A malformed answer leaves the device unread; the slow tick asks again.
    if (!ReadDeviceProperties(message, read))
        return 0;
    device.name = read.name;
    device.metered = read.metered;
    device.read = true;
    device.client->Publish();
    return 0;
}

int CNetworkManagerClient::OnDeviceAdded(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    const char* path = nullptr;
    // Only DeviceAdded from the current owner adds a device.
    if (self->FromOwner(message) && sd_bus_message_read(message, "o", &path) >= 0)
        self->AddDevice(path);
    return 0;
}

int CNetworkManagerClient::OnDeviceRemoved(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    const char* path = nullptr;
    if (!self->FromOwner(message) || sd_bus_message_read(message, "o", &path) < 0)
        return 0;
    const auto found = self->m_devices.find(path);
    if (found == self->m_devices.end())
        return 0;
    // Released before the erase, because the call points at the entry.
    Release(found->second.call);
    self->m_devices.erase(found);
    self->Publish();
    return 0;
}

int CNetworkManagerClient::OnPropertiesChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<CNetworkManagerClient*>(data);
    const char* path = sd_bus_message_get_path(message);
    const char* interface = nullptr;
    if (!self->FromOwner(message) || path == nullptr || sd_bus_message_read(message, "s", &interface) < 0 ||
        std::strcmp(interface, DEVICE_INTERFACE) != 0)
        return 0;
    const auto found = self->m_devices.find(path);
    if (found == self->m_devices.end())
        return 0; // not listed yet: the list or its DeviceAdded brings it
    SDevice& device = found->second;
    // A change names only the properties that changed, so the copy keeps the others.
    SDevice changed = device;
    // A malformed signal changes nothing.
    if (!ReadDeviceProperties(message, changed))
        return 0;
    device.name = changed.name;
    device.metered = changed.metered;
    // A property named as invalidated has to be read anew.
    bool invalidated = false;
    // The third argument lists the properties that changed without a value.
    if (sd_bus_message_enter_container(message, 'a', "s") > 0) {
        const char* name = nullptr;
        while (sd_bus_message_read(message, "s", &name) > 0)
            invalidated =
                invalidated || std::strcmp(name, "Metered") == 0 || std::strcmp(name, "IpInterface") == 0;
    }
    if (invalidated)
        self->AskDevice(device);
    self->Publish();
    return 0;
}
