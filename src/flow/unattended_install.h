#pragma once
// An installation without a window, for administrators and scripts: the install flow with a fixed
// answer to each of its questions. An installed product is updated; a running product, an invalid
// folder, too little space or a network check that objects stop the run; a failed download is not
// retried; the product is never started. Progress goes to `out` as lines a script can read,
//   progress <percent> <download|setup>   once per whole percent
//   result <code> <text>                  last
// and every message a dialog would have shown goes to `err` in the same words.
#include <cstdio>
#include <string>

#include "flow/install_flow.h"

// The exit codes of an unattended run (and of the program's own refusals).
enum UnattendedExitCode : int {
  kExitInstalled = 0,
  kExitRefused = 2,
  kExitDownloadFailed = 3,
  kExitSetupFailed = 4,
  kExitUninstallFailed = 5,
  kExitCancelled = 6,
  kExitNotRecorded = 7,  // installed, but the record a later run finds it by could not be written
  kExitBadSwitch = 64,
};

struct UnattendedRequest {
  std::string installDir;  // -installdir=, empty for the default folder (or the installed product's)
  bool desktopShortcut = true;
  bool quickLaunch = true;
  // Non-blocking; a signal handler writes a byte into it for each cancel request; -1: never.
  int cancelFd = -1;
  FILE* out = stdout;
  FILE* err = stderr;
};

// Runs one installation to its end on the calling thread and returns its exit code. A cancel stops
// a download at once (its part files stay for the next run), lets a running setup package or
// uninstaller finish, and starts nothing after it; the exit code says what the machine then holds
// (0 when the package installed the product after all). A second cancel while the program runs
// ends it: nothing is recorded, and the run is cancelled.
int RunUnattendedInstall(const UnattendedRequest& request, FlowProbes probes = FlowProbes());
