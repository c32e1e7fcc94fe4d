// Modifiers and impulses: what travels with the propagation wave of a changed value.
//
// When an attribute value changes, the data engine makes one modifier for it and runs
// the wave through the attribute's sockets in five phases (TWavePhase, in the order 0 to
// 4; phases 1 and 3 only for an attribute whose cached isPrimary is set). At every
// socket the modifier decides which value the socket sees: the old one, the new one or
// none (ValueForSocket). Incoming functionals get their data as impulse records
// (TIncomingImpulse with a TInImpulseData kind) through an execution point (TInExec);
// outgoing functionals that write a value back produce reverse impulses.
//
// Value nodes belong to the engine (objectmodel/engine/values/ValueEngine.h); a modifier
// owns the values it holds and hands out references (TValRef) that borrow them, except
// where an operation says that the reference owns a node made for it.
//
// Modifiers, impulses and execution points belong to the thread that runs the wave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SmallBlocks.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TModifier;

// The phases of the wave, run in this order.
enum TWavePhase : uint8_t { wpUnset, wpResetNil, wpSet, wpUnsetNil, wpReset };

// "wpUnset" .. "wpReset"; the number for any other value.
std::string WavePhaseName(uint8_t phase);

// The text of a value in a modifier's text: "[nil]", "список N элементов" for a list,
// "структурное значение" for a structure, else the node's own text.
std::string ModifierValueText(const TCustomVal* value);

// --- Modifiers ---------------------------------------------------------------------

// What is told when a modifier that still has pending handles goes, in the thread that
// frees it: the engine forgets the pending elements that referred to it. Installed by the
// engine's start-up (nil: none).
using TModifierGoneHook = void (*)(const TModifier& modifier);
void SetModifierGoneHook(TModifierGoneHook hook);

// The base of all modifiers: the old and the new value of the element being changed.
class TModifier : public TObject {
  ZN_CLASS(TModifier, TObject)

 public:
  // One modifier is made per modified element: its block is recycled per thread.
  ZN_SMALL_BLOCK_NEW
  // The three classes of modifier, told by a byte instead of a type test (the wave asks
  // which one it holds at every target).
  enum TClassTag : uint8_t { ctSingle, ctValueState, ctList };

  TModifier(const TModifier&) = delete;
  TModifier& operator=(const TModifier&) = delete;
  // Tells the installed hook (SetModifierGoneHook) that the modifier goes, when it has
  // pending handles.
  ~TModifier() override;

  // --- Virtual operations, in slot order ---

  // The value after the change and before it; not owned, nil for none.
  virtual TCustomVal* GetNewValue() const = 0;
  virtual TCustomVal* GetOldValue() const = 0;
  // The new (old) value as a socket sees it; trap is set for the transport sockets
  // (skTrpGet, skTrpSet). Nil for none.
  virtual std::unique_ptr<TValRef> NewValueRef(bool trap) const = 0;
  virtual std::unique_ptr<TValRef> OldValueRef(bool trap) const = 0;
  // Whether the old and the new value differ.
  virtual bool IsChanged() const { return true; }
  virtual void ApplyPrecision(uint16_t) {}
  // "class: old=... new=... phase=..." (ModifierValueText of both values).
  virtual std::string GetText() const;

  // GetText; "nil" for nil.
  static std::string GetText(const TModifier* modifier);

  // The 0-based order of the socket the wave is visiting (TAttr::SocketOrder).
  int32_t Position = 0;
  uint8_t Phase = wpSet;
  // The state byte of the value before the change; 1 means it was absent.
  uint8_t OldState = 0;
  // Set by a list functional while it emits intermediate list changes: only sockets
  // with an outgoing functional of their own see the modifier then.
  bool Restricted = false;

  uint8_t ClassTag() const { return classTag_; }
  // The handles that the session's table of pending modifiers holds for the modifier
  // (the table keeps the count): one without any is not looked for there when it goes.
  uint32_t PendingHandles() const { return pendingHandles_; }

 protected:
  explicit TModifier(TClassTag tag) : classTag_(tag) {}

 private:
  friend class TPendingModifiers;

