/*
 * Calls lists of connected handlers and manages the lifetime of the objects they concern. A
 * TSignal walks its handlers on Send, or notes the firing while locked and sends once at the last
 * Unlock. TSignalConnections remembers the signals one target is connected to, so that destroying
 * it disconnects them. TMetaObj fires such a signal when its object is replaced, TMetaObjectRef
 * may own a TMetaObj, and TSharedObj counts the holders of one object. Per-thread pointers close
 * the code.
 */
#include "foundation/Signals.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// --- TSignal -----------------------------------------------------------------------

TSignal::TSignal(TComponent* owner) : TComponent(owner), defaultSender_(owner) {}

TSignal::~TSignal() = default;

void TSignal::Connect(const TSignalHandler& handler) {
  if (IsConnected(handler)) RaiseError("Повторное соединение сигнала к методу"_cp);
  if (!handlers_) handlers_ = std::make_unique<TRecordArray>(int32_t{sizeof(TSignalHandler)});
  handlers_->Add(&handler);
  ++changes_;
}

void TSignal::Disconnect(const TSignalHandler& handler) {
  if (!handlers_) return;
  // Goes from the end, since a delete moves the later records down by one.
  for (int32_t i = handlers_->Count() - 1; i >= 0; --i)
    if (handlers_->ItemAs<TSignalHandler>(i) == handler) {
      handlers_->Delete(i);
      ++changes_;
    }
}

void TSignal::DisconnectObject(const TObject* obj) {
  if (!handlers_) return;
  for (int32_t i = handlers_->Count() - 1; i >= 0; --i)
    if (handlers_->ItemAs<TSignalHandler>(i).Obj == obj) {
      handlers_->Delete(i);
      ++changes_;
    }
}

bool TSignal::IsConnected(const TSignalHandler& handler) const {
  if (!handlers_) return false;
  for (int32_t i = 0; i < handlers_->Count(); ++i)
    if (handlers_->ItemAs<TSignalHandler>(i) == handler) return true;
  return false;
}

bool TSignal::HasHandlers() const {
  return handlers_ && handlers_->Count() > 0;
}

int32_t TSignal::HandlerCount() const {
  return handlers_ ? handlers_->Count() : 0;
}

void TSignal::Send(TObject* sender, const TObject* filter, intptr_t param) {
  if (IsLocked()) {
    // Only the kFired bit is kept until Unlock, so a parameter would be lost; the sender and the
    // filter are not kept either.
    if (param != 0) RaiseError("Передача параметра при заблокированном сигнале"_cp);
    flags_ |= kFired;
    return;
  }
  if (!handlers_) return;
  if (sender == nullptr) sender = defaultSender_;
  // Walked by index from the end. A handler may change the list: the index is then
  // brought back inside it, and the handlers already called are skipped, since removing
  // a record below the index moves called ones down to it.
  const uint32_t startChanges = changes_;
  std::vector<TSignalHandler> called;
  for (int32_t i = handlers_->Count() - 1; i >= 0; --i) {
    if (i >= handlers_->Count()) {
      // The loop's own --i then lands on the new last record, or ends the walk when the list is
      // empty.
      i = handlers_->Count();
      continue;
    }
    // A copy, because the handler may delete its own record during the call.
    const TSignalHandler handler = handlers_->ItemAs<TSignalHandler>(i);
    if (filter != nullptr && handler.Obj != filter) continue;
    // With A, B, C connected, C is called first; if it removes A, the list is B, C and index 1
    // holds C again, which is skipped before B is called.
    if (changes_ != startChanges &&
        std::find(called.begin(), called.end(), handler) != called.end())
      continue;
    called.push_back(handler);
    handler.Proc(handler.Obj, sender, param);
  }
  flags_ &= static_cast<uint8_t>(~kFired);
}

void TSignal::Fire(intptr_t param) {
  Send(defaultSender_, nullptr, param);
}

void TSignal::Lock() {
  ++lockCount_;
}

