// The installer's window through the desktop's accessibility bus, driven the way a screen reader
// drives it: the accessible tree of each page and dialog (roles, names, states, places), the
// installation started by "立即安装"'s action with the progress followed to 100, the custom page's
// focus and check-box events, the exit dialog answered by name, and when the bridge runs at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer_driver.h"

namespace e2e {
namespace {

using testsupport::ChildProgram;

constexpr char kApplication[] = "lumetravox-installer";
constexpr char kExitQuestion[] = "您确定要退出安装吗？";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of a printed tree that describes the object with this accessible id.
std::string LineOf(const std::string& output, const std::string& id) {
  for (const std::string& line : Lines(output))
    if (line.rfind("  ", 0) == 0 && line.find(" #" + id + " ") != std::string::npos) return line;
  return "";
}

class AccessibilityE2eTest : public InstallerE2eTest {
 protected:
  void TearDown() override {
    // The launcher ends the accessibility bus it started (and with it the registry) when asked to
    // end; killed, it would leave them running.
    if (launcher_ && launcher_->Pid() > 0) {
      kill(launcher_->Pid(), SIGTERM);
      EXPECT_GE(launcher_->Finish(10), 0) << launcher_->Output();
    }
    InstallerE2eTest::TearDown();
  }

  void SetUp() override {
    InstallerE2eTest::SetUp();
    if (HasFatalFailure()) return;
    // A session bus of the test's own; the installer, the launcher and the driver all find it
    // through the environment they inherit.
    sessionBus_ =
        std::make_unique<ChildProgram>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                "--address=unix:tmpdir=/tmp", "--print-address=1"},
                                       Display());
    const std::string address = sessionBus_->WaitFor("unix:", 10);
    ASSERT_FALSE(address.empty()) << sessionBus_->Output();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    // The launcher keeps its IsEnabled setting in memory instead of the user's settings.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    launcher_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, Display());
    ASSERT_TRUE(WaitForSessionName("org.a11y.Bus")) << launcher_->Output();
  }

  // Runs the session bus's dbus-send; its output.
  std::string DbusSend(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"dbus-send", "--session", "--print-reply"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProgram send(command, Display());
    send.Finish(10);
    return send.Output();
  }

