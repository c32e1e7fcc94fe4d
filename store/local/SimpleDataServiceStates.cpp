// The states of the simple data service and their object handles (see the note in
// SimpleDataService.h). Everything that touches counts, parents, entries or the queue
// runs under the service's lock.
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "store/local/SimpleDataService.h"

namespace zn {
namespace simpleservice {

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Shared by the handles and states below; the callers build the whole line beforehand.
void Log(std::string_view text) {
  SimpleDataServiceLog().Write(text);
}

}  // namespace

// --- Object handles ------------------------------------------------------------------------

TReadObjAccess::TReadObjAccess(TSimpleService& service, uint32_t id) : TObjAccess(service, id) {
  cached_ = service.CacheGet(id);
}

TReadObjAccess::TReadObjAccess(TSimpleService& service, TWriteObjAccess& entry)
    : TObjAccess(service, entry.Id()), entry_(&entry) {}

PCell TReadObjAccess::Object() const {
  return entry_ ? entry_->Object() : cached_;
}

void TReadObjAccess::MakeOwn() {
  RaiseError("Для состояния чтения недопустима модификация"_cp);
}

void TReadObjAccess::Release() {
  // The handle is gone whatever the release answers.
  std::unique_ptr<TReadObjAccess> self(this);
  if (entry_) {
    entry_->Release();
  } else {
    service_.CacheRelease(id_);
  }
}

TWriteObjAccess::TWriteObjAccess(TCustomWriteState& state, uint32_t id)
    : TObjAccess(state.Service(), id), state_(&state) {}

TWriteObjAccess::~TWriteObjAccess() {
  try {
    ReleaseObject();
  } catch (const std::exception& e) {
    Log(Format("Объект IDO=%d не возвращен: %s"_cp, {id_, e.what()}));
  }
}

PCell TWriteObjAccess::Object() const {
  return source_ == osCarrier ? carrierEntry_->Object() : object_;
}

// Gives the cell back the way it was obtained: freed, closed in the carrier or returned to the
// cache. The fields are reset first, so an exception on the way cannot lead to the same cell being
// given back twice.
void TWriteObjAccess::ReleaseObject() {
  const uint8_t source = source_;
  PCell object = object_;
  TWriteObjAccess* carrierEntry = carrierEntry_;
  object_ = nullptr;
  carrierEntry_ = nullptr;
  source_ = osOwn;
  switch (source) {
    case osOwn: CellFree(object); break;
    case osCarrier: carrierEntry->Release(); break;
    case osCache: service_.CacheRelease(id_); break;
    default: CaseOutOfRange("TWriteObjAccess.Source");
  }
}

void TWriteObjAccess::MakeOwn() {
  TGuard lock(service_.Lock());
  if (source_ == osOwn) return;
  // The copy comes first: Object() still needs the source that ReleaseObject drops, and a failed
  // copy leaves the entry as it was.
  TCellPtr copy(CellObjCopy(Object()));
  ReleaseObject();
  object_ = copy.release();
  source_ = osOwn;
}

// Closes one opening only. The entry and its changes stay in the state's list, where Apply finds
// them.
void TWriteObjAccess::Release() {
  TGuard lock(service_.Lock());
  if (openCount_ == 0) RaiseError("Объект уже закрыт"_cp);
  --openCount_;
  --state_->openAccesses_;
}

// --- TState --------------------------------------------------------------------------------

TState::TState(TSimpleService& service) : service_(service) {}

TState::~TState() {
  if (done_) return;
  TGuard lock(service_.Lock());
  DoneState();
}

uint32_t TState::NextListId() const {
  TCustomWriteState* parent = parent_;
  return parent ? parent->NextListId() : service_.Store().NextListIDO();
}

uint32_t TState::NextObjId() const {
  TCustomWriteState* parent = parent_;
  return parent ? parent->NextObjId() : service_.Store().NextObjIDO();
}

void TState::InitState() {
  // Registered once the object is whole: others look at the list's states by class.
  service_.RegisterState(this);
  initialized_ = true;
  parent_ = service_.queueTail_;
  // Cleared before SetCounted so that nothing is subtracted for a count never made. parent_ is
  // already set, so the count lands on the queue's tail or, with an empty queue, in
  // directReaders_.
  counted_ = false;
  SetCounted(true);
  ++service_.openStates_;
  // A state reading through the queue sees the version of the newest queued state.
  TCustomWriteState* parent = parent_;
  dbVersion_ = parent ? parent->DBVersion() : service_.Store().DBState();
}

// Derived destructors run this before the base ones do, and done_ makes the later calls empty. A
// state whose registration failed has nothing to undo.
void TState::DoneState() {
  if (done_) return;
  done_ = true;
  if (!initialized_) return;
  service_.UnregisterState(this);
  --service_.openStates_;
  // Uncounted while parent_ is still set; otherwise the decrement would hit directReaders_ instead
  // of the parent's useCount_.
  SetCounted(false);
  parent_ = nullptr;
}

void TState::SetCounted(bool counted) {
  if (counted_) {
    if (TCustomWriteState* parent = parent_) {
      --parent->useCount_;
    } else {
      --service_.directReaders_;
    }
  }
  counted_ = counted;
  if (counted_) {
    if (TCustomWriteState* parent = parent_) {
      ++parent->useCount_;
    } else {
      ++service_.directReaders_;
    }
  }
}

// Moves the count along with the parent, from the old holder to the new one. An uncounted state
// stays uncounted.
void TState::SetParent(TCustomWriteState* parent) {
  const bool counted = counted_;
  SetCounted(false);
  parent_ = parent;
  if (counted) SetCounted(true);
}

bool TState::StoreHas(uint32_t id) {
  const bool has = service_.CacheGet(id) != nullptr;
  service_.CacheRelease(id);
  return has;
}

// --- TReadState ----------------------------------------------------------------------------

TReadState::TReadState(TSimpleService& service) : TState(service) {
  TGuard lock(service.Lock());
  InitState();
}

TReadState::~TReadState() {
  TGuard lock(Service().Lock());
  // ApplyQueue must run when this reader no longer counts as a user of a queued state or of the
  // store.
  DoneState();
  Service().ApplyQueue();
}

TObjAccess* TReadState::GetObj(uint32_t id) {
  TGuard lock(Service().Lock());
  if (TCustomWriteState* parent = Parent()) {
    // The reader sees the queued state's entry, but through a handle that refuses
    // changes: the entry belongs to a committed state.
    TWriteObjAccess* entry = parent->Fetch(id, false);
    try {
      return new TReadObjAccess(Service(), *entry);
    } catch (...) {
      entry->Release();
      throw;
    }
  }
  return new TReadObjAccess(Service(), id);
}

bool TReadState::ObjExists(uint32_t id) {
  TGuard lock(Service().Lock());
  return Parent() ? Parent()->ViewHas(id) : StoreHas(id);
}

// --- TCustomWriteState: life ---------------------------------------------------------------

TCustomWriteState::TCustomWriteState(TSimpleService& service) : TState(service) {
  TGuard lock(service.Lock());
  InitWrite();
}

TCustomWriteState::TCustomWriteState(TSimpleService& service, TNoInit) : TState(service) {}

TCustomWriteState::~TCustomWriteState() {
  TGuard lock(Service().Lock());
  DoneWrite();
}

void TCustomWriteState::InitWrite() {
  InitState();
  entries_.clear();
  TakeIds();
  // A write state works on the version after the one it reads: with an empty queue and the store
  // at 7 it gets 8, and over a queued state of version 8 it gets 9.
  dbVersion_ = dbVersion_ + 1;
}

// Runs from destructors, so the exception of CheckReleased stops here. A derived destructor calls
// it first and the base one again, which then finds an empty list and a finished state.
void TCustomWriteState::DoneWrite() {
  try {
    CheckReleased();
  } catch (const std::exception&) {
    // Logged by the check; the entries are freed all the same.
  }
  entries_.clear();
  DoneState();
}

void TCustomWriteState::TakeIds() {
  if (carrier_) {
    nextObjId_ = carrier_->NextObjId();
    nextListId_ = carrier_->NextListId();
  } else if (Parent()) {
    nextObjId_ = Parent()->NextObjId();
    nextListId_ = Parent()->NextListId();
  } else {
    nextObjId_ = Service().Store().NextObjIDO();
    nextListId_ = Service().Store().NextListIDO();
  }
}

// Call it before the first Fetch, because entries already made keep the source they came from. The
// ids taken during construction are replaced by the carrier's.
void TCustomWriteState::SetCarrier(TCustomWriteState& carrier) {
  if (typeid(carrier) != typeid(*this)) {
    RaiseError("Классы вкладываемого и носителя должны совпадать"_cp);
  }
  TGuard lock(Service().Lock());
  carrier_ = &carrier;
  TakeIds();
}

// --- TCustomWriteState: entries ------------------------------------------------------------

TWriteObjAccess* TCustomWriteState::FindEntry(uint32_t id) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const std::unique_ptr<TWriteObjAccess>& e, uint32_t key) {
                               return e->Id() < key;
                             });
  return at != entries_.end() && (*at)->Id() == id ? at->get() : nullptr;
}

