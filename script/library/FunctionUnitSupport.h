// What the script function units of the library share: the declared kinds of their
// parameters and results, the base of their declarations, the readers of numbers and
// list arguments, the nested context in which a per-element expression runs with $CUR,
// and the script error of a missing parameter.
//
// Numbers. A cut number is truncated toward zero, a whole number rounded with halves to
// the even neighbour. The positions, counts and codes the units work with are 32-bit,
// so a number outside -2^31 .. 2^31-1, or no number at all (NaN, an infinity), is
// refused and never wrapped: as a list position it raises the list index error, anywhere
// else the value model's range error (EScriptMathError "Range check error"). A function
// that takes a low byte or a remainder of a number by definition reads the 64-bit number
// and takes that part itself; beyond 64 bits it gets the range error as well.
//
// Per-element expressions (COND, FUNCTOR, BODY) are not values: the function evaluates
// the parameter's node again for every element, in a child of the calling context that
// holds $CUR. The child ends with the call, so the caller never sees that $CUR. The
// scope keeps the holder of its $CUR while nothing else is stored into the child, so a
// new element is one replace; a condition's value is only tested, so it is read
// borrowed.
//
// Declarations keep no state: one serves every thread that runs a script.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/values/ScriptTree.h"

namespace zn {

// --- Declared kinds ----------------------------------------------------------------------

const TValuePhys& UncheckedPhys();   // kind 0
const TValuePhys& AnyPhys();         // kind 7
const TValuePhys& ListPhys();        // a list of anything
const TValuePhys& StringListPhys();  // a list of strings
const TValuePhys& AtomPhys();        // an atom of any class
const TValuePhys& FloatPhys();
const TValuePhys& StringPhys();
const TValuePhys& LogicPhys();
const TValuePhys& DatePhys();
const TValuePhys& TimePhys();
const TValuePhys& EventPhys();

// A parameter of a declaration: its name and declared kind.
struct TParamDecl {
  std::string_view Name;
  const TValuePhys& Phys;
};

// The base of the library's declarations: the parser checks each argument against the
// parameter's declared kind and a call against the result's.
class TLibraryDecl : public TSystemDecl {
  ZN_CLASS(TLibraryDecl, TSystemDecl)

 protected:
  // Name, help text, the parameters in their declared order, the result's kind.
  void Declare(std::string_view name, std::string_view help, std::initializer_list<TParamDecl> params,
               const TValuePhys& result);
};

// --- Numbers -------------------------------------------------------------------------------

// EScriptMathError "Range check error".
[[noreturn]] void RaiseRangeError();
// The number truncated toward zero / rounded half to even, within 64 bits.
int64_t CutNumber64(long double value);
int64_t WholeNumber64(long double value);
// The same within 32 bits.
int32_t CutNumber(long double value);
int32_t WholeNumber(long double value);
// A list position: the number cut; outside 32 bits the list index error.
int32_t ListPosition(long double value);
// Whether the cut number is a position 0 .. count - 1, and which.
bool PositionWithin(long double value, int32_t count, int32_t& position);

// The float argument (0 when missing); another kind raises the value model's error.
long double ParamNumber(const TParams& params, TContext& context, std::string_view name);
int32_t ParamCut(const TParams& params, TContext& context, std::string_view name);
int32_t ParamWhole(const TParams& params, TContext& context, std::string_view name);
int32_t ParamPosition(const TParams& params, TContext& context, std::string_view name);

// --- Lists and missing parameters ------------------------------------------------------------

// EScript "Функция UNIT::NAME: не задан параметр NAME".
[[noreturn]] void RaiseMissingParam(std::string_view function, std::string_view param);

// The list argument, evaluated once: nil when the call gives none (or it evaluates to
// nothing); a value that is no list raises the value model's error.
class TListArg {
 public:
  TListArg(const TParams& params, TContext& context, std::string_view name);

  TValueListCustom* List() const { return list_; }
  // The list; EScript of the missing parameter when there is none.
  TValueListCustom& Require(std::string_view function, std::string_view name) const;
  // The list value with the argument's reference, for a function that returns it.
  TValue* Detach() { return value_.Detach(); }

 private:
  TValueRef value_;
  TValueListCustom* list_ = nullptr;
};

// The value as a list; EInvalidCast for another value (nil stays nil).
TValueListCustom* AsListValue(TValue* value);
// The element at the position, evaluated in the context: nil for a missing element.
TValue* EvaluatedItem(const TValueListCustom& list, int32_t position, TContext& context);

// --- Per-element expressions -----------------------------------------------------------------

// The nested context of one call: a child of the calling context in which $CUR holds
// the element being handled.
class TElementScope {
 public:
  explicit TElementScope(TContext& caller) : context_(&caller) {}
  TElementScope(const TElementScope&) = delete;
  TElementScope& operator=(const TElementScope&) = delete;

  TContext& Context() { return context_; }
  // $CUR takes the reference over (nil: nothing); the value held before is released.
  void SetCurrent(TValue* value);
  // The node evaluated in the nested context: a new reference, or nil (also for nil).
  TValue* Evaluate(TValue* node);
  // The logic value of the node evaluated there: false for nothing; a value that is no
  // logic atom raises the value model's error. A call node's value is read borrowed
  // (TValueCall::EvaluateBorrowed), since it is only tested.
  bool Holds(TValue* node);

 private:
  TContext context_;
  // The holder of $CUR in context_ once stored, valid while the context's Changes() is
  // still holderChanges_ (nothing stored into the context since, so the entry is the
  // same); nil: look it up.
  TVarValueHolder* holder_ = nullptr;
  uint64_t holderChanges_ = 0;
};

}  // namespace zn