  TClassTag classTag_;
  // Kept by the table, which is handed the modifier as const when it forgets it.
  mutable uint32_t pendingHandles_ = 0;
};

// The modifier of a single (non-list) value.
class TSingleModifier final : public TModifier {
  ZN_CLASS(TSingleModifier, TModifier)

 public:
  static constexpr TClassTag kClassTag = ctSingle;

  TSingleModifier() : TModifier(kClassTag) {}
  // Takes the three over; each may be nil.
  TSingleModifier(std::unique_ptr<TCustomVal> oldValue, std::unique_ptr<TValRef> ref,
                  std::unique_ptr<TCustomVal> newValue);
  // Takes the two values over and holds no reference yet.
  TSingleModifier(std::unique_ptr<TCustomVal> oldValue, std::unique_ptr<TCustomVal> newValue)
      : TModifier(kClassTag), oldValue_(std::move(oldValue)), newValue_(std::move(newValue)) {}

  TCustomVal* GetNewValue() const override { return newValue_.get(); }
  TCustomVal* GetOldValue() const override { return oldValue_.get(); }
  // Borrowing references; none for a transport socket when the value was absent
  // (OldState 1).
  std::unique_ptr<TValRef> NewValueRef(bool trap) const override;
  std::unique_ptr<TValRef> OldValueRef(bool trap) const override;
  // No value on either side: not changed. One side only: not changed when that one is a
  // null atom. Two atoms: changed when their equality test says not equal or cannot
  // tell, and when it says equal but exactly one of them is null. Anything else: changed.
  bool IsChanged() const override;
  // Applies the precision to the new value when it is an atom node.
  void ApplyPrecision(uint16_t digits) override;

  // Free the held value and take the new one.
  void SetNewValue(std::unique_ptr<TCustomVal> value) { newValue_ = std::move(value); }
  void SetOldValue(std::unique_ptr<TCustomVal> value) { oldValue_ = std::move(value); }
  // Hands the new value to the caller; the modifier keeps none.
  std::unique_ptr<TCustomVal> TakeNewValue() { return std::move(newValue_); }
  // The reference to the value node the change started from; nil when none is held.
  TValRef* GetRef() const { return hasRef_ ? &ref_ : nullptr; }
  // Frees the node of the reference held (when it owns it) and takes over the node and
  // the flag of the given one; nil holds none.
  void SetRef(std::unique_ptr<TValRef> ref);
  // Frees the node of the reference held (when it owns it) and holds a reference to the
  // node (nil allowed), owning it when owned.
  void SetRefTo(TCustomVal* node, bool owned) {
    ref_.SetVal(nullptr);
    ref_.SetOwned(owned);
    ref_.SetVal(node);
    hasRef_ = true;
  }

 private:
  std::unique_ptr<TCustomVal> oldValue_;
  std::unique_ptr<TCustomVal> newValue_;
  // Held in place: every modifier the wave makes holds one, and a block of its own
  // would be taken and freed at every target.
  mutable TValRef ref_;
  bool hasRef_ = false;
};

// Turns a value's presence on or off (state 0 present, 1 absent).
class TValueStateModifier : public TModifier {
  ZN_CLASS(TValueStateModifier, TModifier)

 public:
  static constexpr TClassTag kClassTag = ctValueState;

  TValueStateModifier() : TModifier(kClassTag) {}
  // Takes the value over.
  TValueStateModifier(std::unique_ptr<TCustomVal> value, uint8_t newState, uint8_t oldState);

  // The value, for both.
  TCustomVal* GetNewValue() const override { return value_.get(); }
  TCustomVal* GetOldValue() const override { return value_.get(); }
  // For a transport socket: the new side has the value when it comes into being
  // (NewState 0), the old side when it goes away (NewState 1); another NewState raises
  // "CASE OUT OF RANGE: NewState". Other sockets see the value on both sides.
  std::unique_ptr<TValRef> NewValueRef(bool trap) const override;
  std::unique_ptr<TValRef> OldValueRef(bool trap) const override;

