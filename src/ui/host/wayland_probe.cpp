/*
 * Asks the compositor on a separate connection whether it offers what the window host needs, and
 * reports the largest output scale. ProbeWaylandCompositor gets the registry and listens with
 * OnGlobal, which records every announced interface name in a Findings and binds each wl_output of
 * version 2 or later with a listener that raises the scale. Findings lives on the probe's stack
 * and is reached by the listeners only during the two round trips. Outputs, registry and
 * connection are all released before the result returns.
 */
#include "ui/host/wayland_probe.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "ui/host/wayland_client_library.h"

namespace SkinUI {
namespace {

using Callback = void (*)(void);

// State shared by the listeners, which receive it as their data pointer.
struct Findings {
  const WaylandClientLibrary* wl = nullptr;
  std::set<std::string, std::less<>> globals;
  std::vector<wl_proxy*> outputs;
  // Starts at 1, so a compositor with no outputs, or only version-1 outputs, reports 1; scale
  // events can only raise it.
  int outputScale = 1;
};

void OnGlobal(void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* findings = static_cast<Findings*>(data);
  findings->globals.insert(interface);
  // wl_output tells its scale from version 2 on.
  if (std::string_view(interface) == "wl_output" && version >= 2) {
    // One slot per wl_output event in protocol order (geometry, mode, done, scale); only the scale
    // slot acts. Static because libwayland keeps the table's address, not a copy.
    static Callback outputListener[] = {
        reinterpret_cast<Callback>(
            +[](void*, wl_proxy*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}),
        reinterpret_cast<Callback>(+[](void*, wl_proxy*, uint32_t, int32_t, int32_t, int32_t) {}),
        reinterpret_cast<Callback>(+[](void*, wl_proxy*) {}),
        reinterpret_cast<Callback>(+[](void* d, wl_proxy*, int32_t scale) {
          auto* f = static_cast<Findings*>(d);
          // Outputs at scales 1 and 2 leave 2, whatever order they arrive in.
          f->outputScale = std::max(f->outputScale, static_cast<int>(scale));
        }),
    };
    // Bound at version 2 rather than the advertised version, so the compositor sends no event
    // beyond the four this table covers.
    wl_proxy* output = findings->wl->Bind(registry, name, findings->wl->output_interface, 2);
    if (!output) return;
    findings->wl->proxy_add_listener(output, outputListener, findings);
    // Kept only so they can be destroyed after the round trips.
    findings->outputs.push_back(output);
  }
}
void OnGlobalRemove(void*, wl_proxy*, uint32_t) {}

}  // namespace

WaylandProbe ProbeWaylandCompositor() {
  const WaylandClientLibrary* wl = WaylandClient();
  if (!wl) return {false, "libwayland-client can't be loaded"};
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Only names the socket in messages; display_connect(nullptr) does its own WAYLAND_DISPLAY
  // lookup with the same fallback.
  const std::string where = name && *name ? name : "wayland-0";
  wl_display* display = wl->display_connect(nullptr);
  if (!display) return {false, "no compositor answers at \"" + where + "\""};
  Findings findings;
  findings.wl = wl;
  auto* registry = wl->proxy_marshal_constructor(reinterpret_cast<wl_proxy*>(display), wl_op::kDisplayGetRegistry,
                                                 wl->registry_interface, nullptr);
  static Callback registryListener[] = {reinterpret_cast<Callback>(&OnGlobal),
                                        reinterpret_cast<Callback>(&OnGlobalRemove)};
  WaylandProbe probe;
  // The first round trip lists the globals, the second brings the outputs' descriptions.
  if (!registry || wl->proxy_add_listener(registry, registryListener, &findings) != 0 ||
      wl->display_roundtrip(display) < 0 || wl->display_roundtrip(display) < 0) {
    // Any failure while listening or during either round trip gives this one reason.
    probe = {false, "the compositor at \"" + where + "\" doesn't answer"};
  } else {
    probe.usable = true;
    probe.outputScale = findings.outputScale;
    // The first missing interface in this order becomes the reason: with only wl_seat missing, the
    // result is "offers no wl_seat". The reassignment also clears usable and puts outputScale back
    // to 1.
    for (const char* needed : {"wl_compositor", "wl_shm", "xdg_wm_base", "wl_seat"}) {
      if (findings.globals.count(needed)) continue;
      probe = {false, "the compositor at \"" + where + "\" offers no " + needed};
      break;
    }
  }
  // Runs on every path once connected, the failed ones included.
  for (wl_proxy* output : findings.outputs) wl->proxy_destroy(output);
  if (registry) wl->proxy_destroy(registry);
  wl->display_disconnect(display);
  return probe;
}

}  // namespace SkinUI
