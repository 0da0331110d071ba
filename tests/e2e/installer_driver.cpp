/*
 * Drives the real installer from outside for the end-to-end tests. SetUp gives each test a fresh
 * home for APPDATA and TMPDIR, a private Xvfb display with an xdotool driver, and a padded fixture
 * package served by the link service; StartInstaller then runs the installer against that service
 * and the collector. Windows are found by their size. Controls are located by laying the same
 * markup out headless (HeadlessWindow) and clicking the middle of the control. Shows compares an
 * `import` screenshot, pixel by pixel, with the headless rendering. Analytics checks read the
 * collector's records by event name.
 */
#include "installer_driver.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "flow/product_records.h"
#include "support/scratch.h"
#include "ui/container.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "ui/image.h"
#include "ui/skin_package.h"
#include "ui/skin_window.h"
#include "utils/user_store.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Colours may be off by a little where the display converts them; more than this is another picture.
constexpr int kColourTolerance = 8;

// Lays a markup out off-screen. The members are built in declaration order, so the event loop
// exists before the window. They are destroyed in reverse order, so the host goes before the
// window it draws.
struct HeadlessWindow {
  HeadlessWindow(const std::string& markup, const ControlTexts& texts, int page)
      : loop(std::make_unique<SkinUI::HeadlessBackend>()) {
    SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
    // When there is no embedded package or the skin fails to load, texts stay unset and `host`
    // stays null, so callers must check `loaded` before using it.
    loaded = package && window.LoadSkin(*package, markup);
    if (!loaded) return;
    for (const auto& [name, text] : texts) {
      // Text names that the markup lacks are skipped without notice.
      if (SkinUI::CControl* control = window.LookupControl(name)) control->SetText(text);
    }
    host = std::make_unique<SkinUI::HeadlessHost>(window);
    host->Show();
    // Markups without "mainTabLt" keep their one layout, and `page` is ignored for them. Otherwise
    // the host renders again so the frame shows the selected page.
    if (auto* tab = dynamic_cast<SkinUI::CTabLayout*>(window.LookupControl("mainTabLt"))) {
      tab->SelectItem(page, false);
      host->Render();
    }
  }
  SkinUI::EventLoop loop;
  SkinUI::SkinWindowBase window;
  std::unique_ptr<SkinUI::HeadlessHost> host;
  bool loaded = false;
};

// Gives the installer a fresh start: no per-user record of an installation, and the application
// data (default install folder, data folder) and temporary folders under `home`. The rest of the
// home stays the process's own, so the font configuration is read as always.
void StartFresh(const std::string& home) {
  // No error when the store does not exist yet.
  std::filesystem::remove(Utils::UserStorePath());
  // Overwrites any inherited value. For example, home "/h" gives APPDATA=/h/appdata and
  // TMPDIR=/h/tmp.
  for (const auto& [variable, folder] : {std::pair{"APPDATA", "/appdata"}, std::pair{"TMPDIR", "/tmp"}}) {
    const std::string path = home + folder;
    std::filesystem::create_directories(path);
    setenv(variable, path.c_str(), 1);
  }
}

}  // namespace

SkinUI::Rect ControlRect(const std::string& markup, const std::string& control, int page) {
  HeadlessWindow headless(markup, {}, page);
  EXPECT_TRUE(headless.loaded) << markup;
  const SkinUI::CControl* found = headless.loaded ? headless.window.LookupControl(control) : nullptr;
  EXPECT_NE(found, nullptr) << control << " in " << markup;
  // Uses EXPECT rather than ASSERT, so the caller goes on with an empty rectangle after recording
  // the failure.
  return found ? found->GetPos() : SkinUI::Rect{};
}

std::pair<int, int> MiddleOf(const std::string& markup, const std::string& control, int page) {
  const SkinUI::Rect pos = ControlRect(markup, control, page);
  // Integer halves: left 10 with width 81 gives x = 50.
  return {pos.left + pos.Width() / 2, pos.top + pos.Height() / 2};
}

SkinUI::Canvas RenderHeadless(const std::string& markup, const ControlTexts& texts, int page) {
  HeadlessWindow headless(markup, texts, page);
  // An empty canvas has width 0, which makes Shows fail instead of comparing.
  return headless.loaded ? headless.host->Frame() : SkinUI::Canvas();
}

std::string EventName(const nlohmann::json& record) {
  const nlohmann::json& properties = record.value("properties", nlohmann::json::object());
  // A task name wins over a plain name. Non-string values are skipped, and "" means the record has
  // neither.
  for (const char* key : {"qz_task_name", "qz_name"}) {
    if (properties.contains(key) && properties[key].is_string()) return properties[key];
  }
  return "";
}

