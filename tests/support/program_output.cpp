/*
 * Starts a program with posix_spawnp, its standard output on a pipe and DISPLAY set to the
 * caller's value, then reads that pipe into `buffer_` and moves each complete line into `seen_`.
 * WaitFor alternates TakeLinesUntil and ReadSome until a line with the prefix turns up or the time
 * runs out. Finish reaps the child by polling, drains the pipe and keeps the last complete lines.
 * NumbersIn and PointIn pull whole numbers out of the report lines.
 */
#include "support/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative: once the deadline has passed it gives 0, because a negative timeout would make
// poll wait for ever.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& args, const std::string& display) {
  int fds[2];
  // With empty args or no pipe, `pid_` and `out_` stay -1. O_CLOEXEC keeps the read end out of the
  // child; the write end still reaches the child's standard output because dup2 clears
  // close-on-exec on descriptor 1.
  if (args.empty() || pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The chosen DISPLAY comes first, and every inherited DISPLAY entry is skipped, so the child
  // sees exactly one.
  std::vector<std::string> env = {"DISPLAY=" + display};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that the child is the only writer; read then returns 0 once
  // the child's end is closed.
  close(fds[1]);
  // This is set even when the spawn failed; the write end is already closed, so the first read
  // ends the output.
  out_ = fds[0];
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

std::string ChildProgram::WaitFor(const std::string& prefix, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (true) {
    std::string line = TakeLinesUntil(prefix);
    if (!line.empty()) return line;
    const int left = MillisecondsUntil(deadline);
    // On a quiet pipe ReadSome(left) returns true, and the next round computes 0 left and returns
    // "".
    if (left <= 0 || !ReadSome(left)) return "";
  }
}

std::string ChildProgram::TakeLinesUntil(const std::string& prefix) {
  // A last line without its newline stays in `buffer_`. With an empty prefix every complete line
  // is moved and "" is returned; a matching line is kept in `seen_` as well as returned.
  for (size_t nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
    std::string line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    seen_.push_back(line);
    if (!prefix.empty() && line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

int ChildProgram::Finish(int seconds) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // With a zero timeout ReadSome is false as soon as the pipe is quiet or at end of file, so
      // this reads only what is already there.
      while (ReadSome(0)) {
      }
      TakeLinesUntil("");
      // For example, a child ended by SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Reading while waiting keeps the pipe from filling, which would block a child that writes a
    // lot.
    ReadSome(50);
  }
  return -1;
}

std::string ChildProgram::Output() const {
  std::string all;
  for (const std::string& l : seen_) all += l + "\n";
  return all + buffer_;
}

bool ChildProgram::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd pfd{out_, POLLIN, 0};
  // A quiet pipe within the time is not the end of the output: only a waited-for time says so.
  if (poll(&pfd, 1, timeoutMs) <= 0) return timeoutMs > 0;
  char chunk[4096];
  const ssize_t n = read(out_, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::vector<int> NumbersIn(const std::string& line) {
  std::istringstream in(line);
  std::vector<int> out;
  for (std::string word; in >> word;) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // Only words that are wholly a number count: "460" and "-5" do, "460," does not.
    if (end && *end == '\0') out.push_back(static_cast<int>(v));
  }
  return out;
}

std::pair<int, int> PointIn(const std::string& line) {
  const std::vector<int> n = NumbersIn(line);
  // "dialog okBtn 120 150" gives (120, 150); a line with fewer than two numbers gives (-1, -1).
  return n.size() >= 2 ? std::make_pair(n[0], n[1]) : std::make_pair(-1, -1);
}

}  // namespace testsupport
