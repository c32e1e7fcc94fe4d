// Signals, holders of shared objects, and the per-thread slots of the data layer.
//
// `TSignal` is a multicast notification: handlers, each a method of an object, connect
// to it and are called from the last connected to the first whenever it is sent. A
// handler is the pair (procedure, object); two handlers are the same when both are.
// Methods become handlers through `SignalMethod`:
//
//     class TView : public TObject {
//      public:
//       void OnChanged(TObject* sender, intptr_t param);
//     };
//     signal.Connect(SignalMethod<&TView::OnChanged>(&view));
//
// A locked signal calls nothing: sending it marks it fired, and the last `Unlock` sends
// it once (or drops the mark). `TSignalConnections` remembers the signals that one
// object's methods are connected to and disconnects them all at once, at the latest
// when it is destroyed; a signal destroyed before it is forgotten through the free
// notification of components.
//
// `TMetaObj` holds one object (owned or not) and announces its replacement through its
// Changed signal; `TMetaObjectRef` refers to such a holder. `TSharedObj` shares one
// object between holders through a counted block; `TRefObj` refers to an object without
// owning it.
//
// Signals, connections and holders belong to the thread that uses them and take no
// lock. The shared block's count alone is atomic, so that holders on different threads
// may share a block; the object itself is not guarded.
//
// Per-thread slots: every thread has its own, all nil at its start. The session context
// is the data engine's; the foundation knows it only by name and keeps the pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/Lists.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// --- Handlers ----------------------------------------------------------------------

using TSignalProc = void (*)(TObject* self, TObject* sender, intptr_t param);

// A record of the handler list: the procedure, then the object it is called on.
struct TSignalHandler {
  TSignalProc Proc = nullptr;
  TObject* Obj = nullptr;

  friend bool operator==(const TSignalHandler&, const TSignalHandler&) = default;
};

namespace detail {

// One procedure per class and method, so that the procedure tells methods apart.
template <typename T, auto Method>
void SignalTrampoline(TObject* self, TObject* sender, intptr_t param) {
  (static_cast<T*>(self)->*Method)(sender, param);
}

}  // namespace detail

// The handler that calls obj->Method(sender, param).
template <auto Method, typename T>
TSignalHandler SignalMethod(T* obj) {
  return {&detail::SignalTrampoline<T, Method>, static_cast<TObject*>(obj)};
}

// --- TSignal -----------------------------------------------------------------------

class TSignal : public TComponent {
  ZN_CLASS(TSignal, TComponent)

 public:
  // DefaultSender is the owner.
  explicit TSignal(TComponent* owner = nullptr);
  ~TSignal() override;

  // Appends the handler; one connected already raises "Повторное соединение сигнала к
  // методу".
  void Connect(const TSignalHandler& handler);
  // Removes every record equal to the handler.
  void Disconnect(const TSignalHandler& handler);
  // Removes every handler of the object.
  void DisconnectObject(const TObject* obj);
  bool IsConnected(const TSignalHandler& handler) const;
  bool HasHandlers() const;
  int32_t HandlerCount() const;

  // Calls the handlers, the last connected first; with a filter only those of the
  // filter object. A nil sender becomes the owner. While locked nothing is called: a
  // param other than 0 raises "Передача параметра при заблокированном сигнале", 0 marks
  // the signal fired. A handler may connect and disconnect handlers of this signal
  // (those connected meanwhile are not called, those disconnected are not called any
  // more, none is called twice) but must not destroy the signal. A handler's error stops
  // the sending and leaves the fired mark as it was.
  void Send(TObject* sender, const TObject* filter, intptr_t param);
  // Send(DefaultSender, nil, param).
  void Fire(intptr_t param = 0);

  void Lock();
  // The last unlock drops the fired mark (drop) or sends a fired signal with Fire(0).
  // Unlocking a signal that is not locked does nothing.
  void Unlock(bool drop);
  bool IsLocked() const { return lockCount_ > 0; }
  bool IsFired() const { return (flags_ & kFired) != 0; }
  TObject* DefaultSender() const { return defaultSender_; }

