#pragma once
// Frames as real windows through SDL2: the factory the window thread installs when it has a display.
#include "ui/host/sdl_host.h"
#include "windows/frame_hosts.h"

namespace SkinUI {

class SdlFrameHostFactory : public IFrameHostFactory {
 public:
  explicit SdlFrameHostFactory(SdlBackend& backend) : backend_(backend) {}
  std::unique_ptr<IWindowHost> CreateHost(SkinWindowBase& window, SkinWindowBase* owner) override;
  bool ShowErrorBox(const char* title, const char* text) override;

 private:
  SdlBackend& backend_;
};

}  // namespace SkinUI
