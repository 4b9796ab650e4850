#include "platform/bus/SdBusLibrary.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

void* CSdBusLibrary::Function(const char* name) {
    // Loaded once, on the main thread's first bus call, and kept to the end of the process.
    static void* const library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? dlsym(library, name) : nullptr;
}

namespace {

template <typename F> F* Resolve(const char* name) {
    return reinterpret_cast<F*>(CSdBusLibrary::Function(name));
}

} // namespace

// Each function forwards to the library's; without the library, calls that open a bus fail
// with -ENOSYS and nothing else is ever reached.
#define SD_BUS_FORWARD(result, name, failed, params, args)                                                   \
    extern "C" result name params {                                                                          \
        static auto* const real = Resolve<decltype(name)>(#name);                                            \
        return real != nullptr ? real args : failed;                                                         \
    }

SD_BUS_FORWARD(int, sd_bus_open_system, -ENOSYS, (sd_bus * *bus), (bus))
SD_BUS_FORWARD(int, sd_bus_open_user, -ENOSYS, (sd_bus * *bus), (bus))
SD_BUS_FORWARD(sd_bus*, sd_bus_close_unref, nullptr, (sd_bus * bus), (bus))
SD_BUS_FORWARD(int, sd_bus_is_open, 0, (sd_bus * bus), (bus))
SD_BUS_FORWARD(int, sd_bus_get_fd, -ENOSYS, (sd_bus * bus), (bus))
SD_BUS_FORWARD(int, sd_bus_get_events, -ENOSYS, (sd_bus * bus), (bus))
SD_BUS_FORWARD(int, sd_bus_get_timeout, -ENOSYS, (sd_bus * bus, uint64_t* usec), (bus, usec))
SD_BUS_FORWARD(int, sd_bus_process, -ENOSYS, (sd_bus * bus, sd_bus_message** message), (bus, message))
SD_BUS_FORWARD(int, sd_bus_add_match_async, -ENOSYS,
               (sd_bus * bus, sd_bus_slot** slot, const char* match, sd_bus_message_handler_t callback,
                sd_bus_message_handler_t installed, void* data),
               (bus, slot, match, callback, installed, data))
SD_BUS_FORWARD(int, sd_bus_call_async, -ENOSYS,
               (sd_bus * bus, sd_bus_slot** slot, sd_bus_message* message, sd_bus_message_handler_t callback,
                void* data, uint64_t usec),
               (bus, slot, message, callback, data, usec))
SD_BUS_FORWARD(sd_bus_slot*, sd_bus_slot_unref, nullptr, (sd_bus_slot * slot), (slot))
SD_BUS_FORWARD(int, sd_bus_message_new_method_call, -ENOSYS,
               (sd_bus * bus, sd_bus_message** message, const char* destination, const char* path,
                const char* interface, const char* member),
               (bus, message, destination, path, interface, member))
SD_BUS_FORWARD(sd_bus_message*, sd_bus_message_unref, nullptr, (sd_bus_message * message), (message))
SD_BUS_FORWARD(int, sd_bus_message_set_auto_start, -ENOSYS, (sd_bus_message * message, int start),
               (message, start))
SD_BUS_FORWARD(int, sd_bus_message_enter_container, -ENOSYS,
               (sd_bus_message * message, char type, const char* contents), (message, type, contents))
SD_BUS_FORWARD(int, sd_bus_message_exit_container, -ENOSYS, (sd_bus_message * message), (message))
SD_BUS_FORWARD(int, sd_bus_message_peek_type, -ENOSYS,
               (sd_bus_message * message, char* type, const char** contents), (message, type, contents))
SD_BUS_FORWARD(int, sd_bus_message_skip, -ENOSYS, (sd_bus_message * message, const char* types),
               (message, types))
SD_BUS_FORWARD(const char*, sd_bus_message_get_path, nullptr, (sd_bus_message * message), (message))
SD_BUS_FORWARD(const char*, sd_bus_message_get_sender, nullptr, (sd_bus_message * message), (message))
SD_BUS_FORWARD(int, sd_bus_message_is_method_error, 0, (sd_bus_message * message, const char* name),
               (message, name))
SD_BUS_FORWARD(int, sd_bus_message_appendv, -ENOSYS,
               (sd_bus_message * message, const char* types, va_list args), (message, types, args))
SD_BUS_FORWARD(int, sd_bus_message_readv, -ENOSYS,
               (sd_bus_message * message, const char* types, va_list args), (message, types, args))

// The variadic two go through their va_list forms.
extern "C" int sd_bus_message_append(sd_bus_message* message, const char* types, ...) {
    va_list args;
    va_start(args, types);
    const int result = sd_bus_message_appendv(message, types, args);
    va_end(args);
    return result;
}

extern "C" int sd_bus_message_read(sd_bus_message* message, const char* types, ...) {
    va_list args;
    va_start(args, types);
    const int result = sd_bus_message_readv(message, types, args);
    va_end(args);
    return result;
}
