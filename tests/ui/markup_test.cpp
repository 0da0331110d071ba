/*
 * Checks how the markup loader turns attribute text and XML elements into a control tree. It
 * covers the parsers for colours, rectangles and booleans, text alignment, the order in which
 * attributes apply, window attributes and fonts, the factory hook for unknown elements, and loads
 * that must fail. Each case loads into a fresh TestWindow, mostly with markup wrapped by Markup at
 * a given size, and reads controls back by name through LookupControl. A failed load must return
 * false, set LastError, leave Root null and paint nothing. The size checks also demand the exact
 * error text.
 */
#include <gtest/gtest.h>

#include "ui/attribute_values.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/label.h"
#include "ui/markup_builder.h"
#include "ui/skin_package.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::Rect;
using uitest::Markup;
using uitest::TestWindow;

// ParseColor takes eight hex digits as ARGB, alpha first, after an optional "#", "0x" or "0X"
// prefix. Empty or unreadable text gives 0, the same value as a fully transparent black.
TEST(AttributeValues, ReadsColoursRectanglesAndBooleans) {
  struct ColorCase {
    const char* text;
    // The expected ARGB word, compared exactly.
    uint32_t value;
  } colors[] = {
      {"#FF303F56", 0xFF303F56},
      {"0xFF1675FE", 0xFF1675FE},
      {"0XFFFFFFFF", 0xFFFFFFFF},
      {"FF112233", 0xFF112233},
      {"#26003B76", 0x26003B76},
      {"#00000000", 0},
      {"", 0},
      {"#zz", 0},
  };
  // The input text is streamed into the failure message, so a failing row names itself.
  for (const ColorCase& c : colors) EXPECT_EQ(SkinUI::ParseColor(c.text), c.value) << c.text;

  // ParseRect reads up to four integers in left, top, right, bottom order, separated by commas or
  // spaces. Negative values pass through, and fields that are not given stay 0, so "1,2" gives {1,
  // 2, 0, 0}.
  struct RectCase {
    const char* text;
    Rect value;
  } rects[] = {
      {"9,0,9,3", {9, 0, 9, 3}}, {"0,0,0,15", {0, 0, 0, 15}},       {"1,2", {1, 2, 0, 0}},
      {"", {0, 0, 0, 0}},        {"10 20 30 40", {10, 20, 30, 40}}, {"-5,2,-1,4", {-5, 2, -1, 4}},
  };
  for (const RectCase& c : rects) EXPECT_EQ(SkinUI::ParseRect(c.text), c.value) << c.text;

  // ParseBool is case-sensitive and accepts only the exact word "true". Every other spelling is
  // false, as are "1", "yes" and empty text.
  EXPECT_TRUE(SkinUI::ParseBool("true"));
  for (const char* text : {"True", "TRUE", "1", "yes", ""}) EXPECT_FALSE(SkinUI::ParseBool(text)) << text;
}

// The defaults differ by element: a Label starts left and vertically centred, a Button centred
// both ways. The align and valign words are tested in order and later matches override earlier
// ones. A word that does not match, such as "middle" for align or "center" for valign, leaves the
// default in place.
TEST(MarkupAttributes, AlignmentFollowsTheContainsRules) {
  using namespace SkinUI;
  struct Case {
    const char* element;
    const char* attributes;
    // Expected bits under kTextHorizontalMask.
    unsigned horizontal;
    unsigned vertical;
  } cases[] = {
      {"Label", "", kTextLeft, kTextVCenter},
      {"Button", "", kTextCenter, kTextVCenter},
      {"Button", "align=\"left\"", kTextLeft, kTextVCenter},
      {"Label", "align=\"center\"", kTextCenter, kTextVCenter},
      {"Label", "valign=\"center\"", kTextLeft, kTextVCenter},  // "center" is not a vertical alignment
      {"Label", "valign=\"top\"", kTextLeft, kTextTop},
      {"Label", "valign=\"bottom\"", kTextLeft, kTextBottom},
      {"Label", "align=\"left right\"", kTextRight, kTextVCenter},   // the last match wins
      {"Label", "valign=\"top vcenter\"", kTextLeft, kTextVCenter},  // tested in order
      {"Label", "align=\"middle\"", kTextLeft, kTextVCenter},
  };
  for (const Case& c : cases) {
    TestWindow window;
    // A single element named x with the case's attributes, so that LookupControl("x") finds it
    // whatever its type.
    const std::string body = std::string("<") + c.element + " name=\"x\" " + c.attributes + " />";
    ASSERT_TRUE(window.LoadMarkup(Markup(100, 20, body))) << body;
    auto* label = static_cast<CLabelControl*>(window.LookupControl("x"));
    // Masking the text style separates the horizontal bits from the vertical ones, so each axis is
    // checked on its own.
    EXPECT_EQ(label->GetTextStyle() & kTextHorizontalMask, c.horizontal) << body;
    EXPECT_EQ(label->GetTextStyle() & kTextVerticalMask, c.vertical) << body;
  }
}

