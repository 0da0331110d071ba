/*
 * Copies /bin/sleep into a scratch folder under the given name and runs it for 60 seconds, so a
 * process with that name is running; the destructor kills and reaps it.
 */
#include "support/running_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/scratch.h"

extern char** environ;

namespace testsupport {

RunningProgram::RunningProgram(const std::string& name) {
  const std::string path = NewFolder("running") + "/" + name;
  // copy_file throws when the copy fails, and the constructor with it.
  std::filesystem::copy_file("/bin/sleep", path);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
  if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
