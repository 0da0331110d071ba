#include "ui/host/wayland_shm_presenter.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "ui/host/wayland_client_library.h"
#include "utils/log.h"

namespace SkinUI {
namespace {

// A compositor normally holds one buffer on the screen while the next one is drawn; a third covers
// one that is slow to let go. Past that, the presenter waits for a release.
constexpr size_t kMaxBuffers = 3;

using Callback = void (*)(void);

template <typename F>
Callback AsCallback(F* function) {
  return reinterpret_cast<Callback>(function);
}

}  // namespace

struct WaylandShmPresenter::Buffer {
  const WaylandClientLibrary* wl = nullptr;
  wl_proxy* buffer = nullptr;
  void* memory = MAP_FAILED;
  size_t bytes = 0;
  int width = 0;
  int height = 0;
  bool busy = false;

  ~Buffer() {
    if (buffer) {
      wl->proxy_marshal(buffer, wl_op::kBufferDestroy);
      wl->proxy_destroy(buffer);
    }
    if (memory != MAP_FAILED) munmap(memory, bytes);
  }

  static void OnRelease(void* data, wl_proxy*) { static_cast<Buffer*>(data)->busy = false; }
};

std::unique_ptr<WaylandShmPresenter> WaylandShmPresenter::Create(SDL_Window* window) {
#if !defined(SDL_VIDEO_DRIVER_WAYLAND)
  // An SDL built without its Wayland driver never makes Wayland windows.
  (void)window;
  return nullptr;
#else
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  const WaylandClientLibrary* wl = WaylandClient();
  if (!wl) return nullptr;
  std::unique_ptr<WaylandShmPresenter> presenter(
      new WaylandShmPresenter(*wl, info.info.wl.display, reinterpret_cast<wl_proxy*>(info.info.wl.surface)));
  if (!presenter->Bind()) {
    Utils::LogFormat("Wayland: the compositor's shared memory can't be reached\r\n");
    return nullptr;
  }
  return presenter;
#endif
}

WaylandShmPresenter::WaylandShmPresenter(const WaylandClientLibrary& wl, wl_display* display, wl_proxy* surface)
    : wl_(wl), display_(display), surface_(surface) {}

WaylandShmPresenter::~WaylandShmPresenter() {
  buffers_.clear();
  if (shm_) wl_.proxy_destroy(shm_);
  if (registry_) wl_.proxy_destroy(registry_);
  if (queue_) wl_.event_queue_destroy(queue_);
  wl_.display_flush(display_);
}

bool WaylandShmPresenter::Bind() {
  queue_ = wl_.display_create_queue(display_);
  if (!queue_) return false;
  // The registry is asked for through a wrapper on our queue, so its announcements can't reach
  // SDL's queue first (where nobody listens for them).
  void* wrapper = wl_.proxy_create_wrapper(display_);
  if (!wrapper) return false;
  wl_.proxy_set_queue(static_cast<wl_proxy*>(wrapper), queue_);
  registry_ = wl_.proxy_marshal_constructor(static_cast<wl_proxy*>(wrapper), wl_op::kDisplayGetRegistry,
                                            wl_.registry_interface, nullptr);
  wl_.proxy_wrapper_destroy(wrapper);
  if (!registry_) return false;
  static Callback registryListener[] = {
      AsCallback(+[](void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<WaylandShmPresenter*>(data);
        if (std::string_view(interface) == "wl_shm" && !self->shm_) {
          self->shm_ = self->wl_.Bind(registry, name, self->wl_.shm_interface, 1);
        }
      }),
      AsCallback(+[](void*, wl_proxy*, uint32_t) {})};
  wl_.proxy_add_listener(registry_, registryListener, this);
  return wl_.display_roundtrip_queue(display_, queue_) >= 0 && shm_;
}

std::unique_ptr<WaylandShmPresenter::Buffer> WaylandShmPresenter::MakeBuffer(int width, int height) {
  auto buffer = std::make_unique<Buffer>();
  buffer->wl = &wl_;
  buffer->width = width;
  buffer->height = height;
  buffer->bytes = static_cast<size_t>(width) * height * 4;
  const int fd = memfd_create("lumetravox-window", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(buffer->bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  buffer->memory = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  wl_proxy* pool = nullptr;
  if (buffer->memory != MAP_FAILED) {
    pool = wl_.proxy_marshal_constructor(shm_, wl_op::kShmCreatePool, wl_.shm_pool_interface, nullptr, fd,
                                         static_cast<int32_t>(buffer->bytes));
  }
  // The request carried a copy of the descriptor; the mapping keeps the memory.
  close(fd);
  if (!pool) return nullptr;
  buffer->buffer = wl_.proxy_marshal_constructor(pool, wl_op::kShmPoolCreateBuffer, wl_.buffer_interface, nullptr, 0,
                                                 width, height, width * 4, kWlShmFormatArgb8888);
  wl_.proxy_marshal(pool, wl_op::kShmPoolDestroy);
  wl_.proxy_destroy(pool);
  if (!buffer->buffer) return nullptr;
  static Callback bufferListener[] = {AsCallback(&Buffer::OnRelease)};
  wl_.proxy_add_listener(buffer->buffer, bufferListener, buffer.get());
  return buffer;
}

WaylandShmPresenter::Buffer* WaylandShmPresenter::FreeBuffer(int width, int height) {
  // Releases SDL's reading of the connection has already queued for us.
  wl_.display_dispatch_queue_pending(display_, queue_);
  for (;;) {
    // Buffers of another size (the window was redrawn at another scale) are of no more use.
    std::erase_if(buffers_, [&](const auto& b) { return !b->busy && (b->width != width || b->height != height); });
    for (auto& b : buffers_) {
      if (!b->busy && b->width == width && b->height == height) return b.get();
    }
    if (buffers_.size() < kMaxBuffers) {
      auto made = MakeBuffer(width, height);
      if (!made) return nullptr;
      buffers_.push_back(std::move(made));
      return buffers_.back().get();
    }
    // All on the screen or on their way there: the compositor answers once it has let one go.
    if (wl_.display_roundtrip_queue(display_, queue_) < 0) return nullptr;
  }
}

bool WaylandShmPresenter::Present(const Canvas& pixels, const Rect& area, int bufferScale) {
  const int width = pixels.Width();
  const int height = pixels.Height();
  if (width <= 0 || height <= 0 || bufferScale < 1) return false;
  Buffer* buffer = FreeBuffer(width, height);
  if (!buffer) return false;
  // The whole window: the buffer may hold a frame from several paints ago.
  std::memcpy(buffer->memory, pixels.Row(0), buffer->bytes);
  buffer->busy = true;
  wl_.proxy_marshal(surface_, wl_op::kSurfaceSetBufferScale, bufferScale);
  wl_.proxy_marshal(surface_, wl_op::kSurfaceAttach, buffer->buffer, 0, 0);
  // Damage is in surface units: the changed area, rounded outwards.
  const Rect r = area.Intersect({0, 0, width, height});
  wl_.proxy_marshal(surface_, wl_op::kSurfaceDamage, r.left / bufferScale, r.top / bufferScale,
                    (r.right + bufferScale - 1) / bufferScale - r.left / bufferScale,
                    (r.bottom + bufferScale - 1) / bufferScale - r.top / bufferScale);
  wl_.proxy_marshal(surface_, wl_op::kSurfaceCommit);
  wl_.display_flush(display_);
  return true;
}

}  // namespace SkinUI
