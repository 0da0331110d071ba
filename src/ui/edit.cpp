/*
 * Edits a single line of text held as UTF-8 in the label's text_, while the caret, the anchor and
 * maxChars_ count code points. Most edits decode the text, change it as a u32string and commit it
 * through ReplaceWith, which re-encodes it and sends "textchanged" only when the text really
 * differs. Every caret change runs through CaretMoved, which rescrolls, restarts the blink and
 * reports the caret to the host while the field is focused. The input method's composition lives
 * apart in composition_ until a TextInput event commits it. Gaining and losing focus start and
 * stop both the blink timer and the host's text input.
 */
#include "ui/edit.h"

#include <algorithm>

#include "ui/attribute_values.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/skin_window.h"

namespace SkinUI {
namespace {

constexpr uint32_t kSelectionColor = 0xFF3399FF;
constexpr uint32_t kSelectedTextColor = 0xFFFFFFFF;

}  // namespace

void* CEditControl::GetInterface(std::string_view name) {
  return name == "Edit" ? this : CLabelControl::GetInterface(name);
}

bool CEditControl::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "maxchar") {
    // Negative values become 0, which InsertText takes to mean no limit.
    maxChars_ = static_cast<size_t>(std::max(ParseInt(value), 0));
  } else if (name == "readonly") {
    // Read-only blocks typing, deleting, cutting, pasting and composing, but still allows moving
    // the caret, selecting and copying.
    readOnly_ = ParseBool(value);
  } else {
    return CLabelControl::SetAttribute(name, value);
  }
  return true;
}

void CEditControl::SetText(std::string_view text) {
  CLabelControl::SetText(text);
  // The caret and the anchor are counted in code points, so "héllo" puts both at 5, not 6, and the
  // selection collapses at the end.
  caret_ = anchor_ = DecodeUtf8(text_).size();
  // The scroll is reset so that CaretMoved works it out again from the left edge.
  scroll_ = 0;
  CaretMoved();
}

void CEditControl::SetPos(const Rect& rect) {
  CLabelControl::SetPos(rect);
  // A field laid out anew (or for the first time) keeps its caret in view.
  ScrollToCaret();
}

void CEditControl::SetCaret(size_t position) { MoveCaret(position, false); }

void CEditControl::SetSelection(size_t anchor, size_t caret) {
  const size_t size = DecodeUtf8(text_).size();
  // Indices beyond the text are clamped to its length.
  anchor_ = std::min(anchor, size);
  caret_ = std::min(caret, size);
  CaretMoved();
}

std::string CEditControl::GetSelectedText() const {
  const std::u32string text = DecodeUtf8(text_);
  const size_t start = std::min(GetSelectionStart(), text.size());
  // end is at least start, so the length cannot wrap even when both are clamped.
  return EncodeUtf8(text.substr(start, std::min(GetSelectionEnd(), text.size()) - start));
}

void CEditControl::MoveCaret(size_t position, bool extend) {
  caret_ = std::min(position, DecodeUtf8(text_).size());
  if (!extend) anchor_ = caret_;
  CaretMoved();
}

void CEditControl::CaretMoved() {
  ScrollToCaret();
  RestartBlink();
  // The host only learns the caret position while the field is focused, so a change made from code
  // leaves the input method where it was.
  if (IsFocused() && window_ && window_->Host()) window_->Host()->SetTextInputArea(CaretRect());
  Invalidate();
}

void CEditControl::RestartBlink() {
  // Showing the caret at once and restarting its timer keeps it visible right after each move.
  caretShown_ = true;
  if (IsFocused() && window_) window_->StartControlTimer(this, kCaretTimerId, kCaretBlinkMs);
}

Rect CEditControl::TextArea() const { return pos_.Deflate(textPadding_); }

