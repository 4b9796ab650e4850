/*
 * Reads back and changes what the dbusmock notification daemon does on a private bus. Calls asks
 * the mock for its recorded Notify calls and unpacks each one, whose arguments come as an array of
 * variants, into a CNotifyCall. It unpacks them with ReadCall, ReadHints and ReadNumber, stepping
 * through the reply in order. FailNotify and DelayNotify replace the mock's Notify method with
 * Python code through AddMethod.
 */
#include "tests/support/NotificationMock.h"

#include <cstring>

namespace darvik::test {

namespace {

constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* MOCK = "org.freedesktop.DBus.Mock";
// Notify's argument types, in order. AddMethod needs them to replace the method with its answer
// type "u".
constexpr const char* SIGNATURE = "susssasa{sv}i";

// An integer argument as dbusmock hands it back: its own type or a wider one.
bool ReadNumber(sd_bus_message* message, const char* contents, int& value) {
    // A byte widens to int. "u" and "i" are both read into a 32-bit slot, and any other type fails
    // so the caller stops.
    if (std::strcmp(contents, "y") == 0) {
        std::uint8_t byte = 0;
        const bool read = sd_bus_message_read(message, "v", "y", &byte) >= 0;
        value = byte;
        return read;
    }
    if (std::strcmp(contents, "u") == 0 || std::strcmp(contents, "i") == 0) {
        std::int32_t number = 0;
        const bool read = sd_bus_message_read(message, "v", contents, &number) >= 0;
        value = number;
        return read;
    }
    return false;
}

bool ReadHints(sd_bus_message* message, CNotifyCall& call) {
    // Enters the variant and then the dictionary inside it. Each entry is read as a key and a
    // peeked variant type.
    if (sd_bus_message_enter_container(message, 'v', "a{sv}") <= 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return false;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0 ||
            sd_bus_message_peek_type(message, &type, &contents) < 0 || contents == nullptr)
            return false;
        const char* text = nullptr;
        // The empty branch means the urgency was read. Only a desktop-entry whose variant holds a
        // string is taken; any other entry's value is skipped.
        if (std::strcmp(key, "urgency") == 0 && ReadNumber(message, contents, call.urgency)) {
        } else if (std::strcmp(key, "desktop-entry") == 0 && std::strcmp(contents, "s") == 0 &&
                   sd_bus_message_read(message, "v", "s", &text) >= 0) {
            call.desktopEntry = text;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(message) < 0)
            return false;
    }
    // Leaves the dictionary and then the variant, in the reverse order they were entered.
    return sd_bus_message_exit_container(message) >= 0 && sd_bus_message_exit_container(message) >= 0;
}

// The arguments of one recorded call, each in a variant.
bool ReadCall(sd_bus_message* message, CNotifyCall& call) {
    // Index 1, the replaced id, and index 5, the actions, have no field. Index 1 is still read as
    // a number so that a wrong type fails the call.
    std::string* strings[] = {&call.appName, nullptr, &call.icon, &call.summary, &call.body};
    for (int i = 0; i < 8; ++i) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || contents == nullptr)
            return false;
        const char* text = nullptr;
        int number = 0;
        bool read = false;
        if (i < 5 && strings[i] != nullptr) {
            read = std::strcmp(contents, "s") == 0 && sd_bus_message_read(message, "v", "s", &text) >= 0;
            if (read)
                *strings[i] = text;
        } else if (i == 6) {
            read = ReadHints(message, call);
        } else if (i == 7) {
            read = ReadNumber(message, contents, call.timeout);
        } else {
            // Any type mismatch or read failure makes the whole call unreadable.
            read = i == 1 ? ReadNumber(message, contents, number) : sd_bus_message_skip(message, "v") >= 0;
        }
        if (!read)
            return false;
    }
    return true;
}

} // namespace

std::vector<CNotifyCall> CNotificationMock::Calls() {
    std::vector<CNotifyCall> calls;
    sd_bus* bus = m_bus.Connection();
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (bus == nullptr ||
        sd_bus_call_method(bus, NAME, PATH, MOCK, "GetMethodCalls", &error, &reply, "s", "Notify") < 0) {
        sd_bus_error_free(&error);
        return calls;
    }
    if (sd_bus_message_enter_container(reply, 'a', "(tav)") > 0) {
        // Each record is a time and the argument variants. On the first record that cannot be read
        // the loop stops, keeping the calls read before it.
        while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
            std::uint64_t time = 0;
            CNotifyCall call;
            if (sd_bus_message_read(reply, "t", &time) < 0 ||
                sd_bus_message_enter_container(reply, 'a', "v") <= 0 || !ReadCall(reply, call) ||
                sd_bus_message_exit_container(reply) < 0 || sd_bus_message_exit_container(reply) < 0)
                break;
            calls.push_back(call);
        }
    }
    sd_bus_message_unref(reply);
    return calls;
}

std::string CNotificationMock::FailNotify() {
    // The Python body raises a D-Bus error named org.freedesktop.Notifications.Full, so every
    // later Notify fails.
    return m_mock.Call(
        PATH, MOCK, "AddMethod", "sssss", NAME, "Notify", SIGNATURE, "u",
        "raise dbus.exceptions.DBusException('no room', name='org.freedesktop.Notifications.Full')");
}

std::string CNotificationMock::DelayNotify(int seconds) {
    // Sleeps inside the mock before setting ret, which AddMethod code uses as the reply value.
    const std::string code = "__import__('time').sleep(" + std::to_string(seconds) + ")\nret = 1";
    return m_mock.Call(PATH, MOCK, "AddMethod", "sssss", NAME, "Notify", SIGNATURE, "u", code.c_str());
}

} // namespace darvik::test
