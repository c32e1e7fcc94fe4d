// The simple data service: the engine under the personal object service. It owns a data
// store, the main journal and, while transactions wait to be executed again, the
// re-execution journal, an object cache, and the states through which the data is read
// and changed.
//
// Start-up reconciles journal and data: the data version (the store's DBState) and the
// journal version (its last transaction) must end equal. Data one state ahead is cut
// back by one; several states ahead stop the start unless CanMultiCut allows the cut;
// a journal ahead of the data moves the transactions the data lacks into the
// re-execution journal, which the transaction engine then executes again.
//
// States (namespace simpleservice). Every reader and writer has a state: a consistent
// view in which a writer collects its changes privately (entries, one per identifier,
// in identifier order). One top-level write state exists at a time (it holds WriteLock
// for its whole life). A committed top-level state is applied to the store at once when
// nobody reads the store directly; otherwise a copy of it waits in the apply queue and
// states opened later read through it. A state reading through a queued state is
// counted in that state's UseCount, a state reading the store in DirectReaders; the
// queue is applied oldest first as soon as nobody depends on the older view (no count
// and no open access). Nested states collect changes that are applied into their
// carrier instead.
//
// Locks, always in this order: WriteLock, the lock (states, entries, counts, the queue,
// the store), then StatesLock (the list of live states) or CacheLock (the cache). All
// are re-entrant for their owner thread; WriteLock and the destruction of a top-level
// write state therefore belong to the thread that created it. The figures that the
// statistics read without a lock (counts, identifiers, versions) are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Rtti.h"
#include "store/local/DATAdvCache.h"
#include "store/local/DataStore.h"
#include "store/local/TransactStore.h"

namespace zn {

class TSimpleService;

struct TSimpleServiceParams {
  bool ClearTrans = false;   // compact the main journal at start
  bool CanMultiCut = false;  // allow cutting more than one data state at start
  int32_t StoreKind = 1;     // 1 the unitary store, 2 the file store
};

namespace simpleservice {

// Where an entry's object comes from.
enum : uint8_t {
  osOwn = 0,      // a private copy (or nil) the entry owns
  osCarrier = 1,  // the carrier's entry, held in use
  osCache = 3,    // borrowed from the cache
};

class TState;
class TCustomWriteState;
class TWriteObjAccess;

// A handle on one object of one state.
class TObjAccess {
 public:
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;
  virtual ~TObjAccess() = default;

  uint32_t Id() const { return id_; }
  // The object; nil when the state sees none. Read it again after MakeOwn.
  virtual PCell Object() const = 0;
  // Makes the object a private copy of the state before a change.
  virtual void MakeOwn() = 0;
  // Whether the object is that private copy already, so that MakeOwn would do nothing.
  virtual bool IsOwn() const { return false; }
  // Gives the handle back. A read handle frees itself; an entry stays with its state.
  virtual void Release() = 0;

 protected:
  TObjAccess(TSimpleService& service, uint32_t id) : service_(service), id_(id) {}

  TSimpleService& service_;
  const uint32_t id_;
};

// A reader's handle: an object of the cache, or the entry of a queued state the reader
// reads through. It refuses changes.
class TReadObjAccess final : public TObjAccess {
 public:
  // Gets the object from the cache.
  TReadObjAccess(TSimpleService& service, uint32_t id);
  // Holds the entry (already in use for this handle).
  TReadObjAccess(TSimpleService& service, TWriteObjAccess& entry);

  PCell Object() const override;
  // "Для состояния чтения недопустима модификация".
  void MakeOwn() override;
  void Release() override;

 private:
  PCell cached_ = nullptr;
  TWriteObjAccess* entry_ = nullptr;
};

// An entry of a write or temporary state: the state's version of one object.
class TWriteObjAccess final : public TObjAccess {
 public:
  // Gives its object back (an own copy is freed, a carrier's entry or a cache object
  // released).
  ~TWriteObjAccess() override;

