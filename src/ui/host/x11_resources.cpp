#include "ui/host/x11_resources.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace SkinUI {

std::string DisplayResourceText() {
  // SDL hands out its display connection only through a window: a hidden one, never mapped, asks.
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!probe) return {};
  std::string text;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(probe, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    // Xlib keeps the string for the life of the connection; a copy outlives the probe.
    if (const char* resources = XResourceManagerString(info.info.x11.display)) text = resources;
  }
  SDL_DestroyWindow(probe);
  return text;
}

}  // namespace SkinUI
