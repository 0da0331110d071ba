#include "utils/thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "utils/log.h"
#include "utils/utf8.h"

namespace Utils {

namespace {

// The kernel keeps 15 bytes of a thread name (16 with the terminator).
constexpr size_t kThreadNameBytes = 15;

// Room for the crash handler and what the C library's signal delivery puts on the stack, with
// plenty to spare; the system's own minimum where that is larger.
constexpr size_t kSignalStackBytes = 64 * 1024;

std::string CutToThreadName(std::string_view name) {
  size_t end = 0;
  while (end < name.size()) {
    const size_t next = end + std::max<size_t>(1, utf8::SequenceLength(name, end));
    if (next > kThreadNameBytes) break;
    end = next;
  }
  return std::string(name.substr(0, end));
}

}  // namespace

SignalStack::SignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t stackBytes = std::max(kSignalStackBytes, static_cast<size_t>(SIGSTKSZ));
  const size_t mapped = page + (stackBytes + page - 1) / page * page;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  // The lowest page is a guard: a handler that overran the stack faults instead of writing over
  // whatever lies below.
  mprotect(memory, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + page;
  stack.ss_size = mapped - page;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, mapped);
    return;
  }
  memory_ = memory;
  mappedBytes_ = mapped;
}

SignalStack::~SignalStack() {
  if (!memory_) return;
  // Taken out of use only when it is still this thread's stack; one that replaced it stays.
  stack_t current{};
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(memory_) + page) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  munmap(memory_, mappedBytes_);
}

void SetThreadName(uint32_t threadId, std::string_view name) {
  const std::string cut = CutToThreadName(name);
  if (threadId == static_cast<uint32_t>(gettid())) {
    prctl(PR_SET_NAME, cut.c_str(), 0, 0, 0);
    return;
  }
  // Another thread of ours: the kernel takes its name through its comm file (which is what
  // pthread_setname_np does too, but we know the thread by its kernel id, not its pthread_t).
  const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, cut.data(), cut.size());
  close(fd);
}

Thread::~Thread() { Join(); }

Thread& Thread::Start(void* argument, std::string name, std::function<void(void*)> callable) {
  Join();
  callable_ = std::move(callable);
  argument_ = argument;
  name_ = std::move(name);
  {
    std::lock_guard lock(mutex_);
    gate_ = Gate::kHeld;
    idKnown_ = false;
  }

  try {
    handle_ = std::thread(&Thread::CallBack, this);
  } catch (const std::system_error&) {
    return *this;  // no thread: the owner sees an empty handle and treats the worker as never started
  }

  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return idKnown_; });
  }
  SetThreadName(id_, name_.empty() ? std::string("t").append(std::to_string(id_)) : name_);
  return *this;
}

bool Thread::Resume() {
  if (!HasHandle()) return false;
  {
    std::lock_guard lock(mutex_);
    if (gate_ == Gate::kHeld) gate_ = Gate::kRun;
  }
  changed_.notify_all();
  return true;
}

void Thread::Join() {
  if (!HasHandle()) return;
  {
    std::lock_guard lock(mutex_);
    if (gate_ == Gate::kHeld) gate_ = Gate::kCancel;
  }
  changed_.notify_all();
  handle_.join();
  id_ = kNoThread;
}

void Thread::CallBack(Thread* self) {
  {
    std::unique_lock lock(self->mutex_);
    self->id_ = static_cast<uint32_t>(gettid());
    self->idKnown_ = true;
    self->changed_.notify_all();
    self->changed_.wait(lock, [self] { return self->gate_ != Gate::kHeld; });
    if (self->gate_ == Gate::kCancel) return;
  }
  const SignalStack signalStack;
  Utils::LogText("THREAD BEGIN");
  self->callable_(self->argument_);
  Utils::LogText("THREAD END");
}

}  // namespace Utils
