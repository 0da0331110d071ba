#pragma once
// A desktop session's buses of a test's own: a session bus (dbus-daemon) with at-spi2-core's
// accessibility bus launcher on it, which starts the accessibility bus and its registry. Both run
// as the test's user, or as another account, as the desktop user's session does for a program
// started with `sudo -E`.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/program_output.h"
#include "utils/sd_bus_handles.h"

namespace testsupport {

class PrivateSession {
 public:
  PrivateSession() = default;
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;
  // Ends the launcher, which ends the accessibility bus with it, then the session bus.
  ~PrivateSession();

  // Starts the session bus and (unless `launcher` is false) the launcher on `display` (may be
  // empty), run by `user` (empty for the test's own). Another user's session lives in a folder of
  // its own under /tmp, which that user can enter (the test's scratch root is closed to others),
  // and its bus lets root in, as a session bus must for `sudo -E` to reach it and as the
  // accessibility bus's own configuration does. False, with Error() saying why, when either
  // didn't come up.
  bool Start(const std::string& user = "", const std::string& display = "", bool launcher = true);
  const std::string& Error() const { return error_; }
  // What DBUS_SESSION_BUS_ADDRESS says for this session.
  const std::string& Address() const { return address_; }

  // The accessibility bus's address as the launcher gives it; empty when it gives none.
  std::string AccessibilityBusAddress() const;
  // What the desktop says about accessibility (org.a11y.Status), as a settings panel or Orca sets it.
  bool SetStatus(const std::string& property, bool on) const;
  // Ends the launcher and with it the accessibility bus; true once it has ended.
  bool StopAccessibilityBus();

 private:
  // The command, run by the session's user with the session's environment.
  std::vector<std::string> AsSessionUser(const std::vector<std::string>& command) const;

  std::string user_;
  std::string display_;
  std::string folder_;
  bool ownFolder_ = false;
  std::string address_;
  std::string error_;
  std::unique_ptr<ChildProgram> bus_;
  std::unique_ptr<ChildProgram> launcher_;
};

// A client connection to the bus at `address`, or null.
Utils::SdBusPtr ConnectToBus(const std::string& address);

// The connections of process `pid` on the bus at `address`, by unique name; the asking
// connection itself is left out.
std::vector<std::string> ConnectionsOfProcess(const std::string& address, pid_t pid);

}  // namespace testsupport
