/*
 * Starts programs detached and keeps their process ids, reaping ended ones before each start and
 * at destruction, never waiting on one still running.
 */
#include "flow/product_launcher.h"

#include <sys/wait.h>

#include <algorithm>

#include "utils/detached_process.h"

ProductLauncher::~ProductLauncher() { ReapEnded(); }

bool ProductLauncher::Start(const std::string& program, const std::string& workingFolder) {
  ReapEnded();
  const pid_t pid = Utils::StartDetached({program}, workingFolder);
  if (pid <= 0) return false;
  started_.push_back(pid);
  return true;
}

void ProductLauncher::ReapEnded() {
  // waitpid with WNOHANG returns 0 while the child runs, so it stays listed; a reaped pid or an
  // error (-1) drops it.
  std::erase_if(started_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}
