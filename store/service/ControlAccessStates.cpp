// The states of the local object service and the ring of state records (the cells and
// the cell table are in ControlAccess.cpp).
//
// Invariants kept here:
// - a version chain (FNE newer, FPE older) starts at the base the descriptor table names
//   and runs through the intermediates in commit order to at most one modification per
//   level of the open nesting;
// - a redirected modification holds one reference on its previous version; a version
//   with a newer modification is never queued for eviction;
// - a commit or an undo checks every cell of its chain before it changes any, so that a
//   refused one leaves the state as it was;
// - the SIDs in use run from the oldest to the current one; the collector never passes
//   the current SID, so a commit becomes base only after its write state has ended.
#include <chrono>
#include <thread>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Process.h"
#include "store/service/ControlAccess.h"
#include "store/service/ServiceControl.h"

namespace zn {

namespace {

constexpr std::string_view kChannel = "ControlAccess";

void Log(std::string_view text) {
  TSysLog::WriteTo(kChannel, text);
}

// Returns 0 for a block without a property record, so PutVersion refuses such a block for every id
// other than 0.
uint32_t BlockId(PCell block) {
  PCell props = CellObjGetProps(block);
  return props != nullptr ? GetU32(props) : 0;
}

// The version stamp needs word 2 of the property record.
bool HasStampWord(PCell block) {
  // Word 2 takes bytes 8 to 11, hence 8 + 4 = 12 bytes at least. PublishCell writes the stamp
  // there without a check of its own and would write past the end of a shorter record.
  return CellObjGetProps(block) != nullptr && CellGetDataSize(block + 8) >= 12;
}

// Logs what a destructor cannot raise.
void LogDestructionError(std::string_view what, const std::exception& e) {
  Log(std::string(what) + ": " + e.what());
}

}  // namespace

namespace controlaccess {

// --- TState ------------------------------------------------------------------------------

TState::TState(TServiceControl* control) : control_(control) {
  if (control == nullptr) RaiseError("ASC = nil");
}

TControlAccessTable& TState::Cells() const {
  return control_->CellTable();
}

TStateTable& TState::States() const {
  return control_->StateTable();
}

TSection& TState::Section() const {
  return control_->CellTable().Section();
}

// The chain methods reach their cells through this one, so it alone fixes what a chain item means.
// Here an item is an index in the cell table; TTempState has its own conversion for its dynamic
// cells.
TObjAccess* TState::CellOfItem(TChainItem item) const {
  return Cells().GetCell(static_cast<uint32_t>(item));
}

TChainItem TState::GetNext(TChainItem item) {
  return CellOfItem(item)->GetNextInChain();
}

void TState::SetNext(TChainItem item, TChainItem next) {
  CellOfItem(item)->SetNextInChain(next);
}

TChainItem TState::GetPrev(TChainItem item) {
  return CellOfItem(item)->GetPrevInChain();
}

void TState::SetPrev(TChainItem item, TChainItem prev) {
  CellOfItem(item)->SetPrevInChain(prev);
}

void TState::ForgetCell(TObjAccess* cell) {
  cell->FreeAttachment();
}

TObjAccess* TState::GetCell(uint32_t id, bool create) {
  return GetCellCommon(id, create);
}

// Returns the start of the object's version chain, not the version this state may see; callers go
// on to FindVisible. The order is: a cell already named by the descriptor table, then a new base
// filled from the store, then, only with create, an empty base. Without create an unknown id gives
// nullptr.
TObjAccess* TState::GetCellCommon(uint32_t id, bool create) {
  TDAT& dat = control_->DAT();
  if (uint32_t number = dat.Get(id)) return Cells().GetCell(number);
  if (control_->DoObjExists(id)) {
    TStaticObjAccess* cell = Cells().GetCell(Cells().Allocate());
    cell->SetStatus(cstBase);
    cell->SetA(id);
    // The table must name the cell before Load, because Load leaves the section during the read.
    // Another thread asking for the same id then finds this cell in camLoading and waits for it
    // instead of making a second base.
    dat.Put(id, cell->TableIndex);
    try {
      Load(id, cell);
    } catch (...) {
      // After a failed load the id must no longer lead to this cell, so the table entry is cleared
      // before the exception goes on. A later request starts again from the store.
      cell->SetStatus(cstOut);
      dat.Put(id, 0);
      Cells().FreeChain().Push(cell->TableIndex);
      throw;
    }
    return cell;
  }
  if (!create) return nullptr;
  // The empty base of a new object.
  TStaticObjAccess* cell = Cells().GetCell(Cells().Allocate());
  cell->SetOwner(0);
  cell->SetStatus(cstBase);
  cell->SetMemory(camNotLoaded);
  cell->SetStored(true);
  cell->SetA(id);
  dat.Put(id, cell->TableIndex);
  return cell;
}

// Decides one step along the chain, from a version to the next newer one. A modification is judged
// by nesting level: a state at level 1 sees those of levels 0 and 1, while its parent at level 0
// stops before level 1. A committed version is judged by its number against the number this state
// was opened with.
bool TState::Visible(TObjAccess* next) const {
  if (next->IsModification()) return IsWriteState() && level_ >= next->GetLevel();
  return static_cast<TStaticObjAccess*>(next)->GetVersion() <= dbVersion_;
}

TObjAccess* TState::FindVisible(TObjAccess* cell) {
  return FindVisibleCommon(cell);
}

// Walks from the base towards newer versions and stops before the first invisible one. With
// dbVersion_ = 7 and a chain of 5, 7, 8 the result is 7. The starting cell is returned without a
// check, so the base must never be newer than the oldest state in use, which the collector
// ensures.
TObjAccess* TState::FindVisibleCommon(TObjAccess* cell) {
  for (TObjAccess* next = cell->NextCell(); next != nullptr && Visible(next);
       next = cell->NextCell()) {
    cell = next;
  }
  return cell;
}

TObjAccess* TState::PrepareAccess(TObjAccess* cell, uint32_t) {
  EnsureLoaded(cell);
  return cell;
}

// Brings a static cell to a usable state before it is handed out. A cell waiting in one of the two
// unused lists must be taken off it first, or it could be evicted while in use.
void TState::EnsureLoaded(TObjAccess* cell) {
  // Dynamic cells get their content from their previous version or from Put.
  if (cell->IsDynamic()) return;
  auto* s = static_cast<TStaticObjAccess*>(cell);
  for (;;) {
    if (s->IsUnusedObject()) {
      Cells().UnusedObjects().Remove(s->TableIndex);
      return;
    }
    if (s->IsUnusedClean()) {
      Cells().UnusedClean().Remove(s->TableIndex);
      s->SetOwner(0);
      // A deleted object is gone from the store: nothing to load.
      if (!s->IsDeleted()) Load(static_cast<uint32_t>(s->GetA()), s);
      return;
    }
    switch (s->GetMemory()) {
      case camAccess:
      case camRedirect: return;
      // The state is examined again after the wait, since the other thread's load may have failed.
      // Load then put the old memory state back, and this caller goes on to try the load itself.
      case camLoading: WaitForLoad(s); continue;
      default: {
        const uint32_t id = static_cast<uint32_t>(s->GetA());
        // For the empty base of a new object the store has nothing to read. The cell stays not
        // loaded, and that is no error.
        if (!s->IsDeleted() && control_->DoObjExists(id)) Load(id, s);
        return;
      }
    }
  }
}

// Must be called with the section held; it is left only for the read from the store. camLoading
// marks the cell for that time, and both ways out end with NotifyLoadDone.
void TState::Load(uint32_t id, TObjAccess* cell) {
  auto* s = static_cast<TStaticObjAccess*>(cell);
  s->FreeAttachment();
  const uint8_t memory = s->GetMemory();
  s->SetMemory(camLoading);
  // This reference keeps the cell in place while the section is open to other threads. It is
  // dropped on success and on failure alike.
  s->AddRef();
  try {
    TCellPtr block;
    {
      TSectionExit out(Section());
      block.reset(control_->ObjRead(id));
    }
    if (!block) RaiseErrorFmt("по ido=%d из хранилища загружен nil "_cp, {id});
    // Copies made for modification stay on the heap; versions for reading go to the arena
    // when small enough, protected against changes in place.
    const bool forReading = !s->IsModification();
    bool arena = forReading;
    PCell copy = control_->Cache().Put(block.release(), arena);
    if (forReading) CellObjSetProtected(copy, true);
    s->DecCountQuiet();
    s->SetMemory(camAccess);
    s->SetStored(true);
    s->SetBlock(copy);
  } catch (...) {
    s->SetMemory(memory);
    // Threads in WaitForLoad must be woken after a failure too. The memory state is restored
    // before that, so they do not find camLoading again and sleep on.
    Cells().NotifyLoadDone();
    s->Release();
    throw;
  }
  Cells().NotifyLoadDone();
}

// Waits in ten passes of WaitGetObject milliseconds each and raises at the start of the eleventh.
// With 500 ms that makes about 5 seconds. The reference keeps the cell from going away while the
// section is left.
void TState::WaitForLoad(TObjAccess* cell) {
  cell->AddRef();
  TScopeExit quietRelease([cell] { cell->DecCountQuiet(); });
  const auto pause = std::chrono::milliseconds(control_->Params().WaitGetObject);
  for (int32_t pass = 1; cell->GetMemory() == camLoading; ++pass) {
    if (pass == 11) RaiseServiceError("Не дождались загрузки!"_cp, 9);
    const auto deadline = std::chrono::steady_clock::now() + pause;
    while (cell->GetMemory() == camLoading && std::chrono::steady_clock::now() < deadline) {
      // The generation is read while the section is still held. A load that ends between leaving
      // the section and starting to wait thus shows as a changed generation and is not missed.
      const uint64_t seen = Cells().LoadGeneration();
      TSectionExit out(Section());
      Cells().WaitLoadDone(seen, deadline);
    }
  }
}

// The common way to a version: chain start, visible version, then PrepareAccess, which loads it
// for a reader and makes a modification for a writing state. With create a deleted version is
// accepted, so an object can be put again after its deletion. The section must be held.
TObjAccess* TState::Locate(uint32_t id, bool create) {
  TObjAccess* cell = GetCell(id, create);
  if (cell == nullptr) return nullptr;
  cell = FindVisible(cell);
  if (!create && cell->IsDeleted()) return nullptr;
  return PrepareAccess(cell, id);
}

TObjAccess* TState::GetAccess(uint32_t id) {
  TSectionLock lock(Section());
  TObjAccess* cell = Locate(id, false);
  // The reference is taken under the same lock as the lookup, so the version cannot be freed in
  // between. The caller owns it and must release it, as DeleteObj does.
  if (cell != nullptr) cell->AddRef();
  return cell;
}

// Finds the visible version without creating or loading anything, so that a mere question about
// existence leaves no cells behind.
TObjAccess* TState::ExistingVersion(uint32_t id) {
  const uint32_t number = control_->DAT().Get(id);
  return number != 0 ? FindVisibleCommon(Cells().GetCell(number)) : nullptr;
}

// A redirected version has no content of its own, so the answer is taken from the version before
// it, and so on down the chain. A deletion met on the way ends the search with false.
bool TState::HoldsObject(TObjAccess* cell, uint32_t id) {
  while (cell != nullptr) {
    if (cell->IsDeleted()) return false;
    switch (cell->GetMemory()) {
      case camAccess: return cell->Block() != nullptr;
      case camLoading: return true;
      case camRedirect: cell = cell->PrevCell(); break;
      default:
        // A dynamic cell not loaded is an identifier drawn without content.
        return !cell->IsDynamic() && control_->DoObjExists(id);
    }
  }
  return false;
}

bool TState::ObjExists(uint32_t id) {
  TSectionLock lock(Section());
  TObjAccess* cell = ExistingVersion(id);
  return cell != nullptr ? HoldsObject(cell, id) : control_->DoObjExists(id);
}

void TState::Collect() {
  States().Collect();
}

void TState::SetExternalVersion(int32_t version) {
  if (version == dbVersion_) return;
  TSectionLock lock(States().TableLock());
  Log("Внимание! Внешнее присвоение номера состояния. Скорее всего, это исправление ошибки."_cp);
  Log(Format("Текущее=%d, Новое=%d"_cp, {dbVersion_, version}));
  dbVersion_ = version;
  // The record has to follow the state, because states that attach to this SID later take their
  // version number from it.
  States().Record(sid_).DBVer = version;
}

// --- TReadState --------------------------------------------------------------------------

TReadState::TReadState(TServiceControl* control) : TState(control) {
  TSectionLock lock(States().TableLock());
  Attach();
  active_ = true;
}

TReadState::~TReadState() {
  try {
    TSectionLock lock(States().TableLock());
    if (active_) Close();
    active_ = false;
  } catch (const std::exception& e) {
    LogDestructionError("TReadState", e);
  }
}

// Needs the table lock: the collector must not retire the SID between reading CurrentSID and
// raising StCount. From then on the count holds the SID, and with it the versions this reader
// sees. Level -1 lies below every modification.
void TReadState::Attach() {
  TStateTable& states = States();
  sid_ = states.CurrentSID;
  TStateRec& record = states.Record(sid_);
  ++record.StCount;
  lastObjId_ = savedLastObjId_ = record.LastObjIDO;
  lastListId_ = savedLastListId_ = record.LastListIDO;
  dbVersion_ = record.DBVer;
  level_ = -1;
}

// If this was the last reader of the oldest SID, the versions held for it can now be folded, so
// the collector runs at once.
void TReadState::Close() {
  --States().Record(sid_).StCount;
  Collect();
}

// --- TCustomWriteState -------------------------------------------------------------------

void TCustomWriteState::ForgetCell(TObjAccess* cell) {
  Remove(cell->GetTableIndex());
}

// Returns the version this state may change. If the visible one is already its own, at its own
// level, it is returned as it is; otherwise a new redirected cell is linked in directly after it.
// Content is not copied here, so an object that is only looked at costs one cell.
TObjAccess* TCustomWriteState::PrepareAccess(TObjAccess* cell, uint32_t) {
  EnsureLoaded(cell);
  if (cell->IsModification() && cell->GetLevel() == level_ && cell->OwnerState() == this) {
    return cell;
  }
  TObjAccess* made = nullptr;
  try {
    made = NewModificationCell();
  } catch (...) {
    // EnsureLoaded may have taken the version off an unused list. No modification follows now, so
    // the cell gets the chance to return there.
    cell->OnZeroCount();
    throw;
  }
  // A newer version already follows when a nested state merges: the parent's cell goes between the
  // version it sees and the child's cell. Base, child becomes base, parent, child. Both neighbours
  // must be relinked, or the chain would lose one of them.
  if (TObjAccess* next = cell->NextCell()) {
    next->SetPrevVersion(made->GetTableIndex());
    made->SetNextVersion(next->GetTableIndex());
  }
  cell->SetNextVersion(made->GetTableIndex());
  made->SetPrevVersion(cell->GetTableIndex());
  // The reference a redirected modification holds on its previous version. PutVersion gives it
  // back once the modification has content of its own.
  cell->AddRef();
  return made;
}

// A state has at most one nested state at a time, so the chain of versions never forks. The nested
// state shares the SID and version number of its parent and takes over its identifier counters,
// which go back to the parent only on Apply.
void TCustomWriteState::AttachToParent(TCustomWriteState* parent) {
  if (parent->child_ != nullptr) ServiceError("Родительское состояние уже имеет вложенное!"_cp, 1);
  if (parent->level_ >= MAX_STATE_LEVEL) ServiceError("Слишком много вложенных состояний!"_cp, 1);
  parent->child_ = this;
  level_ = parent->level_ + 1;
  sid_ = parent->sid_;
  lastObjId_ = parent->lastObjId_;
  lastListId_ = parent->lastListId_;
  savedLastObjId_ = parent->savedLastObjId_;
  savedLastListId_ = parent->savedLastListId_;
  dbVersion_ = parent->dbVersion_;
  applied_ = false;
}

void TCustomWriteState::Rollback() {
  TSectionLock lock(Section());
  Undo();
}

void TCustomWriteState::Put(uint32_t id, PCell block, bool copy) {
  PutVersion(id, block, copy, false);
}

// With copy false the cell takes over the block itself, but only after the id check and Locate
// have succeeded. With copy true the caller keeps its block. The same method serves Put and the
// merge of a nested state, which passes on the deletion mark.
void TCustomWriteState::PutVersion(uint32_t id, PCell block, bool copy, bool deleted) {
  if (BlockId(block) != id) RaiseError("IDO <> CustomObjGetID(Obj)");
  TSectionLock lock(Section());
  TObjAccess* cell = Locate(id, true);
  TCellPtr content(copy ? CellObjCopy(block) : block);
  // The copy must carry the identifier in its first property word, because a later merge finds the
  // object by BlockId alone.
  if (copy) PutU32(CellObjGetProps(content.get()), id);
  // What is replaced depends on the version: a redirected one lets go of its previous version, a
  // loaded one frees its own old block, and one without content only changes its memory state.
  switch (cell->GetMemory()) {
    case camRedirect:
      cell->ReleasePrevious(false);
      cell->SetMemory(camAccess);
      break;
    case camAccess: control_->Cache().Free(cell->Block()); break;
    default: cell->SetMemory(camAccess); break;
  }
  cell->SetBlock(content.release());
  cell->SetDeleted(deleted);
}

void TCustomWriteState::DeleteObj(uint32_t id) {
  TSectionLock lock(Section());
  TObjAccess* cell = GetAccess(id);
  if (cell == nullptr) {
    ServiceError(Format("Удаление объекта, которого нет в состоянии: ИДО=%u"_cp, {id}), 10);
  }
  try {
    // The version must get content before it is marked: the check before a commit refuses a
    // version that is redirected or has no block, and deleted ones are no exception.
    cell->GetObjForModify();
    cell->SetDeleted(true);
  } catch (...) {
    cell->Release();
    throw;
  }
  // A reference left behind here would make the commit fail, since it requires a count of 0 for
  // each modification.
  cell->Release();
}

void TCustomWriteState::GiveIdsToParent() {
  parent_->lastObjId_ = lastObjId_;
  parent_->lastListId_ = lastListId_;
}

void TCustomWriteState::DetachFromParent() {
  if (parent_ != nullptr && parent_->child_ == this) parent_->child_ = nullptr;
}

TCustomWriteState* TCustomWriteState::TopState() {
  TCustomWriteState* state = this;
  while (state->level_ > 0) state = state->parent_;
  return state;
}

// --- TWriteState -------------------------------------------------------------------------

TWriteState::TWriteState(TServiceControl* control) : TCustomWriteState(nullptr, control) {
  OpenTopLevel();
}

TWriteState::TWriteState(TCustomWriteState* parent, TServiceControl* control)
    : TCustomWriteState(parent, control) {
  TSectionLock lock(States().TableLock());
  AttachToParent(parent);
  active_ = true;
}

// Opens the one writing state that may exist at level 0. The writer lock is taken before the table
// lock and kept until the state ends; the table lock is held only while the SID and its record are
// set up.
void TWriteState::OpenTopLevel() {
  TStateTable& states = States();
  states.WriterLock().lock();
  ownsWriterLock_ = true;
  try {
    // The writer lock is re-entrant: a second top-level state of the same thread would
    // get through it.
    if (states.WriterSID != 0) {
      ServiceError("Состояние записи уже открыто этим потоком!"_cp, 1);
    }
    TSection& tableLock = states.TableLock();
    tableLock.Enter();
    TScopeExit leave([&tableLock] { tableLock.Leave(); });
    bool waited = false;
    // The new state needs the record after the current SID. When all SIDs are in use, that record
    // still belongs to the oldest one, so the writer has to wait until the collector has retired
    // it.
    if (states.SidsInUse >= states.SessionCount) {
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(control_->Params().WaitOpenSession);
      while (states.SidsInUse >= states.SessionCount) {
        const int32_t inUse = states.SidsInUse;
        // The table lock must be left during the wait: closing states need it to lower their
        // counts and run the collector. The deadline covers all rounds together, so a wake-up that
        // finds the table full again does not extend the wait.
        TSectionExit out(tableLock);
        Log(Format("%d Таблица состояний полна! всего=%d состояний. Начато ожидание!"_cp,
                   {CurrentThreadId(), inUse}));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const TWaitResult result =
            left.count() > 0 ? states.NotFull().WaitFor(static_cast<uint32_t>(left.count()))
                             : TWaitResult::wrTimeout;
        if (result != TWaitResult::wrSignaled) {
          Log(Format("%d Не дождались состояния записи!"_cp, {CurrentThreadId()}));
          RaiseServiceError("Открытие сессии записи - таймаут!"_cp, 9);
        }
        Log("Ожидание завершено"_cp);
        waited = true;
      }
    }
    applied_ = false;
    // The SID is only reserved here. It is counted in SidsInUse by QueueCommit, so a state that is
    // rolled back uses none up.
    sid_ = states.NextSID(states.CurrentSID);
    states.WriterSID = sid_;
    active_ = true;
    level_ = 0;
    if (waited) Log(Format("После ожидания выдан SID=%d"_cp, {sid_}));
    TStateRec& record = states.Record(sid_);
    record.StCount = 1;
    record.First = 0;
    record.Writer = this;
    const int32_t storeVersion = control_->DBVersion();
    // The commit will carry the store's version plus one, for example 42 over 41. A store version
    // of -1 gives 1.
    record.DBVer = storeVersion == -1 ? 1 : storeVersion + 1;
    dbVersion_ = record.DBVer;
    lastObjId_ = savedLastObjId_ = IdoPrev(idtObject, control_->NextObjId());
    lastListId_ = savedLastListId_ = IdoPrev(idtList, control_->NextListId());
  } catch (...) {
    // active_ tells whether WriterSID was set by this call. If the thread already had a writing
    // state open, WriterSID belongs to that one and must stay.
    if (active_) states.WriterSID = 0;
    active_ = false;
    ownsWriterLock_ = false;
    states.WriterLock().unlock();
    throw;
  }
}

TWriteState::~TWriteState() {
  try {
    TSectionLock lock(States().TableLock());
    if (active_) Close();
    active_ = false;
  } catch (const std::exception& e) {
    LogDestructionError("TWriteState", e);
  }
  // Covers the case that Close did not get as far as releasing the writer lock. EndState clears
  // the flag when it releases, so the lock is not given up twice.
  if (ownsWriterLock_) {
    ownsWriterLock_ = false;
    States().WriterLock().unlock();
  }
}

void TWriteState::Attach() {
  RaiseError("Не доступно"_cp);
}

// The cell starts as redirected, with the content of the version before it. Level and owner are
// what PrepareAccess later recognises it by, and the chain is what Apply and Undo walk.
TObjAccess* TWriteState::NewModificationCell() {
  TStaticObjAccess* cell = Cells().GetCell(Cells().Allocate());
  cell->SetStored(false);
  cell->SetLevel(level_);
  cell->SetStatus(cstModification);
  cell->SetMemory(camRedirect);
  cell->SetCount(0);
  cell->SetOwnerState(this);
  PushBack(cell->TableIndex);
  return cell;
}

uint32_t TWriteState::NewId(int32_t kind) {
  switch (kind) {
    case idtObject: return lastObjId_ = control_->TakeObjId();
    case idtList: return lastListId_ = control_->TakeListId();
    default: CaseOutOfRange("IT");
  }
}

// Commits at level 0 and merges into the parent at deeper levels. A second call does nothing.
// Readers opened after this call still get the old SID: EndState is what moves CurrentSID.
void TWriteState::Apply() {
  if (applied_) return;
  // Head and tail are read before Clear empties the chain. The links between the cells themselves
  // remain, as the published cells go into the writer queue as one piece.
  const uint32_t head = static_cast<uint32_t>(head_);
  const uint32_t tail = static_cast<uint32_t>(tail_);
  const bool top = level_ == 0;
  {
    TSectionLock lock(Section());
    CheckChainForApply(top);
    for (TChainItem item = head_; item != 0;) {
      auto* cell = static_cast<TStaticObjAccess*>(CellOfItem(item));
      // The next item is read first, because MergeIntoParent gives the cell to the free chain.
      item = cell->GetNextInChain();
      if (top)
        PublishCell(cell);
      else
        MergeIntoParent(cell);
    }
    Clear();
    applied_ = true;
  }
  {
    // The section has been left before this lock is taken. Elsewhere, as in QueueCommit and the
    // collector, the section is taken inside the table lock; the opposite order here could block
    // two threads against each other.
    TSectionLock tableLock(States().TableLock());
    if (top)
      QueueCommit(head, tail);
    else
      GiveIdsToParent();
  }
  savedLastObjId_ = lastObjId_;
  savedLastListId_ = lastListId_;
}

void TWriteState::CheckChainForApply(bool top) {
  for (TChainItem item = head_; item != 0; item = GetNext(item)) {
    TObjAccess* cell = CellOfItem(item);
    if (cell->GetMemory() != camAccess || cell->GetCount() != 0 ||
        cell->GetStatus() != cstModification || cell->Block() == nullptr ||
        (top && !HasStampWord(cell->Block()))) {
      RaiseServiceError("Некорректное состояние объекта при применении модиф."_cp, 10);
    }
  }
}

void TWriteState::PublishCell(TStaticObjAccess* cell) {
  PCell block = cell->Block();
  // The collector compares this stamp with the version in the SID's record to tell where the
  // commit ends. It is written before the block is protected against changes.
  PutI32(CellObjGetProps(block) + 8, dbVersion_);
  cell->SetBlock(nullptr);  // the cache keeps the block or frees it, in every case
  bool arena = true;
  // The modification's block stays with the cache as the copy the next modification of
  // this version starts from, so a run of small changes to one large object does not copy
  // the whole object at each first write.
  PCell placed = control_->Cache().PutKeepingCopy(block, arena);
  cell->SetBlock(placed);
  CellObjSetProtected(placed, true);
  TObjAccess* prev = cell->PrevCell();
  cell->SetPrevVersion(prev != nullptr ? prev->GetPrevVersion() : 0);
  // From here on Visible judges the cell by its version number and no longer by level and owner.
  // Readers opened earlier have a lower number and go on seeing the version before it.
  cell->SetStatus(cstIntermediate);
  cell->SetOwner(0);
  cell->AddRef();  // the writer queue's reference
}

void TWriteState::MergeIntoParent(TStaticObjAccess* cell) {
  PCell block = cell->Block();
  cell->SetBlock(nullptr);
  cell->SetMemory(camNotLoaded);
  // The block moves to the parent's version without a copy, which is why this cell lets go of it
  // first.
  parent_->PutVersion(BlockId(block), block, false, cell->IsDeleted());
  // The parent's version was linked in before this one by the merge.
  if (TObjAccess* prev = cell->PrevCell()) prev->SetNextVersion(0);
  Cells().FreeChain().Push(cell->TableIndex);
}

// Makes the published cells known to the writer and to the collector, which starts from First. For
// a commit without changes both ends are 0: the queue stays as it is, yet the SID counts as used.
// The table lock must be held.
void TWriteState::QueueCommit(uint32_t head, uint32_t tail) {
  TStateTable& states = States();
  {
    TSectionLock lock(Section());
    states.AppendToWriterQueue(head, tail);
  }
  TStateRec& record = states.Record(sid_);
  record.First = head;
  record.LastObjIDO = lastObjId_;
  record.LastListIDO = lastListId_;
  ++states.SidsInUse;
  control_->SetDBVersion(record.DBVer);
}

void TWriteState::Undo() {
  if (applied_) return;
  for (TChainItem item = head_; item != 0; item = GetNext(item)) {
    TObjAccess* cell = CellOfItem(item);
    if (cell->GetCount() != 0) {
      RaiseServiceError("Освобождение объект, у которого Count <> 0!"_cp, 92);
    }
    if (cell->IsRedirected()) RaiseServiceError("Освобождение объект, у которого Redirect!"_cp, 92);
    if (cell->GetPrevVersion() == 0) {
      RaiseServiceError(
          "Освобождение объект, у которого не стоит указатель пред версии!"_cp, 92);
    }
  }
  for (TChainItem item = head_; item != 0;) {
    auto* cell = static_cast<TStaticObjAccess*>(CellOfItem(item));
    item = cell->GetNextInChain();
    if (cell->IsLoaded()) {
      cell->FreeAttachment();
      control_->Cache().Free(cell->Block());
      cell->SetBlock(nullptr);
      cell->SetMemory(camNotLoaded);
    }
    TObjAccess* prev = cell->PrevCell();
    // Once no newer version points back to it, the previous version may become a candidate for
    // eviction, so the link is cleared before OnZeroCount.
    prev->SetNextVersion(0);
    prev->OnZeroCount();
    Cells().FreeChain().Push(cell->TableIndex);
  }
  Clear();
  lastObjId_ = savedLastObjId_;
  lastListId_ = savedLastListId_;
}

// The state ends even if the rollback is refused; otherwise the writer lock would stay held and no
// other writer could open. After Apply the rollback does nothing, so closing keeps the commit.
void TWriteState::Close() {
  try {
    Rollback();
  } catch (...) {
    EndState();
    throw;
  }
  EndState();
}

void TWriteState::EndState() {
  if (level_ > 0) {
    DetachFromParent();
    active_ = false;
    return;
  }
  TStateTable& states = States();
  // Declared before tableLock and therefore run after that lock is left, also when the collector
  // raises. The next writer gets in only when WriterSID is already 0.
  TScopeExit unlock([this, &states] {
    if (ownsWriterLock_) {
      ownsWriterLock_ = false;
      states.WriterLock().unlock();
    }
  });
  TSectionLock tableLock(states.TableLock());
  // This step makes a commit current. With CurrentSID 4 and this state at 5, a commit moves it to
  // 5; after a rollback it stays 4, and the next writer is given 5 again.
  if (applied_) states.CurrentSID = sid_;
  states.WriterSID = 0;
  TStateRec& record = states.Record(sid_);
  record.Writer = nullptr;
  --record.StCount;
  active_ = false;
  Collect();
  states.UpdateNotFull();
}

// --- TTempState --------------------------------------------------------------------------

TTempState::TTempState(TServiceControl* control) : TCustomWriteState(nullptr, control) {
  TSectionLock lock(States().TableLock());
  Attach();
  active_ = true;
}

TTempState::TTempState(TCustomWriteState* parent, TServiceControl* control)
    : TCustomWriteState(parent, control) {
  TSectionLock lock(States().TableLock());
  AttachToParent(parent);
  open_ = true;
  active_ = true;
}

TTempState::~TTempState() {
  try {
    TSectionLock lock(States().TableLock());
    if (active_) Close();
    active_ = false;
  } catch (const std::exception& e) {
    LogDestructionError("TTempState", e);
  }
}

// A temporary state enters its SID's list instead of raising StCount. The collector can therefore
// tell it from a reader and may close it when SIDs run short. The event is reset because the list
// is no longer empty.
void TTempState::Attach() {
  TStateTable& states = States();
  open_ = true;
  lockCount_ = 0;
  applied_ = false;
  level_ = 0;
  child_ = nullptr;
  sid_ = states.CurrentSID;
  TStateRec& record = states.Record(sid_);
  if (!record.TempStates) record.TempStates = std::make_unique<TSignalList<TTempState>>();
  record.TempStates->Add(this);
  record.TempStates->ResetEvent();
  lastObjId_ = savedLastObjId_ = record.LastObjIDO;
  lastListId_ = savedLastListId_ = record.LastListIDO;
  dbVersion_ = record.DBVer;
}

TObjAccess* TTempState::CellOfItem(TChainItem item) const {
  return TDynamicObjAccess::FromItem(item);
}

TTempState* TTempState::Top() {
  return static_cast<TTempState*>(TopState());
}

void TTempState::CheckOpen() {
  if (!open_) ServiceError("Временное состояние закрыто!"_cp, 1);
}

TDynamicObjAccess* TTempState::NewTopCell(uint32_t id) {
  auto cell = std::make_unique<TDynamicObjAccess>(control_);
  cell->SetLevel(0);
  cell->SetStatus(cstModification);
  cell->SetOwnerState(this);
  // From here the chain owns the cell, and Undo deletes it. The map only refers to it.
  TDynamicObjAccess* made = cell.release();
  PushBack(made->GetTableIndex());
  made->TopId = id;
  byId_[id] = made;
  return made;
}

TObjAccess* TTempState::NewModificationCell() {
  auto cell = std::make_unique<TDynamicObjAccess>(control_);
  cell->SetLevel(level_);
  cell->SetStatus(cstModification);
  cell->SetMemory(camRedirect);
  cell->SetCount(0);
  cell->SetOwnerState(this);
  TDynamicObjAccess* made = cell.release();
  PushBack(made->GetTableIndex());
  return made;
}

void TTempState::ForgetCell(TObjAccess* cell) {
  Remove(cell->GetTableIndex());
  auto* dynamic = static_cast<TDynamicObjAccess*>(cell);
  if (level_ == 0 && dynamic->TopId != 0) {
    auto it = byId_.find(dynamic->TopId);
    if (it != byId_.end() && it->second == dynamic) byId_.erase(it);
    dynamic->TopId = 0;
  }
}

// Level 0 keeps one private cell per object, and nested states start from that same cell. At the
// first access it is redirected to the shared version visible at that moment; later accesses find
// it in byId_.
TObjAccess* TTempState::GetCell(uint32_t id, bool create) {
  CheckOpen();
  if (level_ > 0) return Top()->GetCell(id, create);
  if (auto it = byId_.find(id); it != byId_.end()) return it->second;
  if (TObjAccess* found = GetCellCommon(id, false)) {
    found = FindVisibleCommon(found);
    if (found->IsDeleted() && !create) return nullptr;
    EnsureLoaded(found);
    // The reference is taken before the private cell is made and holds the shared version for as
    // long as the redirect lasts. Fold frees a replaced base only at count 0.
    found->AddRef();
    TDynamicObjAccess* cell = nullptr;
    try {
      cell = NewTopCell(id);
    } catch (...) {
      found->Release();
      throw;
    }
    cell->SetMemory(camRedirect);
    // The link goes one way only. The shared version does not point to this cell, as other states
    // use it too and must not run into private versions.
    cell->SetPrevVersion(found->GetTableIndex());
    return cell;
  }
  if (!create) return nullptr;
  TDynamicObjAccess* cell = NewTopCell(id);
  cell->SetA(id);
  return cell;
}

// Starts from the private cell, so levels alone decide; version numbers were already compared when
// that cell was made.
TObjAccess* TTempState::FindVisible(TObjAccess* cell) {
  for (TObjAccess* next = cell->NextCell(); next != nullptr && next->GetLevel() <= level_;
       next = cell->NextCell()) {
    cell = next;
  }
  return cell;
}

TObjAccess* TTempState::ExistingVersion(uint32_t id) {
  TTempState* top = Top();
  if (auto it = top->byId_.find(id); it != top->byId_.end()) return FindVisible(it->second);
  return TState::ExistingVersion(id);
}

// Identifiers come from the state's own counters, not from the service. Objects count up and lists
// count down: from 100 and 900 the first object gets 101 and the first list 899.
uint32_t TTempState::NewId(int32_t kind) {
  CheckOpen();
  if (lastObjId_ >= lastListId_) RaiseServiceError("Закончились IDO временного состояния!"_cp, 70);
  uint32_t id;
  switch (kind) {
    case idtObject: id = ++lastObjId_; break;
    case idtList: id = --lastListId_; break;
    default: CaseOutOfRange("IT");
  }
  TSectionLock lock(Section());
  TTempState* top = Top();
  // A drawn identifier gets a cell without content, so GetCell finds it later without asking the
  // store, while ObjExists still answers false.
  if (top->byId_.find(id) == top->byId_.end()) top->NewTopCell(id)->SetA(id);
  return id;
}

void TTempState::Undo() {
  // The nested state goes first: its cells are linked to cells of this level, which are deleted
  // below.
  if (child_ != nullptr) static_cast<TTempState*>(child_)->Undo();
  for (TChainItem item = head_; item != 0;) {
    TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
    item = cell->GetNextInChain();
    if (cell->IsRedirected()) {
      cell->ReleasePrevious(true);
    } else if (level_ >= 1) {
      if (TObjAccess* prev = cell->PrevCell()) {
        prev->SetNextVersion(0);
        prev->OnZeroCount();
      }
    }
    delete cell;
  }
  Clear();
  byId_.clear();
  lastObjId_ = savedLastObjId_;
  lastListId_ = savedLastListId_;
}

// Passes the changes one level up. Level 0 has no parent and is refused, so temporary changes
// never reach the store this way. All cells are checked before the first one moves.
void TTempState::Apply() {
  if (level_ == 0 || applied_) ServiceError("Нельзя применить временное состояние"_cp, 1);
  if (!open_) return;
  {
    TSectionLock lock(Section());
    for (TChainItem item = head_; item != 0; item = GetNext(item)) {
      TObjAccess* cell = CellOfItem(item);
      if (cell->GetMemory() != camAccess || cell->GetCount() != 0 || cell->Block() == nullptr) {
        RaiseServiceError("Некорректное состояние объекта при применении модиф."_cp, 10);
      }
    }
    for (TChainItem item = head_; item != 0;) {
      TDynamicObjAccess* cell = TDynamicObjAccess::FromItem(item);
      item = cell->GetNextInChain();
      PCell block = cell->Block();
      cell->SetBlock(nullptr);
      cell->SetMemory(camNotLoaded);
      parent_->PutVersion(BlockId(block), block, false, cell->IsDeleted());
      if (TObjAccess* prev = cell->PrevCell()) prev->SetNextVersion(0);
      delete cell;
    }
    Clear();
    applied_ = true;
  }
  TSectionLock tableLock(States().TableLock());
  savedLastObjId_ = lastObjId_;
  savedLastListId_ = lastListId_;
  GiveIdsToParent();
}

void TTempState::Close() {
  if (open_) CloseAll();
}

void TTempState::CloseAll() {
  TSectionLock tableLock(States().TableLock());
  // Asked again under the lock, since the collector may have closed the state from another thread
  // after Close looked at the flag.
  if (!open_) return;
  if (child_ != nullptr) static_cast<TTempState*>(child_)->CloseAll();
  try {
    Rollback();
  } catch (...) {
    EndState();
    throw;
  }
  EndState();
}

void TTempState::EndState() {
  open_ = false;
  active_ = false;
  if (level_ > 0) {
    DetachFromParent();
    return;
  }
  TStateTable& states = States();
  TStateRec& record = states.Record(sid_);
  TSignalList<TTempState>* list = record.TempStates.get();
  if (list == nullptr) return;
  list->Remove(this);
  if (list->Count() != 0) return;
  list->SignalEvent();
  // A waiting collector still uses the list and its event. It removes the list itself when it is
  // done; doing it here would destroy the object under it.
  if (list->Waiters() != 0) return;
  record.TempStates.reset();
  Collect();
  states.UpdateNotFull();
}

bool TTempState::IsLocked() {
  TSectionLock tableLock(States().TableLock());
  return Top()->lockCount_ > 0;
}

// The count is kept in the top state, so a lock taken through any nested state covers the whole
// nest. It keeps the collector from closing the state; the owner can still close it.
void TTempState::Lock() {
  TSectionLock tableLock(States().TableLock());
  ++Top()->lockCount_;
}

void TTempState::Unlock() {
  TSectionLock tableLock(States().TableLock());
  TTempState* top = Top();
  if (top->lockCount_ == 0) {
    ServiceError("Попытка разблокировать разблокированное состояние"_cp, 1);
  }
  --top->lockCount_;
}

bool TTempState::IsOpen() {
  TSectionLock tableLock(States().TableLock());
  return open_;
}

// --- TStateTable -------------------------------------------------------------------------

void TStateTable::Init(uint16_t sessionCount, TServiceControl& control) {
  if (sessionCount < 1) ServiceError("Некорректное число состояний!"_cp, 110);
  TSectionLock lock(tableLock_);
  control_ = &control;
  SessionCount = sessionCount;
  records_.clear();
  // SIDs count from 1, so there is one record more than sessions and record 0 stays unused.
  records_.resize(static_cast<std::size_t>(sessionCount) + 1);
  WriterSID = 0;
  // The state found in the store takes SID 1 from the start, so the count never falls below 1.
  SidsInUse = 1;
  OldestSID = CurrentSID = 1;
  QueueHead = QueueTail = 0;
  WaitedCount = 0;
  collectorRunning_ = false;
  TStateRec& first = records_[1];
  first.LastObjIDO = IdoPrev(idtObject, control.NextObjId());
  first.LastListIDO = IdoPrev(idtList, control.NextListId());
  first.DBVer = control.DBVersion();
  UpdateNotFull();
}

TStateRec& TStateTable::Record(uint16_t sid) {
  // The comparison with the size also refuses every SID once the records have been cleared at
  // shutdown.
  if (sid < 1 || sid > SessionCount || sid >= records_.size()) {
    ServiceError(Format("%d: Некорректный SID! = %d"_cp, {CurrentThreadId(), sid}), 110);
  }
  return records_[sid];
}

void TStateTable::CheckClosed() {
  TSectionLock lock(tableLock_);
  if (!records_.empty()) {
    TStateRec& current = Record(CurrentSID);
    if (OldestSID != CurrentSID || current.StCount != 0 || WriterSID != 0 ||
        current.TempStates != nullptr || QueueHead != QueueTail) {
      throw EZnService("Некоорректное завершение! Есть открытые состояния"_cp);
    }
  }
  records_.clear();
}

TStateTableStatistic TStateTable::Snapshot() {
  TSectionLock lock(tableLock_);
  TStateTableStatistic result;
  result.SidsInUse = SidsInUse;
  result.Oldest = OldestSID;
  result.Current = CurrentSID;
  result.WriterSID = WriterSID;
  result.CollectorRunning = collectorRunning_;
  result.WaitedCount = WaitedCount;
  result.QueueHead = QueueHead;
  result.QueueTail = QueueTail;
  result.Records.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const TStateRec& from = records_[i];
    TStateRecInfo& to = result.Records[i];
    to.First = from.First;
    to.StCount = from.StCount;
    to.LastObjIDO = from.LastObjIDO;
    to.LastListIDO = from.LastListIDO;
    to.DBVer = from.DBVer;
    to.HasWriter = from.Writer != nullptr;
    to.TempStateCount = from.TempStates ? from.TempStates->Count() : 0;
  }
  return result;
}

// Has to follow changes of SidsInUse that free or fill the table, as a writer in OpenTopLevel
// sleeps on this event and then compares the numbers again.
void TStateTable::UpdateNotFull() {
  if (SidsInUse < SessionCount)
    notFull_.SetEvent();
  else
    notFull_.ResetEvent();
}

// Commits are joined end to end, so the link from the last cell of one leads into the next.
// Whoever walks a single commit must find its end by the version, as the collector does.
void TStateTable::AppendToWriterQueue(uint32_t head, uint32_t tail) {
  if (head == 0) return;
  TControlAccessTable& cells = control_->CellTable();
  if (QueueTail != 0) {
    cells.GetCell(QueueTail)->SetNextInChain(head);
    cells.GetCell(head)->SetPrevInChain(QueueTail);
  }
  QueueTail = tail;
  if (QueueHead == 0) QueueHead = head;
}

void TStateTable::Collect() {
  TSectionLock lock(tableLock_);
  // The flag is needed besides the lock, since WaitForTempStates leaves the lock in the middle of
  // a pass. A state closing meanwhile calls Collect too and must not start a second pass.
  if (collectorRunning_ || records_.empty()) return;
  collectorRunning_ = true;
  TScopeExit done([this] { collectorRunning_ = false; });
  // Each round retires the oldest SID when nobody reads it and makes the versions of the next SID
  // the base. With SIDs 1 to 3 and no readers, the commit of 2 is folded, then that of 3; then the
  // oldest is the current one and the loop ends.
  while (SidsInUse > 1 && OldestSID != CurrentSID && Record(OldestSID).StCount <= 0) {
    const uint16_t s = OldestSID;
    if (Record(s).TempStates && !WaitForTempStates(s)) break;
    if (OldestSID != s) {
      if (SidsInUse <= 1 || Record(OldestSID).StCount > 0) break;
      continue;
    }
    if (Record(s).StCount > 0) break;
    const uint16_t n = NextSID(s);
    {
      TControlAccessTable& cells = control_->CellTable();
      TSectionLock cellLock(cells.Section());
      const TStateRec& record = Record(n);
      for (uint32_t number = record.First; number != 0;) {
        TStaticObjAccess* cell = cells.GetCell(number);
        // The queue runs on into the next commit. With stamps 42, 42, 43 and a record version of
        // 42, two cells are folded and the third is left for its own SID.
        if (cell->GetStatus() != cstIntermediate || cell->GetVersion() != record.DBVer) break;
        number = static_cast<uint32_t>(cell->GetNextInChain());
        Fold(cell);
      }
    }
    OldestSID = n;
    --SidsInUse;
    control_->SignalWriter();
    UpdateNotFull();
  }
}

void TStateTable::Fold(TStaticObjAccess* cell) {
  TControlAccessTable& cells = control_->CellTable();
  TDAT& dat = control_->DAT();
  const uint32_t id = cell->GetID();
  TStaticObjAccess* old = cells.GetCell(dat.Get(id));
  // The table names the new base before the old one is freed, so a lookup cannot lead to a freed
  // cell.
  dat.Put(id, cell->TableIndex);
  cell->SetStatus(cstBase);
  if (old == nullptr || old == cell) return;
  old->SetStatus(cstOut);
  // A replaced base that is not in the store yet waits for the writer, which frees it.
  if (!old->IsStored()) return;
  // The old base must leave its unused list before it is freed, or the list would keep naming a
  // cell that may be reused.
  if (old->IsUnused()) {
    if (old->IsLoaded())
      cells.UnusedObjects().Remove(old->TableIndex);
    else
      cells.UnusedClean().Remove(old->TableIndex);
  }
  // A referenced one is freed by its last release.
  if (old->GetCount() == 0) cells.FreeCell(old);
}

// Returns true when the list of the SID is empty and removed, false when the collector has to stop
// there. Unlocked states that are still open after the wait are closed by force.
bool TStateTable::WaitForTempStates(uint16_t sid) {
  // Waiting is worth it only when SIDs are nearly used up. Of 10 sessions, 8 in use give 9 < 10
  // and no wait; 9 in use give 10 and the wait begins.
  if (SidsInUse + 1 < SessionCount) return false;
  TSignalList<TTempState>* list = Record(sid).TempStates.get();
  // While a waiter is counted, a closing state leaves the list in place, so the pointer stays
  // valid during the wait and the loop.
  list->AddWaiter();
  TWaitResult result;
  {
    // Temporary states need the table lock to close, so it is left while waiting for them.
    TSectionExit out(tableLock_);
    result = list->Wait(static_cast<uint32_t>(control_->Params().WaitCloseTempStates));
  }
  bool closed = result == TWaitResult::wrSignaled || result == TWaitResult::wrTimeout;
  while (closed && list->Count() > 0) {
    // States leave the list only under the table lock, which is held again here, so the state
    // cannot vanish between this line and CloseAll.
    TTempState* state = list->Item(0);
    if (state->IsLocked()) {
      closed = false;
      break;
    }
    try {
      state->CloseAll();
    } catch (const std::exception& e) {
      Log(std::string("Collect: ") + e.what());
      closed = false;
    }
    // A state that could not leave the list stops the collector.
    if (closed && list->Count() > 0 && list->Item(0) == state) closed = false;
  }
  list->RemoveWaiter();
  if (closed) Record(sid).TempStates.reset();
  return closed;
}

}  // namespace controlaccess
}  // namespace zn
