/*
 * Keeps a data source's columns, sort settings and attribute options in memory, moves them to and
 * from cell blocks, and turns selected columns into a query. A column joins its source's list
 * through SetSource and takes a slot there; its number, the slot index plus one, ties together the
 * column, its child in the saved block and the query function built from it. Containers open a
 * child level and let the item save or load itself there. Loading checks the block, reads into
 * temporaries and replaces the held state only afterwards, so a damaged block raises while the old
 * state is intact.
 */
#include "session/datasource/SC_DSColumns.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "foundation/ExtCells.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/omDataReader.h"

namespace zn {
namespace {

// Children of a column.
enum : int32_t {
  // These numbers are positions inside saved blocks, so reordering or inserting in the middle
  // would make existing blocks read wrongly; new children go at the end.
  kColKind = 1,
  kColNumber,
  kColOutFunc,
  kColAttrAddr,
  kColChoiceAttr,
  kColParam1,
  kColParam2,
  kColFixedObject,
  kColScript
};
// Children of the sorting block.
enum : int32_t {
  // Both attribute lists are read by LoadFromBlock, but SaveToBlock writes only kSortAttrs.
  kSortDefault = 1,
  kSortFilterKey,
  kSortDynamic,
  kSortLegacyAttrs,
  kSortAttrs
};
// Children of an option.
enum : int32_t { kOptAttrAddr = 1, kOptRequired, kOptDefaultValue, kOptNoLinkInit };

[[noreturn]] void RaiseTypeMismatch() {
  RaiseError("Несовпадение типов"_cp);
}

// A maker over a block that came from outside, checked whole first.
std::unique_ptr<TObjMaker> OpenCheckedBlock(PCell block) {
  CellObjValidate(block);
  return TObjMaker::CreateOn(block, false);
}

// A child that holds something must be a node.
void CheckNodeChild(const TObjMaker& maker, int32_t index) {
  // An empty child passes, so callers that care about absence must test for it themselves. The
  // check belongs before a TMakerLevel is opened on the child.
  if (maker.GetCell(index) != nullptr && !maker.IsNode(index)) RaiseTypeMismatch();
}

TCellPtr TakeBlock(TObjMaker& maker) {
  return TCellPtr(maker.ExtractObj(true));
}

// The value cell at the child, of class T or a descendant; nil when the child is empty.
// Any other cell raises.
template <typename T>
std::unique_ptr<T> ReadValueChild(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  if (cell == nullptr) return nullptr;
  // The size test must come first, because the next step reads the first data byte to find the
  // value class.
  if (CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1) RaiseTypeMismatch();
  const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
  // This test is what makes the static_cast at the end valid: an address of another class raises
  // here instead of being used as a T.
  if (valueClass == nullptr || !valueClass->InheritsFrom(T::StaticClass())) RaiseTypeMismatch();
  if constexpr (std::is_same_v<T, TOMValue>) TOMValue::CheckCell(cell);
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  // Ownership passes from the base-class pointer to the typed one without a gap, since nothing
  // between release and the new owner can throw.
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// A null value writes nothing, so the child stays empty and ReadValueChild gives null for it on
// loading.
void WriteValueChild(TObjMaker& maker, int32_t index, const TCustomValue* value) {
  if (value == nullptr) return;
  TCellPtr cell(SaveToCell(value));
  maker.WriteValue(index, cell.get());
  // Released only after WriteValue has returned: from then on the maker holds the cell, while an
  // exception inside WriteValue still lets the smart pointer free it.
  cell.release();
}

// The downcast relies on Clone giving back an object of the same class as its source.
template <typename T>
std::unique_ptr<T> CloneAs(const T* value) {
  return std::unique_ptr<T>(static_cast<T*>(Clone(value).release()));
}

// Replaces an owned object unless it is the same one; true when it changed.
template <typename T>
bool ReplaceOwned(std::unique_ptr<T>& held, std::unique_ptr<T> value) {
  // Compares pointers, not contents: an equal address held in a different object counts as a
  // change. Two nulls compare equal and report no change.
  if (value.get() == held.get()) {
    (void)value.release();  // the same object: it stays held once
    return false;
  }
  // The previous object is destroyed here, so raw pointers taken from it earlier become invalid.
  held = std::move(value);
  return true;
}

}  // namespace

// --- TAttrSelectionContext ---------------------------------------------------------------

TAttrSelectionContext::TAttrSelectionContext(TDSColumnsOwner* source,
                                             std::unique_ptr<TOMAttrAddr> attrAddr)
    : attrAddr_(std::move(attrAddr)) {
  // Registers the new column in the source's list, which assigns its number. With a null source
  // the column belongs to no list, as LoadFromBlock needs.
  SetSource(source);
}

// Empties the slot so that the list keeps no pointer to a dead column. ReleaseColumns clears
// source_ before deleting, which skips this step.
TAttrSelectionContext::~TAttrSelectionContext() {
  if (source_ != nullptr) source_->GetColumns().RemoveSlot(*this);
}

void TAttrSelectionContext::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  if (!ReplaceOwned(attrAddr_, std::move(addr))) return;
  // The cached path was derived from the old address; without the reset GetPath would keep
  // returning it, and the query would select the old attribute.
  pathCache_.reset();
  MarkChanged();
}

void TAttrSelectionContext::SetKind(uint8_t kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  MarkChanged();
}

void TAttrSelectionContext::SetOutFunc(int32_t outFunc) {
  if (outFunc_ == outFunc) return;
  outFunc_ = outFunc;
  MarkChanged();
}

void TAttrSelectionContext::SetParam1(std::unique_ptr<TOMValue> value) {
  if (ReplaceOwned(param1_, std::move(value))) MarkChanged();
}

void TAttrSelectionContext::SetParam2(std::unique_ptr<TOMValue> value) {
  if (ReplaceOwned(param2_, std::move(value))) MarkChanged();
}

void TAttrSelectionContext::SetFixedObject(std::unique_ptr<TOMDObjAddr> addr) {
  if (ReplaceOwned(fixedObject_, std::move(addr))) MarkChanged();
}

void TAttrSelectionContext::SetScript(const std::string& script) {
  if (script_ == script) return;
  script_ = script;
  MarkChanged();
}

// Unlike the setters above, this one marks the column changed even when the same object is passed
// back.
void TAttrSelectionContext::SetChoiceAttr(std::unique_ptr<TOMAttrAddr> addr) {
  ReplaceOwned(choiceAttr_, std::move(addr));
  MarkChanged();
}

// Leaves the old list before joining the new one, because RemoveSlot finds the slot through
// number_, which Add overwrites. Passing the current source again also removes and re-adds the
// column, so its number can change: alone in slot 2 with slot 1 free, it ends up with number 1.
void TAttrSelectionContext::SetSource(TDSColumnsOwner* source) {
  if (source_ != nullptr) source_->GetColumns().RemoveSlot(*this);
  source_ = source;
  if (source_ != nullptr) source_->GetColumns().Add(*this);
}

// The path is built on first use and kept until the address is replaced. The column owns the
// result, so callers must not hold it across SetAttrAddr or LoadFrom; without an address the
// result is null.
const TAtomPath* TAttrSelectionContext::GetPath() const {
  if (pathCache_ == nullptr && attrAddr_ != nullptr) pathCache_ = AttrAddrToAtomPath(*attrAddr_);
  return pathCache_.get();
}

// The slot number is passed on only when at least one parameter has a value: a column numbered 3
// gives 3 with a parameter and 0 without.
int32_t TAttrSelectionContext::QueryNumber() const {
  return IsEmptyOrNil(param1_.get()) && IsEmptyOrNil(param2_.get()) ? 0 : number_;
}

// Reads from the level the caller has opened on the maker. It does not mark the column changed;
// TASCList::LoadFromBlock sets its own list flag instead.
void TAttrSelectionContext::LoadFrom(TObjMaker& maker) {
  // Everything is read into locals first, so that a damaged child changes nothing.
  PCell kindCell = maker.GetCell(kColKind);
  const int32_t kind = CellToInt(kindCell);
  // The kind is stored in one byte, so a value such as 256 would silently become 0 in the cast
  // below if it were let through.
  if (kind < 0 || kind > 255) RaiseError("Недопустимый вид колонки"_cp);
  PCell numberCell = maker.GetCell(kColNumber);
  const int32_t number = CellToInt(numberCell);
  PCell outFuncCell = maker.GetCell(kColOutFunc);
  const int32_t outFunc = CellToInt(outFuncCell);
  std::unique_ptr<TOMAttrAddr> attrAddr = ReadValueChild<TOMAttrAddr>(maker, kColAttrAddr);
  std::unique_ptr<TOMAttrAddr> choiceAttr = ReadValueChild<TOMAttrAddr>(maker, kColChoiceAttr);
  std::unique_ptr<TOMValue> param1 = ReadValueChild<TOMValue>(maker, kColParam1);
  std::unique_ptr<TOMValue> param2 = ReadValueChild<TOMValue>(maker, kColParam2);
  std::unique_ptr<TOMDObjAddr> fixedObject = ReadValueChild<TOMDObjAddr>(maker, kColFixedObject);
  std::string script = CellToStr(maker.GetCell(kColScript));

  // For the members from here to fixedObject_, an absent child keeps the current value, which is
  // why the cells themselves are tested and not the numbers read from them.
  if (kindCell != nullptr) kind_ = static_cast<uint8_t>(kind);
  if (numberCell != nullptr) number_ = number;
  if (outFuncCell != nullptr) outFunc_ = outFunc;
  if (attrAddr != nullptr) {
    attrAddr_ = std::move(attrAddr);
    pathCache_.reset();
  }
  if (choiceAttr != nullptr) choiceAttr_ = std::move(choiceAttr);
  if (param1 != nullptr) param1_ = std::move(param1);
  if (param2 != nullptr) param2_ = std::move(param2);
  if (fixedObject != nullptr) fixedObject_ = std::move(fixedObject);
  // The script has no such test and is replaced on every load.
  script_ = std::move(script);
}

// Writes at the maker's current level, so the caller must have entered the column's own child
// first. Null values and an empty script leave their children unwritten.
void TAttrSelectionContext::SaveTo(TObjMaker& maker) const {
  maker.WriteInt(kColKind, kind_);
  maker.WriteInt(kColNumber, number_);
  maker.WriteInt(kColOutFunc, outFunc_);
  WriteValueChild(maker, kColAttrAddr, attrAddr_.get());
  WriteValueChild(maker, kColChoiceAttr, choiceAttr_.get());
  WriteValueChild(maker, kColParam1, param1_.get());
  WriteValueChild(maker, kColParam2, param2_.get());
  WriteValueChild(maker, kColFixedObject, fixedObject_.get());
  if (!script_.empty()) maker.WriteStr(kColScript, script_);
}

// --- TASCList ----------------------------------------------------------------------------

TASCList::~TASCList() {
  ReleaseColumns();
}

// Empties the slots but keeps their count. Columns are deleted only when the list owns them;
// otherwise they are just detached and live on with number 0 and no source.
void TASCList::ReleaseColumns() {
  for (TAttrSelectionContext*& column : slots_) {
    // The slot is cleared before the column can be deleted, so the list does not point at freed
    // memory during the destructor.
    TAttrSelectionContext* held = std::exchange(column, nullptr);
    if (held == nullptr) continue;
    // Detached first, so that a column freed here does not call back into its source,
    // which may be going itself.
    held->number_ = 0;
    held->source_ = nullptr;
    if (ownsColumns_) delete held;
  }
}

void TASCList::Add(TAttrSelectionContext& column) {
  // Reuses the first empty slot, so other columns keep their numbers. With slots {A, empty, C} a
  // new column goes to index 1 and gets number 2; with no gap the list grows by one.
  auto freeSlot = std::find(slots_.begin(), slots_.end(), nullptr);
  if (freeSlot == slots_.end()) freeSlot = slots_.insert(slots_.end(), nullptr);
  *freeSlot = &column;
  column.number_ = static_cast<int32_t>(freeSlot - slots_.begin()) + 1;
  ListChanged = true;
}

// The slot is emptied rather than erased, since erasing would shift later columns away from the
// numbers they hold. A column with number 0 gives slot -1 and touches no slot.
void TASCList::RemoveSlot(TAttrSelectionContext& column) {
  const int32_t slot = column.number_ - 1;
  // Only the slot that holds this very column is emptied.
  if (slot >= 0 && slot < Count() && slots_[static_cast<size_t>(slot)] == &column) {
    slots_[static_cast<size_t>(slot)] = nullptr;
  }
  column.number_ = 0;
  ListChanged = true;
}

// Takes a zero-based slot, one less than the column's number. Null means either an empty slot or
// an index out of range, so loops must test the result.
TAttrSelectionContext* TASCList::GetItem(int32_t slot) const {
  return slot >= 0 && slot < Count() ? slots_[static_cast<size_t>(slot)] : nullptr;
}

bool TASCList::IsChanged() const {
  if (ListChanged) return true;
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const TAttrSelectionContext* c) { return c != nullptr && c->Changed; });
}

