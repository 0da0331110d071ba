#pragma once
// An installation without a window, for administrators and scripts: the install flow with fixed
// answers to its dialogs. An installed product is updated; a running product, an invalid folder,
// too little space or a network check that objects stop the run; a failed download is not retried;
// the product is never started. Progress goes to `out` as lines a script can read,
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
  kExitBadSwitch = 64,
};

struct UnattendedRequest {
  std::string installDir;  // -installdir=, empty for the default folder (or the installed product's)
  bool desktopShortcut = true;
  bool quickLaunch = true;
  // Becomes readable when the run is to be cancelled (a signal handler writes to it); -1: never.
  int cancelFd = -1;
  FILE* out = stdout;
  FILE* err = stderr;
};

// Runs one installation to its end on the calling thread and returns its exit code. A cancel stops
// a download at once (its part files stay for the next run), lets a running setup package or
// uninstaller finish, and starts nothing after it.
int RunUnattendedInstall(const UnattendedRequest& request, FlowProbes probes = FlowProbes());
