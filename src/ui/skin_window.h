#pragma once
// The toolkit's window base: one window of the window thread, built from a markup file of the skin
// package. It composes the pieces that each do one job — what the Window element said
// (WindowAttributes), fonts (WindowFonts), images (ImageCache), the pixels and their invalid part
// (WindowSurface), mouse, keys and focus (InputRouter), the system window glue (CNativeWindow) and
// the notification router (CNotifyRouter) — and joins its controls to the window thread's event
// loop for timers and posted messages. Installer windows derive from it and answer its hooks
// (OnWindowReady, Notify, OnClick, CreateControl, FilterKey, HandleMessage).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/control.h"
#include "ui/event_loop.h"
#include "ui/image.h"
#include "ui/input_router.h"
#include "ui/native_window.h"
#include "ui/notify_router.h"
#include "ui/window_attributes.h"
#include "ui/window_fonts.h"
#include "ui/window_hooks.h"
#include "ui/window_surface.h"

namespace SkinUI {

class SkinPackage;

class SkinWindowBase : public CNativeWindow,
                       public CNotifyRouter,
                       public INotifyListener,
                       public IMessageFilter,
                       public IControlFactory {
 public:
  // Joins the calling thread's event loop (EventLoop::Current()); without one the window has no
  // timers and takes no posts.
  SkinWindowBase();
  SkinWindowBase(const SkinWindowBase&) = delete;
  SkinWindowBase& operator=(const SkinWindowBase&) = delete;
  ~SkinWindowBase() override;

  // --- Building -------------------------------------------------------------------------------
  // Reads the markup file from the package and builds the tree; images come from the same package.
  // False when no tree came back (a size out of range included); LastError then says why.
  bool LoadSkin(SkinPackage& package, std::string_view markupFile);
  // Builds from markup text; images come from the current image source.
  bool LoadMarkup(std::string_view markup);
  void SetImageSource(ImageBytesSource source) { images_.SetSource(std::move(source)); }
  const std::string& LastError() const { return lastError_; }
  // Takes the tree, joins every control to this window and runs OnWindowReady.
  void AttachRoot(std::unique_ptr<CControl> root);

  // --- The pieces -----------------------------------------------------------------------------
  WindowAttributes& Attributes() { return attributes_; }
  const WindowAttributes& Attributes() const { return attributes_; }
  WindowFonts& Fonts() { return fonts_; }
  ImageCache& Images() { return images_; }
  InputRouter& Input() { return input_; }
  EventLoop* Loop() const { return loop_; }
  // The window's number in its loop (0 without a loop).
  uint64_t WindowId() const { return windowId_; }

  // --- What the Window element said -----------------------------------------------------------
  Size InitialSize() const { return attributes_.InitialSize(); }
  Size RoundCorner() const { return attributes_.RoundCorner(); }
  const Rect& CaptionBand() const { return attributes_.CaptionBand(); }
  const std::string* GetCustomAttribute(std::string_view name) const { return attributes_.GetCustom(name); }

  // --- Fonts and colours ----------------------------------------------------------------------
  void AddFont(int id, const FontDescription& description, bool isDefault);
  Font* GetFont(int id) const { return fonts_.Get(id); }
  Font* DefaultFont() const { return fonts_.Default(); }
  uint32_t DefaultTextColor() const { return fonts_.DefaultTextColor(); }
  uint32_t DisabledTextColor() const { return fonts_.DisabledTextColor(); }

  // --- The tree -------------------------------------------------------------------------------
  CControl* Root() const { return root_.get(); }
  CControl* LookupControl(std::string_view name) const;

  // --- Geometry and painting ------------------------------------------------------------------
  // Device pixels per markup unit: control geometry stays in the markup's units, and the window is
  // drawn (and its input read) at this scale.
  double Scale() const { return scale_; }
  // Takes a new scale: pixels, images and fonts follow at the next paint. False, and nothing
  // changes, when the scale isn't positive or the window would be too large at it.
  bool SetScale(double scale);
  // False, and nothing changes, when a side is negative or larger than kMaxSide. In units.
  bool Resize(int width, int height);
  Size ClientSize() const { return surface_.ClientSize(); }
  // The window's size in pixels: what a host shows.
  Size DeviceSize() const { return {Pixels().Width(), Pixels().Height()}; }
  // A point of the window in pixels (as a host reports it), in units.
  Point ToUnits(Point device) const;
  void Invalidate(const Rect& rect) { surface_.Invalidate(rect); }
  void InvalidateAll() { surface_.InvalidateAll(); }
  void NeedLayout() { surface_.NeedLayout(); }
  // Lays out when needed and repaints exactly the invalid part; returns that part in units
  // (empty when nothing was invalid). The first paint after a tree was attached sends "windowinit".
  Rect Paint();
  // What the loop does each pass: paints what is invalid and hands it (in pixels) to the host.
  void PaintIfNeeded();
  const Canvas& Pixels() const { return surface_.Pixels(); }
  // Whether a point (pixels) is inside the window's visible shape (the rounded rectangle of
  // "roundcorner").
  bool IsInsideRegion(Point pt) const { return attributes_.IsInsideShape(pt, DeviceSize(), scale_); }
  // Whether a point (pixels) drags the window: inside the caption band and not over a button.
  bool IsCaptionAt(Point pt) const;

  // --- Input from the host, in pixels (ignored while the window's input is disabled) ----------
  void MouseMove(Point pt, unsigned modifiers = kModNone);
  void MouseDown(Point pt, unsigned modifiers = kModNone);
  void MouseUp(Point pt, unsigned modifiers = kModNone);
  void MouseLeave() { input_.MouseLeave(); }
  // The window's key filter sees the key first.
  void KeyDown(Key key, unsigned modifiers = kModNone, char32_t character = 0);
  void TextInput(std::string_view text);
  void TextEditing(std::string_view text, int cursor);
  CControl* GetFocus() const { return input_.Focus(); }
  void SetFocus(CControl* control) { input_.SetFocus(control); }
  CControl* GetHot() const { return input_.Hot(); }
  bool IsFocusMarkShown() const { return input_.IsFocusMarkShown(); }

  // --- Timers (on the loop) -------------------------------------------------------------------
  bool StartControlTimer(CControl* control, uintptr_t id, uint32_t intervalMs);
  bool StopControlTimer(CControl* control, uintptr_t id);
  uint32_t Now() const;

  // --- Notifications and messages -------------------------------------------------------------
  void SendNotify(CControl* sender, std::string_view type, intptr_t wParam = 0, intptr_t lParam = 0);
  // Any thread: queues a notification that the window thread delivers from its message loop.
  // False without a loop.
  bool PostNotify(CControl* sender, std::string_view type, intptr_t wParam = 0, intptr_t lParam = 0);
  // Any thread: queues a window message; HandleMessage receives it on the window thread.
  bool PostMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Window thread (the loop): hands a posted item to Notify or HandleMessage.
  void DeliverPosted(const PostedItem& item);

  // A control is going away: forget every reference to it (timers, hover, capture, focus, queue).
  void ForgetControl(CControl* control);

  // --- Hooks for derived windows --------------------------------------------------------------
  // After the tree was attached.
  virtual void OnWindowReady() {}
  // Every notification; the base hands "click" to OnClick.
  void Notify(UiNotification& notification) override;
  // The built-in names: "closebtn" closes, "minbtn" minimises, "maxbtn" maximises, "restorebtn" restores.
  virtual void OnClick(UiNotification& notification);
  std::unique_ptr<CControl> CreateControl(std::string_view) override { return nullptr; }
  // The base filter answers Escape by closing the window with code 1, as the toolkit's dialogs
  // do; frame windows filter Escape out before it gets here.
  bool FilterKey(Key key, unsigned modifiers) override;
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The system's close command (the title bar's button, the window manager): closes with the code
  // unless the window has a reason to stay.
  virtual void OnSystemClose(int code) { Close(code); }

 private:
  EventLoop* loop_;
  uint64_t windowId_ = 0;
  std::unique_ptr<CControl> root_;
  std::string lastError_;
  WindowAttributes attributes_;
  WindowFonts fonts_;
  ImageCache images_;
  WindowSurface surface_;
  InputRouter input_;
  bool initSent_ = false;
  double scale_ = 1.0;
};

}  // namespace SkinUI
