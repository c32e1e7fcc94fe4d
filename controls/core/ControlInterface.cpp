// The control interface over panels, report items, windowless elements and components.
#include "controls/core/ControlInterface.h"

#include "controls/core/SizeEditor.h"

#include <unordered_map>

#include "controls/forms/ZnScrollBars.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Being noreturn, it can end functions such as GetInnerRect and GetSelected that have no value to
// give.
[[noreturn]] void NotSupported() { RaiseError("Не поддерживается"_cp); }

// The tag references of components, each forgotten when its component is destroyed.
class TTagReferences : public TComponent {
  ZN_CLASS(TTagReferences, TComponent)

 public:
  // Looks up without inserting, so asking about an unknown component answers null and leaves no
  // entry or notification behind.
  TObject* Get(TComponent* component) const {
    auto it = references_.find(component);
    return it != references_.end() ? it->second : nullptr;
  }
  void Set(TComponent* component, TObject* object) {
    if (object == nullptr) {
      // The notification is given up only when an entry existed, which pairs it with the single
      // request made below.
      if (references_.erase(component) != 0) RemoveFreeNotification(component);
      return;
    }
    // Asked for on the first entry only. Storing A, then B, then null for one component makes one
    // request and one removal.
    if (references_.find(component) == references_.end()) FreeNotification(component);
    references_[component] = object;
  }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    // The address may be reused by a later component, which would then read the old reference if
    // the entry stayed. Erasing a component that has no entry does nothing.
    if (operation == opRemove) references_.erase(component);
    TComponent::Notification(component, operation);
  }

 private:
  std::unordered_map<TComponent*, TObject*> references_;
};

// Lives as long as the program: components may be destroyed at any time before its end.
TTagReferences& TagReferences() {
  // Created on first use and never deleted, so no static destructor can take it away from
  // components that go late.
  static TTagReferences* references = new TTagReferences();
  return *references;
}

}  // namespace

// This and the three casts below find the element's kind anew on each call, so Element may be
// changed at any time. A null Element gives null from all four.
TZnCustomPanel* TControlInterface::Panel() const { return dynamic_cast<TZnCustomPanel*>(Element); }

// The interface is no base of TObject, so the cast goes through the object's real type. A report
// item also answers WindowlessElement, which is how SetVisible and the tag methods reach it.
IZnReportItemElement* TControlInterface::ReportItem() const {
  return dynamic_cast<IZnReportItemElement*>(Element);
}

TZnObject* TControlInterface::WindowlessElement() const { return dynamic_cast<TZnObject*>(Element); }

TComponent* TControlInterface::Component() const { return dynamic_cast<TComponent*>(Element); }

// --- Bounds ---

TRect TControlInterface::GetBoundsRect() const {
  // Other kinds, and no element at all, get an empty rectangle here, whereas GetInnerRect raises
  // for them.
  if (TZnCustomPanel* panel = Panel()) return panel->BoundsRect();
  if (IZnReportItemElement* item = ReportItem()) return item->GetItemRect();
  return TRect{0, 0, 0, 0};
}

void TControlInterface::SetBoundsRect(const TRect& rect) {
  if (TZnCustomPanel* panel = Panel()) {
    panel->SetBoundsRect(rect);
  } else if (IZnReportItemElement* item = ReportItem()) {
    item->SetItemRect(rect);
  }
}

TRect TControlInterface::GetInnerRect() const {
  if (TZnCustomPanel* panel = Panel()) {
    // The inner area is that of the client panel, which may be a different control from the panel
    // itself; a client that is no control-set panel gives its plain client rectangle.
    TWinControl* client = panel->GetClientPanel();
    if (auto* clientPanel = dynamic_cast<TZnCustomPanel*>(client)) return clientPanel->GetInnerRect();
    return client->ClientRect();
  }
  if (IZnReportItemElement* item = ReportItem()) {
    const TRect r = item->GetItemRect();
    // Moved to the origin, as an inner rectangle is relative to the item: 10, 20, 110, 70 becomes
    // 0, 0, 100, 50.
    return TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top};
  }
  NotSupported();
}

// --- Signals ---

TSignal* TControlInterface::GetBoundsSignal() const {
  // The signal is the element's, not a copy, so the pointer must not outlive the element. Callers
  // have to expect null for the remaining kinds.
  if (TZnCustomPanel* panel = Panel()) return &panel->BoundsSignal();
  if (IZnReportItemElement* item = ReportItem()) return item->GetItemBoundsSignal();
  return nullptr;
}

