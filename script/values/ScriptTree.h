// Script values: the reference-counted nodes of every parsed script and of every result
// a script computes.
//
// A `TValue` starts with one reference, owned by its creator; AddRef and Release change
// the count by interlocked operations only, so a constant tree (a cached parsed script)
// may be evaluated by several threads at once. Evaluate, GetItem, EvaluateParam and
// Clone give the caller a reference to release; an iterator's Current and GetScriptVar
// lend a value without one. Atoms and lists evaluate to themselves with one more
// reference, so a constant of a tree may be shared by results, variables and lists; the
// parser marks its nodes constant, and a constant list refuses to change.
//
// The hot paths tell the common kinds of value without a virtual call or a cast: an atom
// value whose atom is its own for life notes once whether that atom is exactly a float,
// exactly a logic or anything else (HasFixedFloat, HasFixedLogic), and a plain list
// (a final class) carries a flag of its own (IsSimpleList).
//
// A call node (`TValueFunction`) finds its function by name in the context chain under
// "funcs/" + NAME (a holder over a `TScriptFunction`, which the function units derive
// their declarations from) and hands it the unevaluated parameters. Errors leaving a
// call are stamped with the position of the innermost node that has one; a failure that
// is no script error becomes "Внутренняя ошибка скрипта".
//
// `TValueRef` holds one reference for code that must not lose it on an exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"
#include "script/values/ScriptValues.h"

namespace zn {

class TAtomValue;

// Kinds of TValuePhys.
enum : uint8_t { vpkNone = 0, vpkAtom = 1, vpkList = 2, vpkAny = 7 };

// The parser's type description of a value or parameter.
struct TValuePhys {
  uint8_t Kind = vpkNone;
  // The atom's class name for an atom, the class name shared by a list's elements for a
  // list; empty: any type of the kind.
  std::string TypeName;
};

class TValue : public TObjectInfo {
  ZN_CLASS(TValue, TObjectInfo)

 public:
  TValue() = default;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;

  // Nil stays nil; answers the value.
  static TValue* AddRef(TValue* value) {
    if (value != nullptr) value->refCount_.fetch_add(1, std::memory_order_relaxed);
    return value;
  }
  // Nil does nothing; the value is destroyed when its count reaches 0.
  static void Release(TValue* value) {
    if (value == nullptr) return;
    // A count of 1 is the caller's own reference: no other thread holds one to add to,
    // so the value goes without an interlocked step.
    if (value->refCount_.load(std::memory_order_acquire) <= 1 ||
        value->refCount_.fetch_sub(1, std::memory_order_acq_rel) <= 1)
      delete value;
  }
  // Clone, nil for nil.
  static TValue* CloneOf(const TValue* value);

  // A new value with count 1 that the caller owns.
  virtual TValue* Clone() const = 0;
  // A new reference that the caller releases, or nil.
  virtual TValue* Evaluate(TContext& context) = 0;
  virtual void GetPhys(TContext& context, TValuePhys& phys) = 0;
  virtual void Hook(void* argument);

  // Raises Exception "Недопустимо изменение константного значения" for a constant.
  void CheckWritable() const;
  int32_t RefCount() const { return refCount_.load(); }

  // 1-based positions in the script text where the node begins and just after it ends;
  // 0 for values the parser did not make. Run-time errors are reported at EndPos.
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  // Set by the parser on every node it makes.
  bool Constant = false;

  // True for an atom value whose atom is its own for life and which evaluates to itself
  // (TValueAtomCustom::SetFixedAtom), so that the operators read its atom without a
  // virtual call and use a constant of the tree in place.
  bool HasFixedAtom() const { return fixedKind_ != fkNone; }
  // The exact class of such a value's atom, told once when the atom is set: a fixed atom
  // of exactly TAtomFloat or TAtomLogic (no subclass) may be read by a static cast.
  bool HasFixedFloat() const { return fixedKind_ == fkFloat; }
  bool HasFixedLogic() const { return fixedKind_ == fkLogic; }
  // True for the call node of the function units (TValueCall, script/ScriptCall.h).
  bool IsCallNode() const { return callNode_; }
  // True for a TValueListSimple (exactly that class), told without a virtual call.
  bool IsSimpleList() const { return simpleList_; }

 protected:
  // Only Release destroys a value.
  ~TValue() override = default;

