// Frame-sequence animations: which file each frame names (and which patterns name none), the
// order frames play in, and the controls playing them on their window's timer.
#include "ui/sequence_controls.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "ui_fixtures.h"

namespace {

using SkinUI::CSequenceButtonUI;
using SkinUI::CSequenceLabelUI;
using SkinUI::FramePattern;
using SkinUI::SequenceFrames;
using uitest::Markup;
using uitest::TestWindow;

// What the C library makes of a pattern the check let through, for comparison.
std::string Printf(const char* pattern, uint32_t frame) {
  // At 512 bytes the buffer is far longer than any expected output in the table below, so snprintf
  // never truncates the value Format is compared with.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, frame);
  return buffer;
}

// Each case is checked twice, against the literal text and against snprintf with the same pattern,
// so Format must match the C library on flags, width, precision, h/hh and %%. For example, "%hd"
// with 65537 keeps the low 16 bits and gives 1, and "%d" with 0xFFFFFFFF reads the bits as signed
// and gives -1.
TEST(FramePattern, FormatsOneIntegerConversionLikePrintf) {
  struct Case {
    const char* pattern;
    uint32_t frame;
    const char* expected;
  };
  // In "[%08.3d]" the precision makes the 0 flag ignored, so 5 becomes 005 padded with spaces to
  // width 8. "[%.0d]" with 0 prints no digits at all.
  const Case cases[] = {
      {"res\\mainWnd\\installBtnAnimate\\%.3d.png", 0, "res\\mainWnd\\installBtnAnimate\\000.png"},
      {"res\\mainWnd\\installBtnAnimate\\%.3d.png", 99, "res\\mainWnd\\installBtnAnimate\\099.png"},
      {"f%.3d", 1234, "f1234"},
      {"%03d", 7, "007"},
      {"%d", 0xFFFFFFFF, "-1"},
      {"%i", 0x80000000, "-2147483648"},
      {"%u", 0xFFFFFFFF, "4294967295"},
      {"[%-4d]", 5, "[5   ]"},
      {"[%4d]", 5, "[   5]"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%+d", 0xFFFFFFFB, "-5"},
      {"%x", 255, "ff"},
      {"%#x", 255, "0xff"},
      {"%#X", 255, "0XFF"},
      {"%#x", 0, "0"},
      {"%o", 8, "10"},
      {"%#o", 8, "010"},
      {"[%.0d]", 0, "[]"},
      {"[%#.0o]", 0, "[0]"},
      {"[%08.3d]", 5, "[     005]"},
      {"[%-05d]", 3, "[3    ]"},
      {"%05d", 0xFFFFFFFD, "-0003"},
      {"%#06x", 10, "0x000a"},
      {"%hd", 65537, "1"},
      {"%hd", 65535, "-1"},
      {"%hhu", 257, "1"},
      {"%%%d%%", 5, "%5%"},
      {"100%% %i", 7, "100% 7"},
      {"图%02d.png", 3, "图03.png"},
  };
  for (const Case& c : cases) {
    const std::optional<FramePattern> pattern = FramePattern::Parse(c.pattern);
    // ASSERT ends the test here, because the next lines dereference the optional.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->Format(c.frame), c.expected) << c.pattern << " with " << c.frame;
    EXPECT_EQ(pattern->Format(c.frame), Printf(c.pattern, c.frame)) << c.pattern << " with " << c.frame;
  }
}

// Parse gives an empty optional unless the pattern holds exactly one d, i, u, x, X or o
// conversion. Zero or two conversions, other conversions, star widths, positional arguments, long
// or other length prefixes, a lone or trailing percent sign, and widths or precisions above 260
// (including overflowing ones) are all refused.
TEST(FramePattern, RefusesEverythingButExactlyOneIntegerConversion) {
  const char* const refused[] = {
      "",
      "plain.png",
      "100%%",
      "%d%d",
      "%d-%u",
      "%s",
      "%n",
      "%c",
      "%f",
      "%p",
      "%*d",
      "%.*d",
      "%1$d",
      "%ld",
      "%lld",
      "%lu",
      "%zd",
      "%jd",
      "%td",
      "%Lf",
      "%qd",
      "%I64d",
      "abc%",
      "%d%",
      "%5",
      "%.3",
      "%'d",
      "%d %s",
      "%261d",
      "%.261d",
      "%99999999999999999999d",
  };
  for (const char* pattern : refused) EXPECT_FALSE(FramePattern::Parse(pattern)) << pattern;
  // A width up to the longest name is fine.
  ASSERT_TRUE(FramePattern::Parse("%260d"));
  // Width 260 pads the single digit 1 with spaces to 260 characters.
  EXPECT_EQ(FramePattern::Parse("%260d")->Format(1).size(), 260u);
}

// Format cuts names at 260 code points, never inside a multi-byte character. 300 three-byte
// characters give 780 bytes that still end in a whole character. 259 'a' plus frame 42 keeps only
// the "4".
TEST(FramePattern, NamesAreCutTo260CodePoints) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "图";
  const std::optional<FramePattern> pattern = FramePattern::Parse(chinese + "%d.png");
  ASSERT_TRUE(pattern);
  const std::string name = pattern->Format(7);
  EXPECT_EQ(name.size(), 260u * 3);  // 260 whole characters of three bytes each
  EXPECT_EQ(name.substr(name.size() - 3), "图");
  EXPECT_EQ(FramePattern::Parse(std::string(259, 'a') + "%d")->Format(42), std::string(259, 'a') + "4");
}

// The frames one animation shows per tick; "stop" where the timer is stopped.
std::vector<std::string> Play(uint32_t count, bool pingPong, bool loop, int ticks) {
  SequenceFrames frames;
  // With "%d" each image name is the bare frame number, so the recorded strings are the play order
  // itself.
  frames.SetPattern("%d");
  frames.SetCount(count);
  frames.SetPingPong(pingPong);
  frames.SetLoop(loop);
  std::vector<std::string> shown;
  for (int i = 0; i < ticks; ++i) {
    const SequenceFrames::Tick tick = frames.Step();
    // A tick that stops the timer is recorded as "stop" and ends the run, since no further tick
    // would come.
    if (tick.stopTimer) {
      shown.push_back("stop");
      break;
    }
    // A tick without an image is recorded as "none".
    shown.push_back(tick.image.value_or("none"));
  }
  return shown;
}

// Forward play wraps from count-1 to 0 when looping, and otherwise stops on the tick after the
// last frame. Back-and-forth play does not repeat the end frames, so a 4-frame pass runs 0 1 2 3 2
// 1. Without looping it stops on the tick that would go back to 0.
TEST(SequenceFrames, PlaysForwardLoopingOrBackAndForth) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Play(4, false, true, 10), (V{"0", "1", "2", "3", "0", "1", "2", "3", "0", "1"}));
  EXPECT_EQ(Play(4, false, false, 10), (V{"0", "1", "2", "3", "stop"}));
  EXPECT_EQ(Play(4, true, true, 12), (V{"0", "1", "2", "3", "2", "1", "0", "1", "2", "3", "2", "1"}));
  EXPECT_EQ(Play(4, true, false, 10), (V{"0", "1", "2", "3", "2", "1", "stop"}));
  EXPECT_EQ(Play(2, true, true, 5), (V{"0", "1", "0", "1", "0"}));
  // Without a count the frame numbers grow without end; nothing wraps.
  EXPECT_EQ(Play(0, false, true, 5), (V{"0", "1", "2", "3", "4"}));
  // With a count of 0, neither back-and-forth nor looping changes anything.
  EXPECT_EQ(Play(0, true, false, 5), (V{"0", "1", "2", "3", "4"}));
  // One frame back and forth stays on frame 0 instead of running down from 4294967295.
  EXPECT_EQ(Play(1, true, true, 4), (V{"0", "0", "0", "0"}));
  EXPECT_EQ(Play(1, true, false, 4), (V{"0", "stop"}));
}

