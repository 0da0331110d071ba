// How large the window is drawn: the desktop's hints in the order toolkits read them, the switch
// over all of them, and the step down for a screen the window doesn't fit on.
#include "ui/display_scale.h"

#include <gtest/gtest.h>

namespace {

using SkinUI::DecideScale;
using SkinUI::DesktopScaleHints;

TEST(DisplayScaleTest, DesktopHintsInToolkitOrderAndTheSwitchOverAll) {
  struct Case {
    const char* what;
    DesktopScaleHints hints;
    // 0 means no switch was given.
    double switchScale;
    double scale;
  };
  // A hint that is zero, negative, not a number, infinite or has text after the number is skipped
  // in favour of the next hint. 480 dpi is 5.0, which is clamped to 3.
  const Case cases[] = {
      {"nothing said", {}, 0, 1.0},
      {"GDK_SCALE", {"2", "", ""}, 0, 2.0},
      {"GDK_SCALE before QT_SCALE_FACTOR", {"1", "2", ""}, 0, 1.0},
      {"QT_SCALE_FACTOR", {"", "1.5", ""}, 0, 1.5},
      {"QT_SCALE_FACTOR before Xft.dpi", {"", "1.25", "Xft.dpi:\t192\n"}, 0, 1.25},
      {"Xft.dpi 96", {"", "", "Xft.antialias:\t1\nXft.dpi:\t96\n"}, 0, 1.0},
      {"Xft.dpi 144", {"", "", "Xft.dpi:\t144\nXft.hinting:\t1\n"}, 0, 1.5},
      {"Xft.dpi 192", {"", "", "*background:\t#000\nXft.dpi: 192"}, 0, 2.0},
      {"Xft.dpi rounded to a quarter", {"", "", "Xft.dpi:\t120\n"}, 0, 1.25},
      {"Xft.dpi 110 rounds down", {"", "", "Xft.dpi:\t110\n"}, 0, 1.25},
      {"Xft.dpi 100 rounds to 1", {"", "", "Xft.dpi:\t100\n"}, 0, 1.0},
      {"the last Xft.dpi entry wins", {"", "", "Xft.dpi:\t96\nXft.dpi:\t192\n"}, 0, 2.0},
      {"another resource's dpi is not Xft's", {"", "", "Xft.dpix:\t192\nXterm.dpi:\t192\n"}, 0, 1.0},
      {"unusable Xft.dpi", {"", "", "Xft.dpi:\tlarge\n"}, 0, 1.0},
      {"clamped above", {"4", "", ""}, 0, 3.0},
      {"clamped below", {"", "0.5", ""}, 0, 1.0},
      {"Xft.dpi clamped", {"", "", "Xft.dpi:\t480\n"}, 0, 3.0},
      {"unusable GDK_SCALE falls through", {"two", "1.75", ""}, 0, 1.75},
      {"zero GDK_SCALE falls through", {"0", "", "Xft.dpi:\t144\n"}, 0, 1.5},
      {"negative QT_SCALE_FACTOR falls through", {"", "-2", "Xft.dpi:\t192\n"}, 0, 2.0},
      {"trailing text is unusable", {"2x", "", ""}, 0, 1.0},
      {"not a number", {"nan", "inf", ""}, 0, 1.0},
      {"the switch over every hint", {"2", "2", "Xft.dpi:\t192\n"}, 1.25, 1.25},
      {"the switch alone", {}, 3, 3.0},
  };
  // The case's description is printed with any failure.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecideScale(c.hints, c.switchScale), c.scale) << c.what;
}

// FitScale multiplies the 600 × 400 window by the scale and, while the result is larger than the
// usable area, lowers the scale by 0.25, never below 1. For 3.0 on 1366 × 728, the heights 1200,
// 1100, 1000, 900 and 800 are all too tall, and 1.75 (1050 × 700) fits.
TEST(DisplayScaleTest, AWindowThatDoesNotFitStepsDownByQuarters) {
  struct Case {
    double scale;
    SkinUI::Size usable;
    double fitted;
  };
  // For 2.5 on a screen 999 high, the 1000-pixel height doesn't fit, so the next step down, 2.25
  // (1350 × 900), is chosen.
  const Case cases[] = {
      {2.0, {1920, 1080}, 2.0}, {2.5, {1920, 1000}, 2.5},  // 1500 × 1000: exactly as high as the screen
      {2.5, {1920, 999}, 2.25}, {2.0, {1200, 800}, 2.0},   // exactly the screen
      {2.0, {1199, 800}, 1.75}, {3.0, {1366, 728}, 1.75},  // 1050 × 700
      {1.5, {800, 500}, 1.25},  {1.5, {700, 450}, 1.0},
      {1.5, {500, 300}, 1.0},                        // never below 1, even where 1 doesn't fit either
      {1.0, {640, 480}, 1.0},   {2.0, {0, 0}, 2.0},  // an unknown screen changes nothing
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(SkinUI::FitScale(c.scale, {600, 400}, c.usable), c.fitted)
        << c.scale << " on " << c.usable.cx << "x" << c.usable.cy;
  }
}

}  // namespace
