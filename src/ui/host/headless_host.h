#pragma once
// A window host without a display, for tests, screenshot tools and benchmarks: the window is laid
// out at its markup's size and painted into its own pixels at the window's scale; input is
// injected by position (in those pixels) or by control name; timers run on the loop's virtual clock (HeadlessBackend), which only moves when
// told to.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/canvas.h"
#include "ui/skin_window.h"
#include "ui/window_host.h"

namespace SkinUI {

class HeadlessHost : public IWindowHost {
 public:
  // Hosts the window from now on (the window must outlive the host or be detached first).
  explicit HeadlessHost(SkinWindowBase& window);
  ~HeadlessHost() override;

  SkinWindowBase& Window() { return *window_; }

  // Sizes the window to its markup's size and paints the first frame.
  void Show();
  // Delivers posted messages, then paints what is invalid. Returns the repainted rectangle.
  Rect Render();
  // The window's pixels, with everything outside its rounded shape transparent, as a screen
  // would show them.
  Canvas Frame() const;
  bool SaveScreenshot(const std::string& path);

  // Input at window coordinates, in pixels (units times the window's scale).
  void MouseMove(int x, int y, unsigned modifiers = kModNone);
  void MouseDown(int x, int y, unsigned modifiers = kModNone);
  void MouseUp(int x, int y, unsigned modifiers = kModNone);
  void Click(int x, int y);
  // Moves to the middle of the named control and clicks it. False when there is no such control
  // or it isn't visible on screen (it or an ancestor hidden, or no area).
  bool Click(std::string_view name);
  void KeyDown(Key key, unsigned modifiers = kModNone, char32_t character = 0);
  void TypeText(std::string_view text);
  // The input method's composition, as it changes while the user composes.
  void Compose(std::string_view text, int cursor);

  // Runs the window's loop for that long on its virtual clock: every timer tick on the way is
  // delivered at its due time, and posted messages and repaints happen as in a real loop.
  void Advance(uint32_t milliseconds);
  uint32_t Now() const;

  void SetClipboardText(std::string_view text) override { clipboard_ = std::string(text); }
  bool IsClosed() const { return closed_; }
  int CloseCode() const { return closeCode_; }
  bool IsMinimized() const { return minimized_; }
  bool IsTextInputActive() const { return textInput_; }
  const Rect& TextInputArea() const { return textInputArea_; }

  // IWindowHost
  void CloseWindow(int code) override;
  void MinimizeWindow() override { minimized_ = true; }
  void RestoreWindow() override { minimized_ = false; }
  void WindowDestroyed() override { window_ = nullptr; }
  std::string ClipboardText() override { return clipboard_; }
  void StartTextInput(const Rect& area) override;
  void StopTextInput() override { textInput_ = false; }
  void SetTextInputArea(const Rect& area) override { textInputArea_ = area; }

 private:
  SkinWindowBase* window_;
  std::string clipboard_;
  bool closed_ = false;
  int closeCode_ = 0;
  bool minimized_ = false;
  bool textInput_ = false;
  Rect textInputArea_;
};

}  // namespace SkinUI
