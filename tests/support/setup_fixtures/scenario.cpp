/*
 * Runs the fixture programs' scenario scripts. LoadScenario supplies the text and RunScenario acts
 * on it line by line, handing unknown commands to the caller's handler. All output goes through
 * WriteOut straight to descriptor 1, so bytes leave in the chunks the script gives. Failures end
 * the process with distinct codes: 95 for fork, 96 for write, 97 for an unreadable scenario file
 * and 98 for an unknown command.
 */
#include "scenario.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fixture {

namespace {

// Works in one pass, so text produced by an expansion is never scanned again. Escaped characters
// other than r, n, t and x stand for themselves, and a backslash at the very end is kept. \x needs
// two more characters, so "\x4" at the end comes out as "x4".
std::string Substitute(std::string_view text, const std::string& dir) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with("${DIR}")) {
      out += dir;
      at += 6;
    } else if (text[at] == '\\' && at + 1 < text.size()) {
      const char c = text[at + 1];
      if (c == 'x' && at + 3 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(at + 2, 2)), nullptr, 16));
        at += 4;
        continue;
      }
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
      at += 2;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// Whole lines only, so that what the script writes next begins a line of its own.
void Flood(long bytes) {
  const std::string line = "noise: the package goes on talking after its result line\n";
  std::string block;
  while (block.size() + line.size() <= 65536) block += line;
  long left = bytes;
  for (; left >= static_cast<long>(block.size()); left -= static_cast<long>(block.size())) WriteOut(block);
  // The 57-byte line gives a 1149-line block of 65493 bytes. The remainder is rounded up to whole
  // lines: flood 100 writes (100 + 56) / 57 = 2 lines, 114 bytes.
  if (left > 0) WriteOut(block.substr(0, (left + line.size() - 1) / line.size() * line.size()));
}

// Starts a process that inherits standard output and error and holds them for `ms`, as a tray
// helper or a self-deleting script left behind by an installer would; its pid goes into `pidFile`.
void Linger(long ms, const std::string& pidFile) {
  // The child leaves by _Exit, which skips atexit handlers and stdio flushing, so it never writes
  // out data buffered before the fork.
  const pid_t pid = fork();
  if (pid < 0) std::_Exit(95);
  if (pid == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::_Exit(0);
  }
  if (!pidFile.empty()) std::ofstream(pidFile, std::ios::trunc) << pid << '\n';
}

}  // namespace

void WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write only advances the view. A failed or zero-byte write, as after the close
    // command, ends the program with 96.
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) std::_Exit(96);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string LoadScenario(const char* variable, std::string_view fallback) {
  const char* path = std::getenv(variable);
  if (!path || !*path) return std::string(fallback);
  std::ifstream in(path, std::ios::binary);
  if (!in) std::_Exit(97);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void RunScenario(std::string_view script, const std::string& dir,
                 const std::function<bool(std::string_view, std::string_view)>& own) {
  while (!script.empty()) {
    const size_t feed = script.find('\n');
    std::string_view line = script.substr(0, feed);
    // A last line without a newline still runs; npos leaves the script empty, so the loop then
    // stops.
    script = feed == std::string_view::npos ? std::string_view() : script.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    const size_t blank = line.find(' ');
    const std::string_view command = line.substr(0, blank);
    const std::string_view argument = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (command == "write") {
      WriteOut(Substitute(argument, dir));
    } else if (command == "pause") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(std::string(argument).c_str())));
    } else if (command == "flood") {
      Flood(std::atol(std::string(argument).c_str()));
    } else if (command == "linger") {
      // From "500 ${DIR}/pid", atol reads 500 and stops at the space, and what follows that space
      // names the pid file. With no space the name is empty, so no pid file is written.
      const std::string_view rest = argument.substr(std::min(argument.find(' '), argument.size()));
      Linger(std::atol(std::string(argument).c_str()), Substitute(rest.empty() ? rest : rest.substr(1), dir));
    } else if (command == "close") {
      close(STDOUT_FILENO);
      close(STDERR_FILENO);
    } else if (command == "crash") {
      kill(getpid(), SIGKILL);
    } else if (command == "exit") {
      std::_Exit(std::atoi(std::string(argument).c_str()));
    } else if (!own(command, argument)) {
      std::_Exit(98);
    }
  }
}

void RecordInvocation(const char* variable, int argc, char** argv) {
  const char* path = std::getenv(variable);
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  // The extra NUL marks where the arguments end: arguments a and b give "a\0b\0\0", followed by
  // each NAME=value entry with its NUL.
  out << '\0';
  for (char** entry = environ; *entry; ++entry) out << *entry << '\0';
}

}  // namespace fixture
