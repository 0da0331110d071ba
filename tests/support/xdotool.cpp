#include "support/xdotool.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_output.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

std::string Xdotool::Run(const std::vector<std::string>& args, int* exitCode) const {
  ChildProgram tool(args, display_);
  const int code = tool.Finish(15);
  if (exitCode) *exitCode = code;
  return tool.Output();
}

std::vector<std::string> Xdotool::WindowsOfSize(pid_t pid, const std::string& size, size_t count, int seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::string> found;
  while (true) {
    found.clear();
    for (const std::string& id : Words(Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}))) {
      if (SizeOf(id) == size) found.push_back(id);
    }
    if (found.size() >= count || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string Xdotool::SizeOf(const std::string& window) const {
  const std::string out = Run({"xdotool", "getwindowgeometry", window});
  const size_t at = out.find("Geometry: ");
  if (at == std::string::npos) return "";
  const size_t begin = at + 10;
  return out.substr(begin, out.find_first_of(" \n", begin) - begin);
}

std::optional<std::pair<int, int>> Xdotool::PositionOf(const std::string& window) const {
  // "Position: 460,310 (screen: 0)"
  const std::string out = Run({"xdotool", "getwindowgeometry", window});
  const size_t at = out.find("Position: ");
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0;
  if (std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y) != 2) return std::nullopt;
  return std::make_pair(x, y);
}

std::pair<int, int> Xdotool::PointerPosition() const {
  // "x:740 y:456 screen:0 window:6291458"
  int x = -1, y = -1;
  std::sscanf(Run({"xdotool", "getmouselocation"}).c_str(), "x:%d y:%d", &x, &y);
  return {x, y};
}

bool Xdotool::MoveTo(const std::string& window, int x, int y) const {
  // Not `mousemove --sync`: it waits for the pointer to leave where it was, which never happens
  // when it is already at the target (the middle of a dialog centred on the screen is exactly
  // where the server starts the pointer), so the tool would hang until it is killed.
  const std::optional<std::pair<int, int>> origin = PositionOf(window);
  if (!origin) return false;
  const std::pair<int, int> target{origin->first + x, origin->second + y};
  Run({"xdotool", "mousemove", std::to_string(target.first), std::to_string(target.second)});
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (PointerPosition() != target) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Xdotool::ClickAt(const std::string& window, int x, int y) const {
  if (!MoveTo(window, x, y)) return false;
  int code = -1;
  Run({"xdotool", "click", "1"}, &code);
  return code == 0;
}

bool Xdotool::WaitForFocus(const std::string& window, int seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Words(Run({"xdotool", "getwindowfocus"})) != std::vector<std::string>{window}) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Xdotool::Keys(const std::vector<std::string>& keys, int delayMs) const {
  std::vector<std::string> args = {"xdotool", "key", "--delay", std::to_string(delayMs)};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

namespace {

// The code points of a UTF-8 text (the text is the test's own, so it is valid).
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
    points.push_back(point);
    i += static_cast<size_t>(length);
  }
  return points;
}

// Gives every non-ASCII character of the text a keycode of its own that had no symbol, so that
// xdotool finds it in the map and never remaps a key while the program still reads it.
void MapCharacters(const std::string& displayName, const std::string& text) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  std::vector<uint32_t> wanted;
  for (const uint32_t point : CodePoints(text)) {
    if (point >= 0x80 && std::find(wanted.begin(), wanted.end(), point) == wanted.end()) wanted.push_back(point);
  }
  size_t next = 0;
  for (int code = maxCode; code >= minCode && next < wanted.size() && map; --code) {
    const KeySym* symbols = map + static_cast<ptrdiff_t>(code - minCode) * perCode;
    if (std::any_of(symbols, symbols + perCode, [](KeySym symbol) { return symbol != NoSymbol; })) continue;
    KeySym symbol = 0x01000000 | wanted[next++];  // the keysym of a Unicode character
    XChangeKeyboardMapping(display, code, 1, &symbol, 1);
  }
  if (map) XFree(map);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace

void Xdotool::Type(const std::string& text, int delayMs) const {
  MapCharacters(display_, text);
  Run({"xdotool", "type", "--delay", std::to_string(delayMs), text});
}

}  // namespace testsupport
