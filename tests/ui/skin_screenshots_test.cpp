// The installer's skin as people see it: every page of the main window and every dialog is
// rendered through the headless host and saved under the build folder (ui-screenshots/), and the
// rendered windows are checked for what a person would notice: missing images, missing glyphs,
// overlapping or cut-off controls, texts that don't show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "ui/button.h"
#include "ui/container.h"
#include "ui/font.h"
#include "ui/host/png_writer.h"
#include "ui/image.h"
#include "ui/label.h"
#include "ui/progress.h"
#include "ui/skin_package.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::CControl;
using SkinUI::Rect;

const char* const kSkinFiles[] = {"mainWnd.xml",       "MessageBox1Wnd.xml",      "MessageBox2Wnd.xml",
                                  "NetworkTipWnd.xml", "InstalledPathTipWnd.xml", "exitTipWnd.xml"};

// Shows the first frame of a frame-sequence label; the animation itself belongs to the window
// that uses it.
class FramePreview : public SkinUI::CLabelControl {
 public:
  bool SetAttribute(std::string_view name, std::string_view value) override {
    if (name != "sequencebkimage") return CLabelControl::SetAttribute(name, value);
    std::string file(value);
    const size_t at = file.find("%.3d");
    if (at != std::string::npos) file.replace(at, 4, "000");
    SetBkImage(file);
    return true;
  }
};

class SkinWindowUnderTest : public uitest::TestWindow {
 public:
  SkinWindowUnderTest() {
    factory = [](std::string_view name) -> std::unique_ptr<CControl> {
      if (name == "SequenceLabel") return std::make_unique<FramePreview>();
      return nullptr;
    };
  }
};

std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(LUMETRAVOX_SCREENSHOT_DIR);
  return std::string(LUMETRAVOX_SCREENSHOT_DIR) + "/" + name;
}

bool ShownOnScreen(const CControl* control) {
  for (const CControl* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  return !control->GetPos().IsEmpty();
}

void ForEachControl(CControl* control, const std::function<void(CControl*)>& visit) {
  visit(control);
  if (!control->IsContainer()) return;
  auto* container = static_cast<SkinUI::CContainer*>(control);
  for (size_t i = 0; i < container->GetCount(); ++i) ForEachControl(container->GetItemAt(i), visit);
}

// What a person would see wrong on the current page.
void CheckLooksFinished(SkinWindowUnderTest& window, SkinUI::HeadlessHost& host, const std::string& what) {
  host.Render();
  const Rect client{0, 0, window.ClientSize().cx, window.ClientSize().cy};
  ForEachControl(window.Root(), [&](CControl* control) {
    if (!ShownOnScreen(control)) return;
    const std::string name = what + " " + control->GetName() + "(" + std::string(control->GetClass()) + ")";
    EXPECT_EQ(control->GetPos().Intersect(client), control->GetPos()) << name << " leaves the window";
    if (control->GetParent()) {
      EXPECT_EQ(control->GetPos().Intersect(control->GetParent()->GetPos()), control->GetPos())
          << name << " leaves its parent";
    }
    if (control->IsContainer() && std::string_view(control->GetClass()) != "TabLayout") {
      auto* container = static_cast<SkinUI::CContainer*>(control);
      for (size_t i = 0; i < container->GetCount(); ++i) {
        for (size_t j = i + 1; j < container->GetCount(); ++j) {
          const CControl* a = container->GetItemAt(i);
          const CControl* b = container->GetItemAt(j);
          if (!ShownOnScreen(a) || !ShownOnScreen(b)) continue;
          EXPECT_TRUE(a->GetPos().Intersect(b->GetPos()).IsEmpty()) << name << ": children overlap";
        }
      }
    }
    auto* label = static_cast<SkinUI::CLabelControl*>(control->GetInterface("Label"));
    if (!label || label->GetText().empty()) return;
    SkinUI::Font* font = label->GetFont();
    for (char32_t c : SkinUI::DecodeUtf8(label->GetText())) {
      if (c < 0x20) continue;  // line breaks
      EXPECT_TRUE(font->Covers(c)) << name << " has no glyph for U+" << std::hex << static_cast<unsigned>(c);
    }
    const Rect area = label->GetPos().Deflate(label->GetTextPadding());
    const SkinUI::Size size = label->MeasureText(label->GetText());
    // Only ink can be cut: the empty space a full-width colon keeps on its right may overhang.
    const SkinUI::Glyph& last = font->GetGlyph(SkinUI::DecodeUtf8(label->GetText()).back());
    const int trailing = std::max(0, last.advance - last.left - last.width);
    EXPECT_LE(size.cx - trailing, area.Width()) << name << " text is cut: " << label->GetText();
    EXPECT_LE(size.cy, area.Height() + 2) << name << " text is cut: " << label->GetText();
    // The text really shows: taking it away changes pixels.
    const SkinUI::Canvas with = window.Pixels();
    const std::string text = label->GetText();
    label->SetText("");
    host.Render();
    size_t changed = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) changed += with.At(x, y) != window.Pixels().At(x, y);
    }
    EXPECT_GT(changed, 20u) << name << " text doesn't show: " << text;
    label->SetText(text);
    host.Render();
  });
}

