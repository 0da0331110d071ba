#pragma once
// Runs the downloaded setup package silently and turns the report lines it prints into setup
// statuses (2001 to 2004, 3000 to 3009) for its owner:
//
//   CInstaller installer(callback, "\"" + packagePath + "\"", folder, dsc, ssc, adminact);
//   installer.SetParams(folder, dsc, ssc, adminact, authorizationact);
//   installer.SetProgramFile(std::move(verifiedPackage));  // optional: run these very bytes
//   installer.Start();  // returns at once; the statuses arrive on the runner's worker
//   installer.Terminate();  // from any thread: ends the package and what it started
//
// Every status is reported on the worker, in the order the package printed its lines.
// Destruction waits for the worker, and the worker for the package to end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "setup/child_output.h"
#include "setup/setup_status.h"
#include "utils/thread.h"
#include "utils/unique_fd.h"

class CInstaller {
 public:
  // `packagePath` is already enclosed in double quotes.
  CInstaller(DownloadCallback callback, std::string packagePath, std::string installFolder, bool dsc, bool ssc,
             bool adminact);
  ~CInstaller();
  CInstaller(const CInstaller&) = delete;
  CInstaller& operator=(const CInstaller&) = delete;

  // The switches of the next run. Called while no run is going on.
  void SetParams(std::string installFolder, bool dsc, bool ssc, bool adminact, bool authorizationact);

  // Arguments appended to the package's command line (the settings' InstCmd); none by default.
  void SetExtraArguments(std::string arguments) { extraArguments_ = std::move(arguments); }

  // The package of the next Start as an open descriptor: that run starts exactly this file (the
  // one whose digest was checked), whatever its path in the command line names by then. The
  // runner owns it from here and closes it once the package has started or failed to.
  void SetProgramFile(Utils::UniqueFd program) { programFile_ = std::move(program); }

  // Builds the command line, waits for the worker of an earlier run and starts a new one.
  void Start();

  // Ends the running package and what it started in its process group (SIGTERM); a package about
  // to be started is not started (2004 with 2.0). The worker then reports as for any package that
  // ended: a killed one with 2004. Any thread may call it at any time; without a run it does
  // nothing.
  void Terminate() { program_.Terminate(); }

  // Decodes one whole line of the package's output in the output code page and interprets it.
  // True when it was the run's result line.
  bool InterpretLine(std::string_view bytes);

  // Interprets decoded report text, reporting a status for each recognised line. Returns 1 when a
  // success line was seen, 1000 when a failure line was seen, else 0. The first result line ends
  // the run: nothing after it, in this text or a later one, is interpreted or reported until the
  // next Start. An "Encode=" line changes how the lines after it are decoded.
  int32_t ParseReport(const std::string& text);

  // The command line of the latest Start.
  const std::string& CommandLine() const { return commandLine_; }
  unsigned OutputCodePage() const { return outputCodePage_; }

 private:
  void Work();
  // Reports the package's outcome once the package has ended without a result line.
  void ReportEnd(uint32_t exitCode);

  DownloadCallback callback_;
  std::string packagePath_;
  std::string installFolder_;
  std::string commandLine_;
  std::string extraArguments_;
  bool ssc_;
  bool dsc_;
  std::atomic<unsigned> outputCodePage_{0};
  std::unique_ptr<Utils::Thread> worker_;
  ChildOutput::StoppableProgram program_;
  // The descriptor for the next Start, and the one the current run's worker starts from.
  Utils::UniqueFd programFile_;
  Utils::UniqueFd runProgramFile_;
  bool adminact_;
  bool authorizationact_ = true;
  // Set once the run's final status (2003 or 2004) has gone out; only the worker touches it.
  bool runEnded_ = false;
};

// The setup package's command line: the quoted package path, the fixed switches, the four rights
// and shortcut switches, the extra arguments (if any) and, for a non-empty folder, "-instdir=" and
// "/D=" (the latter last and unquoted, as installers of this kind expect).
std::string ComposeSetupCommandLine(const std::string& quotedPackagePath, bool adminact, bool authorizationact,
                                    bool dsc, bool ssc, const std::string& extraArguments,
                                    const std::string& installFolder);
