/*
 * Guards a storage engine with a small state machine: a public operation checks the state,
 * verifies or stamps the data where needed, and then calls the engine's virtual method. The state
 * moves on only after the engine's step has returned, so a step that raises leaves the store where
 * it was. Start fixes the version floor that AddTransaction and SetDBVersion later compare with.
 * The identifier counters stand apart from the state and work in any of them.
 */
#include "store/service/CustomZnStore.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

namespace {

constinit TUnitLog gLog("CustomZnStore");

// Word 0 carries the identifier of a block or record. A block without props reads as 0, so it
// passes ObjWrite's comparison only for identifier 0.
uint32_t Word0(PCell block) {
  PCell props = CellObjGetProps(block);
  return props != nullptr ? GetU32(props) : 0;
}

}  // namespace

void TCustomZnStore::CheckState(std::initializer_list<uint8_t> allowed) const {
  if (std::find(allowed.begin(), allowed.end(), state_.load()) == allowed.end()) {
    RaiseError("ожидолось другое состояние хранилища данных"_cp);
  }
}

void TCustomZnStore::Erase() {
  CheckState({zssCreated});
  DoErase();
}

void TCustomZnStore::Init(bool flag) {
  CheckState({zssCreated});
  DoInit(flag);
  state_.store(zssInitialized);
}

void TCustomZnStore::Start() {
  CheckState({zssInitialized});
  state_.store(DoStart());
  // Taken after DoStart, so a version the engine sets while starting becomes the floor for later
  // transactions.
  FDBVersionByStart = dbVersion_.load();
  // A request made before the start only set the flag; now that the state allows it, the same call
  // reaches the engine.
  if (optimizing_.load()) StartOptimization();
  // A re-executing store is skipped here because CreateSafePoint would raise in that state.
  if (state_.load() == zssWorking && params_.SafePointInterval != 0 && !params_.ReadOnly) {
    CreateSafePoint("Очередная контрольная точка"_cp, params_.SafePointInterval);
  }
  gLog.Write("Хранилище данных запущено."_cp);
}

void TCustomZnStore::Stop() {
  CheckState({zssWorking, zssReexecuting});
  // This also clears the flag, so a later Start does not resume the optimiser unless it is asked
  // for again.
  StopOptimization();
  DoStop();
  state_.store(zssInitialized);
}

void TCustomZnStore::Done() {
  CheckState({zssInitialized});
  DoDone();
  state_.store(zssCreated);
}

void TCustomZnStore::CreateSafePoint(std::string_view name, int32_t minimumTransactions) {
  CheckState({zssInitialized, zssWorking});
  DoCreateSafePoint(name, minimumTransactions);
}

PCell TCustomZnStore::ObjRead(uint32_t id) {
  CheckState({zssWorking, zssReexecuting});
  // Owns the block until the check has passed, so a mismatch frees it before the error leaves.
  TCellPtr block(DoObjRead(id));
  if (block && Word0(block.get()) != id) {
    RaiseError(
        "!!! TCustomZnStore.ObjRead: Ошибка хранилища. По ID получен не тот объект."_cp);
  }
  return block.release();
}

void TCustomZnStore::ObjWrite(uint32_t id, PCell block) {
  CheckState({zssWorking, zssReexecuting});
  if (Word0(block) != id) {
    RaiseError(
        "!!! TCustomZnStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не соответствует заголовку."_cp);
  }
  DoObjWrite(id, block);
}

bool TCustomZnStore::IsList(uint32_t id) {
  return !IdoIsObject(id);
}

bool TCustomZnStore::IsObject(uint32_t id) {
  return IdoIsObject(id);
}

void TCustomZnStore::AddTransaction(int32_t id, PCell record, bool flush) {
  CheckState({zssWorking, zssReexecuting});
  // An id equal to the starting version is accepted: with a start at 50, 49 raises and 50 passes.
  if (FDBVersionByStart > id) RaiseError("DBVersion > AID");
  if (PCell props = CellObjGetProps(record)) PutI32(props, id);
  // A refused id is not the last stamped one: the journal never saw it.
  DoAddTransaction(id, record, flush);
  lastTransactionId_.store(id);
}

void TCustomZnStore::SetDBVersion(int32_t version) {
  CheckState({zssWorking, zssReexecuting});
  if (version < FDBVersionByStart) RaiseError("FDBVersionByStart > AValue");
  dbVersion_.store(version);
}

bool TCustomZnStore::ReexecNextChecked() {
  CheckState({zssReexecuting});
  return ReexecNext();
}

PCell TCustomZnStore::FindTransactionChecked(int32_t id) {
  CheckState({zssWorking, zssReexecuting});
  return FindTransaction(id);
}

PCell TCustomZnStore::LastTransactionChecked() {
  CheckState({zssWorking, zssReexecuting});
  return GetLastTransaction();
}

int32_t TCustomZnStore::LastTransactionIDChecked() {
  CheckState({zssWorking, zssReexecuting});
  return GetLastTransactionID();
}

int32_t TCustomZnStore::EnumTransactionId() {
  return static_cast<int32_t>(Word0(GetEnumTransaction()));
}

int32_t TCustomZnStore::LastReadTransactionId() {
  return static_cast<int32_t>(Word0(GetLastReadTransaction()));
}

void TCustomZnStore::StartOptimization() {
  if (params_.ReadOnly) return;
  optimizing_.store(true);
  const uint8_t state = state_.load();
  if (state == zssWorking || state == zssReexecuting) DoStartOptimization();
}

void TCustomZnStore::StopOptimization() {
  optimizing_.store(false);
  DoStopOptimization();
}

// Load and store are two separate steps, so this and TakeListId rely on one caller at a time; two
// at once could draw the same identifier.
uint32_t TCustomZnStore::TakeObjId() {
  const uint32_t id = nextObjId_.load();
  nextObjId_.store(IdoNext(idtObject, id));
  return id;
}

uint32_t TCustomZnStore::TakeListId() {
  const uint32_t id = nextListId_.load();
  nextListId_.store(IdoNext(idtList, id));
  return id;
}

void TCustomZnStore::SetNextIds(uint32_t objectId, uint32_t listId) {
  nextObjId_.store(objectId);
  nextListId_.store(listId);
}

void RegisterCustomZnStore() {
  gLog.Open();
}

void UnregisterCustomZnStore() {
  gLog.Close();
}

}  // namespace zn
