// Finding a running program by name in /proc, and starting programs that live on by themselves.
#include "utils/process_walk.h"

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

TEST(ProcessWalk, TheCommandLineNamesTheProgramWhereItsLinkCantBeRead) {
  EXPECT_EQ(Utils::ProgramNameFromCommandLine(std::string("/opt/app/lumetravox.exe\0-x\0", 27)), "lumetravox.exe");
  EXPECT_EQ(Utils::ProgramNameFromCommandLine(std::string("lumetravox.exe\0", 15)), "lumetravox.exe");
  EXPECT_EQ(Utils::ProgramNameFromCommandLine(""), "");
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
