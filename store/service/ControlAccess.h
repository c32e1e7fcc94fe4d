// The local object service's cells, states and state ring.
//
// Cells. Every stored object or list that a state touches is held in a cell: one
// in-memory version of one identifier, with a reference count, its place in the chain of
// versions of that identifier (FPE older, FNE newer), its memory state and its status:
//
//   memory: 0 not loaded (FA holds the identifier), 1 loading (another thread reads the
//           store), 2 loaded (FA holds the block), 3 redirected (a modification that has
//           not copied the data yet: reads go to the previous version);
//   status: 0 out of state (a replaced base waiting for the writer), 1 base (the version
//           the descriptor table names), 2 intermediate (committed, not yet folded into
//           the base), 3 modification (uncommitted, owned by a state, FOwner).
//
// Static cells live in the cell table, one block allocated once, named by number (1 to
// N-1); temporary states use heap cells of the same interface (dynamic cells, named by
// address). A static cell is in at most one chain at a time, linked through FNext/FPrev:
// the free chain, one of the two unused queues, its state's chain, or the writer queue.
// The unused-object queue holds released, loaded, stored bases (the cache evicts from it,
// least recently released first); the unused-clean queue holds evicted ones that keep
// their identifier.
//
// States. A state belongs to a SID, a slot of the ring of state records; every SID has the
// DB version of the commit that opened it. A read state sees the base of an object and the
// newer committed versions whose stamp does not exceed its DB version. The one top-level
// write state takes the next SID, makes private copies of what it changes, and its commit
// publishes them as intermediate versions and queues them for the writer thread. When the
// oldest SID has no more users the collector folds the versions of the next SID into the
// base. Temporary states are sandboxes on the current SID built of dynamic cells that
// never reach the store; nested states stack changes on a parent and merge into it.
//
// Locks, always in this order: the writer lock (held by the top-level write state for its
// whole life, so only the thread that opened it may free it), the state table lock (SIDs,
// state construction and destruction, the collector, the writer queue's head), the cell
// table's section (cells, chains, the descriptor table, the cache). The store is read
// outside all of them, the cell in memory state 1 meanwhile; other threads that meet it
// wait for the load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/SyncObjs.h"
#include "store/service/Chains.h"
#include "store/service/Counters.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TServiceControl;

// --- Service errors ----------------------------------------------------------------------

// Logs "Error #<code> : <message>" on the "ControlAccess" channel unless hidden; then, when
// raise is set, raises EZnServiceHidden (hidden) or EZnService with the marks.
void ServiceError(std::string_view message, uint8_t code, bool raise = true, bool hidden = false,
                  bool critical = true);
// The same with "Error or Info : <message>", code 1 and the critical mark.
void ServiceErrorText(std::string_view message, bool raise = true, bool hidden = false);
// ServiceError with the marks of the code: 9, 70 and 93 are not critical, 9 and 93 hidden.
[[noreturn]] void RaiseServiceError(std::string_view message, uint8_t code);

void RegisterControlAccess();
void UnregisterControlAccess();

namespace controlaccess {

enum : uint8_t { camNotLoaded = 0, camLoading = 1, camAccess = 2, camRedirect = 3 };
enum : uint8_t { cstOut = 0, cstBase = 1, cstIntermediate = 2, cstModification = 3 };

inline constexpr int32_t MAX_CELL_COUNT = 4095;
inline constexpr int32_t MAX_STATE_LEVEL = 4095;

class TState;
class TCustomWriteState;
class TTempState;
class TControlAccessTable;
class TStateTable;

// A re-entrant critical section (the state table lock, the cell table's section) that can
// leave every level the calling thread holds, around a store read or a wait, and come
// back to them.
class TSection {
 public:
  void Enter() {
    mutex_.lock();
    ++depth_;
  }
  void Leave() {
    --depth_;
    mutex_.unlock();
  }
  // Leaves every level; answers how many there were.
  int32_t LeaveAll() {
    const int32_t depth = depth_;
    depth_ = 0;
    for (int32_t i = 0; i < depth; ++i) mutex_.unlock();
    return depth;
  }
  void EnterAgain(int32_t depth) {
    for (int32_t i = 0; i < depth; ++i) mutex_.lock();
    depth_ = depth;
  }