  // No fixed atom; a fixed atom of another class (or none); of exactly TAtomFloat; of
  // exactly TAtomLogic.
  enum : uint8_t { fkNone = 0, fkOther = 1, fkFloat = 2, fkLogic = 3 };
  uint8_t fixedKind_ = fkNone;
  bool callNode_ = false;
  bool simpleList_ = false;

 private:
  std::atomic<int32_t> refCount_{1};
};

// One reference, released when the holder goes.
class TValueRef {
 public:
  TValueRef() = default;
  // Takes the reference over.
  explicit TValueRef(TValue* value) : value_(value) {}
  ~TValueRef() { TValue::Release(value_); }
  TValueRef(TValueRef&& other) noexcept : value_(other.Detach()) {}
  TValueRef& operator=(TValueRef&& other) noexcept;
  TValueRef(const TValueRef&) = delete;
  TValueRef& operator=(const TValueRef&) = delete;

  TValue* Get() const { return value_; }
  TValue* operator->() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Hands the reference to the caller.
  TValue* Detach() { return std::exchange(value_, nullptr); }
  void Reset(TValue* value = nullptr) { TValue::Release(std::exchange(value_, value)); }

 private:
  TValue* value_ = nullptr;
};

// "<nil>" for nil, else the info, else (empty info) the class name.
std::string ValueInfoText(const TValue* value);
// The text form of the value's atom (empty for nil), the float of its float atom (0 for
// nil), the logic of its logic atom (false for nil). A value that is no atom value, or an
// atom of another kind where a float or a logic is taken, raises EInvalidCast.
std::string ScriptValueText(const TValue* value);
long double ScriptValueFloat(const TValue* value);
bool ScriptValueBool(const TValue* value);

// --- Atom values ----------------------------------------------------------------------

class TValueAtomCustom : public TValue {
  ZN_CLASS(TValueAtomCustom, TValue)

 public:
  // The atom itself, not a copy; nil when there is none.
  virtual TAtomValue* GetAtom() const = 0;

  // The atom's text form, "NIL" for a null atom, "OMVal=nil" without atom.
  std::string GetInfo() const override;
  TValue* Evaluate(TContext& context) override;
  // Kind 1 and the atom's class name.
  void GetPhys(TContext& context, TValuePhys& phys) override;

  // The atom of a value with HasFixedAtom(): what GetAtom answers, without the call.
  TAtomValue* FixedAtom() const { return fixedAtom_; }

 protected:
  // For a class whose atom is set once for the value's life and whose evaluation is the
  // value itself with one more reference (its GetAtom and Evaluate may not change that).
  // The atom's class is noted then (HasFixedFloat, HasFixedLogic).
  void SetFixedAtom(TAtomValue* atom);
  // The same for a class that knows its atom's class (kind fkFloat, fkLogic or fkOther).
  void SetFixedAtom(TAtomValue* atom, uint8_t kind) {
    fixedAtom_ = atom;
    fixedKind_ = kind;
  }

 private:
  TAtomValue* fixedAtom_ = nullptr;
};

class TValueAtom : public TValueAtomCustom {
  ZN_CLASS(TValueAtom, TValueAtomCustom)

 public:
  // Takes the atom over (nil: none).
  explicit TValueAtom(std::unique_ptr<TAtomValue> atom);

  TAtomValue* GetAtom() const final { return atom_.get(); }
  // The value itself with one more reference, as every atom value.
  TValue* Evaluate(TContext& context) final { return TValueAtomCustom::Evaluate(context); }
  // A value over a clone of the atom.
  TValue* Clone() const override;

 protected:
  ~TValueAtom() override;

 private:
  std::unique_ptr<TAtomValue> atom_;
};

// A value over a new float atom, or a new logic atom, with count 1: the value and its atom
// in one block, which comes from the thread's free list of such blocks when it has one
// (the list is a chain of plain thread-local words, bounded, and freed by a reaper the
// thread makes on its first give). Its atom is fixed (HasFixedFloat, HasFixedLogic).
// The clone of a value over exactly a float atom is such a value too.
TValue* NewFloatValue(long double number);
TValue* NewLogicValue(bool truth);

// The empty value: a value with no content, neither atom nor list (what a plain script
// value is). Functions hand it out where they have a result to give but nothing in it,
// such as a read outside a list that is allowed to fail softly.
class TValueEmpty : public TValue {
  ZN_CLASS(TValueEmpty, TValue)

 public:
  TValueEmpty() = default;

