#include "app/crash_report.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "flow/installer_reports.h"

namespace App {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set by the first crash; a fault inside the reporting itself (or on a second thread at the same
// time) skips straight to the default action instead of reporting again.
std::atomic<bool> crashing{false};

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

void OnCrashSignal(int signal) {
  if (!crashing.exchange(true)) {
    // Not async-signal-safe, knowingly: the process is lost either way, and the report is worth
    // the risk. The reports bound their own waits, so a stuck collector can't keep the process up.
    ReportTask("崩溃退出", 0, "", {{"AB", "IN"}});
    ReportCrash();
  }
  EndBySignal(signal);
}

}  // namespace

void InstallCrashHandlers() {
  // The stack is never freed: the handlers may run until the process ends.
  static char* alternateStack = nullptr;
  if (!alternateStack) {
    const size_t size = static_cast<size_t>(SIGSTKSZ) < 65536 ? 65536 : static_cast<size_t>(SIGSTKSZ);
    alternateStack = static_cast<char*>(std::malloc(size));
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (alternateStack) sigaltstack(&stack, nullptr);
  }
  for (int signal : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace App
