#include "ui/host/x11_shadow_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <string>

#include "utils/log.h"

namespace SkinUI {
namespace {

// The class the shadow windows carry (WM_CLASS), so tools and compositor rules can tell them.
constexpr char kShadowClass[] = "SkinShadowWnd";

// Set while an ErrorTrap is active and a request failed.
bool trappedError = false;

int IgnoreError(Display*, XErrorEvent*) {
  trappedError = true;
  return 0;
}

// Keeps X errors of the requests made while it lives away from SDL's error handler, which ends the
// process: a shadow that loses track of its parent (gone, or reparented by a window manager in the
// meantime) must never take the installer down with it. Window thread only, like every window.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    // Errors of requests made before the trap still belong to SDL.
    XSync(display_, False);
    trappedError = false;
    previous_ = XSetErrorHandler(&IgnoreError);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

// A compositing manager announces itself by owning this selection (EWMH).
bool HasCompositor(Display* display, int screen) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return selection != None && XGetSelectionOwner(display, selection) != None;
}

// A 32-bit visual whose pixels are laid out as the shadow's bitmaps are (alpha on top, then red,
// green and blue), so they go to the server unchanged.
bool FindArgbVisual(Display* display, int screen, XVisualInfo& info) {
  if (!XMatchVisualInfo(display, screen, 32, TrueColor, &info)) return false;
  return info.red_mask == 0xFF0000 && info.green_mask == 0xFF00 && info.blue_mask == 0xFF;
}

// Input shapes came with version 1.1 of the shape extension.
bool HasInputShapes(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
  if (!XShapeQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 1);
}

// The window among the root's children that holds `window`: the window itself, or the frame a
// window manager put it in. Stacking works between siblings only. 0 when it is gone.
Window TopLevelOf(Display* display, Window window) {
  while (true) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return window;
    window = parent;
  }
}

// The X window behind an SDL window, or 0 when it isn't one.
Window X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

class X11ShadowPresenter final : public IShadowPresenter {
 public:
  X11ShadowPresenter(Display* display, SDL_Window* parent) : display_(display), parent_(parent) {}
  X11ShadowPresenter(const X11ShadowPresenter&) = delete;
  X11ShadowPresenter& operator=(const X11ShadowPresenter&) = delete;
  ~X11ShadowPresenter() override { Destroy(); }

  bool Create(int screen, const XVisualInfo& visual);

  void Show() override;
  void Hide() override;
  void Move(Point screen) override;
  void Push(Point screen, const Canvas& pixels) override;
  void Destroy() override;

 private:
  void StackBelowParent();
  void Label();

  Display* display_;
  // Asked for its X window each time: SDL may replace the system window behind it.
  SDL_Window* parent_;
  Window window_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
};

bool X11ShadowPresenter::Create(int screen, const XVisualInfo& visual) {
  const Window root = RootWindow(display_, screen);
  visual_ = visual.visual;
  // A window of another depth than its parent needs a colormap and a border pixel of its own, or
  // the server refuses it.
  colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no frame, no focus, placed exactly where asked
  attributes.colormap = colormap_;
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;  // fully transparent until the first bitmap arrives
  window_ = XCreateWindow(display_, root, 0, 0, 1, 1, 0, visual.depth, InputOutput, visual_,
                          CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
  if (window_ == 0) return false;
  // No input region at all: the pointer never finds this window, so clicks on the shadow reach
  // whatever is below it, as if it weren't there.
  XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  Label();
  XFlush(display_);
  return gc_ != nullptr;
}

void X11ShadowPresenter::Label() {
  XClassHint hint{};
  hint.res_name = const_cast<char*>(kShadowClass);
  hint.res_class = const_cast<char*>(kShadowClass);
  XSetClassHint(display_, window_, &hint);
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, window_, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

// Right below the parent rather than above it: clicks reach the parent either way (the shadow
// takes no input), but below it a shadow that is one paint behind a parent that just grew can
// never darken the parent's new pixels, and the parent never depends on the hole in the shadow
// matching its shape exactly.
void X11ShadowPresenter::StackBelowParent() {
  const Window parent = X11WindowOf(parent_);
  if (parent == 0) return;
  ErrorTrap trap(display_);
  const Window top = TopLevelOf(display_, parent);
  if (top == 0) return;
  Window order[2] = {top, window_};
  XRestackWindows(display_, order, 2);
}

void X11ShadowPresenter::Show() {
  if (window_ == 0) return;
  StackBelowParent();
  XMapWindow(display_, window_);
  XFlush(display_);
}

void X11ShadowPresenter::Hide() {
  if (window_ == 0) return;
  XUnmapWindow(display_, window_);
  XFlush(display_);
}

void X11ShadowPresenter::Move(Point screen) {
  if (window_ == 0) return;
  XMoveWindow(display_, window_, screen.x, screen.y);
  XFlush(display_);
}

void X11ShadowPresenter::Push(Point screen, const Canvas& pixels) {
  if (window_ == 0 || pixels.Width() <= 0 || pixels.Height() <= 0) return;
  const int width = pixels.Width(), height = pixels.Height();
  XMoveResizeWindow(display_, window_, screen.x, screen.y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The canvas's pixels are premultiplied ARGB words in this machine's byte order, which is what
  // an ARGB visual under a compositor takes; Xlib swaps the bytes if the server's order differs.
  XImage image{};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.Row(0)));
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = 32;
  image.bytes_per_line = width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = visual_->red_mask;
  image.green_mask = visual_->green_mask;
  image.blue_mask = visual_->blue_mask;
  if (!XInitImage(&image)) return;
  XPutImage(display_, window_, gc_, &image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Rendering follows the parent's activation; the window manager may have raised the parent
  // above its shadow's place since.
  StackBelowParent();
  XFlush(display_);
}

void X11ShadowPresenter::Destroy() {
  if (window_ == 0 && colormap_ == 0) return;
  if (gc_) XFreeGC(display_, gc_);
  if (window_) XDestroyWindow(display_, window_);
  if (colormap_) XFreeColormap(display_, colormap_);
  XFlush(display_);
  gc_ = nullptr;
  window_ = 0;
  colormap_ = 0;
}

}  // namespace

std::unique_ptr<IShadowPresenter> CreateX11ShadowPresenter(SDL_Window* parent) {
  if (!parent) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  const Window window = info.info.x11.window;
  XWindowAttributes parentAttributes{};
  if (!XGetWindowAttributes(display, window, &parentAttributes)) return nullptr;
  const int screen = XScreenNumberOfScreen(parentAttributes.screen);
  XVisualInfo visual{};
  if (!HasCompositor(display, screen) || !FindArgbVisual(display, screen, visual) || !HasInputShapes(display)) {
    return nullptr;
  }
  auto presenter = std::make_unique<X11ShadowPresenter>(display, parent);
  if (!presenter->Create(screen, visual)) return nullptr;
  return presenter;
}

namespace {

int LogXError(Display*, XErrorEvent* error) {
  Utils::LogFormat("X error %d, request %d, resource 0x%lx\r\n", static_cast<int>(error->error_code),
                   static_cast<int>(error->request_code), static_cast<unsigned long>(error->resourceid));
  return 0;
}

}  // namespace

void LogX11ErrorsInsteadOfExiting() { XSetErrorHandler(&LogXError); }

}  // namespace SkinUI
