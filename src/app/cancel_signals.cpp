#include "app/cancel_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace App {
namespace {

// One pipe for the life of the process: a signal handler can reach only what is global, and a
// handler already running on another thread when the dispositions are restored may still write
// into it. Closed, its numbers could by then belong to a socket or a package file.
struct CancelPipe {
  int ends[2] = {-1, -1};
  CancelPipe() {
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
  }
  // Takes out what signals wrote for an earlier object.
  void Drain() const {
    char bytes[64];
    while (read(ends[0], bytes, sizeof bytes) > 0) {
    }
  }
};

const CancelPipe& ThePipe() {
  static const CancelPipe pipe;
  return pipe;
}

// Written before the handlers are installed, read only by them.
int g_writeEnd = -1;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void OnCancelSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already says "cancelled"; the result doesn't matter.
  [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

CancelSignals::CancelSignals() {
  const CancelPipe& pipe = ThePipe();
  if (pipe.ends[0] < 0) return;
  pipe.Drain();
  g_writeEnd = pipe.ends[1];
  struct sigaction action = {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
}

CancelSignals::~CancelSignals() {
  if (Fd() < 0) return;
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
}

int CancelSignals::Fd() const { return ThePipe().ends[0]; }

}  // namespace App
