// Real windows under a private Xvfb display, driven from outside with xdotool as a user would:
// the window program (window_app) opens the skin's windows through SDL2 and reports on its
// standard output; these tests click, press keys and type, and compare a screenshot of the real
// window with the headless rendering of the same markup.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_output.h"
#include "support/xdotool.h"
#include "support/xvfb.h"
#include "ui/host/headless_host.h"
#include "ui/host/png_writer.h"
#include "ui/image.h"
#include "ui/skin_package.h"
#include "window_app_texts.h"

namespace {

using testsupport::ChildProgram;
using testsupport::NumbersIn;
using testsupport::PointIn;

std::string AppPath() { return std::string(LUMETRAVOX_WINDOW_APP); }

class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start()) << xvfb_.Error();
    x_ = testsupport::Xdotool(xvfb_.Display());
  }

  testsupport::XvfbServer xvfb_;
  testsupport::Xdotool x_{""};
};

TEST_F(RealWindowTest, ADialogOpensCentredOnItsOwnerKeepsEscapeAndGetsEveryStatusInOrderWhileOpen) {
  ChildProgram app({AppPath(), "dialog"}, xvfb_.Display());
  const std::vector<int> owner = NumbersIn(app.WaitFor("main window"));
  const std::pair<int, int> ownerClose = PointIn(app.WaitFor("main closebtn"));
  const std::vector<int> dialog = NumbersIn(app.WaitFor("dialog window"));
  ASSERT_EQ(owner.size(), 4u) << app.Output();
  ASSERT_EQ(dialog.size(), 4u) << app.Output();
  EXPECT_EQ(owner[2], 600);
  EXPECT_EQ(owner[3], 400);
  EXPECT_EQ(dialog[2], 360);
  EXPECT_EQ(dialog[3], 180);
  EXPECT_EQ(dialog[0], owner[0] + (600 - 360) / 2);
  EXPECT_EQ(dialog[1], owner[1] + (400 - 180) / 2);
  const std::pair<int, int> ok = PointIn(app.WaitFor("dialog okBtn"));

  // Both windows are on the screen, at the sizes the markups ask for and where the program says.
  const std::vector<std::string> mains = x_.WindowsOfSize(app.Pid(), "600x400");
  const std::vector<std::string> dialogs = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_EQ(mains.size(), 1u);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(x_.PositionOf(dialogs[0]), std::make_pair(dialog[0], dialog[1]));
  EXPECT_EQ(x_.PositionOf(mains[0]), std::make_pair(owner[0], owner[1]));
  // The titles reach the system though the skin draws none.
  EXPECT_EQ(x_.Run({"xdotool", "getwindowname", dialogs[0]}), "消息框\n");
  EXPECT_EQ(x_.Run({"xdotool", "getwindowname", mains[0]}), "澜音工坊\n");

  // The worker's statuses reach the main window while the dialog's loop runs.
  EXPECT_EQ(app.WaitFor("records"), "records 1000 in-order") << app.Output();

  // While the program is busy, the user presses Escape (the dialog stays open), clicks the
  // owner's close button (nothing happens while the dialog is open), moves the keyboard focus away
  // and back, and clicks the dialog's okBtn: all of it is read in one batch, and the click that
  // comes right with the focus counts.
  ASSERT_EQ(app.WaitFor("busy"), "busy");
  x_.Run({"xdotool", "windowfocus", "--sync", mains[0]});
  x_.Run({"xdotool", "windowfocus", "--sync", dialogs[0]});
  ASSERT_TRUE(x_.MoveTo(dialogs[0], 180, 90));
  x_.Keys({"Escape"});
  ASSERT_TRUE(x_.ClickAt(mains[0], ownerClose.first, ownerClose.second));
  ASSERT_TRUE(x_.ClickAt(dialogs[0], ok.first, ok.second));
  EXPECT_EQ(app.WaitFor("result"), "result 0 after 1000 records") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
  for (const std::string& line : app.Seen()) EXPECT_EQ(line.find("main click"), std::string::npos) << line;
}

TEST_F(RealWindowTest, ADialogOpenedFromAnotherDialogsHandlerRunsItsOwnLoop) {
  ChildProgram app({AppPath(), "nested"}, xvfb_.Display());
  const std::pair<int, int> outerOk = PointIn(app.WaitFor("outer okBtn"));
  const std::pair<int, int> outerCancel = PointIn(app.WaitFor("outer cancelBtn"));
  std::vector<std::string> windows = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_FALSE(windows.empty()) << app.Output();
  ASSERT_TRUE(x_.ClickAt(windows[0], outerOk.first, outerOk.second));
  const std::pair<int, int> innerOk = PointIn(app.WaitFor("inner okBtn"));
  windows = x_.WindowsOfSize(app.Pid(), "360x180", 2);
  ASSERT_EQ(windows.size(), 2u) << app.Output();
  // The inner dialog lies over the outer one, centred on it: the same point of either window.
  ASSERT_TRUE(x_.ClickAt(windows[1], innerOk.first, innerOk.second));
  EXPECT_EQ(app.WaitFor("inner result"), "inner result 0") << app.Output();
  // The outer dialog has its input back.
  windows = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_EQ(windows.size(), 1u) << app.Output();
  ASSERT_TRUE(x_.ClickAt(windows[0], outerCancel.first, outerCancel.second));
  EXPECT_EQ(app.WaitFor("outer result"), "outer result 1") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
}

