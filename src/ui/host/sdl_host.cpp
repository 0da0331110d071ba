#include "ui/host/sdl_host.h"

#include <SDL_shape.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/display_scale.h"
#include "ui/host/sdl_video_start.h"
#include "ui/host/wayland_shm_presenter.h"
#include "ui/host/x11_resources.h"
#include "ui/host/x11_shadow_presenter.h"
#include "ui/image.h"
#include "utils/log.h"
#include "utils/resources.h"

namespace SkinUI {
namespace {

constexpr int kIconResource = 145;
// What a system close command (the window manager's close button, Alt+F4) ends a window with.
constexpr int kSystemCloseCode = 1;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

unsigned Modifiers(uint16_t mod) {
  unsigned out = kModNone;
  if (mod & KMOD_SHIFT) out |= kModShift;
  if (mod & KMOD_CTRL) out |= kModCtrl;
  if (mod & KMOD_ALT) out |= kModAlt;
  return out;
}

unsigned CurrentModifiers() { return Modifiers(static_cast<uint16_t>(SDL_GetModState())); }

// The toolkit's key for an SDL key; letters and the space bar arrive as characters.
Key MapKey(SDL_Keycode code, char32_t& character) {
  switch (code) {
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Return;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_TAB:
      return Key::Tab;
    default:
      break;
  }
  if (code == SDLK_SPACE || (code >= SDLK_a && code <= SDLK_z) || (code >= SDLK_0 && code <= SDLK_9)) {
    character = static_cast<char32_t>(code);
    return Key::Character;
  }
  return Key::None;
}

SDL_Rect ToSdl(const Rect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

double ClockMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// How long ago the kernel started this process (to its clock tick, 10 ms), or -1 when unknown:
// field 22 of /proc/self/stat counts ticks since boot, and the name before it may hold blanks.
double MsSinceProcessStart() {
  std::ifstream file("/proc/self/stat");
  std::string stat;
  std::getline(file, stat);
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  // The fields after the name are numbered from 3; the last one read here is the start time.
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (!fields || ticksPerSecond <= 0) return -1;
  return ClockMs(CLOCK_BOOTTIME) - std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(ticksPerSecond);
}

// One line when the process's first complete frame reaches the display, so start-up can be timed
// from outside: the CLOCK_MONOTONIC reading lets a launcher subtract its own start time exactly.
void LogFirstFrame(const std::string& title) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  const double monotonicMs = ClockMs(CLOCK_MONOTONIC);
  Utils::LogFormat(
      "first frame of \"%s\" on the display %.0f ms after the process started (CLOCK_MONOTONIC %.3f ms)\r\n",
      title.c_str(), MsSinceProcessStart(), monotonicMs);
}

}  // namespace

// --- SdlBackend -------------------------------------------------------------------------------------

std::unique_ptr<SdlBackend> SdlBackend::Create() {
  const SdlVideo video = StartSdlVideo();
  if (!video.started) return nullptr;
  std::unique_ptr<SdlBackend> backend(new SdlBackend());
  backend->video_ = video;
  backend->wakeEvent_ = SDL_RegisterEvents(1);
  // SDL starts with text input on; it belongs to edit fields only, while they have the focus.
  SDL_StopTextInput();
  return backend;
}

SdlBackend::~SdlBackend() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

uint32_t SdlBackend::Now() { return SDL_GetTicks(); }

void SdlBackend::Wait(std::optional<uint32_t> deadline) {
  int timeout = -1;
  if (deadline) {
    const int32_t left = static_cast<int32_t>(*deadline - Now());
    timeout = std::max(left, 0);
  }
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout) == 0) return;
  Dispatch(event);
  while (SDL_PollEvent(&event)) Dispatch(event);
}