// Values are compared exactly: "no" leaves looping on and "False" leaves autostart on. Names match
// ignoring case, except the pattern's name. SetAttribute returns false for names it does not take,
// so the control can handle them.
TEST(SequenceFrames, ReadsItsAttributes) {
  SequenceFrames frames;
  EXPECT_TRUE(frames.SetAttribute("SEQUENCECOUNT", "12"));
  EXPECT_EQ(frames.Count(), 12u);
  EXPECT_TRUE(frames.SetAttribute("sequenceSpan", "45"));
  EXPECT_EQ(frames.Span(), 45);
  EXPECT_TRUE(frames.SetAttribute("sequenceloop", "no"));  // only "false" turns it off
  EXPECT_TRUE(frames.Loop());
  EXPECT_TRUE(frames.SetAttribute("sequenceloop", "false"));
  EXPECT_FALSE(frames.Loop());
  EXPECT_TRUE(frames.SetAttribute("AutoStart", "False"));
  EXPECT_TRUE(frames.AutoStart());
  EXPECT_TRUE(frames.SetAttribute("sequenceround", "true"));
  EXPECT_TRUE(frames.PingPong());
  EXPECT_TRUE(frames.SetAttribute("sequencebkimage", "a%d.png"));
  EXPECT_EQ(frames.Pattern(), "a%d.png");
  // The pattern's name is compared exactly; other names belong to the control.
  EXPECT_FALSE(frames.SetAttribute("SequenceBkImage", "b%d.png"));
  EXPECT_FALSE(frames.SetAttribute("bkimage", "b.png"));
  EXPECT_EQ(frames.Pattern(), "a%d.png");
}

