// The object service: the interface through which the data layer reaches the stored
// objects, lists and the journal of committed transactions. The services themselves
// (over the standard or the memory store, or the personal one over local files) derive
// from `TCustomObjService`; the transaction engine owns one and every thread uses it.
//
// All access to stored data happens inside a state:
//   - a read state: a consistent view of the data as of its opening;
//   - a write state: a private set of changes, committed or rolled back as a whole (one
//     top-level write state exists at a time; nested ones stack on it and merge into it);
//   - a temporary state: a private sandbox that never reaches the store.
// Inside a state the caller asks for an access by identifier (`TState2::GetObj`, or the
// service's retrying `ObjGet`), reads the block through it, asks for the block for
// modification (copy on write), puts new blocks, deletes objects and draws new
// identifiers. Blocks are cell objects whose property record holds the identifier in
// word 0 and the DB version of the commit that made the content in word 2.
//
// Ownership: states are owned by the caller (`std::unique_ptr`); freeing an uncommitted
// state rolls it back. An access holds one reference on the service's cell until it is
// released (`Release`, or freeing the access); it must be released before its state
// commits and before the state is freed. A state and its accesses are used by one thread
// at a time; the service itself serves every thread.
//
// The journal start-up of the transaction engine drives the re-execution part in this
// order:
//
//   Start
//   if IsReexecPending:
//     GetReexecLastId, GetReexecFirstId
//     while ReexecFetchNext: GetCurrentRecord, GetCurrentRecordId (replay the record)
//     ReexecFinished          (the service makes sure that the replay does not run again)
//     Stop(1), Start          (IsReexecPending must be false afterwards)
//   ... work: OpenState / CreateTempState / CreateNestedState, ObjGet, Commit ...
//   after a commit: CommitTransaction(state's GetDBVersion, record, false)
//   Stop, destroy
//
// Transaction ids and DB versions are 32-bit signed (a store without data has DB version
// -1); object and list identifiers are 32-bit unsigned (store/service/ObjServiceTypes.h).
//
// This header is complete by itself (its base behaviour is inline), so that the layers
// above can derive test services from it without linking the store.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ServiceErrors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

// The unit's own log channel; opened by RegisterCustomObjService.
inline constinit TUnitLog gCustomObjServiceLog("CustomObjService");

// The unit's start-up: its channel, and the hidden service error for the error reporter.
inline void RegisterCustomObjService() {
  gCustomObjServiceLog.Open();
  RegisterIgnoredException(typeid(EZnServiceHidden));
}
inline void UnregisterCustomObjService() {
  gCustomObjServiceLog.Close();
}

// The settings of an object service. Data start-up checks the ranges; the service takes
// the values as given.
class TObjServParams {
 public:
  int32_t WaitGetObject = 200;            // ms between checks while another thread loads
  int32_t WaitOpenSession = 3;            // ms a new write state waits for a free SID
  int32_t WaitCloseTempStates = 10000;    // ms the collector waits for temporary states
  int32_t CacheSize = 10485760;           // bytes of the object cache arena
  int32_t StaticObjMaxSize = 1048576;     // largest block placed in the arena
  int32_t CellTableSize = 50000;          // static cells (index 0 unused)
  int32_t SessionCount = 100;             // SIDs of the state ring (low 16 bits)
  std::string WorkFolder;
  std::string RollbackFolder;
  std::string ReserveFolder;
  int32_t PointsLimit = 1;
  int32_t ReservePointsLimit = 1;
  int32_t ClusterSize = 64;
  int32_t ClustersPerBank = 262144;
  int32_t SafePointInterval = 2000;
  bool ReadOnly = false;
  bool NoArchive = false;
  bool InMemory = false;                  // the store is kept in memory
  std::string BackupFolderSetting;        // archive root of the personal service
  int32_t ArchiveDepth = 0;
  std::string TransactionsFile;           // journal file of the personal service
  int32_t CellTryCount = 3;               // attempts of ObjGet and ObjPut
  int32_t CellTryPause = 100;             // ms, times the attempt number
  int32_t StateTryCount = 2;              // attempts of OpenState
  int32_t SimpleStoreKind = 1;
  bool CanMultiCut = false;
  bool ClearTransactions = false;
};