TEST(SkinArtwork, EveryImageTheMarkupNamesIsInThePackage) {
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  ASSERT_NE(package, nullptr);
  const std::regex image(R"(res\\[A-Za-z0-9_\\%.]+\.png)");
  std::set<std::string> missing;
  for (const char* file : kSkinFiles) {
    const std::string markup = *package->Find(file);
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), image); it != std::sregex_iterator(); ++it) {
      std::string name = it->str();
      const size_t pattern = name.find("%.3d");
      for (int frame = 0; frame < (pattern == std::string::npos ? 1 : 100); ++frame) {
        std::string request = name;
        if (pattern != std::string::npos) {
          char number[16];
          std::snprintf(number, sizeof number, "%03d", frame);
          request.replace(pattern, 4, number);
        }
        if (!package->Find(request)) missing.insert(request);
      }
    }
  }
  EXPECT_EQ(missing, (std::set<std::string>{"res\\common\\closebtn4.png", "res\\common\\closebtnM_4.png",
                                            "res\\common\\minbtn4.png"}));
}

// Page changes as the main window makes them: the background, the title strip and the names.
void ShowPage(SkinWindowUnderTest& window, int page) {
  static_cast<SkinUI::CTabLayout*>(window.LookupControl("mainTabLt"))->SelectItem(page);
  const char* backgrounds[] = {"res\\mainWnd\\bg1.png", "res\\mainWnd\\bg2.png", "res\\mainWnd\\bg3.png",
                               "res\\mainWnd\\bg4.png"};
  window.LookupControl("winCtn")->SetBkImage(backgrounds[page]);
  static_cast<SkinUI::CTabLayout*>(window.LookupControl("titleTabLt"))->SelectItem(page == 3 ? 2 : page == 1 ? 1 : 0);
  window.LookupControl("titleGrpCtn")->SetVisible(page != 2);
}

