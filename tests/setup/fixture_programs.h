#pragma once
// The fixture setup package and uninstaller (tests/support/setup_fixtures), and the files through
// which a test tells them what to do and learns how they were started.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures/process_state.h"
#include "support/scratch.h"

namespace fixture_programs {

inline const std::string kPackage = LUMETRAVOX_SETUP_PACKAGE;
inline const std::string kUninstaller = LUMETRAVOX_UNINSTALLER;

// The forms in which makers ship a Linux setup package: a compiled program, or a self-extracting
// script whose payload (here the compiled fixture package) follows its `exit` line, run by the
// interpreter its first line names directly or through env.
enum class PackageForm { kProgram, kShScript, kEnvBashScript };

inline const char* PackageFormName(PackageForm form) {
  switch (form) {
    case PackageForm::kProgram:
      return "Program";
    case PackageForm::kShScript:
      return "ShScript";
    case PackageForm::kEnvBashScript:
      return "EnvBashScript";
  }
  return "";
}

inline constexpr PackageForm kEveryPackageForm[] = {PackageForm::kProgram, PackageForm::kShScript,
                                                    PackageForm::kEnvBashScript};

// The bytes of the fixture package in `form`. A script copies its payload out of itself, reading
// itself through "$0" as such packages do, into a private folder, runs it with every argument and
// ends with its status; its standard streams are the package's.
inline std::string PackageBytes(PackageForm form) {
  const std::string program = testsupport::ReadFile(kPackage);
  if (form == PackageForm::kProgram) return program;
  // The payload's offset is written with a fixed width, so the header's length does not depend on it.
  const auto header = [form](size_t offset) {
    char number[16];
    snprintf(number, sizeof number, "%010zu", offset);
    return std::string(form == PackageForm::kShScript ? "#!/bin/sh\n" : "#!/usr/bin/env bash\n") +
           "# self-extracting setup package: the program follows the exit line\n"
           "dir=$(mktemp -d) || exit 1\n"
           "tail -c +" + number + " \"$0\" > \"$dir/setup\" && chmod 700 \"$dir/setup\" || { rm -rf \"$dir\"; exit 1; }\n"
           "\"$dir/setup\" \"$@\"\n"
           "status=$?\n"
           "rm -rf \"$dir\"\n"
           "exit $status\n";
  };
  const size_t length = header(0).size();
  return header(length + 1) + program;
}

// The package in `form` as a file of its own, executable.
inline std::string PackageFile(PackageForm form) {
  const std::string path = testsupport::NewFolder("package") + "/lumetravox_setup.exe";
  testsupport::WriteFile(path, PackageBytes(form));
  chmod(path.c_str(), 0755);
  return path;
}

// The fixture package as a link service serves it, in a folder of its own. The single-stream client
// refuses packages under 1 MiB, so the package is padded to `size`; bytes after the end of an ELF
// file do not change how it runs (nor after a script's payload, which carries them along), and
// another size gives another package (another digest).
inline std::string ServedPackage(size_t size = 1536 * 1024, PackageForm form = PackageForm::kProgram) {
  std::string bytes = PackageBytes(form);
  if (bytes.size() < size) bytes.resize(size, '\0');
  const std::string path = testsupport::NewFolder("served") + "/lumetravox_setup.exe";
  testsupport::WriteFile(path, bytes);
  return path;
}

// The fixture package served in script form (see PackageBytes).
inline std::string ScriptPackage(PackageForm form = PackageForm::kShScript, size_t size = 1536 * 1024) {
  return ServedPackage(size, form);
}

// Makes the program named by `variable` play `script` (see scenario.h) instead of its default.
inline void UseScenario(const char* variable, const std::string& script) {
  const std::string path = testsupport::NewFolder("scenario") + "/scenario.txt";
  testsupport::WriteFile(path, script);
  setenv(variable, path.c_str(), 1);
}

// The scenario command that writes `before` and `line` in one write(2), with a comment line between
// them that puts the runner's first read boundary (1024 bytes; the whole write is in the pipe when
// that read comes) `cutAfter` bytes into `line`.
inline std::string WriteAcrossTheReadBoundary(const std::string& before, const std::string& line, size_t cutAfter) {
  constexpr size_t kFirstRead = 1024;
  const std::string padding = std::string(kFirstRead - before.size() - cutAfter - 1, '#') + "\n";
  std::string command = "write ";
  for (const unsigned char byte : before + padding + line) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (byte == '\n') {
      command += "\\n";
    } else if (byte == '\r') {
      command += "\\r";
    } else if (byte == '\\' || byte < 0x20 || byte >= 0x80) {
      command += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
    } else {
      command += static_cast<char>(byte);
    }
  }
  return command + "\n";
}

