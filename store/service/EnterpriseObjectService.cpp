/*
 * Runs the object service on top of a TServiceControl that Start creates and Stop destroys;
 * without one, Control raises. Read, write and temporary states here are thin wrappers, each
 * owning an inner controlaccess state, and their GetObj wraps the cell reference it gets in a
 * TEOSObjAccess that gives it back on release. ObjGet, ObjPut and OpenState add retries with
 * growing pauses around those calls. Journal, cursor and optimiser requests go to the store, and
 * records the store only lends are copied before they become the cursor.
 */
#include "store/service/EnterpriseObjectService.h"

#include <chrono>
#include <exception>
#include <thread>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constinit TUnitLog gLog("EnterpriseObjectService");

void Log(std::string_view text) {
  gLog.WriteOrByName(text);
}

uint32_t BlockId(PCell block) {
  PCell props = CellObjGetProps(block);
  return props != nullptr ? GetU32(props) : 0;
}

void Pause(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The inner state of a parent, which must be a write or temporary state.
controlaccess::TCustomWriteState& WriteStateOf(TState2& parent) {
  // The pointer form of the cast answers null on a mismatch, so the failure leaves as EInvalidCast
  // and not as std::bad_cast.
  auto* inner = dynamic_cast<controlaccess::TCustomWriteState*>(&SnapshotOf(parent));
  if (inner == nullptr) throw EInvalidCast();
  return *inner;
}

// After the 1001st attempt a retry loop ends with its "unexpected way out" error.
constexpr int32_t kMaxAttempts = 1001;

}  // namespace

// --- TEOSObjAccess -----------------------------------------------------------------------

TEOSObjAccess::~TEOSObjAccess() {
  if (cell_ == nullptr) return;
  // An exception leaving a destructor would end the program, so a failed release is only logged.
  try {
    Release();
  } catch (const std::exception& e) {
    Log(std::string("TEOSObjAccess: ") + e.what());
  }
}

PCell TEOSObjAccess::GetObj() {
  if (cell_ == nullptr) return nullptr;
  // A loaded cell with a block answers that block, static or dynamic: what both kinds'
  // GetObj answer then, without their virtual call. Every other case (not loaded,
  // loading, redirected, a loaded dynamic cell without a block, which raises) goes
  // through the cell's own GetObj.
  if (cell_->GetMemory() == controlaccess::camAccess) {
    if (PCell block = cell_->Block(); block != nullptr) return block;
  }
  return cell_->GetObj();
}

uint32_t TEOSObjAccess::GetID() {
  return cell_ != nullptr ? cell_->GetID() : 0;
}

// The copy of the cell's reference is taken under the section that guards the cell; the
// caller's reference then keeps the attachment alive outside it.
std::shared_ptr<TObjAttachment> TEOSObjAccess::GetStateNumber() {
  if (cell_ == nullptr) return nullptr;
  controlaccess::TSectionLock lock(cell_->GetControl().CellTable().Section());
  return cell_->Attachment();
}

// Takes the attachment over under the same section GetStateNumber copies under, so a reader gets
// either the old or the new one. Without a cell the attachment is simply destroyed.
void TEOSObjAccess::SetStateNumber(std::unique_ptr<TObjAttachment> attachment) {
  if (cell_ == nullptr) return;
  controlaccess::TSectionLock lock(cell_->GetControl().CellTable().Section());
  cell_->SetAttachment(std::move(attachment));
}

void TEOSObjAccess::GetObjForModify() {
  if (cell_ != nullptr) cell_->GetObjForModify();
}

bool TEOSObjAccess::HoldsCopyForModify() {
  return cell_ != nullptr && cell_->HoldsOwnCopy();
}

// The member is cleared before the cell is released, so a second call, or the destructor after a
// release that raised, cannot give the same reference back twice.
void TEOSObjAccess::Release() {
  controlaccess::TObjAccess* cell = cell_;
  cell_ = nullptr;
  if (cell != nullptr) cell->LockedRelease();
}

