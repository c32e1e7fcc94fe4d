// Data lists: ordered lists of (key, data) pairs kept outside the objects of the store,
// in list blocks of the object service (DataListBlocks.h), named by the IDL of their
// root block. They hold the elements of outer list values.
//
// `TDataList` is a cursor over one list inside a state of the session: it creates or
// opens the list, positions itself by ordinal (SetPosition, Move) or by key (Find),
// reads the current pair, inserts before the current element, deletes the current
// element and drops the whole tree. Keys stay in ascending order of the list's key
// comparison only because the list value positions the cursor with Find before every
// insertion; the list does not enforce it.
//
// Invariants of an open cursor:
//   - the path has one step per level, level 0 the root block (whose IDL names the list
//     and never changes) and the last level a leaf; each step's entry leads to the next
//     level's block, and the position equals the sum over the levels of the running
//     count of the entry before each step's entry;
//   - position runs from 0 to count; count is the end, where GetKey and GetData give nil;
//   - the current key and data are borrowed from the leaf block and kept only while the
//     cache is valid: it is dropped by every move and change of the cursor and whenever
//     the session's change count of the root has moved (another cursor of the session
//     changed a block), so a borrowed cell never outlives its block;
//   - a tree is at most kListMaxLevels deep; a deeper one (damage, a cycle) raises.
// A locked cursor reads the tree as it was at its first Lock and refuses every change
// (DataListAccess.h). Searches are logarithmic: at most 31 entries per block, one block
// per level, and running counts make positioning by ordinal and moving by any distance
// logarithmic too.
//
// Diagnostics go to the log channel "DataLists", written by name. A cursor belongs to
// the thread of its session context; it does not own the stored list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BinaryFind.h"
#include "foundation/Cells.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/storage/DataListAccess.h"
#include "objectmodel/engine/storage/DataListBlocks.h"
#include "store/service/CustomObjService.h"

namespace zn {

// Misuse of a data list.
ZN_DECLARE_EXCEPTION(EZnList, Exception);

inline constexpr int32_t kListMaxLevels = 32;

// Key order: negative when a sorts before b. Data equality.
using TListKeyCompare = std::function<int32_t(PCell a, PCell b)>;
using TListDataEqual = std::function<bool(PCell a, PCell b)>;

// Search kinds of the block search.
enum : uint8_t { lfkKey = 0, lfkData = 1, lfkOrdinal = 2 };

// The binary search inside one list block: by key (the key comparison of the search
// key, a PCell, with the entry's key), by data (refused: "по данным бинарный поиск не
// возможен") or by ordinal (the search ordinal, an int32_t, minus the entry's running
// count).
class TListLeafFind : public TCustomBinaryFind {
  ZN_CLASS(TListLeafFind, TCustomBinaryFind)

 public:
  int32_t Compare(const void* key, int32_t index) override;
  int32_t GetCount() override { return ListEntryCount(Block); }

  PCell Block = nullptr;
  uint8_t Kind = lfkKey;
  TListKeyCompare KeyCompare;
};

class TDataList {
 public:
  // Closed.
  explicit TDataList(TDataListMan& manager);
  // Unlocks completely and closes when open.
  ~TDataList();
  TDataList(const TDataList&) = delete;
  TDataList& operator=(const TDataList&) = delete;

  // A cursor over a new empty list of the write state, and one over an existing list.
  static std::unique_ptr<TDataList> CreateNew(TState2& state, TDataListMan& manager);
  static std::unique_ptr<TDataList> CreateOpen(TState2& state, TDataListMan& manager,
                                               uint32_t idl);

  // Creates a new empty list in the write state (EInvalidCast outside one) and opens it
  // at position 0; an open cursor raises "Сначала закройте старый список".
  void NewList(TState2& state);
  // Opens the existing list at position 0.
  void OpenList(TState2& state, uint32_t idl);
  bool IsOpen() const { return state_ != nullptr && listId_ != 0; }
  void Close();
  // Removes every block of the list from the store, then closes.
  void Drop();

