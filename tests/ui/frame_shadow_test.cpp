// The frame window's drop shadow: its settings, its pixels (worked out by hand for the skin's
// values), its image mode, and how it follows its parent through the parent's events.
#include "ui/frame_shadow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui_fixtures.h"

namespace {

using SkinUI::Canvas;
using SkinUI::CFrameShadow;
using SkinUI::IShadowParent;
using SkinUI::Point;
using SkinUI::Rect;
using SkinUI::RegionTest;
using SkinUI::Size;

constexpr uint32_t kSkinColor = 0x26003B76;  // "#26003B76" as the frame reads it

// The alpha bytes of a run of pixels.
std::vector<uint32_t> Alphas(const Canvas& bitmap, int line, int fromColumn, int toColumn) {
  std::vector<uint32_t> out;
  for (int x = fromColumn; x < toColumn; ++x) out.push_back(bitmap.At(x, line) >> 24);
  return out;
}
std::vector<uint32_t> ColumnAlphas(const Canvas& bitmap, int column, int fromLine, int toLine) {
  std::vector<uint32_t> out;
  for (int y = fromLine; y < toLine; ++y) out.push_back(bitmap.At(column, y) >> 24);
  return out;
}

RegionTest WholeRectangle(Size size) {
  return [size](Point pt) { return pt.x >= 0 && pt.y >= 0 && pt.x < size.cx && pt.y < size.cy; };
}

// A window of the main window's size and shape.
class MainWindowShape {
 public:
  MainWindowShape(int w, int h, int corner, double scale = 1.0) {
    EXPECT_TRUE(window_.LoadMarkup(uitest::Markup(
        w, h, "<VerticalLayout />", "roundcorner=\"" + std::to_string(corner) + "," + std::to_string(corner) + "\"")));
    EXPECT_TRUE(window_.SetScale(scale));
  }
  RegionTest Region() const { return SkinUI::ShadowRegionOf(window_); }
  Size ClientSize() const { return window_.ClientSize(); }
  Size DeviceSize() const { return window_.DeviceSize(); }
  bool Inside(Point pt) const { return window_.IsInsideRegion(pt); }

