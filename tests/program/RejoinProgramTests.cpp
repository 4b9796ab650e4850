// The real program with a point-to-point link (tun) that leaves the selection while it exists
// and joins again: renamed out of Links=ppp* and back, made metered yes, no, yes by a
// NetworkManager mocked on a private system bus, and NetworkManager or the bus itself going away
// and coming back. Today's file holds exactly what the link carried while it was selected, by
// the kernel's own counts. Each step waits for the line the program writes when the links it
// counts change.

#include "tests/program/Program.h"
#include "tests/support/NetworkManagerNames.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

using namespace darvik::test;

namespace {

using nm::DEVICE;
using nm::MOCK;
using nm::NM;
using nm::NO;
using nm::YES;

constexpr const char* DEVICE_PATH = "/org/freedesktop/NetworkManager/Devices/modem";
constexpr const char* COUNTED = "counting: ppp0\n";
constexpr const char* NONE_METERED = "counting: no link; no link yet for: metered\n";

class RejoinProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        m_rig = std::make_unique<CTunRig>();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_ppp = m_rig->AddLink("ppp0");
        ASSERT_GE(m_ppp, 0) << m_rig->Error();
        mkdir((m_dir.Path() + "/config").c_str(), 0700);
    }
    void TearDown() override {
        m_program.reset();
        m_nm.reset();
        m_bus.reset();
    }

    void StartProgram(const std::string& links) {
        WriteText(m_dir.Path() + "/config/darvik.ini", "[Init]\r\nLinks=" + links + "\r\n");
        m_program =
            std::make_unique<CProgram>(DARVIK_PROGRAM, m_dir.Path(), ServiceEnvironment(m_dir.Path()));
    }
    // The bus and NetworkManager with a device whose IP interface is the dial-up link.
    void StartNetworkManager(unsigned metered) {
        if (!m_bus) {
            m_bus = std::make_unique<CPrivateBus>(CPrivateBus::SYSTEM_BUS);
            ASSERT_EQ(m_bus->Start(), "");
            m_nm = std::make_unique<CBusMock>(*m_bus, "networkmanager", NM);
        }
        ASSERT_EQ(m_nm->Start(), "");
        AddDevice(metered);
    }
    void AddDevice(unsigned metered) {
        ASSERT_EQ(m_nm->Call("/org/freedesktop", MOCK, "AddEthernetDevice", "ssi", "modem", "ppp0", 100), "");
        ASSERT_EQ(m_nm->Call(DEVICE_PATH, "org.freedesktop.DBus.Properties", "Set", "ssv", DEVICE,
                             "IpInterface", "s", "ppp0"),
                  "");
        ASSERT_EQ(m_nm->Call(DEVICE_PATH, MOCK, "AddProperty", "ssv", DEVICE, "Metered", "u", 0u), "");
        SetMetered(metered);
    }
    // NetworkManager changes Metered and says so.
    void SetMetered(unsigned metered) {
        ASSERT_EQ(
            m_nm->Call(DEVICE_PATH, MOCK, "UpdateProperties", "sa{sv}", DEVICE, 1, "Metered", "u", metered),
            "");
    }
    // Waits until standard error holds `text` after what was waited for last.
    bool Said(const std::string& text) {
        std::size_t at = std::string::npos;
        if (!WaitFor([&] { return (at = m_program->Errors().find(text, m_said)) != std::string::npos; },
                     std::chrono::seconds(45)))
            return false;
        m_said = at + text.size();
        return true;
    }
    // Waits for a line that tells of a change of the metered links, and then for the collection
    // thread to decide by it: it does so at its next sample, up to 500 ms after the line, and
    // nothing it shows tells of that.
    bool MeteredSaid(const std::string& text) {
        if (!Said(text))
            return false;
        SleepOverCollectionPass();
        return true;
    }
    // Carries traffic on the link: counted while it is selected, and what it carried while out
    // noted, so the expected figures come from the kernel's counts.
    void Carry(std::uint64_t received, std::uint64_t sent, bool counted) {
        ASSERT_TRUE(m_rig->Receive(m_ppp, received) && m_rig->Send(m_ppp, sent)) << m_rig->Error();
        if (!counted) {
            m_outReceived += received;
            m_outSent += sent;
        }
    }
    // Ends the program with a save, once its samples have taken the last traffic in (it samples
    // every 500 ms, and nothing it shows tells of a sample); today's file against the kernel.
    void EndAndCompare() {
        SleepOverCollectionPass();
        m_program->Signal(SIGTERM);
        ASSERT_EQ(m_program->Wait(10), 0) << m_program->Errors();
        std::uint64_t received = 0, sent = 0;
        ASSERT_TRUE(CTunRig::KernelCounts(m_rig->Ifindex(m_ppp), received, sent));
        const std::string expected =
            std::to_string(received - m_outReceived) + "\r\n" + std::to_string(sent - m_outSent) + "\r\n";
        EXPECT_EQ(Counts(ReadText(m_dir.Path() + "/darvik." + TodayText() + ".txt")), expected)
            << "the kernel counted " << received << "/" << sent << ", " << m_outReceived << "/" << m_outSent
            << " of it while out\n"
            << m_program->Errors();
    }

    std::unique_ptr<CTunRig> m_rig;
    int m_ppp = -1;
    CTempDir m_dir;
    std::unique_ptr<CProgram> m_program;
    std::unique_ptr<CPrivateBus> m_bus;
    std::unique_ptr<CBusMock> m_nm;
    std::size_t m_said = 0; // where in standard error Said looks on
    std::uint64_t m_outReceived = 0;
    std::uint64_t m_outSent = 0;
};

} // namespace