// Finds the entry or inserts an empty one at its place in the id order that the binary searches
// rely on. Nothing is loaded and no opening is counted. The reference survives growth of the
// vector, which holds pointers.
TWriteObjAccess& TCustomWriteState::EntryFor(uint32_t id) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const std::unique_ptr<TWriteObjAccess>& e, uint32_t key) {
                               return e->Id() < key;
                             });
  if (at != entries_.end() && (*at)->Id() == id) return **at;
  std::unique_ptr<TWriteObjAccess> made(new TWriteObjAccess(*this, id));
  return **entries_.insert(at, std::move(made));
}

// Opens the entry for id, making it on first use from the nearest source: the carrier's entry, a
// copy of the parent's, or the cache. Later calls find the same entry and raise its count. With
// forOwner false a deleted entry is handed out too, and its Object() is null.
TWriteObjAccess* TCustomWriteState::Fetch(uint32_t id, bool forOwner) {
  TWriteObjAccess* entry = FindEntry(id);
  if (entry == nullptr) {
    std::unique_ptr<TWriteObjAccess> made(new TWriteObjAccess(*this, id));
    if (carrier_) {
      // This opening lasts until ReleaseObject closes it, so meanwhile the carrier can neither
      // delete the object nor apply itself.
      made->carrierEntry_ = carrier_->Fetch(id, false);
      made->source_ = osCarrier;
    } else if (Parent()) {
      // A private copy: the queued state's entry is given back at once.
      TWriteObjAccess* parentEntry = Parent()->Fetch(id, false);
      try {
        made->object_ = CellObjCopy(parentEntry->Object());
      } catch (...) {
        parentEntry->Release();
        throw;
      }
      parentEntry->Release();
      made->source_ = osOwn;
    } else {
      made->object_ = Service().CacheGet(id);
      made->source_ = osCache;
    }
    auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const std::unique_ptr<TWriteObjAccess>& e, uint32_t key) {
                                 return e->Id() < key;
                               });
    entry = entries_.insert(at, std::move(made))->get();
  }
  if (forOwner && entry->deleted_) RaiseError("Объект удален в этом состоянии"_cp);
  ++entry->openCount_;
  ++openAccesses_;
  return entry;
}

