/*
 * Sends a window's mouse, key and text input to the controls of the tree under root_, keeping
 * three raw pointers: hot_ (under the pointer), captured_ (where the button went down) and focus_.
 * Mouse events go to the captured control while there is one, otherwise to the hot control, with
 * MouseLeave and MouseEnter when hot changes; keys and text go to focus_. Each pointer is cleared
 * before the event that announces its change is sent, so handlers see the new state. Forget must
 * be called before a control is destroyed so none of the pointers is left dangling.
 */
#include "ui/input_router.h"

#include <algorithm>
#include <vector>

#include "ui/container.h"

namespace SkinUI {
namespace {

bool IsAncestorOrSelf(const CControl* ancestor, const CControl* control) {
  // Walks the parent chain up from control; a null control gives false.
  for (const CControl* c = control; c; c = c->GetParent()) {
    if (c == ancestor) return true;
  }
  return false;
}

// Depth-first, parent before children; an invisible control hides its whole subtree. The resulting
// order is the Tab order.
void CollectFocusable(CControl* control, std::vector<CControl*>& out) {
  if (!control->IsVisible()) return;
  if (control->IsFocusable()) out.push_back(control);
  if (!control->IsContainer()) return;
  auto* container = static_cast<CContainer*>(control);
  for (size_t i = 0; i < container->GetCount(); ++i) CollectFocusable(container->GetItemAt(i), out);
}

}  // namespace

void InputRouter::SetRoot(CControl* root) {
  root_ = root;
  hot_ = captured_ = focus_ = nullptr;
}

void InputRouter::Send(CControl* control, ControlEvent& event) {
  if (control) control->DoEvent(event);
}

void InputRouter::MouseMove(Point pt, unsigned modifiers) {
  lastMouse_ = pt;
  // While captured, hot tracking pauses; MouseUp's MouseMove catches it up.
  if (captured_) {
    ControlEvent move{EventType::MouseMove, pt};
    move.modifiers = modifiers;
    Send(captured_, move);
    return;
  }
  CControl* now = root_ ? root_->FindControlAt(pt) : nullptr;
  if (now != hot_) {
    if (CControl* old = hot_) {
      // Cleared before MouseLeave so a handler asking Hot() sees no control; MouseEnter to a null
      // control is dropped by Send.
      hot_ = nullptr;
      ControlEvent leave{EventType::MouseLeave, pt};
      Send(old, leave);
    }
    hot_ = now;
    ControlEvent enter{EventType::MouseEnter, pt};
    Send(hot_, enter);
  }
  ControlEvent move{EventType::MouseMove, pt};
  move.modifiers = modifiers;
  Send(hot_, move);
}

void InputRouter::MouseDown(Point pt, unsigned modifiers) {
  // Brings hot up to date and sends the move before the press.
  MouseMove(pt, modifiers);
  SetFocusMarkShown(false);
  CControl* control = root_ ? root_->FindControlAt(pt) : nullptr;
  if (!control) return;
  // Pressing a non-focusable control takes the focus away from any control.
  SetFocus(control->IsFocusable() ? control : nullptr);
  if (!root_ || root_->FindControlAt(pt) != control) return;  // focus handling changed the tree
  // Capture holds until MouseUp or Forget.
  captured_ = control;
  ControlEvent down{EventType::ButtonDown, pt};
  down.modifiers = modifiers;
  Send(control, down);
}

void InputRouter::MouseUp(Point pt, unsigned modifiers) {
  lastMouse_ = pt;
  CControl* control = captured_;
  // Capture is released before ButtonUp, so the following MouseMove hit-tests again.
  captured_ = nullptr;
  if (!control) return;
  ControlEvent up{EventType::ButtonUp, pt};
  up.modifiers = modifiers;
  Send(control, up);
  // The pointer may have left the control while it held the capture.
  MouseMove(pt, modifiers);
}

void InputRouter::MouseLeave() {
  if (captured_) return;  // the control that holds the mouse sees where the button comes up
  if (CControl* old = hot_) {
    hot_ = nullptr;
    ControlEvent leave{EventType::MouseLeave, lastMouse_};
    Send(old, leave);
  }
}

void InputRouter::KeyDown(Key key, unsigned modifiers, char32_t character) {
  // Tab with Ctrl or Alt goes to the focused control like any other key.
  if (key == Key::Tab && (modifiers & (kModCtrl | kModAlt)) == 0) {
    MoveFocus((modifiers & kModShift) == 0);
    return;
  }
  ControlEvent event{EventType::KeyDown};
  event.key = key;
  event.modifiers = modifiers;
  event.character = character;
  Send(focus_, event);
}

void InputRouter::TextInput(std::string_view text) {
  if (text.empty()) return;
  ControlEvent event{EventType::TextInput};
  event.text = std::string(text);
  Send(focus_, event);
}

void InputRouter::TextEditing(std::string_view text, int cursor) {
  ControlEvent event{EventType::TextEditing};
  event.text = std::string(text);
  event.cursor = cursor;
  Send(focus_, event);
}

void InputRouter::SetFocus(CControl* control) {
  if (control == focus_) return;
  if (CControl* old = focus_) {
    // Cleared before KillFocus so the handler sees no focus; SetFocus(nullptr) then sends SetFocus
    // to nobody.
    focus_ = nullptr;
    ControlEvent kill{EventType::KillFocus};
    Send(old, kill);
  }
  focus_ = control;
  ControlEvent set{EventType::SetFocus};
  Send(focus_, set);
}

bool InputRouter::MoveFocus(bool forward) {
  std::vector<CControl*> order;
  if (root_) CollectFocusable(root_, order);
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), focus_);
  size_t next;
  // When the focus is null or not in the list (hidden or not focusable), forward starts at the
  // first control and backward at the last.
  if (it == order.end()) {
    next = forward ? 0 : order.size() - 1;
  } else {
    const size_t at = static_cast<size_t>(it - order.begin());
    // Wraps around: with three controls, backward from index 0 gives (0+3-1)%3 = 2.
    next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  // Turned on before the focus moves, so any repaint it causes reaches the control losing the
  // focus.
  SetFocusMarkShown(true);
  SetFocus(order[next]);
  return true;
}

void InputRouter::SetFocusMarkShown(bool shown) {
  if (focusMarkShown_ == shown) return;
  focusMarkShown_ = shown;
  // Only the focused control draws the mark, so only it is repainted.
  if (focus_) focus_->Invalidate();
}

void InputRouter::Forget(const CControl* control) {
  // Ancestor checks, so forgetting a container also clears any of its descendants held here.
  if (IsAncestorOrSelf(control, hot_)) hot_ = nullptr;
  if (IsAncestorOrSelf(control, captured_)) captured_ = nullptr;
  if (IsAncestorOrSelf(control, focus_)) focus_ = nullptr;
  if (control == root_) root_ = nullptr;
}

}  // namespace SkinUI