  PCell Object() const override;
  void MakeOwn() override;
  // Read without the lock, as Object reads the source: only the state's own user
  // changes it.
  bool IsOwn() const override { return source_ == osOwn; }
  // "Объект уже закрыт" when it is not in use.
  void Release() override;

  uint8_t Source() const { return source_; }
  int32_t OpenCount() const { return openCount_; }
  bool Deleted() const { return deleted_; }

 private:
  friend class TCustomWriteState;
  TWriteObjAccess(TCustomWriteState& state, uint32_t id);
  // Gives the object back according to its source; the entry then holds none.
  void ReleaseObject();

  TCustomWriteState* state_;
  PCell object_ = nullptr;  // own or borrowed from the cache
  TWriteObjAccess* carrierEntry_ = nullptr;
  uint8_t source_ = osOwn;
  int32_t openCount_ = 0;
  bool deleted_ = false;
};

class TState : public TObject {
  ZN_CLASS(TState, TObject)

 public:
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  ~TState() override;

  virtual uint32_t NextListId() const;
  virtual uint32_t NextObjId() const;
  // A handle on the object as the state sees it.
  virtual TObjAccess* GetObj(uint32_t id) = 0;
  // Whether the state sees an object of the identifier; no handle stays open.
  virtual bool ObjExists(uint32_t id) = 0;

  TSimpleService& Service() const { return service_; }
  uint32_t DBVersion() const { return dbVersion_; }
  int32_t UseCount() const { return useCount_; }
  // The queued state this one reads through; nil: it reads the store.
  TCustomWriteState* Parent() const { return parent_; }
  bool Counted() const { return counted_; }

 protected:
  explicit TState(TSimpleService& service);
  // The state's start, under the lock, run by the constructor of the state's own class:
  // the state is registered with the service, reads through the queue tail and is
  // counted there, and sees the version of that view.
  void InitState();
  // The state's end, under the lock: unregistered, uncounted, no parent.
  void DoneState();
  // Moves the count with the parent.
  void SetParent(TCustomWriteState* parent);
  void SetCounted(bool counted);
  // Whether the data store has the object, asked through the cache.
  bool StoreHas(uint32_t id);

  std::atomic<uint32_t> dbVersion_{0};

 private:
  friend class zn::TSimpleService;

  TSimpleService& service_;
  // Guarded by the service's lock (the parent and the count also read without it):
  std::atomic<TCustomWriteState*> parent_{nullptr};
  std::atomic<int32_t> useCount_{0};
  bool counted_ = false;
  bool initialized_ = false;
  bool done_ = false;
};

class TReadState : public TState {
  ZN_CLASS(TReadState, TState)

 public:
  explicit TReadState(TSimpleService& service);
  // Applies what the queue can apply afterwards.
  ~TReadState() override;

  TObjAccess* GetObj(uint32_t id) override;
  bool ObjExists(uint32_t id) override;
};

class TCustomWriteState : public TState {
  ZN_CLASS(TCustomWriteState, TState)

 public:
  // A plain write state: the service's queued copies.
  explicit TCustomWriteState(TSimpleService& service);
  ~TCustomWriteState() override;

  uint32_t NextListId() const override { return nextListId_; }
  uint32_t NextObjId() const override { return nextObjId_; }
  // The entry; "Объект удален в этом состоянии" for one this state deleted.
  TObjAccess* GetObj(uint32_t id) override;
  bool ObjExists(uint32_t id) override;

  // A copy of the object becomes the entry's content; the next identifier of its kind
  // moves past the identifier.
  void PutObj(uint32_t id, PCell obj);
  // The same without a copy, keeping the deleted mark (a nested state's apply).
  void PutOwned(uint32_t id, TCellPtr obj);
  // "Объект еще используется" for an entry in use.
  void DeleteObj(uint32_t id);
  // Kind 1 an object identifier (counting up), any other a list identifier (counting
  // down); "Дескрипторы закончились" when the two meet (the counter has moved).
  uint32_t NewId(int32_t kind);
  // Drops every entry and takes the identifiers again from the carrier, the parent or
  // the store.
  void Reset();
  // "не все объекты освобождены" (logged with every entry in use) when one is.
  void CheckReleased();
  // The commit: into the carrier for a nested state, else to the store or the queue.
  virtual void Apply();
  // "Классы вкладываемого и носителя должны совпадать" for a carrier of another class.
  void SetCarrier(TCustomWriteState& carrier);

