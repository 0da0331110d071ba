/*
 * Exercises the drawing layer: premultiplied blending, clipping and unit-to-pixel scaling in
 * Canvas, and ImageCache choosing between 1× and @2x artwork. It also covers
 * DrawImageDescription's corner, hole, tiling, mask, fade, source and dest options, the progress
 * bar's fill width, and which rectangle a render repaints. Images are PNGs built in memory by the
 * fixtures. They reach the cache through a lookup function that returns the bytes or nullptr, so
 * no file is read. Results are read back with At as exact ARGB words.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/image.h"
#include "ui/image_description.h"
#include "ui/progress.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::Canvas;
using SkinUI::Rect;

// FillRect takes a straight colour, premultiplies it and draws it source-over: out = src + dst ×
// (255 − a) / 255. Half red over blue: red becomes 0x80, blue becomes 0xFF × 127 / 255 = 0x7F, and
// alpha becomes 0x80 + 0x7F = 0xFF, giving 0xFF80007F. Likewise 0x40 black over white leaves 255 ×
// 191 / 255 = 0xBF in each channel.
TEST(Canvas, BlendsPremultipliedSourceOver) {
  struct Case {
    uint32_t dst;
    uint32_t argb;  // straight colour filled over dst
    uint32_t expected;
  } cases[] = {
      {0xFF0000FF, 0xFFFF0000, 0xFFFF0000},  // opaque replaces
      {0xFF0000FF, 0x80FF0000, 0xFF80007F},  // half red over blue
      {0xFF0000FF, 0x00FF0000, 0xFF0000FF},  // alpha 0 is no fill at all
      {0x00000000, 0x80FF0000, 0x80800000},  // over nothing: stays premultiplied
      {0xFFFFFFFF, 0x40000000, 0xFFBFBFBF},
  };
  for (const Case& c : cases) {
    Canvas canvas(1, 1);
    // Clear writes dst unblended, so every case starts from exactly that pixel.
    canvas.Clear({0, 0, 1, 1}, c.dst);
    canvas.FillRect({0, 0, 1, 1}, c.argb);
    EXPECT_EQ(canvas.At(0, 0), c.expected) << std::hex << c.dst << " " << c.argb;
  }
}

// At scale 1.5 a 4 × 2 unit canvas holds 6 × 3 pixels. Unit edges map to pixel edges by rounding:
// unit 3 is 4.5, which rounds to 5, so blue covers pixels 3 and 4. Unit row 0..1 covers pixel rows
// 0 and 1, leaving row 2 untouched.
TEST(ScaledCanvas, UnitsBecomeThePixelsTheyCover) {
  Canvas canvas(4, 2, 1.5);
  ASSERT_EQ(canvas.Width(), 6);
  ASSERT_EQ(canvas.Height(), 3);
  // Edges round to the nearest pixel: unit 1..2 is pixels 2..3 (1.5 and 3), so neighbours meet.
  canvas.FillRect({1, 0, 2, 1}, 0xFFFF0000);
  canvas.FillRect({2, 0, 3, 1}, 0xFF0000FF);
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  EXPECT_EQ((std::vector<uint32_t>{canvas.At(0, 0), canvas.At(1, 0), canvas.At(2, 0), canvas.At(3, 0), canvas.At(4, 0),
                                   canvas.At(5, 0)}),
            (std::vector<uint32_t>{0, 0, red, blue, blue, 0}));
  EXPECT_EQ(canvas.At(2, 1), red);
  EXPECT_EQ(canvas.At(2, 2), 0u);
  // The clip is given in units too.
  canvas.PushClip({0, 1, 4, 2});
  canvas.FillRect({0, 0, 4, 2}, 0xFF00FF00);
  canvas.PopClip();
  EXPECT_EQ(canvas.At(0, 1), 0u);
  EXPECT_EQ(canvas.At(0, 2), 0xFF00FF00u);
  // A refused resize keeps the current size.
  EXPECT_FALSE(canvas.Resize(5000, 10, 2.0));  // 10000 pixels wide is more than any canvas holds
  EXPECT_EQ(canvas.Width(), 6);
}

// At scale 1.5 and above, the cache picks the @2x file when one exists and has even dimensions.
// Such an image reports density 2 and a pixel width of 4, but a width in units of 2. Below 1.5,
// when there is no @2x file, or when the @2x file has an odd size, the 1× artwork is used.
TEST(ScaledCanvas, ImagesComeFromTheNearestArtworkAndScaleSmoothly) {
  // Each pixel of the 2× artwork its own colour, so a copy shows whether anything moved.
  const auto distinct = [](int x, int y) { return 0xFF000000u | (x * 60u << 16) | (y * 60u << 8) | 0x20u; };
  const std::map<std::string, std::string> files = {
      {"res\\a.png", uitest::SolidPng(2, 2, 0xFFFF0000)},   {"res\\a@2x.png", uitest::MakePng(4, 4, distinct)},
      {"res\\b.png", uitest::SolidPng(2, 2, 0xFF00FF00)},   {"res\\odd@2x.png", uitest::SolidPng(3, 3, 0xFF0000FF)},
      {"res\\odd.png", uitest::SolidPng(2, 2, 0xFF00FF00)},
  };
  // The lookup returns a pointer into files, which stays alive for the whole test.
  SkinUI::ImageCache images([&](std::string_view file) -> const std::string* {
    auto it = files.find(std::string(file));
    return it == files.end() ? nullptr : &it->second;
  });
  struct Case {
    double scale;
    const char* file;
    int density;
    int width;
  };
  const Case cases[] = {
      {1.0, "res\\a.png", 1, 2},   {1.25, "res\\a.png", 1, 2}, {1.5, "res\\a.png", 2, 4},
      {2.0, "res\\a.png", 2, 4},   {3.0, "res\\a.png", 2, 4},  {2.0, "res\\b.png", 1, 2},  // no 2× artwork: the 1×
      {2.0, "res\\odd.png", 1, 2},  // 2× artwork of odd size can't be twice anything
  };
  for (const Case& c : cases) {
    images.SetScale(c.scale);
    const SkinUI::Image* image = images.Get(c.file);
    ASSERT_NE(image, nullptr) << c.file << " at " << c.scale;
    EXPECT_EQ(image->density, c.density) << c.file << " at " << c.scale;
    EXPECT_EQ(image->width, c.width) << c.file << " at " << c.scale;
    EXPECT_EQ(image->UnitWidth(), 2) << c.file << " at " << c.scale;
  }
  // HighDensityName puts "@2x" before the file extension. The dot in "res.d" is part of a
  // directory name, so "plain" gets "@2x" appended at the end.
  EXPECT_EQ(SkinUI::HighDensityName("res\\mainWnd\\bg1.png"), "res\\mainWnd\\bg1@2x.png");
  EXPECT_EQ(SkinUI::HighDensityName("res.d/plain"), "res.d/plain@2x");

  // At 2× the 2× artwork is copied pixel for pixel, and a source part in units is the matching
  // part of it.
  images.SetScale(2.0);
  const SkinUI::Image& twice = *images.Get("res\\a.png");
  // A 2 × 2 unit canvas at scale 2 is 4 × 4 pixels, the same as the @2x artwork.
  Canvas canvas(2, 2, 2.0);
  canvas.DrawImage(twice, {0, 0, 2, 2}, {0, 0, 2, 2});
  EXPECT_EQ(canvas.Pixels(), twice.pixels);
  Canvas part(1, 1, 2.0);
  // Source units 1..2 are artwork pixels 2..3 in each direction, which fill the 2 × 2 pixel
  // canvas.
  part.DrawImage(twice, {1, 1, 2, 2}, {0, 0, 1, 1});
  EXPECT_EQ(part.Pixels(), (std::vector<uint32_t>{twice.At(2, 2), twice.At(3, 2), twice.At(2, 3), twice.At(3, 3)}));

  // 1× artwork enlarged is filtered: a black-to-white edge passes through greys, never a block.
  const std::unique_ptr<SkinUI::Image> edge =
      SkinUI::DecodeImage(uitest::MakePng(2, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; }));
  // Two source pixels stretched across four: pixels 1 and 2 become greys rising from black to
  // white.
  Canvas smooth(2, 1, 2.0);
  smooth.DrawImage(*edge, {0, 0, 2, 1}, {0, 0, 2, 1});
  const auto grey = [](uint32_t p) { return p & 0xFF; };
  EXPECT_EQ(grey(smooth.At(0, 0)), 0u);
  EXPECT_GT(grey(smooth.At(1, 0)), 0u);
  EXPECT_LT(grey(smooth.At(1, 0)), grey(smooth.At(2, 0)));
  EXPECT_LT(grey(smooth.At(2, 0)), 255u);
  EXPECT_EQ(grey(smooth.At(3, 0)), 255u);
}

// A pushed clip is intersected with the current one. {3,0,6,6} inside {2,2,4,4} leaves only pixel
// (3,3) for the black fill. Once both are popped, DrawBorder paints a one-pixel ring at the canvas
// edge and leaves (2,2) alone.
TEST(Canvas, DrawsOnlyInsideTheClip) {
  Canvas canvas(6, 6);
  canvas.PushClip({2, 2, 4, 4});
  canvas.FillRect({0, 0, 6, 6}, 0xFFFFFFFF);
  canvas.PushClip({3, 0, 6, 6});  // narrows, never widens
  canvas.FillRect({0, 0, 6, 6}, 0xFF000000);
  canvas.PopClip();
  canvas.PopClip();
  EXPECT_EQ(canvas.At(1, 1), 0u);
  EXPECT_EQ(canvas.At(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.At(3, 3), 0xFF000000u);
  EXPECT_EQ(canvas.At(4, 4), 0u);
  canvas.DrawBorder({0, 0, 6, 6}, 1, 0xFF00FF00);
  EXPECT_EQ(canvas.At(0, 3), 0xFF00FF00u);
  EXPECT_EQ(canvas.At(2, 2), 0xFFFFFFFFu);
}

// A 6 × 6 image: 2-pixel corners in four colours, edges and middle in others, so every part of
// a nine-grid can be told apart.
constexpr uint32_t kTL = 0xFFFF0000, kTR = 0xFF00FF00, kBL = 0xFF0000FF, kBR = 0xFFFFFF00;
constexpr uint32_t kEdge = 0xFF808080, kMiddle = 0xFF00FFFF;
// Pixels 0–1 and 4–5 on each axis form the 2-pixel border bands, and 2–3 the middle. A pixel in
// two bands is a corner, one in no band is the middle, and the rest are edges.
uint32_t GridColor(int x, int y) {
  const bool left = x < 2, right = x >= 4, top = y < 2, bottom = y >= 4;
  if (top && left) return kTL;
  if (top && right) return kTR;
  if (bottom && left) return kBL;
  if (bottom && right) return kBR;
  if (!left && !right && !top && !bottom) return kMiddle;
  return kEdge;
}

// Fixture holding in-memory files and an ImageCache that reads from them. Files added after SetUp
// are still found, because the lookup searches files_ on each call.
class ImageDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    files_["grid.png"] = uitest::MakePng(6, 6, GridColor);
    files_["stripes.png"] = uitest::MakePng(2, 1, [](int x, int) { return x == 0 ? 0xFFFF0000 : 0xFF0000FF; });
    files_["masked.png"] = uitest::MakePng(2, 1, [](int x, int) { return x == 0 ? 0xFFFF00FF : 0xFF00FF00; });
    files_["half.png"] = uitest::SolidPng(1, 1, 0x80FFFFFF);
    images_.SetSource([this](std::string_view f) -> const std::string* {
      auto it = files_.find(std::string(f));
      return it == files_.end() ? nullptr : &it->second;
    });
  }
  // Clears to background, draws the parsed description over the whole canvas, and returns the
  // canvas.
  Canvas Draw(int w, int h, const std::string& description, uint32_t background = 0) {
    Canvas canvas(w, h);
    canvas.Clear({0, 0, w, h}, background);
    SkinUI::DrawImageDescription(canvas, images_, {0, 0, w, h}, SkinUI::ImageDescription::Parse(description));
    return canvas;
  }
  std::map<std::string, std::string> files_;
  SkinUI::ImageCache images_;
};

// When the image and the destination are the same size, pixels are copied one for one.
TEST_F(ImageDrawing, UnscaledDrawCopiesPixelsExactly) {
  Canvas c = Draw(6, 6, "grid.png");
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(x, y), GridColor(x, y)) << x << "," << y;
  }
}

TEST_F(ImageDrawing, NineGridKeepsCornersAndStretchesTheRest) {
  // The 2-pixel corners stay 2 × 2. The edges stretch from 2 to 16 pixels across and from 2 to 6
  // down, and the middle fills 16 × 6.
  Canvas c = Draw(20, 10, "file='grid.png' corner='2,2,2,2'");
  EXPECT_EQ(c.At(0, 0), kTL);
  EXPECT_EQ(c.At(1, 1), kTL);
  EXPECT_EQ(c.At(18, 0), kTR);
  EXPECT_EQ(c.At(19, 9), kBR);
  EXPECT_EQ(c.At(0, 8), kBL);
  EXPECT_EQ(c.At(2, 0), kEdge);
  EXPECT_EQ(c.At(17, 1), kEdge);
  EXPECT_EQ(c.At(0, 5), kEdge);
  EXPECT_EQ(c.At(2, 2), kMiddle);
  EXPECT_EQ(c.At(17, 7), kMiddle);
  // Without corners the whole image stretches: the top-left colour then covers a third.
  Canvas stretched = Draw(18, 6, "grid.png");
  EXPECT_EQ(stretched.At(5, 0), kTL);
  EXPECT_EQ(stretched.At(6, 0), kEdge);
}

TEST_F(ImageDrawing, HoleLeavesTheMiddleOut) {
  // hole skips the middle cell, so the black background remains there.
  Canvas c = Draw(10, 10, "file='grid.png' corner='2,2,2,2' hole='true'", 0xFF000000);
  EXPECT_EQ(c.At(0, 0), kTL);
  EXPECT_EQ(c.At(5, 0), kEdge);
  EXPECT_EQ(c.At(5, 5), 0xFF000000u);
}

// xtiled repeats the 2-pixel image at its own size, while plain stretching widens each pixel to 4.
TEST_F(ImageDrawing, TilingRepeatsInsteadOfStretching) {
  Canvas tiled = Draw(8, 1, "file='stripes.png' xtiled='true'");
  Canvas stretched = Draw(8, 1, "stripes.png");
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  const uint32_t tiledRow[8] = {red, blue, red, blue, red, blue, red, blue};
  const uint32_t stretchedRow[8] = {red, red, red, red, blue, blue, blue, blue};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(tiled.At(x, 0), tiledRow[x]) << x;
    EXPECT_EQ(stretched.At(x, 0), stretchedRow[x]) << x;
  }
  // A cut last tile keeps its scale.
  Canvas odd = Draw(3, 1, "file='stripes.png' xtiled='true'");
  EXPECT_EQ(odd.At(2, 0), red);
  // Tiles that begin outside the control keep their phase inside it.
  Canvas shifted = Draw(8, 1, "file='stripes.png' dest='-3,0,8,1' xtiled='true'");
  for (int x = 0; x < 8; ++x) EXPECT_EQ(shifted.At(x, 0), x % 2 == 0 ? blue : red) << x;
}

TEST_F(ImageDrawing, MaskFadeDestAndSource) {
  // Pixels equal to the mask colour become fully transparent.
  Canvas masked = Draw(2, 1, "file='masked.png' mask='#FFFF00FF'", 0xFF000000);
  EXPECT_EQ(masked.At(0, 0), 0xFF000000u);  // the mask colour became transparent
  EXPECT_EQ(masked.At(1, 0), 0xFF00FF00u);
  Canvas unmasked = Draw(2, 1, "masked.png", 0xFF000000);
  EXPECT_EQ(unmasked.At(0, 0), 0xFFFF00FFu);  // the same file without a mask is its own cache entry

  // source picks the red top-left pixel. fade 128 scales it to 0x80 red over opaque black.
  Canvas faded = Draw(1, 1, "file='grid.png' source='0,0,1,1' fade='128'", 0xFF000000);
  EXPECT_EQ(faded.At(0, 0), 0xFF800000u);
  Canvas halfAlpha = Draw(1, 1, "half.png", 0xFF000000);
  // The straight 0x80FFFFFF premultiplies to 0x80 in each channel over black.
  EXPECT_EQ(halfAlpha.At(0, 0), 0xFF808080u);

  // The 2 × 2 bottom-right corner of the grid is placed at pixels 1..3, and nothing is drawn
  // outside it.
  Canvas placed = Draw(6, 6, "file='grid.png' source='4,4,6,6' dest='1,1,3,3'");
  EXPECT_EQ(placed.At(0, 0), 0u);
  EXPECT_EQ(placed.At(1, 1), kBR);
  EXPECT_EQ(placed.At(2, 2), kBR);
  EXPECT_EQ(placed.At(3, 3), 0u);
  // A destination reaching outside the control is clipped to it.
  Canvas clipped(6, 6);
  // The control is 3 × 3 but dest asks for 6 × 6. The image keeps its 6 × 6 placement and is cut
  // to the control's rectangle.
  SkinUI::DrawImageDescription(clipped, images_, {0, 0, 3, 3},
                               SkinUI::ImageDescription::Parse("file='grid.png' dest='0,0,6,6'"));
  EXPECT_EQ(clipped.At(2, 2), kMiddle);
  EXPECT_EQ(clipped.At(4, 4), 0u);
}

TEST_F(ImageDrawing, UndecodableImagesAreRememberedAsMissing) {
  // PNG-looking bytes that cannot be decoded leave the background as it was, and Get returns
  // nullptr.
  files_["broken.png"] = "\x89PNG but not really";
  Canvas c = Draw(4, 4, "broken.png", 0xFF123456);
  EXPECT_EQ(c.At(1, 1), 0xFF123456u);
  EXPECT_EQ(images_.Get("broken.png"), nullptr);
  EXPECT_EQ(images_.Get("missing.png"), nullptr);
  const SkinUI::Image* grid = images_.Get("grid.png");
  ASSERT_NE(grid, nullptr);
  files_.erase("grid.png");
  EXPECT_EQ(images_.Get("grid.png"), grid);  // decoded once, kept afterwards
}

// The track is 410 pixels wide and the value fills 410 × (value − min) / (max − min), rounded down
// and clamped to the ends. 50 gives 205, 1 gives 4.1 cut to 4, and 150 and -3 clamp to 410 and 0.
// The pixel just inside the fill is green and the first one after it is blue.
TEST(ProgressControl, FillsTheValueFractionOfItsWidth) {
  uitest::TestWindow window;
  window.images["track.png"] = uitest::SolidPng(8, 8, 0xFF0000FF);
  window.images["fill.png"] = uitest::SolidPng(8, 8, 0xFF00FF00);
  ASSERT_TRUE(window.LoadMarkup(uitest::Markup(410, 8,
                                               "<Progress name=\"p\" bkimage=\"file='track.png' corner='2,2,2,2'\" "
                                               "foreimage=\"file='fill.png' corner='2,2,2,2'\" "
                                               "isstretchfore=\"false\" />")));
  SkinUI::HeadlessHost host(window);
  host.Show();
  auto* progress = static_cast<SkinUI::CProgressControl*>(window.LookupControl("p"));
  struct Case {
    int value;
    int filled;
  } cases[] = {{50, 205}, {0, 0}, {100, 410}, {1, 4}, {150, 410}, {-3, 0}};
  for (const Case& c : cases) {
    progress->SetValue(c.value);
    host.Render();
    EXPECT_EQ(progress->FilledWidth(), c.filled) << c.value;
    if (c.filled > 0) {
      EXPECT_EQ(window.Pixels().At(c.filled - 1, 4), 0xFF00FF00u) << c.value;
    }
    if (c.filled < 410) {
      EXPECT_EQ(window.Pixels().At(c.filled, 4), 0xFF0000FFu) << c.value;
    }
  }
  // A maximum not above the minimum becomes minimum + 1; the value stays in range.
  progress->SetMinValue(10);
  progress->SetMaxValue(5);
  EXPECT_EQ(progress->GetMaxValue(), 11);
  EXPECT_EQ(progress->GetValue(), 10);
  progress->SetValue(20);
  EXPECT_EQ(progress->GetValue(), 11);
  // The widest ranges an int allows neither overflow nor lose the fraction.
  progress->SetMinValue(INT_MIN);
  progress->SetMaxValue(INT_MAX);
  progress->SetValue(INT_MAX);
  EXPECT_EQ(progress->FilledWidth(), 410);
  progress->SetValue(0);
  EXPECT_EQ(progress->FilledWidth(), 205);
  // A minimum of INT_MAX cannot sit below any maximum, so it drops to INT_MAX − 1 while the
  // maximum stays INT_MAX.
  progress->SetMinValue(INT_MAX);
  EXPECT_EQ(progress->GetMinValue(), INT_MAX - 1);
  EXPECT_EQ(progress->GetMaxValue(), INT_MAX);
}

// Render returns the rectangle repainted since the last frame, and Show has already drawn the
// first frame. The rows are a at 0–30, b at 30–60 and c at 60–70. A change of text, background
// colour, background image or visibility repaints only the control's own row.
TEST(Invalidation, RepaintsOnlyWhatChanged) {
  uitest::TestWindow window;
  ASSERT_TRUE(window.LoadMarkup(uitest::Markup(
      200, 100,
      "<VerticalLayout bkcolor=\"#FFFFFFFF\"><Label name=\"a\" height=\"30\" text=\"one\" />"
      "<Label name=\"b\" height=\"30\" /><Control name=\"c\" visible=\"false\" height=\"10\" /></VerticalLayout>")));
  SkinUI::HeadlessHost host(window);
  host.Show();
  EXPECT_TRUE(host.Render().IsEmpty());  // nothing changed since the first frame
  window.LookupControl("a")->SetText("two");
  EXPECT_EQ(host.Render(), (Rect{0, 0, 200, 30}));
  window.LookupControl("b")->SetBkColor(0xFF00FF00);
  EXPECT_EQ(host.Render(), (Rect{0, 30, 200, 60}));
  EXPECT_EQ(window.Pixels().At(100, 45), 0xFF00FF00u);
  // The new background image marks b's row again, even though the colour set on the next line is
  // unchanged.
  window.LookupControl("b")->SetBkImage("missing.png");
  window.LookupControl("b")->SetBkColor(0xFF00FF00);  // unchanged: no repaint of its own
  EXPECT_EQ(host.Render(), (Rect{0, 30, 200, 60}));
  window.LookupControl("c")->SetVisible(true);  // showing a control repaints where it lands
  EXPECT_EQ(host.Render(), (Rect{0, 60, 200, 70}));
}

}  // namespace