 private:
  std::recursive_mutex mutex_;
  int32_t depth_ = 0;  // written only by the thread that holds mutex_
};

class TSectionLock {
 public:
  explicit TSectionLock(TSection& section) : section_(section) { section_.Enter(); }
  ~TSectionLock() { section_.Leave(); }
  TSectionLock(const TSectionLock&) = delete;
  TSectionLock& operator=(const TSectionLock&) = delete;

 private:
  TSection& section_;
};

// Out of the section for a scope, back in at its end (also on an error).
class TSectionExit {
 public:
  explicit TSectionExit(TSection& section) : section_(section), depth_(section.LeaveAll()) {}
  ~TSectionExit() { section_.EnterAgain(depth_); }
  TSectionExit(const TSectionExit&) = delete;
  TSectionExit& operator=(const TSectionExit&) = delete;

 private:
  TSection& section_;
  const int32_t depth_;
};

// --- Cells -------------------------------------------------------------------------------

class TObjAccess {
 public:
  TObjAccess() = default;
  explicit TObjAccess(TServiceControl* control) : control_(control) {}
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;
  virtual ~TObjAccess() = default;

  bool IsDeleted() const { return FisDeleted; }
  void SetDeleted(bool deleted) { FisDeleted = deleted; }
  virtual uint32_t GetID() = 0;
  virtual PCell GetObj() = 0;
  int32_t GetCount() const { return FCount; }
  int32_t GetLevel() const { return FLevel; }
  uint8_t GetMemory() const { return FMemory.load(std::memory_order_relaxed); }
  TChainItem GetNextVersion() const { return FNE; }
  TChainItem GetNextInChain() const { return FNext; }
  TChainItem GetPrevVersion() const { return FPE; }
  TChainItem GetPrevInChain() const { return FPrev; }
  uint8_t GetStatus() const { return FStatus.load(std::memory_order_relaxed); }
  uintptr_t GetOwner() const { return FOwner; }
  uintptr_t GetA() const { return FA; }
  TServiceControl& GetControl() const { return *control_; }
  // The cell's name: its number for a static cell, its address for a dynamic one.
  virtual TChainItem GetTableIndex() const = 0;
  virtual void SetCount(int32_t count) { FCount = count; }
  void SetLevel(int32_t level) { FLevel = level; }
  virtual void SetMemory(uint8_t memory) { FMemory.store(memory, std::memory_order_relaxed); }
  void SetNextVersion(TChainItem cell) { FNE = cell; }
  void SetNextInChain(TChainItem item) { FNext = item; }
  void SetPrevVersion(TChainItem cell) { FPE = cell; }
  void SetPrevInChain(TChainItem item) { FPrev = item; }
  void SetStatus(uint8_t status) { FStatus.store(status, std::memory_order_relaxed); }
  void SetA(uintptr_t a) { FA = a; }
  void SetOwner(uintptr_t owner) { FOwner = owner; }
  // Gives up the reference on the previous version (with clearLink its next-version link
  // to this cell too).
  virtual void ReleasePrevious(bool clearLink) = 0;
  void AddRef() { SetCount(FCount + 1); }
  void Release() {
    SetCount(FCount - 1);
    if (FCount == 0) OnZeroCount();
  }
  virtual void OnZeroCount() = 0;
  // Release inside the cell table's section.
  void LockedRelease();
  // Copy on write: a redirected modification copies its previous version's block into a
  // heap block of its own (inside the cell table's section).
  void GetObjForModify();
  virtual void Dump(std::string& text) = 0;
  virtual void DumpFields(std::string& text);
  virtual void Trace(int32_t) {}
  virtual void Report(std::string_view) {}

