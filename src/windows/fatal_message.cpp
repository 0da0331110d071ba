#include "windows/fatal_message.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace SkinUI {
namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

void WriteToStandardError() {
  // One write, so the line can't be interleaved with another thread's log line.
  const std::string line = std::string(kSkinFailureTitle) + ": " + kSkinFailureText + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int ReportSkinFailure() {
  // Without a display SDL would go looking for other ways to show a box (helper programs among
  // them); there is nobody to see one.
  if (!HasDisplay() ||
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kSkinFailureTitle, kSkinFailureText, nullptr) != 0) {
    WriteToStandardError();
  }
  return kSkinFailureExitCode;
}

void ExitWithSkinFailure() {
  const int code = ReportSkinFailure();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace SkinUI