 private:
  uitest::TestWindow window_;
};

// The values every skin of the installer gives its shadow.
void ApplySkinValues(CFrameShadow& shadow, int darkness = 20) {
  EXPECT_TRUE(shadow.SetShadowSize(6));
  EXPECT_TRUE(shadow.SetShadowSharpness(10));
  EXPECT_TRUE(shadow.SetShadowDarkness(darkness));
  EXPECT_TRUE(shadow.SetShadowOffset(1, 1));
  EXPECT_TRUE(shadow.SetShadowColor(kSkinColor));
}

TEST(FrameShadowSettings, RefuseValuesOutOfRangeAndKeepThePreviousOne) {
  CFrameShadow shadow;
  EXPECT_EQ(shadow.GetShadowSize(), 0);
  EXPECT_EQ(shadow.GetShadowSharpness(), 5);
  EXPECT_EQ(shadow.GetShadowDarkness(), 150);
  EXPECT_EQ(shadow.GetShadowOffset().x, 5);
  EXPECT_EQ(shadow.GetShadowOffset().y, 5);
  EXPECT_EQ(shadow.GetShadowColor(), 0u);

  struct Case {
    const char* what;
    bool (*set)(CFrameShadow&, int);
    int (*get)(const CFrameShadow&);
    int low, high;
  };
  const Case cases[] = {
      {"size", [](CFrameShadow& s, int v) { return s.SetShadowSize(v); },
       [](const CFrameShadow& s) { return s.GetShadowSize(); }, -20, 20},
      {"sharpness", [](CFrameShadow& s, int v) { return s.SetShadowSharpness(v); },
       [](const CFrameShadow& s) { return s.GetShadowSharpness(); }, 0, 20},
      {"darkness", [](CFrameShadow& s, int v) { return s.SetShadowDarkness(v); },
       [](const CFrameShadow& s) { return s.GetShadowDarkness(); }, 0, 255},
      {"x offset", [](CFrameShadow& s, int v) { return s.SetShadowOffset(v, 0); },
       [](const CFrameShadow& s) { return s.GetShadowOffset().x; }, -20, 20},
      {"y offset", [](CFrameShadow& s, int v) { return s.SetShadowOffset(0, v); },
       [](const CFrameShadow& s) { return s.GetShadowOffset().y; }, -20, 20},
  };
  for (const Case& c : cases) {
    for (int v : {c.low, c.high, (c.low + c.high) / 2}) {
      EXPECT_TRUE(c.set(shadow, v)) << c.what << " " << v;
      EXPECT_EQ(c.get(shadow), v) << c.what;
    }
    for (int v : {c.low - 1, c.high + 1, 1000, -1000}) {
      EXPECT_FALSE(c.set(shadow, v)) << c.what << " " << v;
      EXPECT_EQ(c.get(shadow), (c.low + c.high) / 2) << c.what << " kept after " << v;
    }
  }
  CFrameShadow fresh;
  EXPECT_FALSE(fresh.SetShadowSharpness(21));
  EXPECT_EQ(fresh.GetShadowSharpness(), 5);
  // One offset out of range refuses both.
  EXPECT_FALSE(fresh.SetShadowOffset(3, 21));
  EXPECT_EQ(fresh.GetShadowOffset().x, 5);
}

TEST(FrameShadowPixels, TheMainWindowsShadowMatchesTheWorkedOutRim) {
  const MainWindowShape parent(600, 400, 2);
  CFrameShadow shadow;
  ApplySkinValues(shadow);
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 700, 450}).x, 95);
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 700, 450}).y, 45);
  const Canvas bitmap = shadow.RenderBitmap(parent.ClientSize(), parent.Region());
  ASSERT_EQ(bitmap.Width(), 612);
  ASSERT_EQ(bitmap.Height(), 412);

  // Across a middle line: the kernel of sharpness 10 stamped at the eroded edges (columns 10 and
  // 601), then everything from the parent's left edge (column 5 after the offset) to its right
  // edge (column 605) cleared. With the offset 1,1 the rim is five pixels wide at the left and
  // top and seven at the right and bottom.
  using V = std::vector<uint32_t>;
  EXPECT_EQ(Alphas(bitmap, 206, 0, 7), (V{1, 3, 5, 7, 9, 0, 0}));
  EXPECT_EQ(Alphas(bitmap, 206, 603, 612), (V{0, 0, 12, 10, 9, 7, 5, 3, 1}));
  // Down a middle column the same, so the bitmap is right way up: the narrow rim is on top.
  EXPECT_EQ(ColumnAlphas(bitmap, 306, 0, 7), (V{1, 3, 5, 7, 9, 0, 0}));
  EXPECT_EQ(ColumnAlphas(bitmap, 306, 403, 412), (V{0, 0, 12, 10, 9, 7, 5, 3, 1}));

  // "#26003B76": red 0x76, green 0x3B, blue 0; each scaled by the alpha with integer division.
  const uint32_t pixel = bitmap.At(605, 206);
  EXPECT_EQ(pixel, (12u << 24) | ((0x76u * 12 / 255) << 16) | ((0x3Bu * 12 / 255) << 8));
  EXPECT_EQ(bitmap.At(611, 206), 1u << 24);  // 0x76 × 1 / 255 is 0
}

TEST(FrameShadowPixels, AtTwiceTheScaleTheRimIsTwiceAsWideAndAsDark) {
  const MainWindowShape one(600, 400, 2);
  const MainWindowShape two(600, 400, 2, 2.0);
  CFrameShadow shadow;
  ApplySkinValues(shadow);
  const Canvas atOne = shadow.RenderBitmap(one.DeviceSize(), one.Region());
  shadow.SetScale(2.0);
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 1300, 850}).x, 90);
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 1300, 850}).y, 40);
  const Canvas atTwo = shadow.RenderBitmap(two.DeviceSize(), two.Region());
  ASSERT_EQ(atTwo.Width(), 1224);
  ASSERT_EQ(atTwo.Height(), 824);
  // Under the window (at the doubled offset) everything stays clear.
  for (int y = 0; y < 800; y += 3) {
    for (int x = 0; x < 1200; x += 3) {
      if (two.Inside({x, y})) {
        ASSERT_EQ(atTwo.At(x + 10, y + 10), 0u) << x << "," << y;
      }
    }
  }
  // Across a middle line and down a middle column: the rim's shades spread over twice the pixels
  // (1, 3, ... 9 over five at 1×; 1, 2, ... 9 over nine, past a clear outermost one, at 2×), as
  // dark at their darkest, and then the clear part under the window.
  using V = std::vector<uint32_t>;
  EXPECT_EQ(Alphas(atOne, 206, 0, 7), (V{1, 3, 5, 7, 9, 0, 0}));
  const V rim{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0};
  EXPECT_EQ(Alphas(atTwo, 412, 0, 12), rim);
  EXPECT_EQ(ColumnAlphas(atTwo, 612, 0, 12), rim);
}

