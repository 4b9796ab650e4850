#pragma once
// The names under which python3-dbusmock's NetworkManager template stands in for
// NetworkManager, and the values of a device's Metered property, for the tests that drive it.

namespace darvik::test::nm {

constexpr const char* NM = "org.freedesktop.NetworkManager";
constexpr const char* NM_PATH = "/org/freedesktop/NetworkManager";
constexpr const char* DEVICE = "org.freedesktop.NetworkManager.Device";
constexpr const char* MOCK = "org.freedesktop.DBus.Mock";
constexpr const char* MOCK_PATH = "/org/freedesktop";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";

// NMMetered: unknown 0, yes 1, no 2, guess-yes 3, guess-no 4.
constexpr unsigned YES = 1;
constexpr unsigned NO = 2;
constexpr unsigned GUESS_YES = 3;

} // namespace darvik::test::nm
