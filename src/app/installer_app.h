#pragma once
// The installer's run from start to exit code: crash reports, libcurl, the one-installer lock, the
// settings, the tracker, the main window, and the shutdown in its fixed order.
#include <string>
#include <vector>

namespace App {

// What a second installer ends with while another one runs (255 to the shell).
inline constexpr int kAlreadyRunningExitCode = -1;
// What an installer ends with when the lock can't be had at all (EX_CANTCREAT of sysexits.h).
inline constexpr int kLockUnavailableExitCode = 73;
// The lock every installer of this product takes.
inline constexpr char kInstanceName[] = "Installer_lumetravox";

// Runs the installer with the process arguments (the program path first); the exit code.
int RunInstaller(const std::vector<std::string>& arguments);

}  // namespace App
