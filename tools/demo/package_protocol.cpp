/*
 * Writes the installer's report lines to standard output and reads the installer's command line
 * for the setup package and its uninstaller. Every line goes through Report as one write.
 * OpenReport calls AnnounceUtf8 before anything else is reported, because AnnounceUtf8 pauses so
 * that the encoding line is read alone.
 */
#include "package_protocol.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "utils/sys_calls.h"

namespace demo {

namespace {

// Long enough for the installer to have read the "Encode=" line on its own.
constexpr auto kEncodingPause = std::chrono::milliseconds(150);

}  // namespace

std::string JoinPath(const std::string& folder, std::string_view name) {
  // An empty folder yields the bare name, and a trailing '/' is not doubled: "/opt/" with "a"
  // gives "/opt/a".
  if (folder.empty() || folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

void Report(std::string_view line) {
  // The line feed is appended first so that line and terminator leave in a single write.
  const std::string text = std::string(line) + "\n";
  // Nobody reads a line that can't be written; the package goes on installing regardless.
  (void)Utils::Sys::WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void AnnounceUtf8() {
  Report("Encode=UTF8");
  std::this_thread::sleep_for(kEncodingPause);
}

void ReportProgress(double fraction) {
  char line[32];
  // Two decimals: 0.456 prints as "Progress=0.46".
  std::snprintf(line, sizeof line, "Progress=%.2f", fraction);
  Report(line);
}

void ReportFailure(std::string_view message) {
  Report("Error=" + std::string(message));
  Report("State=Fail");
}

void ReportSuccess() { Report("State=Success"); }

Arguments ArgumentsOf(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool BeginsWithSwitches(const Arguments& arguments, std::initializer_list<std::string_view> switches) {
  // Fewer arguments than switches can't match, and this also keeps arguments[at] in range below.
  if (arguments.size() < switches.size()) return false;
  size_t at = 0;
  for (std::string_view wanted : switches) {
    const std::string_view given = arguments[at++];
    // "-dsc=" accepts "-dsc=1" by prefix, while "/S" must match whole.
    const bool matches = wanted.ends_with('=') ? given.starts_with(wanted) : given == wanted;
    if (!matches) return false;
  }
  return true;
}

bool OpenReport(const Arguments& arguments, std::initializer_list<std::string_view> switches,
                std::string_view refusal) {
  AnnounceUtf8();
  if (BeginsWithSwitches(arguments, switches)) return true;
  ReportFailure(refusal);
  return false;
}

std::string ValueOf(const Arguments& arguments, std::string_view prefix) {
  // The first match wins, and later repeats are ignored.
  for (std::string_view argument : arguments)
    if (argument.starts_with(prefix)) return std::string(argument.substr(prefix.size()));
  return {};
}

std::string RestFrom(const Arguments& arguments, std::string_view prefix) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with(prefix)) continue;
    std::string rest(arguments[i].substr(prefix.size()));
    // The pieces are rejoined with one blank each, so "/D=/opt/My" and "Folder" give "/opt/My
    // Folder".
    for (size_t j = i + 1; j < arguments.size(); ++j) rest += " " + std::string(arguments[j]);
    return rest;
  }
  return {};
}

}  // namespace demo
