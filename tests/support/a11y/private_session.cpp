/*
 * Starts a private session bus (dbus-daemon) and, unless told not to, at-spi-bus-launcher as child
 * programs. They run as the test's user or, through setpriv, as another account. It also has
 * helpers that query the bus over sd-bus. Start has to run first: it sets the user, the folder and
 * the bus address that AsSessionUser then puts into the launcher's environment. Each helper opens
 * its own short-lived client connection through ConnectToBus. Teardown stops the launcher with
 * SIGTERM before the bus, and removes the folder only when Start created it under /tmp.
 */
#include "support/a11y/private_session.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/scratch.h"
#include "utils/sd_bus_handles.h"

namespace testsupport {
namespace {

// The session bus of another user: the daemon's own session configuration, and root let in.
constexpr char kLetsRootIn[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
)";

using Bus = Utils::SdBusPtr;
using Message = Utils::SdBusMessagePtr;

// Calls a method of the bus daemon; the reply, or null.
Message CallDaemon(sd_bus* bus, const char* member, const char* types = nullptr, const char* argument = nullptr) {
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Without a signature, the empty "" means the call has no arguments; with one, the single
  // argument goes in.
  const int r = types ? sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           member, &error, &reply, types, argument)
                      : sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           member, &error, &reply, "");
  sd_bus_error_free(&error);
  // The error is always freed. Only a successful reply is kept, so a failed call gives null.
  return Message(r >= 0 ? reply : nullptr);
}

// Opens a fresh connection each time; false when the connection, the call or the read fails.
bool HasOwner(const std::string& address, const char* name) {
  const Bus bus = ConnectToBus(address);
  const Message reply = bus ? CallDaemon(bus.get(), "NameHasOwner", "s", name) : nullptr;
  int owned = 0;
  return reply && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

}  // namespace

