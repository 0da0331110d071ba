#pragma once
// A child process for tests that must see what a process leaves behind when it ends abruptly (a
// crash, a kill, an exit without clean-up). It is forked at construction, which must happen while
// the test process has no other thread: a child forked beside running threads may inherit a lock
// one of them held and hang. So the child waits for a text (typically the address of a server
// the parent starts afterwards) before it runs its body.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

class ForkedChild {
 public:
  // Forks; the child waits for Release's text, runs `body` with it and then _exit(0)s.
  explicit ForkedChild(const std::function<void(const std::string& text)>& body);
  ~ForkedChild();  // kills and reaps a child still running
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  void Release(const std::string& text);
  // Waits for the child's end, killing it (SIGKILL) when it runs longer than `limit`; the
  // waitpid status.
  int Wait(std::chrono::milliseconds limit);
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int writeEnd_ = -1;
};

}  // namespace testsupport
