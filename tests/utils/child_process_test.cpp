#include "utils/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures/interrupting_fakes.h"
#include "support/fixtures/process_state.h"
#include "support/scratch.h"
#include "utils/command_line.h"
#include "utils/sys_calls.h"
#include "utils/unique_fd.h"
#include "utils/utils_exception.h"

namespace {

using Utils::ChildProcess;

const std::string kFixture = LUMETRAVOX_CHILD_FIXTURE;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The fixture with its mode, as the start of a command line.
std::string Fixture(const std::string& mode) { return Quoted(kFixture) + " " + mode; }

// Reads the child's output the way the runners do (at most 1024 bytes a read) until its end.
std::string ReadAll(ChildProcess& child) {
  std::string out;
  char buffer[1024];
  ssize_t n;
  while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  return out;
}

uint32_t ExitCodeOf(ChildProcess& child) {
  uint32_t code = 0;
  EXPECT_TRUE(child.ExitCode(code));
  return code;
}

std::vector<std::string> SplitAtNul(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
    parts.push_back(bytes.substr(at, end - at));
  return parts;
}

// Puts a new file with `content` and `mode` at `path`, the way a swap would: renamed over the old.
void ReplaceFile(const std::string& path, const std::string& content, mode_t mode) {
  const std::string next = path + ".next";
  testsupport::WriteFile(next, content);
  chmod(next.c_str(), mode);
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
}

// A copy of the fixture in a folder whose name has blanks in it.
std::string FixtureCopyIn(const std::string& folderName) {
  const std::string folder = testsupport::NewFolder() + "/" + folderName;
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/child_fixture";
  std::filesystem::copy_file(kFixture, copy);
  return copy;
}

// This process's pipe descriptors, by number, with their pipe identity ("pipe:[inode]").
std::map<int, std::string> OwnPipes() {
  std::map<int, std::string> pipes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("pipe:")) pipes[std::stoi(entry.path().filename().string())] = target;
  }
  return pipes;
}

TEST(ChildProcessTest, OutputArrivesWhileTheChildRuns) {
  ChildProcess child;
  child.Launch(Fixture("write 500 first second third"));
  ASSERT_GT(child.Pid(), 0);

  // The runners' loop: read while the exit code says the child still runs.
  std::vector<std::string> reads;
  std::vector<bool> runningAfterRead;
  uint32_t code;
  while (child.ExitCode(code) && code == ChildProcess::kStillRunning) {
    char buffer[1024];
    const ssize_t n = child.ReadOutput(buffer, sizeof buffer);
    if (n <= 0) break;
    reads.emplace_back(buffer, static_cast<size_t>(n));
    runningAfterRead.push_back(child.IsRunning());
  }
  const std::string rest = ReadAll(child);
  child.Wait();

  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0], "first");
  EXPECT_TRUE(runningAfterRead[0]);
  std::string all;
  for (const std::string& read : reads) all += read;
  EXPECT_EQ(all + rest, "firstsecondthird");
  EXPECT_EQ(ExitCodeOf(child), 0u);
}

TEST(ChildProcessTest, ExitCodeReads259UntilTheChildEnds) {
  ChildProcess child;
  child.Launch(Fixture("sleep 400"));
  EXPECT_EQ(ExitCodeOf(child), ChildProcess::kStillRunning);
  EXPECT_TRUE(child.IsRunning());
  EXPECT_EQ(ReadAll(child), "woke");
  child.Wait();
  EXPECT_FALSE(child.IsRunning());
  EXPECT_EQ(ExitCodeOf(child), 0u);
  child.CloseAll();
  EXPECT_EQ(ExitCodeOf(child), 0u);  // the code stays readable after the close
}

TEST(ChildProcessTest, AChildThatExitsAtOnceReportsItsCode) {
  for (const uint32_t code : {0u, 1u, 7u, 255u}) {
    ChildProcess child;
    child.Launch(Fixture("exit " + std::to_string(code)));
    EXPECT_EQ(ReadAll(child), "");
    child.Wait();
    EXPECT_EQ(ExitCodeOf(child), code);
  }
}

TEST(ChildProcessTest, AChildEndedBySignalGetsItsOwnCode) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    ChildProcess child;
    child.Launch(Fixture("sleep 60000"));
    ASSERT_EQ(kill(child.Pid(), signal), 0);
    child.Wait();
    EXPECT_EQ(ExitCodeOf(child), ChildProcess::kKilledBySignal | static_cast<uint32_t>(signal));
  }
}

