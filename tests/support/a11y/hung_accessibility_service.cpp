/*
 * Takes org.a11y.Bus on a bus and answers none of its calls: Start installs a filter and only then
 * requests the name, so no call reaches sd-bus's default handling. The filter records each
 * distinct sender. Askers first runs sd_bus_process until nothing is left, which feeds queued
 * calls through the filter, and then returns the list.
 */
#include "support/a11y/hung_accessibility_service.h"

#include <algorithm>

#include "support/a11y/private_session.h"

namespace testsupport {

bool HungAccessibilityService::Start(const std::string& address) {
  bus_ = ConnectToBus(address);
  if (!bus_) return false;
  // Ahead of sd-bus's own dispatch, which would answer an unknown object with an error.
  int r = sd_bus_add_filter(bus_.get(), nullptr, Swallow, this);
  if (r >= 0) r = sd_bus_request_name(bus_.get(), "org.a11y.Bus", 0);
  return r >= 0;
}

int HungAccessibilityService::Swallow(sd_bus_message* message, void* data, sd_bus_error*) {
  // Signals and replies go back to sd-bus by returning 0; only method calls are swallowed.
  if (!sd_bus_message_is_method_call(message, nullptr, nullptr)) return 0;
  auto* service = static_cast<HungAccessibilityService*>(data);
  const char* sender = sd_bus_message_get_sender(message);
  if (sender && std::find(service->askers_.begin(), service->askers_.end(), sender) == service->askers_.end())
    service->askers_.emplace_back(sender);
  // Taken, and never answered.
  return 1;
}

std::vector<std::string> HungAccessibilityService::Askers() {
  while (bus_ && sd_bus_process(bus_.get(), nullptr) > 0) {
  }
  return askers_;
}

}  // namespace testsupport
