// The cells and the cell table of the local object service (the states are in
// ControlAccessStates.cpp). Everything here runs inside the cell table's section unless
// it says otherwise.
#include "store/service/ControlAccess.h"

#include "foundation/DebugStack.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/service/ServiceControl.h"

namespace zn {

namespace {

// Constant initialisation makes the object usable before any dynamic initialiser runs; the channel
// itself is opened in RegisterControlAccess and closed in UnregisterControlAccess.
constinit TUnitLog gLog("ControlAccess");

// Word 0 (the identifier) and word 2 (the version stamp) of a block's property record.
uint32_t BlockId(PCell block) {
  PCell props = CellObjGetProps(block);
  return props != nullptr ? GetU32(props) : 0;
}

int32_t BlockVersion(PCell block) {
  PCell props = CellObjGetProps(block);
  // Word 2 takes bytes 8 to 11 of the record, hence the minimum of 12; a shorter or absent record
  // counts as version 0.
  return props != nullptr && CellGetDataSize(block + 8) >= 12 ? GetI32(props + 8) : 0;
}

const char* MemoryText(uint8_t memory) {
  // Function statics, built on the first call, so the returned pointer stays valid after the
  // return. The range test below keeps an unexpected value from indexing past the four texts.
  static const std::string texts[] = {"незагружен;"_cp, "заружается;"_cp, "загружен;"_cp,
                                      "перенаправлен;"_cp};
  return memory < 4 ? texts[memory].c_str() : "?";
}

const char* StatusText(uint8_t status) {
  static const std::string texts[] = {"вне состояния/"_cp, "базовое/"_cp, "промежуточное/"_cp,
                                      "модификация/"_cp};
  return status < 4 ? texts[status].c_str() : "?";
}

// A Boolean as the dump shows it: -1 for true, 0 for false.
std::string DumpBool(bool value) {
  return value ? "-1" : "0";
}

}  // namespace

// --- Service errors ----------------------------------------------------------------------

void ServiceError(std::string_view message, uint8_t code, bool raise, bool hidden, bool critical) {
  // Logging does not depend on raise: with raise false this is a pure log call, and the caller
  // must cope with control coming back.
  if (!hidden) gLog.WriteOrByName("Error #" + IntToStr(code) + " : " + std::string(message));
  if (!raise) return;
  if (hidden) throw EZnServiceHidden(message, code, critical);
  throw EZnService(message, code, false, critical);
}

void ServiceErrorText(std::string_view message, bool raise, bool hidden) {
  gLog.WriteOrByName("Error or Info : " + std::string(message));
  if (!raise) return;
  if (hidden) throw EZnServiceHidden(message, uint8_t{1}, true);
  throw EZnService(message, uint8_t{1}, false, true);
}

// The code alone picks the marks: 92 is logged and critical, 70 is logged but not critical, 93 is
// neither logged nor critical and arrives as EZnServiceHidden.
void RaiseServiceError(std::string_view message, uint8_t code) {
  const bool critical = code != 9 && code != 70 && code != 93;
  const bool hidden = code == 9 || code == 93;
  ServiceError(message, code, true, hidden, critical);
  // With raise set ServiceError throws on both of its branches, so control does not get here; the
  // call stands at the end of a function declared noreturn.
  AlgorithmicError("RaiseServiceError");
}

void RegisterControlAccess() {
  gLog.Open();
}

void UnregisterControlAccess() {
  gLog.Close();
}

namespace controlaccess {

// --- TObjAccess --------------------------------------------------------------------------

void TObjAccess::DumpFields(std::string& text) {
  text = "не реализовано"_cp;
}

// The section can be re-entered, so a thread already inside may call this. The lock keeps a
// reference to the section and not to the cell, which matters because Release may destroy a
// dynamic cell before the lock is left.
void TObjAccess::LockedRelease() {
  TSectionLock lock(GetControl().CellTable().Section());
  Release();
}

void TObjAccess::GetObjForModify() {
  // A modification that holds its own copy already needs nothing, and is told without
  // the section: while its state's thread holds the cell no other thread changes its
  // status or memory (a state applies or undoes only cells no longer held), and that
  // thread saw what it wrote itself or what was written before the section let it take
  // the cell. Every other case is decided inside the section.
  if (HoldsOwnCopy()) return;
  TSectionLock lock(GetControl().CellTable().Section());
  if (FStatus != cstModification) {
    std::string dump;
    Dump(dump);
    RaiseServiceError("Модификация ячейки "_cp + dump, 92);
  }
  // Tested again inside the section: of the modifications, only one that still reads through its
  // previous version has something to copy.
  if (FMemory != camRedirect) return;
  PCell source = GetObj();
  if (source == nullptr) {
    std::string dump;
    Dump(dump);
    RaiseServiceError("Модификация ячейки "_cp + dump, 92);
  }
  // The source is fetched before this line, while the cell still counts as redirected. The memory
  // state changes only after FA holds the copy, so GetObj does not take an old FA for a block, and
  // the previous version is released last because its block was the source of the copy.
  SetBlock(GetControl().Cache().CopyForModify(source));
  FMemory.store(camAccess, std::memory_order_relaxed);
  // The link between the versions stays, only the reference goes. A base released here still sees
  // this modification as its next version, so its OnZeroCount leaves it out of the unused-object
  // queue.
  ReleasePrevious(false);
}

// --- TStaticObjAccess --------------------------------------------------------------------

TObjAccess* TStaticObjAccess::PrevCell() const {
  return control_->CellTable().GetCell(static_cast<uint32_t>(FPE));
}

TObjAccess* TStaticObjAccess::NextCell() const {
  return control_->CellTable().GetCell(static_cast<uint32_t>(FNE));
}

// A redirected cell has no identifier of its own and asks its previous version, which may ask
// further back until a cell with content or a kept identifier answers. A loading cell gives 0.
uint32_t TStaticObjAccess::GetID() {
  switch (FMemory) {
    case camNotLoaded: return static_cast<uint32_t>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev != nullptr ? prev->GetID() : 0;
    }
    case camAccess: return BlockId(GetObj());
    default: return 0;  // loading
  }
}

PCell TStaticObjAccess::GetObj() {
  switch (FMemory) {
    case camNotLoaded:
      // Raise is false here: an empty cell is logged and yields nullptr, while a loading cell
      // raises.
      ServiceError("Получение объекта у пустой ячейки! "_cp, 92, false);
      return nullptr;
    case camLoading: RaiseServiceError("Получение объекта у ячейки в состоянии загрузки! "_cp, 92);
    case camAccess: return Block();
    default: {
      TObjAccess* prev = PrevCell();
      return prev != nullptr ? prev->GetObj() : nullptr;
    }
  }
}

int32_t TStaticObjAccess::GetVersion() {
  switch (FMemory) {
    // Eviction parks the stamp in FOwner as an unsigned 32-bit value, so the casts must go back
    // the same way: -1 is stored as 4294967295 and comes out as -1.
    case camNotLoaded: return static_cast<int32_t>(static_cast<uint32_t>(FOwner));
    case camRedirect: {
      // The cast holds because PrevCell of a static cell looks the number up in the cell table,
      // which contains static cells only.
      auto* prev = static_cast<TStaticObjAccess*>(PrevCell());
      return prev != nullptr ? prev->GetVersion() : 0;
    }
    case camAccess: return BlockVersion(Block());
    default: {
      std::string dump;
      Dump(dump);
      RaiseServiceError("Получение состояния у пустой ячейки! "_cp + dump, 92);
    }
  }
}

// The test comes before the assignment, so a rejected value leaves the old count in place.
// Releasing a cell at 0 asks for -1 and raises, as does taking reference 4096.
void TStaticObjAccess::SetCount(int32_t count) {
  if (count < 0 || count > MAX_CELL_COUNT) {
    RaiseServiceError("Ошибка проверки счетчика у объекта!"_cp, 91);
  }
  FCount = count;
}

void TStaticObjAccess::ReleasePrevious(bool clearLink) {
  if (FPE == 0) return;
  TObjAccess* prev = PrevCell();
  // Cleared before the release: OnZeroCount of the previous version looks at its next version, and
  // would keep a base out of the unused-object queue if it still found this modification there.
  if (clearLink) prev->SetNextVersion(0);
  prev->Release();
}

// Decides by status what becomes of a cell without references. Nothing may be released while it
// waits in an unused queue, since such a cell has no references to give back; that raises code 10
// after the call stack is logged.
void TStaticObjAccess::OnZeroCount() {
  TControlAccessTable& table = control_->CellTable();
  if (IsUnusedClean() || IsUnusedObject()) {
    LogCallStack(gLog.ChannelName(),
                 "---------------------> Постановка в очередь свобожденной ячейки!!!!!"_cp);
    RaiseServiceError("Постановка в очередь освобожденной ячейки!"_cp, 10);
  }
  switch (FStatus) {
    case cstOut:
      // A replaced base goes to the free chain only once it is marked stored; before that it stays
      // as it is, even at count 0.
      if (FisStored && FCount == 0) table.FreeCell(this);
      return;
    case cstBase: {
      if (FCount != 0 || !FisStored) return;
      TObjAccess* next = NextCell();
      if (next == nullptr && FMemory == camNotLoaded) {
        // The identifier lives in FA here, and FreeCell resets the cell, so the DAT entry is
        // cleared first. Otherwise it would go on naming a cell that may soon hold another object.
        control_->DAT().Put(GetID(), 0);
        table.FreeCell(this);
        return;
      }
      // A modification still reads through this version.
      if (next != nullptr && next->IsModification()) return;
      // Joining at the back while eviction takes from the front gives the order of release: the
      // base that has waited longest is unloaded first.
      if (FMemory == camAccess) table.UnusedObjects().PushBack(TableIndex);
      return;
    }
    case cstIntermediate: return;
    default:
      // A modification with its own copy outlives its last reference, because the copy is the
      // changed content. Only a redirected one, which changed nothing, can be dropped.
      if (FCount != 0 || FMemory != camRedirect) return;
      // A redirected modification with a newer version keeps its reference on the
      // previous version: the newer one was made from it and may still merge into it,
      // which copies the content and gives that reference back then.
      if (FNE != 0) return;
      // FreeCell wipes FPE, so the previous version has to be released while the link can still be
      // followed.
      ReleasePrevious(true);
      table.FreeCell(this);
      return;
  }
}

void TStaticObjAccess::ResetFields() {
  FPE = FNE = FNext = FPrev = 0;
  FCount = 0;
  FLevel = 0;
  FMemory.store(camNotLoaded, std::memory_order_relaxed);
  FStatus.store(cstOut, std::memory_order_relaxed);
  FisDeleted = false;
  FisStored = false;
  FisUnused = false;
  FA = 0;
  FOwner = 0;
  attachment_.reset();
}

void TStaticObjAccess::Dump(std::string& text) {
  text = "#" + IntToStr(TableIndex) + " Тип = статик "_cp;
  try {
    text += " IDO=";
    if (FMemory == camLoading)
      text += "NO";
    else
      text += UIntToStr(GetID());
    text += " DBV=";
    // GetVersion raises for a loading cell and builds its message with Dump, so without this test
    // the two would call each other without end.
    if (FMemory == camLoading)
      text += "NO";
    else
      text += IntToStr(GetVersion());
    text += " Память = "_cp + std::string(MemoryText(FMemory));
    text += " Статус/Уровень = "_cp + std::string(StatusText(FStatus)) + IntToStr(FLevel);
    text += " Флаги Un="_cp + DumpBool(FisUnused) + " St=" + DumpBool(FisStored) +
            " IsUnOb=" + DumpBool(IsUnusedObject()) + " IsUnCl=" + DumpBool(IsUnusedClean());
    text += " Счетчик = "_cp + IntToStr(FCount);
    text += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)"_cp, {FNE, FPE, FNext, FPrev});
    text += Format(" A=%d", {FA});
  } catch (const std::exception&) {
    // The text built so far is the dump.
  }
}