  // The previous and the next version as cells (nil for none).
  virtual TObjAccess* PrevCell() const = 0;
  virtual TObjAccess* NextCell() const = 0;
  virtual bool IsDynamic() const = 0;

  // FA while loaded or copied: the block.
  PCell Block() const { return reinterpret_cast<PCell>(FA); }
  void SetBlock(PCell block) { FA = reinterpret_cast<uintptr_t>(block); }
  // FOwner of a modification: its state.
  TState* OwnerState() const { return reinterpret_cast<TState*>(FOwner); }
  void SetOwnerState(TState* state) { FOwner = reinterpret_cast<uintptr_t>(state); }
  bool IsModification() const { return GetStatus() == cstModification; }
  // A modification that holds its own copy of the block: GetObjForModify does nothing.
  // Read without the section, as GetObjForModify reads it (see there).
  bool HoldsOwnCopy() const { return GetStatus() == cstModification && GetMemory() == camAccess; }
  bool IsRedirected() const { return GetMemory() == camRedirect; }
  bool IsLoaded() const { return GetMemory() == camAccess; }

  // A reference of the caller's own: the attachment outlives a replacement or a reset
  // that comes while the caller uses it. Read and changed under the cell table's section.
  std::shared_ptr<TObjAttachment> Attachment() const { return attachment_; }
  // The cell takes the attachment over; it drops its reference to the one it had.
  void SetAttachment(std::unique_ptr<TObjAttachment> attachment) {
    attachment_ = std::move(attachment);
  }
  void FreeAttachment() { attachment_.reset(); }
  // Count - 1 without the zero-count handling.
  void DecCountQuiet() { --FCount; }

 protected:
  TServiceControl* control_ = nullptr;
  // Guarded by the cell table's section (a dynamic cell's by its state's thread too):
  TChainItem FPE = 0;
  TChainItem FNE = 0;
  TChainItem FNext = 0;
  TChainItem FPrev = 0;
  int32_t FCount = 0;
  int32_t FLevel = 0;
  // Written as the fields above; atomic because the thread holding a modification cell
  // of its state reads them without the section (GetObjForModify).
  std::atomic<uint8_t> FMemory{camNotLoaded};
  std::atomic<uint8_t> FStatus{cstOut};
  bool FisDeleted = false;
  uintptr_t FA = 0;
  uintptr_t FOwner = 0;
  std::shared_ptr<TObjAttachment> attachment_;
};

class TStaticObjAccess final : public TObjAccess {
 public:
  TStaticObjAccess() = default;
  void Setup(TServiceControl* control, uint32_t number) {
    control_ = control;
    TableIndex = number;
  }

  uint32_t GetID() override;
  PCell GetObj() override;
  TChainItem GetTableIndex() const override { return TableIndex; }
  // A value outside 0..4095 raises code 91.
  void SetCount(int32_t count) override;
  void ReleasePrevious(bool clearLink) override;
  void OnZeroCount() override;
  void Dump(std::string& text) override;
  void DumpFields(std::string& text) override;
  TObjAccess* PrevCell() const override;
  TObjAccess* NextCell() const override;
  bool IsDynamic() const override { return false; }

  bool IsStored() const { return FisStored; }
  void SetStored(bool stored) { FisStored = stored; }
  bool IsUnused() const { return FisUnused; }
  void SetUnused(bool unused) { FisUnused = unused; }
  bool IsUnusedClean() const {
    return FisUnused && GetMemory() == camNotLoaded && FisStored && FNE == 0;
  }
  bool IsUnusedObject() const { return FisUnused && GetMemory() == camAccess && FisStored; }
  // The version stamp: FOwner while not loaded, word 2 of the block while loaded.
  int32_t GetVersion();
  // Every link, count, level, state and flag cleared, FA and FOwner 0, the attachment
  // freed; the number and the control stay.
  void ResetFields();

  uint32_t TableIndex = 0;

