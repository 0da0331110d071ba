#pragma once
// A program the real-window tests start on a private display and follow through its standard
// output: the window programs report, one flushed line at a time, where their windows and buttons
// are and what happened, and the tests wait for those lines.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ChildProgram {
 public:
  // Starts args[0] (looked up on PATH) with DISPLAY set to `display` and its standard output on a
  // pipe; Pid() is -1 when it could not be started.
  ChildProgram(const std::vector<std::string>& args, const std::string& display);
  ~ChildProgram();  // kills and reaps a program still running
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line that starts with `prefix` (the lines before it are kept in Seen), or "" when
  // none came within the time or the output ended.
  std::string WaitFor(const std::string& prefix, int seconds = 10);
  // Reads everything up to the program's end; its exit code (128 + signal when killed), or -1
  // when it is still running after the time.
  int Finish(int seconds = 10);
  const std::vector<std::string>& Seen() const { return seen_; }
  // Every line seen so far and what is still unread, for failure messages.
  std::string Output() const;

 private:
  bool ReadSome(int timeoutMs);
  // Moves the complete lines read so far into Seen, stopping after the first that starts with
  // `prefix` (which it returns); "" when none does.
  std::string TakeLinesUntil(const std::string& prefix);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
};

// The whole numbers among the words of a report line ("dialog window 460 310 360 180").
std::vector<int> NumbersIn(const std::string& line);
// The first two numbers of a report line ("dialog okBtn 120 150"), or (-1, -1).
std::pair<int, int> PointIn(const std::string& line);

}  // namespace testsupport