void InstallerE2eTest::SetUp() {
  // The suite and test names form this test's screenshot folder below.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // A test binary may run several tests in one process; each starts without an installation.
  home_ = testsupport::NewFolder("home");
  StartFresh(home_);
  xvfb_ = std::make_unique<testsupport::XvfbServer>();
  ASSERT_TRUE(xvfb_->Start()) << xvfb_->Error();
  // Every later xdotool, xwininfo and import call goes to this display only.
  xdo_ = std::make_unique<testsupport::Xdotool>(xvfb_->Display());
  // Loopback only: a proxy of the machine must not see the installer's requests.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(name);
  // The downloader refuses packages under 1 MiB; bytes after the end of an ELF file change
  // nothing about how it runs.
  std::string bytes = testsupport::ReadFile(LUMETRAVOX_SETUP_PACKAGE);
  // Pads to 1.5 MiB with zero bytes, above the 1 MiB minimum. Larger packages are left as they
  // are.
  if (bytes.size() < 1536 * 1024) bytes.resize(1536 * 1024, '\0');
  const std::string served = testsupport::NewFolder("served") + "/lumetravox_setup.exe";
  testsupport::WriteFile(served, bytes);
  links_.ServeFile(served, "lumetravox_setup.exe");
  // Shows overwrites <markup>.png here on every attempt, so the last attempt's image remains.
  screenshots_ = std::string(LUMETRAVOX_E2E_SCREENSHOT_DIR) + "/" + test->test_suite_name() + "." + test->name();
  std::filesystem::create_directories(screenshots_);
}

void InstallerE2eTest::TearDown() {
  // Keeps a later test in the same process from inheriting a scenario or record path. APPDATA and
  // TMPDIR are set again by SetUp.
  unsetenv("LUMETRAVOX_SETUP_SCENARIO");
  unsetenv("LUMETRAVOX_SETUP_RECORD");
}

std::vector<std::string> InstallerE2eTest::InstallerCommand(const std::vector<std::string>& extraArguments) const {
  // Extra arguments follow the two URLs.
  std::vector<std::string> args{LUMETRAVOX_INSTALLER, "-downloadurl=" + links_.Url(),
                                "-collectorurl=" + collector_.Url()};
  args.insert(args.end(), extraArguments.begin(), extraArguments.end());
  return args;
}

std::unique_ptr<testsupport::ChildProgram> InstallerE2eTest::StartInstaller(
    const std::vector<std::string>& extraArguments) {
  return std::make_unique<testsupport::ChildProgram>(InstallerCommand(extraArguments), xvfb_->Display());
}

std::string InstallerE2eTest::MainWindow(const testsupport::ChildProgram& installer) {
  // A sanitizer build on a loaded machine may take seconds to its first frame.
  const std::vector<std::string> windows = xdo_->WindowsOfSize(installer.Pid(), kMainSize, 1, 30);
  // Mapped is not drawn: the first frame follows the map, and a click must not race it.
  if (!windows.empty() && WaitUntilShows(windows[0], kMainMarkup, {}, 0, ControlRect(kMainMarkup, "closebtn"))) {
    return windows[0];
  }
  // kill with signal 0 only probes whether the process still exists.
  ADD_FAILURE() << "the installer's main window " << (windows.empty() ? "never showed" : "was never drawn") << " on "
                << xvfb_->Display() << " (the installer " << (kill(installer.Pid(), 0) == 0 ? "runs" : "ended")
                << "); the display has:\n"
                << xdo_->Run({"xwininfo", "-root", "-tree"});
  return "";
}

bool InstallerE2eTest::WaitForTheFinishedPage(const std::string& window, int seconds) {
  // Page 3 is the finished page. Only its open button's region is compared.
  return WaitUntilShows(window, kMainMarkup, {}, 3, ControlRect(kMainMarkup, "openProduceBtn", 3), seconds);
}

std::string InstallerE2eTest::DialogAfterInstalling(const testsupport::ChildProgram& installer,
                                                    const std::string& window) {
  if (!Click(window, kMainMarkup, "defaultInstallBtn")) return "";
  return WaitForDialog(installer);
}

std::string InstallerE2eTest::WaitForDialog(const testsupport::ChildProgram& installer, int seconds) {
  const std::vector<std::string> windows = xdo_->WindowsOfSize(installer.Pid(), kDialogSize, 1, seconds);
  // The last window of the dialog size is taken.
  return windows.empty() ? "" : windows.back();
}

