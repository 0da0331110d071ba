#pragma once
// A single-line text field drawn by the toolkit itself: a blinking caret, typing, the input
// method's composition shown underlined while it is composed, selection with Shift and the mouse,
// backspace and delete, arrows, home and end, copy, cut and paste through the clipboard. It stands
// in for the native in-place edit box and sends "textchanged" on every change and "return" on the
// Enter key.
#include <string>

#include "ui/label.h"

namespace SkinUI {

class CEditControl : public CLabelControl {
 public:
  // The caret blinks on this timer of the field, at the usual desktop pace.
  static constexpr uintptr_t kCaretTimerId = 0xED17;
  static constexpr uint32_t kCaretBlinkMs = 530;

  std::string_view GetClass() const override { return "Edit"; }
  void* GetInterface(std::string_view name) override;
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void SetText(std::string_view text) override;
  void SetPos(const Rect& rect) override;

  // Caret position in characters (code points) from the start of the text.
  size_t GetCaret() const { return caret_; }
  void SetCaret(size_t position);
  // The selected characters run from the anchor to the caret (either way round).
  size_t GetSelectionStart() const { return std::min(anchor_, caret_); }
  size_t GetSelectionEnd() const { return std::max(anchor_, caret_); }
  std::string GetSelectedText() const;
  void SetSelection(size_t anchor, size_t caret);
  // What the input method is composing (not yet part of the text).
  const std::u32string& GetComposition() const { return composition_; }
  bool IsCaretShown() const { return caretShown_; }
  size_t GetMaxChars() const { return maxChars_; }
  bool IsReadOnly() const { return readOnly_; }

 protected:
  void OnMouseDown(ControlEvent& event) override;
  void OnMouseMove(ControlEvent& event) override;
  void OnMouseUp(ControlEvent& event) override;
  void OnKeyDown(ControlEvent& event) override;
  void OnTextInput(ControlEvent& event) override;
  void OnTextEditing(ControlEvent& event) override;
  void OnSetFocus(ControlEvent& event) override;
  void OnKillFocus(ControlEvent& event) override;
  void OnTimer(ControlEvent& event) override;
  bool AcceptsFocus() const override { return true; }
  void PaintText(Canvas& canvas) override;

 private:
  // Moves the caret; without `extend` the selection collapses onto it.
  void MoveCaret(size_t position, bool extend);
  // Replaces the selection with the text (line breaks and other control characters dropped,
  // cut to the field's limit).
  void InsertText(std::string_view text);
  bool DeleteSelection(std::u32string& text);
  void ReplaceWith(const std::u32string& text, size_t caret);
  void HandleShortcut(char32_t letter);
  // Keeps the caret visible and restarts its blink; tells the host where the caret is, so the
  // input method's candidate list sits beside it.
  void CaretMoved();
  void RestartBlink();
  // The text area (control minus its text padding) and the horizontal scroll that keeps the caret
  // visible in it.
  Rect TextArea() const;
  Rect CaretRect() const;
  int CaretOffset() const;
  void ScrollToCaret();
  size_t CaretFromPoint(int x) const;

  size_t caret_ = 0;
  size_t anchor_ = 0;
  int scroll_ = 0;
  std::u32string composition_;
  size_t compositionCursor_ = 0;
  bool caretShown_ = true;
  bool dragging_ = false;
  size_t maxChars_ = 255;
  bool readOnly_ = false;
};

}  // namespace SkinUI
