// The drop shadow of a frame as a real X window, under a private Xvfb display: with a compositing
// manager (xcompmgr) the dialog gets a 32-bit override-redirect shadow window at the shadow's
// place and size that clicks pass through, that follows the dialog when it moves and goes away
// while the dialog is unmapped; without one there is no shadow window and the dialog works as
// before. The program under test is shadow_app; the windows are driven with xdotool and looked at
// with xwininfo and import.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_output.h"
#include "support/xdotool.h"
#include "support/xvfb.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "ui/image.h"
#include "ui/skin_package.h"
#include "ui/skin_window.h"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ChildProgram;
using testsupport::NumbersIn;
using testsupport::PointIn;

constexpr int kShadowSize = 6;
constexpr int kShadowOffset = 1;

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

ScreenRect RectOf(const std::string& line) {
  const std::vector<int> n = NumbersIn(line);
  return n.size() >= 4 ? ScreenRect{n[0], n[1], n[2], n[3]} : ScreenRect{};
}

// What xwininfo says about a window.
struct WindowFacts {
  bool exists = false;
  int x = 0, y = 0, width = 0, height = 0, depth = 0;
  bool overrideRedirect = false;
  bool viewable = false;
};

int FieldAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// True once a compositing manager owns the screen's _NET_WM_CM_S0 selection, which is what the
// program checks when it makes its windows; xcompmgr takes it a moment after it starts.
bool WaitForCompositor(const std::string& display, int seconds = 10) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  const Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool owned = false;
  while (!(owned = XGetSelectionOwner(connection, selection) != 0) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(connection);
  return owned;
}

class ShadowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb_.Start()) << xvfb_.Error(); }

  std::vector<std::string> ShadowWindows() const {
    std::istringstream in(x_.Run({"xdotool", "search", "--classname", "SkinShadowWnd"}));
    std::vector<std::string> ids;
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }

  WindowFacts Facts(const std::string& window) const {
    int code = 0;
    const std::string out = x_.Run({"xwininfo", "-id", window}, &code);
    WindowFacts f;
    if (code != 0) return f;
    f.exists = true;
    f.x = FieldAfter(out, "Absolute upper-left X:");
    f.y = FieldAfter(out, "Absolute upper-left Y:");
    f.width = FieldAfter(out, "Width:");
    f.height = FieldAfter(out, "Height:");
    f.depth = FieldAfter(out, "Depth:");
    f.overrideRedirect = out.find("Override Redirect State: yes") != std::string::npos;
    f.viewable = out.find("Map State: IsViewable") != std::string::npos;
    return f;
  }

  // Asks xwininfo until the window is as `wanted` says (a few seconds at most); the last facts.
  template <typename Wanted>
  WindowFacts WaitForFacts(const std::string& window, Wanted wanted) const {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    WindowFacts f = Facts(window);
    while (!wanted(f) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      f = Facts(window);
    }
    return f;
  }

  // Where the shadow of a dialog at `dialog` goes, and its size.
  static ScreenRect ShadowFor(const ScreenRect& dialog) {
    return {dialog.x + kShadowOffset - kShadowSize, dialog.y + kShadowOffset - kShadowSize,
            dialog.width + 2 * kShadowSize, dialog.height + 2 * kShadowSize};
  }
  static bool At(const WindowFacts& f, const ScreenRect& r) {
    return f.exists && f.viewable && f.x == r.x && f.y == r.y && f.width == r.width && f.height == r.height;
  }

  // A PNG of that part of the screen as the display shows it (composited, when a compositor runs).
  std::unique_ptr<SkinUI::Image> Screenshot(const ScreenRect& r, const std::string& name) const {
    const std::filesystem::path dir = LUMETRAVOX_E2E_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    const std::string crop = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
                             "+" + std::to_string(r.y);
    x_.Run({"import", "-window", "root", "-crop", crop, "+repage", path});
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SkinUI::DecodeImage(bytes);
  }

  void MovePointer(int x, int y) const {
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
  }
  void Click() const { x_.Run({"xdotool", "click", "1"}); }

  testsupport::XvfbServer xvfb_;
  testsupport::Xdotool x_{""};
};

// The sum over a rectangle (image coordinates) of how far two screenshots' colours differ.
long Difference(const SkinUI::Image& a, const SkinUI::Image& b, int left, int top, int width, int height) {
  long sum = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const uint32_t p = a.pixels[static_cast<size_t>(y) * a.width + x];
      const uint32_t q = b.pixels[static_cast<size_t>(y) * b.width + x];
      for (int shift : {0, 8, 16})
        sum += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
    }
  }
  return sum;
}