void TStaticObjAccess::DumpFields(std::string& text) {
  text = Format(
      "FPE=%d FNE=%d FNext=%d FPrev=%d FCount=%d FLevel=%d FMemory=%d FStatus=%d "
      "FisDeleted=%d FisStored=%d FisUnused=%d FA=%d FOwner=%d ",
      {FPE, FNE, FNext, FPrev, FCount, FLevel, GetMemory(), GetStatus(), FisDeleted, FisStored, FisUnused,
       FA, FOwner});
}

// --- TDynamicObjAccess -------------------------------------------------------------------

TDynamicObjAccess::TDynamicObjAccess(TServiceControl* control) : TObjAccess(control) {
  control_->CellTable().DynamicCells()->Add(1);
}

TDynamicObjAccess::~TDynamicObjAccess() {
  // FA is a block only in the loaded state; in the not loaded state it is an identifier, which
  // must not reach the cache as a pointer.
  if (FMemory == camAccess) control_->Cache().Free(Block());
  control_->CellTable().DynamicCells()->Sub(1);
}

TObjAccess* TDynamicObjAccess::PrevCell() const {
  if (FPE == 0) return nullptr;
  // The level tells how to read FPE: as an address from level 1 up, as a cell table number at
  // level 0. A wrong level would turn a number into a pointer.
  if (FLevel >= 1) return FromItem(FPE);
  return control_->CellTable().GetCell(static_cast<uint32_t>(FPE));
}

