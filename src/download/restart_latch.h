#pragma once
// The one restart a download run gets: the single-stream and the multi-part downloaders answer a
// failed check (or a failed run, for the multi-part one) with 1005 the first time, after which the
// owner starts them again on their worker, and with 1004 the second time. The restart is the
// same download going on (it keeps its resolution); any other run, the first or the user's retry
// after 1004, begins anew.
class RestartLatch {
 public:
  // At the start of a run, on the worker: true when this run is the restart of the one before.
  // Either way, the run after this one is a new download unless Fail asks for a restart.
  bool BeginRun() {
    const bool restart = restartDue_;
    if (!restart) retried_ = false;
    restartDue_ = false;
    return restart;
  }
  // A run failed: true when it gets its restart (report 1005), false when it has had it (1004).
  bool Fail() {
    if (retried_) return false;
    retried_ = true;
    restartDue_ = true;
    return true;
  }
  // Whether the running run is the restart.
  bool Retried() const { return retried_; }

 private:
  bool retried_ = false;
  bool restartDue_ = false;
};
