#pragma once
// What a skin window needs from whatever shows it: a real desktop window (SDL2) or the headless
// host of tests and screenshot tools. The window keeps its own pixels; the window thread's event
// loop (event_loop.h) runs its timers and posted messages and asks it to paint; the host presents
// the pixels and carries out window-level requests.
#include <string>
#include <string_view>

#include "ui/canvas.h"
#include "ui/geometry.h"

namespace SkinUI {

class CFrameShadow;

class IWindowHost {
 public:
  virtual ~IWindowHost() = default;
  // The window repainted `area` of its pixels; show it.
  virtual void Present(const Canvas&, const Rect&) {}
  virtual void ShowWindow() {}
  // The window asks to end (the code reaches whoever runs it modally): take it off the screen.
  virtual void CloseWindow(int code) = 0;
  virtual void MinimizeWindow() = 0;
  // The window object is going away; the host must not touch it any more.
  virtual void WindowDestroyed() = 0;
  virtual void MaximizeWindow() {}
  virtual void RestoreWindow() {}
  virtual void ActivateWindow() {}
  virtual void SetTitle(std::string_view) {}
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(std::string_view text) = 0;
  // An edit field took the focus: typed text (and an input method's) goes to it from now on.
  virtual void StartTextInput(const Rect&) {}
  virtual void StopTextInput() {}
  // Where the caret is, so an input method's candidate list can sit beside it.
  virtual void SetTextInputArea(const Rect&) {}
  // A frame asks for its drop shadow: from now on the shadow follows this window, where the host
  // can show one (a host that can't leaves it unattached, and the frame works without it). The
  // shadow must stay alive as long as the window does.
  virtual void AttachShadow(CFrameShadow&) {}
};

}  // namespace SkinUI