// Pixels from the start of the text to the caret, the composition up to its cursor included.
int CEditControl::CaretOffset() const {
  Font* font = GetFont();
  if (!font) return 0;
  const std::u32string text = DecodeUtf8(text_);
  const std::u32string before = text.substr(0, std::min(caret_, text.size()));
  // With the caret after "ab" and the composition cursor at 1, this adds the width of "ab" to the
  // width of the composition's first character.
  return font->MeasureWidth(before) + font->MeasureWidth(composition_.substr(0, compositionCursor_));
}

Rect CEditControl::CaretRect() const {
  Font* font = GetFont();
  const Rect area = TextArea();
  const int height = font ? font->LineHeight() : area.Height();
  // The line is centred vertically; without a font it fills the whole area.
  const int top = area.top + (area.Height() - height) / 2;
  const int x = area.left - scroll_ + CaretOffset();
  return {x, top, x + 1, top + height};
}

void CEditControl::ScrollToCaret() {
  Font* font = GetFont();
  if (!font) return;
  const int caretX = CaretOffset();
  // One pixel is held back so that a caret at the right end is drawn inside the area.
  const int width = std::max(TextArea().Width() - 1, 1);
  // For a text area 101 wide (width 100) and caretX 150, scroll becomes 50 and the caret lands at
  // pixel 100.
  if (caretX - scroll_ > width) scroll_ = caretX - width;
  if (caretX - scroll_ < 0) scroll_ = caretX;
  // Never leave empty room on the right while text is scrolled out on the left.
  const int total = font->MeasureWidth(DecodeUtf8(text_)) + font->MeasureWidth(composition_);
  // With a total of 120, a width of 100 and a scroll of 50, the scroll drops to 20; text narrower
  // than the area gives a negative limit, which is raised to 0.
  scroll_ = std::max(0, std::min(scroll_, total - width));
}

size_t CEditControl::CaretFromPoint(int x) const {
  Font* font = GetFont();
  if (!font) return caret_;
  const std::u32string text = DecodeUtf8(text_);
  int pen = TextArea().left - scroll_;
  for (size_t i = 0; i < text.size(); ++i) {
    const int advance = font->Advance(text[i]);
    // A click on the left half of a character puts the caret before it: with an advance of 8 and
    // pen at 10, x = 13 is below 14 and returns i.
    if (x < pen + advance / 2) return i;
    pen += advance;
  }
  return text.size();
}

void CEditControl::ReplaceWith(const std::u32string& text, size_t caret) {
  const std::string encoded = EncodeUtf8(text);
  // This is compared before text_ is overwritten, so an edit that leaves the text the same moves
  // the caret without notifying.
  const bool changed = encoded != text_;
  text_ = encoded;
  caret_ = anchor_ = caret;
  CaretMoved();
  if (changed) Notify("textchanged");
}

bool CEditControl::DeleteSelection(std::u32string& text) {
  const size_t start = std::min(GetSelectionStart(), text.size());
  const size_t end = std::min(GetSelectionEnd(), text.size());
  // An empty selection leaves both the text and the caret unchanged.
  if (start == end) return false;
  text.erase(start, end - start);
  // The caret goes to where the selection began, which is where InsertText then inserts.
  caret_ = anchor_ = start;
  return true;
}

void CEditControl::InsertText(std::string_view input) {
  if (readOnly_) return;
  std::u32string insert;
  // One line only: line breaks and other control characters of pasted text are dropped.
  for (char32_t c : DecodeUtf8(std::string(input))) {
    // Only C0 controls (tab and newlines among them) and DEL are dropped.
    if (c >= 0x20 && c != 0x7F) insert.push_back(c);
  }
  std::u32string text = DecodeUtf8(text_);
  const bool deleted = DeleteSelection(text);
  if (maxChars_ > 0 && text.size() + insert.size() > maxChars_) {
    // With a limit of 10, 8 characters left after deleting, and 5 to insert, only 2 are kept; text
    // already over the limit from SetText lets nothing in.
    insert.resize(maxChars_ > text.size() ? maxChars_ - text.size() : 0);
  }
  // A deletion still commits even when all of the input was filtered or cut away.
  if (insert.empty() && !deleted) return;
  text.insert(caret_, insert);
  ReplaceWith(text, caret_ + insert.size());
}