// Attributes apply one by one as they appear. pos sets both fixed sizes from right - left and
// bottom - top, so whichever of pos and width comes last wins. For example, "height=20
// pos=0,0,0,54" ends at width 0 and height 54.
TEST(MarkupAttributes, ApplyInDocumentOrder) {
  struct Case {
    const char* attributes;
    int width;
    int height;
  } cases[] = {
      {"width=\"30\" pos=\"0,0,10,15\"", 10, 15},
      {"pos=\"0,0,10,15\" width=\"30\"", 30, 15},
      {"pos=\"0,0,0,54\" height=\"54\"", 0, 54},
      {"height=\"20\" pos=\"0,0,0,54\"", 0, 54},
  };
  // A new window per case, so nothing from the previous row carries over.
  for (const Case& c : cases) {
    TestWindow window;
    ASSERT_TRUE(window.LoadMarkup(Markup(100, 100, std::string("<Control name=\"x\" ") + c.attributes + " />")));
    const SkinUI::CControl* control = window.LookupControl("x");
    EXPECT_EQ(control->GetFixedWidth(), c.width) << c.attributes;
    EXPECT_EQ(control->GetFixedHeight(), c.height) << c.attributes;
  }
}

// visible goes through the exact-"true" rule, so "True" hides the control. Leaving the attribute
// out keeps the control visible.
TEST(MarkupAttributes, VisibleIsTrueOnlyForExactTrue) {
  TestWindow window;
  ASSERT_TRUE(
      window.LoadMarkup(Markup(100, 100,
                               "<VerticalLayout><Control name=\"a\" visible=\"True\" />"
                               "<Control name=\"b\" visible=\"true\" /><Control name=\"c\" /></VerticalLayout>")));
  EXPECT_FALSE(window.LookupControl("a")->IsVisible());
  EXPECT_TRUE(window.LookupControl("b")->IsVisible());
  EXPECT_TRUE(window.LookupControl("c")->IsVisible());
}

