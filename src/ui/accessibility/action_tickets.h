#pragma once
// The actions a screen reader asked for on the bus and the window thread's verdicts on them.
//
// Whether an action may run is known only on the window thread, where the controls are: a copy of
// the tree can be one page behind. The bus thread opens a ticket for each action, the window
// thread decides it, and the bus thread answers the reader with the verdict. A window thread that
// never gets to the action (busy, or gone) must not keep the reader waiting for ever, so the bus
// thread may withdraw a ticket it has waited on long enough and answer "refused"; each ticket is
// settled exactly once, so a withdrawn action never runs afterwards.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace SkinUI {

class ActionTickets {
 public:
  // Bus thread: a new ticket, not yet decided.
  uint64_t Open();
  // Window thread: settles the ticket with the verdict. False when it had been withdrawn (or was
  // never opened): then the reader was told "refused" and the action must not run.
  bool Decide(uint64_t ticket, bool verdict);
  // Bus thread: the verdicts that came since the last call, each handed out once.
  std::vector<std::pair<uint64_t, bool>> TakeDecided();
  // Bus thread: settles an undecided ticket as refused. False when the window thread's verdict is
  // already in (TakeDecided hands it out).
  bool Withdraw(uint64_t ticket);
  // Withdraws every undecided ticket: nobody is left to hear the verdicts.
  void WithdrawAll();

 private:
  std::mutex lock_;
  uint64_t next_ = 1;
  // Open tickets; a verdict waits here until the bus thread takes it.
  std::map<uint64_t, std::optional<bool>> open_;
};

}  // namespace SkinUI