void SdlBackend::Wake() {
  // One wake event in the queue is enough however many posts arrive before the loop runs.
  if (wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  if (SDL_PushEvent(&event) < 0) wakePending_ = false;
}

double SdlBackend::DesktopScale() {
  if (!desktopScale_) {
    DesktopScaleHints hints;
    if (const char* gdk = std::getenv("GDK_SCALE")) hints.gdkScale = gdk;
    if (const char* qt = std::getenv("QT_SCALE_FACTOR")) hints.qtScaleFactor = qt;
    // On Wayland the compositor says it per output, and toolkits follow that over the environment.
    if (IsWayland()) {
      desktopScale_ = scaleSwitch_ > 0 ? DecideScale(hints, scaleSwitch_) : video_.waylandOutputScale;
      return *desktopScale_;
    }
    // Only asked when the environment says nothing: it costs a round trip to the display.
    if (hints.gdkScale.empty() && hints.qtScaleFactor.empty() && scaleSwitch_ <= 0) {
      hints.xResources = DisplayResourceText();
    }
    desktopScale_ = DecideScale(hints, scaleSwitch_);
  }
  return *desktopScale_;
}

void SdlBackend::Register(SdlWindowHost* host) { hosts_[host->NativeId()] = host; }

void SdlBackend::Unregister(SdlWindowHost* host) {
  std::erase_if(hosts_, [host](const auto& entry) { return entry.second == host; });
}

void SdlBackend::Dispatch(const SDL_Event& event) {
  if (event.type == wakeEvent_) {
    // Cleared before the loop takes the posts, so a post after this point wakes it again.
    wakePending_ = false;
    return;
  }
  uint32_t windowId = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT:
      windowId = event.window.windowID;
      break;
    case SDL_MOUSEMOTION:
      windowId = event.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      windowId = event.button.windowID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      windowId = event.key.windowID;
      break;
    case SDL_TEXTINPUT:
      windowId = event.text.windowID;
      break;
    case SDL_TEXTEDITING:
      windowId = event.edit.windowID;
      break;
    default:
      return;  // quit requests included: windows end through their own close
  }
  auto it = hosts_.find(windowId);
  if (it != hosts_.end()) it->second->HandleEvent(event);
}

// --- SdlWindowHost ----------------------------------------------------------------------------------

SdlWindowHost::SdlWindowHost(SdlBackend& backend, SkinWindowBase& window) : backend_(backend), window_(&window) {
  window_->SetHost(this);
}

SdlWindowHost::~SdlWindowHost() {
  if (window_ && window_->Host() == this) window_->SetHost(nullptr);
  DestroyNative();
}

void SdlWindowHost::DestroyNative() {
  if (!native_) return;
  // The shadow window goes first: it is stacked against this one.
  if (shadow_) shadow_->OnParentDestroy();
  shadow_ = nullptr;
  backend_.Unregister(this);
  // The buffers go before the surface they are attached to.
  wayland_.reset();
  SDL_DestroyWindow(native_);
  native_ = nullptr;
}

bool SdlWindowHost::Create(SkinWindowBase* owner) {
  const Size units = window_->InitialSize();
  if (units.cx <= 0 || units.cy <= 0 || !window_->Resize(units.cx, units.cy)) return false;
  auto* ownerHost = owner ? dynamic_cast<SdlWindowHost*>(owner->Host()) : nullptr;
  if (ownerHost && !ownerHost->native_) ownerHost = nullptr;
  // A dialog keeps its owner's scale, so the two look like one application.
  const double wanted = ownerHost ? owner->Scale() : backend_.DesktopScale();
  if (!window_->SetScale(FitScale(wanted, units, UsableSize(ownerHost ? ownerHost->native_ : nullptr)))) {
    window_->SetScale(1.0);
  }
  if (!ownerHost) Utils::LogFormat("window scale %.2f (asked for %.2f)\r\n", window_->Scale(), wanted);
  const Size device = window_->DeviceSize();
  // A Wayland surface is sized in the compositor's units, and the buffer carries whole device
  // pixels per unit; a scale between whole numbers is drawn at 1 and enlarged by the compositor.
  const double scale = window_->Scale();
  surfaceScale_ = backend_.IsWayland() && scale == static_cast<int>(scale) ? static_cast<int>(scale) : 1;
  const Size size{device.cx / surfaceScale_, device.cy / surfaceScale_};
  const Point at = CenteredPosition(ownerHost ? ownerHost->native_ : nullptr, size);
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
  const Size corner = window_->RoundCorner();
  const std::string& title = window_->Title();
  // Shapes need the display's shape extension; without it SDL refuses the shaped window and the
  // window stays square. Wayland has no shapes: there the corners are transparent pixels.
  if ((corner.cx != 0 || corner.cy != 0) && !backend_.IsWayland()) {
    native_ = SDL_CreateShapedWindow(title.c_str(), at.x, at.y, size.cx, size.cy, flags);
    shaped_ = native_ != nullptr;
  }
  if (!native_) native_ = SDL_CreateWindow(title.c_str(), at.x, at.y, size.cx, size.cy, flags);
  if (!native_) {
    Utils::LogFormat("SDL window: %s\r\n", SDL_GetError());
    return false;
  }
  if (backend_.IsWayland()) {
    wayland_ = WaylandShmPresenter::Create(native_);
    if (!wayland_) {
      SDL_DestroyWindow(native_);
      native_ = nullptr;
      return false;
    }
  }
  nativeId_ = SDL_GetWindowID(native_);
  backend_.Register(this);
  SDL_SetWindowHitTest(native_, &SdlWindowHost::HitTest, this);
  ApplyIcon();
  // A Wayland window has no toplevel to tie to its owner before it is shown; it is tied then.
  owner_ = ownerHost ? ownerHost->native_ : nullptr;
  if (owner_ && !backend_.IsWayland()) SDL_SetWindowModalFor(native_, owner_);
  if (shaped_) ApplyShape();
  AttachShadowToNative();
  // A shaped window starts off the screen until it has its shape; it goes where it belongs once
  // it is shown.
  position_ = at;
  SDL_SetWindowPosition(native_, at.x, at.y);
  window_->InvalidateAll();
  return true;
}