// Known window attributes are matched regardless of case: SIZE and RoundCorner are read.
// Attributes the toolkit does not know are kept as custom strings, but only when they have a
// value. Fonts behave differently from visible here: bold and default accept "TRUE" and "True".
TEST(MarkupWindow, ReadsToolkitAttributesAndKeepsTheRestAsCustom) {
  TestWindow window;
  // The font face is kept exactly as written, and font 3 is named as the default.
  ASSERT_TRUE(window.LoadMarkup(
      "<Window SIZE=\"600,400\" caption=\"0,0,0,35\" RoundCorner=\"2,2\" showshadow=\"true\" shadowsize=\"6\" "
      "shadowcolor=\"#26003B76\" empty=\"\">"
      "<Font id=\"1\" name=\"微软雅黑\" size=\"18\" bold=\"TRUE\" />"
      "<Font id=\"-1\" name=\"Ignored\" size=\"30\" />"
      "<Font id=\"2\" size=\"30\" />"
      "<Font id=\"3\" name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\" size=\"12\" default=\"True\" />"
      "<VerticalLayout name=\"root\" /></Window>"));
  EXPECT_EQ(window.InitialSize().cx, 600);
  EXPECT_EQ(window.InitialSize().cy, 400);
  EXPECT_EQ(window.CaptionBand(), (Rect{0, 0, 0, 35}));
  EXPECT_EQ(window.RoundCorner().cx, 2);
  ASSERT_NE(window.GetCustomAttribute("showshadow"), nullptr);
  EXPECT_EQ(*window.GetCustomAttribute("showshadow"), "true");
  EXPECT_EQ(*window.GetCustomAttribute("shadowcolor"), "#26003B76");
  // size was consumed as a toolkit attribute, so it is not also stored as a custom one.
  EXPECT_EQ(window.GetCustomAttribute("size"), nullptr);
  EXPECT_EQ(window.GetCustomAttribute("empty"), nullptr);  // a custom attribute needs a value

  EXPECT_EQ(window.GetFont(1)->Description().size, 18);
  EXPECT_TRUE(window.GetFont(1)->Description().bold);
  // A font without a name or with a negative id is ignored; unknown ids fall back to the default,
  // here font 3 (whose face name was cut to 31 characters).
  EXPECT_EQ(window.GetFont(2)->Description().size, 12);
  EXPECT_EQ(window.GetFont(-1)->Description().size, 12);
  // The 36-character face name keeps only its first 31 characters.
  EXPECT_EQ(window.GetFont(3)->Description().face, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
}

// The factory is asked only about element names the loader does not know. It returns a control to
// use or nullptr to decline. offered records each name asked, in document order.
TEST(MarkupElements, UnknownElementsAreOfferedToTheFactory) {
  TestWindow window;
  // Only SequenceLabel is accepted; any other name is declined.
  window.factory = [](std::string_view name) -> std::unique_ptr<SkinUI::CControl> {
    if (name == "SequenceLabel") return std::make_unique<SkinUI::CLabelControl>();
    return nullptr;
  };
  ASSERT_TRUE(window.LoadMarkup(Markup(200, 100,
                                       "<HorizontalLayout name=\"row\">"
                                       "<SequenceLabel name=\"anim\" width=\"50\" sequencecount=\"100\" />"
                                       "<Gadget name=\"gadget\"><Label name=\"inside\" /></Gadget>"
                                       "<Button name=\"after\" width=\"20\" />"
                                       "</HorizontalLayout>")));
  // Label inside Gadget is never offered, because the whole declined subtree is skipped without
  // being walked.
  EXPECT_EQ(window.offered, (std::vector<std::string>{"SequenceLabel", "Gadget"}));
  ASSERT_NE(window.LookupControl("anim"), nullptr);
  // Attributes on a factory-made control are applied as for a built-in one.
  EXPECT_EQ(window.LookupControl("anim")->GetFixedWidth(), 50);
  // A declined element is left out with everything inside it; its siblings stay.
  EXPECT_EQ(window.LookupControl("gadget"), nullptr);
  EXPECT_EQ(window.LookupControl("inside"), nullptr);
  EXPECT_NE(window.LookupControl("after"), nullptr);
  // The row holds two children, anim and after. Gadget left no placeholder behind.
  EXPECT_EQ(static_cast<SkinUI::CContainer*>(window.LookupControl("row"))->GetCount(), 2u);
}

// Attributes no control knows are skipped without failing the load. hotborercolor does not set the
// border colour, which stays 0, and text still applies.
TEST(MarkupElements, IgnoresAttributesNoControlKnows) {
  TestWindow window;
  ASSERT_TRUE(window.LoadMarkup(
      Markup(100, 40,
             "<Button name=\"b\" hotfont=\"4\" pushedfont=\"4\" isstretchfore=\"false\" hotborercolor=\"#FF1675FE\" "
             "text=\"ok\" />")));
  EXPECT_EQ(window.LookupControl("b")->GetText(), "ok");
  EXPECT_EQ(window.LookupControl("b")->GetBorderColor(), 0u);
}

// Each case is malformed in a different way, from no XML at all to a Window with no control to
// build. "declined root" fails because the only child is turned down by the factory. "only fonts"
// and "comment only" leave nothing to become the root.
TEST(MarkupFailures, GiveNoTreeAndAReasonButNeverCrash) {
  struct Case {
    const char* what;
    std::string markup;
  } cases[] = {
      {"empty", ""},
      {"not XML", "this is not markup"},
      {"unclosed", "<Window size=\"10,10\"><VerticalLayout>"},
      {"no Window element", "<Dialog><VerticalLayout /></Dialog>"},
      {"only fonts", "<Window><Font id=\"0\" name=\"x\" size=\"12\" /></Window>"},
      {"declined root", "<Window><Gadget><Label /></Gadget></Window>"},
      {"comment only", "<Window><!-- nothing --></Window>"},
  };
  // Painting after a failed load must return an empty rectangle rather than draw.
  for (const Case& c : cases) {
    TestWindow window;
    EXPECT_FALSE(window.LoadMarkup(c.markup)) << c.what;
    EXPECT_FALSE(window.LastError().empty()) << c.what;
    EXPECT_EQ(window.Root(), nullptr) << c.what;
    EXPECT_TRUE(window.Paint().IsEmpty()) << c.what;
  }
}

// Out-of-range values are refused with the error "<Element> <attr>=\"<value as written>\" is out
// of range". The prefix inRow nests the Control two layouts deep, so the width is checked on a
// child inside a layout. pos "10,0,0,10" fails because right is less than left. 4294967396 is 2^32
// + 100: truncated to 32 bits it would become 100.
TEST(MarkupFailures, SizesOutOfRangeAreRefusedWithTheirReason) {
  const std::string inRow = "<HorizontalLayout><VerticalLayout><Label name=\"a\" /><Control ";
  struct Case {
    // The whole document; some rows build it with Markup and inRow.
    std::string markup;
    std::string error;
  } cases[] = {
      {"<Window size=\"60000,60000\"><Control /></Window>", "Window size=\"60000,60000\" is out of range"},
      {"<Window size=\"-1,100\"><Control /></Window>", "Window size=\"-1,100\" is out of range"},
      // Too large for an int: it must not wrap round to a small size.
      {"<Window size=\"4294967396,100\"><Control /></Window>", "Window size=\"4294967396,100\" is out of range"},
      {"<Window roundcorner=\"9000,6\"><Control /></Window>", "Window roundcorner=\"9000,6\" is out of range"},
      {"<Window caption=\"0,0,0,-2147483648\"><Control /></Window>",
       "Window caption=\"0,0,0,-2147483648\" is out of range"},
      {"<Window><Font id=\"1\" name=\"x\" size=\"60000\" /><Control /></Window>",
       "Font size=\"60000\" is out of range"},
      {Markup(10, 10, inRow + "width=\"9000\" /></VerticalLayout></HorizontalLayout>"),
       "Control width=\"9000\" is out of range"},
      {Markup(10, 10, "<Label height=\"-3\" />"), "Label height=\"-3\" is out of range"},
      {Markup(10, 10, "<Label pos=\"0,0,9000,10\" />"), "Label pos=\"0,0,9000,10\" is out of range"},
      {Markup(10, 10, "<Label pos=\"10,0,0,10\" />"), "Label pos=\"10,0,0,10\" is out of range"},
      {Markup(10, 10, "<Label minheight=\"60000\" />"), "Label minheight=\"60000\" is out of range"},
      {Markup(10, 10, "<Label padding=\"0,0,0,70000\" />"), "Label padding=\"0,0,0,70000\" is out of range"},
      {Markup(10, 10, "<Label bordersize=\"9000\" />"), "Label bordersize=\"9000\" is out of range"},
      {Markup(10, 10, "<Label textpadding=\"-9000,0,0,0\" />"), "Label textpadding=\"-9000,0,0,0\" is out of range"},
      {Markup(10, 10, "<Label bkimage=\"file='x.png' source='0,0,60000,60000'\" />"),
       "Label bkimage=\"file='x.png' source='0,0,60000,60000'\" is out of range"},
      {Markup(10, 10, "<Button normalimage=\"file='x.png' corner='9000,0,0,0'\" />"),
       "Button normalimage=\"file='x.png' corner='9000,0,0,0'\" is out of range"},
      {Markup(10, 10, "<Progress foreimage=\"file='x.png' dest='0,0,2147483647,10'\" />"),
       "Progress foreimage=\"file='x.png' dest='0,0,2147483647,10'\" is out of range"},
      // A long value is cut in the error, so the text stays short.
      {Markup(10, 10, "<Label width=\"" + std::string(100, '9') + "\" />"),
       "Label width=\"" + std::string(64, '9') + "...\" is out of range"},
  };
  for (const Case& c : cases) {
    TestWindow window;
    // x.png exists, so the image cases fail on their geometry (source, corner or dest) and not on
    // a missing file.
    window.images["x.png"] = uitest::SolidPng(2, 2, 0xFF0000FF);
    bool loaded = true;
    // loaded starts true, so if the load throws, the EXPECT_FALSE below also fails.
    EXPECT_NO_THROW(loaded = window.LoadMarkup(c.markup)) << c.markup;
    EXPECT_FALSE(loaded) << c.markup;
    // Values longer than 64 characters appear in the error as their first 64 characters followed
    // by "...".
    EXPECT_EQ(window.LastError(), c.error) << c.markup;
    EXPECT_EQ(window.Root(), nullptr) << c.markup;
    // A refused load allocates no canvas at all.
    EXPECT_EQ(window.Pixels().Pixels().size(), 0u) << c.markup;
  }

  // The bounds themselves are fine.
  TestWindow window;
  // Values of exactly 8192 and -8192 are accepted for width, pos, padding and corner, and the
  // canvas is then 8192 pixels wide.
  ASSERT_TRUE(window.LoadMarkup(Markup(8192, 2,
                                       "<HorizontalLayout><Label name=\"a\" width=\"8192\" pos=\"-8192,0,0,2\" "
                                       "padding=\"-8192,0,8192,0\" bkimage=\"file='x.png' corner='8192,0,0,0'\" />"
                                       "</HorizontalLayout>")))
      << window.LastError();
  EXPECT_EQ(window.LookupControl("a")->GetFixedWidth(), 8192);
  EXPECT_EQ(window.Pixels().Width(), 8192);
  // A host that asks for more keeps the canvas it has.
  EXPECT_FALSE(window.Resize(60000, 60000));
  EXPECT_FALSE(window.Resize(-1, 2));
  EXPECT_EQ(window.ClientSize().cx, 8192);
  EXPECT_EQ(window.Pixels().Pixels().size(), 8192u * 2u);
}

// The embedded package opens but has no file of that name. A default-constructed SkinPackage was
// never opened, so LoadSkin reports the open failure instead, with these exact texts.
TEST(MarkupFailures, APackageWithoutTheMarkupFileBuildsNothing) {
  TestWindow window;
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  ASSERT_NE(package, nullptr);
  EXPECT_FALSE(window.LoadSkin(*package, "NoSuchWnd.xml"));
  EXPECT_EQ(window.LastError(), "Could not find ziped file");
  EXPECT_EQ(window.Root(), nullptr);
  SkinUI::SkinPackage closed;
  EXPECT_FALSE(window.LoadSkin(closed, "mainWnd.xml"));
  EXPECT_EQ(window.LastError(), "Error opening zip file");
}

// Images that cannot be found are skipped, not treated as errors. That holds for normalimage, for
// disabledimage once the button is disabled, and for a nine-grid bkimage, so the layout's green
// shows through.
TEST(MarkupFailures, MissingImagesAreSimplyNotDrawn) {
  TestWindow window;
  window.images["blue.png"] = uitest::SolidPng(4, 4, 0xFF0000FF);
  ASSERT_TRUE(window.LoadMarkup(Markup(40, 20,
                                       "<HorizontalLayout bkcolor=\"#FF00FF00\">"
                                       "<Button name=\"a\" normalimage=\"missing.png\" disabledimage=\"gone.png\" />"
                                       "<Label name=\"b\" bkimage=\"file='also-missing.png' corner='1,1,1,1'\" />"
                                       "<Label name=\"c\" bkimage=\"blue.png\" />"
                                       "</HorizontalLayout>")));
  SkinUI::HeadlessHost host(window);
  host.Show();
  // Disabling the button makes it use disabledimage, which is also missing.
  window.LookupControl("a")->SetEnabled(false);
  host.Render();
  const SkinUI::Canvas& pixels = window.Pixels();
  // The sampled columns 5, 18 and 35 fall in a, b and c in turn.
  EXPECT_EQ(pixels.At(5, 10), 0xFF00FF00u);   // under the button: the layout's green only
  EXPECT_EQ(pixels.At(18, 10), 0xFF00FF00u);  // under the label with a missing image
  EXPECT_EQ(pixels.At(35, 10), 0xFF0000FFu);  // the image that exists
}

}  // namespace
