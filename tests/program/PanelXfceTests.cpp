// The real program's item in a real panel: Debian's xfce4-panel with its status tray, whose
// plugin owns org.kde.StatusNotifierWatcher, under Xvfb on a private session bus. The panel's
// settings daemon and the bus get the test's own home, so nothing is written into the real one.

#include "tests/program/Program.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// One panel along the top with the status tray alone, on a white background.
constexpr const char* PANEL_CONFIG = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="1"/><value type="double" value="1"/>
        <value type="double" value="1"/><value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="uint" value="22"/>
    </property>
  </property>
</channel>
)";

// Sets a variable while it lives: the bus daemon and what it starts inherit the test's own.
class CScopedVariable {
public:
    CScopedVariable(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~CScopedVariable() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(ProgramInPanelTest, XfcePanelDrawsTheItemWithItsGauge) {
    DARVIK_REQUIRE(PrivateBusMissing());
    DARVIK_REQUIRE(ToolsMissing({"xfce4-panel", "xwd", "convert"}));
    DARVIK_REQUIRE(std::filesystem::exists(XFCONFD) ? ""
                                                    : std::string("needs xfconfd (Debian package xfconf)"));
    CTempDir dir;
    const std::string config = dir.Path() + "/config";
    std::filesystem::create_directories(config + "/xfce4/xfconf/xfce-perchannel-xml");
    std::filesystem::create_directories(dir.Path() + "/home");
    WriteText(config + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", PANEL_CONFIG);
    CScopedVariable home("HOME", dir.Path() + "/home");
    CScopedVariable configHome("XDG_CONFIG_HOME", config);
    CPrivateBus bus(CPrivateBus::SESSION_BUS);
    ASSERT_EQ(bus.Start(), "");
    Xvfb x(96);
    DARVIK_REQUIRE(x.Error());

    const std::vector<std::string> desktop = {"DISPLAY=" + x.Display(), "HOME=" + dir.Path() + "/home",
                                              "XDG_CONFIG_HOME=" + config, "SESSION_MANAGER",
                                              "NO_AT_BRIDGE=1"};
    CProgram xfconfd(std::vector<std::string>{XFCONFD}, dir.Path(), desktop);
    ASSERT_TRUE(bus.WaitForName("org.xfce.Xfconf", true, 10)) << xfconfd.Errors();
    // Without a window manager the tray would wait for one.
    CProgram panel(std::vector<std::string>{"/usr/bin/xfce4-panel", "--disable-wm-check"}, dir.Path(),
                   desktop);
    ASSERT_TRUE(bus.WaitForName("org.kde.StatusNotifierWatcher", true, 20)) << panel.Errors();

    // 85 % of the plan: the gauge 13 steps of 16, in the warning's orange.
    WriteText(dir.Path() + "/darvik." + TodayText() + ".txt", "8500000\r\n0\r\n");
    WriteText(config + "/darvik.ini", "[Init]\nLimit=10 MB\n");
    CProgram program(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));

    std::filesystem::create_directories(DARVIK_ARTIFACTS);
    const std::string shot = std::string(DARVIK_ARTIFACTS) + "/panel.png";
    // The panel's strip at the top: the tile's blue and the gauge's orange, as the item drew them.
    const auto count = [&](const char* colour) {
        const CommandResult result =
            RunOnDisplay(x.Display(), "convert " + shot + " txt:- | grep -c '" + colour + "'");
        return std::atoi(result.output.c_str());
    };
    const bool drawn = WaitFor(
        [&] {
            RunOnDisplay(x.Display(), "xwd -root -silent | convert xwd:- -crop 160x32+0+0 +repage " + shot);
            return count("#1E5AA8") > 20 && count("#FAA528") > 10;
        },
        20s);
    EXPECT_TRUE(drawn) << "blue " << count("#1E5AA8") << ", orange " << count("#FAA528") << "\n"
                       << program.Errors() << panel.Errors();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10), 0) << program.Errors();
}
