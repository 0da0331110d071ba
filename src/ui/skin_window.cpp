/*
 * Runs one skin window: it reads markup from a skin package, builds and attaches the control tree,
 * paints through the surface and passes host input, converted from pixels to units, to the input
 * router. Timers and posted notifications or messages all go through the thread's event loop, so
 * without a loop timers fail and posts return false. Attaching a tree re-arms a one-shot
 * "windowinit" notification that the next Paint sends before drawing. Each notification reaches
 * the window's own Notify first, then the router's listeners.
 */
#include "ui/skin_window.h"

#include <chrono>
#include <cmath>

#include "ui/accessibility_events.h"
#include "ui/markup_builder.h"
#include "ui/skin_package.h"
#include "utils/log.h"

namespace SkinUI {

// The loop is captured once, at construction; windowId_ stays 0 when the thread has none.
SkinWindowBase::SkinWindowBase() : loop_(EventLoop::Current()) {
  if (loop_) windowId_ = loop_->AddWindow(this);
}

SkinWindowBase::~SkinWindowBase() {
  // Controls forget themselves while the tree goes away; nothing of the window may be used then.
  root_.reset();
  // The window leaves the loop only after the tree is gone, so controls torn down just above can
  // still reach the loop to stop their timers.
  if (loop_) loop_->RemoveWindow(this);
  if (IWindowHost* host = Host()) {
    // The host is detached before it is told, so nothing reached from WindowDestroyed finds this
    // window still attached to it.
    SetHost(nullptr);
    host->WindowDestroyed();
  }
}

bool SkinWindowBase::LoadSkin(SkinPackage& package, std::string_view markupFile) {
  std::string markup;
  if (!package.ReadMarkup(markupFile, markup)) {
    // The package's error text becomes the window's own, e.g. "File too large".
    lastError_ = package.LastError();
    Utils::LogFormat("skin %.*s: %s\r\n", static_cast<int>(markupFile.size()), markupFile.data(), lastError_.c_str());
    return false;
  }
  // The package is captured by reference, so it must stay alive for as long as this image source
  // is used.
  images_.SetSource([&package](std::string_view file) -> const std::string* {
    if (const std::string* bytes = package.Find(file)) return bytes;
    // The 2× artwork of the embedded skin travels in a package of its own; asked for only at a
    // scale that draws it.
    if (&package != SkinPackage::Embedded() || file.find("@2x.") == std::string_view::npos) return nullptr;
    // Reached only on a miss in the embedded package for a name containing "@2x."; the
    // high-density package opens on its first such miss and may be null.
    SkinPackage* highDensity = SkinPackage::Embedded(kHighDensitySkinResourceId);
    return highDensity ? highDensity->Find(file) : nullptr;
  });
  return LoadMarkup(markup);
}

bool SkinWindowBase::LoadMarkup(std::string_view markup) {
  // On failure BuildMarkup has filled lastError_, and the tree already attached stays in place.
  std::unique_ptr<CControl> root = BuildMarkup(markup, *this, lastError_);
  if (!root) {
    Utils::LogFormat("skin: %s\r\n", lastError_.c_str());
    return false;
  }
  lastError_.clear();
  AttachRoot(std::move(root));
  return true;
}

void SkinWindowBase::AttachRoot(std::unique_ptr<CControl> root) {
  // The router lets go of the old root before that tree is destroyed, so no input is routed into
  // controls being torn down.
  input_.SetRoot(nullptr);
  // The old tree is destroyed before the new one is installed, so its controls are gone before the
  // new tree joins the window.
  root_.reset();
  root_ = std::move(root);
  // Re-arms "windowinit" so the new tree receives it at its first paint.
  initSent_ = false;
  input_.SetRoot(root_.get());
  if (root_) root_->SetWindow(this, nullptr, true);
  const Size initial = attributes_.InitialSize();
  // Only a window with no width yet takes the markup's initial size, and only when both sides are
  // positive: a 0-wide window with initial 480×320 becomes 480×320, while an already sized window
  // keeps its size.
  if (ClientSize().cx == 0 && initial.cx > 0 && initial.cy > 0) Resize(initial.cx, initial.cy);
  surface_.NeedLayout();
  surface_.InvalidateAll();
  OnWindowReady();
}

void SkinWindowBase::AddFont(int id, const FontDescription& description, bool isDefault) {
  fonts_.Add(id, description, isDefault);
  surface_.InvalidateAll();
}

CControl* SkinWindowBase::LookupControl(std::string_view name) const {
  if (!root_ || name.empty()) return nullptr;
  return root_->FindControlByName(name);
}

bool SkinWindowBase::Resize(int width, int height) { return surface_.Resize(width, height); }

bool SkinWindowBase::SetScale(double scale) {
  // !(scale > 0) also rejects NaN; the surface is asked first, so a refused scale leaves scale_
  // and the image cache unchanged.
  if (!(scale > 0) || !surface_.SetScale(scale)) return false;
  scale_ = scale;
  images_.SetScale(scale);
  return true;
}

Point SkinWindowBase::ToUnits(Point device) const {
  // At scale 1.5, device (301, 10) gives floor(200.67)=200 and floor(6.67)=6; floor keeps negative
  // points from rounding toward zero, so -1 maps to -1.
  if (scale_ == 1.0) return device;
  return {static_cast<int>(std::floor(device.x / scale_)), static_cast<int>(std::floor(device.y / scale_))};
}

Rect SkinWindowBase::Paint() {
  if (!root_) return {};
  if (!initSent_) {
    initSent_ = true;
    SendNotify(root_.get(), "windowinit");
    // A "windowinit" handler may drop or replace the tree, so root_ is checked again before
    // painting.
    if (!root_) return {};
  }
  return surface_.Paint(*root_);
}

void SkinWindowBase::PaintIfNeeded() {
  if (IsClosing() || !surface_.NeedsPaint()) return;
  const Rect area = Paint();
  // Paint returns units; the canvas converts the area to device pixels for the host.
  if (!area.IsEmpty() && Host()) Host()->Present(surface_.Pixels(), surface_.Pixels().ToDevice(area));
  if (IAccessibilityEvents* a11y = AccessibilityEvents()) a11y->WindowPainted(*this);
}

bool SkinWindowBase::IsCaptionAt(Point device) const {
  const Point pt = ToUnits(device);
  if (!attributes_.InCaptionBand(pt, ClientSize().cx)) return false;
  CControl* control = root_ ? root_->FindControlAt(pt) : nullptr;
  // An empty spot of the caption band drags; over a control it drags unless that control is a
  // Button, Option or Text.
  if (!control) return true;
  const std::string_view cls = control->GetClass();
  return cls != "Button" && cls != "Option" && cls != "Text";
}

void SkinWindowBase::MouseMove(Point pt, unsigned modifiers) {
  if (IsInputEnabled()) input_.MouseMove(ToUnits(pt), modifiers);
}

void SkinWindowBase::MouseDown(Point pt, unsigned modifiers) {
  if (IsInputEnabled()) input_.MouseDown(ToUnits(pt), modifiers);
}

void SkinWindowBase::MouseUp(Point pt, unsigned modifiers) {
  if (IsInputEnabled()) input_.MouseUp(ToUnits(pt), modifiers);
}

void SkinWindowBase::KeyDown(Key key, unsigned modifiers, char32_t character) {
  // A key the filter consumes (by default Escape, closing with code 1) never reaches the input
  // router.
  if (!IsInputEnabled() || FilterKey(key, modifiers)) return;
  input_.KeyDown(key, modifiers, character);
}

void SkinWindowBase::TextInput(std::string_view text) {
  if (IsInputEnabled()) input_.TextInput(text);
}

void SkinWindowBase::TextEditing(std::string_view text, int cursor) {
  if (IsInputEnabled()) input_.TextEditing(text, cursor);
}

uint32_t SkinWindowBase::Now() const {
  if (loop_) return loop_->Now();
  // Without a loop, steady-clock milliseconds cut to 32 bits, so the value wraps about every 49.7
  // days.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool SkinWindowBase::StartControlTimer(CControl* control, uintptr_t id, uint32_t intervalMs) {
  return loop_ && loop_->StartTimer(control, id, intervalMs);
}

bool SkinWindowBase::StopControlTimer(CControl* control, uintptr_t id) {
  return loop_ && loop_->StopTimer(control, id);
}

void SkinWindowBase::SendNotify(CControl* sender, std::string_view type, intptr_t wParam, intptr_t lParam) {
  UiNotification notification;
  notification.type = std::string(type);
  notification.sender = sender;
  notification.wParam = wParam;
  notification.lParam = lParam;
  notification.timestamp = Now();
  notification.ptMouse = input_.LastMouse();
  Notify(notification);
  RouteNotify(notification);
}

bool SkinWindowBase::PostNotify(CControl* sender, std::string_view type, intptr_t wParam, intptr_t lParam) {
  if (!loop_) return false;
  PostedItem item;
  item.target = this;
  item.kind = PostedItem::Kind::Notification;
  item.type = std::string(type);
  item.sender = sender;
  // Stored unsigned and cast back to intptr_t in DeliverPosted, so the value arrives unchanged.
  item.wParam = static_cast<uintptr_t>(wParam);
  item.lParam = lParam;
  loop_->Post(std::move(item));
  return true;
}

bool SkinWindowBase::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!loop_) return false;
  PostedItem item;
  item.target = this;
  item.message = message;
  item.wParam = wParam;
  item.lParam = lParam;
  loop_->Post(std::move(item));
  return true;
}

