/*
 * Opens stored objects by IDO and gives their blocks to readers and writers. An open goes from the
 * thread's session context to its current state, then to the object service, and the resulting
 * counted access stays in the point or handle until it is closed, replaced or destroyed. A new
 * object is first put into the write state as a block and then opened by the same path as an
 * existing one. Writers must ask the access for modification before they take a block pointer,
 * since the writable copy need not be the block read before.
 */
#include "objectmodel/engine/storage/DataObjects.h"

#include <bit>
#include <exception>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

namespace {

// The context's current state; "нет состояния сессии" while no block is open.
TState2& CurrentState(TSessionContext& context) {
  TState2* state = context.GetState();
  if (state == nullptr) AlgorithmicError("нет состояния сессии"_cp);
  return *state;
}

// Opens the access of the IDO in the state of the thread's session context.
void OpenInCurrentState(TCountedAccess& access, uint32_t ido) {
  TSessionContext& context = CurrentContextOrRaise();
  access.Open(context.ObjService(), CurrentState(context), ido);
}

}  // namespace

// --- TObjRecord ----------------------------------------------------------------------

TObjRecord::TObjRecord(const TPointRecord& record) : data_(record.Data()) {
  // The size is checked once here, and the getters and setters rely on it: the last field they
  // reach is the byte at offset 31.
  if (record.Size() < kObjRecordSize) RaiseError("Запись объекта короче 32 байт"_cp);
}

uint32_t TObjRecord::Ido() const {
  return GetU32(data_ + kObjRecIdo);
}

void TObjRecord::SetIdo(uint32_t ido) {
  PutU32(data_ + kObjRecIdo, ido);
}

uint32_t TObjRecord::Idt() const {
  return GetU32(data_ + kObjRecIdt);
}

void TObjRecord::SetIdt(uint32_t idt) {
  PutU32(data_ + kObjRecIdt, idt);
}

int32_t TObjRecord::Version() const {
  return GetI32(data_ + kObjRecVersion);
}

uint32_t TObjRecord::UserIdo() const {
  return GetU32(data_ + kObjRecUser);
}

void TObjRecord::SetUserIdo(uint32_t ido) {
  PutU32(data_ + kObjRecUser, ido);
}

uint32_t TObjRecord::ChangeNumber() const {
  return GetU32(data_ + kObjRecChangeNumber);
}

void TObjRecord::SetChangeNumber(uint32_t number) {
  PutU32(data_ + kObjRecChangeNumber, number);
}

double TObjRecord::ChangeTime() const {
  // The double is kept as its 64-bit pattern and moved through the byte helpers, because offset 20
  // is not a multiple of 8 and a direct double access could be misaligned.
  return std::bit_cast<double>(GetU64(data_ + kObjRecChangeTime));
}

void TObjRecord::SetChangeTime(double time) {
  PutU64(data_ + kObjRecChangeTime, std::bit_cast<uint64_t>(time));
}

uint8_t TObjRecord::Flag(int32_t offset) const {
  // Offsets 28 to 31 pass. Offset 27 is refused because it is the last byte of the change time,
  // and 32 because it lies past the record.
  if (offset < kObjRecDeleted || offset > kObjRecDestroyed) CaseOutOfRange("AFlagOffset");
  return GetU8(data_ + offset);
}

void TObjRecord::SetFlag(int32_t offset, uint8_t value) {
  if (offset < kObjRecDeleted || offset > kObjRecDestroyed) CaseOutOfRange("AFlagOffset");
  PutU8(data_ + offset, value);
}

// --- TCountedAccess ------------------------------------------------------------------

TCountedAccess::~TCountedAccess() {
  // An exception leaving a destructor would end the program, so a failed release is logged
  // instead.
  try {
    Close();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(channel_, "Освобождение доступа к объекту: "_cp + e.what());
  }
}

void TCountedAccess::Open(TCustomObjService& service, TState2& state, uint32_t id) {
  ++counter_;
  TObjAccess2Ptr access;
  try {
    access = service.ObjGet(state, id);
  } catch (...) {
    --counter_;
    throw;
  }
  // The old access goes only after the new one has been obtained, so for a moment both are
  // counted: on a reopen the counter goes from 1 to 2 and back to 1.
  Close();
  access_ = std::move(access);
}

void TCountedAccess::Close() {
  if (!access_) return;
  --counter_;
  // The member is emptied before Release is called, so if Release raises, the holder already
  // counts as closed and its destructor does not release or count down a second time.
  TObjAccess2Ptr access = std::move(access_);
  access->Release();
}

TSessionContext& CurrentContextOrRaise() {
  TSessionContext* context = CurrentSessionContext();
  if (context == nullptr) AlgorithmicError("нет контекста сессии"_cp);
  return *context;
}

