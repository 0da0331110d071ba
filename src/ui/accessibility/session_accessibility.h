#pragma once
// Whether the desktop session wants its windows exposed to assistive technologies, and where its
// accessibility bus is, as toolkits read it: on the session bus, org.a11y.Bus at /org/a11y/bus says
// so with the properties IsEnabled and ScreenReaderEnabled (org.a11y.Status), and gives the
// accessibility bus's address through GetAddress.
//
// The question is asked without waiting for the answer: a session bus that accepts connections
// and never answers must hold up nothing but the screen-reader bridge itself.
#include <systemd/sd-bus.h>

#include <optional>
#include <string>

#include "utils/sd_bus_handles.h"

namespace SkinUI {

enum class AccessibilityRequest { FromSession, On, Off };

// "true" forces the bridge on, "false" off; anything else (empty) leaves it to the session.
AccessibilityRequest AccessibilityRequestFrom(const std::string& switchValue);

// One asking of the session bus. The replies arrive while the caller processes the bus; the
// calls are cancelled when the question goes away first.
class SessionAccessibilityQuestion {
 public:
  explicit SessionAccessibilityQuestion(AccessibilityRequest request) : request_(request) {}
  SessionAccessibilityQuestion(const SessionAccessibilityQuestion&) = delete;
  SessionAccessibilityQuestion& operator=(const SessionAccessibilityQuestion&) = delete;

  // Sends the first calls on `session`; false when they can't be sent (nothing will come).
  bool Ask(sd_bus* session);
  bool Answered() const { return answered_; }
  // Once answered: the accessibility bus's address when the bridge is to run (the session says
  // accessibility is on, or the request forces it, and the session gives an address). Asking
  // starts no service unless forced.
  const std::optional<std::string>& Address() const { return address_; }

 private:
  static int OnFlag(sd_bus_message* reply, void* data, sd_bus_error*);
  static int OnAddress(sd_bus_message* reply, void* data, sd_bus_error*);
  bool CallAsync(const char* interface, const char* member, bool autoStart, sd_bus_message_handler_t handler,
                 Utils::SdBusSlotPtr& slot, const char* property = nullptr);

  AccessibilityRequest request_;
  sd_bus* session_ = nullptr;
  int flagsPending_ = 0;
  bool anyFlagOn_ = false;
  bool answered_ = false;
  std::optional<std::string> address_;
  Utils::SdBusSlotPtr enabledCall_;
  Utils::SdBusSlotPtr screenReaderCall_;
  Utils::SdBusSlotPtr addressCall_;
};

}  // namespace SkinUI