Rect SdlWindowHost::ScreenRect() const {
  if (!native_) return {};
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(native_, &x, &y);
  SDL_GetWindowSize(native_, &w, &h);
  return {x, y, x + w, y + h};
}

Size SdlWindowHost::UsableSize(SDL_Window* near) const {
  int display = near ? SDL_GetWindowDisplayIndex(near) : 0;
  SDL_Rect usable{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) {
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {};
  }
  // SDL tells a Wayland output's size in the compositor's units; the window is fitted in pixels.
  const int perUnit = backend_.WaylandOutputScale();
  return {usable.w * perUnit, usable.h * perUnit};
}

Point SdlWindowHost::CenteredPosition(SDL_Window* owner, Size size) const {
  Rect around;
  if (owner) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(owner, &x, &y);
    SDL_GetWindowSize(owner, &w, &h);
    around = {x, y, x + w, y + h};
  } else {
    int display = native_ ? SDL_GetWindowDisplayIndex(native_) : 0;
    SDL_Rect usable{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) SDL_GetDisplayUsableBounds(0, &usable);
    around = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  }
  Point at{around.left + (around.Width() - size.cx) / 2, around.top + (around.Height() - size.cy) / 2};
  if (!owner) {
    // Never off the usable area's top-left, so the caption band stays reachable.
    at.x = std::max(at.x, around.left);
    at.y = std::max(at.y, around.top);
  }
  return at;
}

void SdlWindowHost::CenterWindow(SkinWindowBase* owner) {
  if (!native_) return;
  auto* ownerHost = owner ? dynamic_cast<SdlWindowHost*>(owner->Host()) : nullptr;
  position_ = CenteredPosition(ownerHost ? ownerHost->native_ : nullptr, window_->DeviceSize());
  SDL_SetWindowPosition(native_, position_.x, position_.y);
}

void SdlWindowHost::ApplyShape() {
  const Size size = window_->DeviceSize();
  SurfacePtr mask(SDL_CreateRGBSurfaceWithFormat(0, size.cx, size.cy, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!mask) return;
  SDL_LockSurface(mask.get());
  for (int y = 0; y < size.cy; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mask->pixels) + y * mask->pitch);
    for (int x = 0; x < size.cx; ++x) row[x] = window_->IsInsideRegion({x, y}) ? 0xFFFFFFFF : 0;
  }
  SDL_UnlockSurface(mask.get());
  SDL_WindowShapeMode mode{};
  mode.mode = ShapeModeBinarizeAlpha;
  mode.parameters.binarizationCutoff = 128;
  if (SDL_SetWindowShape(native_, mask.get(), &mode) != 0) {
    Utils::LogFormat("SDL window shape: %s\r\n", SDL_GetError());
    shaped_ = false;
  }
}

void SdlWindowHost::ApplyIcon() {
  const std::span<const std::byte> bytes = Utils::FindResource("ICON", kIconResource);
  if (bytes.empty()) return;
  std::unique_ptr<Image> image =
      DecodeImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!image) return;
  SurfacePtr icon(SDL_CreateRGBSurfaceWithFormat(0, image->width, image->height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!icon) return;
  SDL_LockSurface(icon.get());
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
    for (int x = 0; x < image->width; ++x) {
      // The system wants straight alpha; the toolkit keeps images premultiplied.
      const uint32_t p = image->pixels[static_cast<size_t>(y) * image->width + x];
      const uint32_t a = p >> 24;
      if (a == 0) {
        row[x] = 0;
        continue;
      }
      auto channel = [&](int shift) { return std::min<uint32_t>(((p >> shift) & 0xFF) * 255 / a, 255) << shift; };
      row[x] = (a << 24) | channel(16) | channel(8) | channel(0);
    }
  }
  SDL_UnlockSurface(icon.get());
  SDL_SetWindowIcon(native_, icon.get());
}

