#pragma once
// What anyone may leave in a shared temporary folder at the path where the installer keeps a file
// of its own (its lock), for the tests of what it refuses there: each case plants one thing and
// names the words the refusal uses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace planted {

struct File {
  const char* what;
  std::function<void(const std::string& path)> plant;
  const char* words;
  bool needsRoot = false;  // only root can give a file to another user
  bool CanPlant() const { return !needsRoot || geteuid() == 0; }
};

inline std::vector<File> Files() {
  return {
      {"another user's file",
       [](const std::string& path) {
         testsupport::WriteFile(path, "");
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user", true},
      {"a file of ours that others can open",
       [](const std::string& path) {
         testsupport::WriteFile(path, "");
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       },
       "other users can open it"},
      {"a link", [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
       "it is a symbolic link"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "it is not a regular file"},
  };
}

// Type, mode and owner of what is at `path` (not following a link), to show a refusal left it as
// it was.
inline std::string Looks(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "nothing";
  return std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
}

}  // namespace planted
