#pragma once
// The window's pixels on a Wayland compositor. SDL 2.26's Wayland driver has no software
// framebuffer (SDL_GetWindowSurface fails there unless SDL may put a GL renderer behind it), so
// the host draws into wl_shm buffers itself and attaches them to the surface SDL made: shared
// memory the compositor reads, in the toolkit's own premultiplied ARGB, so the transparent corners
// of a rounded frame show what lies beneath. Buffers are only reused once the compositor has
// released them; the objects live on an event queue of their own, apart from SDL's.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/canvas.h"
#include "ui/geometry.h"

struct wl_display;
struct wl_event_queue;
struct wl_proxy;

namespace SkinUI {

struct WaylandClientLibrary;

class WaylandShmPresenter {
 public:
  // For a window of SDL's Wayland driver; null for any other (the reason logged).
  static std::unique_ptr<WaylandShmPresenter> Create(SDL_Window* window);
  WaylandShmPresenter(const WaylandShmPresenter&) = delete;
  WaylandShmPresenter& operator=(const WaylandShmPresenter&) = delete;
  ~WaylandShmPresenter();

  // Shows `pixels` (the whole window, device pixels, `bufferScale` of them per surface unit) with
  // `area` as the part that changed. False when no buffer could be made.
  bool Present(const Canvas& pixels, const Rect& area, int bufferScale);

 private:
  struct Buffer;
  WaylandShmPresenter(const WaylandClientLibrary& wl, wl_display* display, wl_proxy* surface);
  bool Bind();
  Buffer* FreeBuffer(int width, int height);
  std::unique_ptr<Buffer> MakeBuffer(int width, int height);

  const WaylandClientLibrary& wl_;
  wl_display* display_;
  wl_proxy* surface_;
  wl_event_queue* queue_ = nullptr;
  wl_proxy* registry_ = nullptr;
  wl_proxy* shm_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace SkinUI
