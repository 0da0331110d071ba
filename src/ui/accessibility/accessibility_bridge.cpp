#include "ui/accessibility/accessibility_bridge.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/accessibility/atspi_connection.h"
#include "ui/accessibility/atspi_names.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/edit.h"
#include "ui/frame_shadow.h"
#include "ui/progress.h"
#include "ui/skin_window.h"
#include "utils/log.h"

namespace SkinUI {
namespace {

using Atspi::StateBit;

int Scaled(int units, double scale) { return static_cast<int>(std::lround(units * scale)); }

// What a control is to a screen reader, or false for the ones it doesn't hear about (layouts,
// spacers, images without text).
bool Describe(CControl& control, AccessibleNode& node) {
  node.name = control.GetText().empty() ? control.GetToolTip() : control.GetText();
  if (auto* box = dynamic_cast<CCheckBoxControl*>(&control)) {
    node.role = Atspi::kRoleCheckBox;
    node.action = "toggle";
    node.states |= StateBit(Atspi::kStateCheckable);
    if (box->IsSelected()) node.states |= StateBit(Atspi::kStateChecked);
  } else if (auto* progress = dynamic_cast<CProgressControl*>(&control)) {
    node.role = Atspi::kRoleProgressBar;
    node.hasValue = true;
    node.value = progress->GetValue();
    node.minimum = progress->GetMinValue();
    node.maximum = progress->GetMaxValue();
    node.states |= StateBit(Atspi::kStateHorizontal);
  } else if (dynamic_cast<CEditControl*>(&control)) {
    node.role = Atspi::kRoleEntry;
    node.hasText = true;
    node.states |= StateBit(Atspi::kStateEditable) | StateBit(Atspi::kStateSingleLine);
  } else if (dynamic_cast<CButtonControl*>(&control)) {
    node.role = Atspi::kRolePushButton;
    node.action = "press";
  } else if (dynamic_cast<CLabelControl*>(&control) && !node.name.empty()) {
    node.role = Atspi::kRoleLabel;
  } else {
    return false;
  }
  return true;
}

// Compares pointers only: `control` may be one that has left the tree and is gone.
bool IsInTree(const CControl* root, const CControl* control) {
  if (!root) return false;
  if (root == control) return true;
  if (const auto* container = dynamic_cast<const CContainer*>(root)) {
    for (size_t i = 0; i < container->GetCount(); ++i)
      if (IsInTree(container->GetItemAt(i), control)) return true;
  }
  return false;
}

// Shown and enabled, and so is every container it is in: a page of a tab layout hides its
// controls by hiding itself.
bool IsShownAndEnabled(const CControl& control) {
  for (const CControl* at = &control; at; at = at->GetParent())
    if (!at->IsVisible() || !at->IsEnabled()) return false;
  return true;
}

AccessibleEvent StateEvent(AccessibleId source, const char* state, bool on) {
  AccessibleEvent event;
  event.source = source;
  event.interface = Atspi::kEventObject;
  event.member = "StateChanged";
  event.kind = state;
  event.detail1 = on ? 1 : 0;
  return event;
}

AccessibleEvent ChildrenEvent(AccessibleId parent, const char* change, size_t index, AccessibleId child) {
  AccessibleEvent event;
  event.source = parent;
  event.interface = Atspi::kEventObject;
  event.member = "ChildrenChanged";
  event.kind = change;
  event.detail1 = static_cast<int>(index);
  event.data = AccessibleEvent::Data::Object;
  event.object = child;
  return event;
}

AccessibleEvent PropertyEvent(AccessibleId source, const char* property, AccessibleEvent::Data data) {
  AccessibleEvent event;
  event.source = source;
  event.interface = Atspi::kEventObject;
  event.member = "PropertyChange";
  event.kind = property;
  event.data = data;
  return event;
}

AccessibleEvent WindowEvent(AccessibleId frame, const char* member) {
  AccessibleEvent event;
  event.source = frame;
  event.interface = Atspi::kEventWindow;
  event.member = member;
  return event;
}

}  // namespace

std::unique_ptr<AccessibilityBridge> AccessibilityBridge::Start(AccessibilityRequest request,
                                                                std::string applicationName) {
  if (request == AccessibilityRequest::Off) return nullptr;
  std::unique_ptr<AccessibilityBridge> bridge(new AccessibilityBridge());
  bridge->applicationName_ = std::move(applicationName);
  AccessibilityBridge* raw = bridge.get();
  bridge->bus_ = AtspiConnection::Start(
      request, bridge->applicationName_,
      [raw](const AccessibleNode& node, uint64_t ticket) { return raw->QueueAction(node, ticket); },
      [raw] { raw->WakeWindowThread(); });
  if (!bridge->bus_) return nullptr;
  AccessibilityEventsSlot() = raw;
  return bridge;
}

AccessibilityBridge::~AccessibilityBridge() {
  if (AccessibilityEventsSlot() == this) AccessibilityEventsSlot() = nullptr;
  {
    // The windows may be going away with the bridge: the bus thread posts to none of them now.
    std::lock_guard<std::mutex> hold(actionsLock_);
    liveWindows_.clear();
    actions_.clear();
  }
  // The bus thread goes first: it may be handing on an action. Actions still waiting for a
  // verdict are refused as it goes.
  bus_.reset();
}

AccessibilityBridge* AccessibilityBridge::Current() {
  return dynamic_cast<AccessibilityBridge*>(AccessibilityEvents());
}

void AccessibilityBridge::AddWindow(SkinWindowBase& window, bool dialog) {
  if (RecordOf(&window)) return;
  auto record = std::make_unique<WindowRecord>();
  record->window = &window;
  record->dialog = dialog;
  record->frameId = nextId_++;
  windows_.push_back(std::move(record));
  {
    std::lock_guard<std::mutex> hold(actionsLock_);
    if (window.WindowId() != 0) liveWindows_[window.WindowId()] = &window;
  }
}

void AccessibilityBridge::RemoveWindow(SkinWindowBase& window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const std::unique_ptr<WindowRecord>& record) {
    return record->window == &window;
  });
  if (found == windows_.end()) return;
  const AccessibleId frame = (*found)->frameId;
  const bool painted = (*found)->painted;
  windows_.erase(found);
  // Its actions on their way are refused: the reader learns they did nothing.
  std::vector<uint64_t> refused;
  {
    std::lock_guard<std::mutex> hold(actionsLock_);
    liveWindows_.erase(window.WindowId());
    std::erase_if(actions_, [&](const QueuedAction& action) {
      if (action.windowId != window.WindowId()) return false;
      refused.push_back(action.ticket);
      return true;
    });
  }
  for (uint64_t ticket : refused) bus_->Decide(ticket, false);
  if (!painted || !Serving()) return;
  const auto before = published_.find(frame);
  if (before != published_.end() && (before->second.states & StateBit(Atspi::kStateActive)))
    Queue(WindowEvent(frame, "Deactivate"));
  Queue(WindowEvent(frame, "Destroy"));
  // The application's children change with the next copy.
  Publish();
}