// What the data layer attaches to a cell through an access. The cell holds one reference
// and drops it when the cell's content changes or the cell is reused; whoever read the
// attachment holds another for as long as it uses it, so another thread's replacement
// never frees it under a reader.
class TObjAttachment {
 public:
  TObjAttachment() = default;
  TObjAttachment(const TObjAttachment&) = delete;
  TObjAttachment& operator=(const TObjAttachment&) = delete;
  virtual ~TObjAttachment() = default;
};

// Process-wide counters of the accesses, for the statistics: accesses alive and accesses
// ever made; and the data layer's open object and list accesses.
inline std::atomic<int32_t> gObjAccessLiveCount{0};
inline std::atomic<int32_t> gObjAccessCreatedCount{0};
inline std::atomic<int32_t> gOpenObjectAccessCount{0};
inline std::atomic<int32_t> gOpenListAccessCount{0};

class TCustomObjService;

// Access to one object inside one state. `Release` gives the reference back (it may raise
// when the service finds the cell broken); freeing an access that was not released
// releases it, logging instead of raising.
class TObjAccess2 : public TObject {
  ZN_CLASS(TObjAccess2, TObject)

 public:
  TObjAccess2(const TObjAccess2&) = delete;
  TObjAccess2& operator=(const TObjAccess2&) = delete;
  ~TObjAccess2() override { --gObjAccessLiveCount; }

  // The object's block, nil when there is none; valid until the access is released or
  // the block is asked for modification.
  virtual PCell GetObj() = 0;
  virtual uint32_t GetID() = 0;
  virtual int32_t GetKind() { return Kind; }
  // The attachment of the cell (shared: it stays alive while the caller holds it), and
  // its replacement (the cell takes it over and drops its reference to the one it had).
  virtual std::shared_ptr<TObjAttachment> GetStateNumber() { return nullptr; }
  virtual void SetStateNumber(std::unique_ptr<TObjAttachment>) {}
  // Makes the block a private copy of the state; read it again with GetObj.
  virtual void GetObjForModify() = 0;
  // Whether the block GetObj gives is that private copy already, so that GetObjForModify
  // would change nothing and cannot fail. False where the access cannot tell cheaply.
  virtual bool HoldsCopyForModify() { return false; }
  virtual void Release() {}

  int32_t Kind = 0;

 protected:
  TObjAccess2() {
    ++gObjAccessLiveCount;
    ++gObjAccessCreatedCount;
  }
};

using TObjAccess2Ptr = std::unique_ptr<TObjAccess2>;

class TState2 : public TObject {
  ZN_CLASS(TState2, TObject)

 public:
  TState2(const TState2&) = delete;
  TState2& operator=(const TState2&) = delete;
  ~TState2() override = default;

  virtual uint32_t GetLastListId() = 0;
  virtual uint32_t GetLastObjId() = 0;
  virtual int32_t GetDBVersion() = 0;
  // An access to the object; an access without a block when the state sees no object of
  // that identifier.
  virtual TObjAccess2Ptr GetObj(uint32_t id) = 0;
  virtual void ExternalDBVersionset(int32_t) {
    gCustomObjServiceLog.WriteOrByName("TState2.ExternalDBVersionset - не реализована"_cp);
  }
  virtual bool ObjExists(uint32_t id) = 0;

  TCustomObjService& Service() const { return service_; }

 protected:
  explicit TState2(TCustomObjService& service) : service_(service) {}

 private:
  TCustomObjService& service_;
};

class TReadState2 : public TState2 {
  ZN_CLASS(TReadState2, TState2)

 public:
  ~TReadState2() override;

 protected:
  explicit TReadState2(TCustomObjService& service);
};

class TCustomWriteState2 : public TState2 {
  ZN_CLASS(TCustomWriteState2, TState2)

 public:
  // True once the state was committed.
  virtual bool IsQueued() = 0;
  // Stores a copy of the block as the object's new content (word 0 must be the id).
  virtual void ObjPut(uint32_t id, PCell block) = 0;
  virtual void DeleteObj(uint32_t id) = 0;
  // A new identifier: kind 1 an object, 0 a list.
  virtual uint32_t NewId(int32_t kind) = 0;
  virtual void Rollback() = 0;
  // Commits; the state still exists and must be freed.
  virtual void Commit() = 0;

  // Commits the state and frees it (also when the commit fails: the caller gave it up,
  // and freeing an uncommitted state rolls it back).
  static void CommitAndFree(std::unique_ptr<TCustomWriteState2> state) { state->Commit(); }