// The flag goes to the columns as well, because IsChanged also looks at them: clearing ListChanged
// alone would leave it true while a column is still marked.
void TASCList::SetChanged(bool flag) {
  ListChanged = flag;
  for (TAttrSelectionContext* column : slots_)
    if (column != nullptr) column->Changed = flag;
}

TCellPtr TASCList::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (int32_t slot = 0; slot < Count(); ++slot) {
    const TAttrSelectionContext* column = GetItem(slot);
    if (column == nullptr) continue;
    // The child index equals the column's number, and empty slots leave gaps: {A, empty, C} fills
    // children 1 and 3, so both columns return to their slots on loading. The level lasts until
    // the end of the loop body.
    TMakerLevel level(*maker, slot + 1);
    column->SaveTo(*maker);
  }
  return TakeBlock(*maker);
}

void TASCList::LoadFromBlock(PCell block) {
  // The columns read below are created here and handed to the list as raw pointers, so a list that
  // does not own its columns would have nobody to delete them.
  if (!ownsColumns_) RaiseError("Колонки списка принадлежат не ему"_cp);
  std::unique_ptr<TObjMaker> maker = OpenCheckedBlock(block);
  const int32_t count = maker->ChildCount(0);
  std::vector<std::unique_ptr<TAttrSelectionContext>> loaded(static_cast<size_t>(count));
  for (int32_t k = count; k >= 1; --k) {
    // A gap in the block becomes an empty slot, which keeps the later columns at their positions.
    if (maker->GetCell(k) == nullptr) continue;
    CheckNodeChild(*maker, k);
    // Created without a source, so that the constructor does not add it to a list while the block
    // is still being read.
    auto column = std::make_unique<TAttrSelectionContext>(nullptr, nullptr);
    TMakerLevel level(*maker, k);
    column->LoadFrom(*maker);
    // The slot is where the column lies, whatever number the block gives it.
    column->number_ = k;
    loaded[static_cast<size_t>(k - 1)] = std::move(column);
  }
  // Everything has been read by now. If a child had raised earlier, the old columns would still be
  // in place and the new ones would be freed by their smart pointers.
  ReleaseColumns();
  // The slots are allocated before any column is released into them, so a failed allocation cannot
  // leak the loaded columns.
  slots_.assign(static_cast<size_t>(count), nullptr);
  for (size_t i = 0; i < loaded.size(); ++i) slots_[i] = loaded[i].release();
  ListChanged = true;
}