TObjAccess* TDynamicObjAccess::NextCell() const {
  return FNE != 0 ? FromItem(FNE) : nullptr;
}

uint32_t TDynamicObjAccess::GetID() {
  switch (FMemory) {
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev != nullptr ? prev->GetID() : 0;
    }
    case camNotLoaded: return static_cast<uint32_t>(FA);
    case camAccess: return BlockId(GetObj());
    default:
      RaiseServiceError("Получение ИДО некорректно у ячейки в этом состоянии!"_cp, 92);
  }
}

PCell TDynamicObjAccess::GetObj() {
  switch (FMemory) {
    case camAccess:
      if (Block() == nullptr) {
        RaiseServiceError("Получение объекта некорректно у ячейки в этом состоянии!"_cp, 10);
      }
      return Block();
    case camRedirect: {
      TObjAccess* prev = PrevCell();
      return prev != nullptr ? prev->GetObj() : nullptr;
    }
    default: RaiseServiceError("Получение объекта некорректно у ячейки этом состоянии!"_cp, 92);
  }
}

// Unlike a static cell, a dynamic one has no upper limit on its count.
void TDynamicObjAccess::SetCount(int32_t count) {
  // A release below zero would hide a double release.
  if (count < 0) RaiseServiceError("Ошибка проверки счетчика у объекта!"_cp, 91);
  FCount = count;
}

