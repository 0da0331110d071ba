// The installer as a native Wayland client, in real compositors: headless sway at scale 1 and 2
// (clicked through a virtual pointer, photographed with grim), weston's headless backend (a
// compositor without a seat), and a compositor that is gone. What the window shows is compared
// with the headless rendering of the same markup, at the same scale.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "installer_driver.h"
#include "support/scratch.h"
#include "support/wayland/wayland_compositor.h"
#include "ui/container.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "ui/image.h"
#include "ui/skin_package.h"
#include "ui/skin_window.h"

namespace e2e {
namespace {

using testsupport::LayoutRect;

// The installer with its log (standard error) on the output the test reads.
std::vector<std::string> WithLogOnOutput(std::vector<std::string> command) {
  command.insert(command.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
  return command;
}

// The markup's first page drawn headless at `scale`, as the window draws it on such an output.
SkinUI::Canvas RenderAtScale(const std::string& markup, double scale, int page = 0) {
  SkinUI::EventLoop loop(std::make_unique<SkinUI::HeadlessBackend>());
  SkinUI::SkinWindowBase window;
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  if (!package || !window.LoadSkin(*package, markup)) return {};
  SkinUI::HeadlessHost host(window);
  host.Show();
  if (!window.SetScale(scale)) return {};
  if (auto* tab = dynamic_cast<SkinUI::CTabLayout*>(window.LookupControl("mainTabLt"))) tab->SelectItem(page, false);
  host.Render();
  return host.Frame();
}

// Pixels of the screenshot that differ from the opaque pixels of `expected` inside `region` (all
// of it when empty) by more than a display's rounding, out of those compared (both -1 when the
// sizes differ or nothing was read).
std::pair<int, int> Differences(const std::string& png, const SkinUI::Canvas& expected, SkinUI::Rect region) {
  const std::unique_ptr<SkinUI::Image> shot = SkinUI::DecodeImage(testsupport::ReadFile(png));
  if (!shot || shot->width != expected.Width() || shot->height != expected.Height()) return {-1, -1};
  if (region.IsEmpty()) region = {0, 0, expected.Width(), expected.Height()};
  region = region.Intersect({0, 0, expected.Width(), expected.Height()});
  int differing = 0, compared = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      const uint32_t want = expected.At(x, y);
      if ((want >> 24) != 0xFF) continue;
      const uint32_t got = shot->At(x, y);
      ++compared;
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)) > 8) {
          ++differing;
          break;
        }
      }
    }
  }
  return {differing, compared};
}