// --- The cortege query -------------------------------------------------------------------

namespace {

// An attribute the model does not find yields rkBUNG, so the two tests below answer false for it
// instead of raising.
TRelKind RelKindOf(TOMGlobal& global, const TOMAttrAddr& addr) {
  std::shared_ptr<TOMAttr> attr = global.GetAttr(addr);
  return attr != nullptr ? attr->GetRelKind() : rkBUNG;
}

bool KindSelected(TColumnKinds kinds, uint8_t kind) {
  // Each kind is one bit of the mask: kind 3 is tested against 1 << 3 = 8. Kinds above 7 are never
  // selected, and the bound is checked before the shift.
  return kind <= 7 && (kinds & (1u << kind)) != 0;
}

// The query receives its own copy of the parameter, so the column keeps its value. A null
// parameter stays null.
std::unique_ptr<TCustomVal> CopyTree(const TOMValue* value) {
  return value != nullptr ? TCustomVal::Clone(value->Val(), true) : nullptr;
}

}  // namespace

bool IsEmbeddingAttrAddr(TOMGlobal& global, const TOMAttrAddr& addr) {
  return RelKindOf(global, addr) == rkEmbedding;
}

// Besides a valid address, Elem must be 0 for the reference to count as a transfer one.
bool IsTransferRefAddr(TOMGlobal& global, const TOMAttrAddr* slaveRefAddr) {
  if (!TOMAddr::IsValid(slaveRefAddr) || slaveRefAddr->Elem != 0) return false;
  return RelKindOf(global, *slaveRefAddr) == rkTransfer;
}

