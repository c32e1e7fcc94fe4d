/*
 * Carries a form's normal bounds, maximized flag and part states from one run to the next through
 * a TConfigStore. LoadControls records the class name, lets the base load, then opens the store
 * and calls LoadPlacement; the destructor asks StoreName again and calls SavePlacement. Both walk
 * ExpandedParts and find a part's value by PartKey, so a control that sits at another index when
 * loading gets a different key.
 */
#include "controls/forms/ZnStoredForm.h"

#include <algorithm>

#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr std::string_view kFormsChannel = "Forms";
// Stand-ins nest only this deep, so that a part that lists itself ends.
constexpr int32_t kMaxPartDepth = 16;

// Must run inside a catch handler: the bare throw raises the current exception again to reach its
// text, and with none active it would terminate the program.
void LogFailure(std::string_view what, std::string_view store) {
  try {
    throw;
  } catch (const std::exception& e) {
    TSysLog::WriteToFmt(kFormsChannel, "%s \"%s\": %s"_cp, {what, store, e.what()});
  } catch (...) {
    TSysLog::WriteToFmt(kFormsChannel, "%s \"%s\""_cp, {what, store});
  }
}

void Expand(TControl* part, int32_t depth, std::vector<TControl*>& out) {
  auto* stored = dynamic_cast<IZnStoredPart*>(part);
  std::vector<TControl*> inner;
  if (stored != nullptr && depth < kMaxPartDepth && stored->StandsForParts(inner)) {
    for (TControl* c : inner)
      if (c != nullptr) Expand(c, depth + 1, out);
    return;
  }
  out.push_back(part);
}

}  // namespace

TZnStoredForm::TZnStoredForm(TComponent* owner) : TZnForm(owner) {}

// Virtual calls made here no longer reach a subclass, so its override of SavePlacement does not
// run. An exception leaving a destructor would terminate the program, hence the catch-all.
TZnStoredForm::~TZnStoredForm() {
  const std::string name = StoreName();
  try {
    TConfigStore store(name);
    SavePlacement(store);
  } catch (...) {
    LogFailure("Не удалось сохранить положение формы"_cp, name);
  }
}

void TZnStoredForm::AddStoredPart(TControl* part) {
  if (part == nullptr || std::find(parts_.begin(), parts_.end(), part) != parts_.end()) return;
  parts_.push_back(part);
  FreeNotification(part);
}

void TZnStoredForm::RemoveStoredPart(TControl* part) {
  auto it = std::find(parts_.begin(), parts_.end(), part);
  if (it == parts_.end()) return;
  parts_.erase(it);
  TComponent::RemoveFreeNotification(part);
}

void TZnStoredForm::Notification(TComponent* component, TComponentOperation operation) {
  TZnForm::Notification(component, operation);
  if (operation == opRemove) parts_.erase(std::remove(parts_.begin(), parts_.end(), component), parts_.end());
}

std::string TZnStoredForm::StoreName() const {
  if (!Name().empty()) return Name();
  return className_.empty() ? std::string(ClassName()) : className_;
}

// The part's own index comes first, then those of its parents going outwards: control 2 of a panel
// that is control 1 of the form gives the class name followed by "21".
std::string TZnStoredForm::PartKey(const TControl& part) const {
  std::string key(part.ClassName());
  for (const TControl* c = &part; c != nullptr && c != this && c->Parent() != nullptr; c = c->Parent()) {
    const TWinControl* parent = c->Parent();
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
      if (parent->Controls(i) != c) continue;
      key += std::to_string(i);
      break;
    }
  }
  return key;
}

std::vector<TControl*> TZnStoredForm::ExpandedParts() const {
  std::vector<TControl*> out;
  for (TControl* part : parts_) Expand(part, 0, out);
  return out;
}

void TZnStoredForm::SavePlacement(TConfigStore& store) {
  if (!StorePlacement) return;
  store.WriteCell("Maximized", BoolToCell(Maximized() ? -1 : 0));
  store.WriteCell("Rect", RectToCell(GetNormalBounds()));
  for (TControl* part : ExpandedParts()) {
    auto* stored = dynamic_cast<IZnStoredPart*>(part);
    if (stored == nullptr) continue;
    if (PCell cell = stored->SaveStoredState()) store.WriteCell(PartKey(*part), cell);
  }
}

void TZnStoredForm::LoadPlacement(TConfigStore& store) {
  if (!StorePlacement) return;
  PCell cell = store.ReadCell("Maximized");
  const bool maximized = cell != nullptr && CellToBool(cell, false);
  if (PCell rect = store.ReadCell("Rect")) {
    const TRect r = CellToRect(rect);
    // Only a maximized form takes the stored corner too, before it is maximized. Otherwise the
    // size alone is used: Left 100 and Right 500 give width 400 at the form's current Left.
    if (maximized) {
      SetBoundsRect(r);
      Maximize();
    } else {
      SetBounds(Left(), Top(), r.Right - r.Left, r.Bottom - r.Top);
    }
  }
  for (TControl* part : ExpandedParts()) {
    auto* stored = dynamic_cast<IZnStoredPart*>(part);
    if (stored == nullptr) continue;
    if (PCell state = store.ReadCell(PartKey(*part))) stored->LoadStoredState(state);
  }
}

void TZnStoredForm::LoadControls() {
  className_ = ClassName();
  TZnForm::LoadControls();
  const std::string name = StoreName();
  try {
    TConfigStore store(name);
    LoadPlacement(store);
  } catch (...) {
    LogFailure("Не удалось прочитать положение формы"_cp, name);
  }
}

}  // namespace zn
