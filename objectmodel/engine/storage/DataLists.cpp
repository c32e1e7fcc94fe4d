/*
 * Walks and edits a counted B+-tree through a cursor whose state is a path of steps, one per level
 * from the root block to a leaf, plus the ordinal that this path adds up to. Positioning by
 * ordinal or key descends from the root, picking an entry in each block with the shared finder.
 * Changes start at the leaf entry of the path and work upward, correcting running counts, copied
 * largest keys and, after an insertion, overfull blocks. The path must therefore match the
 * position before an insertion or deletion, and the cached current pair must be dropped whenever
 * either changes.
 */
#include "objectmodel/engine/storage/DataLists.h"

#include <algorithm>
#include <exception>
#include <random>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kLogChannel = "DataLists";
constexpr uint8_t kAllParts = lepKey | lepData | lepCount;

void ListLog(std::string_view text) {
  TSysLog::WriteTo(kLogChannel, text);
}

[[noreturn]] void RaiseDamaged(std::string_view what) {
  RaiseError("Список поврежден: "_cp + std::string(what));
}

// A number 0 .. 99 for the sampling of the long-scan warning.
int32_t Percent() {
  // One generator per thread, so cursors on different threads share no random state and need no
  // lock here.
  thread_local std::minstd_rand random{std::random_device{}()};
  return static_cast<int32_t>(random() % 100);
}

// The IDL that a node's data cell holds.
uint32_t ChildIdl(PCell data) {
  if (data == nullptr || CellGetType(data) != CELL_INT) RaiseDamaged("ссылка узла не INT"_cp);
  // The IDL is stored as a signed INT, so one above INT32_MAX is held as a negative number; the
  // cast restores it, for example -1 becomes 4294967295.
  const auto idl = static_cast<uint32_t>(CellToInt(data));
  if (idl == 0) RaiseDamaged("пустая ссылка узла"_cp);
  return idl;
}

}  // namespace

// --- TListLeafFind -------------------------------------------------------------------

int32_t TListLeafFind::Compare(const void* key, int32_t index) {
  // The sign is that of the search value against the entry: negative when the search value sorts
  // first. KeyCompare must keep this argument order, since swapping the two would reverse the
  // search.
  TListEntry entry;
  switch (Kind) {
    case lfkKey:
      ReadListEntry(Block, index, lepKey, entry);
      return KeyCompare(static_cast<PCell>(const_cast<void*>(key)), entry.Key);
    case lfkData: RaiseError("по данным бинарный поиск не возможен"_cp);
    case lfkOrdinal: {
      ReadListEntry(Block, index, lepCount, entry);
      // The key pointer must address an int32_t for this kind, whereas lfkKey takes the cell
      // pointer itself. Comparing instead of subtracting leaves no room for overflow with damaged
      // counts.
      const int32_t ordinal = *static_cast<const int32_t*>(key);
      return ordinal < entry.Count ? -1 : (ordinal > entry.Count ? 1 : 0);
    }
    default: return 0;
  }
}

// --- Life ----------------------------------------------------------------------------

TDataList::TDataList(TDataListMan& manager) : manager_(manager) {
  // The lambda goes through CompareKeys, which reads the public KeyCompare on each call, so a
  // comparison assigned after construction still reaches the block search. It holds this, which
  // stays valid because the cursor can be neither copied nor moved.
  finder_.KeyCompare = [this](PCell a, PCell b) { return CompareKeys(a, b); };
}

TDataList::~TDataList() {
  // An exception leaving a destructor would end the process, so a failing unlock or close is
  // logged instead. The lock goes first, while the steps that Unlock resets still exist.
  try {
    while (lockCount_ > 0) Unlock();
    if (IsOpen()) Close();
  } catch (const std::exception& e) {
    ListLog("TDataList: "_cp + e.what());
  }
}

std::unique_ptr<TDataList> TDataList::CreateNew(TState2& state, TDataListMan& manager) {
  auto list = std::make_unique<TDataList>(manager);
  list->NewList(state);
  return list;
}

std::unique_ptr<TDataList> TDataList::CreateOpen(TState2& state, TDataListMan& manager,
                                                 uint32_t idl) {
  auto list = std::make_unique<TDataList>(manager);
  list->OpenList(state, idl);
  return list;
}

void TDataList::CheckOpen() const {
  if (!IsOpen()) throw EZnList("Список не открыт"_cp);
}

