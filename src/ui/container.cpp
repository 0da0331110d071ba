/*
 * Containers own their children through unique_ptr and pass the window, painting, hit testing and
 * name lookup down the tree. Add joins a child to this container's window and asks the window for
 * a layout. SetPos lays the children out again through the virtual LayoutChildren: the base gives
 * every visible child the whole rectangle, the box layouts hand the children to LayoutBox, and the
 * tab layout positions one page. The tab layout keeps current_ as its only visible page, set when
 * joined with init and changed by SelectItem.
 */
#include "ui/container.h"

#include "ui/attribute_values.h"
#include "ui/canvas.h"
#include "ui/skin_window.h"

namespace SkinUI {

void* CContainer::GetInterface(std::string_view name) {
  return name == "Container" ? this : CControl::GetInterface(name);
}

CControl* CContainer::Add(std::unique_ptr<CControl> child) {
  if (!child) return nullptr;
  CControl* added = child.get();
  children_.push_back(std::move(child));
  // The child's DoInit runs only when this container already has a window. Otherwise init is
  // false, and the child just records a null window and this parent.
  added->SetWindow(window_, this, window_ != nullptr);
  NeedParentUpdate();
  return added;
}

int CContainer::GetItemIndex(const CControl* child) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return static_cast<int>(i);
  }
  // The search covers direct children only, so a grandchild also gives -1.
  return -1;
}

// These are non-owning pointers for LayoutBox; ownership stays in children_.
std::vector<CControl*> CContainer::ChildPointers() const {
  std::vector<CControl*> out;
  out.reserve(children_.size());
  for (const auto& child : children_) out.push_back(child.get());
  return out;
}

void CContainer::SetPos(const Rect& rect) {
  CControl::SetPos(rect);
  LayoutChildren();
}

void CContainer::LayoutChildren() {
  for (const auto& child : children_) {
    // Visible children are stacked over the same rectangle. Hidden ones keep their old position.
    if (child->IsVisible()) child->SetPos(pos_);
  }
}

void CContainer::DoPaint(Canvas& canvas, const Rect& dirty) {
  // The children are clipped to the overlap and receive it as their dirty area, so each one skips
  // what lies outside this container.
  const Rect area = pos_.Intersect(dirty);
  if (area.IsEmpty()) return;
  CControl::DoPaint(canvas, dirty);
  canvas.PushClip(area);
  for (const auto& child : children_) {
    if (child->IsVisible()) child->DoPaint(canvas, area);
  }
  canvas.PopClip();
}

CControl* CContainer::FindControlAt(Point pt) {
  if (!visible_ || !pos_.Contains(pt)) return nullptr;
  // Later children paint over earlier ones, so they are asked first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (CControl* found = (*it)->FindControlAt(pt)) return found;
  }
  // With mouse disabled, the container returns null, so its parent goes on to test earlier
  // siblings, while the container's own children can still be hit.
  return mouseEnabled_ ? this : nullptr;
}

CControl* CContainer::FindControlByName(std::string_view name) {
  // The search is depth-first with this control first, and the first match wins.
  if (name_ == name) return this;
  for (const auto& child : children_) {
    if (CControl* found = child->FindControlByName(name)) return found;
  }
  return nullptr;
}

void CContainer::SetWindow(SkinWindowBase* window, CContainer* parent, bool init) {
  CControl::SetWindow(window, parent, init);
  for (const auto& child : children_) child->SetWindow(window, this, init);
}

void CHorizontalLayout::LayoutChildren() { LayoutBox(BoxAxis::Horizontal, pos_, ChildPointers()); }

void CVerticalLayout::LayoutChildren() { LayoutBox(BoxAxis::Vertical, pos_, ChildPointers()); }

void* CTabLayout::GetInterface(std::string_view name) {
  return name == "TabLayout" ? this : CContainer::GetInterface(name);
}

bool CTabLayout::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selectedid") {
    // The value is only stored here; SetWindow with init applies it.
    initial_ = ParseInt(value);
  } else {
    return CContainer::SetAttribute(name, value);
  }
  return true;
}

void CTabLayout::SetWindow(SkinWindowBase* window, CContainer* parent, bool init) {
  CContainer::SetWindow(window, parent, init);
  if (!init) return;
  // Initially the first page (or the one "selectedid" names) shows, without a notification.
  current_ = -1;
  // Any index outside the pages falls back to 0. For example, "selectedid" 5 with three pages
  // shows page 0, and a negative value does too.
  const int first = (initial_ >= 0 && initial_ < static_cast<int>(children_.size())) ? initial_ : 0;
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->SetVisible(static_cast<int>(i) == first);
  if (!children_.empty()) current_ = first;
}

void CTabLayout::LayoutChildren() {
  // A current_ of -1 converts to the largest size_t, so GetItemAt returns null and no page is
  // positioned.
  CControl* page = GetItemAt(static_cast<size_t>(current_));
  if (page && page->IsVisible()) page->SetPos(pos_);
}

bool CTabLayout::SelectItem(int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(children_.size())) return false;
  // Selecting the current page returns true without laying out or notifying.
  if (index == current_) return true;
  const int old = current_;
  current_ = index;
  // Visibility changes before the layout, because LayoutChildren positions only a visible page.
  // Hiding a page also takes focus from anything inside it.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->SetVisible(static_cast<int>(i) == index);
  LayoutChildren();
  Invalidate();
  if (notify) Notify("tabselect", current_, old);
  return true;
}

}  // namespace SkinUI
