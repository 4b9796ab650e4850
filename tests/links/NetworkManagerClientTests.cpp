/*
 * Tests CNetworkManagerClient against python3-dbusmock's NetworkManager template, run on a private
 * bus that the client uses as its system bus. Helpers add Ethernet devices with an IP interface
 * and an optional Metered value, change properties with a PropertiesChanged signal, and remove
 * devices. CWatchingBackend's RunUntil serves the client's bus watches and calls OnTick until a
 * condition holds. OnSlowTick is called by hand where a reconnect is wanted. The tests check
 * MeteredNames, TakeChanged (a flag that reading clears) and TakeMessage (status text handed out
 * once).
 */
#include "links/NetworkManagerClient.h"

#include "tests/support/NetworkManagerNames.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Requirements.h"
#include "tests/support/WatchingBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using darvik::test::CBusMock;
using darvik::test::CPrivateBus;
using darvik::test::CWatchingBackend;

namespace {

using darvik::test::nm::DEVICE;
using darvik::test::nm::MOCK;
using darvik::test::nm::MOCK_PATH;
using darvik::test::nm::NM;
using darvik::test::nm::NM_PATH;
using darvik::test::nm::PROPERTIES;

using Names = std::vector<std::string>;

// A NetworkManager from python3-dbusmock's template on a private bus that the client takes
// for the system bus, and the client served by the backend's watches.
class NetworkManagerTest : public ::testing::Test {
protected:
    // Only the bus is started here; each test starts NetworkManager itself, so a test can begin
    // without it.
    void SetUp() override {
        DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
        const std::string started = m_bus.Start();
        ASSERT_EQ(started, "");
    }
    // Stops the client while every member is still alive, before the members are destroyed in
    // reverse order.
    void TearDown() override { m_client.Stop(); }

    void StartNetworkManager() { ASSERT_EQ(m_nm.Start(), ""); }

    // An Ethernet device of the template with its IP interface set and, unless `metered` is
    // negative, a Metered property added (the template's devices have none).
    std::string AddDevice(const char* device, const char* interface, int metered) {
        // The template puts the device at NM_PATH/Devices/<device>, which is the path rebuilt
        // below. IpInterface is set because the client's names follow it, as
        // FlipsAndRenamesWhileRunning shows.
        EXPECT_EQ(m_nm.Call(MOCK_PATH, MOCK, "AddEthernetDevice", "ssi", device, interface, 100), "");
        const std::string path = std::string(NM_PATH) + "/Devices/" + device;
        EXPECT_EQ(m_nm.Call(path.c_str(), PROPERTIES, "Set", "ssv", DEVICE, "IpInterface", "s", interface),
                  "");
        if (metered >= 0) {
            // The value is cast to unsigned because the property is sent with the D-Bus type "u".
            EXPECT_EQ(m_nm.Call(path.c_str(), MOCK, "AddProperty", "ssv", DEVICE, "Metered", "u",
                                static_cast<unsigned>(metered)),
                      "");
        }
        return path;
    }
    // Changes a property and sends PropertiesChanged, as NetworkManager does.
    void Update(const std::string& path, const char* name, const char* type, const void* value) {
        // The first character of type selects how value is read: 'u' means unsigned, anything else
        // a C string. UpdateProperties with one entry changes the property and emits
        // PropertiesChanged.
        const std::string failure = *type == 'u'
                                        ? m_nm.Call(path.c_str(), MOCK, "UpdateProperties", "sa{sv}", DEVICE,
                                                    1, name, "u", *static_cast<const unsigned*>(value))
                                        : m_nm.Call(path.c_str(), MOCK, "UpdateProperties", "sa{sv}", DEVICE,
                                                    1, name, "s", static_cast<const char*>(value));
        EXPECT_EQ(failure, "") << name;
    }
    void SetMetered(const std::string& path, unsigned metered) { Update(path, "Metered", "u", &metered); }
    // Removes the object, rewrites NetworkManager's Devices property as an array of zero paths or
    // one path (left[0]), then emits DeviceRemoved.
    void RemoveDevice(const std::string& path, const std::vector<std::string>& left) {
        EXPECT_EQ(m_nm.Call(MOCK_PATH, MOCK, "RemoveObject", "o", path.c_str()), "");
        const std::string failure =
            left.empty()
                ? m_nm.Call(NM_PATH, PROPERTIES, "Set", "ssv", NM, "Devices", "ao", 0)
                : m_nm.Call(NM_PATH, PROPERTIES, "Set", "ssv", NM, "Devices", "ao", 1, left[0].c_str());
        EXPECT_EQ(failure, "");
        EXPECT_EQ(
            m_nm.Call(NM_PATH, MOCK, "EmitSignal", "sssav", NM, "DeviceRemoved", "o", 1, "o", path.c_str()),
            "");
    }

