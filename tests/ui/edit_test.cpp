// The edit field: selection by keys and by the mouse, the clipboard, the input method's
// composition, the blinking caret and keeping the caret in view.
#include "ui/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/font.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::CEditControl;
using SkinUI::Key;
using SkinUI::kModCtrl;
using SkinUI::kModShift;
using SkinUI::Rect;
using uitest::Markup;
using uitest::TestWindow;

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kSelection = 0xFF3399FF;
constexpr int kPadding = 4;

std::string EditMarkup(int width) {
  return Markup(
      300, 40,
      "<HorizontalLayout bkcolor=\"#FFFFFFFF\"><Edit name=\"e\" width=\"" + std::to_string(width) +
          "\" textcolor=\"#FF000000\" textpadding=\"4,0,4,0\" /><Button name=\"other\" /></HorizontalLayout>");
}

// One window with an edit field on a white background, black text, 4 pixels of text padding.
struct EditWindow {
  explicit EditWindow(int width = 200) {
    EXPECT_TRUE(window.LoadMarkup(EditMarkup(width))) << window.LastError();
    host.Show();
    edit = static_cast<CEditControl*>(window.LookupControl("e"));
    window.seen.clear();
  }
  // The text area: the field minus its padding.
  Rect Area() const { return edit->GetPos().Deflate({kPadding, 0, kPadding, 0}); }
  // Where character i starts while nothing is scrolled.
  int CharX(const std::u32string& text, size_t i) const {
    return Area().left + edit->GetFont()->MeasureWidth(text.substr(0, i));
  }
  std::vector<uint32_t> AreaPixels() {
    host.Render();
    std::vector<uint32_t> out;
    const Rect r = edit->GetPos();
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) out.push_back(window.Pixels().At(x, y));
    }
    return out;
  }
  int Count(uint32_t color, int fromX, int toX) {
    host.Render();
    const Rect r = edit->GetPos();
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = fromX; x < toX; ++x) n += window.Pixels().At(x, y) == color;
    }
    return n;
  }
  size_t Changes() const {
    const std::vector<std::string> types = window.Types();
    return static_cast<size_t>(std::count(types.begin(), types.end(), "textchanged"));
  }

  TestWindow window;
  SkinUI::HeadlessHost host{window};
  CEditControl* edit = nullptr;
};

TEST(EditField, ShiftWithArrowsHomeAndEndSelectsAndTypingReplacesTheSelection) {
  EditWindow w;
  w.edit->SetText("abcdef");
  w.edit->SetFocus();
  struct Step {
    Key key;
    unsigned modifiers;
    const char* selected;
    size_t caret;
  } steps[] = {
      {Key::Left, kModShift, "f", 5},
      {Key::Left, kModShift, "ef", 4},
      {Key::Home, kModShift, "abcdef", 0},
      {Key::Right, kModShift, "bcdef", 1},
      {Key::Left, 0, "", 1},
      {Key::End, kModShift, "bcdef", 6},
      {Key::Right, 0, "", 6},
      {Key::Home, 0, "", 0},
      {Key::Right, kModShift, "a", 1},
      {Key::Right, kModShift, "ab", 2},
      {Key::Right, kModShift, "abc", 3},
  };
  for (const Step& step : steps) {
    w.host.KeyDown(step.key, step.modifiers);
    EXPECT_EQ(w.edit->GetSelectedText(), step.selected) << "caret " << w.edit->GetCaret();
    EXPECT_EQ(w.edit->GetCaret(), step.caret);
  }
  w.host.TypeText("X");
  EXPECT_EQ(w.edit->GetText(), "Xdef");
  EXPECT_EQ(w.edit->GetCaret(), 1u);
  w.host.KeyDown(Key::End, kModShift);
  w.host.KeyDown(Key::Backspace);  // takes the selection, and only it
  EXPECT_EQ(w.edit->GetText(), "X");
  EXPECT_EQ(w.Changes(), 2u);
}