void TDynamicObjAccess::SetMemory(uint8_t memory) {
  if (memory == camLoading) {
    RaiseServiceError("Динамическая ячейка не может загружаться!"_cp, 1);
  }
  FMemory.store(memory, std::memory_order_relaxed);
}

void TDynamicObjAccess::ReleasePrevious(bool clearLink) {
  if (FPE == 0) return;
  TObjAccess* prev = PrevCell();
  // At level 0 the previous version is a cell of the shared table, and its next-version link is
  // not this cell's to clear, so only the reference is given back.
  if (clearLink && FLevel >= 1) prev->SetNextVersion(0);
  prev->Release();
}

void TDynamicObjAccess::OnZeroCount() {
  if (FStatus != cstModification) {
    RaiseServiceError("Состояние динамической ячейки не верно!"_cp, 92);
  }
  if (FCount != 0 || FMemory != camRedirect || FNE != 0) return;
  ReleasePrevious(true);
  // The owner must drop the cell from its records while the object still exists. Deleting comes
  // last, and Release touches no field after OnZeroCount returns; a caller must likewise not use
  // the cell after a release that may be the last.
  if (TState* owner = OwnerState()) owner->ForgetCell(this);
  delete this;
}

void TDynamicObjAccess::Dump(std::string& text) {
  text = "#" + UIntToStr(GetTableIndex()) + " Тип = динамик "_cp;
  try {
    text += " IDO=";
    std::string id = "NO";
    // GetID raises for some memory states. The inner handler turns that into "NO" and lets the
    // remaining fields follow, where the outer one would cut the dump short.
    try {
      id = UIntToStr(GetID());
    } catch (const std::exception&) {
    }
    text += id;
    text += " Память = "_cp + std::string(MemoryText(FMemory));
    text += " Статус/Уровень = "_cp + std::string(StatusText(FStatus)) + IntToStr(FLevel);
    text += " Счетчик = "_cp + IntToStr(FCount);
    text += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)"_cp, {FNE, FPE, FNext, FPrev});
    text += Format("A=%d", {FA});
  } catch (const std::exception&) {
    // The text built so far is the dump.
  }
}