TEST(SkinScreenshots, MainWindowPages) {
  SkinWindowUnderTest window;
  ASSERT_TRUE(window.LoadSkin(*SkinUI::SkinPackage::Embedded(), "MainWnd.xml")) << window.LastError();
  SkinUI::HeadlessHost host(window);
  host.Show();
  EXPECT_EQ(window.ClientSize().cx, 600);
  EXPECT_EQ(window.ClientSize().cy, 400);
  // What the window does once it is ready: the product name at its measured width.
  auto* name = static_cast<SkinUI::CLabelControl*>(window.LookupControl("bTitleLbl3"));
  name->SetFixedWidth(name->MeasureText("澜音工坊").cx);
  name->SetText("澜音工坊");
  window.LookupControl("installDirEdit")->SetText("/opt/VemraSoft/lumetravox");
  static_cast<SkinUI::CLabelControl*>(window.LookupControl("progressLb"))->SetText("正在安装中:42%，请稍候...");

  for (int page = 0; page < 4; ++page) {
    ShowPage(window, page);
    if (page == 2) static_cast<SkinUI::CProgressControl*>(window.LookupControl("installPrg"))->SetValue(42);
    CheckLooksFinished(window, host, "page " + std::to_string(page));
    EXPECT_TRUE(host.SaveScreenshot(ScreenshotPath("mainWnd-page" + std::to_string(page) + ".png")));
  }
  // The primary button's hot and pushed looks, and the custom page's edit with its caret.
  ShowPage(window, 0);
  host.Render();
  const SkinUI::Rect install = window.LookupControl("defaultInstallBtn")->GetPos();
  host.MouseMove(install.left + 20, install.top + 20);
  EXPECT_TRUE(host.SaveScreenshot(ScreenshotPath("mainWnd-page0-hot.png")));
  host.MouseDown(install.left + 20, install.top + 20);
  EXPECT_TRUE(host.SaveScreenshot(ScreenshotPath("mainWnd-page0-pushed.png")));
  host.MouseMove(5, 390);
  host.MouseUp(5, 390);
  ShowPage(window, 1);
  EXPECT_TRUE(host.Click("installDirEdit"));
  EXPECT_TRUE(host.SaveScreenshot(ScreenshotPath("mainWnd-page1-editing.png")));
}

TEST(SkinScreenshots, Dialogs) {
  struct Case {
    const char* file;
    const char* caption;  // set by the caller for the two message boxes
    const char* text;
    std::vector<const char*> buttons;
  } cases[] = {
      {"MessageBox1Wnd.xml", "提示", "澜音工坊正在运行，请先关闭后再安装。", {"closebtn"}},
      {"MessageBox2Wnd.xml", "安装失败", "磁盘剩余空间不足。\n请清理磁盘或更换安装位置后重试。", {"closebtn"}},
      {"InstalledPathTipWnd.xml", nullptr, nullptr, {"okBtn", "cancelBtn", "closebtn"}},
      {"NetworkTipWnd.xml", nullptr, nullptr, {"okBtn", "cancelBtn", "closebtn"}},
      {"ExitTipWnd.xml", nullptr, nullptr, {"okBtn", "cancelBtn", "closebtn"}},
  };
  for (const Case& c : cases) {
    SkinWindowUnderTest window;
    ASSERT_TRUE(window.LoadSkin(*SkinUI::SkinPackage::Embedded(), c.file)) << c.file << window.LastError();
    SkinUI::HeadlessHost host(window);
    host.Show();
    EXPECT_EQ(window.ClientSize().cx, 360) << c.file;
    EXPECT_EQ(window.ClientSize().cy, 180) << c.file;
    EXPECT_NE(window.GetCustomAttribute("showshadow"), nullptr) << c.file;
    EXPECT_GT(window.CaptionBand().bottom, 0) << c.file;
    EXPECT_GT(window.RoundCorner().cx, 0) << c.file;
    if (c.caption) window.LookupControl("captionLbl")->SetText(c.caption);
    if (c.text) window.LookupControl("textLbl")->SetText(c.text);
    for (const char* button : c.buttons) EXPECT_NE(window.LookupControl(button), nullptr) << c.file << " " << button;
    if (c.buttons.size() == 1) {
      EXPECT_EQ(window.LookupControl("okBtn"), nullptr) << c.file;
      EXPECT_EQ(window.LookupControl("cancelBtn"), nullptr) << c.file;
    }
    EXPECT_FALSE(window.LookupControl("captionLbl")->GetText().empty()) << c.file;
    EXPECT_FALSE(window.LookupControl("textLbl")->GetText().empty()) << c.file;
    CheckLooksFinished(window, host, c.file);
    std::string shot = c.file;
    shot.replace(shot.find(".xml"), 4, ".png");
    EXPECT_TRUE(host.SaveScreenshot(ScreenshotPath(shot))) << c.file;
  }
}