AccessibilityBridge::WindowRecord* AccessibilityBridge::RecordOf(const SkinWindowBase* window) {
  for (const std::unique_ptr<WindowRecord>& record : windows_)
    if (record->window == window) return record.get();
  return nullptr;
}

AccessibleId AccessibilityBridge::IdOf(const CControl& control) {
  WindowRecord* record = RecordOf(control.GetWindow());
  if (!record) return 0;
  const auto [entry, added] = record->ids.try_emplace(&control, nextId_);
  if (added) ++nextId_;
  return entry->second;
}

void AccessibilityBridge::Queue(AccessibleEvent event) {
  if (Serving()) events_.push_back(std::move(event));
}

// The copy made at the next paint tells these changes; each makes sure that paint comes, even
// for a control whose change draws nothing (a hidden page's).
void AccessibilityBridge::FocusChanged(CControl& control) {
  if (Serving()) control.Invalidate();
}

void AccessibilityBridge::CheckedChanged(CControl& control) {
  if (Serving()) control.Invalidate();
}

void AccessibilityBridge::ValueChanged(CControl& control) {
  if (Serving()) control.Invalidate();
}

void AccessibilityBridge::WindowPainted(SkinWindowBase& window) {
  WindowRecord* record = RecordOf(&window);
  if (!record) return;
  record->painted = true;
  if (Follow()) Publish();
}

bool AccessibilityBridge::HandleMessage(SkinWindowBase& window, uint32_t message) {
  if (message == kConnectionMessage) {
    if (Follow()) Publish();
    return true;
  }
  if (message != kActionMessage) return false;
  std::optional<QueuedAction> action;
  {
    std::lock_guard<std::mutex> hold(actionsLock_);
    const auto found = std::find_if(actions_.begin(), actions_.end(),
                                    [&](const QueuedAction& queued) { return queued.windowId == window.WindowId(); });
    if (found == actions_.end()) return true;
    action = *found;
    actions_.erase(found);
  }
  RunAction(window, *action);
  return true;
}

void AccessibilityBridge::RunAction(SkinWindowBase& window, const QueuedAction& action) {
  auto* button = dynamic_cast<CButtonControl*>(ControlOf(window, action.node));
  // The copy the reader acted on may be older than what the window shows now. As a mouse click:
  // nothing while a modal dialog holds the window or it closes, nothing on a control that has
  // left the tree, and nothing on one that is hidden or disabled, itself or by a container.
  const bool allowed = button && window.IsInputEnabled() && !window.IsClosing() && IsShownAndEnabled(*button);
  // The reader hears the verdict before the click runs: a click may open a modal dialog whose
  // loop returns only when it closes. A ticket withdrawn meanwhile was answered "refused".
  if (!bus_->Decide(action.ticket, allowed) || !allowed) return;
  button->Activate();
}