// How a fixture program was started: its arguments and its environment.
struct Invocation {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  bool HasVariable(const std::string& name) const {
    for (const std::string& entry : environment)
      if (entry.starts_with(name + "=")) return true;
    return false;
  }
};

// Asks the program named by `variable` to record its invocation; returns the file it will use.
inline std::string RecordInvocation(const char* variable) {
  const std::string path = testsupport::NewFolder("record") + "/invocation";
  setenv(variable, path.c_str(), 1);
  return path;
}

inline Invocation ReadInvocation(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  Invocation invocation;
  bool inEnvironment = false;
  size_t at = 0;
  for (size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string entry = bytes.substr(at, end - at);
    if (!inEnvironment && entry.empty())
      inEnvironment = true;
    else
      (inEnvironment ? invocation.environment : invocation.arguments).push_back(entry);
  }
  return invocation;
}

// A process that a fixture program leaves behind holding its standard output (the scenario command
// `linger`). It lives far longer than any test; the test ends it when done.
class LeftBehind {
 public:
  LeftBehind() : pidFile_(testsupport::NewFolder("left-behind") + "/pid") {}
  ~LeftBehind() { End(); }
  LeftBehind(const LeftBehind&) = delete;
  LeftBehind& operator=(const LeftBehind&) = delete;

  // The scenario line that starts it.
  std::string Command() const { return "linger 120000 " + pidFile_ + "\n"; }

  // True while it runs; the runners must leave it alone (unless told to end the package's group).
  bool Running() const { return fixture_processes::ProcessRuns(Pid()); }

  // Waits until it has ended; false when it still runs after `limit`.
  bool EndsWithin(std::chrono::milliseconds limit) const { return fixture_processes::WaitForProcessEnd(Pid(), limit); }

  void End() const {
    if (const pid_t pid = Pid(); pid > 0) kill(pid, SIGKILL);
  }

 private:
  pid_t Pid() const {
    const std::string text = testsupport::Exists(pidFile_) ? testsupport::ReadFile(pidFile_) : "";
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

  std::string pidFile_;
};

// Destroys a runner whose program left `leftBehind` holding its output, and expects that to
// finish while that process still runs (so the runner waited only for its own program) and to
// leave the process alone. The process is ended afterwards either way, so a runner that does wait
// for it still finishes and the test can report.
template <typename Runner>
void ExpectEndsBeforeWhatWasLeftBehind(std::unique_ptr<Runner>& runner, const LeftBehind& leftBehind) {
  auto destroyed = std::async(std::launch::async, [&runner] { runner.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(leftBehind.Running());
  leftBehind.End();
  destroyed.wait();
}

// Terminates a runner whose program left `leftBehind` in its process group, then destroys it: the
// destruction must finish (the worker saw the program's end) and the process must end too, both
// well within the test's time. The process is ended afterwards either way.
template <typename Runner>
void ExpectTerminateEndsTheRunAndWhatItStarted(std::unique_ptr<Runner>& runner, const LeftBehind& leftBehind) {
  ASSERT_TRUE(leftBehind.Running());
  runner->Terminate();
  auto destroyed = std::async(std::launch::async, [&runner] { runner.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(leftBehind.EndsWithin(std::chrono::seconds(10)));
  leftBehind.End();
  destroyed.wait();
}

}  // namespace fixture_programs