TEST_F(RejoinProgramTest, RenamedOutOfThePatternAndBack) {
    Carry(1000, 100, true); // before the program: a point-to-point link counts whole
    StartProgram("ppp*");
    ASSERT_TRUE(Said(COUNTED));
    Carry(12400, 1240, true);
    ASSERT_TRUE(m_rig->Rename(m_ppp, "tmp0")) << m_rig->Error();
    ASSERT_TRUE(Said("counting: no link; no link yet for: ppp*\n"));
    Carry(3000, 300, false);
    ASSERT_TRUE(m_rig->Rename(m_ppp, "ppp0")) << m_rig->Error();
    ASSERT_TRUE(Said(COUNTED));
    Carry(100, 50, true);
    EndAndCompare();
}

TEST_F(RejoinProgramTest, MeteredYesNoYes) {
    DARVIK_REQUIRE(PrivateBusMissing());
    StartNetworkManager(YES);
    Carry(1000, 100, true);
    StartProgram("metered");
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(12400, 1240, true);
    SetMetered(NO);
    ASSERT_TRUE(MeteredSaid(NONE_METERED));
    Carry(3000, 300, false);
    SetMetered(YES);
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(100, 50, true);
    EndAndCompare();
}

// While NetworkManager is away its metered links go on counting; the new one's word counts
// once it has listed its devices (none at first, as the mock starts).
TEST_F(RejoinProgramTest, NetworkManagerRestarted) {
    DARVIK_REQUIRE(PrivateBusMissing());
    StartNetworkManager(YES);
    StartProgram("metered");
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(12400, 1240, true);
    m_nm->Stop();
    ASSERT_TRUE(Said("NetworkManager is not running; the links it last reported as metered go on counting"));
    Carry(2000, 200, true);
    ASSERT_EQ(m_nm->Start(), "");
    ASSERT_TRUE(MeteredSaid(NONE_METERED));
    AddDevice(YES);
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(100, 50, true);
    EndAndCompare();
}

// The bus daemon is killed, NetworkManager with it; the program connects again within 30 s.
TEST_F(RejoinProgramTest, TheBusKilledAndStartedAgain) {
    DARVIK_REQUIRE(PrivateBusMissing());
    StartNetworkManager(YES);
    StartProgram("metered");
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(12400, 1240, true);
    m_bus->Stop();
    m_nm->Stop();
    ASSERT_TRUE(Said("the system bus went away; the links NetworkManager last reported as metered"));
    Carry(2000, 200, true);
    ASSERT_EQ(m_bus->Start(), "");
    StartNetworkManager(NO);
    // Said only once the program has connected again and read the device.
    ASSERT_TRUE(MeteredSaid(NONE_METERED));
    Carry(3000, 300, false);
    SetMetered(YES);
    ASSERT_TRUE(MeteredSaid(COUNTED));
    Carry(100, 50, true);
    EndAndCompare();
}