 private:
  bool FisStored = false;
  bool FisUnused = false;
};

// A cell of a temporary state; its temporary state's chain owns it. Its previous version
// is a static cell number at level 0 and a dynamic cell's address at level 1 and more.
class TDynamicObjAccess final : public TObjAccess {
 public:
  explicit TDynamicObjAccess(TServiceControl* control);
  ~TDynamicObjAccess() override;

  uint32_t GetID() override;
  PCell GetObj() override;
  TChainItem GetTableIndex() const override { return reinterpret_cast<TChainItem>(this); }
  void SetCount(int32_t count) override;
  // Memory state 1 is not allowed for a dynamic cell (code 1).
  void SetMemory(uint8_t memory) override;
  void ReleasePrevious(bool clearLink) override;
  void OnZeroCount() override;
  void Dump(std::string& text) override;
  TObjAccess* PrevCell() const override;
  TObjAccess* NextCell() const override;
  bool IsDynamic() const override { return true; }

  static TDynamicObjAccess* FromItem(TChainItem item) {
    return reinterpret_cast<TDynamicObjAccess*>(item);
  }

  // The identifier under which a top temporary state indexes the cell (0: not indexed).
  uint32_t TopId = 0;
};

// --- The cell table ----------------------------------------------------------------------

class TFreeCellChain : public TCustomOneChain {
 public:
  explicit TFreeCellChain(TControlAccessTable& table) : table_(table) {}
  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  // Clears the unused mark of the cell it returns.
  TChainItem Pop() override;
  // Resets the cell, then marks it unused.
  void Push(TChainItem item) override;
  // Cells 1..count, linked in order already.
  void InitRange(uint32_t count);

 private:
  TControlAccessTable& table_;
};

class TUnUsedCellChain : public TCustomTwoChain {
 public:
  explicit TUnUsedCellChain(TControlAccessTable& table) : table_(table) {}
  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;
  // Pushing marks the cell unused, taking it out clears the mark.
  void PushFront(TChainItem item) override;
  void PushBack(TChainItem item) override;
  TChainItem Remove(TChainItem item) override;

 private:
  TControlAccessTable& table_;
};

class TControlAccessTable {
 public:
  TControlAccessTable() = default;
  TControlAccessTable(const TControlAccessTable&) = delete;
  TControlAccessTable& operator=(const TControlAccessTable&) = delete;
  ~TControlAccessTable();

  // N cells (index 0 unused); the free chain holds 1..N-1 in order.
  void Init(uint32_t size, TServiceControl& control);
  // Nil for 0; a number outside the table raises code 90.
  TStaticObjAccess* GetCell(uint32_t number);
  // A fresh, reset cell: from the free chain (one cell always stays in it), else from the
  // unused queues; code 93 when nothing can be taken. Called inside the section.
  uint32_t Allocate();
  // The cache's eviction callback: unloads the least recently released object; answers
  // its packed size, 0 when the unused-object queue is empty.
  int32_t EvictOne(bool& returnedToArena);
  // Service stop, after every state is gone: every cell's content and attachment freed.
  void UnloadAll();
  // Logs and clears every cell still in use, then frees the table.
  void Shutdown();
  // Owner ForgetCell, block back to the cache, cell on the free chain.
  void FreeCell(TStaticObjAccess* cell);

  void Lock() { section_.Enter(); }
  void Unlock() { section_.Leave(); }
  TSection& Section() { return section_; }

  uint32_t Size() const { return size_; }
  uint32_t FreeCount() const { return freeChain_ ? freeChain_->Count() : 0; }
  uint32_t UnusedObjectCount() const { return unUsedObject_ ? unUsedObject_->Count() : 0; }
  uint32_t UnusedCleanCount() const { return unUsedClean_ ? unUsedClean_->Count() : 0; }
  counters::TCounter* DynamicCells() const { return dynamicCells_.get(); }
  TFreeCellChain& FreeChain() { return *freeChain_; }
  TUnUsedCellChain& UnusedClean() { return *unUsedClean_; }
  TUnUsedCellChain& UnusedObjects() { return *unUsedObject_; }

