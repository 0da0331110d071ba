#pragma once
// Whether a bus belongs to the user this process runs as.
//
// A session's buses are its user's. `sudo -E` (and `su` with a kept environment) starts the
// installer as root with DBUS_SESSION_BUS_ADDRESS still naming the desktop user's session bus; its
// accessibility bus lets every program of that user read the windows on it and press their
// buttons, so a root installer that joined it would hand its controls to whatever that user runs.
// The installer joins only buses run by its own (effective) user.
//
// Who runs a bus is asked of the kernel: the credentials of the socket's other end are those of
// the process that made the listening socket (the bus daemon, or the user's service manager that
// made it for the daemon). Nobody on the bus can change them, unlike the names, paths and
// addresses of the bus; a bus whose peer can't be told (not a local socket) is treated as
// another user's.
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <optional>

namespace SkinUI {

// The effective user id of the process at the other end of the bus's socket; nothing when the
// kernel can't tell (not connected yet, not a local socket).
std::optional<uid_t> BusPeerUser(sd_bus* bus);

// True when the bus is run by the user this process runs as; otherwise false, with a log line
// that names the bus (`what`) and why it is left alone.
bool IsOwnUsersBus(sd_bus* bus, const char* what);

}  // namespace SkinUI