  TCustomWriteState* Carrier() const { return carrier_; }
  bool Queued() const { return queued_; }
  int32_t OpenAccesses() const { return openAccesses_; }
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }

 protected:
  struct TNoInit {};
  // The class runs InitWrite under its own locks.
  TCustomWriteState(TSimpleService& service, TNoInit);
  // TState's start, an empty entry list, identifiers and version from the parent or
  // the store, the version + 1.
  void InitWrite();
  // Frees the entries (logging those still in use) and ends the state.
  void DoneWrite();

 private:
  friend class TWriteObjAccess;
  friend class TReadState;
  friend class zn::TSimpleService;

  // The entry of the identifier, made when missing and taken into use. For the state's
  // own user a deleted entry raises; a reader or a nested state on top of it sees an
  // entry without object.
  TWriteObjAccess* Fetch(uint32_t id, bool forOwner);
  // The entry of the identifier, made empty (no object) when missing.
  TWriteObjAccess& EntryFor(uint32_t id);
  TWriteObjAccess* FindEntry(uint32_t id) const;
  // Whether the view of this state has the object, without entries made.
  bool ViewHas(uint32_t id);
  void TakeIds();
  void ApplyNested();
  void ApplyTop();

  // Guarded by the service's lock:
  TCustomWriteState* carrier_ = nullptr;
  std::atomic<uint32_t> nextObjId_{0};
  std::atomic<uint32_t> nextListId_{0};
  std::vector<std::unique_ptr<TWriteObjAccess>> entries_;  // ascending identifiers
  TCustomWriteState* next_ = nullptr;  // in the queue: the next newer state
  bool queued_ = false;
  std::atomic<int32_t> openAccesses_{0};
};

class TWriteState : public TCustomWriteState {
  ZN_CLASS(TWriteState, TCustomWriteState)

 public:
  // Waits for WriteLock and holds it until destruction.
  explicit TWriteState(TSimpleService& service);
  // A state nested in the carrier.
  static std::unique_ptr<TWriteState> CreateNested(TCustomWriteState& carrier);
  // Applies the queue, then leaves WriteLock: runs on the thread that made the state.
  ~TWriteState() override;

  // After a top-level commit every unlocked temporary state is reset onto the newest
  // view.
  void Apply() override;
  // A replayed transaction is committed under its own number, which may lie above the
  // next version when transactions before it were not committed: the state's version
  // moves up to it, and the data skips the numbers between. Only a top-level state
  // ("Номер состояния задается только состоянию верхнего уровня"); a version below the
  // state's own raises "Номер состояния %d ниже текущего %d", since stamps and
  // versions only grow.
  void SetExternalVersion(uint32_t version);
  uint32_t CreatedTick() const { return createdTick_; }

 private:
  uint32_t createdTick_ = 0;
};

class TTempState : public TCustomWriteState {
  ZN_CLASS(TTempState, TCustomWriteState)

 public:
  explicit TTempState(TSimpleService& service);
  static std::unique_ptr<TTempState> CreateNested(TCustomWriteState& carrier);
  ~TTempState() override;

  // Only into a carrier: "Для временного самого нижнего уровня недопустимо применение".
  void Apply() override;
  bool IsActive() const { return active_; }
  // False resets the state.
  void SetActive(bool active);
  bool IsLocked() const { return lockCount_ > 0; }
  void Lock() { ++lockCount_; }
  // "Состояние не заперто" when it is not locked.
  void Unlock();

 private:
  friend class TWriteState;
  // The reset by another state's top-level commit: the state reads through the newest
  // view from now on (counted there, so that view stays until the state is gone) and
  // is inactive. A state with objects in use is left as it is.
  void ResetByCommit();

  std::atomic<bool> active_{true};
  std::atomic<int32_t> lockCount_{0};
};

}  // namespace simpleservice