void CEditControl::OnMouseDown(ControlEvent& event) {
  dragging_ = true;
  // Shift-click keeps the old anchor and so extends the selection.
  MoveCaret(CaretFromPoint(event.pt.x), (event.modifiers & kModShift) != 0);
}

void CEditControl::OnMouseMove(ControlEvent& event) {
  // The anchor stays where the button went down, so dragging selects from there.
  if (dragging_) MoveCaret(CaretFromPoint(event.pt.x), true);
}

void CEditControl::OnMouseUp(ControlEvent&) { dragging_ = false; }

void CEditControl::OnKeyDown(ControlEvent& event) {
  std::u32string text = DecodeUtf8(text_);
  // Clamped so that the erase calls below stay within the text.
  caret_ = std::min(caret_, text.size());
  anchor_ = std::min(anchor_, text.size());
  const bool shift = (event.modifiers & kModShift) != 0;
  switch (event.key) {
    case Key::Backspace:
      if (readOnly_) break;
      if (DeleteSelection(text)) {
        ReplaceWith(text, caret_);
      } else if (caret_ > 0) {
        text.erase(caret_ - 1, 1);
        // Removes the one code point before the caret.
        ReplaceWith(text, caret_ - 1);
      }
      break;
    case Key::Delete:
      if (readOnly_) break;
      if (DeleteSelection(text)) {
        ReplaceWith(text, caret_);
      } else if (caret_ < text.size()) {
        text.erase(caret_, 1);
        ReplaceWith(text, caret_);
      }
      break;
    case Key::Left:
      // Left without Shift collapses a selection onto its start rather than moving one further.
      if (!shift && caret_ != anchor_) {
        MoveCaret(GetSelectionStart(), false);
      } else if (caret_ > 0) {
        MoveCaret(caret_ - 1, shift);
      }
      break;
    case Key::Right:
      // At the end of the text, caret_ + 1 is clamped back by MoveCaret, so the caret stays put.
      MoveCaret(!shift && caret_ != anchor_ ? GetSelectionEnd() : caret_ + 1, shift);
      break;
    case Key::Home:
      MoveCaret(0, shift);
      break;
    case Key::End:
      MoveCaret(text.size(), shift);
      break;
    case Key::Return:
      Notify("return");
      break;
    case Key::Character:
      // Only Ctrl combinations arrive here; plain typing comes as TextInput.
      if (event.modifiers & kModCtrl) HandleShortcut(event.character);
      break;
    default:
      break;
  }
}

void CEditControl::HandleShortcut(char32_t letter) {
  IWindowHost* host = window_ ? window_->Host() : nullptr;
  // Setting bit 0x20 maps ASCII 'A' (0x41) to 'a' (0x61).
  switch (letter | 0x20) {  // either case
    case U'a':
      SetSelection(0, DecodeUtf8(text_).size());
      break;
    case U'c':
      // Copying needs a non-empty selection and works in read-only fields.
      if (host && caret_ != anchor_) host->SetClipboardText(GetSelectedText());
      break;
    case U'x':
      if (host && caret_ != anchor_ && !readOnly_) {
        host->SetClipboardText(GetSelectedText());
        std::u32string text = DecodeUtf8(text_);
        DeleteSelection(text);
        // DeleteSelection has already moved caret_ to the start of the selection.
        ReplaceWith(text, caret_);
      }
      break;
    case U'v':
      // Pasting goes through InsertText, so read-only, filtering and the limit all apply.
      if (host) InsertText(host->ClipboardText());
      break;
    default:
      break;
  }
}

void CEditControl::OnTextInput(ControlEvent& event) {
  // The composition is cleared before the commit so that its width is not counted next to the
  // committed text.
  composition_.clear();
  compositionCursor_ = 0;
  InsertText(event.text);
  // InsertText can return without repainting (read-only, nothing to insert), yet the cleared
  // composition still has to disappear from view.
  Invalidate();
}