  // Draws object identifiers until the state's last object id reaches id, so that an
  // object can be placed under a given identifier.
  void ReserveObjIds(uint32_t id) {
    while (GetLastObjId() < id) NewId(idtObject);
  }

  // Nil for a top-level state.
  TCustomWriteState2* Parent() const { return parent_; }

 protected:
  explicit TCustomWriteState2(TCustomObjService& service) : TState2(service) {}
  // A nested state: the parent's service.
  explicit TCustomWriteState2(TCustomWriteState2& parent)
      : TState2(parent.Service()), parent_(&parent) {}

 private:
  TCustomWriteState2* parent_ = nullptr;
};

class TWriteState2 : public TCustomWriteState2 {
  ZN_CLASS(TWriteState2, TCustomWriteState2)

 public:
  ~TWriteState2() override;

 protected:
  explicit TWriteState2(TCustomObjService& service);
  explicit TWriteState2(TWriteState2& parent);
};

class TTempState2 : public TCustomWriteState2 {
  ZN_CLASS(TTempState2, TCustomWriteState2)

 public:
  ~TTempState2() override;

  virtual bool IsActive() = 0;
  // False closes the state (and its nested ones); true does nothing.
  virtual void SetActive(bool active) = 0;
  // A locked temporary state is never closed by the service's collector.
  virtual bool IsLocked() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

 protected:
  explicit TTempState2(TCustomObjService& service);
  explicit TTempState2(TTempState2& parent);
};

class TCustomObjService : public TObject {
  ZN_CLASS(TCustomObjService, TObject)

 public:
  TCustomObjService(const TCustomObjService&) = delete;
  TCustomObjService& operator=(const TCustomObjService&) = delete;
  ~TCustomObjService() override = default;

  // --- The store and its journal ---

  // The store's optimiser runs.
  virtual bool IsOptimizing() { return false; }
  // Journals a committed transaction whose record is stamped with id (the flag's meaning
  // is the service's; the transaction engine passes false). The record stays the
  // caller's.
  virtual void AddTransaction(int32_t id, PCell record, bool flag) = 0;
  virtual void GetInfo(std::string& text) { text = "Информация не задана"_cp; }
  virtual void CreateSafePoint(std::string_view, int32_t) {}
  // The id of the last journaled transaction.
  virtual int32_t GetTransactionVersion() = 0;
  // The id of the current journal position; 0 without one.
  virtual int32_t GetCursorTransactionId() {
    PCell props = CellObjGetProps(cursor_.get());
    return props != nullptr ? GetI32(props) : 0;
  }
  // Cuts the journal after a transaction.
  virtual void Transact_TructFrom(int32_t id) = 0;
  // Copies the data files into a folder.
  virtual void BackupTo(std::string_view folder, std::string_view comment) = 0;

  // --- Life ---

  // Opens the store and makes the service usable.
  virtual void Start() = 0;
  // Closes everything; the meaning of the flag is the service's (the re-execution passes
  // 1 before it starts the service again).
  virtual void Stop(int32_t flag) = 0;
  // Erases the stored data.
  virtual void ClearData() = 0;
  // Empties the journal.
  virtual void ClearJournal() = 0;
  virtual void MarkAbnormal() {}

  // --- States ---

  virtual std::unique_ptr<TReadState2> CreateReadState() = 0;
  virtual std::unique_ptr<TWriteState2> CreateWriteState() = 0;
  virtual std::unique_ptr<TTempState2> CreateTempState() = 0;
  virtual std::unique_ptr<TWriteState2> CreateNestedWriteState(TWriteState2& parent) = 0;
  virtual std::unique_ptr<TTempState2> CreateNestedTempState(TTempState2& parent) = 0;

  // --- Re-execution and the journal cursor ---

  // True while journaled transactions wait to be re-executed; none in the base.
  virtual bool IsReexecPending() { return false; }
  // The ids of the last and the first transaction to re-execute; 0 when there is none.
  virtual int32_t GetReexecLastId() = 0;
  virtual int32_t GetReexecFirstId() = 0;
  // Moves to the next transaction to re-execute and makes it the current record; false
  // when there is none left.
  virtual bool ReexecFetchNext() = 0;
  // The stored record (a cell object) of the current transaction, still the service's
  // and valid until the next fetch; nil when there is none.
  virtual PCell GetCurrentRecord() = 0;
  // Its transaction id; 0 when there is none.
  virtual int32_t GetCurrentRecordId() = 0;
  // Re-execution is over; nothing to do in the base.
  virtual void ReexecFinished() {}
  // Cursor := the journal record of a transaction (nil when there is none).
  virtual void FindTransaction(int32_t id) = 0;
  virtual void ResetCursor() = 0;
  // As ReexecFetchNext over the journal.
  virtual bool FetchNext() = 0;
  // Cursor := a copy of the last journaled transaction.
  virtual void FetchLast() = 0;
  virtual std::string TextRequest(std::string_view request) = 0;

