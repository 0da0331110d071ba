/*
 * Makes each frame's system window an SDL window on the shared backend, and shows error boxes
 * through SDL with no parent window.
 */
#include "windows/sdl_frame_hosts.h"

#include <SDL.h>

namespace SkinUI {

std::unique_ptr<IWindowHost> SdlFrameHostFactory::CreateHost(SkinWindowBase& window, SkinWindowBase* owner) {
  auto host = std::make_unique<SdlWindowHost>(backend_, window);
  // A host whose window couldn't be made is dropped; the null makes CSkinFrame::Create end with
  // NoWindow.
  if (!host->Create(owner)) return nullptr;
  return host;
}

bool SdlFrameHostFactory::ShowErrorBox(const char* title, const char* text) {
  // SDL returns 0 when the box was shown.
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

}  // namespace SkinUI