// Adds one function per usable column, in slot order. Empty slots, columns with a fixed object,
// kinds outside the mask, invalid addresses and embedding attributes are left out, so positions in
// the query need not match slot numbers.
std::unique_ptr<TCQuery> BuildColumnsQuery(TOMGlobal& global, const TASCList& columns,
                                           TColumnKinds kinds, const TOMAttrAddr* linkSlaveRefAddr) {
  const bool transfer = IsTransferRefAddr(global, linkSlaveRefAddr);
  auto query = std::make_unique<TCQuery>();
  for (int32_t slot = 0; slot < columns.Count(); ++slot) {
    const TAttrSelectionContext* column = columns.GetItem(slot);
    if (column == nullptr || column->FixedObject() != nullptr) continue;
    if (!KindSelected(kinds, column->Kind()) || !TOMAddr::IsValid(column->AttrAddr())) continue;
    if (IsEmbeddingAttrAddr(global, *column->AttrAddr())) continue;
    // Param2 goes in before Param1; swapping them would compile without complaint, as both have
    // the same type.
    query->AddFunc(*column->GetPath(), column->OutFunc(), CopyTree(column->Param2()),
                   CopyTree(column->Param1()), column->QueryNumber());
  }
  if (transfer) query->MarkElement(*AttrAddrToAtomPath(*linkSlaveRefAddr), true);
  return query;
}