SDL_HitTestResult SdlWindowHost::HitTest(SDL_Window*, const SDL_Point* point, void* data) {
  auto* self = static_cast<SdlWindowHost*>(data);
  if (!self->window_ || !self->window_->IsInputEnabled()) return SDL_HITTEST_NORMAL;
  return self->window_->IsCaptionAt(self->ToDevice(point->x, point->y)) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

void SdlWindowHost::Present(const Canvas& pixels, const Rect& area) {
  if (!native_) return;
  if (wayland_) {
    // A surface gets its first buffer only after the compositor has configured it as a window,
    // which SDL waits for when it shows the window; showing paints everything anew.
    if (!(SDL_GetWindowFlags(native_) & SDL_WINDOW_SHOWN)) return;
    if (!wayland_->Present(pixels, area, surfaceScale_)) return;
    const Size size = window_->DeviceSize();
    if (area.left <= 0 && area.top <= 0 && area.right >= size.cx && area.bottom >= size.cy) {
      LogFirstFrame(window_->Title());
    }
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(native_);
  if (!surface) return;
  const Rect r = area.Intersect({0, 0, std::min(pixels.Width(), surface->w), std::min(pixels.Height(), surface->h)});
  if (r.IsEmpty()) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // Premultiplied pixels over black are exactly the colours to show: outside the shape nothing
  // shows, and inside it the skin is opaque.
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels.Row(r.top) + r.left);
  uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + r.top * surface->pitch +
                 r.left * surface->format->BytesPerPixel;
  SDL_ConvertPixels(r.Width(), r.Height(), SDL_PIXELFORMAT_ARGB8888, src, pixels.Width() * 4,
                    surface->format->format, dst, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect rect = ToSdl(r);
  SDL_UpdateWindowSurfaceRects(native_, &rect, 1);
  const Size size = window_->DeviceSize();
  if (r.left == 0 && r.top == 0 && r.right >= size.cx && r.bottom >= size.cy &&
      (SDL_GetWindowFlags(native_) & SDL_WINDOW_SHOWN)) {
    LogFirstFrame(window_->Title());
  }
  // The window's paint: a shadow waiting for the window to show its new size renders now.
  if (shadow_) shadow_->OnParentPaint();
}

void SdlWindowHost::ShowWindow() {
  if (!native_) return;
  SDL_ShowWindow(native_);
  if (wayland_) {
    // Before the first buffer maps it, tell the compositor what kind of window this is: a dialog
    // belongs to its owner (stays above it), and a window of one fixed size is a dialog-like
    // window that tiling compositors float instead of stretching it over their tiles.
    if (owner_ && (SDL_GetWindowFlags(owner_) & SDL_WINDOW_SHOWN)) SDL_SetWindowModalFor(native_, owner_);
    int w = 0, h = 0;
    SDL_GetWindowSize(native_, &w, &h);
    SDL_SetWindowMinimumSize(native_, w, h);
    SDL_SetWindowMaximumSize(native_, w, h);
    if (window_) window_->InvalidateAll();
    return;
  }
  // The system reports where the window was made (off the screen, for a shaped one) once it maps;
  // take that report in before placing the window, so it can't undo the placement.
  SDL_PumpEvents();
  SDL_SetWindowPosition(native_, position_.x, position_.y);
  SDL_RaiseWindow(native_);
  SDL_SetWindowInputFocus(native_);
  if (window_) window_->InvalidateAll();
}

void SdlWindowHost::CloseWindow(int) {
  if (native_) SDL_HideWindow(native_);
}

void SdlWindowHost::MinimizeWindow() {
  if (native_) SDL_MinimizeWindow(native_);
}

void SdlWindowHost::MaximizeWindow() {
  if (native_) SDL_MaximizeWindow(native_);
}

void SdlWindowHost::RestoreWindow() {
  if (native_) SDL_RestoreWindow(native_);
}

void SdlWindowHost::ActivateWindow() {
  if (!native_) return;
  SDL_RaiseWindow(native_);
  SDL_SetWindowInputFocus(native_);
}

void SdlWindowHost::WindowDestroyed() {
  // The shadow belonged to the window and is gone with it.
  shadow_ = nullptr;
  window_ = nullptr;
  DestroyNative();
}

void SdlWindowHost::SetTitle(std::string_view title) {
  if (native_) SDL_SetWindowTitle(native_, std::string(title).c_str());
}

std::string SdlWindowHost::ClipboardText() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  SDL_free(text);
  return out;
}

void SdlWindowHost::SetClipboardText(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

void SdlWindowHost::StartTextInput(const Rect& area) {
  SetTextInputArea(area);
  SDL_StartTextInput();
}

void SdlWindowHost::StopTextInput() { SDL_StopTextInput(); }

void SdlWindowHost::SetTextInputArea(const Rect& area) {
  // The edit field speaks units; the input method's list goes beside the caret as drawn.
  const Rect device = window_ ? window_->Pixels().ToDevice(area) : area;
  SDL_Rect rect{device.left / surfaceScale_, device.top / surfaceScale_, device.Width() / surfaceScale_,
                device.Height() / surfaceScale_};
  SDL_SetTextInputRect(&rect);
}

void SdlWindowHost::HandleEvent(const SDL_Event& event) {
  if (!window_) return;
  switch (event.type) {
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_MOUSEMOTION:
      window_->MouseMove(ToDevice(event.motion.x, event.motion.y), CurrentModifiers());
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        window_->MouseDown(ToDevice(event.button.x, event.button.y), CurrentModifiers());
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        window_->MouseUp(ToDevice(event.button.x, event.button.y), CurrentModifiers());
      }
      break;
    case SDL_KEYDOWN:
      HandleKey(event.key);
      break;
    case SDL_TEXTINPUT:
      window_->TextInput(event.text.text);
      break;
    case SDL_TEXTEDITING:
      window_->TextEditing(event.edit.text, event.edit.start);
      break;
    default:
      break;
  }
}

void SdlWindowHost::HandleWindowEvent(const SDL_WindowEvent& event) {
  ForwardToShadow(event);
  switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      window_->InvalidateAll();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      window_->MouseLeave();
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // The system's close command; a window whose dialog is open stays.
      if (window_->IsInputEnabled()) window_->OnSystemClose(kSystemCloseCode);
      break;
    default:
      break;
  }
}