  // 0 .. count; another ordinal raises "Позиция выходит за допустимый диапазон".
  void SetPosition(int32_t ordinal);
  // Moves by delta and answers the places moved. Below 0 the position becomes 0 and the
  // answer −(old position); past the last element it becomes count and the answer old
  // position − (count − 1), so a step forward from the last element answers 0.
  int32_t Move(int32_t delta);
  // Move to position + delta limited to 0 .. count − 1.
  int32_t MoveClamped(int32_t delta);
  // Mode 0 on the first equal key, 1 on the last, 2 one before the first, 3 after the
  // last (where a pair with the key is inserted); with data, on the equal key whose data
  // equals too. Answers whether an equal key (and data) was found. Data alone fails with
  // "Недопустимая операция !!!!" after a warning line.
  bool Find(uint8_t mode, PCell key, PCell data);
  // The current entry's cells, borrowed (nil at the end): valid until the next move or
  // change of this or another cursor of the session.
  PCell GetKey();
  PCell GetData();
  // Inserts the pair before the current element, which becomes the new pair; the cells
  // are taken over (and freed when the insertion fails).
  void Insert(TCellPtr key, TCellPtr data);
  // Deletes the current element.
  void Delete();
  void SetTag(uint32_t tag);
  uint32_t GetTag();

  void Lock();
  void Unlock();
  int32_t LockCount() const { return lockCount_; }

  // Saves the position with its path, and returns to the last saved one (the count is
  // not restored); PopPath without a saved path raises EListError.
  void PushPath();
  void PopPath();

  uint32_t ListId() const { return listId_; }
  int32_t Position() const { return position_; }
  int32_t Count() const { return count_; }
  TState2* State() const { return state_; }
  // The levels of the path (for tests and diagnostics).
  int32_t Levels() const { return static_cast<int32_t>(path_.size()); }

  std::string Name;
  // CellCompare and CellEqual when not set.
  TListKeyCompare KeyCompare;
  TListDataEqual DataEqual;

 private:
  struct TPathSave {
    int32_t Position = 0;
    std::vector<std::pair<uint32_t, int32_t>> Steps;  // block IDL, entry position
  };

  void CheckOpen() const;
  void CheckNotOpen() const;
  int32_t CompareKeys(PCell a, PCell b) const;
  bool EqualData(PCell a, PCell b) const;
  TCustomWriteState2& WriteState() const;

  // --- The path ---
  // The step of the level, made when the path is shorter; levels beyond the bound raise.
  TDLPathStep& StepAt(int32_t level);
  TDLPathStep& Leaf() { return *path_.back(); }
  void TruncatePath(int32_t levels);
  void ClearPath() { path_.clear(); }
  void ClearCache() { cacheValid_ = false; }
  // Rebuilds the path for the position.
  void BuildPath();
  int32_t PositionFromPath();
  // The running count of entry index of the step's block; 0 for index −1.
  int32_t CountBefore(TDLPathStep& step, int32_t index);
  int32_t ChildOf(TDLPathStep& step, int32_t index);
  void LoadCurrent();

  // --- Searches ---
  // The entry of the block found by the search; −1 when the bound lies past the last
  // entry. Only the lower and upper bounds are accepted.
  int32_t FindPos(PCell block, uint8_t kind, uint8_t mode, const void* key, bool& equal);
  // Lower (first not below) or upper (after the last equal) locate; answers whether an
  // equal key was met in the leaf.
  bool Locate(PCell key, bool upper);
  bool FindByKey(uint8_t mode, PCell key);
  bool FindByKeyAndData(uint8_t mode, PCell key, PCell data);
  [[noreturn]] void FindByData();
  // The first key of the list is above the search key.
  bool FirstKeyAbove(PCell key);

  // --- Changes ---
  void AddToCounts(int32_t level, int32_t delta);
  void SplitStep(int32_t level);
  void SplitRoot();
  // Deletes at the level and below; answers with the key handed up (nil for none).
  TCellPtr DeleteAt(int32_t level, bool& removeEntry);
  void DropTree(uint32_t idl, int32_t depth);
  // A new list block of the write state holding the block's entries (its IDL set).
  uint32_t StoreNewBlock(PCell block);

  uint32_t listId_ = 0;
  TState2* state_ = nullptr;
  int32_t position_ = 0;
  PCell curKey_ = nullptr;
  PCell curData_ = nullptr;
  int32_t count_ = 0;
  std::vector<std::unique_ptr<TDLPathStep>> path_;
  TListLeafFind finder_;
  bool cacheValid_ = false;
  uint64_t cacheStamp_ = 0;
  std::vector<TPathSave> savedPaths_;
  TDataListMan& manager_;
  int32_t lockCount_ = 0;
  uint32_t snapshot_ = 0;
  uint32_t lockedRoot_ = 0;  // the root whose slot the lock holds
};

}  // namespace zn
