#pragma once
// Follows which links NetworkManager reports as metered (its devices' Metered property, yes or
// guess-yes) over the system bus: the device list at start, then the devices' property
// changes, devices coming and going, and NetworkManager itself starting and stopping. The
// names change only on NetworkManager's word: while it or the bus is away, and until a new
// NetworkManager has told of every device it lists, the names it last reported stay, so that
// its restart or the bus's changes nothing that is counted. Every
// call is asynchronous and the callbacks only record what came; the owner takes the names and
// any message from its timer, and drives reconnection with its ticks.

#include "platform/bus/BusConnection.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CNetworkManagerClient {
public:
    CNetworkManagerClient();
    ~CNetworkManagerClient();
    CNetworkManagerClient(const CNetworkManagerClient&) = delete;
    CNetworkManagerClient& operator=(const CNetworkManagerClient&) = delete;

    // Connects to the system bus and asks for the devices.
    void Start();
    void Stop();
    // Every 500 ms: the bus's call timeouts, and all of its serving where the backend cannot
    // watch the connection.
    void OnTick();
    // Every 30 s: connects again to a bus that was missing or went away, and asks again what
    // a failed call did not tell.
    void OnSlowTick();

    // Whether the metered names changed since the last call.
    bool TakeChanged();
    // The IP interface names of the metered devices, sorted.
    const std::vector<std::string>& MeteredNames() const { return m_names; }
    // A message for the person, once each time NetworkManager cannot be followed; else empty.
    std::string TakeMessage();
    // Whether the state is known: the bus told whether NetworkManager runs and, while it does,
    // every device it listed has been read.
    bool IsSettled() const;
    // What the connection processed: signals the matches leave out never count.
    std::uint64_t Processed() const { return m_bus.Processed(); }

private:
    struct SDevice {
        CNetworkManagerClient* client = nullptr;
        std::string path;
        std::string name; // IpInterface, when it is a possible interface name
        std::uint32_t metered = 0;
        bool read = false;
        sd_bus_slot* call = nullptr;
    };

    void Connect();
    void Lost();
    // Forgets the devices and every call in flight.
    void Reset();
    // Forgets, besides, the matches and who owns NetworkManager's name: the connection ends.
    void ForgetBus();
    void AskOwner();
    void OwnerIs(const std::string& owner);
    void AskDevices();
    void AddDevice(const std::string& path);
    void AskDevice(SDevice& device);
    // Makes the metered names from the devices and notes a change, once NetworkManager has
    // told of every device it listed.
    void Publish();
    void Unavailable(const std::string& message);
    bool FromOwner(sd_bus_message* message) const;
    // An asynchronous call with up to two string arguments (null: none); null when it could
    // not be queued.
    sd_bus_slot* Call(const char* destination, const char* path, const char* interface, const char* member,
                      sd_bus_message_handler_t callback, void* data, const char* first, const char* second);

    static int OnOwnerReply(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnDevicesReply(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnDeviceReply(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnDeviceAdded(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnDeviceRemoved(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnPropertiesChanged(sd_bus_message* message, void* data, sd_bus_error* error);

    CBusConnection m_bus;
    sd_bus_slot* m_matches[4] = {};
    sd_bus_slot* m_ownerCall = nullptr;
    sd_bus_slot* m_devicesCall = nullptr;
    std::string m_owner;       // NetworkManager's unique name while it runs
    bool m_ownerKnown = false; // whether the bus answered who owns the name
    bool m_devicesKnown = false;
    bool m_listRead = false;                  // this NetworkManager told of every device it listed
    bool m_answered = false;                  // some NetworkManager did, since the start
    std::map<std::string, SDevice> m_devices; // by object path
    std::vector<std::string> m_names;
    bool m_changed = false;
    std::string m_message;
    bool m_unavailableSaid = false;
};
