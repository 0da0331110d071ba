#pragma once
// Drives windows on a private display from outside, as a user would, through the `xdotool` program
// (and runs other X tools such as `import` on the same display).
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Xdotool {
 public:
  explicit Xdotool(std::string display) : display_(std::move(display)) {}

  // Runs a program on the display to its end; its standard output. `exitCode` gets its exit code
  // (-1 when it didn't end within the time).
  std::string Run(const std::vector<std::string>& args, int* exitCode = nullptr) const;

  // The visible windows of the process whose size is `size` ("360x180"), waiting up to `seconds`
  // until there are at least `count` of them; fewer when they don't come. Other windows of the
  // process (SDL's helper windows, a shadow) are left out by their size.
  std::vector<std::string> WindowsOfSize(pid_t pid, const std::string& size, size_t count = 1, int seconds = 10) const;
  // "WIDTHxHEIGHT" of a window, or "" when it is gone.
  std::string SizeOf(const std::string& window) const;

  // The window's top-left corner on the screen, or none when it is gone.
  std::optional<std::pair<int, int>> PositionOf(const std::string& window) const;
  std::pair<int, int> PointerPosition() const;
  // Moves the pointer to a point of the window (window coordinates) and waits until it is there;
  // false when it didn't get there.
  bool MoveTo(const std::string& window, int x, int y) const;
  // Moves the pointer to the point and clicks the left button there; false when it couldn't.
  bool ClickAt(const std::string& window, int x, int y) const;
  // Waits until the window has the keyboard focus, which a program gives its window a moment after
  // mapping it: keys pressed before then go elsewhere. False when it didn't come within the time.
  bool WaitForFocus(const std::string& window, int seconds = 10) const;
  // Presses keys ("Escape", "shift+Tab", "space") one after the other.
  void Keys(const std::vector<std::string>& keys, int delayMs = 50) const;
  // Types a text (any Unicode) into the window with the keyboard focus. Characters the keyboard
  // map lacks get spare keycodes first, for the whole of the typing: left to itself xdotool
  // remaps one scratch keycode per character and puts it back at once, and a program that reads
  // the key event after that sees another character, or none.
  void Type(const std::string& text, int delayMs = 60) const;

  const std::string& Display() const { return display_; }

 private:
  std::string display_;
};

}  // namespace testsupport