bool InstallerE2eTest::WaitUntilGone(const std::string& window, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // An empty size means xdotool no longer finds the window. The check repeats every 50 ms.
  while (!xdo_->SizeOf(window).empty()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool InstallerE2eTest::Click(const std::string& window, const std::string& markup, const std::string& control,
                             int page) {
  const auto [x, y] = MiddleOf(markup, control, page);
  return xdo_->ClickAt(window, x, y);
}

bool InstallerE2eTest::ClickToClose(const std::string& dialog, const std::string& markup, const std::string& control) {
  // Short-circuits: no click until the control is drawn, and no wait when the click fails.
  return WaitUntilShows(dialog, markup, {}, 0, ControlRect(markup, control)) && Click(dialog, markup, control) &&
         WaitUntilGone(dialog);
}

bool InstallerE2eTest::Shows(const std::string& window, const std::string& markup, const ControlTexts& texts, int page,
                             SkinUI::Rect region) {
  // The top-left corner of the screen is outside every centred window.
  xdo_->Run({"xdotool", "mousemove", "0", "0"});
  const std::string path = screenshots_ + "/" + markup + ".png";
  int code = -1;
  xdo_->Run({"import", "-window", window, "png:" + path}, &code);
  if (code != 0) return false;
  const std::unique_ptr<SkinUI::Image> shot = SkinUI::DecodeImage(testsupport::ReadFile(path));
  const SkinUI::Canvas expected = RenderHeadless(markup, texts, page);
  // A screenshot of another size is never compared.
  if (!shot || expected.Width() == 0 || shot->width != expected.Width() || shot->height != expected.Height())
    return false;
  if (region.IsEmpty()) region = {0, 0, expected.Width(), expected.Height()};
  int compared = 0, different = 0;
  for (int y = std::max(region.top, 0); y < std::min(region.bottom, expected.Height()); ++y) {
    for (int x = std::max(region.left, 0); x < std::min(region.right, expected.Width()); ++x) {
      const uint32_t want = expected.At(x, y);
      // The top byte is alpha; only fully opaque pixels of the headless frame count.
      if ((want >> 24) != 0xFF) continue;  // outside the window's shape
      const uint32_t got = shot->At(x, y);
      int worst = 0;
      // Takes the largest difference over the three colour bytes; alpha is not compared.
      for (int shift : {0, 8, 16}) {
        worst = std::max(worst,
                         std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)));
      }
      ++compared;
      if (worst > kColourTolerance) ++different;
    }
  }
  // Fewer than 0.5% may differ. With 40000 pixels compared, 199 differing pass (39800 < 40000) and
  // 200 fail.
  return compared > 0 && different * 200 < compared;
}

bool InstallerE2eTest::WaitUntilShows(const std::string& window, const std::string& markup, const ControlTexts& texts,
                                      int page, SkinUI::Rect region, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Each attempt takes a new screenshot and renders again. The deadline is checked only after a
  // failed attempt, so even 0 seconds tries once.
  while (!Shows(window, markup, texts, page, region)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::vector<nlohmann::json> InstallerE2eTest::EventsNamed(const std::string& name) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& record : collector_.Records()) {
    if (EventName(record) == name) found.push_back(record);
  }
  return found;
}

bool InstallerE2eTest::WaitForEvent(const std::string& name, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (EventsNamed(name).empty()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> InstallerE2eTest::ReportedNames() const {
  std::vector<std::string> names;
  for (const nlohmann::json& record : collector_.Records()) {
    const std::string event = record.value("event", "");
    // Only the installer's click, view and task events count. Other records are ignored.
    if (event == "QzEventTask" || event == "QzEventClick" || event == "QzEventView") names.push_back(EventName(record));
  }
  return names;
}

void InstallerE2eTest::UseSetupScenario(const std::string& script) {
  // The folder is made once per test; later calls rewrite the same file, which children started
  // afterwards read.
  if (scenarioPath_.empty()) scenarioPath_ = testsupport::NewFolder("scenario") + "/setup.txt";
  testsupport::WriteFile(scenarioPath_, script);
  setenv("LUMETRAVOX_SETUP_SCENARIO", scenarioPath_.c_str(), 1);
}

std::string InstallerE2eTest::DefaultFolder() const {
  // Built from an empty product record, so no earlier installation folder plays a part.
  return DefaultInstallDirFor(InstalledProduct{}, ReadInstallRights());
}

}  // namespace e2e
