#pragma once
// Starts the installed product for the user: directly, never through a shell, in a session of its
// own so that it lives on after the installer has closed.
#include <sys/types.h>

#include <string>
#include <vector>

class ProductLauncher {
 public:
  ProductLauncher() = default;
  ~ProductLauncher();  // reaps the programs that have ended; running ones are left to themselves
  ProductLauncher(const ProductLauncher&) = delete;
  ProductLauncher& operator=(const ProductLauncher&) = delete;

  // Starts the program without arguments, in `workingFolder` (empty: the installer's own folder).
  // False when it could not be started.
  bool Start(const std::string& program, const std::string& workingFolder);

 private:
  // Collects the exit status of started programs that have ended, so none lingers as a zombie
  // while the installer still runs.
  void ReapEnded();

  std::vector<pid_t> started_;
};