// The child writes a megabyte to standard error only, more than any pipe holds. Nothing arrives on
// the output pipe, so the read returns only when the child has ended; and it does end, because
// what it writes to standard error is taken off the pipe meanwhile.
TEST(ChildProcessTest, AChildWritingOnlyToStandardErrorEndsAndReadsReturnAtItsEnd) {
  ChildProcess child;
  const auto start = std::chrono::steady_clock::now();
  child.Launch(Fixture("stderr 1048576 300"));
  char buffer[1024];
  EXPECT_EQ(child.ReadOutput(buffer, sizeof buffer), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  child.Wait();
  EXPECT_EQ(ExitCodeOf(child), 0u);
}

TEST(ChildProcessTest, MegabytesOfOutputArriveWholeAndInOrder) {
  constexpr size_t kBytes = 8 << 20;
  ChildProcess child;
  child.Launch(Fixture("flood " + std::to_string(kBytes) + " END"));
  const std::string out = ReadAll(child);
  child.Wait();
  ASSERT_EQ(out.size(), kBytes + 3);
  size_t wrong = 0;
  for (size_t i = 0; i < kBytes; ++i) wrong += out[i] != static_cast<char>('a' + i % 26);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(out.substr(kBytes), "END");
  EXPECT_EQ(ExitCodeOf(child), 0u);
}

// A caller that stops reading (the setup runner does after a result line) must still be able to
// wait for the child, even when the child goes on writing far more than the pipe holds.
TEST(ChildProcessTest, WaitDoesNotHangOnOutputNobodyReads) {
  ChildProcess child;
  child.Launch(Fixture("flood 8388608"));
  char buffer[16];
  EXPECT_GT(child.ReadOutput(buffer, sizeof buffer), 0);
  child.Wait();
  EXPECT_EQ(ExitCodeOf(child), 0u);
}

// A child may leave a process behind that inherited its output (a tray helper, a self-deleting
// script). Reading until the child's end must not wait for that process as well; the child's own
// last words (here the pid of what it left behind) still arrive, and the process is left alone.
TEST(ChildProcessTest, ReadingEndsWithTheChildEvenWhenItLeftAProcessHoldingTheOutput) {
  ChildProcess child;
  child.Launch(Fixture("linger 20000"));
  std::string out;
  char buffer[1024];
  ssize_t n;
  while ((n = child.ReadOutputWhileRunning(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  child.Wait();
  EXPECT_EQ(ExitCodeOf(child), 0u);
  ASSERT_FALSE(out.empty());
  const pid_t leftBehind = static_cast<pid_t>(std::stol(out));
  EXPECT_EQ(kill(leftBehind, 0), 0);
  kill(leftBehind, SIGKILL);
}

// Interrupted waits and reads are tried again rather than taken for the end of the output.
TEST(ChildProcessTest, InterruptedWaitsAndReadsAreRetried) {
  InterruptingCalls calls;
  Utils::Sys::ScopedFakes scoped(calls.Fakes());
  for (const bool watchEnd : {false, true}) {
    ChildProcess child;
    child.Launch(Fixture("write 50 first second third"));
    std::string out;
    char buffer[1024];
    ssize_t n;
    while ((n = watchEnd ? child.ReadOutputWhileRunning(buffer, sizeof buffer)
                         : child.ReadOutput(buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, "firstsecondthird");
    child.Wait();
  }
  EXPECT_GT(calls.polls, 2);
  EXPECT_GT(calls.reads, 2);
}

// The child leads a process group of its own; TerminateGroup, from another thread while the reader
// waits, ends it and the grandchild it started, and the reader sees the end.
TEST(ChildProcessTest, TerminateGroupEndsTheChildAndWhatItStartedFromAnotherThread) {
  ChildProcess notLaunched;
  notLaunched.TerminateGroup();

  ChildProcess child;
  child.Launch(Fixture("family 60000"));
  char buffer[64];
  const ssize_t n = child.ReadOutputWhileRunning(buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const pid_t grandchild = static_cast<pid_t>(std::stol(std::string(buffer, static_cast<size_t>(n))));
  ASSERT_TRUE(fixture_processes::ProcessRuns(grandchild));
  EXPECT_EQ(getpgid(child.Pid()), child.Pid());
  EXPECT_EQ(getpgid(grandchild), child.Pid());

  std::thread stopper([&child] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.TerminateGroup();
  });
  EXPECT_EQ(child.ReadOutputWhileRunning(buffer, sizeof buffer), 0);
  stopper.join();
  child.Wait();
  EXPECT_EQ(ExitCodeOf(child), ChildProcess::kKilledBySignal | SIGTERM);
  EXPECT_TRUE(fixture_processes::WaitForProcessEnd(grandchild, std::chrono::seconds(10)));
  kill(grandchild, SIGKILL);
}

// Given a descriptor, the child runs the file behind it, whatever has been put at its path since;
// the descriptor does not stay open in the child.
TEST(ChildProcessTest, AProgramGivenAsADescriptorRunsWhateverItsPathNamesNow) {
  const std::string program = FixtureCopyIn("download");
  const Utils::UniqueFd file(open(program.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  ReplaceFile(program, "#!/bin/sh\necho swapped\n", 0755);

  ChildProcess child;
  child.Launch(Quoted(program) + " fds", file.Get());
  const std::string listing = ReadAll(child);
  child.Wait();
  EXPECT_EQ(ExitCodeOf(child), 0u);
  for (const char* standard : {"0 pipe:", "1 pipe:", "2 pipe:"})
    EXPECT_NE(listing.find(standard), std::string::npos) << listing;
  EXPECT_EQ(listing.find(program), std::string::npos) << listing;

  // The descriptor is not used up: it starts the same program again.
  ChildProcess again;
  again.Launch(Quoted(program) + " argv same", file.Get());
  EXPECT_EQ(SplitAtNul(ReadAll(again)), std::vector<std::string>{"same"});
  again.Wait();
}

// The same text goes through SplitCommandLine and, in the child, arrives as its argv.
TEST(ChildProcessTest, TheChildGetsTheArgumentsOfItsCommandLine) {
  const std::string program = FixtureCopyIn("My Tools");
  const std::string commandLine =
      Quoted(program) + R"( argv plain "two  words" a\\\"b "" "x""y" 澜音 -instdir="/opt/My App" tail\)";
  ChildProcess child;
  child.Launch(commandLine);
  const std::vector<std::string> got = SplitAtNul(ReadAll(child));
  child.Wait();
  const std::vector<std::string> expected = {"plain", "two  words",           R"(a\"b)", "", R"(x"y)",
                                             "澜音",  "-instdir=/opt/My App", R"(tail\)"};
  EXPECT_EQ(got, expected);
  const std::vector<std::string> split = Utils::SplitCommandLine(commandLine);
  EXPECT_EQ(std::vector<std::string>(split.begin() + 2, split.end()), expected);
  EXPECT_EQ(child.CommandLine(), commandLine);
}

TEST(ChildProcessTest, AProgramWithoutAFolderIsSearchedOnPath) {
  const std::string program = FixtureCopyIn("bin");
  const std::string path = std::filesystem::path(program).parent_path().string() + ":" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  ChildProcess child;
  child.Launch("child_fixture argv found");
  EXPECT_EQ(SplitAtNul(ReadAll(child)), std::vector<std::string>{"found"});
  child.Wait();
}

TEST(ChildProcessTest, TheChildGetsTheParentsFolderAndEnvironmentWithoutLoaderVariables) {
  const std::string folder = testsupport::NewFolder("work");
  ASSERT_EQ(chdir(folder.c_str()), 0);
  setenv("LD_PRELOAD", "/nonexistent/preload.so", 1);
  setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
  setenv("LD_AUDIT", "/nonexistent/audit.so", 1);
  setenv("LUMETRAVOX_PASSED_ON", "yes", 1);

  ChildProcess child;
  child.Launch(Fixture("env"));
  const std::vector<std::string> entries = SplitAtNul(ReadAll(child));
  child.Wait();
  std::set<std::string> names;
  for (const std::string& entry : entries) names.insert(entry.substr(0, entry.find('=')));
  EXPECT_TRUE(names.count("LUMETRAVOX_PASSED_ON"));
  EXPECT_TRUE(names.count("HOME"));
  EXPECT_FALSE(names.count("LD_PRELOAD"));
  EXPECT_FALSE(names.count("LD_LIBRARY_PATH"));
  EXPECT_FALSE(names.count("LD_AUDIT"));

  ChildProcess inFolder;
  inFolder.Launch(Fixture("cwd"));
  EXPECT_EQ(ReadAll(inFolder), std::filesystem::canonical(folder).string());
  inFolder.Wait();
}

// A second child must not inherit the pipes of a first one that still runs: it would hold the first
// child's output open, and its reader would never see the end.
TEST(ChildProcessTest, NoDescriptorOfOneChildLeaksIntoAnother) {
  const std::map<int, std::string> before = OwnPipes();
  ChildProcess first;
  first.Launch(Fixture("sleep 60000"));
  std::set<std::string> firstPipes;
  for (const auto& [fd, pipe] : OwnPipes())
    if (!before.count(fd)) firstPipes.insert(pipe);
  ASSERT_EQ(firstPipes.size(), 3u);  // the parent's ends of the error, output and input pipes

  ChildProcess second;
  second.Launch(Fixture("fds"));
  const std::string listing = ReadAll(second);
  second.Wait();
  for (const std::string& pipe : firstPipes) EXPECT_EQ(listing.find(pipe), std::string::npos) << listing;
  for (const char* standard : {"0 pipe:", "1 pipe:", "2 pipe:"})
    EXPECT_NE(listing.find(standard), std::string::npos) << listing;

  kill(first.Pid(), SIGKILL);
  first.Wait();
}

TEST(ChildProcessTest, AChildThatCannotStartThrowsAndNothingRuns) {
  const std::string folder = testsupport::NewFolder("programs");
  const std::string notExecutable = folder + "/not-executable";
  testsupport::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
  chmod(notExecutable.c_str(), 0644);
  const std::string noInterpreter = folder + "/no-interpreter";
  testsupport::WriteFile(noInterpreter, "not a program\n");
  chmod(noInterpreter.c_str(), 0755);

  const std::string commandLines[] = {
      "",
      "   ",
      R"("" argv)",
      folder + "/missing argv",
      "lumetravox-no-such-program-on-path argv",
      Quoted(notExecutable),
      Quoted(noInterpreter),
      Quoted(folder),
  };
  for (const std::string& commandLine : commandLines) {
    ChildProcess child;
    EXPECT_THROW(child.Launch(commandLine), Utils::Exception) << commandLine;
    EXPECT_EQ(child.Pid(), -1) << commandLine;
    uint32_t code;
    EXPECT_FALSE(child.ExitCode(code));
  }

  // The same files given as descriptors, and a script whose interpreter this machine lacks: the
  // exception carries the system's reason.
  const std::string noShell = folder + "/no-shell";
  testsupport::WriteFile(noShell, "#!/nonexistent/sh\nexit 0\n");
  chmod(noShell.c_str(), 0755);
  const std::pair<std::string, int> files[] = {{notExecutable, EACCES}, {noInterpreter, ENOEXEC}, {noShell, ENOENT}};
  for (const auto& [path, error] : files) {
    const Utils::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file) << path;
    ChildProcess child;
    try {
      child.Launch(Quoted(path), file.Get());
      ADD_FAILURE() << path << " started";
    } catch (const Utils::Exception& failure) {
      EXPECT_EQ(failure.Error(), error) << path;
      EXPECT_STREQ(failure.what(), strerror(error)) << path;
    }
    EXPECT_EQ(child.Pid(), -1) << path;
  }
}

// A script given as a descriptor runs: its interpreter reads it through /dev/fd/N, the one
// descriptor it inherits besides its standard streams, and a script that reads itself back
// through "$0" (a self-extracting package) gets the bytes of that file, whatever its path names by
// then.
TEST(ChildProcessTest, AScriptGivenAsADescriptorRunsAndReadsItself) {
  const std::string script = testsupport::NewFolder("programs") + "/script";
  testsupport::WriteFile(script,
                         "#!/bin/sh\n"
                         "echo \"name $0\"\n"
                         "echo \"payload $(tail -n 1 \"$0\")\"\n"
                         "exit 0\n"
                         "the verified payload\n");
  chmod(script.c_str(), 0700);
  const Utils::UniqueFd file(open(script.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  testsupport::WriteFile(script + ".new", "#!/bin/sh\necho swapped\n");
  chmod((script + ".new").c_str(), 0700);
  ASSERT_EQ(rename((script + ".new").c_str(), script.c_str()), 0);

  ChildProcess child;
  child.Launch(Quoted(script) + " argv", file.Get());
  const std::string output = ReadAll(child);
  child.Wait();
  uint32_t code = 0;
  ASSERT_TRUE(child.ExitCode(code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(output.starts_with("name /dev/fd/")) << output;
  EXPECT_NE(output.find("payload the verified payload\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("swapped"), std::string::npos) << output;
}

TEST(ChildProcessTest, CommandLinesUpTo1023CharactersAreLaunched) {
  // Padding of three-byte characters: the limit counts characters, not bytes.
  const std::string start = Fixture("argv ");  // the build folder's path is plain ASCII
  std::string padding;
  for (size_t characters = start.size(); characters < ChildProcess::kMaxCommandLine; ++characters) padding += "澜";
  const std::string longest = start + padding;

  ChildProcess child;
  child.Launch(longest);
  EXPECT_EQ(SplitAtNul(ReadAll(child)), std::vector<std::string>{padding});
  child.Wait();

  ChildProcess tooLong;
  EXPECT_THROW(tooLong.Launch(longest + "x"), Utils::Exception);
  EXPECT_EQ(tooLong.Pid(), -1);
}

TEST(ChildProcessTest, AnObjectIsLaunchedOnce) {
  ChildProcess child;
  child.Launch(Fixture("exit 0"));
  EXPECT_THROW(child.Launch(Fixture("exit 0")), Utils::Exception);
  child.Wait();
}

}  // namespace
