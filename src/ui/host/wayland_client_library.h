#pragma once
// libwayland-client, opened at run time like SDL opens it: the installer's unattended mode and X11
// desktops must start on machines that don't have it. Only what the window hosts use is looked up:
// the connection and its event queues, the generic proxy calls every protocol request is made of,
// and the interface descriptions of the core objects. Requests are sent by their opcode in the
// core protocol (wayland.xml), which never changes for a given interface version.
#include <cstdint>

struct wl_display;
struct wl_event_queue;
struct wl_proxy;
struct wl_interface;

namespace SkinUI {

struct WaylandClientLibrary {
  wl_display* (*display_connect)(const char* name);
  void (*display_disconnect)(wl_display* display);
  int (*display_roundtrip)(wl_display* display);
  int (*display_roundtrip_queue)(wl_display* display, wl_event_queue* queue);
  int (*display_dispatch_queue_pending)(wl_display* display, wl_event_queue* queue);
  int (*display_flush)(wl_display* display);
  wl_event_queue* (*display_create_queue)(wl_display* display);
  void (*event_queue_destroy)(wl_event_queue* queue);
  wl_proxy* (*proxy_marshal_constructor)(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface, ...);
  wl_proxy* (*proxy_marshal_constructor_versioned)(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                                   uint32_t version, ...);
  void (*proxy_marshal)(wl_proxy* proxy, uint32_t opcode, ...);
  int (*proxy_add_listener)(wl_proxy* proxy, void (**implementation)(void), void* data);
  void (*proxy_destroy)(wl_proxy* proxy);
  void (*proxy_set_queue)(wl_proxy* proxy, wl_event_queue* queue);
  void* (*proxy_create_wrapper)(void* proxy);
  void (*proxy_wrapper_destroy)(void* wrapper);

  const wl_interface* registry_interface;
  const wl_interface* shm_interface;
  const wl_interface* shm_pool_interface;
  const wl_interface* buffer_interface;
  const wl_interface* output_interface;

  // wl_registry.bind: the new object of `interface` at `version` for the global `name`.
  wl_proxy* Bind(wl_proxy* registry, uint32_t name, const wl_interface* interface, uint32_t version) const;
};

// The library, opened once; null (the reason logged once) when this machine has no usable
// libwayland-client.
const WaylandClientLibrary* WaylandClient();

// Opcodes of the core protocol's requests the hosts send.
namespace wl_op {
inline constexpr uint32_t kDisplayGetRegistry = 1;
inline constexpr uint32_t kRegistryBind = 0;
inline constexpr uint32_t kShmCreatePool = 0;
inline constexpr uint32_t kShmPoolCreateBuffer = 0;
inline constexpr uint32_t kShmPoolDestroy = 1;
inline constexpr uint32_t kBufferDestroy = 0;
inline constexpr uint32_t kSurfaceAttach = 1;
inline constexpr uint32_t kSurfaceDamage = 2;
inline constexpr uint32_t kSurfaceCommit = 6;
inline constexpr uint32_t kSurfaceSetBufferScale = 8;
}  // namespace wl_op

// wl_shm's format of the toolkit's pixels: 32-bit premultiplied ARGB, native-endian words.
inline constexpr uint32_t kWlShmFormatArgb8888 = 0;

}  // namespace SkinUI
