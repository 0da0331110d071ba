// Finding a running program by name in /proc, and starting programs that live on by themselves.
#include "utils/process_walk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/scratch.h"
#include "utils/detached_process.h"
#include "utils/special_folders.h"

extern char** environ;

namespace {

// Waits until the file has content (a started script writes it); its content then.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 250 && testsupport::ReadFile(path).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return testsupport::ReadFile(path);
}

TEST(ProcessWalk, FindsAProgramByItsWholeFileNameUntilItEnds) {
  // Longer than the kernel's 15-byte "comm", like the uninstaller copy's name.
  const std::string name = "walk" + std::to_string(getpid()) + "_un_asa.exe";
  const std::string path = testsupport::NewFolder("bin") + "/" + name;
  std::filesystem::copy_file("/bin/sleep", path);
  EXPECT_EQ(Utils::FindProcessId(name), 0u);

  const pid_t pid = Utils::StartDetached({path, "30"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Utils::FindProcessId(name), static_cast<uint32_t>(pid));
  EXPECT_TRUE(Utils::IsProcessRunning(name));
  EXPECT_FALSE(Utils::IsProcessRunning(name.substr(0, 15)));
  EXPECT_FALSE(Utils::IsProcessRunning("WALK" + name.substr(4)));  // case counts
  EXPECT_EQ(Utils::ProcessProgramName(pid), name);

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(Utils::IsProcessRunning(name));
  EXPECT_FALSE(Utils::IsProcessRunning(""));
}

constexpr uid_t kOtherUser = 65534;

// Takes the identity of `uid` in a forked child (nothing when it is already ours).
bool BecomeUser(uid_t uid) {
  if (uid == geteuid()) return true;
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// A program started by `uid` from the file `program` under the name `argv0` (the "exec -a" of a
// shell). It is run from a descriptor, so another user can run a copy in our private folders.
class ProgramOfUser {
 public:
  ProgramOfUser(uid_t uid, const std::string& program, const std::string& argv0) {
    const int file = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    std::string name = argv0, seconds = "30";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      if (BecomeUser(uid)) fexecve(file, argv, environ);
      _exit(127);
    }
    close(file);
    // Until the exec is done, the child is still a copy of this test.
    const std::string runs = Utils::FileNameOf(program);
    for (int i = 0; i < 500 && Utils::ProcessProgramName(pid_) != runs; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ProgramOfUser() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Whether the installer, run by `uid`, finds a process named `name`: asked from a forked child
// that has taken that identity.
bool FoundBy(uid_t uid, const std::string& name) {
  const pid_t child = fork();
  if (child == 0) _exit(BecomeUser(uid) ? (Utils::IsProcessRunning(name) ? 1 : 0) : 2);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the check as uid " << uid << " could not run";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// The product-running check counts what the installer's own user runs, by the program file: any
// other user may run a program of the same name, and a process may call itself anything.
TEST(ProcessWalk, OnlyTheUsersOwnProcessesCountAndByTheirProgram) {
  const uid_t us = geteuid();
  const std::string name = "own" + std::to_string(getpid()) + "_lumetravox.exe";
  const std::string copy = testsupport::NewFolder("bin") + "/" + name;
  std::filesystem::copy_file("/bin/sleep", copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

  struct Case {
    const char* what;
    uid_t runBy;
    std::string program;
    uid_t checkedBy;
    bool found;
  };
  const Case cases[] = {
      {"a copy named like it, ours", us, copy, us, true},
      {"sleep calling itself by the name, ours", us, "/bin/sleep", us, false},
      {"a copy named like it, another user's", kOtherUser, copy, us, false},
      {"a copy named like it, seen by another user", us, copy, kOtherUser, false},
      {"sleep calling itself by the name, seen by another user", us, "/bin/sleep", kOtherUser, false},
      {"a copy named like it, the other user's own", kOtherUser, copy, kOtherUser, true},
  };
  for (const Case& c : cases) {
    if ((c.runBy != us || c.checkedBy != us) && us != 0) continue;  // only root can be another user
    SCOPED_TRACE(c.what);
    ProgramOfUser program(c.runBy, c.program, name);
    ASSERT_EQ(Utils::ProcessProgramName(program.Pid()), Utils::FileNameOf(c.program));
    EXPECT_EQ(FoundBy(c.checkedBy, name), c.found);
  }
  EXPECT_FALSE(Utils::IsProcessRunning(name));
}

TEST(DetachedProcess, StartsInItsOwnSessionAndFolderWithoutLoaderVariables) {
  const std::string folder = testsupport::NewFolder("work dir");
  const std::string script = testsupport::NewFolder("bin") + "/product";
  const std::string out = folder + "/out";
  testsupport::WriteFile(script,
                         "#!/bin/sh\nprintf '%s\\n%s\\n' \"$PWD\" \"${LD_PRELOAD-unset}\" > out.tmp\n"
                         "mv out.tmp out\nexec sleep 30\n");
  chmod(script.c_str(), 0755);
  setenv("LD_PRELOAD", "", 1);
  const pid_t pid = Utils::StartDetached({script}, folder);
  unsetenv("LD_PRELOAD");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitFile(out), folder + "\nunset\n");
  EXPECT_EQ(getsid(pid), pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  EXPECT_EQ(Utils::StartDetached({folder + "/missing"}), -1);
  EXPECT_EQ(Utils::StartDetached({script}, folder + "/missing"), -1);
  EXPECT_EQ(Utils::StartDetached({}), -1);
}

TEST(DetachedProcess, OnlyWebAddressesGoToTheOpener) {
  for (const char* address : {"http://example.com", "https://example.com/a?b=c", "HTTPS://EXAMPLE.COM"})
    EXPECT_TRUE(Utils::IsWebAddress(address)) << address;
  for (const char* address : {"", "http://", "https:/x", "file:///etc/passwd", "/usr/bin/xterm", "-e http://a",
                              " http://a", "javascript:alert(1)", "ftp://example.com"})
    EXPECT_FALSE(Utils::IsWebAddress(address)) << address;
  EXPECT_EQ(Utils::OpenWebAddress("file:///etc/passwd"), -1);
}

}  // namespace
