// The keyboard: Tab order, Space and Enter on the focused control, the focus mark, and the window's
// key filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/button.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::Key;
using SkinUI::kModShift;
using uitest::Markup;
using uitest::TestWindow;

constexpr uint32_t kBlack = 0xFF000000;

// A window whose key filter logs every key and, like the installer's frames, can keep Escape.
class FilteringWindow : public TestWindow {
 public:
  bool FilterKey(Key key, unsigned modifiers) override {
    filtered.push_back(key);
    if (keepEscape && key == Key::Escape) return true;
    return SkinWindowBase::FilterKey(key, modifiers);
  }
  std::vector<Key> filtered;
  bool keepEscape = false;
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Between the controls that take the focus: a disabled button, a label, a hidden button and
    // a button inside a hidden layout, none of which may.
    ASSERT_TRUE(window_.LoadMarkup(
        Markup(400, 40,
               "<HorizontalLayout bkcolor=\"#FFFFFFFF\">"
               "<Button name=\"b1\" width=\"40\" textcolor=\"#FF000000\" />"
               "<Button name=\"off\" width=\"40\" enabled=\"false\" />"
               "<CheckBox name=\"c1\" width=\"40\" textcolor=\"#FF000000\" />"
               "<Label name=\"label\" width=\"40\" />"
               "<Edit name=\"e1\" width=\"80\" textcolor=\"#FF000000\" />"
               "<Button name=\"hidden\" width=\"40\" visible=\"false\" />"
               "<VerticalLayout width=\"40\" visible=\"false\"><Button name=\"inner\" /></VerticalLayout>"
               "<Button name=\"b2\" width=\"40\" textcolor=\"#FF000000\" />"
               "<Control /></HorizontalLayout>")))
        << window_.LastError();
    host_.Show();
    window_.seen.clear();
  }
  std::string Focused() const { return window_.GetFocus() ? window_.GetFocus()->GetName() : "(none)"; }
  // Black pixels inside the named control: its focus mark, since nothing else there is black.
  int MarkPixels(const char* name) {
    host_.Render();
    const SkinUI::Rect& r = window_.LookupControl(name)->GetPos();
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) count += window_.Pixels().At(x, y) == kBlack;
    }
    return count;
  }
  FilteringWindow window_;
  SkinUI::HeadlessHost host_{window_};
};

TEST_F(KeyboardTest, TabAndShiftTabVisitTheEnabledVisibleButtonsCheckBoxesAndEditsAndWrap) {
  std::vector<std::string> forward, backward;
  for (int i = 0; i < 5; ++i) {
    host_.KeyDown(Key::Tab);
    forward.push_back(Focused());
  }
  for (int i = 0; i < 5; ++i) {
    host_.KeyDown(Key::Tab, kModShift);
    backward.push_back(Focused());
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"b1", "c1", "e1", "b2", "b1"}));
  EXPECT_EQ(backward, (std::vector<std::string>{"b2", "e1", "c1", "b1", "b2"}));

  // Shown or enabled again, they take their place in the order.
  window_.LookupControl("hidden")->SetVisible(true);
  window_.LookupControl("off")->SetEnabled(true);
  host_.Render();
  forward.clear();
  for (int i = 0; i < 6; ++i) {
    host_.KeyDown(Key::Tab);
    forward.push_back(Focused());
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"b1", "off", "c1", "e1", "hidden", "b2"}));
  // Taking the focused control away leaves nothing focused; Tab starts over.
  window_.LookupControl("b2")->SetEnabled(false);
  EXPECT_EQ(Focused(), "(none)");
  host_.KeyDown(Key::Tab, kModShift);
  EXPECT_EQ(Focused(), "hidden");
}

TEST_F(KeyboardTest, SpaceAndEnterActivateTheFocusedControl) {
  auto* check = static_cast<SkinUI::CCheckBoxControl*>(window_.LookupControl("c1"));
  host_.KeyDown(Key::Tab);
  host_.KeyDown(Key::Tab);
  ASSERT_EQ(Focused(), "c1");
  host_.KeyDown(Key::Character, 0, U' ');
  EXPECT_TRUE(check->IsSelected());
  host_.KeyDown(Key::Return);
  EXPECT_FALSE(check->IsSelected());
  EXPECT_EQ(window_.Types(), (std::vector<std::string>{"click", "selectchanged", "click", "selectchanged"}));

  window_.seen.clear();
  host_.KeyDown(Key::Tab);
  ASSERT_EQ(Focused(), "e1");
  host_.KeyDown(Key::Character, 0, U' ');  // typed text arrives as text input, not as a click
  host_.KeyDown(Key::Return);
  host_.KeyDown(Key::Tab);
  host_.KeyDown(Key::Return);
  host_.KeyDown(Key::Character, 0, U'x');  // other keys do nothing to a button
  host_.KeyDown(Key::Character, 0, U' ');
  std::vector<std::string> got;
  for (const TestWindow::Seen& s : window_.seen) got.push_back(s.type + ":" + s.sender);
  EXPECT_EQ(got, (std::vector<std::string>{"return:e1", "click:b2", "click:b2"}));
}

TEST_F(KeyboardTest, TheFocusMarkShowsOnlyAfterTheKeyboardMovedTheFocus) {
  host_.Click("b1");
  ASSERT_EQ(Focused(), "b1");
  EXPECT_EQ(MarkPixels("b1"), 0);  // focused by the mouse: no mark

  host_.KeyDown(Key::Tab);
  EXPECT_GT(MarkPixels("c1"), 20);
  EXPECT_EQ(MarkPixels("b1"), 0);
  host_.KeyDown(Key::Tab, kModShift);
  EXPECT_GT(MarkPixels("b1"), 20);
  EXPECT_EQ(MarkPixels("c1"), 0);
  // The dots sit two pixels inside the control, one pixel apart.
  const SkinUI::Rect& r = window_.LookupControl("b1")->GetPos();
  EXPECT_EQ(window_.Pixels().At(r.left + 2, r.top + 2), kBlack);
  EXPECT_NE(window_.Pixels().At(r.left + 3, r.top + 2), kBlack);
  EXPECT_NE(window_.Pixels().At(r.left + 1, r.top + 1), kBlack);

  host_.Click("b2");  // the mouse again: the mark goes, on the new control too
  EXPECT_EQ(MarkPixels("b1"), 0);
  EXPECT_EQ(MarkPixels("b2"), 0);
  host_.KeyDown(Key::Tab);
  EXPECT_GT(MarkPixels("b1"), 20);
}

TEST_F(KeyboardTest, TheBaseKeyFilterClosesOnEscapeBeforeTheFocusedControlSeesIt) {
  host_.KeyDown(Key::Tab);
  host_.KeyDown(Key::Escape);
  EXPECT_TRUE(host_.IsClosed());
  EXPECT_EQ(host_.CloseCode(), 1);
  EXPECT_TRUE(window_.Types().empty());
  EXPECT_EQ(window_.filtered, (std::vector<Key>{Key::Tab, Key::Escape}));
}

TEST_F(KeyboardTest, AWindowWhoseFilterKeepsEscapeStaysOpenAndGetsEveryOtherKey) {
  window_.keepEscape = true;
  host_.KeyDown(Key::Tab);
  host_.KeyDown(Key::Escape);
  host_.KeyDown(Key::Return);
  EXPECT_FALSE(host_.IsClosed());
  EXPECT_FALSE(window_.IsClosing());
  EXPECT_EQ(window_.Types(), (std::vector<std::string>{"click"}));
  EXPECT_EQ(window_.filtered, (std::vector<Key>{Key::Tab, Key::Escape, Key::Return}));
}

}  // namespace
