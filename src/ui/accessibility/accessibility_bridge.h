#pragma once
// The window thread's screen-reader bridge: it turns the windows of the thread into AT-SPI objects
// (the application; a frame or dialog per window; per visible page its buttons, check boxes, edit
// field, labels and progress bar) and tells the accessibility bus what changes.
//
// The window thread builds copies of what a screen reader may ask after every paint, when texts,
// states, pages and places are current, and tells what changed since the last copy as events
// (pages shown and hidden, focus, check state, progress, texts); readers keep caches that only
// these events update. The controls' reports of focus, check and value changes make sure a paint
// follows. The connection's own thread serves the bus from the copies and sends the events once
// the copy that explains them is in place. An action asked for on the bus comes back to
// the window thread as a posted message; there, where the controls are current, it is judged as
// a mouse click would be (a control on a page no longer shown, a disabled one, or one under a
// modal dialog is refused), the verdict goes back to the reader, and an accepted action runs the
// control's click.
//
// The connection asks the session and joins the accessibility bus on its own thread, so the
// windows are drawn without waiting for it; the bridge publishes its first copy when the
// connection says it has joined, and does no work at all once the connection is down.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/accessibility/accessible_event.h"
#include "ui/accessibility/accessible_node.h"
#include "ui/accessibility/session_accessibility.h"
#include "ui/accessibility_events.h"

namespace SkinUI {

class AtspiConnection;
class CControl;
class SkinWindowBase;

class AccessibilityBridge final : public IAccessibilityEvents {
 public:
  // The message that hands an action to the window thread.
  static constexpr uint32_t kActionMessage = 0x8A11;
  // The message that tells the window thread the connection has joined the bus or is down.
  static constexpr uint32_t kConnectionMessage = 0x8A12;

  // Starts the bridge for the calling (window) thread and installs it as the thread's observer,
  // unless the request turns accessibility off (null, and nothing running). Whether the session
  // wants it and where its accessibility bus is are asked without waiting: the bridge comes up
  // when the answer arrives.
  static std::unique_ptr<AccessibilityBridge> Start(AccessibilityRequest request, std::string applicationName);
  ~AccessibilityBridge() override;
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

  // The thread's bridge, or null.
  static AccessibilityBridge* Current();

  // A window of the thread appeared (`dialog`: a modal dialog of another window) or goes away.
  void AddWindow(SkinWindowBase& window, bool dialog);
  void RemoveWindow(SkinWindowBase& window);

  // IAccessibilityEvents
  void FocusChanged(CControl& control) override;
  void CheckedChanged(CControl& control) override;
  void ValueChanged(CControl& control) override;
  void WindowPainted(SkinWindowBase& window) override;
  bool HandleMessage(SkinWindowBase& window, uint32_t message) override;

 private:
  struct WindowRecord {
    SkinWindowBase* window = nullptr;
    bool dialog = false;
    AccessibleId frameId = 0;
    // Every control that has an object, by the number it keeps while it exists.
    std::map<const CControl*, AccessibleId> ids;
    // Windows join the tree at their first paint, laid out.
    bool painted = false;
  };

  struct QueuedAction {
    uint64_t windowId;
    AccessibleId node;
    uint64_t ticket;
  };

  AccessibilityBridge() = default;
  // Bus thread: hands the action to the node's window thread; false when refused at once.
  bool QueueAction(const AccessibleNode& node, uint64_t ticket);
  // Bus thread: has the window thread look at the connection's state (see Follow).
  void WakeWindowThread();
  // Window thread: catches up with the connection. True while the bridge is to publish; the
  // first time after the connection joined, everything is to be published.
  bool Follow();
  // Window thread: whether copies and events are made now.
  bool Serving() const;
  // Window thread: settles the action's ticket with whether the window allows it now, and runs
  // it when it does.
  void RunAction(SkinWindowBase& window, const QueuedAction& action);
  // The control numbered `id` on the window while it is in the window's tree; null otherwise.
  CControl* ControlOf(SkinWindowBase& window, AccessibleId id);
  WindowRecord* RecordOf(const SkinWindowBase* window);
  // The control's number, given on first use; 0 for a control of no registered window.
  AccessibleId IdOf(const CControl& control);
  // Copies every window's objects and publishes them with the queued events.
  void Publish();
  void CollectWindow(WindowRecord& record, AccessibleNodes& nodes);
  // The events that tell a reader's cache what changed between two copies of an object.
  void QueueChanges(const AccessibleNode& before, const AccessibleNode& now);
  void Queue(AccessibleEvent event);

  std::string applicationName_;
  std::unique_ptr<AtspiConnection> bus_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::vector<AccessibleEvent> events_;
  // The copy last published, to tell what changed.
  AccessibleNodes published_;
  AccessibleId nextId_ = 1;
  bool joined_ = false;
  bool stopped_ = false;

  // Shared with the bus thread: the windows actions may go to, and the actions on their way.
  std::mutex actionsLock_;
  std::map<uint64_t, SkinWindowBase*> liveWindows_;
  std::deque<QueuedAction> actions_;
};

}  // namespace SkinUI