// The backdrop as the program draws it (the skin's main window), pixel for pixel.
SkinUI::Canvas HeadlessBackdrop() {
  SkinUI::EventLoop loop(std::make_unique<SkinUI::HeadlessBackend>());
  SkinUI::SkinWindowBase window;
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  if (!package || !window.LoadSkin(*package, "mainWnd.xml")) return {};
  SkinUI::HeadlessHost host(window);
  host.Show();
  return host.Frame();
}

// Whether the screenshot of `around` shows the pixel of the backdrop (at `backdrop` on the screen)
// at column x, row y: each colour within what the display's conversion may round.
bool ShowsBackdropAt(const SkinUI::Image& shot, const ScreenRect& around, const SkinUI::Canvas& backdrop,
                     const ScreenRect& backdropPlace, int x, int y) {
  const uint32_t want = backdrop.At(around.x + x - backdropPlace.x, around.y + y - backdropPlace.y);
  const uint32_t got = shot.pixels[static_cast<size_t>(y) * shot.width + x];
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)) > 8) return false;
  }
  return true;
}

// True once the compositor has painted the dialog's shadow: left of the dialog, the columns beyond
// the shadow's reach show the backdrop, and the 5 columns of the rim darken it somewhere.
bool ShowsTheShadowOverTheBackdrop(const SkinUI::Image& shot, const ScreenRect& around, const SkinUI::Canvas& backdrop,
                                   const ScreenRect& backdropPlace) {
  bool rimDarkened = false;
  for (int y = 40; y < around.height - 40; ++y) {
    for (int x = 0; x < 12; ++x) {
      if (!ShowsBackdropAt(shot, around, backdrop, backdropPlace, x, y)) return false;
    }
    for (int x = 20 - 5; x < 20; ++x)
      rimDarkened = rimDarkened || !ShowsBackdropAt(shot, around, backdrop, backdropPlace, x, y);
  }
  return rimDarkened;
}