  // Loads: a thread that finished or gave up a load wakes the threads waiting for one.
  uint64_t LoadGeneration() const { return loadGeneration_.load(); }
  void NotifyLoadDone();
  // Waits until a load ends after `seen` or the deadline passes (outside the section).
  void WaitLoadDone(uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  // Takes a cell's block back to the cache; answers whether it went to the arena.
  bool FreeBlock(TStaticObjAccess* cell);

  TServiceControl* control_ = nullptr;
  std::unique_ptr<TStaticObjAccess[]> cells_;
  std::unique_ptr<TFreeCellChain> freeChain_;
  std::unique_ptr<TUnUsedCellChain> unUsedClean_;
  std::unique_ptr<TUnUsedCellChain> unUsedObject_;
  uint32_t size_ = 0;
  TSection section_;
  std::unique_ptr<counters::TCounter> dynamicCells_;

  std::atomic<uint64_t> loadGeneration_{0};
  std::mutex loadMutex_;
  std::condition_variable loadDone_;
};

// --- States ------------------------------------------------------------------------------

class TState : public TCustomTwoChain {
 public:
  ~TState() override = default;

  // The chain of the state's own modification cells.
  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;
  // The cell a chain item names.
  virtual TObjAccess* CellOfItem(TChainItem item) const;

  virtual TObjAccess* NewModificationCell() { return nullptr; }
  virtual void ForgetCell(TObjAccess* cell);
  virtual TObjAccess* GetCell(uint32_t id, bool create);
  virtual TObjAccess* FindVisible(TObjAccess* cell);
  virtual TObjAccess* PrepareAccess(TObjAccess* cell, uint32_t id);
  void EnsureLoaded(TObjAccess* cell);
  // GetCell, FindVisible, PrepareAccess; nil when the state sees no object (a visible
  // version marked deleted included) unless create is asked.
  TObjAccess* Locate(uint32_t id, bool create);
  void Collect();
  virtual void Close() = 0;
  virtual void Attach() = 0;

  // The cell of an object with one reference taken; nil when the state sees none.
  TObjAccess* GetAccess(uint32_t id);
  // Whether the state sees the object; prepares nothing.
  bool ObjExists(uint32_t id);
  void SetExternalVersion(int32_t version);

  TServiceControl& Control() const { return *control_; }
  uint16_t SID() const { return sid_; }
  uint32_t LastObjId() const { return lastObjId_; }
  uint32_t LastListId() const { return lastListId_; }
  int32_t DBVersion() const { return dbVersion_; }
  int32_t Level() const { return level_; }
  bool Active() const { return active_; }
  virtual bool IsWriteState() const { return false; }

 protected:
  // "ASC = nil" without a control.
  explicit TState(TServiceControl* control);

  // The version of id the state sees in memory without preparing anything; nil when no
  // cell holds the identifier.
  virtual TObjAccess* ExistingVersion(uint32_t id);
  TObjAccess* GetCellCommon(uint32_t id, bool create);
  TObjAccess* FindVisibleCommon(TObjAccess* cell);
  // Whether a next version is visible to the state.
  bool Visible(TObjAccess* next) const;
  // Reads the block of id from the store into the cell (entered inside the section).
  void Load(uint32_t id, TObjAccess* cell);
  void WaitForLoad(TObjAccess* cell);
  // Whether the version a state sees holds an object.
  bool HoldsObject(TObjAccess* cell, uint32_t id);
  TControlAccessTable& Cells() const;
  TStateTable& States() const;
  TSection& Section() const;

  TServiceControl* control_;
  uint16_t sid_ = 0;
  uint32_t lastObjId_ = 0;
  uint32_t lastListId_ = 0;
  uint32_t savedLastObjId_ = 0;
  uint32_t savedLastListId_ = 0;
  int32_t dbVersion_ = 0;
  int32_t level_ = -1;
  bool active_ = false;
};

class TReadState final : public TState {
 public:
  explicit TReadState(TServiceControl* control);
  ~TReadState() override;

