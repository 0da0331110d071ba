#pragma once
// The bridge's side of the accessibility bus: one sd-bus connection, served by a thread of its own.
//
// The thread first asks the session bus whether to expose the windows and where its accessibility
// bus is; it joins that bus only when accessibility is on and both buses belong to the user the
// installer runs as (see bus_owner.h). Once joined it tells the bridge, which publishes its first
// copy of the tree; then it exports the objects of the latest copy under
// /org/a11y/atspi/accessible (the application at .../root, the rest by number), embeds the
// application with the registry, answers the AT-SPI interfaces (Accessible, Application,
// Component, Action, Value, Text) and sends the queued events, until it is stopped or the bus goes
// away.
//
// Why a thread: the window thread sleeps in SDL and has no way to wait on another descriptor, a
// screen reader must get answers while the window thread is busy (a modal dialog's loop, a long
// paint), and the window's first frame must never wait for a bus that is slow to answer or never
// does. Answers come from copies the window thread published, so the bus thread never touches a
// control; an action is handed to the window thread through the sink, and the window thread's
// verdict on it answers the reader.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/accessibility/accessible_event.h"
#include "ui/accessibility/accessible_node.h"
#include "ui/accessibility/action_tickets.h"
#include "ui/accessibility/session_accessibility.h"

namespace SkinUI {

class AtspiConnection {
 public:
  // Asking: the session's answer (or the accessibility bus's) is still out. Joined: on the bus,
  // serving the published copy. Down: never joined, or the bus went away; nothing is sent any more.
  enum class State { Asking, Joined, Down };

  // Bus thread: DoAction on a node with an action. Hands the action on to the window thread with
  // the ticket that its verdict settles; false when it is refused at once.
  using ActionSink = std::function<bool(const AccessibleNode&, uint64_t ticket)>;
  // Bus thread: the state has changed to Joined or Down.
  using StateSink = std::function<void()>;

  // How long a reader's DoAction waits for the window thread's verdict before it is refused.
  static constexpr uint64_t kVerdictWaitMicroseconds = 2'000'000;

  // Starts the thread; it never waits on a bus before returning. Null only when the thread's
  // wake-up descriptor can't be made.
  static std::unique_ptr<AtspiConnection> Start(AccessibilityRequest request, std::string applicationName,
                                                ActionSink actions, StateSink stateChanged);
  AtspiConnection(const AtspiConnection&) = delete;
  AtspiConnection& operator=(const AtspiConnection&) = delete;
  // Stops the thread, refuses the actions still waiting for a verdict and leaves the bus (the
  // registry then drops the application).
  ~AtspiConnection();

  // --- Any thread ---------------------------------------------------------------------------------
  State CurrentState() const { return state_.load(); }
  // The tree from now on, and events to send once it is in place. Once the connection is down
  // both are dropped: nobody would ever read them.
  void Publish(AccessibleNodes nodes, std::vector<AccessibleEvent> events);
  // The events published and not yet sent.
  size_t QueuedEvents() const;
  // Window thread: the verdict on the action handed on with `ticket`. False when the ticket was
  // withdrawn (the reader was told "refused"): the action must not run.
  bool Decide(uint64_t ticket, bool verdict);

  // --- Bus thread only: what the method handlers use ------------------------------------------
  std::shared_ptr<const AccessibleNodes> Nodes();
  // The node an object path names in the current tree, or null.
  const AccessibleNode* NodeAt(const AccessibleNodes& nodes, const char* path) const;
  std::string PathOf(AccessibleId id) const;
  int AppendReference(sd_bus_message* message, AccessibleId id) const;
  int AppendNullReference(sd_bus_message* message) const;
  const std::string& ApplicationName() const { return applicationName_; }
  // Fixed once the connection has joined (any thread may read it then).
  const std::string& UniqueName() const { return uniqueName_; }
  const std::string& DesktopName() const { return desktopName_; }
  const std::string& DesktopPath() const { return desktopPath_; }
  int32_t ApplicationNumber() const { return applicationNumber_; }
  void SetApplicationNumber(int32_t number) { applicationNumber_ = number; }
  void SetDesktop(std::string name, std::string path);
  // DoAction on `node`: answers `call` at once when the action is refused, otherwise when the
  // window thread's verdict comes, or "refused" when it doesn't come in time.
  int RunAction(sd_bus_message* call, const AccessibleNode& node);

 private:
  struct PendingReply {
    sd_bus_message* reply;
    uint64_t deadline;  // CLOCK_MONOTONIC microseconds
  };

  AtspiConnection(AccessibilityRequest request, int wakeFd, std::string applicationName, ActionSink actions,
                  StateSink stateChanged);
  void Run();
  // The accessibility bus's address, once the session has answered and may be believed.
  std::optional<std::string> AskSession();
  // Connects to the accessibility bus and waits for its welcome; false when that fails or the bus
  // is another user's.
  bool Join(const std::string& address);
  bool Export();
  // Serves `bus` until `done` holds; false when stopped first or when the bus failed (`what` names
  // it in the log).
  bool ServeUntil(sd_bus* bus, const char* what, const std::function<bool()>& done);
  // Sends what the window thread left (events, verdicts) and answers overdue actions.
  void HandOut();
  void Send(const AccessibleEvent& event);
  void Answer(uint64_t ticket, bool verdict);
  // Waits until the bus or the window thread has more, or the next deadline.
  bool Sleep(sd_bus* bus);
  void SetState(State state);
  void Wake();

  const AccessibilityRequest request_;
  const int wakeFd_;
  const std::string applicationName_;
  const ActionSink actions_;
  const StateSink stateChanged_;

  // Bus thread (and the destructor, once the thread has ended).
  sd_bus* bus_ = nullptr;
  bool welcomed_ = false;  // the bus answered Hello: flushing on the way out can't hang
  bool serving_ = false;
  std::string uniqueName_;
  std::string desktopName_;
  std::string desktopPath_;
  int32_t applicationNumber_ = 0;
  std::vector<sd_bus_slot*> slots_;
  std::map<uint64_t, PendingReply> replies_;

  std::atomic<State> state_{State::Asking};
  ActionTickets tickets_;

  mutable std::mutex lock_;
  std::shared_ptr<const AccessibleNodes> nodes_;
  bool published_ = false;
  std::vector<AccessibleEvent> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace SkinUI