// Locks nest: only the call that brings the count to 0 acts, so drop matters only there. However
// many sends were held back, one Fire(0) goes out; an unlock without a lock does nothing.
void TSignal::Unlock(bool drop) {
  if (lockCount_ == 0) return;
  if (--lockCount_ > 0) return;
  if (drop)
    flags_ &= static_cast<uint8_t>(~kFired);
  else if (IsFired())
    Fire(0);
}

// --- TSignalConnections ------------------------------------------------------------

TSignalConnections::TSignalConnections(TComponent* owner) : TComponent(owner), target_(owner) {}

TSignalConnections::~TSignalConnections() {
  DisconnectAll();
}

// A component is passed on as owner as well as target; any other object is only the target, and
// the result then has no owner.
TSignalConnections* TSignalConnections::CreateFor(TObject* obj) {
  if (auto* component = dynamic_cast<TComponent*>(obj)) return new TSignalConnections(component);
  auto* connections = new TSignalConnections(nullptr);
  connections->target_ = obj;
  return connections;
}

int32_t TSignalConnections::Connect(TSignal& signal, const TSignalHandler& handler) {
  // DisconnectAll removes handlers by target_, so one with another Obj would stay connected.
  // Without a target yet, the first handler's Obj becomes it.
  if (target_ != nullptr && handler.Obj != target_)
    RaiseError("Подставлен метод стороннего класса"_cp);
  target_ = handler.Obj;
  signal.Connect(handler);
  // Lets the destruction of the signal reach Notification, which drops it from signals_; otherwise
  // DisconnectAll would call into a destroyed signal.
  signal.FreeNotification(this);
  if (!signals_) signals_ = std::make_unique<TList>();
  int32_t position = signals_->IndexOf(&signal);
  if (position < 0) position = signals_->Add(&signal);
  return position;
}

void TSignalConnections::Disconnect(TSignal& signal) {
  signal.DisconnectObject(target_);
}

void TSignalConnections::DisconnectHandler(const TSignalHandler& handler) {
  if (!signals_) return;
  for (int32_t i = signals_->Count() - 1; i >= 0; --i) Signal(i)->Disconnect(handler);
}

void TSignalConnections::DisconnectAll() {
  if (!signals_) return;
  for (int32_t i = signals_->Count() - 1; i >= 0; --i) Signal(i)->DisconnectObject(target_);
}

void TSignalConnections::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // Only the address is compared: the signal is being destroyed.
  if (operation == opRemove && signals_) {
    for (int32_t i = signals_->Count() - 1; i >= 0; --i)
      if (static_cast<TComponent*>(Signal(i)) == component) signals_->Delete(i);
  }
}

// --- TMetaObj, TMetaObjectRef ------------------------------------------------------

namespace {

// Frees the held object when owned and another one is coming; the field reads nil while
// it is being freed.
template <typename T>
void FreeReplaced(T*& field, const T* next, bool owns) {
  // Setting the held object again must not free it.
  if (!owns || field == next) return;
  T* old = field;
  field = nullptr;
  delete old;
}

}  // namespace

TMetaObj::TMetaObj(TObject* obj, bool ownsObj)
    : obj_(obj), changed_(std::make_unique<TSignal>(nullptr)), ownsObj_(ownsObj) {}

TMetaObj::~TMetaObj() {
  try {
    // Frees an owned object and tells the handlers of changed_ that it is gone; a failure on the
    // way is logged instead of leaving the destructor.
    SetObject(nullptr);
  } catch (const std::exception& e) {
    TSysLog::WriteTo("Signals", std::string("TMetaObj: ") + e.what());
  }
}

void TMetaObj::SetObject(TObject* obj) {
  FreeReplaced(obj_, obj, ownsObj_);
  obj_ = obj;
  // Fires also when the object is the same. The parameter is nonzero, so a locked changed_ raises
  // here, after obj_ was set.
  changed_->Fire(reinterpret_cast<intptr_t>(this));
}

// Hands the object over without freeing it or firing changed_, so the caller must delete an object
// that was owned.
TObject* TMetaObj::Extract() {
  TObject* obj = obj_;
  obj_ = nullptr;
  return obj;
}

