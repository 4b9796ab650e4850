// Links=metered over real links, with NetworkManager mocked on a private system bus: a tap
// link stands for a modem or a phone's hotspot, and NetworkManager says when it is metered.
// The traffic pauses around each change, so every sum is exact to the byte.

#include "links/LinkChoice.h"
#include "platform/pdh/LinkRules.h"
#include "platform/pdh/Pdh.h"

#include "tests/e2e/RigTest.h"
#include "tests/support/NetworkManagerNames.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/WatchingBackend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

using darvik::test::CBusMock;
using darvik::test::CPrivateBus;
using darvik::test::CTempDir;
using darvik::test::CWatchingBackend;

namespace {

using darvik::test::nm::DEVICE;
using darvik::test::nm::GUESS_YES;
using darvik::test::nm::MOCK;
using darvik::test::nm::MOCK_PATH;
using darvik::test::nm::NM;
using darvik::test::nm::NM_PATH;
using darvik::test::nm::NO;
using darvik::test::nm::PROPERTIES;
using darvik::test::nm::YES;

using Counts = std::pair<std::uint64_t, std::uint64_t>; // received, sent

// NMMetered: 1 yes, 2 no, 3 guess-yes.

// A rig with a tap link "wwan0", a NetworkManager mock on a private system bus, the link
// choice read from a profile of the test's own, and a query that decides by it.
class MeteredLinkTest : public RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
        ASSERT_EQ(m_bus.Start(), "");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        m_savedConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        m_out = open_memstream(&m_buffer, &m_size);
        ASSERT_NE(m_out, nullptr);
        m_modem = m_rig->AddTap("wwan0");
        ASSERT_GE(m_modem, 0) << m_rig->Error();
    }
    void TearDown() override {
        if (m_query != nullptr)
            PdhCloseQuery(m_query);
        m_choice.reset();
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (m_out != nullptr)
            std::fclose(m_out);
        std::free(m_buffer);
    }

    void StartNetworkManager() { ASSERT_EQ(m_nm.Start(), ""); }
    // The modem's device, its IP interface wwan0 and Metered as given.
    void AddModem(unsigned metered) {
        ASSERT_EQ(m_nm.Call(MOCK_PATH, MOCK, "AddEthernetDevice", "ssi", "modem", "wwan0", 100), "");
        ASSERT_EQ(m_nm.Call(m_device.c_str(), PROPERTIES, "Set", "ssv", DEVICE, "IpInterface", "s", "wwan0"),
                  "");
        ASSERT_EQ(m_nm.Call(m_device.c_str(), MOCK, "AddProperty", "ssv", DEVICE, "Metered", "u", metered),
                  "");
    }
    // NetworkManager changes Metered and says so; the selection follows.
    void SetMetered(unsigned metered) {
        const std::uint64_t generation = m_choice->Shared().Generation();
        ASSERT_EQ(m_nm.Call(m_device.c_str(), MOCK, "UpdateProperties", "sa{sv}", DEVICE, 1, "Metered", "u",
                            metered),
                  "");
        ASSERT_TRUE(SelectionMoves(generation));
    }
    bool SelectionMoves(std::uint64_t from) {
        return m_backend.RunUntil([&] { return m_choice->Shared().Generation() != from; }, 30,
                                  [&] { m_choice->OnTick(); });
    }

    // Starts the choice of `links` and opens the query on it.
    void Start(const std::string& links) {
        std::ofstream(m_dir.Path() + "/darvik.ini") << "[Init]\nLinks=" << links << "\n";
        m_choice = std::make_unique<CLinkChoice>(m_out);
        m_choice->Start();
        CLinkRules rules;
        rules.filter = m_choice->Filter();
        ASSERT_EQ(PdhOpenQueryWithRules(rules, &m_query), ERROR_SUCCESS);
        ASSERT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes empfangen").c_str(), 0, &m_received),
                  ERROR_SUCCESS);
        ASSERT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes gesendet").c_str(), 0, &m_sent), ERROR_SUCCESS);
    }
    Counts Sample() {
        PdhProcessEvents(m_query);
        EXPECT_EQ(PdhCollectQueryData(m_query), ERROR_SUCCESS);
        m_choice->OnTick();
        return {Large(m_received), Large(m_sent)};
    }
    std::uint64_t Large(HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
        return static_cast<std::uint64_t>(value.largeValue);
    }
    std::string Written() {
        std::fflush(m_out);
        return std::string(m_buffer, m_size);
    }

    CWatchingBackend m_backend;
    CPrivateBus m_bus{CPrivateBus::SYSTEM_BUS};
    CBusMock m_nm{m_bus, "networkmanager", NM};
    const std::string m_device = std::string(NM_PATH) + "/Devices/modem";
    CTempDir m_dir;
    std::string m_savedConfig;
    bool m_hadConfig = false;
    std::FILE* m_out = nullptr;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    int m_modem = -1;
    std::unique_ptr<CLinkChoice> m_choice;
    HQUERY m_query = nullptr;
    HCOUNTER m_received = nullptr;
    HCOUNTER m_sent = nullptr;
};

} // namespace

