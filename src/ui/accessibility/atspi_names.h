#pragma once
// The numbers and names of the AT-SPI protocol that this bridge speaks: object paths, roles and
// states as at-spi2-core numbers them (AtspiRole, AtspiStateType).
#include <cstdint>
#include <string_view>

namespace SkinUI::Atspi {

inline constexpr char kRegistryName[] = "org.a11y.atspi.Registry";
inline constexpr char kPathPrefix[] = "/org/a11y/atspi/accessible";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kNullPath[] = "/org/a11y/atspi/null";

inline constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kApplication[] = "org.a11y.atspi.Application";
inline constexpr char kComponent[] = "org.a11y.atspi.Component";
inline constexpr char kAction[] = "org.a11y.atspi.Action";
inline constexpr char kValue[] = "org.a11y.atspi.Value";
inline constexpr char kText[] = "org.a11y.atspi.Text";
inline constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";
inline constexpr char kEventWindow[] = "org.a11y.atspi.Event.Window";
inline constexpr char kEventFocus[] = "org.a11y.atspi.Event.Focus";

enum Role : uint32_t {
  kRoleCheckBox = 7,
  kRoleDialog = 16,
  kRoleFrame = 23,
  kRoleLabel = 29,
  kRoleProgressBar = 42,
  kRolePushButton = 43,
  kRoleApplication = 75,
  kRoleEntry = 79,
};

// The name at-spi2-core gives a role (GetRoleName).
std::string_view RoleName(uint32_t role);

enum State : uint32_t {
  kStateActive = 1,
  kStateChecked = 4,
  kStateEditable = 7,
  kStateEnabled = 8,
  kStateFocusable = 11,
  kStateFocused = 12,
  kStateHorizontal = 14,
  kStateModal = 16,
  kStateSensitive = 24,
  kStateShowing = 25,
  kStateSingleLine = 26,
  kStateVisible = 30,
  kStateCheckable = 41,
};

constexpr uint64_t StateBit(State state) { return uint64_t{1} << state; }

// Component coordinates: the screen's, or the window's top-left as the origin.
enum CoordType : uint32_t { kCoordScreen = 0, kCoordWindow = 1 };

}  // namespace SkinUI::Atspi
