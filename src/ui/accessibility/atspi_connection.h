#pragma once
// The bridge's side of the accessibility bus: one sd-bus connection, served by a thread of its own.
// It exports the objects of the latest published copy of the tree under /org/a11y/atspi/accessible
// (the application at .../root, the rest by number), embeds the application with the registry,
// answers the AT-SPI interfaces (Accessible, Application, Component, Action, Value, Text) and
// sends the queued events.
//
// Why a thread: the window thread sleeps in SDL and has no way to wait on another descriptor, and a
// screen reader must get answers while the window thread is busy (a modal dialog's loop, a long
// paint). Answers come from copies the window thread published, so the bus thread never touches a
// control; an action is handed back to the window thread through the sink.
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/accessibility/accessible_event.h"
#include "ui/accessibility/accessible_node.h"

namespace SkinUI {

class AtspiConnection {
 public:
  // Called on the bus thread for DoAction on a node with an action; true when it was handed on.
  using ActionSink = std::function<bool(const AccessibleNode&)>;

  // Connects to the accessibility bus at `address` and starts serving; null (with the reason
  // logged) when the bus can't be reached.
  static std::unique_ptr<AtspiConnection> Open(const std::string& address, std::string applicationName,
                                               ActionSink sink);
  AtspiConnection(const AtspiConnection&) = delete;
  AtspiConnection& operator=(const AtspiConnection&) = delete;
  // Stops the thread and leaves the bus (the registry then drops the application).
  ~AtspiConnection();

  // Any thread: the tree from now on, and events to send once it is in place.
  void Publish(AccessibleNodes nodes, std::vector<AccessibleEvent> events);

  // --- Bus thread only: what the method handlers use ------------------------------------------
  std::shared_ptr<const AccessibleNodes> Nodes();
  // The node an object path names in the current tree, or null.
  const AccessibleNode* NodeAt(const AccessibleNodes& nodes, const char* path) const;
  std::string PathOf(AccessibleId id) const;
  int AppendReference(sd_bus_message* message, AccessibleId id) const;
  int AppendNullReference(sd_bus_message* message) const;
  const std::string& ApplicationName() const { return applicationName_; }
  const std::string& UniqueName() const { return uniqueName_; }
  const std::string& DesktopName() const { return desktopName_; }
  const std::string& DesktopPath() const { return desktopPath_; }
  int32_t ApplicationNumber() const { return applicationNumber_; }
  void SetApplicationNumber(int32_t number) { applicationNumber_ = number; }
  bool RunAction(const AccessibleNode& node) { return sink_(node); }
  void SetDesktop(std::string name, std::string path);

 private:
  AtspiConnection(sd_bus* bus, int wakeFd, std::string applicationName, ActionSink sink);
  bool Export();
  void Run();
  void Send(const AccessibleEvent& event);
  void Wake();

  sd_bus* bus_;
  int wakeFd_;
  std::string applicationName_;
  ActionSink sink_;
  std::string uniqueName_;
  std::string desktopName_;
  std::string desktopPath_;
  int32_t applicationNumber_ = 0;
  std::vector<sd_bus_slot*> slots_;

  std::mutex lock_;
  std::shared_ptr<const AccessibleNodes> nodes_;
  std::vector<AccessibleEvent> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace SkinUI