  void Close() override;
  void Attach() override;
};

class TCustomWriteState : public TState {
 public:
  void ForgetCell(TObjAccess* cell) override;
  // Copy on write: the state's own modification of the version, made when missing.
  TObjAccess* PrepareAccess(TObjAccess* cell, uint32_t id) override;
  virtual void Undo() = 0;
  virtual void EndState() = 0;
  void AttachToParent(TCustomWriteState* parent);
  virtual uint32_t NewId(int32_t kind) = 0;
  // Undo inside the cell table's section.
  void Rollback();
  // New content of the object: a packed copy of the block with copy, else the block
  // itself (the state takes it over); word 0 must be id. The object is not deleted any
  // more.
  void Put(uint32_t id, PCell block, bool copy);
  // Commit.
  virtual void Apply() = 0;
  static void ApplyAndFree(std::unique_ptr<TCustomWriteState> state) { state->Apply(); }
  // Marks the object deleted in the state; an object the state does not see raises.
  void DeleteObj(uint32_t id);
  // The outermost state of the nesting.
  TCustomWriteState* TopState();

  TCustomWriteState* Parent() const { return parent_; }
  TCustomWriteState* Child() const { return child_; }
  bool Applied() const { return applied_; }
  bool IsWriteState() const override { return true; }

  // The merge of a nested state: the block (taken over without copy) and the deleted mark
  // go to this state's version of the object.
  void PutVersion(uint32_t id, PCell block, bool copy, bool deleted);

 protected:
  TCustomWriteState(TCustomWriteState* parent, TServiceControl* control)
      : TState(control), parent_(parent) {}
  // A nested state's last identifiers become the parent's.
  void GiveIdsToParent();
  // The parent has no nested state any more.
  void DetachFromParent();

  TCustomWriteState* parent_ = nullptr;
  TCustomWriteState* child_ = nullptr;
  bool applied_ = false;
};

class TWriteState final : public TCustomWriteState {
 public:
  // The top-level write state: waits for the writer lock, then for a free SID.
  explicit TWriteState(TServiceControl* control);
  // A nested write state.
  TWriteState(TCustomWriteState* parent, TServiceControl* control);
  ~TWriteState() override;

  TObjAccess* NewModificationCell() override;
  void Undo() override;
  void EndState() override;
  uint32_t NewId(int32_t kind) override;
  void Apply() override;
  void Close() override;
  // Raises "Не доступно": the constructor does the work.
  void Attach() override;

 private:
  void OpenTopLevel();
  // Every cell of the chain a copy of its own, released; code 10 otherwise.
  void CheckChainForApply(bool top);
  // A top-level commit: the copy stamped, placed in the cache and made intermediate.
  void PublishCell(TStaticObjAccess* cell);
  // A nested commit: the copy and the deleted mark handed to the parent's version.
  void MergeIntoParent(TStaticObjAccess* cell);
  // The committed chain to the writer queue, the SID into use, the store's version.
  void QueueCommit(uint32_t head, uint32_t tail);

  bool ownsWriterLock_ = false;
};

class TTempState final : public TCustomWriteState {
 public:
  explicit TTempState(TServiceControl* control);
  TTempState(TCustomWriteState* parent, TServiceControl* control);
  ~TTempState() override;

  TObjAccess* CellOfItem(TChainItem item) const override;
  TObjAccess* NewModificationCell() override;
  void ForgetCell(TObjAccess* cell) override;
  TObjAccess* GetCell(uint32_t id, bool create) override;
  TObjAccess* FindVisible(TObjAccess* cell) override;
  void Undo() override;
  void EndState() override;
  uint32_t NewId(int32_t kind) override;
  void Apply() override;
  void Close() override;
  void Attach() override;
  bool IsWriteState() const override { return false; }

 protected:
  TObjAccess* ExistingVersion(uint32_t id) override;

 public:

  // Child first, then Rollback and EndState; nothing when closed.
  void CloseAll();
  bool IsLocked();
  void Lock();
  void Unlock();
  bool IsOpen();