  // The value seen in the current phase: when it goes away (0 -> 1) wpUnset gives it and
  // wpReset none, another phase raises "CASE OUT OF RANGE: Phase 1"; when it comes into
  // being (1 -> 0) wpUnset gives none and wpReset the value, another phase raises
  // "CASE OUT OF RANGE: Phase 2"; any other pair of states raises "IF ... ELSE ...:
  // (OldState = ?) and (NewState = ?)".
  TCustomVal* ValueForPhase() const;

  uint8_t NewState = 0;

 private:
  std::unique_ptr<TCustomVal> value_;
};

// The list operation of a list modifier.
enum TListModifierKind : uint8_t { lmkNone = 0, lmkInsert = 1, lmkDelete = 2 };

// The modifier of a list value: the list as it is now and the element that was inserted
// or deleted.
class TListModifier : public TModifier {
  ZN_CLASS(TListModifier, TModifier)

 public:
  static constexpr TClassTag kClassTag = ctList;

  TListModifier() : TModifier(kClassTag) {}
  // Takes the list over; an outer list's change stamp is taken now.
  explicit TListModifier(std::unique_ptr<TListVal> list);

  // The list, for both.
  TCustomVal* GetNewValue() const override { return list_.get(); }
  TCustomVal* GetOldValue() const override { return list_.get(); }
  // A borrowing reference to the list; none for a transport socket when the value was
  // absent (OldState 1).
  std::unique_ptr<TValRef> NewValueRef(bool trap) const override;
  // An owning reference to a new inner list (made by the engine's factory) that holds a
  // copy of every element and undoes the operation: an inserted element is removed again
  // ("элемент не найден" when it is not there), a deleted one inserted again. None for a
  // transport socket when the value was absent.
  std::unique_ptr<TValRef> OldValueRef(bool trap) const override;
  bool IsChanged() const override { return Changed; }

  TListVal* GetList() const { return list_.get(); }
  const TAtomValue* GetData() const { return data_.get(); }
  const TAtomValue* GetKey() const { return key_.get(); }
  // Free the element's atom and take the new one.
  void SetData(std::unique_ptr<TAtomValue> data) { data_ = std::move(data); }
  void SetKey(std::unique_ptr<TAtomValue> key) { key_ = std::move(key); }
  // The list is kept outside its object and changed since the modifier was made.
  bool IsOuterChanged() const;
  bool IsInnerList() const;

  uint8_t Kind = lmkNone;  // TListModifierKind
  bool Changed = false;

 private:
  std::unique_ptr<TAtomValue> data_;
  std::unique_ptr<TAtomValue> key_;
  std::unique_ptr<TListVal> list_;
  uint32_t stamp_ = 0;  // the outer list's change stamp at creation
};

// The modifier as one of the three classes (T: TSingleModifier, TValueStateModifier or
// TListModifier), or nil when it is another one or nil; no type test is made.
template <typename T>
T* ModifierAs(TModifier* modifier) {
  return modifier != nullptr && modifier->ClassTag() == T::kClassTag ? static_cast<T*>(modifier)
                                                                      : nullptr;
}
template <typename T>
const T* ModifierAs(const TModifier* modifier) {
  return modifier != nullptr && modifier->ClassTag() == T::kClassTag
             ? static_cast<const T*>(modifier)
             : nullptr;
}

// The value node that the socket of the attribute sees in the modifier's phase, or nil.
// Let g be 1 for parameter and transport sockets and r be 1 when the wave has reached
// the socket (its order is at most the modifier's Position); the phase table below then
// gives none, the old value (OldValueRef) or the new one (NewValueRef), with trap set
// for transport sockets. With noValue it also tells whether the socket is to be treated
// as seeing no value; for an attribute that is not primary the two nil phases raise
// "CASE OUT OF RANGE: Phase" there.
std::unique_ptr<TValRef> ValueForSocket(const TModifier& modifier, const TAttr& attr,
                                        const TSocket& socket, bool* noValue = nullptr);

// The parameter-physics mask of a packed physics byte with which an outgoing functional
// says what it accepts: 0x80 always; 0x10 for a list (kind 1 or 2) taken as a whole,
// 0x20 element-wise or for no list; 0x08 for a simple value, 0x04 for an interval.
uint8_t PhysicsMask(uint8_t physics, bool elementWise);
// 0x08 for a simple value (0), 0x04 for an interval (1); any other value raises "CASE
// OUT OF RANGE: AComplex".
uint8_t ComplexMask(uint8_t complex);