// --- The state wrappers ------------------------------------------------------------------

TEOSReadState::TEOSReadState(TEnterpriseObjectService& service)
    : TReadState2(service),
      inner_(std::make_unique<controlaccess::TReadState>(&service.Control())) {}

TObjAccess2Ptr TEOSReadState::GetObj(uint32_t id) {
  return std::make_unique<TEOSObjAccess>(inner_->GetAccess(id));
}

TEOSWriteState::TEOSWriteState(TEnterpriseObjectService& service)
    : TWriteState2(service),
      inner_(std::make_unique<controlaccess::TWriteState>(&service.Control())) {}

TEOSWriteState::TEOSWriteState(TWriteState2& parent, controlaccess::TCustomWriteState& parentInner)
    : TWriteState2(parent),
      inner_(std::make_unique<controlaccess::TWriteState>(&parentInner,
                                                          &parentInner.Control())) {}

TObjAccess2Ptr TEOSWriteState::GetObj(uint32_t id) {
  return std::make_unique<TEOSObjAccess>(inner_->GetAccess(id));
}

// Puts the block, trying again after a non-critical service error. With CellTryCount 3 and
// CellTryPause 100 it waits 100 ms, then 200 ms, and the third failure raises. A count of 0 or 1
// allows a single try.
void TEOSWriteState::ObjPut(uint32_t id, PCell block) {
  const TObjServParams& params = Service().Params();
  for (int32_t attempt = 0; attempt < kMaxAttempts;) {
    try {
      inner_->Put(id, block, true);
      return;
    } catch (const EZnService& e) {
      if (e.IsCritical()) throw;
      Log("ObjPut. Некритичная ошибка сервиса:"_cp + e.Message());
    }
    ++attempt;
    if (attempt >= params.CellTryCount) {
      RaiseErrorFmt("ObjPut. Не удалось получить объект из сервиса, исполнено %d попыток"_cp,
                    {params.CellTryCount});
    }
    const int32_t pause = attempt * params.CellTryPause;
    Log(Format("ObjPut. Sleep %d ms", {pause}));
    Pause(pause);
  }
  // Reached only when CellTryCount is above 1001, since otherwise the check in the loop raises
  // first.
  RaiseError("ObjPut. непредусмотренный способ выхода из функции"_cp);
}

TEOSTempState::TEOSTempState(TEnterpriseObjectService& service)
    : TTempState2(service),
      inner_(std::make_unique<controlaccess::TTempState>(&service.Control())) {}

TEOSTempState::TEOSTempState(TTempState2& parent, controlaccess::TCustomWriteState& parentInner)
    : TTempState2(parent),
      inner_(std::make_unique<controlaccess::TTempState>(&parentInner,
                                                         &parentInner.Control())) {}

TObjAccess2Ptr TEOSTempState::GetObj(uint32_t id) {
  return std::make_unique<TEOSObjAccess>(inner_->GetAccess(id));
}

// Finds the inner state behind a wrapper by testing the three wrapper types in turn. The wrapper
// owns the result, so the reference must not outlive it. A state of another kind ends in
// IfElseOutOfRange.
controlaccess::TState& SnapshotOf(TState2& state) {
  if (auto* read = dynamic_cast<TEOSReadState*>(&state)) return read->Inner();
  if (auto* write = dynamic_cast<TEOSWriteState*>(&state)) return write->Inner();
  if (auto* temp = dynamic_cast<TEOSTempState*>(&state)) return temp->Inner();
  IfElseOutOfRange("AState is...");
}

// --- TEnterpriseObjectService ------------------------------------------------------------

TEnterpriseObjectService::TEnterpriseObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)) {}

TEnterpriseObjectService::~TEnterpriseObjectService() = default;

TServiceControl& TEnterpriseObjectService::Control() const {
  if (!control_) RaiseError("TEnterpriseObjectService: сервис объектов не запущен"_cp);
  return *control_;
}