  TValue* Clone() const override { return new TValueEmpty(); }
  // Itself with one more reference.
  TValue* Evaluate(TContext& context) override;
  // Kind 0: it fits only unchecked parameters.
  void GetPhys(TContext& context, TValuePhys& phys) override;

 protected:
  ~TValueEmpty() override = default;
};

// --- Lists ------------------------------------------------------------------------------

class TValueListIteratorCustom {
 public:
  virtual ~TValueListIteratorCustom() = default;
  // The element under the iterator, borrowed until the next move or the iterator's end.
  virtual TValue* Current() = 0;
  // Moves on; false after the last element. An iterator starts before the first.
  virtual bool Next() = 0;
};

class TValueListCustom : public TValue {
  ZN_CLASS(TValueListCustom, TValue)

 public:
  // "<class: info; info; ...>".
  std::string GetInfo() const override;
  // The list itself with one more reference: its elements are not evaluated.
  TValue* Evaluate(TContext& context) override;

  virtual int32_t GetCount() const = 0;
  // The 0-based element as a new reference.
  virtual TValue* GetItem(int32_t index) const = 0;
  // Keyed access; nil (-1) in the base.
  virtual TValue* GetKey(int32_t index) const;
  virtual TValue* GetItemByKey(const TValue* key) const;
  virtual int32_t IndexOfKey(const TValue* key) const;
  virtual std::unique_ptr<TValueListIteratorCustom> CreateIterator() = 0;
  // Add and Insert take the caller's reference over; Delete releases the element.
  virtual void Add(TValue* value) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Insert(int32_t index, TValue* value) = 0;
};

// Final, so that IsSimpleList tells the exact class.
class TValueListSimple final : public TValueListCustom {
  ZN_CLASS(TValueListSimple, TValueListCustom)

 public:
  TValueListSimple() { simpleList_ = true; }

  // A deep copy: the CloneOf of every element.
  TValue* Clone() const override;
  // Kind 2 and the elements' common type name ("var" when they differ; nil elements are
  // skipped), computed on first use and kept until the list changes.
  void GetPhys(TContext& context, TValuePhys& phys) override;

  int32_t GetCount() const override;
  // Outside 0 .. count-1 the runtime's list index error.
  TValue* GetItem(int32_t index) const override;
  // GetCount without a call.
  int32_t Size() const { return items_ ? static_cast<int32_t>(items_->size()) : 0; }
  // The element at an index in 0 .. count-1, borrowed (no new reference).
  TValue* ItemAt(int32_t index) const { return (*items_)[static_cast<std::size_t>(index)]; }
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  void Add(TValue* value) override;
  void Delete(int32_t index) override;
  // Without elements it is Add.
  void Insert(int32_t index, TValue* value) override;

 protected:
  ~TValueListSimple() override;

 private:
  friend class TValueListIteratorSimple;
  void CheckIndex(int32_t index, int32_t count) const;

  std::unique_ptr<std::vector<TValue*>> items_;  // each holds one reference
  std::string elementType_;                      // empty: not yet computed
};

class TValueListIteratorSimple : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorSimple(const TValueListSimple& list) : list_(list) {}
  // Raises Exception "Список пуст или достигнут его конец" outside the elements.
  TValue* Current() override;
  bool Next() override;

 private:
  const TValueListSimple& list_;
  int32_t position_ = -1;
};

// --- Parameters and call nodes ---------------------------------------------------------

class TParams : public TObjectInfo {
  ZN_CLASS(TParams, TObjectInfo)

 public:
  TParams() = default;
  ~TParams() override;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  // Stores the node under the name, taking the reference over; a node stored before
  // under the name is released.
  void SetParam(std::string_view name, TValue* value);
  // Clears this set, then stores every entry of the other with a new reference.
  void Assign(const TParams& other);
  void Clear();
  // "name:info" of every entry in name order, joined with ", ".
  std::string GetInfo() const override;

  // The stored node (borrowed); nil when absent.
  TValue* Find(std::string_view name) const;

 private:
  struct TEntry {
    std::string name;
    TValue* value;  // one reference
  };
  // The position of the name, or of the first entry after it.
  std::vector<TEntry>::const_iterator LowerBound(std::string_view name) const;

  // Upper-case names to unevaluated nodes, in name order. A call has a handful of
  // parameters, so a search of this array beats a tree's.
  std::vector<TEntry> entries_;
};

