#pragma once
// A program that runs under a chosen file name until the object ends it: a copy of sleep(1), for
// tests of the checks that find a program among all processes by its name.
#include <sys/types.h>

#include <string>

namespace testsupport {

class RunningProgram {
 public:
  explicit RunningProgram(const std::string& name);
  ~RunningProgram();  // kills and reaps it
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace testsupport
