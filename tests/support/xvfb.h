#pragma once
// A private X display for the real-window tests: starts `Xvfb` on a free display number (the
// server picks it and tells through -displayfd), optionally with `xcompmgr` as a compositor, and
// stops both when it goes away. Tests run programs against Display(); nothing needs a display on
// the machine beforehand.
#include <sys/types.h>

#include <string>

namespace testsupport {

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();

  // Starts the server with one screen of that size; false (with the reason in Error) when it
  // doesn't come up within a few seconds.
  bool Start(int width = 1280, int height = 800);
  // Starts a compositor on the display (for windows with per-pixel alpha).
  bool StartCompositor();
  // ":N"
  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }

 private:
  pid_t server_ = -1;
  pid_t compositor_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace testsupport