class TSimpleService {
 public:
  explicit TSimpleService(std::unique_ptr<TSimpleServiceParams> params);
  ~TSimpleService();
  TSimpleService(const TSimpleService&) = delete;
  TSimpleService& operator=(const TSimpleService&) = delete;

  // Opens journal and store, reconciles them, prepares re-execution and makes the
  // cache. On failure everything opened is closed again.
  void Open();
  // Closes everything (logging states still open); the flag is not used.
  void Close(int32_t flag);
  bool IsOpen() const { return store_ != nullptr; }

  bool ReexecPending() const { return reexec_ != nullptr; }
  // The re-execution journal continues the main journal (or starts at 1).
  bool ReexecMatches();
  // Closes the re-execution journal (its file stays).
  void CloseReexec() { reexec_.reset(); }

  static bool IsList(uint32_t id) { return !IdoIsObject(id); }
  static bool IsObject(uint32_t id) { return IdoIsObject(id); }

  // The cache's operations under CacheLock, counting the uses.
  PCell CacheGet(uint32_t id);
  void CacheRelease(uint32_t id);
  void CacheRemove(uint32_t id);

  void RegisterState(simpleservice::TState* state);
  void UnregisterState(simpleservice::TState* state);
  // Visits the live states in the order of the list under StatesLock. Their figures
  // (use count, version, identifiers) may be read there without the lock: a state
  // leaves the list before it stops being counted, so the queued state it reads
  // through outlives the visit.
  void ForEachState(const std::function<void(simpleservice::TState& state, int32_t index)>& visit);
  // Applies the queue from its oldest state while nobody depends on it.
  void ApplyQueue();

  TSimpleServiceParams& Params() const { return *params_; }
  // "Сервис данных не открыт" while closed.
  TCustomDataStore& Store() const;
  TUnitaryTransactStore& Journal() const;
  TUnitaryTransactStore* ReexecJournal() const { return reexec_.get(); }
  TDATAdvCache& Cache() const;

  int32_t OpenStates() const { return openStates_; }
  int32_t DirectReaders() const { return directReaders_; }
  simpleservice::TCustomWriteState* QueueTail() const { return queueTail_; }

  std::recursive_mutex& Lock() { return lock_; }
  std::recursive_mutex& StatesLock() { return statesLock_; }
  std::recursive_mutex& CacheLock() { return cacheLock_; }
  std::recursive_mutex& WriteLock() { return writeLock_; }

  // Set by the owner before Open.
  std::string DataFileName;
  std::string JournalFileName;
  std::string ReexecFileName;

 private:
  friend class simpleservice::TState;
  friend class simpleservice::TCustomWriteState;

  void LogVersions();
  // Moves the transactions from the number on into the re-execution journal, then cuts
  // them from the main journal.
  void PrepareReexec(uint32_t from);
  // Saves the state's own objects and deletions to the store and commits there.
  void ApplyToStore(simpleservice::TCustomWriteState& state);
  void FreeQueue();

  std::unique_ptr<TSimpleServiceParams> params_;
  std::unique_ptr<TUnitaryTransactStore> reexec_;
  std::unique_ptr<TCustomDataStore> store_;
  std::unique_ptr<TUnitaryTransactStore> journal_;
  std::unique_ptr<TDATAdvCache> cache_;
  std::atomic<int32_t> openStates_{0};

  // Guarded by statesLock_:
  std::vector<simpleservice::TState*> states_;
  // Guarded by lock_ (the count also read without it):
  std::atomic<int32_t> directReaders_{0};
  simpleservice::TCustomWriteState* queueTail_ = nullptr;  // owns the queued states
  std::atomic<bool> applyingQueue_{false};

  std::recursive_mutex lock_;
  std::recursive_mutex statesLock_;
  std::recursive_mutex cacheLock_;
  std::recursive_mutex writeLock_;
};

// The log channel "SimpleDataService" of the service and its states.
const TUnitLog& SimpleDataServiceLog();

void RegisterSimpleDataService();
void UnregisterSimpleDataService();

}  // namespace zn
