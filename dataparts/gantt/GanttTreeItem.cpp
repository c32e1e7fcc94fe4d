/*
 * Keeps the ordered list of chart element definitions that a Gantt list kind owns and passes the
 * tree's events on to them. The event overrides let the base list kind do its part first and then
 * walk elements_ in order, so a new source, group, entity or filled row reaches the definitions
 * after the base has handled it. The methods that add, remove or move a definition keep its Index
 * in step with its position. Saving and loading carry the same list as numbered child blocks.
 * Registration is counted and opens the log channel that loading uses for unknown element classes.
 */
#include "dataparts/gantt/GanttTreeItem.h"

#include <algorithm>
#include <utility>

#include "controls/lists/ZnTree.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/tree/TreePages.h"
#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr std::string_view kBandsEntry = "Bands";
constexpr std::string_view kItemClassEntry = "ItemClass";

// A function-local static is built on first use, so the runner can be set at start-up whatever
// order the program's globals are initialised in. It stays empty until set, and EditProperties
// tests for that.
TGanttItemDialogRunner& ItemDialogRunner() {
  static TGanttItemDialogRunner runner;
  return runner;
}

}  // namespace

constinit TUnitLog gGanttItemLog(kGanttItemLogChannel);
int32_t gStarts = 0;

void SetGanttItemDialogRunner(TGanttItemDialogRunner runner) { ItemDialogRunner() = std::move(runner); }

TDPTreeItemGantt::TDPTreeItemGantt() = default;

TDPTreeItemGantt::~TDPTreeItemGantt() = default;

// --- Element list ------------------------------------------------------------------------------

TGanttItemElem& TDPTreeItemGantt::AddElement(std::unique_ptr<TGanttItemElem> element) {
  if (!element) throw EInvalidOperation("AddElement");
  // The count is read before the push, so it is the position the element is about to take: with
  // three in the list the new one gets 3.
  element->Index = GanttElementCount();
  element->OwnerKind = this;
  elements_.push_back(std::move(element));
  return *elements_.back();
}

int32_t TDPTreeItemGantt::IndexOf(const TGanttItemElem* element) const {
  for (size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i].get() == element) return static_cast<int32_t>(i);
  return -1;
}

void TDPTreeItemGantt::Renumber() {
  for (size_t i = 0; i < elements_.size(); ++i) elements_[i]->Index = static_cast<int32_t>(i);
}

void TDPTreeItemGantt::RemoveElement(TGanttItemElem* element) {
  const int32_t at = IndexOf(element);
  // A null or foreign pointer gives -1 from IndexOf and must not reach erase, where it would form
  // an iterator before the start.
  if (at < 0) return;
  // Erasing frees the element, so the caller's pointer is dead after this line.
  elements_.erase(elements_.begin() + at);
  Renumber();
}

void TDPTreeItemGantt::MoveElementUp(TGanttItemElem* element) {
  const int32_t at = IndexOf(element);
  // One test covers both -1, not in the list, and 0, already first.
  if (at <= 0) return;
  std::swap(elements_[static_cast<size_t>(at)], elements_[static_cast<size_t>(at - 1)]);
  Renumber();
}

void TDPTreeItemGantt::MoveElementDown(TGanttItemElem* element) {
  const int32_t at = IndexOf(element);
  if (at < 0 || at + 1 >= GanttElementCount()) return;
  std::swap(elements_[static_cast<size_t>(at)], elements_[static_cast<size_t>(at + 1)]);
  Renumber();
}

TGanttItemElem* TDPTreeItemGantt::GanttElementAt(int32_t index) const {
  if (index < 0 || index >= GanttElementCount()) return nullptr;
  return elements_[static_cast<size_t>(index)].get();
}

void TDPTreeItemGantt::ClearElements() { elements_.clear(); }

// --- Overrides ---------------------------------------------------------------------------------

void TDPTreeItemGantt::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemDSListCustom::Assign(source);
  const auto* gantt = dynamic_cast<const TDPTreeItemGantt*>(&source);
  // Copying a kind onto itself must stop here, since clearing the list would destroy the very
  // elements about to be cloned. A source of another kind leaves the present elements as they are.
  if (gantt == nullptr || gantt == this) return;
  ClearElements();
  // Each copy becomes this kind's element as it is added.
  for (const auto& element : gantt->elements_) AddElement(TGanttItemElem::CloneElem(*element));
}

TZnCustomTreeItem* TDPTreeItemGantt::CreateTreeItem(TObject* owner) {
  return ::zn::CreateTreeItem<TZnGanttTreeItem>(owner);
}

void TDPTreeItemGantt::SourceChanged() {
  TDPTreeItemDSListCustom::SourceChanged();
  for (const auto& element : elements_) element->SetDataSource(Source());
}