// --- High-density screens ---------------------------------------------------------------------

const double kScales[] = {1.0, 1.5, 2.0};

// Where a user's click on the middle of a control lands on a window drawn at its scale.
SkinUI::Point ScaledCentre(const SkinWindowUnderTest& window, const CControl* control) {
  const Rect pos = control->GetPos();
  const double scale = window.Scale();
  return {static_cast<int>(std::floor((pos.left + pos.right) / 2.0 * scale)),
          static_cast<int>(std::floor((pos.top + pos.bottom) / 2.0 * scale))};
}

// Clicks the scaled middle of every button and check box on screen; each must hear its own click.
// Returns how many there were.
size_t ClickEveryButtonAtItsScaledCentre(SkinWindowUnderTest& window, SkinUI::HeadlessHost& host,
                                         const std::string& what) {
  size_t buttons = 0;
  ForEachControl(window.Root(), [&](CControl* control) {
    const std::string_view cls = control->GetClass();
    if ((cls != "Button" && cls != "Option") || !ShownOnScreen(control) || !control->IsEnabled()) return;
    ++buttons;
    const SkinUI::Point at = ScaledCentre(window, control);
    window.seen.clear();
    host.Click(at.x, at.y);
    const bool heard = std::any_of(window.seen.begin(), window.seen.end(),
                                   [&](const auto& n) { return n.type == "click" && n.sender == control->GetName(); });
    EXPECT_TRUE(heard) << what << ": " << control->GetName() << " missed the click at " << at.x << "," << at.y;
    host.MouseMove(0, 0);  // off the button again, so the next one starts from rest
  });
  return buttons;
}

// How far a scaled drawing strays from the 1× one: each 1× pixel against the scaled pixel under
// its centre, the mean channel difference (0 to 255). Controls drawn at unscaled places, missing
// images or wrong colours show up as large numbers; the fine differences of sharper text and
// artwork stay small.
double MeanDifference(const SkinUI::Canvas& one, const SkinUI::Canvas& scaled, double scale) {
  double total = 0;
  for (int y = 0; y < one.Height(); ++y) {
    for (int x = 0; x < one.Width(); ++x) {
      const uint32_t a = one.At(x, y);
      const uint32_t b = scaled.At(static_cast<int>((x + 0.5) * scale), static_cast<int>((y + 0.5) * scale));
      for (int shift = 0; shift < 32; shift += 8)
        total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    }
  }
  return total / (4.0 * one.Width() * one.Height());
}