void TDataList::CheckNotOpen() const {
  if (IsOpen()) throw EZnList("Сначала закройте старый список"_cp);
}

// A state that cannot be written fails the cast and raises EInvalidCast, so the methods that store
// or delete blocks through this reference stop before touching the store.
TCustomWriteState2& TDataList::WriteState() const {
  auto* state = dynamic_cast<TCustomWriteState2*>(state_);
  if (state == nullptr) throw EInvalidCast();
  return *state;
}

void TDataList::NewList(TState2& state) {
  // Checked here as well as in OpenList, because otherwise an open cursor would be refused only
  // after a new block had already been stored.
  CheckNotOpen();
  auto* write = dynamic_cast<TCustomWriteState2*>(&state);
  if (write == nullptr) throw EInvalidCast();
  const uint32_t idl = write->NewId(idtList);
  TCellPtr block(NewListBlock(idl, true));
  write->ObjPut(idl, block.get());
  OpenList(state, idl);
}

void TDataList::OpenList(TState2& state, uint32_t idl) {
  CheckNotOpen();
  if (idl == 0) throw EZnList("Список не открыт"_cp);
  // Both fields are set before the first step is made: StepAt needs the state and the root IDL,
  // and the Close in the handler refuses a cursor that does not count as open.
  listId_ = idl;
  state_ = &state;
  position_ = 0;
  count_ = 0;
  ClearCache();
  try {
    TDLPathStep& root = StepAt(0);
    root.SetBlock(idl);
    const int32_t entries = root.EntryCount();
    // With index equal to the entry count this reads the running count of the last entry, which is
    // the total for the whole tree, or 0 for an empty root.
    count_ = CountBefore(root, entries);
    BuildPath();
  } catch (...) {
    // A failure while reading the root or building the path must not leave a half-open cursor, so
    // everything is reset before the error goes on.
    Close();
    throw;
  }
}

void TDataList::Close() {
  CheckOpen();
  ClearPath();
  // Saved paths name blocks of this list and would be meaningless after another one is opened.
  savedPaths_.clear();
  position_ = 0;
  ClearCache();
  listId_ = 0;
  state_ = nullptr;
  count_ = 0;
}

// --- Comparisons ---------------------------------------------------------------------

int32_t TDataList::CompareKeys(PCell a, PCell b) const {
  return KeyCompare ? KeyCompare(a, b) : CellCompare(a, b);
}

bool TDataList::EqualData(PCell a, PCell b) const {
  return DataEqual ? DataEqual(a, b) : CellEqual(a, b);
}

// --- The path ------------------------------------------------------------------------

TDLPathStep& TDataList::StepAt(int32_t level) {
  // Steps are made on demand and take the current snapshot number, so levels added while the
  // cursor is locked read the same version as those Lock has already switched. The level bound
  // also ends a descent through a cycle of child links.
  if (state_ == nullptr) throw EZnList("Список не открыт"_cp);
  if (level >= kListMaxLevels) RaiseDamaged("слишком много уровней"_cp);
  while (static_cast<int32_t>(path_.size()) <= level) {
    path_.push_back(std::make_unique<TDLPathStep>(*state_, listId_, manager_, snapshot_));
  }
  return *path_[static_cast<std::size_t>(level)];
}

void TDataList::TruncatePath(int32_t levels) {
  if (static_cast<int32_t>(path_.size()) > levels) path_.resize(static_cast<std::size_t>(levels));
}

// Gives the number of elements in the block that precede entry index, by reading the count of
// entry index - 1. Passing the entry count gives the block's total, and 0 or less gives 0 without
// reading, so an empty block is accepted.
int32_t TDataList::CountBefore(TDLPathStep& step, int32_t index) {
  if (index <= 0) return 0;
  TListEntry entry;
  ReadListEntry(step.Block(), index - 1, lepCount, entry);
  return entry.Count;
}

int32_t TDataList::ChildOf(TDLPathStep& step, int32_t index) {
  TListEntry entry;
  ReadListEntry(step.Block(), index, lepData, entry);
  // The IDL passes through int32_t unchanged in its bits; callers cast it back to uint32_t.
  return static_cast<int32_t>(ChildIdl(entry.Data));
}