TMetaObjectRef::TMetaObjectRef(TMetaObj* meta, bool ownsMeta) : meta_(meta), ownsMeta_(ownsMeta) {}

TMetaObjectRef::~TMetaObjectRef() {
  SetMeta(nullptr);
}

std::unique_ptr<TMetaObjectRef> TMetaObjectRef::CreateNew(TObject* obj, bool ownsMeta,
                                                          bool ownsObj) {
  return std::make_unique<TMetaObjectRef>(new TMetaObj(obj, ownsObj), ownsMeta);
}

TObject* TMetaObjectRef::ExtractObject() {
  if (!ownsMeta_) RaiseError("ссылка не владеет указателем"_cp);
  return meta_ != nullptr ? meta_->Extract() : nullptr;
}

void TMetaObjectRef::SetMeta(TMetaObj* meta) {
  FreeReplaced(meta_, meta, ownsMeta_);
  meta_ = meta;
}

// --- TSharedObj --------------------------------------------------------------------

TSharedObj::TSharedObj(TObject* obj) {
  SetObj(obj);
}

std::unique_ptr<TSharedObj> TSharedObj::CreateShared(const TSharedObj& other) {
  std::unique_ptr<TSharedObj> holder(new TSharedObj());
  holder->ShareFrom(other);
  return holder;
}

TSharedObj::~TSharedObj() {
  Release();
}

TObject* TSharedObj::GetObj() const {
  return block_ != nullptr ? block_->Obj : nullptr;
}

void TSharedObj::SetObj(TObject* obj) {
  // Even a block that holds nil counts as in use: Release must come before this holder gets
  // another object.
  if (block_ != nullptr)
    throw Exception("Нельзя присвоить новый объект т.к. старый еще используется"_cp);
  block_ = new TBlock();
  block_->Obj = obj;
}

void TSharedObj::ShareFrom(const TSharedObj& other) {
  if (&other == this) return;
  TBlock* block = other.block_;
  // Taken before Release: when both share the block this holder's count keeps it alive.
  if (block != nullptr) block->Count.fetch_add(1);
  Release();
  block_ = block;
}

void TSharedObj::Release() {
  TBlock* block = block_;
  block_ = nullptr;
  if (block == nullptr) return;
  // fetch_sub gives the count before the subtraction: 2 means another holder remains and the block
  // stays, 1 means this was the last and object and block are freed.
  if (block->Count.fetch_sub(1) - 1 < 1) {
    delete block->Obj;
    delete block;
  }
}

int32_t TSharedObj::ShareCount() const {
  return block_ != nullptr ? block_->Count.load() : 0;
}

TObject* RefObjOf(const TRefObjCustom* holder) {
  return holder != nullptr ? holder->GetObj() : nullptr;
}

// --- TSimpleStatistic --------------------------------------------------------------

TSimpleStatistic::TSimpleStatistic() : list_(std::make_unique<TStringList>()) {
  list_->SetSorted(true);
}

void TSimpleStatistic::SetList(std::unique_ptr<TStringList> list) {
  // The given list is used as it comes; the sorting set in the constructor is not applied to it.
  list_ = std::move(list);
}

// --- Per-thread slots --------------------------------------------------------------

namespace {
// Each thread has its own slot, nil until set. It is a bare pointer that frees nothing, so it must
// be reset before the context is destroyed.
thread_local TSessionContext* gSessionContext = nullptr;
}  // namespace

TSessionContext* CurrentSessionContext() {
  return gSessionContext;
}

void SetCurrentSessionContext(TSessionContext* context) {
  gSessionContext = context;
}

bool HasSessionContext() {
  return gSessionContext != nullptr;
}

// These start as nil in each thread, so a counter set in one thread is not seen by another.
thread_local dataengine::TCounter* DetailCounter = nullptr;
thread_local dataengine::TCounter* DetailIterCounter = nullptr;
thread_local dataengine::TCounter* APlusIterCounter = nullptr;

}  // namespace zn