TEST_F(MeteredLinkTest, ALinkMeteredAtStartCountsFromItsFirstSample) {
    StartNetworkManager();
    AddModem(YES);
    Carry(m_modem, 9000, 900); // since boot, before the program: never counted
    Start("metered");
    EXPECT_EQ(Sample(), Counts(0, 0)) << "NetworkManager has not answered yet";
    ASSERT_TRUE(SelectionMoves(0));
    EXPECT_EQ(Sample(), Counts(0, 0)) << "a new connection reads 0 once";
    Carry(m_modem, 1500, 150);
    EXPECT_EQ(Sample(), Counts(1500, 150));
    Carry(m_modem, 42, 4200);
    EXPECT_EQ(Sample(), Counts(1542, 4350));
    EXPECT_NE(Written().find("counting: wwan0\n"), std::string::npos) << Written();
    EXPECT_EQ(m_choice->Line(), "counting: wwan0");
    EXPECT_EQ(m_choice->TakeMessage(), "");
}

TEST_F(MeteredLinkTest, OnlyTheBytesAfterEachFlipToMeteredCount) {
    StartNetworkManager();
    AddModem(NO);
    Start("metered");
    ASSERT_TRUE(m_backend.RunUntil([&] { return !m_choice->Line().empty(); }, 30, [&] { Sample(); }));
    Carry(m_modem, 3000, 300); // home Wi-Fi: free
    EXPECT_EQ(Sample(), Counts(0, 0));

    SetMetered(YES);
    EXPECT_EQ(Sample(), Counts(0, 0));
    Carry(m_modem, 700, 70);
    EXPECT_EQ(Sample(), Counts(700, 70));

    SetMetered(NO);
    EXPECT_EQ(Sample(), Counts(700, 70));
    Carry(m_modem, 5000, 500);
    EXPECT_EQ(Sample(), Counts(700, 70)) << "not metered: not counted, and what was counted stays";

    SetMetered(GUESS_YES);
    EXPECT_EQ(Sample(), Counts(0, 0)) << "a new connection";
    Carry(m_modem, 42, 420);
    EXPECT_EQ(Sample(), Counts(42, 420));
    // Carried while metered, after the last sample: it counts, up to the flip.
    Carry(m_modem, 60, 600);
    SetMetered(NO);
    EXPECT_EQ(Sample(), Counts(102, 1020));
    EXPECT_NE(Written().find("counting: no link; no link yet for: metered\n"), std::string::npos)
        << Written();
    EXPECT_NE(Written().find("counting: wwan0\n"), std::string::npos) << Written();
}

TEST_F(MeteredLinkTest, NetworkManagerStartingLaterIsFollowed) {
    Start("metered");
    EXPECT_EQ(Sample(), Counts(0, 0));
    std::string message;
    ASSERT_TRUE(m_backend.RunUntil([&] { return !(message = m_choice->TakeMessage()).empty(); }, 30,
                                   [&] { m_choice->OnTick(); }));
    EXPECT_NE(message.find("NetworkManager is not running"), std::string::npos) << message;
    Carry(m_modem, 800, 80);
    EXPECT_EQ(Sample(), Counts(0, 0));

    StartNetworkManager();
    AddModem(YES);
    // The device list is asked for as NetworkManager's name appears; the property added
    // afterwards comes with the next asking, at the latest at the 30 s tick.
    ASSERT_TRUE(m_backend.RunUntil([&] { return m_choice->Shared().Generation() != 0; }, 60,
                                   [&] {
                                       m_choice->OnTick();
                                       m_choice->OnSlowTick();
                                   }));
    EXPECT_EQ(Sample(), Counts(0, 0));
    Carry(m_modem, 250, 52);
    EXPECT_EQ(Sample(), Counts(250, 52));
}

// The metered links change only on NetworkManager's word: while it and the bus are away the
// modem goes on counting beside the other link.
TEST_F(MeteredLinkTest, TheBusGoingAwayKeepsTheMeteredLinksCounting) {
    const int ppp = Add("ppp0");
    StartNetworkManager();
    AddModem(YES);
    Start("metered ppp0");
    ASSERT_TRUE(SelectionMoves(0));
    EXPECT_EQ(Sample(), Counts(0, 0));
    Carry(m_modem, 1000, 100);
    Carry(ppp, 300, 30);
    EXPECT_EQ(Sample(), Counts(1300, 130));

    const std::uint64_t generation = m_choice->Shared().Generation();
    m_nm.Stop();
    m_bus.Stop();
    std::string message;
    ASSERT_TRUE(m_backend.RunUntil([&] { return !(message = m_choice->TakeMessage()).empty(); }, 30,
                                   [&] { m_choice->OnTick(); }));
    EXPECT_NE(message.find("last reported as metered go on counting"), std::string::npos) << message;
    EXPECT_EQ(Sample(), Counts(1300, 130));
    Carry(m_modem, 2000, 200);
    Carry(ppp, 50, 42);
    for (int tick = 0; tick < 4; ++tick) {
        m_choice->OnTick();
        m_choice->OnSlowTick(); // reconnection attempts to a bus that is not there
    }
    EXPECT_EQ(Sample(), Counts(3350, 372));
    EXPECT_EQ(m_choice->Shared().Generation(), generation) << "the selection stays";
    EXPECT_EQ(m_choice->TakeMessage(), "") << "said once";
}