void TDataList::BuildPath() {
  // Counts start at 1, so position p is looked up as ordinal p + 1. With root counts 16 and 32,
  // position 20 gives ordinal 21: entry 1 is the first whose count reaches it, 21 - 16 leaves 5,
  // and the leaf entry is 4.
  int32_t ordinal = position_ + 1;
  uint32_t block = listId_;
  int32_t level = 0;
  for (;; ++level) {
    TDLPathStep& step = StepAt(level);
    step.SetBlock(block);
    PCell data = step.Block();
    if (TListBlockRecord(data).IsLeaf()) {
      // No search is needed in a leaf, where entry i has the count i + 1. For the end position
      // this gives the entry count, one past the last entry, which is where an insertion at the
      // end belongs.
      step.Position = ordinal - 1;
      break;
    }
    const int32_t entries = ListEntryCount(data);
    if (entries == 0) RaiseDamaged("узел без записей"_cp);
    bool equal = false;
    int32_t p = FindPos(data, lfkOrdinal, bfLowerBound, &ordinal, equal);
    // No count reaches the ordinal when the position is the end of the list; the descent then
    // follows the last child.
    if (p < 0) p = entries - 1;
    step.Position = p;
    ordinal -= CountBefore(step, p);
    block = static_cast<uint32_t>(ChildOf(step, p));
  }
  // Steps below the leaf may remain from a deeper tree, and Leaf takes the last step, so they have
  // to go.
  TruncatePath(level + 1);
}

int32_t TDataList::PositionFromPath() {
  if (path_.empty()) return -1;
  // Summed in 64 bits so that damaged counts are caught by the range check rather than
  // overflowing.
  int64_t position = 0;
  for (const auto& step : path_) position += CountBefore(*step, step->Position);
  if (position > INT32_MAX) RaiseDamaged("счетчики вне диапазона"_cp);
  return static_cast<int32_t>(position);
}

void TDataList::LoadCurrent() {
  // The change count is part of the cache key: when another cursor of the session changes a block
  // of this list, the borrowed cells may be gone although this cursor has not moved.
  const uint64_t stamp = manager_.ChangeCount(listId_);
  if (cacheValid_ && cacheStamp_ == stamp) return;
  if (position_ < 0 || position_ > count_) throw EZnList("Неверная позиция в списке"_cp);
  // Cleared first, so that the end position, which has no entry to read, yields nil and is cached
  // as such.
  curKey_ = nullptr;
  curData_ = nullptr;
  if (position_ < count_ && !path_.empty()) {
    TDLPathStep& leaf = Leaf();
    TListEntry entry;
    ReadListEntry(leaf.Block(), leaf.Position, lepKey | lepData, entry);
    curKey_ = entry.Key;
    curData_ = entry.Data;
  }
  cacheValid_ = true;
  cacheStamp_ = stamp;
}

PCell TDataList::GetKey() {
  LoadCurrent();
  return curKey_;
}

PCell TDataList::GetData() {
  LoadCurrent();
  return curData_;
}

// --- Positioning ---------------------------------------------------------------------

void TDataList::SetPosition(int32_t ordinal) {
  if (ordinal == position_) return;
  CheckOpen();
  if (ordinal < 0 || ordinal > count_) {
    throw EZnList("Позиция выходит за допустимый диапазон"_cp);
  }
  // The position is set before BuildPath, which derives the whole path from it.
  position_ = ordinal;
  ClearCache();
  BuildPath();
}