TObjAccess* TCustomWriteState::GetObj(uint32_t id) {
  TGuard lock(Service().Lock());
  return Fetch(id, true);
}

// The nearest state that has an entry decides, so a deletion here hides the object below. Unlike
// Fetch, this adds no entry.
bool TCustomWriteState::ViewHas(uint32_t id) {
  if (const TWriteObjAccess* entry = FindEntry(id)) {
    return !entry->deleted_ && entry->Object() != nullptr;
  }
  if (carrier_) return carrier_->ViewHas(id);
  if (Parent()) return Parent()->ViewHas(id);
  return StoreHas(id);
}

bool TCustomWriteState::ObjExists(uint32_t id) {
  TGuard lock(Service().Lock());
  return ViewHas(id);
}

void TCustomWriteState::PutObj(uint32_t id, PCell obj) {
  TGuard lock(Service().Lock());
  // Copied before anything is released, so obj may be the entry's own current cell, and a failed
  // copy changes nothing.
  TCellPtr copy(CellObjCopy(obj));
  TWriteObjAccess& entry = EntryFor(id);
  entry.ReleaseObject();
  entry.object_ = copy.release();
  entry.source_ = osOwn;
  entry.deleted_ = false;
  // An id put from outside pushes the counter past itself so that NewId does not hand it out
  // again: with nextObjId_ at 10, putting 14 makes it 15, while putting 6 leaves it. Lists are
  // compared by slot, not by raw id.
  if (IdoIsObject(id)) {
    if (id >= nextObjId_) nextObjId_ = id + 1;
  } else if (IdoSlot(id) >= IdoSlot(nextListId_)) {
    nextListId_ = IdoMake(idtList, IdoSlot(id) + 1);
  }
}