// --- Incoming impulses -------------------------------------------------------------

// The base of the data records handed to incoming functionals.
class TInImpulseData : public TObject {
  ZN_CLASS(TInImpulseData, TObject)

 public:
  // One record is made per target of a wave: its block is recycled per thread.
  ZN_SMALL_BLOCK_NEW
  TInImpulseData() = default;
  TInImpulseData(const TInImpulseData&) = delete;
  TInImpulseData& operator=(const TInImpulseData&) = delete;
};

// An impulse: the parameter it feeds, its data record (owned) and the object it came
// from (not owned).
class TIncomingImpulse : public TObject {
  ZN_CLASS(TIncomingImpulse, TObject)

 public:
  TIncomingImpulse() = default;
  TIncomingImpulse(const TIncomingImpulse&) = delete;
  TIncomingImpulse& operator=(const TIncomingImpulse&) = delete;

  int32_t GetParamIndex() const { return paramIndex_; }
  void SetParamIndex(int32_t index) { paramIndex_ = index; }
  TInImpulseData* GetData() const { return data_.get(); }
  // Frees the old record.
  void SetData(std::unique_ptr<TInImpulseData> data) { data_ = std::move(data); }
  // Hands the record to the caller; the impulse keeps none.
  std::unique_ptr<TInImpulseData> TakeData() { return std::move(data_); }
  TStructVal* GetObj() const { return obj_; }
  void SetObj(TStructVal* obj) { obj_ = obj; }

 private:
  int32_t paramIndex_ = 0;
  std::unique_ptr<TInImpulseData> data_;
  TStructVal* obj_ = nullptr;
};

// The values of a direct change, passed in the set phase: the old value, a second value
// (the key or context that goes with it) and the new value. All three references owned.
class TDirectIID final : public TInImpulseData {
  ZN_CLASS(TDirectIID, TInImpulseData)

 public:
  TDirectIID() = default;
  TDirectIID(std::unique_ptr<TValRef> oldValue, std::unique_ptr<TValRef> second,
             std::unique_ptr<TValRef> newValue)
      : OldValue(std::move(oldValue)), Second(std::move(second)), NewValue(std::move(newValue)) {}

  std::unique_ptr<TValRef> OldValue;
  std::unique_ptr<TValRef> Second;
  std::unique_ptr<TValRef> NewValue;
};

// An unset or reset event. The phase is kept normalised: wpResetNil as wpReset,
// wpUnsetNil as wpUnset.
class TUREventIID : public TInImpulseData {
  ZN_CLASS(TUREventIID, TInImpulseData)

 public:
  explicit TUREventIID(uint8_t phase);

  uint8_t GetPhase() const { return phase_; }

 private:
  uint8_t phase_;
};

// An unset or reset event with its value and second value; the two references are
// freed with the record only when it owns them.
class TURDataIID : public TUREventIID {
  ZN_CLASS(TURDataIID, TUREventIID)

 public:
  TURDataIID(uint8_t phase, bool owns, TValRef* value, TValRef* second)
      : TUREventIID(phase), value_(value), second_(second), owns_(owns) {}
  ~TURDataIID() override;

  TValRef* GetValue() const { return value_; }
  TValRef* GetSecond() const { return second_; }
  bool Owns() const { return owns_; }

 private:
  TValRef* value_;
  TValRef* second_;
  bool owns_;
};

// A change of a list element seen element by element: the list it belongs to (not
// owned).
class TListIterateIID : public TInImpulseData {
  ZN_CLASS(TListIterateIID, TInImpulseData)

 public:
  TListIterateIID() = default;

  TListVal* GetList() const { return list_; }
  void SetList(TListVal* list) { list_ = list; }

 private:
  TListVal* list_ = nullptr;
};

// An inserted or deleted element: its key and data atoms (not owned) and its position.
class TListInsDelIID : public TListIterateIID {
  ZN_CLASS(TListInsDelIID, TListIterateIID)

 public:
  TListInsDelIID() = default;

