/*
 * Keeps the action tickets in a locked map from number to an optional verdict: Open adds an empty
 * entry, Decide or Withdraw settles it once, and TakeDecided removes the settled ones and returns
 * them.
 */
#include "ui/accessibility/action_tickets.h"

namespace SkinUI {

uint64_t ActionTickets::Open() {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t ticket = next_++;
  open_.emplace(ticket, std::nullopt);
  return ticket;
}

bool ActionTickets::Decide(uint64_t ticket, bool verdict) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = open_.find(ticket);
  // A withdrawn ticket has been erased, so it looks like one never opened; a second Decide finds
  // the verdict set. Both return false.
  if (found == open_.end() || found->second) return false;
  found->second = verdict;
  return true;
}

std::vector<std::pair<uint64_t, bool>> ActionTickets::TakeDecided() {
  std::vector<std::pair<uint64_t, bool>> decided;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = open_.begin(); it != open_.end();) {
    // Tests whether a verdict is present, not its value, so a refusal is handed out too.
    if (it->second) {
      decided.emplace_back(it->first, *it->second);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
  return decided;
}

bool ActionTickets::Withdraw(uint64_t ticket) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = open_.find(ticket);
  if (found == open_.end() || found->second) return false;
  open_.erase(found);
  return true;
}

void ActionTickets::WithdrawAll() {
  std::lock_guard<std::mutex> hold(lock_);
  // Decided tickets stay, for TakeDecided to hand out.
  std::erase_if(open_, [](const auto& entry) { return !entry.second; });
}

}  // namespace SkinUI