  bool WaitForSessionName(const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string reply = DbusSend({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", "string:" + name});
      if (reply.find("boolean true") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // What the desktop says about accessibility, as a settings panel or Orca sets it.
  void SetSessionFlag(const std::string& property, bool on) {
    const std::string reply = DbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                        "string:org.a11y.Status", "string:" + property,
                                        std::string("variant:boolean:") + (on ? "true" : "false")});
    ASSERT_EQ(reply.find("Error"), std::string::npos) << reply;
  }

  // Runs the driver's steps; its output, printed into the test's log as well. The test fails when
  // a step failed.
  std::string Drive(const std::vector<std::string>& steps, int seconds = 120) {
    std::vector<std::string> command{"/usr/bin/python3", LUMETRAVOX_ATSPI_DRIVER};
    command.insert(command.end(), steps.begin(), steps.end());
    ChildProgram driver(command, Display());
    const int code = driver.Finish(seconds);
    const std::string output = driver.Output();
    std::cout << output << std::flush;
    EXPECT_EQ(code, 0) << output;
    return output;
  }

  std::unique_ptr<ChildProgram> sessionBus_;
  std::unique_ptr<ChildProgram> launcher_;
};

// The object's line says it is at the control's place in the skin's layout, in window coordinates
// and, moved by the window's place, on the screen.
void ExpectAtItsPlace(const std::string& output, const std::string& id, int page = 0) {
  const std::string line = LineOf(output, id);
  const SkinUI::Rect rect = ControlRect(kMainMarkup, id, page);
  std::ostringstream window;
  window << " window " << rect.left << "," << rect.top << " " << rect.Width() << "x" << rect.Height();
  EXPECT_NE(line.find(window.str()), std::string::npos) << id << ": " << line;
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(output, frame, std::regex(R"(frame "澜音工坊" \[[^\]]*\] screen (\d+),(\d+) 600x400)")))
      << output;
  std::ostringstream screen;
  screen << " screen " << rect.left + std::stoi(frame[1]) << "," << rect.top + std::stoi(frame[2]) << " ";
  EXPECT_NE(line.find(screen.str()), std::string::npos) << id << ": " << line;
}

TEST_F(AccessibilityE2eTest, TheWelcomePageInstallsThroughItsActionAndTheProgressRisesTo100) {
  // A setup that takes its time, so the progress has steps to tell.
  UseSetupScenario(
      "install\nwrite Progress=0.25\\r\\n\npause 400\nwrite Progress=0.5\\r\\n\npause 400\n"
      "write Progress=0.75\\r\\n\npause 400\n"
      "write InstPath=${DIR}\\r\\nExePath=${DIR}/lumetravox.exe\\r\\nState=Success\\r\\n\n");
  std::unique_ptr<ChildProgram> installer = StartInstaller({"-a11y=true"});
  const std::string output =
      Drive({"app",   kApplication, "60",     "window", "frame",       "澜音工坊", "30",    "tree",
             "press", "立即安装",   "window", "frame",  "#installPrg", "30",       "value", "#installPrg",
             "100",   "60",         "window", "frame",  "立即体验",    "30",       "tree"});

  // The welcome page: the frame and exactly its four buttons, each where the layout puts it.
  EXPECT_TRUE(std::regex_search(
      output,
      std::regex(
          R"(\nframe "澜音工坊" \[active, enabled, sensitive, showing, visible\] screen \d+,\d+ 600x400 window 0,0 600x400\n)"
          R"(  push button "最小化" #minbtn \[.*\n)"
          R"(  push button "关闭" #closebtn \[.*\n)"
          R"(  push button "立即安装" #defaultInstallBtn \[enabled, focusable, sensitive, showing, visible\] .* action=press\n)"
          R"(  push button "自定义安装" #customeBtn \[.*\n)")))
      << output;
  for (const char* id : {"minbtn", "closebtn", "defaultInstallBtn", "customeBtn"}) ExpectAtItsPlace(output, id);

  // The progress, as its events told it: never back, up to 100.
  std::smatch values;
  ASSERT_TRUE(std::regex_search(output, values, std::regex(R"(\nvalues ([0-9 ]+)\n)"))) << output;
  std::istringstream numbers(values[1].str());
  std::vector<int> seen;
  for (int value = 0; numbers >> value;) seen.push_back(value);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << values[1];
  EXPECT_EQ(seen.back(), 100) << values[1];
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int value) { return value > 0 && value < 100; }))
      << "no step on the way: " << values[1];

  // The finished page, and the product really installed.
  EXPECT_NE(LineOf(output, "openProduceBtn").find("push button \"立即体验\""), std::string::npos) << output;
  EXPECT_NE(LineOf(output, "bTitleLbl3").find("label \"澜音工坊\""), std::string::npos) << output;
  EXPECT_EQ(LineOf(output, "defaultInstallBtn").find("window 0,0"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(DefaultFolder()) / "lumetravox.exe"))
      << installer->Output();
}

TEST_F(AccessibilityE2eTest, TheCustomPageTellsFocusAndCheckBoxChanges) {
  std::unique_ptr<ChildProgram> installer = StartInstaller({"-a11y=true"});
  const std::string output = Drive({"app",
                                    kApplication,
                                    "60",
                                    "window",
                                    "frame",
                                    "澜音工坊",
                                    "30",
                                    "press",
                                    "#customeBtn",
                                    "expect",
                                    "object:state-changed:focused",
                                    "#customeInstallBtn",
                                    "10",
                                    "expect",
                                    "focus:",
                                    "#customeInstallBtn",
                                    "10",
                                    "tree",
                                    "press",
                                    "创建桌面快捷方式",
                                    "expect",
                                    "object:state-changed:checked",
                                    "#createDSCb",
                                    "10",
                                    "states",
                                    "#createDSCb",
                                    "states",
                                    "#createQSCb"});

  EXPECT_NE(output.find("event object:state-changed:focused from \"立即安装\" #customeInstallBtn detail1=1"),
            std::string::npos);
  EXPECT_NE(output.find("event object:state-changed:checked from \"创建桌面快捷方式\" #createDSCb detail1=0"),
            std::string::npos);
  // The page as the reader meets it: the folder field with its text, both boxes checked, the
  // install button focused.
  EXPECT_NE(LineOf(output, "installDirEdit").find("entry \"" + DefaultFolder() + "\""), std::string::npos) << output;
  EXPECT_NE(LineOf(output, "installDirEdit").find("text=\"" + DefaultFolder() + "\""), std::string::npos) << output;
  EXPECT_NE(
      LineOf(output, "createDSCb").find("check box \"创建桌面快捷方式\" #createDSCb [checkable, checked, enabled"),
      std::string::npos)
      << output;
  EXPECT_NE(LineOf(output, "customeInstallBtn").find("focused"), std::string::npos) << output;
  EXPECT_NE(LineOf(output, "backBtn").find("push button \"返回\""), std::string::npos) << output;
  EXPECT_TRUE(LineOf(output, "defaultInstallBtn").empty()) << "a control of the hidden welcome page is listed";
  for (const char* id : {"installDirEdit", "chDirBtn", "createDSCb", "createQSCb", "customeInstallBtn"})
    ExpectAtItsPlace(output, id, 1);
  // Toggled through its action: the one box only.
  EXPECT_NE(output.find("states #createDSCb: checkable, enabled, focusable, sensitive, showing, visible\n"),
            std::string::npos);
  EXPECT_NE(output.find("states #createQSCb: checkable, checked, enabled, focusable, sensitive, showing, visible\n"),
            std::string::npos);
}