// Parse must give back the whole formatted name, a=b0.png, as the file and must not split it at
// the '='.
TEST(SequenceFrames, AFileNameWithAnEqualsSignStaysOneFile) {
  SequenceFrames frames;
  frames.SetPattern("a=b%d.png");
  const SequenceFrames::Tick tick = frames.Step();
  ASSERT_TRUE(tick.image);
  EXPECT_EQ(SkinUI::ImageDescription::Parse(*tick.image).file, "a=b0.png");
}

class SequenceControlsTest : public ::testing::Test {
 protected:
  void Load(const std::string& body) {
    // The factory makes SequenceLabel and SequenceButton tags build these controls. Clearing
    // `seen` after Show makes the counts start at zero.
    window_.factory = SkinUI::CreateSequenceControl;
    ASSERT_TRUE(window_.LoadMarkup(Markup(200, 40, "<HorizontalLayout>" + body + "</HorizontalLayout>")))
        << window_.LastError();
    host_.Show();
    window_.seen.clear();
  }
  int Timers(const std::string& sender) const {
    int n = 0;
    // Counts only timer notifications from the named sender whose wParam is 2100.
    for (const auto& s : window_.seen) n += s.type == "timer" && s.sender == sender && s.wParam == 2100;
    return n;
  }
  TestWindow window_;
  // host_ is declared after window_ and built from it, so the window exists before the host that
  // shows it.
  SkinUI::HeadlessHost host_{window_};
};

// At span 30, the first 30 ms shows frame 000, 99 more ticks reach 099, and the next one wraps to
// 000. sequenceround="false" keeps it from turning back, and looping is never switched off. That
// makes 101 ticks, each one heard by the window.
TEST_F(SequenceControlsTest, TheSkinsAnimationLoopsOverItsHundredFrames) {
  Load(
      "<SequenceLabel name=\"progressAnLb\" width=\"158\" "
      "sequencebkimage=\"res\\mainWnd\\installBtnAnimate\\%.3d.png\" "
      "sequencecount=\"100\" sequenceround=\"false\" sequencespan=\"30\" autostart=\"true\" />");
  auto* label = static_cast<CSequenceLabelUI*>(window_.LookupControl("progressAnLb")->GetInterface("SequenceLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetClass(), "SequenceLabel");
  EXPECT_NE(label->GetInterface("Label"), nullptr);
  host_.Advance(30);
  EXPECT_EQ(label->GetBkImage(), "res\\mainWnd\\installBtnAnimate\\000.png");
  host_.Advance(99 * 30);
  EXPECT_EQ(label->GetBkImage(), "res\\mainWnd\\installBtnAnimate\\099.png");
  host_.Advance(30);
  EXPECT_EQ(label->GetBkImage(), "res\\mainWnd\\installBtnAnimate\\000.png");
  // The window hears every tick.
  EXPECT_EQ(Timers("progressAnLb"), 101);
}

TEST_F(SequenceControlsTest, EachTickShowsTheNextFrameImage) {
  window_.images["f0.png"] = uitest::SolidPng(4, 4, 0xFFFF0000);
  window_.images["f1.png"] = uitest::SolidPng(4, 4, 0xFF00FF00);
  window_.images["f2.png"] = uitest::SolidPng(4, 4, 0xFF0000FF);
  Load(
      "<SequenceLabel name=\"a\" sequencebkimage=\"f%d.png\" sequencecount=\"3\" sequenceloop=\"false\" "
      "autostart=\"true\" />");
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 4; ++i) {
    host_.Advance(30);
    host_.Render();
    // The point (100, 20) lies inside the label, so it reads the drawn frame.
    pixels.push_back(window_.Pixels().At(100, 20));
  }
  // The fourth tick stops the timer and shows no new image, so the third frame's blue stays. That
  // tick is still heard, which makes four, and then nothing more arrives.
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF}));
  // The fourth tick ended the pass: no more ticks.
  host_.Advance(300);
  EXPECT_EQ(Timers("a"), 4);
}