TEST(FrameShadowPixels, ASizeBeyondTheSharpnessGivesASolidCore) {
  // Size 8, sharpness 2: solid darkness up to 6 pixels from the edge, then two fading steps.
  CFrameShadow shadow;
  shadow.SetShadowSize(8);
  shadow.SetShadowSharpness(2);
  shadow.SetShadowDarkness(200);
  shadow.SetShadowOffset(0, 0);
  shadow.SetShadowColor(0xFFFFFF);
  const Canvas bitmap = shadow.RenderBitmap({40, 30}, WholeRectangle({40, 30}));
  ASSERT_EQ(bitmap.Width(), 56);
  ASSERT_EQ(bitmap.Height(), 46);
  using V = std::vector<uint32_t>;
  EXPECT_EQ(Alphas(bitmap, 20, 0, 9), (V{66, 133, 200, 200, 200, 200, 200, 200, 0}));
  EXPECT_EQ(Alphas(bitmap, 20, 47, 56), (V{0, 200, 200, 200, 200, 200, 200, 133, 66}));
  EXPECT_EQ(bitmap.At(2, 20), 0xC8C8C8C8u);  // white at 200 of 255, premultiplied
}

TEST(FrameShadowPixels, UnderTheParentEverythingIsClearAndEveryPixelIsTheShadowColour) {
  struct Case {
    int size, sharpness, darkness, x, y, corner;
  };
  const Case cases[] = {
      {6, 10, 20, 1, 1, 2},    {6, 10, 10, 1, 1, 2},     {0, 5, 150, 5, 5, 20},    {8, 2, 200, 0, 0, 12},
      {-5, 3, 100, 2, -3, 30}, {20, 0, 255, -20, 20, 8}, {3, 20, 255, 20, -20, 0},
  };
  for (const Case& c : cases) {
    const MainWindowShape parent(90, 60, c.corner);
    CFrameShadow shadow;
    ASSERT_TRUE(shadow.SetShadowSize(c.size));
    ASSERT_TRUE(shadow.SetShadowSharpness(c.sharpness));
    ASSERT_TRUE(shadow.SetShadowDarkness(c.darkness));
    ASSERT_TRUE(shadow.SetShadowOffset(c.x, c.y));
    shadow.SetShadowColor(kSkinColor);
    // Without rounded corners the window has no shape of its own; test the shape it shows.
    const RegionTest region = c.corner ? parent.Region() : WholeRectangle(parent.ClientSize());
    const Canvas bitmap = shadow.RenderBitmap(parent.ClientSize(), region);
    const std::string what = "size " + std::to_string(c.size) + " sharpness " + std::to_string(c.sharpness);
    ASSERT_EQ(bitmap.Width(), 90 + 2 * c.size) << what;
    ASSERT_EQ(bitmap.Height(), 60 + 2 * c.size) << what;
    size_t shaded = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 90; ++x) {
        const int bx = x + c.size - c.x, by = y + c.size - c.y;
        if (!region({x, y}) || bx < 0 || by < 0 || bx >= bitmap.Width() || by >= bitmap.Height()) continue;
        ASSERT_EQ(bitmap.At(bx, by), 0u) << what << " under the parent at " << x << "," << y;
      }
    }
    for (uint32_t pixel : bitmap.Pixels()) {
      const uint32_t a = pixel >> 24;
      ASSERT_LE(a, static_cast<uint32_t>(c.darkness)) << what;
      ASSERT_EQ(pixel, (a << 24) | ((0x76 * a / 255) << 16) | ((0x3B * a / 255) << 8)) << what;
      shaded += a != 0;
    }
    if (c.size > 0 && c.darkness > 0) {
      EXPECT_GT(shaded, 0u) << what;
    }
  }
}

TEST(FrameShadowPixels, AParentWithoutAShapeCastsNoShadow) {
  CFrameShadow shadow;
  ApplySkinValues(shadow);
  for (const RegionTest& region : {RegionTest{}, RegionTest{[](Point) { return false; }}}) {
    const Canvas bitmap = shadow.RenderBitmap({600, 400}, region);
    ASSERT_EQ(bitmap.Width(), 612);
    for (uint32_t pixel : bitmap.Pixels()) ASSERT_EQ(pixel, 0u);
  }
  // A window without rounded corners has no shape of its own.
  const MainWindowShape square(60, 40, 0);
  EXPECT_FALSE(square.Region());
}