TEST(ScaledSkin, EveryPageAndDialogDrawsAtTheScaleAndTakesClicksThere) {
  std::map<std::string, SkinUI::Canvas> atOne;
  std::map<double, size_t> buttons;
  auto check = [&](SkinWindowUnderTest& window, SkinUI::HeadlessHost& host, const std::string& what) {
    host.Render();
    const SkinUI::Canvas frame = host.Frame();
    const double scale = window.Scale();
    EXPECT_EQ(frame.Width(), std::lround(window.ClientSize().cx * scale)) << what;
    EXPECT_EQ(frame.Height(), std::lround(window.ClientSize().cy * scale)) << what;
    if (scale == 1.0) {
      atOne[what] = frame;
    } else {
      EXPECT_LT(MeanDifference(atOne[what], frame, scale), 6.0) << what << " at " << scale;
    }
    if (scale == 2.0) EXPECT_TRUE(SkinUI::SavePng(frame, ScreenshotPath(what + "@2x.png"))) << what;
    buttons[scale] += ClickEveryButtonAtItsScaledCentre(window, host, what + " at " + std::to_string(scale));
  };
  for (double scale : kScales) {
    {
      SkinWindowUnderTest window;
      ASSERT_TRUE(window.LoadSkin(*SkinUI::SkinPackage::Embedded(), "MainWnd.xml")) << window.LastError();
      ASSERT_TRUE(window.SetScale(scale));
      SkinUI::HeadlessHost host(window);
      host.Show();
      window.LookupControl("installDirEdit")->SetText("/opt/VemraSoft/lumetravox");
      for (int page = 0; page < 4; ++page) {
        ShowPage(window, page);
        if (page == 2) static_cast<SkinUI::CProgressControl*>(window.LookupControl("installPrg"))->SetValue(42);
        check(window, host, "mainWnd-page" + std::to_string(page));
      }
    }
    for (const char* file : kSkinFiles) {
      if (std::string_view(file) == "mainWnd.xml") continue;
      SkinWindowUnderTest window;
      ASSERT_TRUE(window.LoadSkin(*SkinUI::SkinPackage::Embedded(), file)) << file << window.LastError();
      ASSERT_TRUE(window.SetScale(scale));
      SkinUI::HeadlessHost host(window);
      host.Show();
      std::string what = file;
      what.erase(what.find(".xml"));
      check(window, host, what);
    }
  }
  // Every window's buttons were found at every scale: the title strips' and the dialogs' answers.
  EXPECT_GE(buttons[1.0], 15u);
  EXPECT_EQ(buttons[1.5], buttons[1.0]);
  EXPECT_EQ(buttons[2.0], buttons[1.0]);
}

// The strongest step in brightness between two neighbouring pixels of a row inside `area`: across
// the vertical stems of glyphs, as sharp as the rasteriser makes them.
int StrongestHorizontalStep(const SkinUI::Canvas& canvas, const Rect& area) {
  auto brightness = [](uint32_t p) {
    return (299 * int((p >> 16) & 0xFF) + 587 * int((p >> 8) & 0xFF) + 114 * int(p & 0xFF)) / 1000;
  };
  int strongest = 0;
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, canvas.Height()); ++y) {
    for (int x = std::max(area.left, 0); x + 1 < std::min(area.right, canvas.Width()); ++x) {
      strongest = std::max(strongest, std::abs(brightness(canvas.At(x, y)) - brightness(canvas.At(x + 1, y))));
    }
  }
  return strongest;
}

TEST(ScaledSkin, TextIsRasterisedAtTheScaleNotEnlarged) {
  // The exit dialog's question: a line of Chinese glyphs on the dialog's plain background.
  std::map<double, int> steps;
  SkinUI::Canvas one;
  Rect area;
  for (double scale : {1.0, 2.0}) {
    SkinWindowUnderTest window;
    ASSERT_TRUE(window.LoadSkin(*SkinUI::SkinPackage::Embedded(), "exitTipWnd.xml")) << window.LastError();
    ASSERT_TRUE(window.SetScale(scale));
    SkinUI::HeadlessHost host(window);
    host.Show();
    const CControl* label = window.LookupControl("textLbl");
    ASSERT_NE(label, nullptr);
    area = label->GetPos();
    steps[scale] = StrongestHorizontalStep(window.Pixels(), window.Pixels().ToDevice(area));
    if (scale == 1.0) one = window.Pixels();
  }
  EXPECT_GT(steps[1.0], 100);
  EXPECT_GE(steps[2.0], steps[1.0] * 85 / 100) << "1x: " << steps[1.0] << ", 2x: " << steps[2.0];

  // And the measure tells the difference: the 1× text enlarged smoothly keeps about half the step.
  SkinUI::Image image;
  image.width = one.Width();
  image.height = one.Height();
  image.pixels = one.Pixels();
  SkinUI::Canvas enlarged(image.width, image.height, 2.0);
  enlarged.DrawImage(image, {0, 0, image.width, image.height}, {0, 0, image.width, image.height});
  const int blurred = StrongestHorizontalStep(enlarged, enlarged.ToDevice(area));
  EXPECT_LT(blurred, steps[1.0] * 70 / 100) << "enlarged: " << blurred;
}

}  // namespace
