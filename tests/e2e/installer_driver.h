#pragma once
// What the installer's end-to-end tests share: a private display, the test link service serving
// the fixture setup package, the test collector, a per-test home (so the per-user store, the
// default install folder and the data folder start empty), the installer started against them,
// and ways to find, click and look at its windows from outside.
//
// Controls are found where the skin puts them: the markup is laid out headless exactly as the
// installer lays it out, and the tests click the middle of the control in the real window. What a
// window shows is checked against the headless rendering of the same markup.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "collector/collector.h"
#include "link_service/link_service.h"
#include "support/program_output.h"
#include "support/xdotool.h"
#include "support/xvfb.h"
#include "ui/canvas.h"
#include "ui/geometry.h"

namespace e2e {

// The markups of the installer's windows.
inline constexpr char kMainMarkup[] = "mainWnd.xml";
inline constexpr char kMessageBox1[] = "MessageBox1Wnd.xml";
inline constexpr char kMessageBox2[] = "MessageBox2Wnd.xml";
inline constexpr char kInstalledPathTip[] = "InstalledPathTipWnd.xml";
inline constexpr char kNetworkTip[] = "NetworkTipWnd.xml";
inline constexpr char kExitTip[] = "exitTipWnd.xml";

inline constexpr char kMainSize[] = "600x400";
inline constexpr char kDialogSize[] = "360x180";

// Texts set into named controls of a markup before it is laid out or drawn.
using ControlTexts = std::map<std::string, std::string>;

// The rectangle of a control, in window coordinates, with the main window's tab layout on `page`
// (ignored for markups without one).
SkinUI::Rect ControlRect(const std::string& markup, const std::string& control, int page = 0);
std::pair<int, int> MiddleOf(const std::string& markup, const std::string& control, int page = 0);

// The markup drawn headless, with the texts set and the main tab layout on `page`.
SkinUI::Canvas RenderHeadless(const std::string& markup, const ControlTexts& texts = {}, int page = 0);

// The name of an analytics record: the task name of a task, the name of a click or a view.
std::string EventName(const nlohmann::json& record);

class InstallerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The installer's command line against the link service and the collector.
  std::vector<std::string> InstallerCommand(const std::vector<std::string>& extraArguments = {}) const;
  // Starts the installer on the display against the link service and the collector.
  std::unique_ptr<testsupport::ChildProgram> StartInstaller(const std::vector<std::string>& extraArguments = {});
  // The installer's main window, once it is on the screen with its first frame drawn; "" (and a
  // failure that says what the display holds) when it didn't come.
  std::string MainWindow(const testsupport::ChildProgram& installer);
  // The finished page, once it shows (the installation has ended well); false when it didn't come.
  bool WaitForTheFinishedPage(const std::string& window, int seconds = 30);
  // Clicks "立即安装" on the first page and waits for the dialog that answers it; "" when none came.
  std::string DialogAfterInstalling(const testsupport::ChildProgram& installer, const std::string& window);
  // The dialog window of the installer, once it is drawn; "" when none came within the time.
  std::string WaitForDialog(const testsupport::ChildProgram& installer, int seconds = 15);
  // True once the window is gone.
  bool WaitUntilGone(const std::string& window, int seconds = 10);

  // Clicks the middle of the control of `markup` in the window.
  bool Click(const std::string& window, const std::string& markup, const std::string& control, int page = 0);
  // Clicks a control of a dialog that closes it, once the dialog shows that control (a dialog
  // found on the screen may not be drawn yet). True once the dialog is gone.
  bool ClickToClose(const std::string& dialog, const std::string& markup, const std::string& control);
  // True when the window shows what the headless rendering of `markup` with the texts shows
  // inside `region` (the whole window when empty): at most a few stray pixels differ. The pointer
  // is moved off the window first so that no hover state is compared.
  bool Shows(const std::string& window, const std::string& markup, const ControlTexts& texts = {}, int page = 0,
             SkinUI::Rect region = {});
  // Waits for Shows to hold.
  bool WaitUntilShows(const std::string& window, const std::string& markup, const ControlTexts& texts = {},
                      int page = 0, SkinUI::Rect region = {}, int seconds = 10);

  // The collector's records whose event name is `name`, in arrival order.
  std::vector<nlohmann::json> EventsNamed(const std::string& name) const;
  // Waits until a record named `name` has arrived; false when none came within the time.
  bool WaitForEvent(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  // The names of the installer's own reports (clicks, views and tasks) in arrival order.
  std::vector<std::string> ReportedNames() const;

  // A scenario file for the fixture setup package; the package plays it on every run while the
  // installer's environment names it.
  void UseSetupScenario(const std::string& script);
  // The default folder of a fresh installation, as the installer computes it.
  std::string DefaultFolder() const;

  const std::string& Display() const { return xvfb_->Display(); }

  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  testsupport::LinkService links_;
  testsupport::Collector collector_;
  std::unique_ptr<testsupport::Xdotool> xdo_;
  // This test's own folder: APPDATA and TMPDIR point into it.
  std::string home_;
  std::string screenshots_;
  std::string scenarioPath_;
};

}  // namespace e2e