CControl* AccessibilityBridge::ControlOf(SkinWindowBase& window, AccessibleId id) {
  const WindowRecord* record = RecordOf(&window);
  if (!record) return nullptr;
  const auto found =
      std::find_if(record->ids.begin(), record->ids.end(), [id](const auto& entry) { return entry.second == id; });
  if (found == record->ids.end() || !IsInTree(window.Root(), found->first)) return nullptr;
  return const_cast<CControl*>(found->first);
}

bool AccessibilityBridge::QueueAction(const AccessibleNode& node, uint64_t ticket) {
  const uint64_t needed = StateBit(Atspi::kStateEnabled) | StateBit(Atspi::kStateShowing);
  if (node.action.empty() || (node.states & needed) != needed) return false;
  std::lock_guard<std::mutex> hold(actionsLock_);
  const auto window = liveWindows_.find(node.windowId);
  if (window == liveWindows_.end()) return false;
  actions_.push_back({node.windowId, node.id, ticket});
  if (window->second->PostMessage(kActionMessage)) return true;
  actions_.pop_back();
  return false;
}

void AccessibilityBridge::WakeWindowThread() {
  // Any window of the thread will do; without one, the first paint of the first window catches up.
  std::lock_guard<std::mutex> hold(actionsLock_);
  if (!liveWindows_.empty()) liveWindows_.begin()->second->PostMessage(kConnectionMessage);
}

bool AccessibilityBridge::Follow() {
  if (stopped_) return false;
  switch (bus_->CurrentState()) {
    case AtspiConnection::State::Asking:
      return false;
    case AtspiConnection::State::Joined:
      joined_ = true;
      return true;
    case AtspiConnection::State::Down:
      break;
  }
  // Nothing is exposed any more, and nothing will be: no copies, no events from now on, and the
  // controls' reports cost the thread one check again, as with no bridge at all. The bus thread
  // has ended, so nothing else refers to the windows.
  stopped_ = true;
  if (joined_) Utils::LogText("accessibility: the bridge stops, the windows are no longer exposed");
  if (AccessibilityEventsSlot() == this) AccessibilityEventsSlot() = nullptr;
  {
    std::lock_guard<std::mutex> hold(actionsLock_);
    liveWindows_.clear();
    actions_.clear();
  }
  windows_.clear();
  events_.clear();
  published_.clear();
  return false;
}

bool AccessibilityBridge::Serving() const { return joined_ && !stopped_; }

void AccessibilityBridge::CollectWindow(WindowRecord& record, AccessibleNodes& nodes) {
  SkinWindowBase& window = *record.window;
  const double scale = window.Scale();
  // Real hosts know where the window is on the screen; a headless one puts it at the origin.
  Rect screen;
  if (const auto* placed = dynamic_cast<const IShadowParent*>(window.Host())) screen = placed->ScreenRect();
  if (screen.IsEmpty()) screen = {0, 0, Scaled(window.ClientSize().cx, scale), Scaled(window.ClientSize().cy, scale)};
  const Point origin{screen.left, screen.top};

  AccessibleNode frame;
  frame.id = record.frameId;
  frame.parent = kApplicationId;
  frame.role = record.dialog ? Atspi::kRoleDialog : Atspi::kRoleFrame;
  frame.name = window.Title();
  frame.windowId = window.WindowId();
  frame.windowOrigin = origin;
  frame.extents = {0, 0, screen.Width(), screen.Height()};
  frame.states = StateBit(Atspi::kStateEnabled) | StateBit(Atspi::kStateSensitive) | StateBit(Atspi::kStateVisible) |
                 StateBit(Atspi::kStateShowing);
  if (window.IsInputEnabled() && !window.IsClosing()) frame.states |= StateBit(Atspi::kStateActive);
  if (record.dialog) frame.states |= StateBit(Atspi::kStateModal);

  // Pass 1: the controls a screen reader hears about, in the order of the tree. The visible ones
  // are the frame's children; a hidden control (and everything in it, such as the other pages of
  // a tab layout) keeps its object, not showing, so a reader holding it gets answers, not errors.
  struct Pending {
    CControl* control;
    bool shown;
  };
  std::vector<Pending> stack;
  if (window.Root()) stack.push_back({window.Root(), true});
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    CControl* control = next.control;
    const bool shown = next.shown && control->IsVisible();
    AccessibleNode node;
    if (Describe(*control, node)) {
      node.id = IdOf(*control);
      node.parent = frame.id;
      node.accessibleId = control->GetName();
      node.windowId = frame.windowId;
      node.windowOrigin = origin;
      const Rect& pos = control->GetPos();
      node.extents = {Scaled(pos.left, scale), Scaled(pos.top, scale), Scaled(pos.right, scale),
                      Scaled(pos.bottom, scale)};
      if (shown) node.states |= StateBit(Atspi::kStateVisible) | StateBit(Atspi::kStateShowing);
      if (control->IsEnabled()) node.states |= StateBit(Atspi::kStateEnabled) | StateBit(Atspi::kStateSensitive);
      if (control->IsFocusable()) node.states |= StateBit(Atspi::kStateFocusable);
      if (window.GetFocus() == control) node.states |= StateBit(Atspi::kStateFocused);
      if (shown) frame.children.push_back(node.id);
      nodes.emplace(node.id, std::move(node));
      continue;
    }
    if (const auto* container = dynamic_cast<const CContainer*>(control)) {
      for (size_t i = container->GetCount(); i-- > 0;) stack.push_back({container->GetItemAt(i), shown});
    }
  }

  nodes.emplace(frame.id, std::move(frame));
}