TEST(FrameShadowImage, DrawsANineGridAroundTheParentWithAHole) {
  uitest::TestWindow window;
  // 9 × 9: a red 3 × 3 corner at the top left, blue elsewhere.
  window.images["shadow.png"] =
      uitest::MakePng(9, 9, [](int x, int y) { return x < 3 && y < 3 ? 0xFFFF0000 : 0x800000FF; });
  CFrameShadow shadow;
  ApplySkinValues(shadow);
  EXPECT_FALSE(shadow.SetShadowImage(window.Images(), "missing.png", {3, 3, 3, 3}, {}));
  EXPECT_FALSE(shadow.HasShadowImage());
  EXPECT_FALSE(shadow.SetShadowImage(window.Images(), "shadow.png", {3, -1, 3, 3}, {}));
  EXPECT_FALSE(shadow.HasShadowImage());
  EXPECT_EQ(shadow.ShadowSize({20, 10}).cx, 32);  // still computed: 20 + 2 × 6

  ASSERT_TRUE(shadow.SetShadowImage(window.Images(), "shadow.png", {3, 2, 3, 2}, {0, 1, 0, 1}));
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 120, 60}).x, 97);
  EXPECT_EQ(shadow.ShadowPosition({100, 50, 120, 60}).y, 48);
  const Canvas bitmap = shadow.RenderBitmap({20, 10}, {});
  ASSERT_EQ(bitmap.Width(), 26);
  ASSERT_EQ(bitmap.Height(), 14);
  EXPECT_EQ(bitmap.At(0, 0), 0xFFFF0000u);  // the corner, unscaled
  EXPECT_EQ(bitmap.At(2, 2), 0xFFFF0000u);
  EXPECT_EQ(bitmap.At(25, 13), 0x80000080u);  // blue at half opacity, premultiplied
  EXPECT_EQ(bitmap.At(13, 7), 0u);            // the hole
  EXPECT_EQ(bitmap.At(13, 1), 0x80000080u);   // the top edge
}