void SkinWindowBase::DeliverPosted(const PostedItem& item) {
  if (item.kind == PostedItem::Kind::Notification) {
    SendNotify(item.sender, item.type, static_cast<intptr_t>(item.wParam), item.lParam);
  } else if (IAccessibilityEvents* a11y = AccessibilityEvents(); !a11y || !a11y->HandleMessage(*this, item.message)) {
    HandleMessage(item.message, item.wParam, item.lParam);
  }
}

void SkinWindowBase::ForgetControl(CControl* control) {
  input_.Forget(control);
  if (loop_) loop_->ForgetControl(control);
}

void SkinWindowBase::Notify(UiNotification& notification) {
  if (notification.type == "click") OnClick(notification);
}

void SkinWindowBase::OnClick(UiNotification& notification) {
  if (!notification.sender) return;
  const std::string& name = notification.sender->GetName();
  if (name == "closebtn") {
    // The close button closes with code 0, unlike the Escape key's code 1.
    Close(0);
  } else if (name == "minbtn") {
    Minimize();
  } else if (name == "maxbtn") {
    Maximize();
  } else if (name == "restorebtn") {
    Restore();
  }
}

bool SkinWindowBase::FilterKey(Key key, unsigned) {
  if (key != Key::Escape) return false;
  Close(1);
  return true;
}

// The base answers every message with 0.
intptr_t SkinWindowBase::HandleMessage(uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace SkinUI
