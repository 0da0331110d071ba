// The installer's window through the desktop's accessibility bus, driven the way a screen reader
// drives it: the accessible tree of each page and dialog (roles, names, states, places), the
// installation started by "立即安装"'s action with the progress followed to 100, the custom page's
// focus and check-box events, the exit dialog answered by name, actions the window no longer
// allows, when the bridge runs at all, and a session whose accessibility service never answers.
#include <gtest/gtest.h>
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
#include "support/a11y/hung_accessibility_service.h"
#include "support/a11y/private_session.h"
#include "support/scratch.h"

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

// The words of `text`: driver steps written as they read.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The line of a printed tree that describes the object with this accessible id.
std::string LineOf(const std::string& output, const std::string& id) {
  for (const std::string& line : Lines(output))
    if (line.rfind("  ", 0) == 0 && line.find(" #" + id + " ") != std::string::npos) return line;
  return "";
}

class AccessibilityE2eTest : public InstallerE2eTest {
 protected:
  void SetUp() override {
    InstallerE2eTest::SetUp();
    if (HasFatalFailure()) return;
    // A session of the test's own; the installer and the driver find it through the environment
    // they inherit.
    ASSERT_TRUE(session_.Start("", Display())) << session_.Error();
    setenv("DBUS_SESSION_BUS_ADDRESS", session_.Address().c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
  }

  // Waits until the log file holds `text`.
  static bool WaitForLog(const std::string& logFile, const std::string& text, int seconds = 10) {
    for (int waited = 0; waited < seconds * 10; ++waited) {
      if (testsupport::ReadFile(logFile).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The installer with its log lines going to `logFile`.
  std::unique_ptr<ChildProgram> StartInstallerWithLog(const std::string& logFile,
                                                      const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command{"/bin/sh", "-c", "log=$1; shift; exec \"$@\" 2>\"$log\"", "sh", logFile};
    const std::vector<std::string> installer = InstallerCommand(arguments);
    command.insert(command.end(), installer.begin(), installer.end());
    return std::make_unique<ChildProgram>(command, Display());
  }

  // The driver's steps that find the application and its main window, then `steps`.
  static std::vector<std::string> AtTheMainWindow(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"app", kApplication, "60", "window", "frame", "澜音工坊", "30"});
    return steps;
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

  testsupport::PrivateSession session_;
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
      ASSERT_TRUE(session_.SetStatus(flag, c.flag && std::string(c.flag) == flag));
    std::unique_ptr<ChildProgram> installer = StartInstaller(c.arguments);
    // The session answers within moments of the first frame; a bridge that is to come comes
    // within the driver's wait, and one that isn't stays away for all of it.
    ASSERT_FALSE(MainWindow(*installer).empty());
    if (c.exposed) {
      Drive({"app", kApplication, "30", "window", "frame", "澜音工坊", "10"});
    } else {
      Drive({"absent", kApplication, "3"});
    }
    installer.reset();
  }
}

// A reader acts on the copy of the window it last saw, and the window may have moved on since. An
// action the window no longer allows is answered false and does nothing: a button of the page just
// left (pressed before the next paint, right after the button that leaves it), and a button of the
// window while its exit dialog holds it.
TEST_F(AccessibilityE2eTest, AnActionTheWindowNoLongerAllowsIsRefusedAndDoesNothing) {
  std::unique_ptr<ChildProgram> installer = StartInstaller({"-a11y=true"});
  // After both actions the custom page shows; under the exit dialog the window takes no action;
  // the dialog answered "否", the window is still on the custom page; then it ends.
  const std::string exitDialog = std::string("window dialog ") + kExitQuestion + " 15 ";
  const std::string output =
      Drive(AtTheMainWindow(Words("try_both #customeBtn #defaultInstallBtn "
                                  "window frame #customeInstallBtn 10 "
                                  "press #closebtn try #customeInstallBtn " +
                                  exitDialog + "press 否 gone 10 window frame 澜音工坊 10 states #customeInstallBtn " +
                                  "press #closebtn " + exitDialog + "press 是")));
  EXPECT_NE(output.find("try_both #customeBtn: True, #defaultInstallBtn: False\n"), std::string::npos) << output;
  EXPECT_NE(output.find("try #customeInstallBtn: False\n"), std::string::npos) << output;
  // Still on the custom page after the dialog, and nothing was installed.
  EXPECT_NE(output.find("states #customeInstallBtn: enabled, focusable, focused, sensitive, showing, visible\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(installer->Finish(15), 0) << installer->Output();
  EXPECT_FALSE(std::filesystem::exists(DefaultFolder())) << "an installation began in " << DefaultFolder();
  EXPECT_EQ(ReportedNames(), std::vector<std::string>{"自定义安装"});
}

// When the accessibility bus goes away, the bridge stops and says so, and the installation goes on
// as without it.
TEST_F(AccessibilityE2eTest, TheBridgeStopsWhenTheAccessibilityBusIsGone) {
  const std::string log = home_ + "/installer.log";
  std::unique_ptr<ChildProgram> installer = StartInstallerWithLog(log, {"-a11y=true"});
  Drive(AtTheMainWindow({}));
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty());

  ASSERT_TRUE(session_.StopAccessibilityBus());
  EXPECT_TRUE(WaitForLog(log, "accessibility: the accessibility bus is gone")) << testsupport::ReadFile(log);
  EXPECT_TRUE(WaitForLog(log, "accessibility: the bridge stops, the windows are no longer exposed"))
      << testsupport::ReadFile(log);
  ASSERT_TRUE(Click(window, kMainMarkup, "defaultInstallBtn"));
  EXPECT_TRUE(WaitForTheFinishedPage(window)) << testsupport::ReadFile(log);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(DefaultFolder()) / "lumetravox.exe"));
}

// The window is drawn while the session still holds the bridge's question: an accessibility
// service that never answers holds up nothing, and the installer still ends at once.
TEST_F(AccessibilityE2eTest, AnAccessibilityServiceThatNeverAnswersDoesNotHoldUpTheWindow) {
  testsupport::PrivateSession session;
  ASSERT_TRUE(session.Start("", Display(), false)) << session.Error();
  testsupport::HungAccessibilityService hung;
  ASSERT_TRUE(hung.Start(session.Address()));
  setenv("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str(), 1);
  const std::string log = home_ + "/installer.log";
  std::unique_ptr<ChildProgram> installer = StartInstallerWithLog(log);

  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty());
  EXPECT_NE(testsupport::ReadFile(log).find("first frame of \"澜音工坊\" on the display"), std::string::npos)
      << testsupport::ReadFile(log);
  // Whoever asked for the installer is still on the bus, waiting for the answer.
  const std::vector<std::string> askers = hung.Askers();
  ASSERT_FALSE(askers.empty()) << "the installer never asked the session";
  const std::vector<std::string> connected = testsupport::ConnectionsOfProcess(session.Address(), installer->Pid());
  EXPECT_TRUE(std::any_of(askers.begin(), askers.end(), [&](const std::string& asker) {
    return std::find(connected.begin(), connected.end(), asker) != connected.end();
  })) << "the question was over before the window was drawn";

  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn"));
  const std::string dialog = WaitForDialog(*installer);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(ClickToClose(dialog, kExitTip, "okBtn"));
  EXPECT_EQ(installer->Finish(10), 0) << testsupport::ReadFile(log);
}

}  // namespace
}  // namespace e2e