int32_t TDataList::Move(int32_t delta) {
  CheckOpen();
  if (path_.empty() || position_ == -1) throw EZnList("Сначала выставьте позицию"_cp);
  if (delta == 0) return 0;
  const int32_t old = position_;
  // Computed in 64 bits, since position plus delta can exceed int32_t.
  const int64_t target = static_cast<int64_t>(old) + delta;
  if (target < 0 || target > count_ - 1) {
    position_ = target < 0 ? 0 : count_;
    ClearCache();
    BuildPath();
    return target < 0 ? -old : old - (count_ - 1);
  }
  // Climb from the leaf until a block has room for the move.
  int32_t level = Levels() - 1;
  // What remains of the move after using up the elements on that side of the block. Take two
  // leaves of 16, position 10 and delta 10: the leaf has 5 elements after the current one, so 5
  // remain; the root has 16 in later children, which is enough, and the climb stops there.
  int64_t remaining = delta;
  for (;; --level) {
    if (level < 0) RaiseError("GetPositionByPath <> FPosition");
    TDLPathStep& step = *path_[static_cast<std::size_t>(level)];
    const int64_t room =
        remaining < 0 ? CountBefore(step, step.Position)
                      : static_cast<int64_t>(CountBefore(step, step.EntryCount())) -
                            CountBefore(step, step.Position + 1);
    if (room >= (remaining < 0 ? -remaining : remaining)) break;
    remaining += remaining < 0 ? room : -room;
  }
  TDLPathStep& top = *path_[static_cast<std::size_t>(level)];
  // Turns the remainder into an ordinal within the top block. In the forward example it is 5 + 16
  // = 21. Going back 10 from position 20, the leaf gives 4 and leaves -6, so the ordinal is -6 +
  // 16 + 1 = 11, which is position 10; the + 1 is there because ordinals start at 1.
  int64_t ordinal = remaining < 0 ? remaining + CountBefore(top, top.Position) + 1
                                  : remaining + CountBefore(top, top.Position + 1);
  // Descend to the target's leaf entry.
  for (;; ++level) {
    TDLPathStep& step = StepAt(level);
    PCell data = step.Block();
    const int32_t entries = ListEntryCount(data);
    auto ordinal32 = static_cast<int32_t>(ordinal);
    bool equal = false;
    int32_t p = FindPos(data, lfkOrdinal, bfLowerBound, &ordinal32, equal);
    if (p < 0) p = entries - 1;
    step.Position = std::max(p, 0);
    // Makes the ordinal relative to the chosen child: 21 becomes 5 below entry 1 when entry 0 has
    // the count 16.
    ordinal -= CountBefore(step, step.Position);
    if (TListBlockRecord(data).IsLeaf()) break;
    StepAt(level + 1).SetBlock(static_cast<uint32_t>(ChildOf(step, step.Position)));
  }
  TruncatePath(level + 1);
  ClearCache();
  position_ = static_cast<int32_t>(target);
  // Cross-checks the path against the arithmetic, so counts that disagree between levels raise
  // here instead of leaving the cursor on a wrong element.
  if (PositionFromPath() != position_) RaiseError("GetPositionByPath <> FPosition");
  return delta;
}

int32_t TDataList::MoveClamped(int32_t delta) {
  CheckOpen();
  int64_t target = static_cast<int64_t>(position_) + delta;
  if (target < 0) target = 0;
  // In an empty list this gives -1, which Move turns into position 0. At the end position even a
  // delta of 0 steps back onto the last element.
  if (target > count_ - 1) target = count_ - 1;
  return Move(static_cast<int32_t>(target - position_));
}

// --- Searches ------------------------------------------------------------------------

int32_t TDataList::FindPos(PCell block, uint8_t kind, uint8_t mode, const void* key,
                           bool& equal) {
  if (kind == lfkData) RaiseError("Недопустимая операция !!!!"_cp);
  if (mode != bfLowerBound && mode != bfUpperBound) {
    throw EZnList("Error find mode for FindPos");
  }
  // The finder is shared by all searches of the cursor, so block, kind and mode are set anew
  // before each use. The Block pointer is borrowed and is not meant to be used after the call.
  finder_.Block = block;
  finder_.Kind = kind;
  finder_.Mode = mode;
  int32_t index = 0;
  equal = finder_.Find(key, index);
  return index >= ListEntryCount(block) ? -1 : index;
}

bool TDataList::Locate(PCell key, bool upper) {
  ClearCache();
  uint32_t block = listId_;
  int32_t level = 0;
  bool equal = false;
  for (;; ++level) {
    TDLPathStep& step = StepAt(level);
    step.SetBlock(block);
    PCell data = step.Block();
    const int32_t entries = ListEntryCount(data);
    bool met = false;
    const int32_t p = FindPos(data, lfkKey, upper ? bfUpperBound : bfLowerBound, key, met);
    if (TListBlockRecord(data).IsLeaf()) {
      // A node without a matching entry sends the search into its last child, while a leaf without
      // one yields its entry count, so a key above all others ends at the end of the list.
      step.Position = p < 0 ? entries : p;
      equal = met;
      break;
    }
    if (entries == 0) RaiseDamaged("узел без записей"_cp);
    step.Position = p < 0 ? entries - 1 : p;
    block = static_cast<uint32_t>(ChildOf(step, step.Position));
  }
  TruncatePath(level + 1);
  // The descent went by key, so the ordinal is not known until the counts along the path are added
  // up.
  position_ = PositionFromPath();
  return equal;
}