// The launcher is stopped while the session bus still runs. Only a folder made by Start under /tmp
// is removed; a scratch folder from NewFolder is left alone.
PrivateSession::~PrivateSession() {
  StopAccessibilityBus();
  bus_.reset();
  if (ownFolder_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool PrivateSession::Start(const std::string& user, const std::string& display, bool launcher) {
  user_ = user;
  display_ = display;
  std::vector<std::string> busCommand{"dbus-daemon", "--nofork", "--print-address=1"};
  if (user.empty()) {
    folder_ = NewFolder("session");
    busCommand.push_back("--session");
  } else {
    const passwd* account = getpwnam(user.c_str());
    // mkdtemp replaces the XXXXXX in place, so pattern then names the created folder.
    char pattern[] = "/tmp/lumetravox-session-XXXXXX";
    if (!account || !mkdtemp(pattern)) {
      error_ = "no folder for the session of " + user;
      return false;
    }
    folder_ = pattern;
    ownFolder_ = true;
    WriteFile(folder_ + "/session.conf", kLetsRootIn);
    // The session file is written first; then mode 0700 and the change of owner leave the folder
    // to that user (and root).
    if (chmod(folder_.c_str(), 0700) != 0 || chown(folder_.c_str(), account->pw_uid, account->pw_gid) != 0) {
      error_ = "the session folder can't be given to " + user;
      return false;
    }
    busCommand.push_back("--config-file=" + folder_ + "/session.conf");
  }
  busCommand.push_back("--address=unix:tmpdir=" + folder_);
  // address_ is still empty here, so the daemon gets no DBUS_SESSION_BUS_ADDRESS; the launcher
  // started later does get one.
  bus_ = std::make_unique<ChildProgram>(AsSessionUser(busCommand), display_);
  // --print-address=1 makes the daemon print its address on its output, and that line starts with
  // "unix:".
  address_ = bus_->WaitFor("unix:", 10);
  if (address_.empty()) {
    error_ = "no session bus: " + bus_->Output();
    return false;
  }
  if (!launcher) return true;
  launcher_ = std::make_unique<ChildProgram>(
      AsSessionUser({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), display_);
  // Polls up to 100 times, 100 ms apart (about 10 s), for the launcher to own org.a11y.Bus.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HasOwner(address_, "org.a11y.Bus")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "the accessibility bus launcher never came: " + launcher_->Output();
  return false;
}

std::vector<std::string> PrivateSession::AsSessionUser(const std::vector<std::string>& command) const {
  // The launcher keeps its IsEnabled setting in memory instead of the user's settings.
  std::vector<std::string> full{"env", "-u", "AT_SPI_BUS_ADDRESS", "GSETTINGS_BACKEND=memory"};
  if (!address_.empty()) full.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
  if (!user_.empty()) {
    const passwd* account = getpwnam(user_.c_str());
    // Another user's HOME and XDG_RUNTIME_DIR point at the session folder that Start gave to that
    // user.
    full.insert(full.end(), {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_, "setpriv",
                             "--reuid=" + std::to_string(account->pw_uid), "--regid=" + std::to_string(account->pw_gid),
                             "--clear-groups"});
  }
  full.insert(full.end(), command.begin(), command.end());
  return full;
}

// Empty on any failure of the connection, the call or the read.
std::string PrivateSession::AccessibilityBusAddress() const {
  const Bus bus = ConnectToBus(address_);
  if (!bus) return "";
  sd_bus_message* raw = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r =
      sd_bus_call_method(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &raw, "");
  sd_bus_error_free(&error);
  const Message reply(r >= 0 ? raw : nullptr);
  const char* address = nullptr;
  if (!reply || sd_bus_message_read(reply.get(), "s", &address) < 0 || !address) return "";
  // address points into the reply, so the std::string has to be built here, while reply is still
  // alive.
  return address;
}

bool PrivateSession::SetStatus(const std::string& property, bool on) const {
  const Bus bus = ConnectToBus(address_);
  if (!bus) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Sets one boolean property of org.a11y.Status on the launcher's object, sent as 1 or 0.
  const int r = sd_bus_set_property(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", property.c_str(),
                                    &error, "b", on ? 1 : 0);
  sd_bus_error_free(&error);
  return r >= 0;
}

bool PrivateSession::StopAccessibilityBus() {
  // True when there is no launcher. launcher_ is reset either way, so a second call also returns
  // true.
  if (!launcher_) return true;
  // The launcher ends the accessibility bus it started (and with it the registry) when asked to
  // end; killed, it would leave them running.
  kill(launcher_->Pid(), SIGTERM);
  const bool ended = launcher_->Finish(10) >= 0;
  launcher_.reset();
  return ended;
}

// With the bus-client flag, sd_bus_start registers with the daemon, so the connection gets a
// unique name. On any failure the half-made bus is closed and freed.
Utils::SdBusPtr ConnectToBus(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    if (bus) sd_bus_close_unref(bus);
    return nullptr;
  }
  return Utils::SdBusPtr(bus);
}

std::vector<std::string> ConnectionsOfProcess(const std::string& address, pid_t pid) {
  std::vector<std::string> found;
  const Bus bus = ConnectToBus(address);
  // ListNames returns every name. Only unique names (those starting with ':') are checked, and the
  // asking connection is skipped.
  const Message names = bus ? CallDaemon(bus.get(), "ListNames") : nullptr;
  char** list = nullptr;
  if (!names || sd_bus_message_read_strv(names.get(), &list) < 0 || !list) return found;
  const char* self = nullptr;
  sd_bus_get_unique_name(bus.get(), &self);
  for (char** name = list; *name; ++name) {
    if ((*name)[0] == ':' && (!self || std::strcmp(*name, self) != 0)) {
      const Message owner = CallDaemon(bus.get(), "GetConnectionUnixProcessID", "s", *name);
      uint32_t number = 0;
      if (owner && sd_bus_message_read(owner.get(), "u", &number) >= 0 && static_cast<pid_t>(number) == pid)
        found.emplace_back(*name);
    }
    // sd_bus_message_read_strv allocates each string and the array, so both are freed, including
    // names that were not checked.
    free(*name);
  }
  free(list);
  return found;
}

}  // namespace testsupport