TSignal* TControlInterface::GetClickSignal() const {
  if (TZnCustomPanel* panel = Panel()) {
    // A scroll panel hears the clicks of its client panel itself; a plain client panel
    // passes its mouse on to the container, whose own signal fires.
    TWinControl* source = dynamic_cast<TZnCustomScrollPanel*>(panel) != nullptr ? panel : panel->GetClientPanel();
    // Has to come before the wider cast below, which could otherwise answer the client panel's own
    // signal instead of the container's.
    if (dynamic_cast<TZnClientPanel*>(source) != nullptr) return &panel->ClickSignal();
    if (auto* sourcePanel = dynamic_cast<TZnCustomPanel*>(source)) return &sourcePanel->ClickSignal();
    return &panel->ClickSignal();
  }
  if (IZnReportItemElement* item = ReportItem()) return item->GetItemClickSignal();
  return nullptr;
}

// --- Design selection ---

bool TControlInterface::GetSelected() const {
  // No flag is kept for a panel: it counts as selected as long as it has a size editor.
  if (TZnCustomPanel* panel = Panel()) return panel->SizeEditor() != nullptr;
  if (IZnReportItemElement* item = ReportItem()) return item->GetItemSelected();
  NotSupported();
}

void TControlInterface::SetSelected(bool value) {
  if (TZnCustomPanel* panel = Panel()) {
    // Returning early keeps a multiple selection: with A and B selected, selecting A again leaves
    // B alone. Select has no such test and always makes the panel the only one.
    if (value == (panel->SizeEditor() != nullptr)) return;
    if (value) {
      panel->ShowSizeEditor(true);  // alone: the others are cleared
    } else {
      panel->HideSizeEditor();
    }
    return;
  }
  if (IZnReportItemElement* item = ReportItem()) {
    // Changes this item only; the other items of its page keep their state, unlike in Select.
    item->SetItemSelected(value);
    return;
  }
  NotSupported();
}

void TControlInterface::Select() {
  if (TZnCustomPanel* panel = Panel()) {
    panel->ShowSizeEditor(true);
    panel->SetFocus();
    return;
  }
  if (IZnReportItemElement* item = ReportItem()) {
    // Cleared first, since clearing afterwards would also deselect this item.
    item->ClearPageSelection();
    item->SetItemSelected(true);
    return;
  }
  NotSupported();
}

// --- Panel settings ---

TZnActionList* TControlInterface::GetActionList() const {
  if (TZnCustomPanel* panel = Panel()) return &panel->GetActionList();
  return nullptr;
}

void TControlInterface::SetEnabled(bool value) {
  if (TZnCustomPanel* panel = Panel()) panel->SetEnabled(value);
}

void TControlInterface::SetFocus() {
  if (TZnCustomPanel* panel = Panel()) panel->SetFocus();
}

void TControlInterface::SetHint(std::string_view text) {
  if (TZnCustomPanel* panel = Panel()) {
    // The text alone would not appear while the panel's hints are switched off.
    panel->SetShowHint(true);
    panel->SetHint(text);
  }
}

void TControlInterface::SetTabOrder(int32_t order) {
  if (TZnCustomPanel* panel = Panel()) panel->SetTabOrder(order);
}

// Report items need no branch of their own, because they are windowless elements and take the
// second one. Components that are no panels are left as they are.
void TControlInterface::SetVisible(bool value) {
  if (TZnCustomPanel* panel = Panel()) {
    panel->SetVisible(value);
  } else if (TZnObject* element = WindowlessElement()) {
    element->Properties().SetVisible(value);
  }
}

// --- Tag object ---

TObject* TControlInterface::GetTagObject() const {
  // Windowless elements carry the reference themselves; for components it lies in the shared
  // table.
  if (TZnObject* element = WindowlessElement()) return element->TagReference;
  if (TComponent* component = Component()) return TagReferences().Get(component);
  return nullptr;
}

void TControlInterface::SetTagObject(TObject* object) {
  const auto value = reinterpret_cast<intptr_t>(object);
  if (TZnObject* element = WindowlessElement()) {
    element->TagReference = object;
    element->TagObject = value;
    return;
  }
  if (TComponent* component = Component()) {
    TagReferences().Set(component, object);
    // Only controls have the numeric tag written; other components keep just the entry in the
    // table. A null object removes the entry and clears the tag.
    if (auto* control = dynamic_cast<TControl*>(component)) control->SetTag(value);
  }
}

}  // namespace zn