TEST_F(AccessibilityE2eTest, TheExitDialogIsFoundAndAnsweredByName) {
  std::unique_ptr<ChildProgram> installer = StartInstaller({"-a11y=true"});
  const std::string output = Drive({"app",    kApplication, "60",        "window", "frame",  "澜音工坊",
                                    "30",     "press",      "#closebtn", "window", "dialog", kExitQuestion,
                                    "15",     "tree",       "press",     "否",     "gone",   "10",
                                    "window", "frame",      "澜音工坊",  "10",     "states", "#defaultInstallBtn"});
  EXPECT_TRUE(std::regex_search(
      output,
      std::regex(
          R"(\ndialog "消息框" \[active, enabled, modal, sensitive, showing, visible\] screen \d+,\d+ 360x180 window 0,0 360x180\n)"
          R"(  label "温馨提示" #captionLbl .*\n)"
          R"(  push button "关闭" #closebtn .*\n)"
          R"(  label "您确定要退出安装吗？" #textLbl .*\n)"
          R"(  push button "是" #okBtn \[enabled, focusable, sensitive, showing, visible\] .* action=press\n)"
          R"(  push button "否" #cancelBtn \[enabled, focusable, sensitive, showing, visible\] .* action=press\n)")))
      << output;
  EXPECT_EQ(installer->Finish(1), -1) << "the installer ended after 否";

  Drive({"app", kApplication, "10", "window", "frame", "澜音工坊", "10", "press", "#closebtn", "window", "dialog",
         kExitQuestion, "15", "press", "是"});
  EXPECT_EQ(installer->Finish(15), 0) << installer->Output();
}

// Whether the installer joins the accessibility bus: the desktop's two switches, and -a11y= over
// them.
TEST_F(AccessibilityE2eTest, JoinsTheBusExactlyWhenTheSessionOrTheSwitchSaysSo) {
  const struct {
    const char* flag;
    std::vector<std::string> arguments;
    bool exposed;
  } cases[] = {
      {nullptr, {}, false},
      {"IsEnabled", {}, true},
      {"ScreenReaderEnabled", {}, true},
      {"IsEnabled", {"-a11y=false"}, false},
      {nullptr, {"-a11y=true"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? c.flag : "nothing on") + (c.arguments.empty() ? "" : " " + c.arguments[0]));
    for (const char* flag : {"IsEnabled", "ScreenReaderEnabled"})
      SetSessionFlag(flag, c.flag && std::string(c.flag) == flag);
    std::unique_ptr<ChildProgram> installer = StartInstaller(c.arguments);
    // The bridge joins before the first frame is drawn, so a drawn window settles the question.
    ASSERT_FALSE(MainWindow(*installer).empty());
    if (c.exposed) {
      Drive({"app", kApplication, "30", "window", "frame", "澜音工坊", "10"});
    } else {
      Drive({"absent", kApplication, "3"});
    }
    installer.reset();
  }
}

}  // namespace
}  // namespace e2e