TEST_F(ShadowWindowTest, UnderACompositorTheDialogHasAClickThroughShadowWindowThatFollowsIt) {
  ASSERT_TRUE(xvfb_.StartCompositor());
  ASSERT_TRUE(WaitForCompositor(xvfb_.Display()));
  x_ = testsupport::Xdotool(xvfb_.Display());
  ChildProgram app({LUMETRAVOX_SHADOW_APP}, xvfb_.Display());
  const ScreenRect backdrop = RectOf(app.WaitFor("backdrop window"));
  const ScreenRect dialog = RectOf(app.WaitFor("dialog window"));
  const std::pair<int, int> closeButton = PointIn(app.WaitFor("dialog closebtn"));
  ASSERT_EQ(app.WaitFor("shadow"), "shadow window") << app.Output();
  ASSERT_EQ(dialog.width, 360) << app.Output();
  const std::vector<std::string> dialogs = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_EQ(dialogs.size(), 1u);

  // One shadow window: 32 bits deep, override-redirect, 5 pixels up and left of the dialog and
  // 12 pixels wider and taller (size 6 on each side, moved by the offset 1,1).
  const std::vector<std::string> shadows = ShadowWindows();
  ASSERT_EQ(shadows.size(), 1u);
  const ScreenRect place = ShadowFor(dialog);
  EXPECT_EQ(place.x, dialog.x - 5);
  WindowFacts shadow = WaitForFacts(shadows[0], [&](const WindowFacts& f) { return At(f, place); });
  EXPECT_TRUE(At(shadow, place)) << shadow.x << "," << shadow.y << " " << shadow.width << "x" << shadow.height;
  EXPECT_EQ(shadow.depth, 32);
  EXPECT_TRUE(shadow.overrideRedirect);

  // The compositor blends the rim over the backdrop: the strip left of the dialog differs from
  // the same strip once the dialog (and its shadow) is gone. The compositor paints a moment after
  // the windows map, so the screen is taken until it shows that (a few seconds at most). The
  // screenshots are saved to look at.
  const ScreenRect around{dialog.x - 20, dialog.y - 20, dialog.width + 40, dialog.height + 40};
  const SkinUI::Canvas backdropPixels = HeadlessBackdrop();
  ASSERT_EQ(backdropPixels.Width(), backdrop.width);
  std::unique_ptr<SkinUI::Image> with;
  for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    with = Screenshot(around, "shadow-dialog-with-compositor.png");
    ASSERT_TRUE(with);
    if (ShowsTheShadowOverTheBackdrop(*with, around, backdropPixels, backdrop)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ShowsTheShadowOverTheBackdrop(*with, around, backdropPixels, backdrop))
      << "no shadow on the screen beside the dialog";

  // A click on the rim, where the shadow lies over the backdrop, reaches the backdrop.
  const int rimX = dialog.x - 2, rimY = dialog.y + dialog.height / 2;
  MovePointer(rimX, rimY);
  Click();
  EXPECT_EQ(app.WaitFor("press"),
            "press backdrop " + std::to_string(rimX - backdrop.x) + " " + std::to_string(rimY - backdrop.y))
      << app.Output();

  // Moving the dialog moves its shadow.
  x_.Run({"xdotool", "windowmove", dialogs[0], "100", "120"});
  const ScreenRect moved = ShadowFor({100, 120, dialog.width, dialog.height});
  shadow = WaitForFacts(shadows[0], [&](const WindowFacts& f) { return At(f, moved); });
  EXPECT_TRUE(At(shadow, moved)) << shadow.x << "," << shadow.y;
  x_.Run({"xdotool", "windowmove", dialogs[0], std::to_string(dialog.x), std::to_string(dialog.y)});
  shadow = WaitForFacts(shadows[0], [&](const WindowFacts& f) { return At(f, place); });
  EXPECT_TRUE(At(shadow, place)) << shadow.x << "," << shadow.y;

  // Taken off the screen (what a window manager does when it minimises a window), the dialog
  // takes its shadow along; back on the screen, the shadow is back at its place.
  x_.Run({"xdotool", "windowunmap", "--sync", dialogs[0]});
  shadow = WaitForFacts(shadows[0], [](const WindowFacts& f) { return f.exists && !f.viewable; });
  EXPECT_TRUE(shadow.exists && !shadow.viewable);
  std::unique_ptr<SkinUI::Image> without;
  for (int attempt = 0; attempt < 30; ++attempt) {
    without = Screenshot(around, "shadow-dialog-unmapped.png");
    // The dialog's middle shows the backdrop once the compositor has repainted.
    if (without && Difference(*with, *without, 40, 40, around.width - 80, around.height - 80) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(without);
  // The 5 columns of the rim left of the dialog, clear of its rounded corners.
  EXPECT_GT(Difference(*with, *without, 20 - 5, 40, 5, around.height - 80), 0);
  EXPECT_EQ(Difference(*with, *without, 0, 40, 12, around.height - 80), 0) << "beyond the shadow's reach";

  x_.Run({"xdotool", "windowmap", "--sync", dialogs[0]});
  shadow = WaitForFacts(shadows[0], [&](const WindowFacts& f) { return At(f, place); });
  EXPECT_TRUE(At(shadow, place)) << shadow.viewable << " " << shadow.x << "," << shadow.y;

  // A click on the dialog itself reaches it: its close button answers 2.
  x_.ClickAt(dialogs[0], closeButton.first, closeButton.second);
  EXPECT_EQ(app.WaitFor("result"), "result 2") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
  // The shadow window went with its dialog.
  EXPECT_FALSE(Facts(shadows[0]).exists);
}

TEST_F(ShadowWindowTest, WithoutACompositorThereIsNoShadowWindowAndTheDialogWorks) {
  x_ = testsupport::Xdotool(xvfb_.Display());
  ChildProgram app({LUMETRAVOX_SHADOW_APP}, xvfb_.Display());
  const ScreenRect dialog = RectOf(app.WaitFor("dialog window"));
  const std::pair<int, int> closeButton = PointIn(app.WaitFor("dialog closebtn"));
  ASSERT_EQ(app.WaitFor("shadow"), "shadow none") << app.Output();
  const std::vector<std::string> dialogs = x_.WindowsOfSize(app.Pid(), "360x180");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(ShadowWindows().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the dialog's first paint
  EXPECT_TRUE(Screenshot({dialog.x - 20, dialog.y - 20, dialog.width + 40, dialog.height + 40},
                         "shadow-dialog-without-compositor.png"));

  x_.ClickAt(dialogs[0], closeButton.first, closeButton.second);
  EXPECT_EQ(app.WaitFor("result"), "result 2") << app.Output();
  EXPECT_EQ(app.Finish(), 0);
}

}  // namespace
