// The single file's stand-in for glibc's arc4random, in the sandboxes where the kernel's getrandom
// is refused: a seccomp filter answers getrandom (and, for some cases, every open) with an error in
// a forked child, and a private mount namespace puts a file of known bytes, or an empty one, where
// /dev/urandom is. The stand-in must then read /dev/urandom promptly, and end the process when that
// gives nothing either, never spin.
//
// The stand-ins are linked only into the single file, whose glibc lacks them; this glibc has its
// own, so the source is compiled here under names of its own.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define arc4random floor_arc4random
#define __libc_single_threaded floor_libc_single_threaded
#define _dl_find_object floor_dl_find_object
#define dl_find_object floor_dl_find_object_result
#include "utils/single_file/glibc_floor.cpp"
#undef arc4random
#undef __libc_single_threaded
#undef _dl_find_object
#undef dl_find_object

#include "support/forked_child.h"
#include "support/scratch.h"

namespace {

using namespace std::chrono_literals;

// A child that can't set its sandbox up (no mount namespace to be had) ends with this.
constexpr int kNoSandbox = 77;

// Well past a prompt answer; a child still running then is spinning.
constexpr auto kLimit = 10s;

// What stands at /dev/urandom inside the child's own mount namespace.
enum class Device {
  kReal,        // the machine's own
  kKnownBytes,  // a file of four known bytes
  kEmpty,       // an empty file: a read gives nothing
};

// Refuses getrandom with `getrandomError` (0: lets it through) and, with `refuseOpens`, every open
// with ENOENT, so no /dev/urandom can be opened whatever the mounts say.
bool InstallFilter(int getrandomError, bool refuseOpens) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  const uint32_t openAnswer = refuseOpens ? (SECCOMP_RET_ERRNO | ENOENT) : SECCOMP_RET_ALLOW;
  const uint32_t getrandomAnswer = getrandomError ? (SECCOMP_RET_ERRNO | getrandomError) : SECCOMP_RET_ALLOW;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, getrandomAnswer),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, openAnswer),
#ifdef SYS_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, openAnswer),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Puts `source` at /dev/urandom for this process alone: a mount namespace of its own (through a
// user namespace of its own when this user may not make one directly).
bool ReplaceDevice(const std::string& source) {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(source.c_str(), "/dev/urandom", nullptr, MS_BIND, nullptr) == 0;
}

struct Sandbox {
  friend void PrintTo(const Sandbox& sandbox, std::ostream* out) { *out << sandbox.name; }
  const char* name;
  int getrandomError;  // 0: getrandom works
  bool refuseOpens;
  Device device;
};

struct Outcome {
  int status = 0;           // the child's waitpid status
  std::string value;        // the four bytes the stand-in returned, when it returned
  std::string errorOutput;  // its standard error
};

// Runs the stand-in once inside the sandbox, in a child of its own.
Outcome RunInSandbox(const Sandbox& sandbox) {
  const std::string folder = testsupport::NewFolder("entropy");
  const std::string known = folder + "/known";
  testsupport::WriteFile(known, "\x11\x22\x33\x44");
  const std::string empty = folder + "/empty";
  testsupport::WriteFile(empty, "");
  const std::string valuePath = folder + "/value";
  const std::string errorPath = folder + "/error";

  testsupport::ForkedChild child([&](const std::string&) {
    // Everything the child writes is opened before the sandbox refuses opens.
    const int value = open(valuePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (value < 0 || error < 0 || dup2(error, STDERR_FILENO) < 0) _exit(126);
    if (sandbox.device != Device::kReal && !ReplaceDevice(sandbox.device == Device::kKnownBytes ? known : empty))
      _exit(kNoSandbox);
    if (!InstallFilter(sandbox.getrandomError, sandbox.refuseOpens)) _exit(125);
    const uint32_t random = floor_arc4random();
    if (write(value, &random, sizeof random) != sizeof random) _exit(124);
  });
  child.Release("");
  Outcome outcome;
  outcome.status = child.Wait(kLimit);
  outcome.value = testsupport::ReadFile(valuePath);
  outcome.errorOutput = testsupport::ReadFile(errorPath);
  return outcome;
}

bool Skipped(const Outcome& outcome) { return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kNoSandbox; }

class RefusedGetrandomTest : public testing::TestWithParam<Sandbox> {};

TEST_P(RefusedGetrandomTest, ReadsDevUrandomInstead) {
  const Outcome outcome = RunInSandbox(GetParam());
  if (Skipped(outcome)) GTEST_SKIP() << "no private mount namespace to be had here";
  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
      << (WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL ? "still running after the limit: it spins"
                                                                             : "status " + std::to_string(outcome.status))
      << "\n"
      << outcome.errorOutput;
  EXPECT_EQ(outcome.value, "\x11\x22\x33\x44") << "the value is not the bytes at /dev/urandom";
}

INSTANTIATE_TEST_SUITE_P(Sandboxes, RefusedGetrandomTest,
                         testing::Values(Sandbox{"NoSuchCall", ENOSYS, false, Device::kKnownBytes},
                                         Sandbox{"NotPermitted", EPERM, false, Device::kKnownBytes}),
                         [](const auto& info) { return std::string(info.param.name); });

class NoEntropyTest : public testing::TestWithParam<Sandbox> {};

TEST_P(NoEntropyTest, EndsTheProcessWithAReason) {
  const Outcome outcome = RunInSandbox(GetParam());
  if (Skipped(outcome)) GTEST_SKIP() << "no private mount namespace to be had here";
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", value of " << outcome.value.size()
                                           << " bytes\n"
                                           << outcome.errorOutput;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT) << (WTERMSIG(outcome.status) == SIGKILL ? "it spins" : "");
  EXPECT_EQ(outcome.errorOutput, "Fatal error: cannot get entropy for arc4random\n");
  EXPECT_EQ(outcome.value, "") << "no value may come without entropy";
}

INSTANTIATE_TEST_SUITE_P(Sandboxes, NoEntropyTest,
                         testing::Values(Sandbox{"NoDevice", ENOSYS, true, Device::kReal},
                                         Sandbox{"EmptyDevice", EPERM, false, Device::kEmpty}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where getrandom answers, the device is never needed: a sandbox without any file still gets its
// value from the kernel.
TEST(WorkingGetrandomTest, NeedsNoDevice) {
  const Outcome outcome = RunInSandbox(Sandbox{"", 0, true, Device::kReal});
  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
      << "status " << outcome.status << "\n"
      << outcome.errorOutput;
  EXPECT_EQ(outcome.value.size(), 4u);
}

}  // namespace