// The shadow window as a host would show it, reduced to a log of what was asked of it.
class RecordingPresenter : public SkinUI::IShadowPresenter {
 public:
  explicit RecordingPresenter(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  void Show() override { log_->push_back("show"); }
  void Hide() override { log_->push_back("hide"); }
  void Move(Point p) override { log_->push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void Push(Point p, const Canvas& pixels) override {
    log_->push_back("push " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(pixels.Width()) +
                    "x" + std::to_string(pixels.Height()));
  }
  void Destroy() override { log_->push_back("destroy"); }

 private:
  std::shared_ptr<std::vector<std::string>> log_;
};

class FakeParent : public IShadowParent {
 public:
  Rect ScreenRect() const override { return rect; }
  RegionTest Region() const override { return WholeRectangle({rect.Width(), rect.Height()}); }
  ShowState State() const override { return state; }
  Rect rect{100, 50, 700, 450};
  ShowState state = ShowState::Normal;
};

class FrameShadowFollows : public ::testing::Test {
 protected:
  using Kind = CFrameShadow::SizeKind;
  FrameShadowFollows() { ApplySkinValues(shadow_); }
  void Attach() { ASSERT_TRUE(shadow_.Attach(parent_, std::make_unique<RecordingPresenter>(log_))); }
  // What was asked of the shadow window since the last call.
  std::vector<std::string> Take() { return std::exchange(*log_, {}); }
  void SizeTo(Kind kind, int w, int h) {
    parent_.rect.right = parent_.rect.left + w;
    parent_.rect.bottom = parent_.rect.top + h;
    shadow_.OnParentSize(kind, {w, h});
  }
  using V = std::vector<std::string>;
  FakeParent parent_;
  CFrameShadow shadow_;
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(FrameShadowFollows, AttachingShowsAndRendersOnlyForANormallyShownParent) {
  CFrameShadow none;
  EXPECT_FALSE(none.Attach(parent_, nullptr));  // a host that can't show it: no shadow at all
  none.OnParentShow(true);
  none.OnParentPaint();
  EXPECT_FALSE(none.IsEnabled());

  parent_.state = IShadowParent::ShowState::Hidden;
  Attach();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(shadow_.IsEnabled());
  EXPECT_FALSE(shadow_.IsShown());
  shadow_.OnParentMove();
  EXPECT_TRUE(Take().empty());  // a hidden shadow isn't moved
  shadow_.OnParentShow(true);
  EXPECT_EQ(Take(), (V{"show"}));
  shadow_.OnParentPaint();
  EXPECT_EQ(Take(), (V{"push 95,45 612x412"}));
  shadow_.OnParentPaint();
  EXPECT_TRUE(Take().empty());

  parent_.state = IShadowParent::ShowState::Maximized;
  Attach();
  EXPECT_EQ(Take(), (V{"destroy"}));  // the previous shadow window goes
  EXPECT_TRUE(shadow_.IsParentShown());
  EXPECT_FALSE(shadow_.IsShown());

  parent_.state = IShadowParent::ShowState::Normal;
  Attach();
  EXPECT_EQ(Take(), (V{"destroy", "show", "push 95,45 612x412"}));
}

TEST_F(FrameShadowFollows, MovesWithTheParentAndRendersWhenItShrinksOrAfterItGrew) {
  Attach();
  SizeTo(Kind::Restored, 600, 400);  // the first size message sets the size to compare with
  Take();
  parent_.rect = parent_.rect.Offset(10, 20);
  shadow_.OnParentMove();
  EXPECT_EQ(Take(), (V{"move 105,65"}));

  SizeTo(Kind::Restored, 500, 300);  // smaller: at once
  EXPECT_EQ(Take(), (V{"push 105,65 512x312"}));
  SizeTo(Kind::Restored, 520, 300);  // wider: at the next paint
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(shadow_.IsRefreshPending());
  shadow_.OnParentPaint();
  EXPECT_EQ(Take(), (V{"push 105,65 532x312"}));
  EXPECT_FALSE(shadow_.IsRefreshPending());

  shadow_.OnParentActivate();
  shadow_.OnParentEndMoveSize();
  EXPECT_EQ(Take(), (V{"push 105,65 532x312", "push 105,65 532x312"}));
  // A setting changed while shown shows at once.
  EXPECT_TRUE(shadow_.SetShadowSize(0));
  EXPECT_EQ(Take(), (V{"push 111,71 520x300"}));
  EXPECT_FALSE(shadow_.SetShadowSize(30));
  EXPECT_TRUE(Take().empty());
}

TEST_F(FrameShadowFollows, MaximisingOrMinimisingHidesAndRestoringBringsItBack) {
  Attach();
  SizeTo(Kind::Restored, 600, 400);
  Take();
  SizeTo(Kind::Maximized, 1920, 1080);
  EXPECT_EQ(Take(), (V{"hide"}));
  EXPECT_FALSE(shadow_.IsShown());
  shadow_.OnParentMove();
  shadow_.OnParentActivate();
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(shadow_.SetShadowDarkness(300));
  EXPECT_TRUE(shadow_.SetShadowDarkness(40));  // hidden: kept for later, nothing rendered
  EXPECT_TRUE(Take().empty());

  SizeTo(Kind::Restored, 600, 400);  // smaller than maximised: rendered at once
  EXPECT_EQ(Take(), (V{"push 95,45 612x412", "show"}));
  EXPECT_TRUE(shadow_.IsShown());

  SizeTo(Kind::Minimized, 0, 0);
  EXPECT_EQ(Take(), (V{"hide"}));
  SizeTo(Kind::Restored, 600, 400);  // grew from nothing: at the next paint
  EXPECT_EQ(Take(), (V{"show"}));
  shadow_.OnParentPaint();
  EXPECT_EQ(Take(), (V{"push 95,45 612x412"}));
}

TEST_F(FrameShadowFollows, HidingAndShowingTheParentAndItsDestruction) {
  Attach();
  Take();
  shadow_.OnParentShow(false);
  EXPECT_EQ(Take(), (V{"hide"}));
  EXPECT_FALSE(shadow_.IsParentShown());
  SizeTo(Kind::Restored, 300, 200);  // a hidden parent's size changes show nothing
  EXPECT_TRUE(Take().empty());
  shadow_.OnParentShow(true);
  shadow_.OnParentShow(true);  // already shown: nothing more
  EXPECT_EQ(Take(), (V{"show"}));
  shadow_.OnParentPaint();
  EXPECT_EQ(Take(), (V{"push 95,45 312x212"}));

  shadow_.OnParentDestroy();
  EXPECT_EQ(Take(), (V{"destroy"}));
  shadow_.OnParentShow(true);
  shadow_.OnParentMove();
  shadow_.Refresh();
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(shadow_.IsEnabled());

  // A shadow that goes away before its parent takes its window with it.
  {
    CFrameShadow early;
    ASSERT_TRUE(early.Attach(parent_, std::make_unique<RecordingPresenter>(log_)));
    Take();
  }
  EXPECT_EQ(Take(), (V{"destroy"}));
}

}  // namespace
