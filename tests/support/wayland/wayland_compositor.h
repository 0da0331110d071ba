#pragma once
// A private Wayland compositor for the real-window tests: headless sway (wlroots with the pixman
// renderer, no input devices, one output of the given size and scale) or weston's headless
// backend, each with its own XDG_RUNTIME_DIR. Both refuse to run as root, so under root they run
// as the unprivileged user "nobody" in a runtime folder that user owns; programs under test reach
// the compositor through the absolute path of its socket. For sway a virtual pointer gives the
// seat the pointer that clicks (`swaymsg seat - cursor ...`) need, and grim takes screenshots.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A window's place in the compositor's layout (its units, not the output's pixels).
struct LayoutRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class WaylandCompositor {
 public:
  WaylandCompositor() = default;
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;
  ~WaylandCompositor();

  // False (with the reason and the compositor's own output in Error) when it isn't up within a
  // few seconds.
  bool StartSway(int scale = 1, int width = 1280, int height = 800);
  bool StartWeston();
  // The compositor and its helpers go; the socket path no longer answers.
  void Stop();

  // The absolute path of the compositor's socket, for WAYLAND_DISPLAY.
  const std::string& Socket() const { return socket_; }
  const std::string& Error() const { return error_; }

  // sway only. The toplevel of process `pid`, once mapped; nullopt when none came within the time.
  std::optional<LayoutRect> WindowOf(pid_t pid, int seconds = 30);
  // All toplevels of process `pid` (the main window and its dialogs), in the order sway lists them.
  std::vector<LayoutRect> WindowsOf(pid_t pid);
  // The compositor's view of its windows, for failure messages.
  std::string Tree();
  // A left click at layout coordinates.
  bool Click(int x, int y);
  // Presses at (fromX, fromY) on the window of process `pid` and moves the pointer until the window
  // has moved by (dx, dy) or a few seconds have passed, then releases.
  bool DragWindow(pid_t pid, int fromX, int fromY, int dx, int dy);
  // A PNG of that part of the layout, at the output's scale (a 2× output gives 2× pixels).
  bool Screenshot(const LayoutRect& area, const std::string& path);

  // Runs a program with this compositor's environment; its standard output (and error), and the
  // exit code in `code`.
  std::string Run(const std::vector<std::string>& args, int* code = nullptr);

 private:
  bool MakeRuntimeFolder();
  bool Launch(const std::vector<std::string>& command, const std::vector<std::string>& environment);
  bool WaitForSocket(const std::string& name);
  bool Swaymsg(const std::vector<std::string>& command);
  // One step for the virtual pointer (see virtual_pointer.cpp); true once the compositor has it.
  bool PointerStep(const std::string& step);
  bool ReadPointerAnswer(const std::string& expected);
  std::string LogText() const;

  std::string runtime_;
  std::string socket_;
  std::string ipcSocket_;
  std::string error_;
  pid_t compositor_ = -1;
  pid_t pointer_ = -1;
  // The virtual pointer's input and output.
  int pointerIn_ = -1;
  int pointerOut_ = -1;
};

}  // namespace testsupport