TEST_F(RealWindowTest, ChineseTextTypedIntoTheEditField) {
  ChildProgram app({AppPath(), "edit"}, xvfb_.Display());
  const std::pair<int, int> edit = PointIn(app.WaitFor("main installDirEdit"));
  std::vector<std::string> windows = x_.WindowsOfSize(app.Pid(), "600x400");
  ASSERT_FALSE(windows.empty()) << app.Output();
  ASSERT_TRUE(x_.WaitForFocus(windows[0]));
  ASSERT_TRUE(x_.ClickAt(windows[0], edit.first, edit.second));
  x_.Type("澜音工坊 D:/a");
  x_.Keys({"Return"});
  EXPECT_EQ(app.WaitFor("text"), "text 澜音工坊 D:/a") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
}

TEST_F(RealWindowTest, TabMovesTheFocusAndSpaceClicks) {
  ChildProgram app({AppPath(), "keys"}, xvfb_.Display());
  ASSERT_FALSE(app.WaitFor("dialog okBtn").empty()) << app.Output();
  std::vector<std::string> windows = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_FALSE(windows.empty()) << app.Output();
  ASSERT_TRUE(x_.WaitForFocus(windows[0]));
  x_.MoveTo(windows[0], 180, 150);
  // closebtn, okBtn, cancelBtn, back to okBtn; Escape in between changes nothing.
  x_.Keys({"Tab", "Tab", "Escape", "Tab", "shift+Tab", "space"});
  EXPECT_EQ(app.WaitFor("result"), "result 0") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
}

// The headless rendering of the window the program shows in the screenshot scenario.
SkinUI::Canvas HeadlessMessageBox() {
  SkinUI::EventLoop loop(std::make_unique<SkinUI::HeadlessBackend>());
  SkinUI::SkinWindowBase window;
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  if (!package || !window.LoadSkin(*package, "MessageBox2Wnd.xml")) return {};
  window.LookupControl("captionLbl")->SetText(kScreenshotCaption);
  window.LookupControl("textLbl")->SetText(kScreenshotText);
  SkinUI::HeadlessHost host(window);
  host.Show();
  return host.Frame();
}

// How many pixels inside the window's shape (where the skin is opaque) were compared, and how many
// of them differ by more than the display's colour conversion may round.
struct PixelDifference {
  int compared = 0;
  int different = 0;
};

PixelDifference Compare(const SkinUI::Canvas& expected, const SkinUI::Image& shot) {
  PixelDifference d;
  for (int y = 0; y < expected.Height(); ++y) {
    for (int x = 0; x < expected.Width(); ++x) {
      const uint32_t want = expected.At(x, y);
      if ((want >> 24) != 0xFF) continue;
      const uint32_t got = shot.pixels[static_cast<size_t>(y) * shot.width + x];
      int worst = 0;
      for (int shift : {0, 8, 16}) {
        worst = std::max(worst,
                         std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)));
      }
      ++d.compared;
      if (worst > 8) ++d.different;
    }
  }
  return d;
}

TEST_F(RealWindowTest, AScreenshotOfTheRealWindowMatchesTheHeadlessRendering) {
  ChildProgram app({AppPath(), "screenshot"}, xvfb_.Display());
  ASSERT_FALSE(app.WaitFor("box window").empty()) << app.Output();
  std::vector<std::string> windows = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_FALSE(windows.empty()) << app.Output();
  const std::filesystem::path dir = LUMETRAVOX_E2E_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  const SkinUI::Canvas expected = HeadlessMessageBox();
  ASSERT_EQ(expected.Width(), 360);
  SkinUI::SavePng(expected, (dir / "MessageBox2Wnd-headless.png").string());

  // The first frame follows the map: the window is taken until it shows it, for a few seconds at
  // most, and the last picture is the one judged.
  const std::string real = (dir / "MessageBox2Wnd-real.png").string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  PixelDifference difference;
  while (true) {
    int code = -1;
    x_.Run({"import", "-window", windows[0], "png:" + real}, &code);
    ASSERT_EQ(code, 0);
    std::ifstream file(real, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<SkinUI::Image> shot = SkinUI::DecodeImage(bytes);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 360);
    ASSERT_EQ(shot->height, 180);
    difference = Compare(expected, *shot);
    if (difference.different < difference.compared / 200 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(difference.compared, 360 * 180 * 9 / 10);
  EXPECT_LT(difference.different, difference.compared / 200)
      << difference.different << " of " << difference.compared << " pixels differ";
  x_.Run({"xdotool", "key", "--window", windows[0], "ctrl+w"});
}

}  // namespace
