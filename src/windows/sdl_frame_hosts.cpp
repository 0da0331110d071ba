#include "windows/sdl_frame_hosts.h"

namespace SkinUI {

std::unique_ptr<IWindowHost> SdlFrameHostFactory::CreateHost(SkinWindowBase& window, SkinWindowBase* owner) {
  auto host = std::make_unique<SdlWindowHost>(backend_, window);
  if (!host->Create(owner)) return nullptr;
  return host;
}

}  // namespace SkinUI