 private:
  static constexpr uint8_t kFired = 1;

  std::unique_ptr<TRecordArray> handlers_;  // TSignalHandler records, in connection order
  int32_t lockCount_ = 0;
  uint8_t flags_ = 0;
  TObject* defaultSender_ = nullptr;
  uint32_t changes_ = 0;  // counts connections and disconnections, for Send
};

// --- TSignalConnections ------------------------------------------------------------

class TSignalConnections : public TComponent {
  ZN_CLASS(TSignalConnections, TComponent)

 public:
  // Target is the owner.
  explicit TSignalConnections(TComponent* owner = nullptr);
  // DisconnectAll.
  ~TSignalConnections() override;

  // For a component: connections that belong to it. For any other object: connections
  // without owner, which the caller owns, with that object as Target.
  static TSignalConnections* CreateFor(TObject* obj);

  // Connects a method of Target (the first handler sets Target when none was given; a
  // handler of another object raises "Подставлен метод стороннего класса"), asks the
  // signal to tell this object when it is destroyed, remembers the signal once and
  // answers its 0-based position among the remembered signals.
  int32_t Connect(TSignal& signal, const TSignalHandler& handler);
  // The signal's DisconnectObject(Target).
  void Disconnect(TSignal& signal);
  // Disconnect(handler) on every remembered signal, the last remembered first.
  void DisconnectHandler(const TSignalHandler& handler);
  // DisconnectObject(Target) on every remembered signal.
  void DisconnectAll();

  TObject* Target() const { return target_; }
  int32_t SignalCount() const { return signals_ ? signals_->Count() : 0; }
  TSignal* Signal(int32_t i) const { return static_cast<TSignal*>(signals_->Get(i)); }

 protected:
  // A remembered signal that is destroyed is forgotten.
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  std::unique_ptr<TList> signals_;  // TSignal pointers, each once; made on first use
  TObject* target_ = nullptr;
};

// --- Holders with a Changed signal -------------------------------------------------

class TMetaObj : public TObject {
  ZN_CLASS(TMetaObj, TObject)

 public:
  TMetaObj(TObject* obj, bool ownsObj);
  // SetObject(nil), then the signal goes. A handler's error cannot leave a destructor;
  // it is written to the log channel "Signals" instead.
  ~TMetaObj() override;
  TMetaObj(const TMetaObj&) = delete;
  TMetaObj& operator=(const TMetaObj&) = delete;

  TObject* Obj() const { return obj_; }
  bool OwnsObj() const { return ownsObj_; }
  TSignal& Changed() const { return *changed_; }

  // Frees the old object when owned and another one, holds obj, then fires Changed with
  // this holder as the parameter.
  void SetObject(TObject* obj);
  // Hands the object out and holds nil; nothing is freed and nothing fired.
  TObject* Extract();

 private:
  TObject* obj_ = nullptr;
  std::unique_ptr<TSignal> changed_;  // without owner
  bool ownsObj_ = false;
};

class TMetaObjectRef : public TObject {
  ZN_CLASS(TMetaObjectRef, TObject)

 public:
  TMetaObjectRef(TMetaObj* meta, bool ownsMeta);
  // SetMeta(nil).
  ~TMetaObjectRef() override;
  TMetaObjectRef(const TMetaObjectRef&) = delete;
  TMetaObjectRef& operator=(const TMetaObjectRef&) = delete;

  // A reference to a new TMetaObj(obj, ownsObj), owning it when ownsMeta; otherwise the
  // caller takes the new holder over through Meta().
  static std::unique_ptr<TMetaObjectRef> CreateNew(TObject* obj, bool ownsMeta, bool ownsObj);