void SdlWindowHost::HandleKey(const SDL_KeyboardEvent& event) {
  char32_t character = 0;
  const Key key = MapKey(event.keysym.sym, character);
  if (key == Key::None) return;
  window_->KeyDown(key, Modifiers(event.keysym.mod), character);
}

// --- The frame's shadow -----------------------------------------------------------------------------

void SdlWindowHost::AttachShadow(CFrameShadow& shadow) {
  if (shadow_ == &shadow) return;
  if (shadow_) shadow_->OnParentDestroy();
  shadow_ = &shadow;
  if (native_) AttachShadowToNative();
}

void SdlWindowHost::AttachShadowToNative() {
  if (!shadow_) return;
  // Without a shadow window the frame simply has none; it has nothing more to follow then. Wayland
  // has no windows of ours outside the surface, and no stacking to keep one below another.
  if (backend_.IsWayland() || !shadow_->Attach(*this, CreateX11ShadowPresenter(native_))) shadow_ = nullptr;
}

RegionTest SdlWindowHost::Region() const { return window_ ? ShadowRegionOf(*window_) : RegionTest{}; }

double SdlWindowHost::Scale() const { return window_ ? window_->Scale() : 1.0; }

IShadowParent::ShowState SdlWindowHost::State() const {
  const Uint32 flags = native_ ? SDL_GetWindowFlags(native_) : 0;
  if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_HIDDEN)) return ShowState::Hidden;
  if (flags & SDL_WINDOW_MINIMIZED) return ShowState::Minimized;
  if (flags & SDL_WINDOW_MAXIMIZED) return ShowState::Maximized;
  return ShowState::Normal;
}

void SdlWindowHost::ForwardToShadow(const SDL_WindowEvent& event) {
  if (!shadow_) return;
  const Rect frame = ScreenRect();
  const Size size{frame.Width(), frame.Height()};
  switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
      shadow_->OnParentMove();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const Uint32 flags = SDL_GetWindowFlags(native_);
      const auto kind = (flags & SDL_WINDOW_MINIMIZED)   ? CFrameShadow::SizeKind::Minimized
                        : (flags & SDL_WINDOW_MAXIMIZED) ? CFrameShadow::SizeKind::Maximized
                                                         : CFrameShadow::SizeKind::Restored;
      shadow_->OnParentSize(kind, size);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      shadow_->OnParentSize(CFrameShadow::SizeKind::Minimized, size);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      shadow_->OnParentSize(CFrameShadow::SizeKind::Maximized, size);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      shadow_->OnParentSize(CFrameShadow::SizeKind::Restored, size);
      break;
    case SDL_WINDOWEVENT_SHOWN:
      shadow_->OnParentShow(true);
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      shadow_->OnParentShow(false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      shadow_->OnParentActivate();
      break;
    default:
      break;
  }
}

}  // namespace SkinUI