// --- The chains of the table -------------------------------------------------------------

TChainItem TFreeCellChain::GetNext(TChainItem item) {
  return table_.GetCell(static_cast<uint32_t>(item))->GetNextInChain();
}

void TFreeCellChain::SetNext(TChainItem item, TChainItem next) {
  table_.GetCell(static_cast<uint32_t>(item))->SetNextInChain(next);
}

// The mark is cleared as the cell leaves, so that a later release to zero is not taken for one of
// a queued cell.
TChainItem TFreeCellChain::Pop() {
  TChainItem item = TCustomOneChain::Pop();
  if (item != 0) table_.GetCell(static_cast<uint32_t>(item))->SetUnused(false);
  return item;
}

void TFreeCellChain::Push(TChainItem item) {
  TStaticObjAccess* cell = table_.GetCell(static_cast<uint32_t>(item));
  // The reset comes first because it clears both FNext, which the push then sets, and the unused
  // mark, which is set last.
  cell->ResetFields();
  TCustomOneChain::Push(item);
  cell->SetUnused(true);
}

// Sets only head and count. The links must already run from 1 to count, as Init lays them out.
void TFreeCellChain::InitRange(uint32_t count) {
  head_ = count > 0 ? 1 : 0;
  count_ = count;
}

TChainItem TUnUsedCellChain::GetNext(TChainItem item) {
  return table_.GetCell(static_cast<uint32_t>(item))->GetNextInChain();
}

void TUnUsedCellChain::SetNext(TChainItem item, TChainItem next) {
  table_.GetCell(static_cast<uint32_t>(item))->SetNextInChain(next);
}

TChainItem TUnUsedCellChain::GetPrev(TChainItem item) {
  return table_.GetCell(static_cast<uint32_t>(item))->GetPrevInChain();
}

void TUnUsedCellChain::SetPrev(TChainItem item, TChainItem prev) {
  table_.GetCell(static_cast<uint32_t>(item))->SetPrevInChain(prev);
}

void TUnUsedCellChain::PushFront(TChainItem item) {
  TCustomTwoChain::PushFront(item);
  table_.GetCell(static_cast<uint32_t>(item))->SetUnused(true);
}

void TUnUsedCellChain::PushBack(TChainItem item) {
  TCustomTwoChain::PushBack(item);
  table_.GetCell(static_cast<uint32_t>(item))->SetUnused(true);
}

// PopFront and PopBack of the base class end here through the virtual call, so they clear the mark
// as well. From an empty chain the result is 0 and no cell is touched.
TChainItem TUnUsedCellChain::Remove(TChainItem item) {
  TChainItem removed = TCustomTwoChain::Remove(item);
  if (removed != 0) table_.GetCell(static_cast<uint32_t>(removed))->SetUnused(false);
  return removed;
}

// --- TControlAccessTable -----------------------------------------------------------------

TControlAccessTable::~TControlAccessTable() = default;

void TControlAccessTable::Init(uint32_t size, TServiceControl& control) {
  if (size < 1) RaiseServiceError("Неверный размер таблицы ячеек!"_cp, 90);
  control_ = &control;
  cells_.reset(new TStaticObjAccess[size]);
  size_ = size;
  freeChain_ = std::make_unique<TFreeCellChain>(*this);
  unUsedClean_ = std::make_unique<TUnUsedCellChain>(*this);
  unUsedObject_ = std::make_unique<TUnUsedCellChain>(*this);
  // Links the free chain by hand instead of pushing cell by cell. With size 4 the cells run 1, 2,
  // 3, 0 and the chain counts 3; with size 1 there is no usable cell and the chain starts empty.
  for (uint32_t i = 1; i < size; ++i) {
    TStaticObjAccess& cell = cells_[i];
    cell.Setup(control_, i);
    cell.SetNextInChain(i + 1 < size ? i + 1 : 0);
    cell.SetUnused(true);
  }
  freeChain_->InitRange(size - 1);
  dynamicCells_ = counters::NewCounter("Общее количество"_cp, "Динамические Ячейки"_cp, 0);
}