  TMetaObj* Meta() const { return meta_; }
  bool OwnsMeta() const { return ownsMeta_; }
  // Whether the reference frees its holder (when it is replaced and at the end).
  void SetOwnsMeta(bool ownsMeta) { ownsMeta_ = ownsMeta; }
  // With ownership the holder's Extract (nil without holder); without it raises
  // "ссылка не владеет указателем".
  TObject* ExtractObject();
  // Frees the old holder when owned and another one; refers to meta.
  void SetMeta(TMetaObj* meta);

 private:
  TMetaObj* meta_ = nullptr;
  bool ownsMeta_ = false;
};

// --- Plain holders -----------------------------------------------------------------

class TRefObjCustom : public TObject {
  ZN_CLASS(TRefObjCustom, TObject)

 public:
  virtual TObject* GetObj() const = 0;
  virtual void SetObj(TObject* obj) = 0;
};

// Holders that share one object; the last to let go frees it.
class TSharedObj : public TRefObjCustom {
  ZN_CLASS(TSharedObj, TRefObjCustom)

 public:
  // SetObj(obj): a new block with count 1.
  explicit TSharedObj(TObject* obj);
  // A holder of other's block (none when other has none).
  static std::unique_ptr<TSharedObj> CreateShared(const TSharedObj& other);
  // Release.
  ~TSharedObj() override;
  TSharedObj(const TSharedObj&) = delete;
  TSharedObj& operator=(const TSharedObj&) = delete;

  // The block's object; nil without block.
  TObject* GetObj() const override;
  // Without block: a new one holding obj. With a block raises Exception "Нельзя
  // присвоить новый объект т.к. старый еще используется".
  void SetObj(TObject* obj) override;
  // Release, then shares other's block when it has one. Sharing from itself changes
  // nothing.
  void ShareFrom(const TSharedObj& other);
  // Lets go of the block; the last holder frees the object and the block.
  void Release();
  // The number of holders of the block; 0 without block.
  int32_t ShareCount() const;

 private:
  struct TBlock {
    std::atomic<int32_t> Count{1};
    TObject* Obj = nullptr;
  };
  TSharedObj() = default;

  TBlock* block_ = nullptr;
};

// A plain reference: nothing is freed.
class TRefObj : public TRefObjCustom {
  ZN_CLASS(TRefObj, TRefObjCustom)

 public:
  explicit TRefObj(TObject* obj = nullptr) : obj_(obj) {}
  TObject* GetObj() const override { return obj_; }
  void SetObj(TObject* obj) override { obj_ = obj; }

 private:
  TObject* obj_;
};

// nil for a nil holder, else its object.
TObject* RefObjOf(const TRefObjCustom* holder);

// --- TSimpleStatistic --------------------------------------------------------------

// A sorted list of texts that the session contexts of the data engine keep.
class TSimpleStatistic : public TObject {
  ZN_CLASS(TSimpleStatistic, TObject)

 public:
  TSimpleStatistic();

  // nil only after SetList(nil).
  TStringList* List() const { return list_.get(); }
  // Frees the old list and keeps the new one.
  void SetList(std::unique_ptr<TStringList> list);

 private:
  std::unique_ptr<TStringList> list_;
};

// --- Per-thread slots --------------------------------------------------------------

class TSessionContext;

// The calling thread's current session context; nil until the thread sets one.
TSessionContext* CurrentSessionContext();
void SetCurrentSessionContext(TSessionContext* context);
bool HasSessionContext();

namespace dataengine {
class TCounter;
}

// The three work counters of the data engine ("детализация" with step 100, "итераций
// детализации" and "итераций A+" with step 1000) are made at program start for the
// starting thread only; other threads keep nil, which the counters accept and ignore.
extern thread_local dataengine::TCounter* DetailCounter;
extern thread_local dataengine::TCounter* DetailIterCounter;
extern thread_local dataengine::TCounter* APlusIterCounter;

}  // namespace zn
