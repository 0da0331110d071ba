#include "ui/accessibility/bus_owner.h"

#include <sys/socket.h>
#include <unistd.h>

#include "utils/log.h"

namespace SkinUI {

std::optional<uid_t> BusPeerUser(sd_bus* bus) {
  const int fd = sd_bus_get_fd(bus);
  if (fd < 0) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return std::nullopt;
  // A socket without a connected peer reports user -1. (The process number is no test: it is 0
  // for a daemon in another process namespace, a sandbox's bus proxy for one.)
  if (peer.uid == static_cast<uid_t>(-1)) return std::nullopt;
  return peer.uid;
}

bool IsOwnUsersBus(sd_bus* bus, const char* what) {
  const std::optional<uid_t> owner = BusPeerUser(bus);
  const uid_t self = geteuid();
  if (owner && *owner == self) return true;
  if (owner) {
    Utils::LogFormat(
        "accessibility: the %s belongs to user %u, not to user %u: its accessibility bus is not joined\r\n", what,
        static_cast<unsigned>(*owner), static_cast<unsigned>(self));
  } else {
    Utils::LogFormat("accessibility: who runs the %s can't be told: its accessibility bus is not joined\r\n", what);
  }
  return false;
}

}  // namespace SkinUI