TStaticObjAccess* TControlAccessTable::GetCell(uint32_t number) {
  if (number == 0) return nullptr;
  if (number >= size_) RaiseServiceError("Неверный индекс ячейки! "_cp, 90);
  return &cells_[number];
}

bool TControlAccessTable::FreeBlock(TStaticObjAccess* cell) {
  // The cache reports through this variable whether the block went back to the arena; EvictOne
  // passes the answer on to its caller.
  bool arena = false;
  control_->Cache().Free(cell->Block(), arena);
  cell->SetBlock(nullptr);
  return arena;
}

void TControlAccessTable::FreeCell(TStaticObjAccess* cell) {
  // The owner is told first: its chain and the free chain share FNext, and Push wipes both the
  // status and FOwner that are needed to find it.
  if (TState* owner = cell->OwnerState(); owner != nullptr && cell->IsModification()) {
    owner->ForgetCell(cell);
  }
  if (cell->GetMemory() == camAccess) FreeBlock(cell);
  freeChain_->Push(cell->TableIndex);
}

// Tries the cheapest source first: a free cell, then an evicted one, whose identifier is
// forgotten, and last a loaded one, whose block has to be freed. A number is returned without any
// reference taken.
uint32_t TControlAccessTable::Allocate() {
  TStaticObjAccess* taken = nullptr;
  // With 2 free cells one is handed out; with 1 the search moves on to the queues, so the last
  // free cell stays.
  if (freeChain_->Count() >= 2) {
    taken = GetCell(static_cast<uint32_t>(freeChain_->Pop()));
  } else if (unUsedClean_->Count() > 0) {
    taken = GetCell(static_cast<uint32_t>(unUsedClean_->PopFront()));
    control_->DAT().Put(taken->GetID(), 0);
  } else {
    while (taken == nullptr && unUsedObject_->Count() > 0) {
      TStaticObjAccess* cell = GetCell(static_cast<uint32_t>(unUsedObject_->PopFront()));
      // The identifier is inside the block, so it is read before FreeBlock.
      const uint32_t id = BlockId(cell->Block());
      if (cell->GetNextVersion() != 0) {
        // Newer versions are reached through it: only its memory is taken.
        const int32_t version = BlockVersion(cell->Block());
        FreeBlock(cell);
        cell->SetMemory(camNotLoaded);
        cell->SetA(id);
        cell->SetOwner(static_cast<uint32_t>(version));
        // The cell keeps its identifier in FA and its version in FOwner, where GetID and
        // GetVersion look while it is not loaded. It has left the queue, so each pass shortens the
        // queue and the loop ends.
        continue;
      }
      control_->DAT().Put(id, 0);
      FreeBlock(cell);
      taken = cell;
    }
  }
  if (taken == nullptr) RaiseServiceError("Нет свободных ячеек!"_cp, 93);
  // Also drops the attachment and the old identifier of a cell taken from a queue.
  taken->ResetFields();
  return taken->TableIndex;
}

int32_t TControlAccessTable::EvictOne(bool& returnedToArena) {
  returnedToArena = false;
  if (unUsedObject_->Count() == 0) return 0;
  TStaticObjAccess* cell = GetCell(static_cast<uint32_t>(unUsedObject_->PopFront()));
  if (cell->GetMemory() != camAccess) {
    RaiseServiceError(
        "В цепочке unUsedObject стоит объект с флагом не равным camAccess OA.TableIndex = "_cp +
            IntToStr(cell->TableIndex),
        10);
  }
  // Identifier, version and size all come from the block, so they are saved before it is freed.
  // The first two move into FA and FOwner, so the cell still answers for its object.
  const uint32_t id = BlockId(cell->Block());
  const int32_t version = BlockVersion(cell->Block());
  const int32_t size = CellObjSize(cell->Block());
  returnedToArena = FreeBlock(cell);
  cell->SetMemory(camNotLoaded);
  cell->SetA(id);
  cell->SetOwner(static_cast<uint32_t>(version));
  if (!(cell->IsStored() && cell->GetCount() == 0 && cell->GetStatus() == cstBase)) {
    RaiseServiceError("В цепочке unUsedObject ячейка с неверным состоянием"_cp, 10);
  }
  // A cell with a newer version stays in no queue: it is reached through the version links, and
  // Allocate must not reuse it from the clean queue.
  if (cell->GetNextVersion() == 0) unUsedClean_->PushBack(cell->TableIndex);
  // 0 is reserved for an empty queue, so an eviction that reports no size answers 1 and the caller
  // can tell that something was unloaded.
  return size > 0 ? size : 1;
}