void AccessibilityBridge::Publish() {
  if (!Serving()) return;
  AccessibleNodes nodes;
  AccessibleNode application;
  application.id = kApplicationId;
  application.role = Atspi::kRoleApplication;
  application.name = applicationName_;
  for (const std::unique_ptr<WindowRecord>& record : windows_) {
    if (!record->painted) continue;
    application.children.push_back(record->frameId);
    CollectWindow(*record, nodes);
  }
  nodes.emplace(kApplicationId, std::move(application));
  for (const auto& [id, now] : nodes) {
    const auto before = published_.find(id);
    if (before != published_.end()) {
      QueueChanges(before->second, now);
    } else if (now.role == Atspi::kRoleFrame || now.role == Atspi::kRoleDialog) {
      Queue(WindowEvent(id, "Create"));
      if (now.states & StateBit(Atspi::kStateActive)) Queue(WindowEvent(id, "Activate"));
    }
  }
  published_ = nodes;
  std::vector<AccessibleEvent> events;
  events.swap(events_);
  bus_->Publish(std::move(nodes), std::move(events));
}

void AccessibilityBridge::QueueChanges(const AccessibleNode& before, const AccessibleNode& now) {
  // Children: a page change hides some controls and shows others; a window comes or goes.
  for (size_t i = 0; i < before.children.size(); ++i) {
    const AccessibleId child = before.children[i];
    if (std::find(now.children.begin(), now.children.end(), child) == now.children.end())
      Queue(ChildrenEvent(now.id, "remove", i, child));
  }
  for (size_t i = 0; i < now.children.size(); ++i) {
    const AccessibleId child = now.children[i];
    if (std::find(before.children.begin(), before.children.end(), child) == before.children.end())
      Queue(ChildrenEvent(now.id, "add", i, child));
  }
  static constexpr struct {
    Atspi::State state;
    const char* name;
  } kTold[] = {{Atspi::kStateActive, "active"},       {Atspi::kStateChecked, "checked"},
               {Atspi::kStateEnabled, "enabled"},     {Atspi::kStateSensitive, "sensitive"},
               {Atspi::kStateFocusable, "focusable"}, {Atspi::kStateFocused, "focused"},
               {Atspi::kStateVisible, "visible"},     {Atspi::kStateShowing, "showing"}};
  for (const auto& told : kTold) {
    const bool was = before.states & StateBit(told.state);
    const bool is = now.states & StateBit(told.state);
    if (was != is) Queue(StateEvent(now.id, told.name, is));
  }
  const bool focused = now.states & StateBit(Atspi::kStateFocused);
  if (focused && !(before.states & StateBit(Atspi::kStateFocused))) {
    AccessibleEvent focus;
    focus.source = now.id;
    focus.interface = Atspi::kEventFocus;
    focus.member = "Focus";
    Queue(std::move(focus));
  }
  const bool active = now.states & StateBit(Atspi::kStateActive);
  if (active != static_cast<bool>(before.states & StateBit(Atspi::kStateActive)) &&
      (now.role == Atspi::kRoleFrame || now.role == Atspi::kRoleDialog)) {
    Queue(WindowEvent(now.id, active ? "Activate" : "Deactivate"));
  }
  if (now.name != before.name) {
    AccessibleEvent name = PropertyEvent(now.id, "accessible-name", AccessibleEvent::Data::Text);
    name.text = now.name;
    Queue(std::move(name));
  }
  if (now.hasValue && now.value != before.value) {
    AccessibleEvent value = PropertyEvent(now.id, "accessible-value", AccessibleEvent::Data::Double);
    value.number = now.value;
    Queue(std::move(value));
  }
}

}  // namespace SkinUI