// --- TDSSortingProps ---------------------------------------------------------------------

void TDSSortingProps::Clear() {
  sortAttrs_.clear();
  defaultSortAttr_.reset();
  filterKeyAttr_.reset();
}

void TDSSortingProps::Assign(const TDSSortingProps& source) {
  // Without this guard, assigning an object to itself would clear the very addresses about to be
  // copied.
  if (&source == this) return;
  Clear();
  defaultSortAttr_ = CloneAs(source.defaultSortAttr_.get());
  filterKeyAttr_ = CloneAs(source.filterKeyAttr_.get());
  dynamicSorting_ = source.dynamicSorting_;
  for (const auto& addr : source.sortAttrs_) sortAttrs_.push_back(CloneAs(addr.get()));
}

std::unique_ptr<TDSSortingProps> TDSSortingProps::Copy() const {
  auto copy = std::make_unique<TDSSortingProps>();
  copy->Assign(*this);
  return copy;
}

void TDSSortingProps::SetDefaultSortAttr(std::unique_ptr<TOMAttrAddr> addr) {
  ReplaceOwned(defaultSortAttr_, std::move(addr));
  Changed = true;
}

void TDSSortingProps::SetFilterKeyAttr(std::unique_ptr<TOMAttrAddr> addr) {
  ReplaceOwned(filterKeyAttr_, std::move(addr));
  Changed = true;
}

void TDSSortingProps::SetDynamicSorting(bool flag) {
  if (dynamicSorting_ == flag) return;
  dynamicSorting_ = flag;
  Changed = true;
}

// Null is ignored, which lets LoadFromBlock pass on empty children directly. Duplicates are not
// checked here; SetSortable does that through IndexOf.
void TDSSortingProps::AddSortAttr(std::unique_ptr<TOMAttrAddr> addr) {
  if (addr != nullptr) sortAttrs_.push_back(std::move(addr));
}