uint32_t PutNewObject(int32_t idt, uint32_t ido) {
  TSessionContext& context = CurrentContextOrRaise();
  // A dynamic_cast of a null pointer gives null, so having no open state ends in the same
  // EInvalidCast as having a read state.
  auto* state = dynamic_cast<TCustomWriteState2*>(context.GetState());
  if (state == nullptr) throw EInvalidCast();
  if (ido != 0)
    state->ReserveObjIds(ido);
  else
    ido = state->NewId(idtObject);
  // The block stays owned by this function: ObjPut gets a bare pointer and no release follows,
  // unlike in TObjDataPoint::WriteData.
  TCellPtr block(CellObjCreate(kObjRecordSize));
  TObjRecord record(TPointRecord(CellObjGetProps(block.get()), kObjRecordSize));
  // HDSPServiceImpl::Open compares this word with the IDO asked for, so it must hold the number
  // the block is put under.
  record.SetIdo(ido);
  record.SetIdt(static_cast<uint32_t>(idt));
  state->ObjPut(ido, block.get());
  return ido;
}

// --- HDSPServiceImpl -----------------------------------------------------------------

HDSPServiceImpl::HDSPServiceImpl() = default;

HDSPServiceImpl::~HDSPServiceImpl() = default;

std::unique_ptr<HDSPServiceImpl> HDSPServiceImpl::CreateByIdo(uint32_t ido) {
  auto point = std::make_unique<HDSPServiceImpl>();
  // If Open raises after taking the access, the point is destroyed on the way out, which releases
  // the access and lowers the counter.
  point->Open(ido);
  return point;
}

std::unique_ptr<HDSPServiceImpl> HDSPServiceImpl::CreateFromAccess(TObjAccess2* access) {
  auto point = std::make_unique<HDSPServiceImpl>();
  // Only the IDO is taken over, so the new access belongs to the current state even if the given
  // one was opened in another.
  if (access != nullptr) point->Open(access->GetID());
  return point;
}

std::unique_ptr<HDSPServiceImpl> HDSPServiceImpl::CreateObject(int32_t idt, uint32_t ido) {
  return CreateByIdo(PutNewObject(idt, ido));
}

std::unique_ptr<HDSPServiceImpl> HDSPServiceImpl::CreateObject(const TType& type, uint32_t ido) {
  return CreateObject(IDTOf(&type), ido);
}

void HDSPServiceImpl::Open(uint32_t ido) {
  OpenInCurrentState(access_, ido);
  PCell block = access_.Get()->GetObj();
  if (block == nullptr) {
    RaiseErrorFmt("Объект по IDO=%d не получен. OA.Obj = nil"_cp, {static_cast<int64_t>(ido)});
  }
  const TPointRecord record(CellObjGetProps(block), CellObjGetPropsSize(block));
  // Word(0) answers 0 for a record shorter than 4 bytes, so with a nonzero IDO an empty record is
  // refused here too. The full 32 bytes are not checked until a TObjRecord is made.
  if (record.Word(0) != ido) RaiseError("Объектная модель по ID получила объект с другим ID."_cp);
}

void HDSPServiceImpl::Close() {
  access_.Close();
}

uint32_t HDSPServiceImpl::GetID() const {
  return access_ ? access_.Get()->GetID() : 0;
}

TObjRecord HDSPServiceImpl::Record() {
  return TObjRecord(GetRecord());
}

TObjRecord HDSPServiceImpl::RecordForWrite() {
  // Modify must come first: a view made before it could point into the block that was being read,
  // not into the writable copy.
  Modify();
  return TObjRecord(GetRecord());
}

PCell HDSPServiceImpl::GetData() const {
  return access_ ? access_.Get()->GetObj() : nullptr;
}

void HDSPServiceImpl::SetData(PCell) {
  RaiseError("нельзя менять указатель на объект"_cp);
}

std::shared_ptr<TObjAttachment> HDSPServiceImpl::GetStateNumber() const {
  return access_ ? access_.Get()->GetStateNumber() : nullptr;
}

void HDSPServiceImpl::SetStateNumber(std::unique_ptr<TObjAttachment> attachment) {
  if (!access_) RaiseError("HDSPService: объект не открыт"_cp);
  access_.Get()->SetStateNumber(std::move(attachment));
}

void HDSPServiceImpl::Modify() {
  // Changing a closed point raises, while GetData, GetID and GetStateNumber answer nil or 0 for
  // it.
  if (!access_) RaiseError("HDSPService: объект не открыт"_cp);
  access_.Get()->GetObjForModify();
}

THDSPoint& HDSPServiceImpl::PrepareWrite() {
  Modify();
  return *this;
}

bool HDSPServiceImpl::IsPreparedForWrite() const {
  return access_ && access_.Get()->HoldsCopyForModify();
}