// The stored node, nil when absent.
TValue* GetParamNode(const TParams& params, std::string_view name);
// Evaluate of the stored node in the context (a new reference); nil when absent.
TValue* EvaluateParam(const TParams& params, std::string_view name, TContext& context);

// What a call node needs of a function: the function units' declarations derive from it.
class TScriptFunction : public TObjectInfo {
  ZN_CLASS(TScriptFunction, TObjectInfo)

 public:
  // Runs a call with its unevaluated parameters; a new reference or nil.
  virtual TValue* Execute(TContext& context, TParams& params) = 0;
  // The type of the result; kind 0 (unspecified) in the base.
  virtual void GetResultPhys(TContext& context, TParams& params, TValuePhys& phys);
};

// Inside a catch block of a call node's evaluation: raises again what the call raised,
// mapped as a call maps it (signals and positioned script errors unchanged, a script
// error without position at the position given, any other exception as "Внутренняя
// ошибка скрипта" there; objects that are no exceptions unchanged).
[[noreturn]] void RaiseCallError(int32_t position);

// The function held under "funcs/" + name in the context chain (a holder over a
// TScriptFunction); nil when none. The name is used as given.
TScriptFunction* FindFunction(const TContext& context, std::string_view name);

class TValueFunction : public TValue {
  ZN_CLASS(TValueFunction, TValue)

 public:
  // An empty parameter set and an empty name.
  TValueFunction() = default;

  // FindFunction; raises Exception "Использование не объявленной Функции "%s"" when
  // there is none.
  TScriptFunction& FindDecl(const TContext& context) const;
  // The function's Execute with the unevaluated parameters; errors stamped as above.
  TValue* Evaluate(TContext& context) override;
  void GetPhys(TContext& context, TValuePhys& phys) override;
  // The same name and the same parameter nodes, each with one more reference.
  TValue* Clone() const override;
  // "NAME(params)".
  std::string GetInfo() const override;

  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }
  // Upper case, "NAME" or "UNIT::NAME".
  std::string Name;

 protected:
  ~TValueFunction() override = default;

 private:
  TParams params_;
};

// --- Script variables --------------------------------------------------------------------

class TVarValueHolder : public TObjectInfo {
  ZN_CLASS(TVarValueHolder, TObjectInfo)

 public:
  // Takes the reference over.
  explicit TVarValueHolder(TValue* value) : value_(value) {}
  ~TVarValueHolder() override;
  TVarValueHolder(const TVarValueHolder&) = delete;
  TVarValueHolder& operator=(const TVarValueHolder&) = delete;

  TValue* Value() const { return value_; }
  // Takes the new reference over and releases the value held before.
  void Replace(TValue* value);
  std::string GetInfo() const override { return ValueInfoText(value_); }
  // How many times a holder of the calling thread has let its value go (replaced or
  // destroyed). While the count stays, every holder of the thread still holds what it
  // held: a value a holder kept may be used borrowed across a step that ran script code.
  static uint64_t Changes() { return tChanges; }

 private:
  static inline thread_local uint64_t tChanges = 0;
  TValue* value_;
};

// The value held under "vars/" + name in the context chain, borrowed; nil when absent.
TValue* GetScriptVar(const TContext& context, std::string_view name);
// Stores the value (its reference taken over) under "vars/" + name (TContext::SetValue).
void SetScriptVar(TContext& context, std::string_view name, TValue* value, bool local);

// --- Control-flow signals ------------------------------------------------------------------

// The base of break, continue and return: never shown to users.
class EScriptHidden : public Exception {
 public:
  using Exception::Exception;
};

class EScriptBreak : public EScriptHidden {
 public:
  EScriptBreak() : EScriptHidden("break") {}
};

class EScriptContinue : public EScriptHidden {
 public:
  EScriptContinue() : EScriptHidden("continue") {}
};

class EScriptReturn : public EScriptHidden {
 public:
  // Takes the reference over (nil: none).
  explicit EScriptReturn(TValue* value = nullptr) : EScriptHidden("return"), value_(value) {}
  EScriptReturn(const EScriptReturn& other);
  EScriptReturn& operator=(const EScriptReturn& other);
  ~EScriptReturn() override;

  // Borrowed.
  TValue* Value() const { return value_; }
  // Releases the value held before; takes the reference over.
  void SetValue(TValue* value);

 private:
  TValue* value_;
};

}  // namespace zn