void TDSSortingProps::DeleteSortAttr(int32_t index) {
  if (index < 0 || index >= SortAttrCount()) RaiseError("Индекс вне диапазона"_cp);
  sortAttrs_.erase(sortAttrs_.begin() + index);
}

// Repeating a call with the same flag has no further effect. Adding stores a copy, so the caller
// keeps its address; removing takes out the first match.
void TDSSortingProps::SetSortable(const TOMAttrAddr& addr, bool flag) {
  const int32_t index = IndexOf(addr);
  if (flag && index < 0) {
    sortAttrs_.push_back(CloneAs(&addr));
  } else if (!flag && index >= 0) {
    DeleteSortAttr(index);
  }
}

int32_t TDSSortingProps::IndexOf(const TOMAttrAddr& addr) const {
  for (int32_t i = 0; i < SortAttrCount(); ++i)
    if (SameAs(sortAttrs_[static_cast<size_t>(i)].get(), &addr)) return i;
  return -1;
}

const TOMAttrAddr& TDSSortingProps::GetSortAttr(int32_t index) const {
  if (index < 0 || index >= SortAttrCount()) RaiseError("Индекс вне диапазона"_cp);
  return *sortAttrs_[static_cast<size_t>(index)];
}

TCellPtr TDSSortingProps::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  WriteValueChild(*maker, kSortDefault, defaultSortAttr_.get());
  WriteValueChild(*maker, kSortFilterKey, filterKeyAttr_.get());
  maker->WriteBool(kSortDynamic, dynamicSorting_);
  if (!sortAttrs_.empty()) {
    // The addresses go one level down as children 1, 2 and so on in list order, and the child is
    // not written for an empty list.
    TMakerLevel level(*maker, kSortAttrs);
    for (size_t i = 0; i < sortAttrs_.size(); ++i)
      WriteValueChild(*maker, static_cast<int32_t>(i) + 1, sortAttrs_[i].get());
  }
  return TakeBlock(*maker);
}

void TDSSortingProps::LoadFromBlock(PCell block) {
  std::unique_ptr<TObjMaker> maker = OpenCheckedBlock(block);
  // A separate object collects the result, so this one keeps its settings if any child below
  // raises.
  TDSSortingProps loaded;
  loaded.defaultSortAttr_ = ReadValueChild<TOMAttrAddr>(*maker, kSortDefault);
  loaded.filterKeyAttr_ = ReadValueChild<TOMAttrAddr>(*maker, kSortFilterKey);
  loaded.dynamicSorting_ = CellToBool(maker->GetCell(kSortDynamic), false);
  CheckNodeChild(*maker, kSortAttrs);
  CheckNodeChild(*maker, kSortLegacyAttrs);
  {
    TMakerLevel level(*maker, kSortAttrs);
    const int32_t count = maker->ChildCount(0);
    for (int32_t i = 1; i <= count; ++i)
      loaded.AddSortAttr(ReadValueChild<TOMAttrAddr>(*maker, i));
  }
  {
    // Older blocks: (address, taken) pairs.
    TMakerLevel level(*maker, kSortLegacyAttrs);
    const int32_t count = maker->ChildCount(0);
    for (int32_t i = 1; i <= count; ++i) {
      if (maker->GetCell(i) == nullptr) continue;
      CheckNodeChild(*maker, i);
      TMakerLevel entry(*maker, i);
      std::unique_ptr<TOMAttrAddr> addr = ReadValueChild<TOMAttrAddr>(*maker, 1);
      // The address is read and checked in either case but kept only when taken: (A, true), (B,
      // false), (C, true) adds A and C, after whatever the current list gave.
      if (CellToBool(maker->GetCell(2), false)) loaded.AddSortAttr(std::move(addr));
    }
  }
  Clear();
  defaultSortAttr_ = std::move(loaded.defaultSortAttr_);
  filterKeyAttr_ = std::move(loaded.filterKeyAttr_);
  dynamicSorting_ = loaded.dynamicSorting_;
  sortAttrs_ = std::move(loaded.sortAttrs_);
}

