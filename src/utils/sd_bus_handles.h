#pragma once
// Owning handles of sd-bus objects (a bus connection, a message, a slot), for the D-Bus calls of the
// network probe and the folder picker. A bus is closed without flushing: a call that timed out
// must not wait again for a peer that never reads.
#include <systemd/sd-bus.h>

#include <memory>

namespace Utils {

struct SdBusCloser {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct SdBusMessageReleaser {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SdBusSlotReleaser {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using SdBusPtr = std::unique_ptr<sd_bus, SdBusCloser>;
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusMessageReleaser>;
using SdBusSlotPtr = std::unique_ptr<sd_bus_slot, SdBusSlotReleaser>;

}  // namespace Utils