  const TAtomValue* GetKey() const { return key_; }
  void SetKey(const TAtomValue* key) { key_ = key; }
  const TAtomValue* GetData() const { return data_; }
  void SetData(const TAtomValue* data) { data_ = data; }
  int32_t GetPosition() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }

 private:
  const TAtomValue* key_ = nullptr;
  const TAtomValue* data_ = nullptr;
  int32_t position_ = 0;
};

class TListInsertIID : public TListInsDelIID {
  ZN_CLASS(TListInsertIID, TListInsDelIID)
};

class TListDeleteIID : public TListInsDelIID {
  ZN_CLASS(TListDeleteIID, TListInsDelIID)
};

// --- Reverse impulses --------------------------------------------------------------

// What an outgoing functional writes back; the class says what to do.
class TReverseImpulse : public TObject {
  ZN_CLASS(TReverseImpulse, TObject)

 public:
  TReverseImpulse() = default;
  TReverseImpulse(const TReverseImpulse&) = delete;
  TReverseImpulse& operator=(const TReverseImpulse&) = delete;
};

// A single value to write back (not owned).
class TSingleReverseImpulse : public TReverseImpulse {
  ZN_CLASS(TSingleReverseImpulse, TReverseImpulse)

 public:
  explicit TSingleReverseImpulse(TCustomVal* value) : value_(value) {}

  TCustomVal* GetValue() const { return value_; }

 private:
  TCustomVal* value_;
};

class TListReverseImpulse : public TReverseImpulse {
  ZN_CLASS(TListReverseImpulse, TReverseImpulse)
};

// One element of a list: its key atom and data atom (not owned).
class TIterateListReverseImpulse : public TListReverseImpulse {
  ZN_CLASS(TIterateListReverseImpulse, TListReverseImpulse)

 public:
  TIterateListReverseImpulse(const TAtomValue* key, const TAtomValue* data)
      : key_(key), data_(data) {}

  const TAtomValue* GetKey() const { return key_; }
  const TAtomValue* GetData() const { return data_; }

 private:
  const TAtomValue* key_;
  const TAtomValue* data_;
};

// Insert the element.
class TInsertListReverseImpulse : public TIterateListReverseImpulse {
  ZN_CLASS(TInsertListReverseImpulse, TIterateListReverseImpulse)

 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// Delete the element.
class TDeleteListReverseImpulse : public TIterateListReverseImpulse {
  ZN_CLASS(TDeleteListReverseImpulse, TIterateListReverseImpulse)

 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// Erase the element.
class TEraseListReverseImpulse : public TIterateListReverseImpulse {
  ZN_CLASS(TEraseListReverseImpulse, TIterateListReverseImpulse)

 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// Update the element, or insert it when it is missing.
class TUpdateListReverseImpulse : public TIterateListReverseImpulse {
  ZN_CLASS(TUpdateListReverseImpulse, TIterateListReverseImpulse)

 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// Add the element's data to the element of the same key.
class TTotalizeListReverseImpulse : public TIterateListReverseImpulse {
  ZN_CLASS(TTotalizeListReverseImpulse, TIterateListReverseImpulse)

 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

// --- Execution point ---------------------------------------------------------------

// The point through which an incoming functional executes in the wave. The engine's
// points answer the operations from their own state.
class TInExec : public TWavePnt {
  ZN_CLASS(TInExec, TWavePnt)

 public:
  using TWavePnt::TWavePnt;

  // --- Virtual operations after the constructor, in slot order ---

  // The modifier that receives the result; nil in the base.
  virtual TModifier* GetModifier() const { return nullptr; }
  virtual TStructVal* GetObjPnt() const = 0;
  virtual TAttr* GetAttr() const = 0;
  virtual int32_t GetElemNum() const = 0;
  virtual uint8_t GetPhase() const = 0;
  virtual TListModifier* GetListModifier() const = 0;
  virtual TSingleModifier* GetSingleModifier() const = 0;
  virtual int32_t GetParamIndex() const = 0;

  // "Obj: <address>, attr: <type>.<attribute's full name>, ElemNum=<n>, ParamI=<n> "
  // followed by the modifier's text.
  std::string GetText() const;
};

}  // namespace zn
