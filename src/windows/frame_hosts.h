#pragma once
// Where frame windows get the system window that shows them. The installer's windows don't know
// whether they run on a desktop or in a test: the window thread installs a factory once (the SDL2
// one at start-up, a headless one in tests), and every frame made on that thread asks it for its
// host when it is created.
#include <memory>

#include "ui/skin_window.h"
#include "ui/window_host.h"

namespace SkinUI {

class IFrameHostFactory {
 public:
  virtual ~IFrameHostFactory() = default;
  // The host that shows `window` (its skin is built, so its size is known): a system window at
  // the markup's size, hidden, centred on `owner` when one is given (else on the screen). A window
  // with an owner comes at its owner's scale; for one without, the host sets the scale the screen
  // asks for. The host binds itself to the window. Null when no window can be made.
  virtual std::unique_ptr<IWindowHost> CreateHost(SkinWindowBase& window, SkinWindowBase* owner) = 0;
  // The system's own error box, for the one message no skinned window can show (the skin itself
  // failed); true once the user has read it, false when this host has none to show.
  virtual bool ShowErrorBox(const char* /*title*/, const char* /*text*/) { return false; }
};

// Makes `factory` the calling thread's factory while it lives (a factory installed meanwhile
// stands in for it and gives it back when it goes).
class ScopedFrameHostFactory {
 public:
  explicit ScopedFrameHostFactory(IFrameHostFactory& factory);
  ~ScopedFrameHostFactory();
  ScopedFrameHostFactory(const ScopedFrameHostFactory&) = delete;
  ScopedFrameHostFactory& operator=(const ScopedFrameHostFactory&) = delete;

  // The calling thread's factory, or null.
  static IFrameHostFactory* Current();

 private:
  IFrameHostFactory* previous_;
};

}  // namespace SkinUI