void TDPTreeItemGantt::GroupCreated(TDSListGroup& group) {
  TDPTreeItemDSListCustom::GroupCreated(group);
  for (const auto& element : elements_) element->PrepareGroup(group);
}

void TDPTreeItemGantt::EntityChanged() {
  TDPTreeItemDSListCustom::EntityChanged();
  if (Entity() == nullptr) return;
  for (const auto& element : elements_) element->Activate();
}

void TDPTreeItemGantt::ItemFilled(TZnCustomTreeItem& row, int32_t index) {
  TDPTreeItemDSListCustom::ItemFilled(row, index);
  bool any = false;
  for (const auto& element : elements_) {
    // Starts false for each element and is gathered in any, so an unchanged later element cannot
    // hide an earlier change. The date range is then asked for once per row, however many elements
    // changed.
    bool changed = false;
    element->UpdateRow(row, index, changed);
    any = any || changed;
  }
  if (any) ElementsChanged();
}

void TDPTreeItemGantt::ElementsChanged() {
  // With no entity, or one that is not a Gantt tree, the cast gives null and nothing is requested.
  if (auto* tree = dynamic_cast<TDPGanttTree*>(Entity())) tree->RequestDateRange();
}

bool TDPTreeItemGantt::EditProperties(TObject* action) {
  if (ItemDialogRunner()) return ItemDialogRunner()(*this, action);
  return TDPTreeItemDSListCustom::EditProperties(action);
}

void TDPTreeItemGantt::SaveToMaker(TObjMaker& tree) {
  TDPTreeItemDSListCustom::SaveToMaker(tree);
  if (elements_.empty()) return;
  std::unique_ptr<TObjMaker> bands = TObjMaker::CreateNew();
  for (size_t i = 0; i < elements_.size(); ++i) {
    std::unique_ptr<TObjMaker> child = TObjMaker::CreateNew();
    // The class name goes in beside the element's own entries because loading must know which
    // class to build before it can read the rest.
    TComponentSaver::StoreValue(*child, kItemClassEntry, StrToCell(elements_[i]->ClassName()));
    elements_[i]->SaveToMaker(*child);
    // Children are numbered from 1 while the list counts from 0, so element 0 becomes child 1; the
    // loading loop runs from 1 to count to match.
    bands->WriteObj(static_cast<int32_t>(i) + 1, child->ExtractObj(true));
  }
  TComponentSaver::StoreValue(tree, kBandsEntry, bands->ExtractObj(true));
}

void TDPTreeItemGantt::LoadFromMaker(TObjMaker& tree) {
  TDPTreeItemDSListCustom::LoadFromMaker(tree);
  // Cleared before the entry is looked up, so loading a tree without bands leaves an empty list
  // instead of the former elements.
  ClearElements();
  PCell stored = TComponentSaver::FindValue(tree, kBandsEntry);
  if (stored == nullptr) return;
  std::unique_ptr<TObjMaker> bands = TObjMaker::CreateOn(stored, false);
  const int32_t count = bands->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    PCell cell = bands->GetCell(i);
    if (cell == nullptr) continue;
    std::unique_ptr<TObjMaker> child = TObjMaker::CreateOn(cell, false);
    PCell name = TComponentSaver::FindValue(*child, kItemClassEntry);
    const std::string className = name != nullptr ? CellToStr(name) : std::string("TGanttBand");
    std::unique_ptr<TGanttItemElem> element;
    if (className == "TGanttBand") {
      element = std::make_unique<TGanttBand>();
    } else if (className == "TGanttGraphic") {
      element = std::make_unique<TGanttGraphic>();
    } else {
      gGanttItemLog.WriteOrByName(Format("Неизвестный тип элемента \"%s\""_cp, {className}));
      // Later children close the gap: if child 2 of three is unknown, children 1 and 3 become
      // elements 0 and 1.
      continue;
    }
    // The element is added first, so its Index and OwnerKind are already set when it reads its
    // entries.
    AddElement(std::move(element)).LoadFromMaker(*child);
  }
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterGanttTreeItem() {
  if (gStarts++ > 0) return;
  RegisterTreeCustom();
  TClassList* registry = GlobalClassRegistry();
  bool known = false;
  for (int32_t i = 0; i < registry->GetCount() && !known; ++i)
    known = &registry->GetItem(i) == &TDPTreeItemGantt::StaticClass();
  // Unregistering leaves the class in the registry, so a second start finds it there and must not
  // add it again.
  if (!known) registry->RegisterClass(TDPTreeItemGantt::StaticClass());
  gGanttItemLog.Open();
}

void UnregisterGanttTreeItem() {
  // The zero test keeps an unmatched call from driving the count negative; the last matching call
  // closes the log.
  if (gStarts == 0 || --gStarts > 0) return;
  gGanttItemLog.Close();
  UnregisterTreeCustom();
}

}  // namespace zn