  // --- Objects ---

  // The state's access, checked to hold the asked identifier.
  virtual TObjAccess2Ptr ObjGet(TState2& state, uint32_t id) = 0;
  // A new top-level read or write state.
  virtual std::unique_ptr<TState2> OpenState(bool forRead) = 0;
  virtual bool ObjExists(TState2& state, uint32_t id) = 0;
  virtual void StartOptimization() {}
  virtual void StopOptimization() {}
  virtual bool IsList(uint32_t id) = 0;
  virtual bool IsObject(uint32_t id) = 0;

  // --- Not virtual ---

  // Journals a committed transaction: a packed copy of the record, stamped with id in its
  // word 0, goes to AddTransaction; the copy is freed afterwards, also on failure.
  void CommitTransaction(int32_t id, PCell record, bool flag) {
    TCellPtr copy(CellObjCopy(record));
    if (PCell props = CellObjGetProps(copy.get())) PutI32(props, id);
    AddTransaction(id, copy.get(), flag);
  }

  // A state nested in a write or temporary state; "AParent is..." for any other parent.
  std::unique_ptr<TCustomWriteState2> CreateNestedState(TState2& parent) {
    if (auto* write = dynamic_cast<TWriteState2*>(&parent)) return CreateNestedWriteState(*write);
    if (auto* temp = dynamic_cast<TTempState2*>(&parent)) return CreateNestedTempState(*temp);
    RaiseError("AParent is...");
  }

  TObjServParams& Params() const { return *params_; }
  void SetParams(std::unique_ptr<TObjServParams> params) {
    params_ = params ? std::move(params) : std::make_unique<TObjServParams>();
  }
  // The journal record the cursor operations loaded (the service's); nil when none.
  PCell Cursor() const { return cursor_.get(); }
  void SetCursor(PCell record) { cursor_.reset(record); }

  const std::string& InstanceGUID() const { return instanceGUID_; }
  bool Active() const { return active_; }

  // Data start-up sets it to the folder "BackUp" of the start folder.
  std::string BackupFolder;

  // The open states of each kind, kept by the states' constructors and destructors.
  std::atomic<int32_t> OpenTempStates{0};
  std::atomic<int32_t> OpenWriteStates{0};
  std::atomic<int32_t> OpenReadStates{0};

 protected:
  TCustomObjService() : TCustomObjService(std::make_unique<TObjServParams>()) {}
  explicit TCustomObjService(std::unique_ptr<TObjServParams> params)
      : params_(params ? std::move(params) : std::make_unique<TObjServParams>()),
        instanceGUID_(NewGUIDString()) {}

  void SetActive(bool active) { active_ = active; }

 private:
  std::unique_ptr<TObjServParams> params_;
  TCellPtr cursor_;
  std::string instanceGUID_;
  bool active_ = false;
};

// --- The states' counts ---------------------------------------------------------------

inline TReadState2::TReadState2(TCustomObjService& service) : TState2(service) {
  ++service.OpenReadStates;
}
inline TReadState2::~TReadState2() {
  --Service().OpenReadStates;
}

inline TWriteState2::TWriteState2(TCustomObjService& service) : TCustomWriteState2(service) {
  ++service.OpenWriteStates;
}
inline TWriteState2::TWriteState2(TWriteState2& parent) : TCustomWriteState2(parent) {
  ++Service().OpenWriteStates;
}
inline TWriteState2::~TWriteState2() {
  --Service().OpenWriteStates;
}

inline TTempState2::TTempState2(TCustomObjService& service) : TCustomWriteState2(service) {
  ++service.OpenTempStates;
}
inline TTempState2::TTempState2(TTempState2& parent) : TCustomWriteState2(parent) {
  ++Service().OpenTempStates;
}
inline TTempState2::~TTempState2() {
  --Service().OpenTempStates;
}

}  // namespace zn
