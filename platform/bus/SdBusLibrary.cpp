/*
 * Lets the program call sd-bus without linking libsystemd. Each sd-bus function it uses is defined
 * here under the library's own name. On its first call, it looks up the real one by name through
 * CSdBusLibrary::Function and keeps the address in a function-local static. When the library or
 * the symbol is missing, the call returns a fixed failure value instead: a negative errno for
 * most, and null, 0 or -EINVAL for the rest. The variadic entry points are written by hand on top
 * of their va_list forms, and the vtable format symbol the vtables refer to is defined here too.
 */
#include "platform/bus/SdBusLibrary.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

// Null both when the library could not be loaded and when it lacks `name`; callers cannot tell the
// two apart.
void* CSdBusLibrary::Function(const char* name) {
    // Loaded once, on the main thread's first bus call, and kept to the end of the process.
    static void* const library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    // The static is initialised once, so a failed dlopen is never tried again. RTLD_NOW resolves
    // everything at load, and the lookup goes through the library's handle, not the global scope.
    return library != nullptr ? dlsym(library, name) : nullptr;
}

namespace {

// F is the forwarded function's own type, so the real function is called with the very signature
// the program was compiled against.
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

// Each use defines an extern "C" function with the header's name, so calls made anywhere in the
// program land here. Its `real` pointer is resolved once, on that function's first call. A missing
// library makes sd_bus_open_system and sd_bus_open_user fail with -ENOSYS. sd_bus_is_open then
// reports 0 (closed), and sd_bus_close_unref and the unref functions return null.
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

SD_BUS_FORWARD(int, sd_bus_message_open_container, -ENOSYS,
               (sd_bus_message * message, char type, const char* contents), (message, type, contents))
SD_BUS_FORWARD(int, sd_bus_message_close_container, -ENOSYS, (sd_bus_message * message), (message))
SD_BUS_FORWARD(int, sd_bus_message_append_array, -ENOSYS,
               (sd_bus_message * message, char type, const void* data, size_t size),
               (message, type, data, size))
SD_BUS_FORWARD(int, sd_bus_add_object_vtable, -ENOSYS,
               (sd_bus * bus, sd_bus_slot** slot, const char* path, const char* interface,
                const sd_bus_vtable* vtable, void* data),
               (bus, slot, path, interface, vtable, data))
SD_BUS_FORWARD(int, sd_bus_request_name_async, -ENOSYS,
               (sd_bus * bus, sd_bus_slot** slot, const char* name, uint64_t flags,
                sd_bus_message_handler_t callback, void* data),
               (bus, slot, name, flags, callback, data))
SD_BUS_FORWARD(int, sd_bus_emit_signalv, -ENOSYS,
               (sd_bus * bus, const char* path, const char* interface, const char* member, const char* types,
                va_list args),
               (bus, path, interface, member, types, args))
SD_BUS_FORWARD(int, sd_bus_reply_method_returnv, -ENOSYS,
               (sd_bus_message * call, const char* types, va_list args), (call, types, args))

SD_BUS_FORWARD(int, sd_bus_message_new_method_return, -ENOSYS,
               (sd_bus_message * call, sd_bus_message** message), (call, message))
SD_BUS_FORWARD(int, sd_bus_send, -ENOSYS, (sd_bus * bus, sd_bus_message* message, uint64_t* cookie),
               (bus, message, cookie))
SD_BUS_FORWARD(int, sd_bus_error_set_const, -EINVAL,
               (sd_bus_error * error, const char* name, const char* message), (error, name, message))

// The variadic ones go through their va_list forms.
extern "C" int sd_bus_message_append(sd_bus_message* message, const char* types, ...) {
    va_list args;
    // Started after `types`, the last named parameter, and passed to the forwarder, which itself
    // fails with -ENOSYS when the library is missing.
    va_start(args, types);
    const int result = sd_bus_message_appendv(message, types, args);
    // The result is kept first, so va_end runs on every path, failures included.
    va_end(args);
    return result;
}

extern "C" int sd_bus_message_read(sd_bus_message* message, const char* types, ...) {
    // The arguments here are addresses the reader fills, read in the order `types` lists them.
    va_list args;
    va_start(args, types);
    const int result = sd_bus_message_readv(message, types, args);
    va_end(args);
    return result;
}

extern "C" int sd_bus_emit_signal(sd_bus* bus, const char* path, const char* interface, const char* member,
                                  const char* types, ...) {
    va_list args;
    // Same pattern: the signal's values follow `types`, the last named parameter.
    va_start(args, types);
    const int result = sd_bus_emit_signalv(bus, path, interface, member, types, args);
    va_end(args);
    return result;
}

extern "C" int sd_bus_reply_method_return(sd_bus_message* call, const char* types, ...) {
    va_list args;
    // The reply's values follow `types` and go out through the va_list form.
    va_start(args, types);
    const int result = sd_bus_reply_method_returnv(call, types, args);
    va_end(args);
    return result;
}

// The vtables' START entry points at this: the layout of the vtables this program was built
// with, the header's.
extern "C" const unsigned sd_bus_object_vtable_format = 242;