// Tells a search key that sorts before the whole list from one that lies further in, since both
// can leave the cursor at 0. An empty list has no first key and answers false.
bool TDataList::FirstKeyAbove(PCell key) {
  if (position_ != 0) return false;
  PCell first = GetKey();
  return first != nullptr && CompareKeys(first, key) > 0;
}

bool TDataList::Find(uint8_t mode, PCell key, PCell data) {
  CheckOpen();
  if (key == nullptr && data == nullptr) {
    throw EZnList("Необходимо передать хотя бы один параметр для поиска!"_cp);
  }
  if (key == nullptr) FindByData();
  if (data == nullptr) return FindByKey(mode, key);
  return FindByKeyAndData(mode, key, data);
}

void TDataList::FindByData() {
  ListLog("Внимание! Поиск по данным в списке."_cp);
  ClearPath();
  ClearCache();
  uint32_t block = listId_;
  for (int32_t level = 0;; ++level) {
    TDLPathStep& step = StepAt(level);
    step.SetBlock(block);
    step.Position = 0;
    PCell data = step.Block();
    if (TListBlockRecord(data).IsLeaf()) {
      bool equal = false;
      FindPos(data, lfkData, bfLowerBound, nullptr, equal);
      AlgorithmicError("TDataList: поиск по данным"_cp);
    }
    block = static_cast<uint32_t>(ChildOf(step, 0));
  }
}

bool TDataList::FindByKey(uint8_t mode, PCell key) {
  // With keys 10, 20, 20, 30 in one leaf, a search for 20 ends at position 1 in mode 0, at 2 in
  // mode 1 (upper bound 3, one step back), at 0 in mode 2 and at 3 in mode 3.
  switch (mode) {
    case 0: return Locate(key, false);
    case 1: {
      const bool equal = Locate(key, true);
      if (FirstKeyAbove(key)) return false;
      // A key above all others leaves the cursor at the end instead of stepping back onto the last
      // element.
      if (position_ != count_ || equal) Move(-1);
      return equal;
    }
    case 2: {
      const bool equal = Locate(key, false);
      // When the first equal key is already at position 0, Move stops there, so the cursor stays
      // on it.
      if (position_ != count_ && !FirstKeyAbove(key)) Move(-1);
      return equal;
    }
    case 3: return Locate(key, true);
    default: return false;
  }
}

bool TDataList::FindByKeyAndData(uint8_t mode, PCell key, PCell data) {
  if (!Locate(key, false)) return false;
  bool found = false;
  // Equal keys are not ordered by data, so the run is scanned one by one from its first entry; the
  // cost grows with the number of duplicates.
  for (int32_t scanned = 1;; ++scanned) {
    PCell current = GetKey();
    if (current == nullptr || CompareKeys(key, current) != 0) break;
    if (EqualData(GetData(), data)) {
      found = true;
      break;
    }
    // Considered at 200, 300 and so on, and then written only when Percent gives 99, about once in
    // a hundred, so long scans do not flood the log. An unnamed list is not reported.
    if (scanned > 100 && scanned % 100 == 0 && !Name.empty() && Percent() > 98) {
      ListLog(Format("Список %s много перебирает: %d"_cp, {Name, scanned}));
    }
    // A step from the last element answers 0 and leaves the cursor at the end, which finishes the
    // scan.
    if (Move(1) != 1) break;
  }
  // Modes 0 and 1 both stay on the first matching pair; 2 and 3 step one place before or after it.
  if (found && mode == 2) Move(-1);
  if (found && mode == 3) Move(1);
  return found;
}

// --- Changes -------------------------------------------------------------------------

uint32_t TDataList::StoreNewBlock(PCell block) {
  TCustomWriteState2& state = WriteState();
  const uint32_t idl = state.NewId(idtList);
  // The record must name its own block: one from SplitListBlock arrives with IDL 0, and a copy of
  // the root still carries the root's IDL. The caller keeps ownership of the cell passed in.
  TListBlockRecordW(block).SetIdl(idl);
  state.ObjPut(idl, block);
  return idl;
}

