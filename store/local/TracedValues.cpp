/*
 * Builds the text of a tree of named values and keeps its single root. A group owns its items and
 * passes GetText and Refresh down to them, so a call on the root reaches the whole tree.
 * RegisterTracedValues has to run before GlobalTracedGroup is used.
 */
#include "store/local/TracedValues.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Made by RegisterTracedValues, freed by UnregisterTracedValues.
TTracedValueGroup* gRoot = nullptr;

}  // namespace

void TIntegerTracedValue::GetText(std::string& text) const {
  text = IntToStr(Value);
}

// A nested group's text already ends in a line break and gets another: group "G" holding "a" with
// value 1 comes out as "Ga1" and two line breaks.
void TTracedValueGroup::GetText(std::string& text) const {
  text.clear();
  std::string name, value;
  for (const auto& item : items_) {
    item->GetName(name);
    item->GetText(value);
    text += name;
    text += value;
    text += GetCRLF();
  }
}

void TTracedValueGroup::Refresh() {
  for (const auto& item : items_) item->Refresh();
}

TTracedValue* TTracedValueGroup::Add(std::unique_ptr<TTracedValue> item) {
  if (!item) return nullptr;
  items_.push_back(std::move(item));
  return items_.back().get();
}

TIntegerTracedValue* TTracedValueGroup::AddInteger(std::string_view name, int32_t value) {
  auto item = std::make_unique<TIntegerTracedValue>(name, value);
  // Taken before the move, which leaves item empty.
  TIntegerTracedValue* added = item.get();
  Add(std::move(item));
  return added;
}

void TTracedValueGroup::Remove(TTracedValue* item) {
  if (!item) return;
  auto found = std::find_if(
      items_.begin(), items_.end(),
      [item](const std::unique_ptr<TTracedValue>& held) { return held.get() == item; });
  if (found != items_.end()) items_.erase(found);
}

TTracedValue& TTracedValueGroup::Items(int32_t index) const {
  if (index < 1 || index > Count()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
  return *items_[static_cast<std::size_t>(index - 1)];
}

TTracedValueGroup& GlobalTracedGroup() {
  if (!gRoot) AlgorithmicError("корневая группа отслеживаемых значений не создана"_cp);
  return *gRoot;
}

void RegisterTracedValues() {
  if (!gRoot) gRoot = new TTracedValueGroup("Глобальная группа"_cp);
}

void UnregisterTracedValues() {
  delete gRoot;
  // Reset so that a repeated call deletes nothing and a later registration makes a new root.
  gRoot = nullptr;
}

}  // namespace zn