    bool Settled() {
        // Waits until IsSettled holds, serving watches and calling OnTick between checks, with 30
        // passed as the limit.
        return m_backend.RunUntil([&] { return m_client.IsSettled(); }, 30, [&] { m_client.OnTick(); });
    }
    // Waits for the client's next message.
    std::string MessageComes() {
        // Polls TakeMessage until it is non-empty; since taking clears the message, the returned
        // text is the one consumed.
        std::string message;
        EXPECT_TRUE(m_backend.RunUntil(
            [&] {
                message = m_client.TakeMessage();
                return !message.empty();
            },
            30, [&] { m_client.OnTick(); }));
        return message;
    }
    // Waits until the client's metered names are `names`, with the change noted.
    bool NamesBecome(const Names& names) {
        // The && short-circuits, so the changed flag is taken only once the names match; a
        // successful wait also consumes that flag.
        return m_backend.RunUntil([&] { return m_client.MeteredNames() == names && m_client.TakeChanged(); },
                                  30, [&] { m_client.OnTick(); });
    }

    // Members are built in declaration order: m_nm refers to m_bus, so m_bus must come first.
    CWatchingBackend m_backend;
    CPrivateBus m_bus{CPrivateBus::SYSTEM_BUS};
    CBusMock m_nm{m_bus, "networkmanager", NM};
    CNetworkManagerClient m_client;
};

} // namespace

// Only values 1 and 3 count as metered, which gives usb0 and wwan0 in name order. Values 0, 2 and
// 4, a missing property, a string-typed Metered, a 16-character name and a name containing '/' are
// all passed over. The changed flag is set once, and there is no message.
TEST_F(NetworkManagerTest, DevicesMeteredAtStart) {
    StartNetworkManager();
    // NMMetered: 0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no.
    AddDevice("yes", "wwan0", 1);
    AddDevice("guessyes", "usb0", 3);
    AddDevice("no", "eth0", 2);
    AddDevice("guessno", "eth1", 4);
    AddDevice("unknown", "eth2", 0);
    AddDevice("without", "eth3", -1);
    // Wrong types and names no link can have are passed over.
    const std::string text = AddDevice("text", "eth4", -1);
    EXPECT_EQ(m_nm.Call(text.c_str(), MOCK, "AddProperty", "ssv", DEVICE, "Metered", "s", "yes"), "");
    AddDevice("long", "abcdefghijklmnop", 1);
    AddDevice("slash", "a/b", 1);

    m_client.Start();
    EXPECT_GE(m_backend.Watches(), 1u) << "the connection is served through a watch";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_client.MeteredNames(), (Names{"usb0", "wwan0"}));
    EXPECT_TRUE(m_client.TakeChanged());
    EXPECT_FALSE(m_client.TakeChanged());
    EXPECT_EQ(m_client.TakeMessage(), "");
}