class WaylandWindowTest : public InstallerE2eTest {
 protected:
  // The installer on the compositor; `display` is the X display it may fall back to ("" none).
  std::unique_ptr<testsupport::ChildProgram> StartOn(const testsupport::WaylandCompositor& compositor,
                                                     const std::string& display) {
    setenv("WAYLAND_DISPLAY", compositor.Socket().c_str(), 1);
    return std::make_unique<testsupport::ChildProgram>(WithLogOnOutput(InstallerCommand()), display);
  }
  // Waits until the window's screenshot matches `expected` (at most a few stray pixels differ).
  bool WaitUntilShown(const LayoutRect& window, const SkinUI::Canvas& expected, const std::string& name,
                      SkinUI::Rect region = {}, int seconds = 15) {
    const std::string path = screenshots_ + "/" + name + ".png";
    // The pointer off the window: no hover state in the picture.
    sway_.Run({"swaymsg", "seat", "-", "cursor", "set", "0", "0"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      if (sway_.Screenshot(window, path)) {
        const auto [differing, compared] = Differences(path, expected, region);
        if (compared > 0 && differing * 200 < compared) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // Sway with one output (`scale` pixels per unit), the installer on it with no X server at all (so
  // its window can only be a Wayland one), and the main window once it shows `expected`; nullopt
  // (with the failure said) when it didn't come.
  std::optional<LayoutRect> OpenOnSway(int scale, const SkinUI::Canvas& expected, const std::string& name) {
    if (!sway_.StartSway(scale, 1280 * scale, 800 * scale)) {
      ADD_FAILURE() << sway_.Error();
      return std::nullopt;
    }
    installer_ = StartOn(sway_, "");
    const std::optional<LayoutRect> window = sway_.WindowOf(installer_->Pid());
    if (!window) {
      ADD_FAILURE() << "no window came\n" << installer_->Output() << sway_.Tree();
    } else if (!WaitUntilShown(*window, expected, name)) {
      ADD_FAILURE() << "the window never showed " << name << "\n" << installer_->Output();
      return std::nullopt;
    }
    return window;
  }
  // Clicks the middle of a control of the main window.
  bool ClickControl(const LayoutRect& window, const std::string& control, int page = 0) {
    const auto [x, y] = MiddleOf(kMainMarkup, control, page);
    return sway_.Click(window.x + x, window.y + y);
  }

  void SetUp() override {
    InstallerE2eTest::SetUp();
    setenv("LSAN_OPTIONS", "suppressions=" LUMETRAVOX_SDL_WAYLAND_LSAN, 1);
    // The suppression finds SDL's library in a leak's stack only when the stack is complete: SDL
    // is built without frame pointers.
    const char* asan = getenv("ASAN_OPTIONS");
    savedAsanOptions_ = asan ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsanOptions_ + ":fast_unwind_on_malloc=0").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LSAN_OPTIONS");
    if (savedAsanOptions_.empty()) {
      unsetenv("ASAN_OPTIONS");
    } else {
      setenv("ASAN_OPTIONS", savedAsanOptions_.c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    InstallerE2eTest::TearDown();
  }

  std::string savedAsanOptions_;
  testsupport::WaylandCompositor sway_;
  std::unique_ptr<testsupport::ChildProgram> installer_;
};

// True once the program has written a line holding `text` (read within a few seconds).
bool Said(testsupport::ChildProgram& program, const std::string& text) {
  if (program.Output().find(text) != std::string::npos) return true;
  // Every log line starts with the process's mark, "<P".
  for (std::string line; !(line = program.WaitFor("<P", 5)).empty();) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(WaylandWindowTest, UnderSwayTheWindowShowsTheWelcomePageAndInstallNowInstalls) {
  const std::optional<LayoutRect> window = OpenOnSway(1, RenderHeadless(kMainMarkup), "welcome");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 600);
  EXPECT_EQ(window->height, 400);

  ASSERT_TRUE(ClickControl(*window, "defaultInstallBtn"));
  const SkinUI::Canvas finished = RenderHeadless(kMainMarkup, {}, 3);
  // The finished page: its button where the first page's was.
  ASSERT_TRUE(WaitUntilShown(*window, finished, "finished", ControlRect(kMainMarkup, "openProduceBtn", 3), 40))
      << installer_->Output();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(DefaultFolder()) / "lumetravox.exe"));

  ASSERT_TRUE(ClickControl(*window, "closebtn", 3));
  EXPECT_EQ(installer_->Finish(10), 0) << installer_->Output();
  EXPECT_TRUE(Said(*installer_, "SDL video: Wayland")) << installer_->Output();
}

TEST_F(WaylandWindowTest, DraggingTheCaptionMovesTheWindow) {
  const std::optional<LayoutRect> window = OpenOnSway(1, RenderHeadless(kMainMarkup), "before-drag");
  ASSERT_TRUE(window);

  // The band along the top, left of the buttons, is the caption.
  ASSERT_TRUE(sway_.DragWindow(installer_->Pid(), window->x + 100, window->y + 12, -200, 100));
  const std::optional<LayoutRect> moved = sway_.WindowOf(installer_->Pid());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, window->x - 200) << sway_.Tree();
  EXPECT_EQ(moved->y, window->y + 100) << sway_.Tree();
  EXPECT_TRUE(WaitUntilShown(*moved, RenderHeadless(kMainMarkup), "after-drag")) << installer_->Output();
}

// The exit question is a window of its own, tied to the main window, drawn and answered like it.
TEST_F(WaylandWindowTest, TheCloseButtonAsksInADialogWhoseAnswerEndsTheInstaller) {
  const std::optional<LayoutRect> window = OpenOnSway(1, RenderHeadless(kMainMarkup), "welcome");
  ASSERT_TRUE(window);

  ASSERT_TRUE(ClickControl(*window, "closebtn"));
  std::optional<LayoutRect> dialog;
  for (int i = 0; i < 100 && !dialog; ++i) {
    for (const LayoutRect& w : sway_.WindowsOf(installer_->Pid())) {
      if (w.width == 360 && w.height == 180) dialog = w;
    }
    if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(dialog) << installer_->Output() << sway_.Tree();
  ASSERT_TRUE(WaitUntilShown(*dialog, RenderHeadless(kExitTip), "exit-question")) << installer_->Output();
  const auto [x, y] = MiddleOf(kExitTip, "okBtn");
  ASSERT_TRUE(sway_.Click(dialog->x + x, dialog->y + y));
  EXPECT_EQ(installer_->Finish(10), 0) << installer_->Output();
}

// A scale-2 output: the buffer carries 2 pixels per unit (sharp text and the 2x artwork), while
// the window keeps its size in the layout.
TEST_F(WaylandWindowTest, OnAScaleTwoOutputTheWindowIsDrawnAtTwice) {
  const SkinUI::Canvas expected = RenderAtScale(kMainMarkup, 2.0);
  ASSERT_EQ(expected.Width(), 1200);
  const std::optional<LayoutRect> window = OpenOnSway(2, expected, "welcome@2x");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 600);
  EXPECT_EQ(window->height, 400);
  EXPECT_TRUE(Said(*installer_, "window scale 2.00")) << installer_->Output();

  // Clicks arrive in the compositor's units and land on the control drawn there.
  ASSERT_TRUE(ClickControl(*window, "customeBtn"));
  const SkinUI::Rect box = ControlRect(kMainMarkup, "createDSCb", 1);
  EXPECT_TRUE(WaitUntilShown(*window, RenderAtScale(kMainMarkup, 2.0, 1), "custom@2x",
                             {box.left * 2, box.top * 2, box.right * 2, box.bottom * 2}))
      << "the custom page did not open";
}

// The compositor WAYLAND_DISPLAY names is gone: the window goes to X11, and the log says why.
TEST_F(WaylandWindowTest, WithTheCompositorGoneTheWindowFallsBackToX11) {
  testsupport::WaylandCompositor sway;
  ASSERT_TRUE(sway.StartSway(1)) << sway.Error();
  sway.Stop();
  std::unique_ptr<testsupport::ChildProgram> installer = StartOn(sway, Display());
  ASSERT_FALSE(MainWindow(*installer).empty()) << installer->Output();
  EXPECT_TRUE(Said(*installer, "SDL video: Wayland can't be used (no compositor answers at \"" + sway.Socket() +
                                   "\"); the window goes to X11"))
      << installer->Output();
  EXPECT_TRUE(Said(*installer, "SDL video: X11")) << installer->Output();
}

// Weston's headless backend has no seat; SDL's Wayland driver can't start without one. The
// installer must neither crash there nor lose its window where X11 is at hand.
TEST_F(WaylandWindowTest, UnderWestonHeadlessTheInstallerDoesNotCrash) {
  testsupport::WaylandCompositor weston;
  ASSERT_TRUE(weston.StartWeston()) << weston.Error();
  const std::string noSeat = "SDL video: Wayland can't be used (the compositor at \"" + weston.Socket() +
                             "\" offers no wl_seat); the window goes to X11";
  {
    std::unique_ptr<testsupport::ChildProgram> alone = StartOn(weston, "");
    EXPECT_EQ(alone->Finish(20), 1) << alone->Output();
    EXPECT_TRUE(Said(*alone, noSeat)) << alone->Output();
  }
  std::unique_ptr<testsupport::ChildProgram> withX = StartOn(weston, Display());
  ASSERT_FALSE(MainWindow(*withX).empty()) << withX->Output();
  EXPECT_TRUE(Said(*withX, noSeat)) << withX->Output();
}

}  // namespace
}  // namespace e2e