TEST(EditField, DraggingTheMouseSelectsAndShiftClickExtends) {
  EditWindow w;
  const std::u32string text = U"abcdef";
  w.edit->SetText("abcdef");
  const int y = w.edit->GetPos().top + 20;
  w.host.MouseMove(w.CharX(text, 1), y);
  w.host.MouseDown(w.CharX(text, 1), y);
  EXPECT_TRUE(w.edit->IsFocused());
  w.host.MouseMove(w.CharX(text, 4), y);
  w.host.MouseUp(w.CharX(text, 4), y);
  EXPECT_EQ(w.edit->GetSelectedText(), "bcd");
  // The selection is painted over exactly the selected characters.
  EXPECT_GT(w.Count(kSelection, w.CharX(text, 1), w.CharX(text, 4)), 0);
  EXPECT_EQ(w.Count(kSelection, w.edit->GetPos().left, w.CharX(text, 1)), 0);
  EXPECT_EQ(w.Count(kSelection, w.CharX(text, 4), w.edit->GetPos().right), 0);

  w.host.MouseMove(w.CharX(text, 6), y);  // the button is up: moving selects nothing more
  EXPECT_EQ(w.edit->GetSelectedText(), "bcd");
  w.host.MouseDown(w.CharX(text, 6), y, kModShift);
  w.host.MouseUp(w.CharX(text, 6), y, kModShift);
  EXPECT_EQ(w.edit->GetSelectedText(), "bcdef");
  // Dragged out past the left edge: everything up to the start.
  w.host.MouseDown(w.CharX(text, 3), y);
  w.host.MouseMove(0, y);
  w.host.MouseUp(0, y);
  EXPECT_EQ(w.edit->GetSelectedText(), "abc");
  EXPECT_EQ(w.Changes(), 0u);
}

TEST(EditField, CopyCutAndPasteGoThroughTheHostClipboard) {
  EditWindow w;
  w.edit->SetText("abcdef");
  w.edit->SetFocus();
  w.edit->SetSelection(2, 4);
  w.host.KeyDown(Key::Character, kModCtrl, U'c');
  EXPECT_EQ(w.host.ClipboardText(), "cd");
  EXPECT_EQ(w.edit->GetText(), "abcdef");
  EXPECT_EQ(w.Changes(), 0u);

  w.edit->SetSelection(0, 2);
  w.host.KeyDown(Key::Character, kModCtrl, U'x');
  EXPECT_EQ(w.host.ClipboardText(), "ab");
  EXPECT_EQ(w.edit->GetText(), "cdef");
  EXPECT_EQ(w.edit->GetCaret(), 0u);
  w.host.KeyDown(Key::End);
  w.host.KeyDown(Key::Character, kModCtrl, U'v');
  EXPECT_EQ(w.edit->GetText(), "cdefab");

  w.host.SetClipboardText("中文");
  w.host.KeyDown(Key::Character, kModCtrl, U'a');
  w.host.KeyDown(Key::Character, kModCtrl, U'V');  // either case
  EXPECT_EQ(w.edit->GetText(), "中文");
  EXPECT_EQ(w.edit->GetCaret(), 2u);
  // Copy and cut without a selection leave the clipboard alone.
  w.host.KeyDown(Key::Character, kModCtrl, U'c');
  w.host.KeyDown(Key::Character, kModCtrl, U'x');
  EXPECT_EQ(w.host.ClipboardText(), "中文");
  EXPECT_EQ(w.edit->GetText(), "中文");
  EXPECT_EQ(w.Changes(), 3u);
}

TEST(EditField, TheCompositionIsDrawnWhileComposedAndTheCommittedTextReplacesIt) {
  EditWindow w;
  EditWindow reference;
  w.edit->SetFocus();
  const std::vector<uint32_t> empty = w.AreaPixels();

  w.host.Compose("zhong", 5);
  EXPECT_EQ(w.edit->GetText(), "");
  const std::vector<uint32_t> composing = w.AreaPixels();
  EXPECT_NE(composing, empty);
  // Underlined over its whole width, one pixel above the bottom of the line.
  SkinUI::Font* font = w.edit->GetFont();
  const int width = font->MeasureWidth(U"zhong");
  const Rect area = w.Area();
  const int top = area.top + (area.Height() - font->LineHeight()) / 2;
  const int underline = top + font->LineHeight() - 1;
  for (int x = area.left; x < area.left + width; ++x) {
    ASSERT_EQ(w.window.Pixels().At(x, underline), kBlack) << "x " << x;
  }
  // The caret sits at the input method's cursor, at the end of the composition.
  EXPECT_EQ(w.host.TextInputArea().left, area.left + width);

  w.host.Compose("", 0);  // cancelled: as before
  EXPECT_EQ(w.AreaPixels(), empty);

  w.host.Compose("zhong", 5);
  w.host.Compose("中", 1);
  w.host.TypeText("中");
  EXPECT_EQ(w.edit->GetText(), "中");
  EXPECT_TRUE(w.edit->GetComposition().empty());
  reference.edit->SetText("中");
  reference.edit->SetFocus();
  EXPECT_EQ(w.AreaPixels(), reference.AreaPixels());
  EXPECT_EQ(w.Changes(), 1u);
}

