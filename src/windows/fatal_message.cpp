#include "windows/fatal_message.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows/frame_hosts.h"

namespace SkinUI {
namespace {

void WriteToStandardError() {
  // One write, so the line can't be interleaved with another thread's log line.
  const std::string line = std::string(kSkinFailureTitle) + ": " + kSkinFailureText + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int ReportSkinFailure() {
  // The thread's window host shows the system's box when it has a display; without one (no host,
  // or one that draws nowhere) there is nobody to see a box, and standard error says it.
  IFrameHostFactory* hosts = ScopedFrameHostFactory::Current();
  if (!hosts || !hosts->ShowErrorBox(kSkinFailureTitle, kSkinFailureText)) WriteToStandardError();
  return kSkinFailureExitCode;
}

void ExitWithSkinFailure() {
  const int code = ReportSkinFailure();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace SkinUI