// Moves the filter key, default sort and sort list addresses to the given class. Where
// RetargetAttrAddr returns null, the old address stays.
void TDSSortingProps::AdaptToClass(TOMGlobal& global, const TOMTypeAddr& typeAddr) {
  auto adapt = [&](std::unique_ptr<TOMAttrAddr>& addr) {
    if (addr == nullptr) return;
    std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(global, *addr, typeAddr);
    if (moved != nullptr) addr = std::move(moved);
  };
  adapt(filterKeyAttr_);
  adapt(defaultSortAttr_);
  for (auto& addr : sortAttrs_) adapt(addr);
}

// --- TDSAttrOption -----------------------------------------------------------------------

TDSAttrOption::~TDSAttrOption() = default;

void TDSAttrOption::MarkOwner() {
  // An option outside a list, such as a fresh copy, has no owner and nothing to mark.
  if (owner_ != nullptr) owner_->Changed = true;
}

void TDSAttrOption::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  ReplaceOwned(attrAddr_, std::move(addr));
  MarkOwner();
}

void TDSAttrOption::SetDefaultValue(std::unique_ptr<TAtomValue> value) {
  ReplaceOwned(defaultValue_, std::move(value));
  MarkOwner();
}

void TDSAttrOption::SetRequired(bool flag) {
  if (required_ == flag) return;
  required_ = flag;
  MarkOwner();
}

// Copies the contents but not owner_: the target stays in its own list, and that list is not
// marked changed.
void TDSAttrOption::Assign(const TDSAttrOption& source) {
  if (&source == this) return;
  attrAddr_ = CloneAs(source.attrAddr_.get());
  defaultValue_ = TAtomValue::Clone(source.defaultValue_.get());
  required_ = source.required_;
  NoLinkInit = source.NoLinkInit;
}

std::unique_ptr<TDSAttrOption> TDSAttrOption::Copy() const {
  auto copy = std::make_unique<TDSAttrOption>();
  copy->Assign(*this);
  return copy;
}

// Replaces every member, so an absent address or default value clears the one held, unlike the
// column's LoadFrom, which keeps it. Assignments wait until all reads have succeeded.
void TDSAttrOption::LoadFrom(TObjMaker& maker) {
  std::unique_ptr<TOMAttrAddr> addr = ReadValueChild<TOMAttrAddr>(maker, kOptAttrAddr);
  const bool required = CellToBool(maker.GetCell(kOptRequired), false);
  std::unique_ptr<TAtomValue> value;
  if (PCell packed = maker.GetCell(kOptDefaultValue); packed != nullptr) {
    if (CellGetType(packed) != CELL_NONE) RaiseTypeMismatch();
    value = UnpackAtomValue(packed);
  }
  const bool noLinkInit = CellToBool(maker.GetCell(kOptNoLinkInit), false);
  attrAddr_ = std::move(addr);
  required_ = required;
  defaultValue_ = std::move(value);
  NoLinkInit = noLinkInit;
}

void TDSAttrOption::SaveTo(TObjMaker& maker) const {
  WriteValueChild(maker, kOptAttrAddr, attrAddr_.get());
  maker.WriteBool(kOptRequired, required_);
  if (defaultValue_ != nullptr) {
    TCellPtr packed = PackAtomValue(*defaultValue_);
    maker.WriteCell(kOptDefaultValue, packed.get());
    // As in WriteValueChild, the cell is given up only once the maker has taken it.
    packed.release();
  }
  // Written only when set, since LoadFrom reads a missing flag as false.
  if (NoLinkInit) maker.WriteBool(kOptNoLinkInit, true);
}

// --- TDSAttrOptions ----------------------------------------------------------------------

TOMGlobal& TDSAttrOptions::Global() const {
  // A model given to the list takes precedence over the shared one. The lookup happens only when
  // an address is to be moved, so lists without a class work with no model.
  TOMGlobal* global = global_ != nullptr ? global_ : OMGlobal();
  if (global == nullptr) RaiseError("Объектная модель не инициализирована"_cp);
  return *global;
}

TDSAttrOption& TDSAttrOptions::Add(std::unique_ptr<TDSAttrOption> option) {
  if (option == nullptr) RaiseError("Опция не передана"_cp);
  // The back pointer lets the option's setters mark this list as changed.
  option->owner_ = this;
  options_.push_back(std::move(option));
  Changed = true;
  // The reference survives growth of the list, because the vector moves the smart pointers and not
  // the options; Remove, Assign or a load ends its life.
  return *options_.back();
}