 private:
  TTempState* Top();
  // A level-0 dynamic cell in the chain of the top state, indexed by identifier.
  TDynamicObjAccess* NewTopCell(uint32_t id);
  void CheckOpen();

  // Written under the table lock (the collector may close the state from its thread).
  std::atomic<bool> open_{false};
  // Guarded by the table lock:
  int32_t lockCount_ = 0;
  // Top state only: its cells by identifier (the chain holds them).
  std::unordered_map<uint32_t, TDynamicObjAccess*> byId_;
};

// --- The state ring ----------------------------------------------------------------------

struct TStateRec {
  uint32_t First = 0;     // first cell of the chain this SID's write state committed
  int32_t StCount = 0;    // open states on this SID
  uint32_t LastObjIDO = 0;
  uint32_t LastListIDO = 0;
  TCustomWriteState* Writer = nullptr;                          // while it is open
  std::unique_ptr<TSignalList<TTempState>> TempStates;          // otherwise, or nil
  int32_t DBVer = 0;
};

// A copy of the ring for the statistics.
struct TStateRecInfo {
  uint32_t First = 0;
  int32_t StCount = 0;
  uint32_t LastObjIDO = 0;
  uint32_t LastListIDO = 0;
  int32_t DBVer = 0;
  bool HasWriter = false;
  int32_t TempStateCount = 0;
};

struct TStateTableStatistic {
  uint16_t SidsInUse = 0;
  uint16_t Oldest = 0;
  uint16_t Current = 0;
  uint16_t WriterSID = 0;
  std::vector<TStateRecInfo> Records;  // indexed by SID, entry 0 unused
  bool CollectorRunning = false;
  int32_t WaitedCount = 0;
  uint32_t QueueHead = 0;
  uint32_t QueueTail = 0;
};

class TStateTable {
 public:
  TStateTable() = default;
  TStateTable(const TStateTable&) = delete;
  TStateTable& operator=(const TStateTable&) = delete;

  void Init(uint16_t sessionCount, TServiceControl& control);
  // A SID outside 1..session count raises code 110.
  TStateRec& Record(uint16_t sid);
  // Raises "Некоорректное завершение! Есть открытые состояния" unless only the current
  // SID is in use, without states, writer, temporary states or queued cells; then the
  // records are freed.
  void CheckClosed();
  TStateTableStatistic Snapshot();

  // Folds the committed versions of every SID that no state uses any more (called under
  // the table lock; a call while one runs returns at once).
  void Collect();
  // Sets the not-full event while fewer SIDs are in use than the ring holds.
  void UpdateNotFull();
  // Appends a committed chain to the writer queue (table lock and section held).
  void AppendToWriterQueue(uint32_t head, uint32_t tail);

  TSection& TableLock() { return tableLock_; }
  std::recursive_mutex& WriterLock() { return writerLock_; }
  TSyncEvent& NotFull() { return notFull_; }

  // Guarded by the table lock:
  uint16_t WriterSID = 0;
  uint16_t CurrentSID = 0;
  uint16_t OldestSID = 0;
  uint16_t SidsInUse = 0;
  uint32_t QueueHead = 0;
  uint32_t QueueTail = 0;
  int32_t WaitedCount = 0;
  uint16_t SessionCount = 0;

  uint16_t NextSID(uint16_t sid) const { return sid >= SessionCount ? 1 : sid + 1; }

 private:
  // Waits for the temporary states of the SID and closes those left; false stops the
  // collector.
  bool WaitForTempStates(uint16_t sid);
  // Makes a committed cell the base of its identifier.
  void Fold(TStaticObjAccess* cell);

  TServiceControl* control_ = nullptr;
  TSection tableLock_;
  std::recursive_mutex writerLock_;
  TSyncEvent notFull_{false, true};
  // Guarded by the table lock:
  std::vector<TStateRec> records_;
  bool collectorRunning_ = false;
};

}  // namespace controlaccess
}  // namespace zn