void CEditControl::OnTextEditing(ControlEvent& event) {
  if (readOnly_) return;
  composition_ = DecodeUtf8(event.text);
  // A negative cursor becomes 0, and one past the composition becomes its end.
  compositionCursor_ = std::min(static_cast<size_t>(std::max(event.cursor, 0)), composition_.size());
  CaretMoved();
}

void CEditControl::OnSetFocus(ControlEvent&) {
  // The caret rectangle lets the host place the input method's window beside the caret.
  if (window_ && window_->Host()) window_->Host()->StartTextInput(CaretRect());
  RestartBlink();
  Invalidate();
}

void CEditControl::OnKillFocus(ControlEvent&) {
  dragging_ = false;
  // A composition that was not committed is thrown away when the focus leaves.
  composition_.clear();
  compositionCursor_ = 0;
  if (window_) {
    window_->StopControlTimer(this, kCaretTimerId);
    if (window_->Host()) window_->Host()->StopTextInput();
  }
  Invalidate();
}

void CEditControl::OnTimer(ControlEvent& event) {
  // Other timers of this field go to the base class.
  if (event.timerId != kCaretTimerId) {
    CLabelControl::OnTimer(event);
    return;
  }
  caretShown_ = !caretShown_;
  Invalidate();
}

void CEditControl::PaintText(Canvas& canvas) {
  Font* font = GetFont();
  if (!font) return;
  const Rect area = TextArea();
  if (area.IsEmpty()) return;
  const std::u32string text = DecodeUtf8(text_);
  const size_t caret = std::min(caret_, text.size());
  // Alpha is forced to opaque and the colour's RGB is kept.
  const uint32_t color = 0xFF000000 | (CurrentTextColor() & 0xFFFFFF);
  const int top = area.top + (area.Height() - font->LineHeight()) / 2;
  const int baseline = top + font->Ascent();
  const int left = area.left - scroll_;
  // The clip keeps scrolled text from being drawn over the padding.
  canvas.PushClip(area);
  // The composition sits at the caret, between the text before and after it.
  const std::u32string before = text.substr(0, caret);
  const std::u32string after = text.substr(caret);
  const int beforeWidth = font->MeasureWidth(before);
  const int compositionWidth = font->MeasureWidth(composition_);
  // The text is drawn in three runs so that the composition sits at the caret and pushes the rest
  // of the text to the right.
  font->DrawLine(canvas, left, baseline, before, color);
  font->DrawLine(canvas, left + beforeWidth, baseline, composition_, color);
  font->DrawLine(canvas, left + beforeWidth + compositionWidth, baseline, after, color);
  if (!composition_.empty()) {
    // The underline sits on the last row of the line, but never below the area.
    const int underline = std::min(top + font->LineHeight() - 1, area.bottom - 1);
    canvas.FillRect({left + beforeWidth, underline, left + beforeWidth + compositionWidth, underline + 1}, color);
  }
  const size_t selStart = std::min(GetSelectionStart(), text.size());
  const size_t selEnd = std::min(GetSelectionEnd(), text.size());
  // The selection is only drawn while no composition is shown, because its indices do not take the
  // inserted composition into account.
  if (IsFocused() && selStart < selEnd && composition_.empty()) {
    const std::u32string selected = text.substr(selStart, selEnd - selStart);
    const int x = left + font->MeasureWidth(text.substr(0, selStart));
    canvas.FillRect({x, top, x + font->MeasureWidth(selected), top + font->LineHeight()}, kSelectionColor);
    // The selected characters are drawn again, in white on the blue band.
    font->DrawLine(canvas, x, baseline, selected, kSelectedTextColor);
  }
  // The caret is drawn last, on top of any selection, and only in the shown half of its blink.
  if (IsFocused() && caretShown_) canvas.FillRect(CaretRect(), color);
  canvas.PopClip();
}

}  // namespace SkinUI