void TControlAccessTable::UnloadAll() {
  // The extra 1 is the unused index 0. With 100 cells, 99 must be waiting in the three chains; a
  // smaller sum means that some are still in use, which is logged but does not stop the unloading.
  if (size_ != UnusedCleanCount() + UnusedObjectCount() + FreeCount() + 1) {
    gLog.Write("Внимание! При завершении состояния остались не выгруженные ячейки!"_cp);
  }
  // Unloads one cell of the unused-object queue (or the version before it).
  auto unload = [this](TStaticObjAccess* cell) {
    const uint32_t id = cell->GetID();
    cell->FreeAttachment();
    control_->DAT().Put(id, 0);
    if (cell->GetMemory() == camAccess) FreeBlock(cell);
    // FA 0 together with the status out of state is what Shutdown takes as the sign of a released
    // cell. The identifier was read at the top because it is lost here.
    cell->SetA(0);
    cell->SetStatus(cstOut);
  };
  while (unUsedObject_->Count() > 0) {
    TStaticObjAccess* cell = GetCell(static_cast<uint32_t>(unUsedObject_->PopFront()));
    if (!cell->IsStored()) ServiceError("Not saved during ShutDown!", 1);
    if (cell->GetPrevVersion() != 0) {
      gLog.Write("Внимание! Очистка предыдущей версии ячейки при завершении работы."_cp);
      unload(static_cast<TStaticObjAccess*>(cell->PrevCell()));
    }
    unload(cell);
  }
  while (unUsedClean_->Count() > 0) {
    TStaticObjAccess* cell = GetCell(static_cast<uint32_t>(unUsedClean_->PopFront()));
    control_->DAT().Put(cell->GetID(), 0);
    cell->FreeAttachment();
    cell->SetA(0);
    cell->SetStatus(cstOut);
  }
  for (TChainItem item = freeChain_->Head(); item != 0;) {
    TStaticObjAccess* cell = GetCell(static_cast<uint32_t>(item));
    cell->FreeAttachment();
    cell->SetA(0);
    cell->SetStatus(cstOut);
    // None of the calls above changes FNext, so the walk can read it last; the cells stay linked
    // in the free chain.
    item = cell->GetNextInChain();
  }
}

void TControlAccessTable::Shutdown() {
  for (uint32_t i = 1; i < size_; ++i) {
    TStaticObjAccess& cell = cells_[i];
    // Cells emptied by UnloadAll pass this test silently; what remains is logged and freed one by
    // one.
    if (cell.GetA() == 0 && cell.GetStatus() == cstOut) continue;
    gLog.Write(Format("Неосвобожденная ячейка %d"_cp, {i}));
    if (cell.GetMemory() == camAccess) FreeBlock(&cell);
    cell.FreeAttachment();
    cell.SetA(0);
    cell.SetStatus(cstOut);
  }
  freeChain_.reset();
  unUsedClean_.reset();
  unUsedObject_.reset();
  cells_.reset();
  size_ = 0;
  // The constructor and destructor of a dynamic cell use this counter, so the temporary states and
  // their cells must be gone before.
  dynamicCells_.reset();
}

void TControlAccessTable::NotifyLoadDone() {
  ++loadGeneration_;
  { std::lock_guard<std::mutex> guard(loadMutex_); }
  loadDone_.notify_all();
}

void TControlAccessTable::WaitLoadDone(uint64_t seen,
                                       std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(loadMutex_);
  // Comparing with `seen` catches a load that ended before the wait began: if the caller read 5
  // and the generation is now 6, it returns at once. Neither a wake-up nor the deadline is
  // reported, and the load may have been for another cell, so the caller must look at its cell
  // again.
  loadDone_.wait_until(lock, deadline, [&] { return loadGeneration_.load() != seen; });
}

}  // namespace controlaccess
}  // namespace zn
