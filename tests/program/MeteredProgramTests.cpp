// The real program with Links=metered, in a namespace of its own with a tap link for a modem,
// and NetworkManager mocked on a private system bus: what today's file holds after flips of
// Metered and after a restart during a metered connection.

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
#include <memory>
#include <string>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

using nm::DEVICE;
using nm::MOCK;
using nm::NM;
using nm::NO;
using nm::YES;

constexpr const char* DEVICE_PATH = "/org/freedesktop/NetworkManager/Devices/modem";
// What standard error says while the modem is counted, and while it is not.
constexpr const char* COUNTED = "counting: wwan0\n";
constexpr const char* UNCOUNTED = "counting: no link; no link yet for: metered\n";

class MeteredProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(PrivateBusMissing());
        m_rig = std::make_unique<CTunRig>();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_modem = m_rig->AddTap("wwan0");
        ASSERT_GE(m_modem, 0) << m_rig->Error();
        ASSERT_EQ(m_bus.Start(), "");
        ASSERT_EQ(m_nm.Start(), "");
        ASSERT_EQ(m_nm.Call("/org/freedesktop", MOCK, "AddEthernetDevice", "ssi", "modem", "wwan0", 100), "");
        ASSERT_EQ(m_nm.Call(DEVICE_PATH, "org.freedesktop.DBus.Properties", "Set", "ssv", DEVICE,
                            "IpInterface", "s", "wwan0"),
                  "");
        mkdir((m_dir.Path() + "/config").c_str(), 0700);
        WriteText(m_dir.Path() + "/config/darvik.ini", "[Init]\r\nLinks=metered\r\n");
    }

    void AddMetered(unsigned metered) {
        ASSERT_EQ(m_nm.Call(DEVICE_PATH, MOCK, "AddProperty", "ssv", DEVICE, "Metered", "u", metered), "");
    }
    // NetworkManager changes Metered and says so; the traffic waits until the program took it.
    void SetMetered(CProgram& program, unsigned metered) {
        const char* line = metered == YES ? COUNTED : UNCOUNTED;
        const std::size_t said = Occurrences(program.Errors(), line);
        ASSERT_EQ(
            m_nm.Call(DEVICE_PATH, MOCK, "UpdateProperties", "sa{sv}", DEVICE, 1, "Metered", "u", metered),
            "");
        WaitForLine(program, line, said);
    }
    // Waits for the line that says the program took a change (more than `said` of them), then
    // for the collection pass after it, which begins or ends the modem's count: the line comes
    // as the selection changes, before that pass.
    void WaitForLine(CProgram& program, const char* line, std::size_t said = 0) {
        ASSERT_TRUE(WaitFor([&] { return Occurrences(program.Errors(), line) > said; }, 10s))
            << "no line " << line << program.Errors();
        SleepOverCollectionPass();
    }
    void Carry(std::uint64_t received, std::uint64_t sent) {
        ASSERT_TRUE(m_rig->Receive(m_modem, received) && m_rig->Send(m_modem, sent)) << m_rig->Error();
    }
    std::unique_ptr<CProgram> StartProgram() {
        return std::make_unique<CProgram>(DARVIK_PROGRAM, m_dir.Path(), ServiceEnvironment(m_dir.Path()));
    }
    std::string Today() { return Counts(ReadText(m_dir.Path() + "/darvik." + TodayText() + ".txt")); }

    std::unique_ptr<CTunRig> m_rig;
    int m_modem = -1;
    CPrivateBus m_bus{CPrivateBus::SYSTEM_BUS};
    CBusMock m_nm{m_bus, "networkmanager", NM};
    CTempDir m_dir;
};

} // namespace

TEST_F(MeteredProgramTest, OnlyTheMeteredTimesTrafficIsInTodaysFile) {
    AddMetered(NO);
    Carry(50000, 5000); // before the program: never counted
    auto program = StartProgram();
    WaitForLine(*program, UNCOUNTED);
    Carry(3000, 300); // at home: free
    SetMetered(*program, YES);
    Carry(7000, 700);
    SleepOverCollectionPass();
    SetMetered(*program, NO);
    Carry(5000, 500);
    SetMetered(*program, YES);
    Carry(1000, 100);
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    ASSERT_EQ(program->Wait(10), 0) << program->Errors();
    EXPECT_EQ(Today(), "8000\r\n800\r\n");
    const std::string errors = program->Errors();
    EXPECT_NE(errors.find("counting: no link; no link yet for: metered\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("counting: wwan0\n"), std::string::npos) << errors;
}

TEST_F(MeteredProgramTest, ARestartDuringAMeteredConnectionCountsEveryByteOnce) {
    AddMetered(YES);
    Carry(40000, 4000); // since boot, before the program
    auto program = StartProgram();
    WaitForLine(*program, COUNTED);
    Carry(100000, 20000);
    // The crash must come after a save: the first one, 30 s after the start.
    EXPECT_TRUE(WaitFor([&] { return Today() == "100000\r\n20000\r\n"; }, 45s)) << "no save";
    ASSERT_EQ(Today(), "100000\r\n20000\r\n");
    Carry(7000, 300); // after the save
    SleepOverCollectionPass();
    program->Signal(SIGKILL);
    bool signaled = false;
    program->Wait(5, &signaled);
    ASSERT_TRUE(signaled);
    Carry(900, 90); // while no program runs: the connection goes on

    program = StartProgram();
    WaitForLine(*program, COUNTED);
    Carry(5000, 400);
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    ASSERT_EQ(program->Wait(10), 0) << program->Errors();
    EXPECT_EQ(Today(), "112900\r\n20790\r\n");
}
