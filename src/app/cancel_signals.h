#pragma once
// SIGINT and SIGTERM as a readable descriptor for an unattended run: the handler only writes a
// byte into a pipe, and the run's loop polls its read end and winds down in order (a download
// stops at once, a running package finishes), instead of the process dying mid-write.
namespace App {

class CancelSignals {
 public:
  // Installs the handlers; the previous dispositions come back at destruction. A signal that
  // came to an earlier object does not count for this one.
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  // Readable once either signal has arrived; -1 when the pipe could not be made (no cancel then).
  int Fd() const;
};

}  // namespace App