// Tests for a control and a store first, so a stopped service answers false instead of raising.
bool TEnterpriseObjectService::IsOptimizing() {
  return control_ && control_->HasStore() && Store().Optimizing();
}

// The caller's flag is ignored: the store is asked to flush for each record.
void TEnterpriseObjectService::AddTransaction(int32_t id, PCell record, bool) {
  Store().AddTransaction(id, record, true);
}

void TEnterpriseObjectService::GetInfo(std::string& text) {
  text = "TEnterpriseObjectService.GetInfo - не реализована"_cp;
}

void TEnterpriseObjectService::CreateSafePoint(std::string_view name, int32_t minimumTransactions) {
  Store().CreateSafePoint(name, minimumTransactions);
}

int32_t TEnterpriseObjectService::GetTransactionVersion() {
  return Store().LastTransactionIDChecked();
}

int32_t TEnterpriseObjectService::GetCursorTransactionId() {
  return Store().LastReadTransactionId();
}

void TEnterpriseObjectService::Transact_TructFrom(int32_t) {
  Log("TEnterpriseObjectService.Transact_TructFrom - не реализована"_cp);
}

void TEnterpriseObjectService::BackupTo(std::string_view, std::string_view) {
  RaiseError("не реализовано"_cp);
}

void TEnterpriseObjectService::Start() {
  const TServiceParams params = ServiceParamsOf(Params());
  // The old control is destroyed before the new one is built, so the two never exist side by side.
  control_.reset();
  control_ = std::make_unique<TServiceControl>();
  control_->Init(params);
  // Reached only if Init returned, so a failed start does not mark the service active.
  SetActive(true);
}

void TEnterpriseObjectService::Stop(int32_t) {
  if (!control_) return;
  control_->Deactivate();
  control_.reset();
}

void TEnterpriseObjectService::ClearData() {
  Control().Restart();
}

void TEnterpriseObjectService::ClearJournal() {
  RaiseError("не реализовано"_cp);
}

std::unique_ptr<TReadState2> TEnterpriseObjectService::CreateReadState() {
  return std::make_unique<TEOSReadState>(*this);
}

std::unique_ptr<TWriteState2> TEnterpriseObjectService::CreateWriteState() {
  return std::make_unique<TEOSWriteState>(*this);
}

std::unique_ptr<TTempState2> TEnterpriseObjectService::CreateTempState() {
  return std::make_unique<TEOSTempState>(*this);
}

std::unique_ptr<TWriteState2> TEnterpriseObjectService::CreateNestedWriteState(
    TWriteState2& parent) {
  return std::make_unique<TEOSWriteState>(parent, WriteStateOf(parent));
}

std::unique_ptr<TTempState2> TEnterpriseObjectService::CreateNestedTempState(TTempState2& parent) {
  return std::make_unique<TEOSTempState>(parent, WriteStateOf(parent));
}

int32_t TEnterpriseObjectService::GetReexecLastId() {
  return Store().GetReexecLastID();
}

int32_t TEnterpriseObjectService::GetReexecFirstId() {
  return Store().GetReexecFirstID();
}

bool TEnterpriseObjectService::ReexecFetchNext() {
  // The step comes first, so the cursor receives the record that is current after it, and it is
  // replaced even when the step answers false. The record is copied because the store only lends
  // it.
  const bool result = Store().ReexecNextChecked();
  SetCursor(CellObjCopy(Store().GetEnumTransaction()));
  return result;
}

bool TEnterpriseObjectService::IsReexecPending() {
  return control_ && control_->HasStore() && Store().State() == zssReexecuting;
}

PCell TEnterpriseObjectService::GetCurrentRecord() {
  return Store().GetEnumTransaction();
}

int32_t TEnterpriseObjectService::GetCurrentRecordId() {
  return Store().EnumTransactionId();
}

