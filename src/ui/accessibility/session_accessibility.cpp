#include "ui/accessibility/session_accessibility.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "utils/log.h"

namespace SkinUI {
namespace {

constexpr char kBusName[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";
// A session bus that doesn't answer within this must not hold up the window.
constexpr uint64_t kAnswerMicroseconds = 3'000'000;

class SessionBus {
 public:
  SessionBus() {
    if (sd_bus_open_user(&bus_) < 0) bus_ = nullptr;
  }
  ~SessionBus() {
    if (bus_) sd_bus_close_unref(bus_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool IsOpen() const { return bus_ != nullptr; }

  // Calls a method of org.a11y.Bus; the reply, or null. `autoStart` lets the bus start the
  // service; without it a session whose launcher doesn't run simply has no accessibility.
  sd_bus_message* Call(const char* interface, const char* member, bool autoStart, const char* argTypes = nullptr,
                       const char* first = nullptr, const char* second = nullptr) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus_, &call, kBusName, kBusPath, interface, member);
    if (r >= 0) r = sd_bus_message_set_auto_start(call, autoStart ? 1 : 0);
    if (r >= 0 && argTypes) r = sd_bus_message_append(call, argTypes, first, second);
    if (r >= 0) r = sd_bus_call(bus_, call, kAnswerMicroseconds, &error, &reply);
    if (call) sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return r >= 0 ? reply : nullptr;
  }

  bool Flag(const char* property) {
    sd_bus_message* reply = Call("org.freedesktop.DBus.Properties", "Get", false, "ss", "org.a11y.Status", property);
    if (!reply) return false;
    int value = 0;
    const bool read =
        sd_bus_message_enter_container(reply, 'v', "b") >= 0 && sd_bus_message_read(reply, "b", &value) >= 0;
    sd_bus_message_unref(reply);
    return read && value != 0;
  }

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace

AccessibilityRequest AccessibilityRequestFrom(const std::string& switchValue) {
  if (switchValue == "true") return AccessibilityRequest::On;
  if (switchValue == "false") return AccessibilityRequest::Off;
  return AccessibilityRequest::FromSession;
}

std::optional<std::string> AccessibilityBusAddress(AccessibilityRequest request) {
  if (request == AccessibilityRequest::Off) return std::nullopt;
  SessionBus session;
  if (!session.IsOpen()) return std::nullopt;
  if (request == AccessibilityRequest::FromSession && !session.Flag("IsEnabled") &&
      !session.Flag("ScreenReaderEnabled")) {
    return std::nullopt;
  }
  sd_bus_message* reply = session.Call(kBusName, "GetAddress", true);
  if (!reply) {
    Utils::LogText("accessibility: the session has no accessibility bus\r\n");
    return std::nullopt;
  }
  const char* address = nullptr;
  std::optional<std::string> result;
  if (sd_bus_message_read(reply, "s", &address) >= 0 && address && *address) result = address;
  sd_bus_message_unref(reply);
  return result;
}

}  // namespace SkinUI
