#pragma once
// The AT-SPI interfaces of the exported objects, as sd-bus vtables under the object-path prefix:
// which object has which interface is decided per call from the connection's current tree.
#include <systemd/sd-bus.h>

#include <vector>

namespace SkinUI {

class AtspiConnection;

// Adds the vtables; false (nothing left behind in `slots` but what was added) when sd-bus refuses.
bool AddAtspiInterfaces(sd_bus* bus, AtspiConnection& connection, std::vector<sd_bus_slot*>& slots);

}  // namespace SkinUI
