// The store under the local object service: it keeps object and list blocks by
// identifier, journals committed transactions, knows its DB version and hands out new
// identifiers.
//
// The public operations are wrappers that check the store's state and then call the
// virtual operations a store engine defines (the standard store on disk, the memory
// store). States: 0 created, 1 initialised, 2 working, 3 re-executing:
//
//   created -Init-> initialised -Start-> working or re-executing -Stop-> initialised
//   -Done-> created;  Erase only when created.
//
// Threads: the object service reads blocks from any thread (outside its locks), the
// writer thread writes them, the one write state draws identifiers and sets the DB
// version. The counters and the state are atomic; an engine keeps its own data under a
// lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Classes.h"
#include "store/service/ZnSParams.h"

namespace zn {

enum : uint8_t { zssCreated = 0, zssInitialized = 1, zssWorking = 2, zssReexecuting = 3 };

class TCustomZnStore {
 public:
  explicit TCustomZnStore(const TZnSParams& params) : params_(params) {}
  TCustomZnStore(const TCustomZnStore&) = delete;
  TCustomZnStore& operator=(const TCustomZnStore&) = delete;
  virtual ~TCustomZnStore() = default;

  // --- Life ---
  void Erase();
  void Init(bool flag);
  void Start();
  void Stop();
  void Done();
  void CreateSafePoint(std::string_view name, int32_t minimumTransactions);

  // --- Blocks ---
  // A block of the store (the caller's), nil when there is none; a block of another
  // identifier raises.
  PCell ObjRead(uint32_t id);
  // Stores a copy of the block, whose word 0 must be id.
  void ObjWrite(uint32_t id, PCell block);
  bool ObjExists(uint32_t id) { return DoObjExists(id); }
  void ObjFree(uint32_t id) { DoObjFree(id); }
  static bool IsList(uint32_t id);
  static bool IsObject(uint32_t id);

  // --- Transactions ---
  // Journals the record stamped with id; an id below the version at start raises. The id
  // becomes the last stamped one only once the engine accepted it.
  void AddTransaction(int32_t id, PCell record, bool flush);
  void SetDBVersion(int32_t version);
  bool ReexecNextChecked();
  // A new record (the caller's), or nil.
  PCell FindTransactionChecked(int32_t id);
  // The store's records, or nil.
  PCell LastTransactionChecked();
  int32_t LastTransactionIDChecked();
  // Word 0 of the enumeration's and of the last read record; 0 without one.
  int32_t EnumTransactionId();
  int32_t LastReadTransactionId();

  // --- Optimiser ---
  void StartOptimization();
  void StopOptimization();

  // --- Identifiers ---
  uint32_t TakeObjId();
  uint32_t TakeListId();
  void SetNextIds(uint32_t objectId, uint32_t listId);

  int32_t DBVersion() const { return dbVersion_.load(); }
  int32_t DBVersionByStart() const { return FDBVersionByStart; }
  int32_t LastTransactionId() const { return lastTransactionId_.load(); }
  uint32_t NextObjId() const { return nextObjId_.load(); }
  uint32_t NextListId() const { return nextListId_.load(); }
  uint8_t State() const { return state_.load(); }
  bool Optimizing() const { return optimizing_.load(); }
  const TZnSParams& Params() const { return params_; }

  // --- What an engine defines ---
  virtual PCell DoObjRead(uint32_t id) = 0;
  virtual void DoObjWrite(uint32_t id, PCell block) = 0;
  virtual void DoAddTransaction(int32_t id, PCell record, bool flush) = 0;
  // The engine's record (borrowed), or nil.
  virtual PCell GetLastTransaction() = 0;
  virtual int32_t GetLastTransactionID() = 0;
  virtual bool ReexecNext() = 0;
  virtual void DoInit(bool flag) = 0;
  // The working state it reaches: 2 working or 3 re-executing.
  virtual uint8_t DoStart() = 0;
  virtual void DoStop() = 0;
  virtual void DoErase() = 0;
  virtual void DoDone() = 0;
  virtual void GetInfo(TStringList&) {}
  virtual void DoCreateSafePoint(std::string_view, int32_t) {}
  // The engine's record (borrowed), or nil.
  virtual PCell GetEnumTransaction() = 0;
  virtual int32_t GetReexecLastID() { return 0; }
  virtual int32_t GetReexecFirstID() { return 0; }
  // A new record (the caller's), or nil.
  virtual PCell FindTransaction(int32_t id) = 0;
  // The engine's record (borrowed), or nil.
  virtual PCell GetLastReadTransaction() = 0;
  virtual bool EnumNext() = 0;
  virtual void EnumReset() = 0;
  virtual bool DoObjExists(uint32_t id) = 0;
  virtual void DoStartOptimization() {}
  virtual void DoStopOptimization() {}
  virtual void TruncateJournal(int32_t id) = 0;
  virtual void DoClearWorkArea() = 0;
  virtual void FlushJournal() = 0;
  virtual void DoObjFree(uint32_t id) = 0;

 protected:
  void CheckState(std::initializer_list<uint8_t> allowed) const;
  void SetDBVersionRaw(int32_t version) { dbVersion_.store(version); }
  void SetLastTransactionIdRaw(int32_t id) { lastTransactionId_.store(id); }

  const TZnSParams params_;
  // The DB version when the store last started.
  int32_t FDBVersionByStart = -1;

 private:
  std::atomic<bool> optimizing_{false};
  std::atomic<int32_t> dbVersion_{-1};
  std::atomic<int32_t> lastTransactionId_{0};
  std::atomic<uint32_t> nextObjId_{1};
  std::atomic<uint32_t> nextListId_{0x7FFFFFFF};
  std::atomic<uint8_t> state_{zssCreated};
};

void RegisterCustomZnStore();
void UnregisterCustomZnStore();

}  // namespace zn
