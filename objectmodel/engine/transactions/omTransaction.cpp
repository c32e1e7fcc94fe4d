/*
 * Builds and reads the stored form of a transaction directly in its cell block. A transaction owns
 * the root point and two lists that work through clones of it; adding an action looks up its class
 * number, appends an entry, lets the action save itself there and recurses for its sub-actions.
 * Reading goes the other way, from class number to a new action loaded from the entry. The action
 * class list must exist before either direction is used.
 */
#include "objectmodel/engine/transactions/omTransaction.h"

#include <bit>
#include <cstring>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omTransactionAction.h"

namespace zn {

namespace {

// A clone of the point at the steps; a clone of a point in memory is one again.
std::unique_ptr<HDSPPtrImpl> PointAt(const HDSPPtrImpl& point, int32_t step1, int32_t step2) {
  std::unique_ptr<THDSPoint> clone = point.CloneAt(step1, step2);
  auto* result = dynamic_cast<HDSPPtrImpl*>(clone.get());
  if (result == nullptr) throw EInvalidCast();
  // Released only after the cast succeeded, so a failed cast still frees the clone.
  clone.release();
  return std::unique_ptr<HDSPPtrImpl>(result);
}

TTransactionActionList& Registry() {
  TTransactionActionList* list = TransactionActionList();
  if (list == nullptr) RaiseError("Список классов действий не создан"_cp);
  return *list;
}

}  // namespace

// --- TActionList ---------------------------------------------------------------------

TActionList::TActionList(std::unique_ptr<HDSPPtrImpl> point, bool owned)
    : point_(point.release()), owned_(owned) {}

TActionList::~TActionList() {
  if (owned_) delete point_;
}

int32_t TActionList::Count() const {
  return point_->ChildCount();
}

int32_t TActionList::Append(int32_t classIndex, int32_t stamp) {
  // Entries count from 1: with two actions present the new record goes to 3.1, and that write is
  // what creates the entry.
  const int32_t i = Count() + 1;
  uint8_t record[kActRecordSize];
  PutI32(record, classIndex);
  PutI32(record + 4, stamp);
  point_->WriteRawAt(i, kActRecord, record, kActRecordSize);
  return i;
}

void TActionList::Delete(int32_t i) {
  point_->DeleteChildAt(i);
}

void TActionList::ReadRecord(int32_t i, int32_t& classIndex, int32_t& stamp) const {
  int32_t size = 0;
  const auto* data = static_cast<const uint8_t*>(point_->ReadRawAt(i, kActRecord, size));
  // The size must match exactly before the two fixed offsets are read.
  if (data == nullptr || size != kActRecordSize)
    RaiseError("Запись действия в транзакции повреждена"_cp);
  classIndex = GetI32(data);
  stamp = GetI32(data + 4);
}

std::unique_ptr<HDSPPtrImpl> TActionList::DataPoint(int32_t i) const {
  return PointAt(*point_, i, kActData);
}

bool TActionList::HasNested(int32_t i) const {
  return point_->ChildCountAt(i, kActNested) > 0;
}

std::unique_ptr<TActionList> TActionList::NestedList(int32_t i) const {
  return std::make_unique<TActionList>(PointAt(*point_, i, kActNested), true);
}

std::unique_ptr<TCustomTransactionAction> TActionList::LoadAction(int32_t i) const {
  int32_t classIndex = 0;
  int32_t stamp = 0;
  ReadRecord(i, classIndex, stamp);
  std::unique_ptr<TCustomTransactionAction> action = Registry().GetClass(classIndex).Create();
  action->LoadFromPoint(*DataPoint(i));
  return action;
}

// --- TTransaction --------------------------------------------------------------------

TTransaction::TTransaction(std::unique_ptr<HDSPPtrImpl> point) : point_(std::move(point)) {
  main_ = std::make_unique<TActionList>(PointAt(*point_, kTrnMainList, 0), true);
  deferred_ = std::make_unique<TActionList>(PointAt(*point_, kTrnDeferredList, 0), true);
}

TTransaction::~TTransaction() {
  // The points of the lists borrow the block behind point_, so the lists go first.
  main_.reset();
  deferred_.reset();
  point_.reset();
}

std::unique_ptr<TTransaction> TTransaction::CreateOver(PCell block, bool owned) {
  return std::make_unique<TTransaction>(HDSPPtrImpl::CreateOver(block, owned));
}

std::unique_ptr<TTransaction> TTransaction::CreateNew(int32_t number, double time) {
  auto transaction = std::make_unique<TTransaction>(HDSPPtrImpl::CreateWithHeader(true));
  // The record gives access to the stored bytes, so these writes land in the block itself.
  uint8_t* header = transaction->Header().Data();
  PutI32(header + kTrnNumber, number);
  PutU64(header + kTrnTime, std::bit_cast<uint64_t>(time));
  return transaction;
}

TPointRecord TTransaction::Header() const {
  TPointRecord record = point_->GetRecord();
  if (record.Size() < kTrnHeaderSize) RaiseError("Заголовок транзакции короче 20 байт"_cp);
  return record;
}

void TTransaction::SetUser(uint32_t ido) {
  PutU32(Header().Data() + kTrnUser, ido);
}

TTrnHeader TTransaction::GetHeader() const {
  TTrnHeader header{};
  // Reading tolerates a short header, where the writing path through Header() raises.
  point_->GetRecord().CopyTo(header.data(), kTrnHeaderSize);
  return header;
}

uint32_t TTransaction::GetDataVersion() const {
  return GetU32(GetHeader().data() + kTrnDataVersion);
}

int32_t TTransaction::GetNumber() const {
  return GetI32(GetHeader().data() + kTrnNumber);
}

uint32_t TTransaction::GetUser() const {
  return GetU32(GetHeader().data() + kTrnUser);
}

double TTransaction::GetTime() const {
  return std::bit_cast<double>(GetU64(GetHeader().data() + kTrnTime));
}

int32_t TTransaction::LastActionNumber() const {
  // Number 101 with three main actions gives 103; with none it gives 100, the number before the
  // transaction.
  return GetNumber() + main_->Count() - 1;
}

void TTransaction::AddAction(const TCustomTransactionAction& action, int32_t stamp) {
  AddActionTo(*main_, action, stamp);
}

void TTransaction::AddActions(const TOMDataActionList& actions, TActionList& target) {
  for (int32_t i = 1; i <= actions.Count(); ++i) {
    // The cast also yields null for a null item, so both cases raise. Items appended before it
    // stay in the target unless an enclosing AddActionTo removes its entry.
    const auto* action = dynamic_cast<const TCustomTransactionAction*>(actions.Get(i));
    if (action == nullptr) throw EInvalidCast();
    AddActionTo(target, *action, 0);
  }
}

void TTransaction::AddActionTo(TActionList& list, const TCustomTransactionAction& action,
                               int32_t stamp) {
  // Looked up before Append, so an unregistered class leaves the list untouched; 0 is the answer
  // for a class not found.
  const int32_t classIndex = Registry().IndexOf(action.ClassType());
  if (classIndex == 0)
    RaiseErrorFmt("Класс действия %s не зарегистрирован"_cp, {action.ClassName()});
  const int32_t i = list.Append(classIndex, stamp);
  // A failing sub-action passes through here at each level of the recursion, so the outermost
  // entry goes too and not just the nested one.
  try {
    action.SaveToPoint(*list.DataPoint(i));
    if (action.SubActionCount() > 0) AddActions(*action.SubActionList(), *list.NestedList(i));
  } catch (...) {
    // Neither the entry nor part of its data stays behind.
    list.Delete(i);
    throw;
  }
}

std::unique_ptr<HDSPPtrImpl> TTransaction::ExtractPoint() {
  // main_ and deferred_ are null from here on, so MainList() and DeferredList() must not be called
  // again.
  main_.reset();
  deferred_.reset();
  return std::move(point_);
}

}  // namespace zn
