// A program that dies of a fault on a worker thread, with the installer's crash handlers and crash
// record in place:
//
//   crash_fixture <record file> double-free      frees a block twice; the C library notices with
//                                                the allocator's lock held and aborts (SIGABRT)
//   crash_fixture <record file> stack-overflow   recurses until the worker's stack is gone (SIGSEGV)
//
// It exits 3 when the record file can't be opened, and 0 if it survived its fault (a test failure).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/crash_report.h"
#include "utils/thread.h"

namespace {

// Keeps the compiler from seeing through the faults below.
volatile int depthLimit = 1 << 30;

void DoubleFree() {
  // Too large for the per-thread cache and the fast bins: the second free is checked, and refused,
  // while the arena's lock is held. A neighbour keeps the block from merging into the free top.
  char* volatile block = static_cast<char*>(std::malloc(4096));
  char* volatile neighbour = static_cast<char*>(std::malloc(64));
  std::free(block);
  std::free(block);
  std::free(neighbour);
}

int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= depthLimit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crash_fixture <record file> double-free|stack-overflow\n");
    return 2;
  }
  // One arena for every thread, as on a machine whose arenas are all taken: the lock the aborting
  // free holds is then the one any allocation needs, so a crash handler that allocates hangs here.
  mallopt(M_ARENA_MAX, 1);
  App::InstallCrashHandlers();
  if (!App::ArmCrashRecord(argv[1])) return 3;
  const std::string fault = argv[2];
  Utils::Thread worker;
  worker.Start(nullptr, "ABDEF", [&fault](void*) {
    if (fault == "double-free") DoubleFree();
    if (fault == "stack-overflow") std::printf("%d\n", Recurse(0));
  });
  worker.Resume();
  worker.Join();
  return 0;
}
