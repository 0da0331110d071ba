/*
 * Runs a test body in a forked child that first blocks on a pipe until the parent hands it a text.
 * The parent keeps the pid and the pipe's write end; Release sends the text and closes the pipe,
 * and Wait or the destructor reap the child, killing it first when it is still running.
 */
#include "support/forked_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

ForkedChild::ForkedChild(const std::function<void(const std::string& text)>& body) {
  int ends[2];
  if (pipe(ends) != 0) {
    perror("pipe");
    std::abort();
  }
  pid_ = fork();
  if (pid_ < 0) {
    perror("fork");
    std::abort();
  }
  if (pid_ == 0) {
    close(ends[1]);
    std::string text;
    char buffer[256];
    // The child reads to end of file, so its body starts only once Release, or the destructor,
    // closes the write end.
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    body(text);
    _exit(0);
  }
  close(ends[0]);
  writeEnd_ = ends[1];
}

ForkedChild::~ForkedChild() {
  if (writeEnd_ >= 0) close(writeEnd_);
  if (pid_ > 0) {
    Kill();
    waitpid(pid_, nullptr, 0);
  }
}

void ForkedChild::Release(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(writeEnd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(writeEnd_);
  writeEnd_ = -1;
}

int ForkedChild::Wait(std::chrono::milliseconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the pid is forgotten so the destructor neither kills nor waits on it again.
  pid_ = -1;
  return status;
}

void ForkedChild::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

}  // namespace testsupport