// Running counts include everything before them, so a change under the step's entry shifts that
// entry and the later ones, while earlier entries stay as they are.
void TDataList::AddToCounts(int32_t level, int32_t delta) {
  TDLPathStep& step = *path_[static_cast<std::size_t>(level)];
  PCell block = step.BlockForModify();
  const int32_t entries = ListEntryCount(block);
  TListBlockRecordW record(block);
  for (int32_t i = std::max(step.Position, 0); i < entries; ++i) {
    record.SetCount(i, record.Count(i) + delta);
  }
}

void TDataList::Insert(TCellPtr key, TCellPtr data) {
  CheckOpen();
  if (path_.empty()) throw EZnList("Позиция для вставки не выставлена"_cp);
  TDLPathStep& leaf = Leaf();
  PCell block = leaf.BlockForModify();
  // The key itself is moved into the block, and the parents may still need it after a split has
  // rearranged the entries, so a separate copy is kept.
  TCellPtr inserted(CellCopy(key.get()));
  // The count stored is the number of elements before the new entry; the AddToCounts pass below
  // raises it to position + 1 along with the later entries.
  InsertListEntry(block, leaf.Position, kAllParts,
                  TListEntryCells{std::move(key), std::move(data), leaf.Position});
  ++count_;
  ClearCache();
  // The counts of every level are corrected before any split, because the split derives the counts
  // of both halves from them.
  for (int32_t level = Levels() - 1; level >= 0; --level) AddToCounts(level, 1);
  if (ListEntryCount(leaf.Block()) > kListMaxEntries) SplitStep(Levels() - 1);
  // The inserted key is the new largest key of every subtree in which it is last.
  for (int32_t level = Levels() - 1; level > 0; --level) {
    TDLPathStep& step = *path_[static_cast<std::size_t>(level)];
    // Once the entry is not the last of its block, that block's largest key is unchanged, and so
    // are those of the levels above.
    if (step.Position != step.EntryCount() - 1) break;
    TDLPathStep& parent = *path_[static_cast<std::size_t>(level - 1)];
    WriteListEntry(parent.BlockForModify(), parent.Position, lepKey, TListEntry{inserted.get()});
  }
}

void TDataList::SplitStep(int32_t level) {
  if (level == 0) {
    SplitRoot();
    return;
  }
  TDLPathStep& step = *path_[static_cast<std::size_t>(level)];
  TDLPathStep& parent = *path_[static_cast<std::size_t>(level - 1)];
  PCell block = step.BlockForModify();
  // The parent is made writable before the child is cut, so a refusal comes while the child is
  // still whole.
  parent.BlockForModify();
  const int32_t kept = ListEntryCount(block) - ListEntryCount(block) / 2;
  TCellPtr upper(SplitListBlock(block));
  const uint32_t upperIdl = StoreNewBlock(upper.get());

  TListEntry keptLast;
  ReadListEntry(step.Block(), kept - 1, lepKey | lepCount, keptLast);
  TListEntry upperLast;
  ReadListEntry(upper.get(), ListEntryCount(upper.get()) - 1, lepKey | lepCount, upperLast);
  // The one parent entry becomes two. For a leaf of 32 with 40 elements before it, the lower half
  // gets 40 + 16 = 56 and the upper 56 + 16 = 72, the old count, so later parent entries need no
  // correction.
  const int32_t before = CountBefore(parent, parent.Position);
  WriteListEntry(parent.BlockForModify(), parent.Position, lepKey | lepCount,
                 TListEntry{keptLast.Key, nullptr, before + keptLast.Count});
  InsertListEntry(parent.BlockForModify(), parent.Position + 1, kAllParts,
                  TListEntryCells{TCellPtr(CellCopy(upperLast.Key)), TCellPtr(IntToCell(
                                      static_cast<int32_t>(upperIdl))),
                                  before + keptLast.Count + upperLast.Count});
  // The path must follow the element into the upper half: position 20 becomes entry 4 of the new
  // block, and the parent's entry advances by one.
  if (step.Position >= kept) {
    step.SetBlock(upperIdl);
    step.Position -= kept;
    ++parent.Position;
  }
  // The parent has just gained an entry and may itself be full, so splitting can travel up to the
  // root.
  if (parent.EntryCount() > kListMaxEntries) SplitStep(level - 1);
}

