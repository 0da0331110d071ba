/*
 * Drives a skin window with no display by calling its methods directly and recording what the
 * window asks of its host. The constructor makes this object the window's host. Show and each
 * Render paint into the window's own pixels, and Frame masks those pixels by the window's shape.
 * Input goes straight to the window, either at pixel positions or at the middle of a named
 * control. Close, minimise, clipboard and text-input requests only set fields that tests read
 * back.
 */
#include "ui/host/headless_host.h"

#include "ui/container.h"
#include "ui/host/png_writer.h"

namespace SkinUI {

HeadlessHost::HeadlessHost(SkinWindowBase& window) : window_(&window) { window_->SetHost(this); }

HeadlessHost::~HeadlessHost() {
  // Detaches only if this is still the window's host, so a host that took over later stays;
  // window_ is null once WindowDestroyed has run.
  if (window_ && window_->Host() == this) window_->SetHost(nullptr);
}

void HeadlessHost::Show() {
  const Size size = window_->InitialSize();
  window_->Resize(size.cx, size.cy);
  Render();
}

Rect HeadlessHost::Render() {
  // Posted messages run first, so anything they invalidate is painted in this same frame.
  if (EventLoop* loop = window_->Loop()) loop->DispatchPosted();
  return window_->Paint();
}

Canvas HeadlessHost::Frame() const {
  Canvas frame = window_->Pixels();
  for (int y = 0; y < frame.Height(); ++y) {
    uint32_t* row = frame.Row(y);
    for (int x = 0; x < frame.Width(); ++x) {
      // Zero is a fully transparent premultiplied pixel, which is what a screen shows outside the
      // shape.
      if (!window_->IsInsideRegion({x, y})) row[x] = 0;
    }
  }
  return frame;
}

bool HeadlessHost::SaveScreenshot(const std::string& path) {
  Render();
  return SavePng(Frame(), path);
}

void HeadlessHost::MouseMove(int x, int y, unsigned modifiers) { window_->MouseMove({x, y}, modifiers); }
void HeadlessHost::MouseDown(int x, int y, unsigned modifiers) { window_->MouseDown({x, y}, modifiers); }
void HeadlessHost::MouseUp(int x, int y, unsigned modifiers) { window_->MouseUp({x, y}, modifiers); }

void HeadlessHost::Click(int x, int y) {
  // The move comes first, so hover state is current before the press, as with a real mouse.
  MouseMove(x, y);
  MouseDown(x, y);
  MouseUp(x, y);
}

bool HeadlessHost::Click(std::string_view name) {
  Render();  // so positions are current
  CControl* control = window_->LookupControl(name);
  if (!control) return false;
  for (CControl* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  if (control->GetPos().IsEmpty()) return false;
  // Input arrives in pixels, as from a screen: the middle of the control as drawn.
  const Rect pos = window_->Pixels().ToDevice(control->GetPos());
  // Integer halves: a control drawn at left 10 with width 41 is clicked at x = 10 + 20 = 30.
  Click(pos.left + pos.Width() / 2, pos.top + pos.Height() / 2);
  return true;
}

void HeadlessHost::KeyDown(Key key, unsigned modifiers, char32_t character) {
  window_->KeyDown(key, modifiers, character);
}

void HeadlessHost::TypeText(std::string_view text) { window_->TextInput(text); }

void HeadlessHost::Compose(std::string_view text, int cursor) { window_->TextEditing(text, cursor); }

void HeadlessHost::Advance(uint32_t milliseconds) {
  if (EventLoop* loop = window_->Loop()) loop->RunFor(milliseconds);
}

uint32_t HeadlessHost::Now() const { return window_->Now(); }

void HeadlessHost::StartTextInput(const Rect& area) {
  textInput_ = true;
  textInputArea_ = area;
}

void HeadlessHost::CloseWindow(int code) {
  closed_ = true;
  closeCode_ = code;
}

}  // namespace SkinUI