void TEnterpriseObjectService::FindTransaction(int32_t id) {
  // Passed without a copy: this record already belongs to the caller, unlike the lent ones.
  SetCursor(Store().FindTransactionChecked(id));
}

void TEnterpriseObjectService::ResetCursor() {
  NotImplemented();
}

// Being a re-execution step, this raises unless the store is in the re-executing state.
bool TEnterpriseObjectService::FetchNext() {
  return ReexecFetchNext();
}

void TEnterpriseObjectService::FetchLast() {
  SetCursor(CellObjCopy(Store().LastTransactionChecked()));
}

std::string TEnterpriseObjectService::TextRequest(std::string_view) {
  RaiseError("не реализовано"_cp);
}

// Fetches an access and checks that word 0 of its block is the requested id. Retries follow
// ObjPut's scheme: pauses grow by CellTryPause, and the try numbered CellTryCount is the last.
TObjAccess2Ptr TEnterpriseObjectService::ObjGet(TState2& state, uint32_t id) {
  const int32_t tries = Params().CellTryCount;
  const int32_t tryPause = Params().CellTryPause;
  for (int32_t attempt = 0; attempt < kMaxAttempts;) {
    try {
      // Declared inside the try, so if reading the block raises, unwinding returns the reference
      // before the pause and the next try.
      TObjAccess2Ptr access = state.GetObj(id);
      const uint32_t found = BlockId(access->GetObj());
      if (found == id) return access;
      auto* own = dynamic_cast<TEOSObjAccess*>(access.get());
      // Tells an access without a cell from one whose cell holds a foreign block; both reach the
      // error below.
      if (own != nullptr && own->Cell() == nullptr) Log("Ячейка = nil"_cp);
      // The reference goes back before the error leaves.
      access->Release();
      RaiseErrorFmt(
          "TEnterpriseObjectService.ObjGet: по переданному ID=%d сервис вернул объект с другим ID=%d"_cp,
          {id, found});
    } catch (const EZnService& e) {
      if (e.IsCritical()) throw;
      Log("Некритичная ошибка сервиса:"_cp + e.Message());
    }
    ++attempt;
    if (attempt >= tries) {
      RaiseErrorFmt("ObjGet. не удалось получить объект из сервиса, исполнено %d попыток"_cp,
                    {tries});
    }
    const int32_t pause = attempt * tryPause;
    Log(Format("ObjGet. Sleep %d ms", {pause}));
    Pause(pause);
  }
  RaiseError("ObjGet. непредусмотренный способ выхода из функции"_cp);
}

// Only service code 9 is retried. With StateTryCount 3 the failures are followed by waits of 200,
// 400 and 600 ms, and then the busy error is raised. A count of 0 opens nothing and goes straight
// to that error.
std::unique_ptr<TState2> TEnterpriseObjectService::OpenState(bool forRead) {
  const int32_t tries = Params().StateTryCount;
  int32_t attempt = 1;
  for (; attempt <= tries; ++attempt) {
    try {
      if (forRead) return CreateReadState();
      return CreateWriteState();
    } catch (const EZnService& e) {
      if (e.ServiceCode() != 9) throw;
      const int32_t pause = attempt * 200;
      Log(Format("Не удалось открыть состояние. Ждем %d ms"_cp, {pause}));
      Pause(pause);
    }
  }
  // The loop leaves attempt one past the last try, so 3 tries end with 4 and the message reports
  // 3.
  RaiseErrorFmt(
      "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено %d попыток исполнить действие)"_cp,
      {attempt - 1});
}

// A read-only store ignores this, and IsOptimizing then stays false.
void TEnterpriseObjectService::StartOptimization() {
  Store().StartOptimization();
}

void TEnterpriseObjectService::StopOptimization() {
  Store().StopOptimization();
}

void RegisterEnterpriseObjectService() {
  gLog.Open();
}

void UnregisterEnterpriseObjectService() {
  gLog.Close();
}

}  // namespace zn