void TCustomWriteState::PutOwned(uint32_t id, TCellPtr obj) {
  TGuard lock(Service().Lock());
  TWriteObjAccess& entry = EntryFor(id);
  entry.ReleaseObject();
  entry.object_ = obj.release();
  entry.source_ = osOwn;
}

// Leaves an entry marked deleted instead of removing it; without the mark a lookup would fall
// through to the carrier, the parent or the store and find the object again.
void TCustomWriteState::DeleteObj(uint32_t id) {
  TGuard lock(Service().Lock());
  TWriteObjAccess& entry = EntryFor(id);
  if (entry.openCount_ > 0) RaiseError("Объект еще используется"_cp);
  entry.ReleaseObject();
  entry.deleted_ = true;
  entry.source_ = osOwn;
}

// Object ids grow and list ids shrink, and they run out when the counters meet: with 100 and 102,
// the first object request returns 100, the second moves the counter to 102 and raises.
uint32_t TCustomWriteState::NewId(int32_t kind) {
  TGuard lock(Service().Lock());
  uint32_t id;
  if (kind == idtObject) {
    id = nextObjId_++;
  } else {
    id = nextListId_--;
  }
  if (nextObjId_ >= nextListId_) RaiseError("Дескрипторы закончились"_cp);
  return id;
}

// Drops the state's changes and takes the id counters afresh, so ids handed out in between can
// come again. Raises, with nothing dropped, while an object is open.
void TCustomWriteState::Reset() {
  TGuard lock(Service().Lock());
  CheckReleased();
  entries_.clear();
  TakeIds();
}

void TCustomWriteState::CheckReleased() {
  TGuard lock(Service().Lock());
  bool first = true;
  for (const auto& entry : entries_) {
    if (entry->openCount_ <= 0) continue;
    if (first) Log("Не все объекты освобождены: "_cp);
    first = false;
    Log(Format("IDO=%d, Count=%d", {entry->Id(), entry->openCount_}));
  }
  if (!first) RaiseError("не все объекты освобождены"_cp);
}

// --- TCustomWriteState: commit -------------------------------------------------------------

void TCustomWriteState::Apply() {
  TGuard lock(Service().Lock());
  CheckReleased();
  if (carrier_) {
    ApplyNested();
  } else {
    ApplyTop();
  }
}

void TCustomWriteState::ApplyNested() {
  for (const auto& entry : entries_) {
    if (entry->deleted_) carrier_->DeleteObj(entry->Id());
  }
  for (const auto& entry : entries_) {
    if (entry->source_ != osOwn) continue;
    TCellPtr obj(entry->object_);
    // Cleared so that the entry's destructor does not free the cell that obj now owns.
    entry->object_ = nullptr;
    carrier_->PutOwned(entry->Id(), std::move(obj));
  }
  carrier_->nextObjId_ = nextObjId_.load();
  carrier_->nextListId_ = nextListId_.load();
  // What was applied is the carrier's now; the borrowed rest is given back.
  entries_.clear();
}

void TCustomWriteState::ApplyTop() {
  TSimpleService& service = Service();
  // This state's own count goes first; with an empty queue it would otherwise keep directReaders_
  // above zero and force the commit into the queue.
  SetCounted(false);
  if (Parent() != nullptr || service.directReaders_ > 0) {
    // Somebody reads an older view: a copy of the state waits in the queue.
    auto queued = std::make_unique<TCustomWriteState>(service);
    queued->SetCounted(false);
    queued->entries_ = std::move(entries_);
    // Release lowers openAccesses_ through state_, so the moved entries must point at their new
    // state.
    for (const auto& entry : queued->entries_) entry->state_ = queued.get();
    queued->SetParent(Parent());
    queued->nextObjId_ = nextObjId_.load();
    queued->nextListId_ = nextListId_.load();
    queued->dbVersion_ = dbVersion_.load();
    queued->queued_ = true;
    if (service.queueTail_ != nullptr) service.queueTail_->next_ = queued.get();
    // The queue takes over the copy here, and states created from now on get it as their parent.
    service.queueTail_ = queued.release();
  } else {
    service.ApplyToStore(*this);
  }
  entries_.clear();
}

