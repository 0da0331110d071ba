#pragma once
// Runs a copy of the old version's uninstaller silently and turns its report lines into uninstall
// statuses (5002 to 5005) for its owner:
//
//   CUnInstaller uninstaller(callback, copyPath, oldInstallFolder);
//   uninstaller.Start();      // once; the statuses arrive on the runner's worker
//   uninstaller.Terminate();  // from any thread: ends the uninstaller and what it started
//
// Destruction waits for the worker, and the worker for the uninstaller to end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "setup/child_output.h"
#include "setup/setup_status.h"
#include "utils/thread.h"

class CUnInstaller {
 public:
  CUnInstaller(DownloadCallback callback, std::string uninstallerPath, std::string oldInstallFolder);
  ~CUnInstaller();
  CUnInstaller(const CUnInstaller&) = delete;
  CUnInstaller& operator=(const CUnInstaller&) = delete;

  // Builds the command line and starts the worker.
  void Start();

  // Ends the running uninstaller and what it started in its process group (SIGTERM); one about to
  // be started is not started (5004 with 2.0). The worker then reports as for any uninstaller that
  // ended. Any thread may call it at any time; without a run it does nothing.
  void Terminate() { program_.Terminate(); }

  // Decodes one whole line of the uninstaller's output in the output code page and interprets it.
  // True when it was the run's result line.
  bool InterpretLine(std::string_view bytes);

  // Interprets decoded report text, reporting a status for each recognised line. Returns 1 when a
  // success line was seen, 1000 when a failure line was seen, else 0. The first result line ends
  // the run: nothing after it, in this text or a later one, is interpreted or reported.
  int32_t ParseReport(const std::string& text);

  const std::string& CommandLine() const { return commandLine_; }
  unsigned OutputCodePage() const { return outputCodePage_; }

 private:
  void Work();

  DownloadCallback callback_;
  std::string commandLine_;
  std::string uninstallerPath_;
  std::string oldInstallFolder_;
  std::atomic<unsigned> outputCodePage_{0};
  std::unique_ptr<Utils::Thread> worker_;
  ChildOutput::StoppableProgram program_;
  // Set once the run's final status (5003 or 5005) has gone out; only the worker touches it.
  bool runEnded_ = false;
};

// The uninstaller's command line. Both paths go in unquoted, the old folder last, after "_?=", so
// the uninstaller takes the rest of the line as the folder even when it has blanks in it.
std::string ComposeUninstallCommandLine(const std::string& uninstallerPath, bool adminact, bool authorizationact,
                                        const std::string& oldInstallFolder);
