#pragma once
// Real windows through SDL2. SdlBackend is the window thread's wait: it sleeps in SDL until a
// system event, a post from another thread (an SDL user event) or the loop's next deadline, and
// hands each system event to the host of its window. SdlWindowHost shows one skin window as a
// borderless top-level window at its markup's size: centred on its owner or on the usable area of
// its display, rounded where the display supports window shapes (square otherwise), dragged by the
// markup's caption band, with the title and the icon the system shows, painted from the window's
// pixels one invalid rectangle at a time.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/event_loop.h"
#include "ui/frame_shadow.h"
#include "ui/host/sdl_video_start.h"
#include "ui/skin_window.h"
#include "ui/window_host.h"

namespace SkinUI {

class SdlWindowHost;
class WaylandShmPresenter;

class SdlBackend : public ILoopBackend {
 public:
  // Starts SDL's video; null (with the reason logged) when there is no window system to show
  // windows on.
  static std::unique_ptr<SdlBackend> Create();
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;
  ~SdlBackend() override;

  uint32_t Now() override;
  void Wait(std::optional<uint32_t> deadline) override;
  void Wake() override;

  void Register(SdlWindowHost* host);
  void Unregister(SdlWindowHost* host);

  // The -scale= switch (0: none), before the first window.
  void SetScaleSwitch(double scale) { scaleSwitch_ = scale; }
  // The scale windows are drawn at (before fitting them on their screen): the switch, else what
  // the desktop says (see display_scale.h). Decided once, at the first window.
  double DesktopScale();
  // Windows are native Wayland clients (else X11 windows).
  bool IsWayland() const { return video_.system == WindowSystem::Wayland; }
  // Device pixels per unit of the compositor's largest output (1 on X11).
  int WaylandOutputScale() const { return IsWayland() ? video_.waylandOutputScale : 1; }

 private:
  SdlBackend() = default;
  void Dispatch(const SDL_Event& event);

  SdlVideo video_;
  uint32_t wakeEvent_ = 0;
  double scaleSwitch_ = 0;
  std::optional<double> desktopScale_;
  std::atomic<bool> wakePending_{false};
  std::map<uint32_t, SdlWindowHost*> hosts_;
};

// Also the parent a frame's shadow follows: the host tells the shadow what the system window does
// (moves, size changes, minimising, showing, activation, repaints, destruction).
class SdlWindowHost : public IWindowHost, public IShadowParent {
 public:
  // Hosts the window; Create makes the system window.
  SdlWindowHost(SdlBackend& backend, SkinWindowBase& window);
  SdlWindowHost(const SdlWindowHost&) = delete;
  SdlWindowHost& operator=(const SdlWindowHost&) = delete;
  ~SdlWindowHost() override;

  // Makes the system window, hidden, at the markup's size, centred on the owner when one is given
  // (else on its display). False when SDL refuses.
  bool Create(SkinWindowBase* owner = nullptr);
  SDL_Window* Native() const { return native_; }
  uint32_t NativeId() const { return nativeId_; }
  // Screen position and size of the window.
  Rect ScreenRect() const override;
  bool IsShaped() const { return shaped_; }
  // Centres the window on the owner's window, or without one on the usable area of its display.
  void CenterWindow(SkinWindowBase* owner);

  void HandleEvent(const SDL_Event& event);

  // IWindowHost
  void Present(const Canvas& pixels, const Rect& area) override;
  void ShowWindow() override;
  void CloseWindow(int code) override;
  void MinimizeWindow() override;
  void MaximizeWindow() override;
  void RestoreWindow() override;
  void ActivateWindow() override;
  void WindowDestroyed() override;
  void SetTitle(std::string_view title) override;
  std::string ClipboardText() override;
  void SetClipboardText(std::string_view text) override;
  void StartTextInput(const Rect& area) override;
  void StopTextInput() override;
  void SetTextInputArea(const Rect& area) override;
  // A real shadow window where the display composites windows with per-pixel alpha (X11 with a
  // compositing manager); none otherwise. Attached when the system window is made, or at once when
  // it exists already.
  void AttachShadow(CFrameShadow& shadow) override;

  // IShadowParent
  RegionTest Region() const override;
  ShowState State() const override;
  double Scale() const override;

 private:
  // Width and height of the usable area of the display `near` is on (the first display without
  // one); empty when SDL can't say.
  Size UsableSize(SDL_Window* near) const;
  // Where a window of that size goes: centred on the owner, else on the usable area of its display.
  Point CenteredPosition(SDL_Window* owner, Size size) const;
  static SDL_HitTestResult HitTest(SDL_Window* native, const SDL_Point* point, void* data);
  void ApplyShape();
  void ApplyIcon();
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleKey(const SDL_KeyboardEvent& event);
  void DestroyNative();
  void AttachShadowToNative();
  // The window events the shadow follows.
  void ForwardToShadow(const SDL_WindowEvent& event);
  // A point SDL reports (surface units on Wayland) in the window's device pixels.
  Point ToDevice(int x, int y) const { return {x * surfaceScale_, y * surfaceScale_}; }

  SdlBackend& backend_;
  SkinWindowBase* window_;
  SDL_Window* native_ = nullptr;
  uint32_t nativeId_ = 0;
  bool shaped_ = false;
  Point position_;
  // The frame's shadow (owned by the window), while it follows this window.
  CFrameShadow* shadow_ = nullptr;
  // On Wayland: the window's buffers, and how many device pixels make one unit of its surface
  // (the compositor's buffer scale). On X11 the window is sized in device pixels.
  std::unique_ptr<WaylandShmPresenter> wayland_;
  int surfaceScale_ = 1;
  // The owner's window, for a dialog.
  SDL_Window* owner_ = nullptr;
};

}  // namespace SkinUI
