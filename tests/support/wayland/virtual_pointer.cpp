// Gives a headless compositor's seat a pointer. Without input devices (headless wlroots has none)
// the seat has no pointer capability, so clients never get pointer events and `swaymsg seat -
// cursor` clicks reach nobody. This program adds one through wlroots' virtual-pointer protocol,
// prints "ready" once the compositor has it, and keeps it until its input ends.
//
// It also moves it, for what `swaymsg seat - cursor` can't do: a drag. The compositor moves a window
// only on real pointer motion after the press, while `cursor set` merely places the cursor. Each
// line of input is one step, answered with "ok" once the compositor has it:
//   press | release        the left button
//   move DX DY             relative motion, in layout units
//
// The protocol (wlr-virtual-pointer-unstable-v1) is not packaged by Debian; the two requests used
// here are declared below as the scanner would generate them.
#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

extern const wl_interface kVirtualPointerInterface;

const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointerInterface};
const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", nullptr},
};
const wl_interface kManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", nullptr},        {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", nullptr},
};
const wl_interface kVirtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};

// Request opcodes of zwlr_virtual_pointer_v1 (the order of kPointerRequests).
constexpr uint32_t kMotion = 0;
constexpr uint32_t kButton = 2;
constexpr uint32_t kFrame = 4;

uint32_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// One step of the input; false for a line it doesn't know.
bool Step(wl_proxy* pointer, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "press" || verb == "release") {
    wl_proxy_marshal(pointer, kButton, NowMs(), BTN_LEFT, verb == "press" ? 1u : 0u);
  } else if (verb == "move") {
    int dx = 0, dy = 0;
    if (!(words >> dx >> dy)) return false;
    wl_proxy_marshal(pointer, kMotion, NowMs(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
  } else {
    return false;
  }
  wl_proxy_marshal(pointer, kFrame);
  return true;
}

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, "wl_seat") == 0 && !globals->seat) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, kManagerInterface.name) == 0) {
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no compositor\n");
    return 1;
  }
  Globals globals;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.manager || !globals.seat) {
    std::fprintf(stderr, "the compositor offers no virtual pointers\n");
    return 1;
  }
  wl_proxy* pointer =
      wl_proxy_marshal_constructor(globals.manager, 0, &kVirtualPointerInterface, globals.seat, nullptr);
  wl_display_roundtrip(display);
  if (!pointer || wl_display_get_error(display) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const bool done = Step(pointer, line) && wl_display_roundtrip(display) >= 0;
    std::printf(done ? "ok\n" : "failed\n");
    std::fflush(stdout);
  }
  return 0;
}
