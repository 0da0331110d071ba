/*
 * Asks the session bus, without blocking, whether the screen-reader bridge should run and where
 * the accessibility bus is. Ask picks the path from the request: Off answers at once, On goes
 * straight to GetAddress, and otherwise two property reads go out together. OnFlag counts their
 * replies down and asks for the address only if either flag came back true. OnAddress always ends
 * the question and keeps the address only when the reply carries a non-empty one; callers poll
 * Answered while they process the bus.
 */
#include "ui/accessibility/session_accessibility.h"

#include "utils/log.h"

namespace SkinUI {
namespace {

constexpr char kBusName[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";

}  // namespace

AccessibilityRequest AccessibilityRequestFrom(const std::string& switchValue) {
  if (switchValue == "true") return AccessibilityRequest::On;
  if (switchValue == "false") return AccessibilityRequest::Off;
  return AccessibilityRequest::FromSession;
}

bool SessionAccessibilityQuestion::Ask(sd_bus* session) {
  session_ = session;
  if (request_ == AccessibilityRequest::Off) {
    answered_ = true;
    return true;
  }
  if (request_ == AccessibilityRequest::On) {
    // A forced bridge skips the flags and lets the bus start the service that answers GetAddress.
    return CallAsync(kBusName, "GetAddress", true, OnAddress, addressCall_);
  }
  // The two switches a desktop sets: accessibility in general, or a screen reader running.
  flagsPending_ = 2;
  // Both reads go to the same name and path; each asks org.a11y.Status for one property and
  // reports to OnFlag. The && sends the second only if the first was sent.
  return CallAsync("org.freedesktop.DBus.Properties", "Get", false, OnFlag, enabledCall_, "IsEnabled") &&
         CallAsync("org.freedesktop.DBus.Properties", "Get", false, OnFlag, screenReaderCall_, "ScreenReaderEnabled");
}

// `autoStart` lets the bus start the service; without it a session whose launcher doesn't run
// simply has no accessibility. The bus's own reply timeout bounds every call.
bool SessionAccessibilityQuestion::CallAsync(const char* interface, const char* member, bool autoStart,
                                             sd_bus_message_handler_t handler, Utils::SdBusSlotPtr& slot,
                                             const char* property) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(session_, &raw, kBusName, kBusPath, interface, member);
  // Owned from here, so the message is released on every return path, including when it couldn't
  // be made.
  const Utils::SdBusMessagePtr call(raw);
  if (r >= 0) r = sd_bus_message_set_auto_start(call.get(), autoStart ? 1 : 0);
  if (r >= 0 && property) r = sd_bus_message_append(call.get(), "ss", "org.a11y.Status", property);
  sd_bus_slot* pending = nullptr;
  if (r >= 0) r = sd_bus_call_async(session_, &pending, call.get(), handler, this, 0);
  // On success the slot owns the pending call; on failure it is reset to empty.
  slot.reset(pending);
  return r >= 0;
}

int SessionAccessibilityQuestion::OnFlag(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* question = static_cast<SessionAccessibilityQuestion*>(data);
  int value = 0;
  // An error reply, or a value that isn't a variant holding a boolean, counts as off but still
  // counts down flagsPending_.
  if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_enter_container(reply, 'v', "b") >= 0 &&
      sd_bus_message_read(reply, "b", &value) >= 0 && value != 0) {
    question->anyFlagOn_ = true;
  }
  // Only the last reply goes on. For example, IsEnabled false takes the count from 2 to 1 and
  // returns; ScreenReaderEnabled true then sets anyFlagOn_, reaches 0 and asks for the address.
  if (--question->flagsPending_ > 0) return 0;
  if (!question->anyFlagOn_ || !question->CallAsync(kBusName, "GetAddress", true, OnAddress, question->addressCall_)) {
    question->answered_ = true;
  }
  return 0;
}

int SessionAccessibilityQuestion::OnAddress(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* question = static_cast<SessionAccessibilityQuestion*>(data);
  // Answered even on an error reply, so a caller polling Answered stops waiting.
  question->answered_ = true;
  const char* address = nullptr;
  if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &address) >= 0 && address &&
      *address) {
    question->address_ = address;
  } else {
    Utils::LogText("accessibility: the session has no accessibility bus");
  }
  return 0;
}

}  // namespace SkinUI