// Matches by identity, not by address. The option is destroyed here, so the caller's reference is
// dead afterwards; an option not in the list is ignored.
void TDSAttrOptions::Remove(TDSAttrOption& option) {
  auto it = std::find_if(options_.begin(), options_.end(),
                         [&](const auto& held) { return held.get() == &option; });
  if (it == options_.end()) return;
  options_.erase(it);
  Changed = true;
}

TDSAttrOption& TDSAttrOptions::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseError("Индекс вне диапазона"_cp);
  return *options_[static_cast<size_t>(index)];
}

void TDSAttrOptions::Assign(const TDSAttrOptions& source) {
  if (&source == this) return;
  options_.clear();
  // Set directly instead of through SetClass, so the copied addresses are taken as they stand and
  // not retargeted. The model pointer is not copied; Copy passes it to the constructor.
  classId_ = source.classId_;
  for (const auto& option : source.options_) Add(option->Copy());
}

std::unique_ptr<TDSAttrOptions> TDSAttrOptions::Copy() const {
  auto copy = std::make_unique<TDSAttrOptions>(global_);
  copy->Assign(*this);
  return copy;
}

// Raises until a class has been set. Options without a valid address are skipped, and null means
// no match.
TDSAttrOption* TDSAttrOptions::Find(const TOMAttrAddr& addr) const {
  if (classId_ == 0) RaiseError("Класс не передан"_cp);
  for (const auto& option : options_) {
    const TOMAttrAddr* held = option->AttrAddr();
    if (TOMAddr::IsValid(held) && SameAs(held, &addr)) return option.get();
  }
  return nullptr;
}

void TDSAttrOptions::SetClass(int32_t classId) {
  if (classId_ == classId) return;
  classId_ = classId;
  RetargetToClass();
}

void TDSAttrOptions::RetargetToClass() {
  if (classId_ == 0) return;
  const TOMTypeAddr classAddr(classId_);
  // Goes backwards because options may be erased on the way: removing index 1 of three shifts only
  // index 2, which has already been visited.
  for (size_t i = options_.size(); i-- > 0;) {
    TDSAttrOption& option = *options_[i];
    if (!TOMAddr::IsValid(option.AttrAddr())) continue;
    std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(Global(), *option.AttrAddr(), classAddr);
    // No new address means the option keeps its present one and the list is not marked.
    if (moved == nullptr) continue;
    // An address that comes back as text is not kept: the whole option is dropped, with its
    // default value and flags.
    if (moved->IsText) {
      options_.erase(options_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      option.attrAddr_ = std::move(moved);
    }
    Changed = true;
  }
}

TCellPtr TDSAttrOptions::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (size_t i = 0; i < options_.size(); ++i) {
    TMakerLevel level(*maker, static_cast<int32_t>(i) + 1);
    options_[i]->SaveTo(*maker);
  }
  return TakeBlock(*maker);
}

void TDSAttrOptions::LoadFromBlock(PCell block) {
  std::unique_ptr<TObjMaker> maker = OpenCheckedBlock(block);
  const int32_t count = maker->ChildCount(0);
  std::vector<std::unique_ptr<TDSAttrOption>> loaded;
  loaded.reserve(static_cast<size_t>(count));
  // Empty children are not skipped, unlike in the column list: every position up to the count
  // produces an option.
  for (int32_t k = 1; k <= count; ++k) {
    CheckNodeChild(*maker, k);
    auto option = std::make_unique<TDSAttrOption>();
    TMakerLevel level(*maker, k);
    option->LoadFrom(*maker);
    // The owner is set by hand because the options bypass Add, which would have changed the live
    // list before the whole block was read.
    option->owner_ = this;
    loaded.push_back(std::move(option));
  }
  options_ = std::move(loaded);
  // The flag is cleared before retargeting, not after, so that a freshly loaded list still shows
  // as changed when the class forces addresses to move or options to go.
  Changed = false;
  RetargetToClass();
}

}  // namespace zn