// wlan0 goes through Metered 4, 1, 2 and 3, joining and leaving the names each time. Renaming the
// modem replaces wwan0 with wwan1, and removing it drops wwan1. A device added while running
// counts only once its Metered becomes 1.
TEST_F(NetworkManagerTest, FlipsAndRenamesWhileRunning) {
    StartNetworkManager();
    const std::string wlan = AddDevice("wifi", "wlan0", 4);
    const std::string modem = AddDevice("modem", "wwan0", 1);
    m_client.Start();
    ASSERT_TRUE(NamesBecome({"wwan0"}));

    SetMetered(wlan, 1);
    ASSERT_TRUE(NamesBecome({"wlan0", "wwan0"})) << "becomes metered later";
    SetMetered(wlan, 2);
    ASSERT_TRUE(NamesBecome({"wwan0"})) << "metered to not";
    SetMetered(wlan, 3);
    ASSERT_TRUE(NamesBecome({"wlan0", "wwan0"})) << "and back";

    Update(modem, "IpInterface", "s", "wwan1");
    ASSERT_TRUE(NamesBecome({"wlan0", "wwan1"})) << "a renamed link leaves under its old name";

    RemoveDevice(modem, {wlan});
    ASSERT_TRUE(NamesBecome({"wlan0"})) << "a device removed";

    // A device added while running, made metered afterwards.
    EXPECT_EQ(m_nm.Call(MOCK_PATH, MOCK, "AddEthernetDevice", "ssi", "tether", "usb0", 100), "");
    const std::string tether = std::string(NM_PATH) + "/Devices/tether";
    EXPECT_EQ(m_nm.Call(tether.c_str(), MOCK, "AddProperty", "ssv", DEVICE, "Metered", "u", 0u), "");
    Update(tether, "IpInterface", "s", "usb0");
    SetMetered(tether, 1);
    ASSERT_TRUE(NamesBecome({"usb0", "wlan0"}));
    EXPECT_EQ(m_client.TakeMessage(), "");
}

// Without NetworkManager the client settles with no names and says so once; a slow tick does not
// repeat the message. After NetworkManager starts, a Metered change on a new device reaches the
// client. When it stops, the last names stay without a change being flagged. A restarted
// NetworkManager with no devices empties the names.
TEST_F(NetworkManagerTest, NetworkManagerMissingAtStartAndAppearingLater) {
    m_client.Start();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_client.MeteredNames(), Names{});
    const std::string message = m_client.TakeMessage();
    EXPECT_NE(message.find("NetworkManager is not running"), std::string::npos) << message;
    m_client.OnSlowTick();
    EXPECT_TRUE(Settled());
    EXPECT_EQ(m_client.TakeMessage(), "") << "said once";

    StartNetworkManager();
    // The device comes after NetworkManager's name: its Metered is announced by the signal.
    const std::string modem = AddDevice("modem", "wwan0", 0);
    SetMetered(modem, 1);
    ASSERT_TRUE(NamesBecome({"wwan0"})) << "the selection follows NetworkManager once it starts";

    m_nm.Stop();
    const std::string stopped = MessageComes();
    EXPECT_NE(stopped.find("NetworkManager is not running"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("last reported as metered go on counting"), std::string::npos) << stopped;
    EXPECT_EQ(m_client.MeteredNames(), Names{"wwan0"}) << "NetworkManager stopping changes nothing";
    EXPECT_FALSE(m_client.TakeChanged());

    // A new NetworkManager's word counts once it has told of its devices: it lists none.
    StartNetworkManager();
    ASSERT_TRUE(NamesBecome({}));
    SetMetered(AddDevice("modem", "wwan0", 0), 1);
    ASSERT_TRUE(NamesBecome({"wwan0"}));
}

// When the bus goes away, the client reports it, keeps the last names, and drops its watches.
// Reconnect attempts while the bus is down stay silent. After the bus returns, a slow tick
// reconnects; the names are the same, so no change is flagged.
TEST_F(NetworkManagerTest, TheBusGoingAwayWhileRunning) {
    StartNetworkManager();
    AddDevice("modem", "wwan0", 1);
    m_client.Start();
    ASSERT_TRUE(NamesBecome({"wwan0"}));

    m_bus.Stop();
    m_nm.Stop();
    const std::string message = MessageComes();
    EXPECT_NE(message.find("system bus went away"), std::string::npos) << message;
    EXPECT_NE(message.find("last reported as metered go on counting"), std::string::npos) << message;
    EXPECT_EQ(m_client.MeteredNames(), Names{"wwan0"}) << "the bus going away changes nothing";
    EXPECT_FALSE(m_client.TakeChanged());
    EXPECT_EQ(m_backend.Watches(), 0u) << "the lost connection is no longer watched";
    m_client.OnSlowTick();
    m_client.OnTick();
    EXPECT_EQ(m_client.TakeMessage(), "") << "a failed attempt to reconnect says nothing more";

    // The bus comes back; the next slow tick connects again.
    ASSERT_EQ(m_bus.Start(), "");
    StartNetworkManager();
    AddDevice("modem", "wwan0", 1);
    m_client.OnSlowTick();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_client.MeteredNames(), Names{"wwan0"});
    EXPECT_FALSE(m_client.TakeChanged()) << "NetworkManager says what it said before";
}

