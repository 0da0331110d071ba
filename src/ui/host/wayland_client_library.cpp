#include "ui/host/wayland_client_library.h"

#include <dlfcn.h>

#include <type_traits>

#include "utils/log.h"

namespace SkinUI {
namespace {

// Looks up every symbol; false at the first one missing (a library older than 1.11, which lacks
// proxy wrappers, is not used).
bool LoadSymbols(void* handle, WaylandClientLibrary& lib) {
  bool complete = true;
  auto take = [&](auto& slot, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
      Utils::LogFormat("libwayland-client: no %s\r\n", name);
      complete = false;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  take(lib.display_connect, "wl_display_connect");
  take(lib.display_disconnect, "wl_display_disconnect");
  take(lib.display_roundtrip, "wl_display_roundtrip");
  take(lib.display_roundtrip_queue, "wl_display_roundtrip_queue");
  take(lib.display_dispatch_queue_pending, "wl_display_dispatch_queue_pending");
  take(lib.display_flush, "wl_display_flush");
  take(lib.display_create_queue, "wl_display_create_queue");
  take(lib.event_queue_destroy, "wl_event_queue_destroy");
  take(lib.proxy_marshal_constructor, "wl_proxy_marshal_constructor");
  take(lib.proxy_marshal_constructor_versioned, "wl_proxy_marshal_constructor_versioned");
  take(lib.proxy_marshal, "wl_proxy_marshal");
  take(lib.proxy_add_listener, "wl_proxy_add_listener");
  take(lib.proxy_destroy, "wl_proxy_destroy");
  take(lib.proxy_set_queue, "wl_proxy_set_queue");
  take(lib.proxy_create_wrapper, "wl_proxy_create_wrapper");
  take(lib.proxy_wrapper_destroy, "wl_proxy_wrapper_destroy");
  take(lib.registry_interface, "wl_registry_interface");
  take(lib.shm_interface, "wl_shm_interface");
  take(lib.shm_pool_interface, "wl_shm_pool_interface");
  take(lib.buffer_interface, "wl_buffer_interface");
  take(lib.output_interface, "wl_output_interface");
  return complete;
}

const WaylandClientLibrary* Load() {
  // The versioned name: the unversioned one belongs to the development package.
  void* handle = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    Utils::LogFormat("libwayland-client: %s\r\n", dlerror());
    return nullptr;
  }
  static WaylandClientLibrary library{};
  if (!LoadSymbols(handle, library)) {
    dlclose(handle);
    return nullptr;
  }
  // Kept open for the life of the process: SDL opens the same library and shares its objects.
  return &library;
}

}  // namespace

wl_proxy* WaylandClientLibrary::Bind(wl_proxy* registry, uint32_t name, const wl_interface* interface,
                                     uint32_t version) const {
  // The interface description starts with its name; bind sends it along with the version.
  const char* interfaceName = *reinterpret_cast<const char* const*>(interface);
  return proxy_marshal_constructor_versioned(registry, wl_op::kRegistryBind, interface, version, name, interfaceName,
                                             version, nullptr);
}

const WaylandClientLibrary* WaylandClient() {
  static const WaylandClientLibrary* library = Load();
  return library;
}

}  // namespace SkinUI