void TDataList::SplitRoot() {
  TDLPathStep& root = *path_[0];
  PCell block = root.BlockForModify();
  const int32_t kept = ListEntryCount(block) - ListEntryCount(block) / 2;
  TCellPtr upper(SplitListBlock(block));
  // Copied after the split, so the copy holds just the lower half. Both halves move to new blocks
  // because the root's IDL names the list and has to stay.
  TCellPtr lower(CellObjCopy(root.Block()));
  const uint32_t upperIdl = StoreNewBlock(upper.get());
  const uint32_t lowerIdl = StoreNewBlock(lower.get());

  TListEntry lowerLast;
  ReadListEntry(lower.get(), ListEntryCount(lower.get()) - 1, lepKey | lepCount, lowerLast);
  TListEntry upperLast;
  ReadListEntry(upper.get(), ListEntryCount(upper.get()) - 1, lepKey | lepCount, upperLast);
  // Keys and counts are gathered before the root is emptied, and both entries are built as owned
  // cells ready to be moved in.
  TListEntryCells first{TCellPtr(CellCopy(lowerLast.Key)),
                        TCellPtr(IntToCell(static_cast<int32_t>(lowerIdl))), lowerLast.Count};
  TListEntryCells second{TCellPtr(CellCopy(upperLast.Key)),
                         TCellPtr(IntToCell(static_cast<int32_t>(upperIdl))),
                         lowerLast.Count + upperLast.Count};
  // The root keeps its IDL and tag and becomes a node over the two halves.
  block = root.BlockForModify();
  SetListEntryCount(block, 0);
  TListBlockRecordW record(block);
  record.SetLeaf(false);
  for (int32_t i = 0; i < kListCountSlots; ++i) record.SetCount(i, 0);
  InsertListEntry(block, 0, kAllParts, std::move(first));
  InsertListEntry(block, 1, kAllParts, std::move(second));

  // The root's old entry now lies one level deeper, so a step is inserted below it: entry 20 of 32
  // becomes root entry 1 and entry 4 of the upper half. Steps further down keep their blocks and
  // entries.
  const bool inLower = root.Position < kept;
  auto step = std::make_unique<TDLPathStep>(*state_, listId_, manager_, snapshot_);
  step->SetBlock(inLower ? lowerIdl : upperIdl);
  step->Position = inLower ? root.Position : root.Position - kept;
  root.Position = inLower ? 0 : 1;
  path_.insert(path_.begin() + 1, std::move(step));
  if (Levels() > kListMaxLevels) RaiseDamaged("слишком много уровней"_cp);
}

void TDataList::Delete() {
  CheckOpen();
  if (count_ == 0) throw EZnList("Удалять уже нечего"_cp);
  if (position_ < 0 || position_ > count_ - 1) throw EZnList("Неверная позиция"_cp);
  ClearCache();
  bool removeEntry = true;
  DeleteAt(0, removeEntry);
  --count_;
  // The following element takes the deleted one's place. Deleting the last of five at position 4
  // leaves a count of 4 and moves the cursor to 3; an emptied list gives 0.
  position_ = std::clamp(position_, 0, std::max(count_ - 1, 0));
  BuildPath();
}

// Recursion reaches the leaf first and edits blocks on the way back. removeEntry tells a level to
// delete its own entry, at the leaf or when the child block was dropped. The returned key is the
// new largest key of the subtree, set when its last entry changed, so the parent can renew its
// copy.
TCellPtr TDataList::DeleteAt(int32_t level, bool& removeEntry) {
  TDLPathStep& step = *path_[static_cast<std::size_t>(level)];
  TCellPtr handed;
  if (level < Levels() - 1) {
    handed = DeleteAt(level + 1, removeEntry);
    if (handed && !removeEntry) {
      PCell block = step.BlockForModify();
      TListEntry entry;
      ReadListEntry(block, step.Position, lepKey, entry);
      if (CompareKeys(entry.Key, handed.get()) != 0) {
        WriteListEntry(block, step.Position, lepKey, TListEntry{handed.get()});
      }
      // The child was not the last entry, so this block's largest key is unchanged and the levels
      // above need no update.
      if (step.Position != ListEntryCount(block) - 1) handed.reset();
    }
  }
  if (removeEntry) {
    PCell block = step.BlockForModify();
    DeleteListEntry(block, step.Position);
    const int32_t entries = ListEntryCount(block);
    if (entries == 0) {
      if (level > 0) {
        // removeEntry stays true here, so the parent removes its link to the dropped block. Blocks
        // that are merely underfull are not merged with neighbours.
        step.DropBlock();
        return nullptr;
      }
      // An emptied root stays as the list's block but must turn back into a leaf, since BuildPath
      // raises on a node without entries.
      TListBlockRecordW(block).SetLeaf(true);
    } else if (step.Position == entries) {
      TListEntry last;
      ReadListEntry(block, entries - 1, lepKey, last);
      handed.reset(CellCopy(last.Key));
    }
  }
  // Later entries moved down with their old counts, so those from this position on still include
  // the deleted element.
  AddToCounts(level, -1);
  removeEntry = false;
  return handed;
}