void HDSPServiceImpl::TreeChanged() const {
  // On a thread without a session context there is no pending table, and the change is not noted.
  if (TSessionContextImpl* context = ThreadContextImplOrNil())
    context->PendingModifiers().NoteObject(GetID());
}

std::unique_ptr<THDSPoint> HDSPServiceImpl::Clone() const {
  auto clone = std::make_unique<HDSPServiceImpl>();
  // The clone opens in the state current now, which may differ from this point's. A closed point
  // gives a closed clone that still has the route; lengths saved by Push are not carried over.
  if (IsOpen()) clone->Open(GetID());
  clone->SetRoute(RouteCopy(Route()));
  return clone;
}

void HDSPServiceImpl::WriteRaw(const void* data, int32_t size) {
  Modify();
  THDSPoint::WriteRaw(data, size);
}

void HDSPServiceImpl::SetStateByte(uint8_t state) {
  // The base method fetches the block itself, so it must already be writable. For a missing cell
  // it calls the virtual WriteRaw, which asks for modification once more.
  Modify();
  THDSPoint::SetStateByte(state);
}

// --- TDObjHandle ---------------------------------------------------------------------

TDObjHandle::TDObjHandle() = default;

TDObjHandle::TDObjHandle(uint32_t ido) {
  if (ido == 0) RaiseError("AIDO = ni");
  OpenInCurrentState(access_, ido);
}

std::unique_ptr<TDObjHandle> TDObjHandle::CreateNew(int32_t idt, uint32_t ido) {
  auto handle = std::make_unique<TDObjHandle>();
  handle->OpenObject(static_cast<int32_t>(PutNewObject(idt, ido)));
  return handle;
}

std::unique_ptr<TDObjHandle> TDObjHandle::CreateNew(const TType& type, uint32_t ido) {
  return CreateNew(IDTOf(&type), ido);
}

TDObjHandle::~TDObjHandle() = default;

TObjAccess2& TDObjHandle::OpenAccess() const {
  if (!access_) RaiseError("TDObjCustom: объект не открыт"_cp);
  return *access_.Get();
}

TObjRecord TDObjHandle::Header() {
  PCell block = OpenAccess().GetObj();
  return TObjRecord(TPointRecord(CellObjGetProps(block), CellObjGetPropsSize(block)));
}

TObjRecord TDObjHandle::HeaderForWrite() {
  OpenAccess().GetObjForModify();
  return Header();
}

const void* TDObjHandle::GetHeader() {
  return Header().Data();
}

void* TDObjHandle::GetHeaderW() {
  return HeaderForWrite().Data();
}

void TDObjHandle::OpenObject(int32_t ido) {
  // An open handle keeps its object even when another IDO is given; to switch objects, close it
  // first, as Reopen does.
  if (access_) return;
  // The cast restores IDOs above the signed range: 4000000000 arrives as -294967296 and becomes
  // 4000000000 again.
  OpenInCurrentState(access_, static_cast<uint32_t>(ido));
}

void TDObjHandle::CloseObject() {
  access_.Close();
}

void TDObjHandle::Reopen(const TDObjHandle& other) {
  // The IDO is read before closing because other may be this same handle; reopening it then gives
  // a fresh access in the current state.
  const uint32_t ido = other.GetID();
  CloseObject();
  if (ido != 0) OpenObject(static_cast<int32_t>(ido));
}

uint32_t TDObjHandle::GetID() const {
  return access_ ? access_.Get()->GetID() : 0;
}

// --- TObjDataPoint -------------------------------------------------------------------

TObjDataPoint::TObjDataPoint(std::unique_ptr<HDSPServiceImpl> point) : point_(std::move(point)) {
  if (!point_) RaiseError("Передан пустой указатель"_cp);
}

void TObjDataPoint::WriteData(PCell cell, int32_t size) {
  if (cell == nullptr) RaiseError("Передан пустой указатель"_cp);
  // With a cell of 10 data bytes, size 4 stores the first four and size 11 raises. The checks come
  // before PrepareWrite, so a refused call does not make the object writable.
  if (size < 0 || size > CellGetDataSize(cell)) {
    RaiseErrorFmt("Размер данных %d вне ячейки размером %d"_cp, {size, CellGetDataSize(cell)});
  }
  PCell block = point_->PrepareWrite().GetData();
  TCellPtr copy(CellCreate(CellGetType(cell), CellGetData(cell), size));
  CellObjSetCell(block, EmptyRoute, copy.get());
  // The block owns the cell once CellObjSetCell returns. If that call raises, this line is not
  // reached and the TCellPtr frees the copy.
  copy.release();
}

PCell TObjDataPoint::GetData() const {
  return CellObjFind(point_->GetData(), EmptyRoute);
}

}  // namespace zn