// --- TWriteState ---------------------------------------------------------------------------

TWriteState::TWriteState(TSimpleService& service) : TCustomWriteState(service, TNoInit{}) {
  createdTick_ = GetTickCount();
  // Held for the whole life of the state, so writers follow one another. It is taken before the
  // service's lock, because waiting with that lock held would keep the current writer from
  // finishing.
  service.WriteLock().lock();
  try {
    TGuard lock(service.Lock());
    InitWrite();
  } catch (...) {
    // The destructor does not run after a failed constructor, so the lock is given back here.
    service.WriteLock().unlock();
    throw;
  }
}

std::unique_ptr<TWriteState> TWriteState::CreateNested(TCustomWriteState& carrier) {
  auto state = std::make_unique<TWriteState>(carrier.Service());
  state->SetCarrier(carrier);
  return state;
}

TWriteState::~TWriteState() {
  TSimpleService& service = Service();
  {
    TGuard lock(service.Lock());
    // The count is dropped before ApplyQueue runs, and the next writer is let in only afterwards.
    DoneWrite();
    service.ApplyQueue();
  }
  service.WriteLock().unlock();
}

void TWriteState::SetExternalVersion(uint32_t version) {
  TGuard lock(Service().Lock());
  if (Carrier() != nullptr) RaiseError("Номер состояния задается только состоянию верхнего уровня"_cp);
  if (version < dbVersion_) {
    RaiseErrorFmt("Номер состояния %d ниже текущего %d"_cp, {version, dbVersion_.load()});
  }
  dbVersion_ = version;
}

void TWriteState::Apply() {
  TCustomWriteState::Apply();
  if (Carrier() != nullptr) return;
  TGuard lock(Service().Lock());
  // Collected first and reset after the walk, so ResetByCommit does not run inside ForEachState.
  // Locked states are passed over.
  std::vector<TTempState*> temps;
  Service().ForEachState([&](TState& state, int32_t) {
    auto* temp = dynamic_cast<TTempState*>(&state);
    if (temp != nullptr && !temp->IsLocked()) temps.push_back(temp);
  });
  for (TTempState* temp : temps) temp->ResetByCommit();
}

// --- TTempState ----------------------------------------------------------------------------

TTempState::TTempState(TSimpleService& service) : TCustomWriteState(service, TNoInit{}) {
  TGuard lock(service.Lock());
  InitWrite();
  active_ = true;
}

std::unique_ptr<TTempState> TTempState::CreateNested(TCustomWriteState& carrier) {
  auto state = std::make_unique<TTempState>(carrier.Service());
  state->SetCarrier(carrier);
  return state;
}

TTempState::~TTempState() {
  TGuard lock(Service().Lock());
  DoneWrite();
  Service().ApplyQueue();
}

void TTempState::Apply() {
  if (Carrier() == nullptr) {
    RaiseError("Для временного самого нижнего уровня недопустимо применение"_cp);
  }
  TCustomWriteState::Apply();
}

void TTempState::SetActive(bool active) {
  if (!active) Reset();
  active_ = active;
}

// Lowers the count without a lock and never below zero: if the exchange fails, count is reloaded
// and checked again before the next try.
void TTempState::Unlock() {
  int32_t count = lockCount_;
  do {
    if (count <= 0) RaiseError("Состояние не заперто"_cp);
  } while (!lockCount_.compare_exchange_weak(count, count - 1));
}

// Moves the state onto the newest committed view and drops its entries. Open handles point at
// those entries, so a state that has any is left as it is.
void TTempState::ResetByCommit() {
  if (OpenAccesses() > 0) {
    Log(Format("Временное состояние с открытыми объектами (%d) не сброшено"_cp, {OpenAccesses()}));
    return;
  }
  // The parent comes first, since the version and TakeIds inside Reset both read it. With the
  // queue empty and the store at 8, the version becomes 9.
  SetParent(Service().QueueTail());
  dbVersion_ = (Parent() ? Parent()->DBVersion() : Service().Store().DBState()) + 1;
  active_ = false;
  Reset();
}

}  // namespace simpleservice
}  // namespace zn