void TDataList::Drop() {
  CheckOpen();
  ClearPath();
  ClearCache();
  DropTree(listId_, 0);
  Close();
}

void TDataList::DropTree(uint32_t idl, int32_t depth) {
  if (depth >= kListMaxLevels) RaiseDamaged("слишком много уровней"_cp);
  TCustomObjService& service = state_->Service();
  if (!service.IsList(idl)) RaiseError("Вместо списка получен объект"_cp);
  TCustomWriteState2& state = WriteState();
  // Child IDLs are copied out so that the access can be closed before the recursion; the block
  // cell is not needed once the inner scope ends.
  std::vector<uint32_t> children;
  {
    TCountedAccess access(gOpenListAccessCount, kLogChannel);
    access.Open(service, *state_, idl);
    PCell block = access.Get()->GetObj();
    if (block != nullptr && !TListBlockRecord(block).IsLeaf()) {
      const int32_t entries = ListEntryCount(block);
      for (int32_t i = 0; i < entries; ++i) {
        TListEntry entry;
        ReadListEntry(block, i, lepData, entry);
        children.push_back(ChildIdl(entry.Data));
      }
    }
    // Locked lists of the session go on reading the dropped block from their slots.
    manager_.SaveBeforeChange(listId_, idl, block);
    access.Close();
  }
  for (uint32_t child : children) DropTree(child, depth + 1);
  state.DeleteObj(idl);
  manager_.NoteChange(listId_);
}

void TDataList::SetTag(uint32_t tag) {
  CheckOpen();
  TListBlockRecordW(path_[0]->BlockForModify()).SetTag(tag);
}

uint32_t TDataList::GetTag() {
  CheckOpen();
  return path_[0]->Record().Tag();
}

// --- Locks and saved paths -----------------------------------------------------------

void TDataList::Lock() {
  if (lockCount_ == 0) {
    // Remembered apart from listId_, which Close clears, because Unlock must release the same root
    // that was registered.
    lockedRoot_ = listId_;
    snapshot_ = manager_.Register(lockedRoot_);
    // Steps already on the path must switch to the snapshot too, or one path would mix locked and
    // current blocks.
    for (const auto& step : path_) step->SetSnapshot(snapshot_);
    ClearCache();
  }
  ++lockCount_;
}

void TDataList::Unlock() {
  if (lockCount_ == 0) return;
  if (--lockCount_ > 0) return;
  manager_.Release(lockedRoot_, snapshot_);
  snapshot_ = 0;
  lockedRoot_ = 0;
  for (const auto& step : path_) step->SetSnapshot(0);
  ClearCache();
}

void TDataList::PushPath() {
  TPathSave save;
  save.Position = position_;
  for (const auto& step : path_) save.Steps.emplace_back(step->GetBlockId(), step->Position);
  savedPaths_.push_back(std::move(save));
}

void TDataList::PopPath() {
  if (savedPaths_.empty()) throw EListError(Format("List index out of bounds (%d)", {-1}));
  TPathSave save = std::move(savedPaths_.back());
  savedPaths_.pop_back();
  TruncatePath(static_cast<int32_t>(save.Steps.size()));
  for (std::size_t i = 0; i < save.Steps.size(); ++i) {
    TDLPathStep& step = StepAt(static_cast<int32_t>(i));
    // Blocks and entries are restored as saved, without a search or a check against the counts, so
    // the saved blocks must still hold the same entries for the position to be right.
    step.SetBlock(save.Steps[i].first);
    step.Position = save.Steps[i].second;
  }
  position_ = save.Position;
  ClearCache();
}

}  // namespace zn
