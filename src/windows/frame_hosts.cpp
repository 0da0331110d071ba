#include "windows/frame_hosts.h"

namespace SkinUI {
namespace {

// Windows belong to the thread that made them, and so does the way they are shown.
thread_local IFrameHostFactory* currentFactory = nullptr;

}  // namespace

ScopedFrameHostFactory::ScopedFrameHostFactory(IFrameHostFactory& factory) : previous_(currentFactory) {
  currentFactory = &factory;
}

ScopedFrameHostFactory::~ScopedFrameHostFactory() { currentFactory = previous_; }

IFrameHostFactory* ScopedFrameHostFactory::Current() { return currentFactory; }

}  // namespace SkinUI