// The button starts with a 60 ms span, back-and-forth play and no autostart. Changing the span
// while running keeps the old interval. Start then returns to frame 0 on the new span, so 99 ms
// shows nothing new and the 100th shows f0.png.
TEST_F(SequenceControlsTest, StartRestartsFromFrameZeroWithTheCurrentSpan) {
  Load("<SequenceButton name=\"b\" sequencebkimage=\"f%d.png\" sequencecount=\"10\" />");
  auto* button = static_cast<CSequenceButtonUI*>(window_.LookupControl("b")->GetInterface("SequenceButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_NE(button->GetInterface("Button"), nullptr);
  EXPECT_EQ(button->GetSequenceSpan(), 60);
  EXPECT_TRUE(button->Frames().PingPong());
  host_.Advance(300);
  EXPECT_EQ(Timers("b"), 0);  // no autostart
  button->Start();
  host_.Advance(60 * 4);
  EXPECT_EQ(button->GetBkImage(), "f3.png");
  button->SetSequenceSpan(100);
  host_.Advance(60);
  EXPECT_EQ(button->GetBkImage(), "f4.png");  // the new span waits for the next start
  button->Start();
  host_.Advance(99);
  EXPECT_EQ(button->GetBkImage(), "f4.png");
  host_.Advance(1);
  EXPECT_EQ(button->GetBkImage(), "f0.png");
  // Clicks still work as on any button.
  window_.seen.clear();
  EXPECT_TRUE(host_.Click("b"));
  EXPECT_EQ(window_.Types(), (std::vector<std::string>{"click"}));
}

// With no pattern, or one Parse refuses, ticks carry no image, so the background stays as the
// markup left it: empty or still.png. The timer still runs, giving 10 ticks in 300 ms at the
// label's 30 ms span.
TEST_F(SequenceControlsTest, AnUnusablePatternShowsNoFramesButTheTimerStillTicks) {
  Load(
      "<SequenceLabel name=\"empty\" autostart=\"true\" sequencecount=\"5\" />"
      "<SequenceLabel name=\"bad\" sequencebkimage=\"%s%d.png\" bkimage=\"still.png\" autostart=\"true\" />");
  host_.Advance(300);
  EXPECT_EQ(Timers("empty"), 10);
  EXPECT_EQ(Timers("bad"), 10);
  EXPECT_EQ(window_.LookupControl("empty")->GetBkImage(), "");
  EXPECT_EQ(window_.LookupControl("bad")->GetBkImage(), "still.png");
}

// The factory matches names exactly and returns null for others. Loading new markup replaces the
// tree, and the old controls' timers stop with it, so 300 ms later no notification arrives.
TEST_F(SequenceControlsTest, OnlyTheFactorysTwoNamesMakeControlsAndTheyStopWithTheTree) {
  EXPECT_EQ(SkinUI::CreateSequenceControl("Label"), nullptr);
  EXPECT_EQ(SkinUI::CreateSequenceControl("sequencelabel"), nullptr);
  EXPECT_EQ(SkinUI::CreateSequenceControl("SequenceButton")->GetClass(), "SequenceButton");
  Load("<SequenceLabel name=\"a\" sequencebkimage=\"f%d.png\" autostart=\"true\" />");
  host_.Advance(30);
  EXPECT_EQ(Timers("a"), 1);
  ASSERT_TRUE(window_.LoadMarkup(Markup(100, 40, "<HorizontalLayout />")));
  window_.seen.clear();
  host_.Advance(300);
  EXPECT_TRUE(window_.Types().empty());
}

}  // namespace
