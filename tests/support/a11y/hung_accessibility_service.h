#pragma once
// A session whose accessibility service hangs: org.a11y.Bus is owned on the session bus by a
// connection that takes every call and answers none, as an accessibility bus launcher does that is
// stuck. The bus itself works; only the question about accessibility stays open, for as long as
// whoever asked it waits. A test can tell from the askers still on the bus whether something
// waited for the answer or went on without it.
#include <systemd/sd-bus.h>

#include <string>
#include <vector>

#include "utils/sd_bus_handles.h"

namespace testsupport {

class HungAccessibilityService {
 public:
  HungAccessibilityService() = default;
  HungAccessibilityService(const HungAccessibilityService&) = delete;
  HungAccessibilityService& operator=(const HungAccessibilityService&) = delete;

  // Takes org.a11y.Bus on the session bus at `address`; false when it can't.
  bool Start(const std::string& address);
  // The unique names of the connections that have called it so far, in order, each once.
  std::vector<std::string> Askers();

 private:
  static int Swallow(sd_bus_message* message, void* data, sd_bus_error*);

  Utils::SdBusPtr bus_;
  std::vector<std::string> askers_;
};

}  // namespace testsupport