TEST(EditField, TheCaretBlinksOnItsTimerWhileFocused) {
  EditWindow w;
  w.edit->SetText("ab");
  w.edit->SetFocus();
  const Rect caret = w.host.TextInputArea();
  auto caretColumn = [&] {
    w.host.Render();
    int dark = 0;
    for (int y = caret.top; y < caret.bottom; ++y) dark += w.window.Pixels().At(caret.left, y) == kBlack;
    return dark;
  };
  ASSERT_GT(caret.Height(), 10);
  EXPECT_EQ(caretColumn(), caret.Height());
  const std::vector<uint32_t> on = w.AreaPixels();
  w.host.Advance(CEditControl::kCaretBlinkMs);
  EXPECT_LT(caretColumn(), caret.Height() / 2);
  w.host.Advance(CEditControl::kCaretBlinkMs);
  EXPECT_EQ(w.AreaPixels(), on);
  EXPECT_TRUE(w.window.Types().empty());  // the field's own timer doesn't reach the window

  // Typing shows the caret at once and starts the blink over.
  w.host.Advance(CEditControl::kCaretBlinkMs);
  ASSERT_FALSE(w.edit->IsCaretShown());
  w.host.TypeText("c");
  EXPECT_TRUE(w.edit->IsCaretShown());
  w.host.Advance(CEditControl::kCaretBlinkMs - 1);
  EXPECT_TRUE(w.edit->IsCaretShown());
  w.host.Advance(1);
  EXPECT_FALSE(w.edit->IsCaretShown());

  // Without the focus there is no caret and no timer to wake the window.
  w.host.KeyDown(Key::Backspace);
  w.host.Click("other");
  EXPECT_FALSE(w.window.Loop()->NextTimerDue().has_value());
  EXPECT_EQ(caretColumn(), 0);
}

TEST(EditField, TheFieldScrollsToTheCaretWhenItMovesNotWhenItPaints) {
  EditWindow w(60);
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
  w.edit->SetText(text);
  w.edit->SetFocus();
  const Rect area = w.Area();
  ASSERT_GT(w.edit->GetFont()->MeasureWidth(SkinUI::DecodeUtf8(text)), area.Width() * 2);
  auto caretInView = [&] {
    const Rect caret = w.host.TextInputArea();
    return caret.left >= area.left && caret.right <= area.right;
  };
  // Each check comes before any paint: the caret is already in view when it has moved.
  EXPECT_TRUE(caretInView());
  EXPECT_GT(w.host.TextInputArea().left, area.left + area.Width() / 2);
  w.host.KeyDown(Key::Home);
  EXPECT_EQ(w.host.TextInputArea().left, area.left);
  w.host.KeyDown(Key::End);
  EXPECT_TRUE(caretInView());
  w.host.TypeText("XYZ");
  EXPECT_TRUE(caretInView());
  for (int i = 0; i < 10; ++i) w.host.KeyDown(Key::Left);
  EXPECT_TRUE(caretInView());

  // Painting moves nothing: the same state paints the same pixels twice, and the caret is drawn
  // where the input method was told it is.
  const Rect before = w.host.TextInputArea();
  const std::vector<uint32_t> first = w.AreaPixels();
  w.window.InvalidateAll();
  EXPECT_EQ(w.AreaPixels(), first);
  EXPECT_EQ(w.host.TextInputArea(), before);
  for (int y = before.top; y < before.bottom; ++y) EXPECT_EQ(w.window.Pixels().At(before.left, y), kBlack);
}

}  // namespace
