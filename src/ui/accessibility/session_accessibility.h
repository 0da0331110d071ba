#pragma once
// Whether the desktop session wants its windows exposed to assistive technologies, and where its
// accessibility bus is, as toolkits read it: on the session bus, org.a11y.Bus at /org/a11y/bus says
// so with the properties IsEnabled and ScreenReaderEnabled (org.a11y.Status), and gives the
// accessibility bus's address through GetAddress.
#include <optional>
#include <string>

namespace SkinUI {

enum class AccessibilityRequest { FromSession, On, Off };

// "true" forces the bridge on, "false" off; anything else (empty) leaves it to the session.
AccessibilityRequest AccessibilityRequestFrom(const std::string& switchValue);

// The accessibility bus's address when the bridge is to run: the session says accessibility is on
// (or the request forces it) and the session bus gives an address. Nothing when it is off, when
// there is no session bus, or when nothing answers; asking starts no service unless forced.
std::optional<std::string> AccessibilityBusAddress(AccessibilityRequest request);

}  // namespace SkinUI
