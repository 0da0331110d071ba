#pragma once
// The one message a user sees when the installer can't load its own skin (the package inside the
// executable or a markup file in it is unreadable): there is no skinned window to say it with, so
// the system's own message box says it (through the window thread's host), or standard error where
// there is no display.

namespace SkinUI {

inline constexpr const char* kSkinFailureText = "加载资源文件失败";
inline constexpr const char* kSkinFailureTitle = "SkinUI";
// What the process ends with after the message.
inline constexpr int kSkinFailureExitCode = 1;

// Shows the message (an error box while the user reads it, when a display is there) and returns
// the exit code the process must end with.
int ReportSkinFailure();

// Reports the failure and ends the process with its exit code, without running the clean-up of
// static objects: workers may still be running, and there is nothing worth saving.
[[noreturn]] void ExitWithSkinFailure();

}  // namespace SkinUI