// Without a system bus at Start, the client reports "no system bus" once. A slow tick after the
// bus appears connects it, and Metered 3 counts as metered.
TEST_F(NetworkManagerTest, NoSystemBusAtAll) {
    m_bus.Stop();
    m_client.Start();
    const std::string message = m_client.TakeMessage();
    EXPECT_NE(message.find("no system bus"), std::string::npos) << message;
    EXPECT_EQ(m_client.MeteredNames(), Names{});
    m_client.OnSlowTick();
    EXPECT_EQ(m_client.TakeMessage(), "") << "said once";

    ASSERT_EQ(m_bus.Start(), "");
    StartNetworkManager();
    AddDevice("modem", "wwan0", 3);
    m_client.OnSlowTick();
    ASSERT_TRUE(NamesBecome({"wwan0"}));
}

TEST_F(NetworkManagerTest, ServedByTheTickWhereTheBackendCannotWatch) {
    // With watches refused, the client is served only through OnTick, so it registers no watch yet
    // still follows the change.
    m_backend.RefuseWatches();
    StartNetworkManager();
    const std::string modem = AddDevice("modem", "wwan0", 2);
    m_client.Start();
    EXPECT_EQ(m_backend.Watches(), 0u);
    ASSERT_TRUE(Settled());
    SetMetered(modem, 1);
    ASSERT_TRUE(NamesBecome({"wwan0"}));
}

// The matches take the devices' own property changes only: an access point's strength and a
// Wi-Fi device's other interfaces never reach the client. Had they been delivered, they would
// have been processed before the flip sent after them.
TEST_F(NetworkManagerTest, OtherSignalsNeverWakeTheClient) {
    StartNetworkManager();
    const std::string modem = AddDevice("modem", "wwan0", 2);
    std::string wifi = std::string(NM_PATH) + "/Devices/wifi";
    EXPECT_EQ(m_nm.Call(MOCK_PATH, MOCK, "AddWiFiDevice", "ssi", "wifi", "wlan0", 100), "");
    EXPECT_EQ(m_nm.Call(MOCK_PATH, MOCK, "AddAccessPoint", "ssssuuuyu", wifi.c_str(), "ap", "cafe",
                        "11:22:33:44:55:66", 2u, 2437u, 54000u, 50, 0u),
              "");
    m_client.Start();
    ASSERT_TRUE(Settled());
    // Processed() counts what the client has handled. Ten strength and ten bitrate changes plus
    // the flip would make 21 if all were delivered, so staying below 20 shows that unrelated
    // signals are filtered out.
    const std::uint64_t before = m_client.Processed();
    constexpr int SIGNALS = 20;
    for (int i = 0; i < SIGNALS / 2; ++i) {
        EXPECT_EQ(m_nm.Call("/org/freedesktop/NetworkManager/AccessPoint/ap", MOCK, "UpdateProperties",
                            "sa{sv}", "org.freedesktop.NetworkManager.AccessPoint", 1, "Strength", "y",
                            40 + i),
                  "");
        EXPECT_EQ(m_nm.Call(wifi.c_str(), MOCK, "UpdateProperties", "sa{sv}",
                            "org.freedesktop.NetworkManager.Device.Wireless", 1, "Bitrate", "u", 1000u + i),
                  "");
    }
    SetMetered(modem, 1);
    ASSERT_TRUE(NamesBecome({"wwan0"}));
    EXPECT_LT(m_client.Processed() - before, static_cast<std::uint64_t>(SIGNALS));
}
