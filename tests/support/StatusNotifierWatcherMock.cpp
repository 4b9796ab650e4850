/*
 * Reads back from the dbusmock watcher, through its org.freedesktop.DBus.Mock interface on the
 * private bus's own connection, which services called RegisterStatusNotifierItem.
 */
#include "tests/support/StatusNotifierWatcherMock.h"

namespace darvik::test {

std::vector<std::string> CStatusNotifierWatcherMock::Registrations() {
    std::vector<std::string> services;
    sd_bus* bus = m_bus.Connection();
    sd_bus_message* reply = nullptr;
    // No connection or a failed call gives an empty list.
    if (bus == nullptr ||
        sd_bus_call_method(bus, NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock", "GetMethodCalls",
                           nullptr, &reply, "s", "RegisterStatusNotifierItem") < 0)
        return services;
    // GetMethodCalls answers an array of (timestamp, arguments) structs; the service is the first
    // argument, a string in a variant.
    if (sd_bus_message_enter_container(reply, 'a', "(tav)") > 0) {
        while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
            std::uint64_t time = 0;
            const char* service = nullptr;
            // A malformed entry stops the reading; services read before it are kept.
            if (sd_bus_message_read(reply, "t", &time) < 0 ||
                sd_bus_message_enter_container(reply, 'a', "v") <= 0 ||
                sd_bus_message_read(reply, "v", "s", &service) < 0 ||
                sd_bus_message_exit_container(reply) < 0 || sd_bus_message_exit_container(reply) < 0)
                break;
            services.push_back(service);
        }
    }
    sd_bus_message_unref(reply);
    return services;
}

} // namespace darvik::test
