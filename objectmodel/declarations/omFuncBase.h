// The bases of functionals as the layers below the functionals see them.
//
// Every functional derives from `TFunctional` (objectmodel/declarations/omDeclaration.h)
// through `TFuncEx`: it holds its class's declaration (omFuncDecl.h, owned by the
// registry) and its parameter values as atoms. Incoming functionals compute an
// attribute's value from the sources of their parameters (`TIncomingFunc`; calculation
// and limit functionals derive from it); outgoing functionals hand an attribute's value
// on through a socket (`TOutgoingFunc`); source functionals supply a value at the source
// end of a connection (omSourceFunc.h).
//
// These are interfaces, kept with the declarations below the functionals: the
// declarations call only their virtual operations and create functionals only through
// the registry (omFuncs.h), so they link nothing of the functionals, which implement
// them. Functionals keep no state between calls and take no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TCustomVal;
class TDirectIID;
class TIncomingImpulse;
class TInExec;
class TInImpulseData;
class TModifier;
class TReverseImpulse;
class TSocket;
class TStructVal;
class TValRef;
class TWavePnt;

class TFuncEx : public TFunctional {
  ZN_CLASS(TFuncEx, TFunctional)

 public:
  // The class's declaration (the registry's); nil when there is none.
  virtual const TFuncDecl* GetDecl() const = 0;
  virtual int32_t GetParamCount() const = 0;
  // The atom of parameter n (1 .. GetParamCount), changed in place; nil when none.
  virtual TAtomValue* GetParam(int32_t n) const = 0;
  // A new default value of parameter n, owned by the caller.
  virtual std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const = 0;
  // The class name kept by a functional made for a class the registry does not know;
  // empty for every other functional.
  virtual std::string PlaceholderClassName() const = 0;
  // The stored parameter lines of such a functional, one per line.
  virtual std::string PlaceholderParams() const = 0;
  // Replaces those lines (separated by CR LF), as the metadata load reads them; a
  // functional that is no placeholder ignores them.
  virtual void SetPlaceholderParams(std::string_view text) = 0;
};

// The declaration number of a functional: 0 for nil, for a functional that is no
// TFuncEx and for one without declaration.
inline int32_t GetFuncDeclIndex(const TFunctional* functional) {
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  const TFuncDecl* decl = func != nullptr ? func->GetDecl() : nullptr;
  return decl != nullptr ? decl->Index() : 0;
}

// Capability bits of an incoming functional (TIncomingFunc::GetTypeEvents).
enum : uint32_t {
  // Bits 0 and 2 leave the functional out of the designer's lists.
  ieListExcluded0 = 0x01,
  // Wants a type event handler: it is told before an object of the type is modified.
  ieTypeEventBeforeModify = 0x02,
  ieListExcluded2 = 0x04,
};

// What an incoming functional is told before an object is modified (type event handlers,
// event kind 1): the object, the event kind and the attribute. Not owned.
struct TEventAttrBeforModifyParams {
  TEventAttrBeforModifyParams(TStructVal* object, uint8_t kind, TAttr* attr)
      : Object(object), Kind(kind), Attr(attr) {}
  TStructVal* Object;
  uint8_t Kind;
  TAttr* Attr;
};

// The state of an iterative reverse: the modifier of the written attribute, the
// precision of the attribute at the far end of the source chain, the parameter and the
// wave point. The engine sets the reverse value once and the current source's value and
// key before each step; the step leaves the value to write into that source in Result.
struct TIterativeReverseParams {
  TIterativeReverseParams(TModifier* modifier, uint16_t farPrecision, int32_t paramIndex,
                          TWavePnt* point)
      : Modifier(modifier), FarPrecision(farPrecision), ParamIndex(paramIndex), Point(point) {}
  TModifier* Modifier;
  uint16_t FarPrecision;
  int32_t ParamIndex;
  TWavePnt* Point;
  // Not owned.
  TCustomVal* ReverseValue = nullptr;
  TCustomVal* SourceValue = nullptr;
  TCustomVal* SourceKey = nullptr;
  std::unique_ptr<TCustomVal> Result;
  // What the functional keeps from step to step of this one reverse; owned.
  std::unique_ptr<TObject> State;
};

// The cursor over the values of one parameter of an incoming functional, as the
// functionals see it: the current value and its context (the cursor's; valid until its
// next step) and the point the functional computes at. The data engine implements it.
class TGetParamState {
 public:
  virtual ~TGetParamState() = default;
  // Whether the current socket's source is marked active.
  virtual bool isSourceActive() const = 0;
  virtual int32_t GetParamIndex() const = 0;

  TCustomVal* Value() const { return TValRef::GetVal(value_.get()); }
  TCustomVal* Context() const { return TValRef::GetVal(context_.get()); }
  TWavePnt* Point() const { return point_; }

 protected:
  explicit TGetParamState(TWavePnt* point) : point_(point) {}

  std::unique_ptr<TValRef> value_;
  std::unique_ptr<TValRef> context_;
  TWavePnt* point_;
};

// What an incoming functional merges the values of one parameter in
// (TDataEngine.ForEachParamValue): the accumulated value, the functional's own (nil
// before the first value), and the cursor on the current value.
struct TParamAccumRec {
  TWavePnt* Point = nullptr;
  int32_t ParamIndex = 0;
  std::unique_ptr<TCustomVal> Accumulated;
  const TGetParamState* Source = nullptr;
};

// The functional as an incoming or an outgoing one; nil for nil and for other kinds.
inline TIncomingFunc* IncomingOf(TFunctional* functional) {
  return functional != nullptr ? functional->AsIncomingFunc() : nullptr;
}
inline TOutgoingFunc* OutgoingOf(TFunctional* functional) {
  return functional != nullptr ? functional->AsOutgoingFunc() : nullptr;
}

class TIncomingFunc : public TFuncEx {
  ZN_CLASS(TIncomingFunc, TFuncEx)

 public:
  TIncomingFunc* AsIncomingFunc() final { return this; }
  const TInFuncDecl* GetDecl() const override = 0;
  const TInFuncDecl* GetInDecl() const { return GetDecl(); }
  // The declaration of parameter n; nil without declaration.
  const TInParam* GetParamDecl(int32_t n) const {
    const TInFuncDecl* decl = GetInDecl();
    return decl != nullptr ? decl->Params().GetParam(n) : nullptr;
  }
  // The capability word (the ie... bits).
  virtual uint32_t GetTypeEvents() const = 0;
  // Whether the functional takes its value from a single source.
  virtual bool IsSingleSource() const = 0;

  // Asked with the point set to (type, attribute, socket):
  // the type parameter n expects;
  virtual TType* GetParamType(int32_t n, const TFuncPnt& point) const = 0;
  // the ShapeSet parameter n accepts;
  virtual uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const = 0;
  // the parameter's mode (mode 1 needs an outgoing functional that AllowsMode1);
  virtual int32_t GetParamMode(int32_t n) const = 0;
  // whether parameter n accepts a source whose chain carries UNSET or RESET sockets.
  virtual bool ParamAcceptsUnsetSource(int32_t n) const = 0;

  // Runs the functional on the execution point; the result is left in the point's
  // modifier.
  virtual void Execute(TInExec& point, bool full) = 0;
  // Told before the object of a type event handler is modified.
  virtual void BeforeModify(TEventAttrBeforModifyParams&) {}
  // Whether the functional takes parameter n, and whether the parameter may be edited.
  virtual bool TakesParam(int32_t) const { return true; }
  virtual bool ParamEditable(int32_t) const { return false; }
  // The steps of an iterative reverse: begun once per reverse socket, then one step per
  // source, which leaves the source's value in Result (false: the source is left as it
  // is).
  virtual void BeginIterativeReverse(TIterativeReverseParams&) {}
  virtual bool IterativeReverseStep(TIterativeReverseParams&) { return false; }
  // Merges the current value into the accumulated one; the body here keeps a copy of the
  // current value, so the last value wins.
  virtual void CalcParamValue(TParamAccumRec& record) const;
  // For a functional whose whole step on a direct change of a source of parameter n is
  // to move the target's number (0 when it has none) by an amount the change's old and
  // new values give: that amount, and true. False for any other functional, class or
  // parameter, whose own step must run. The engine may move a plain stored number by the
  // amount in place of running the step.
  virtual bool DirectNumberMove(int32_t, const TDirectIID&, long double&) const { return false; }
};

// What the cached-property calculation finds for a reference chosen by a grouping among
// the objects of a list whose sorting key is itself a list; the direct reference
// functional reads it. All empty otherwise.
struct TDirectGroupingData {
  TAttr* LastAttr = nullptr;  // the class-valued list at the end of the grouping's route
  int32_t LastIDS = 0;        // its socket at the end of the grouping's chain
  int32_t OppositeIDA = 0;    // the opposite attribute of the grouped reference
  bool AutoCreateConst = false;
  bool AutoCreate = false;
  // From the socket at the end of the grouping's chain: the element of LastAttr it
  // names; whether it takes an array's elements as a whole (element 0), and then whether
  // only the point's own element (the socket reads the element of the point).
  int32_t GroupElem = 0;
  bool GroupAllElems = false;
  bool GroupByPointElem = false;
};

class TCalcIncomingFunc : public TIncomingFunc {
  ZN_CLASS(TCalcIncomingFunc, TIncomingFunc)

 public:
  // Set by the cached-property calculation for the direct reference functional; never
  // stored or copied.
  TDirectGroupingData DirectGrouping;

  // Whether a source of the given precision (of the attribute at the end of the
  // socket's chain) loses precision at the point: the target is then recalculated.
  virtual bool LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const = 0;
  // Whether two sockets feeding parameter n share their transport steps.
  virtual bool ParamJoinsSources(int32_t n) const = 0;

  // The calculation entry: mode 1 recalculates the target from its parameters, mode 0
  // applies the point's impulse; the value is left in the point's modifier.
  virtual void CalcResult(TInExec& point, int32_t mode) = 0;
  // Whether the impulse lets a full recalculation run, and whether the functional needs
  // no parameter values.
  virtual bool AcceptsFullRecalc(const TIncomingImpulse*) const { return true; }
  virtual bool NeedsNoParamValues() const { return false; }
  virtual bool ParamIsIterative(int32_t) const { return false; }
  // Reverse calculation of a written attribute: the value its parameter n must take so
  // that the functional gives the point's new value, from the parameter's other current
  // values (not owned; empty when NeedsNoParamValues); nil: none. Everything comes with
  // the call: functionals are shared by every thread and keep no state.
  virtual std::unique_ptr<TCustomVal> ReverseValue(TInExec&, int32_t,
                                                   const std::vector<TCustomVal*>&) {
    return nullptr;
  }
  // Told, when its declaration WantsReverseNotice, that the attribute it calculates was
  // written by hand to the new value.
  virtual void AfterReverse(TWavePnt&, const TCustomVal*) {}
  // Whether a list element that holds a value is recalculated in full for an impulse of
  // parameter n.
  virtual bool NeedsRecalculation(TStructVal&, const TAttr&, int32_t /*element*/,
                                  int32_t /*n*/) const {
    return false;
  }
};

// The base of the limit functionals.
class TLimitIncomingFunc : public TIncomingFunc {
  ZN_CLASS(TLimitIncomingFunc, TIncomingFunc)

 public:
  // False when the value is refused, with the refusal text in text. The bodies here
  // accept.
  virtual bool CheckValue(TInExec&, TModifier&, std::string&) { return true; }
  virtual bool CheckCondition(TWavePnt&, const TIncomingImpulse*, const TCustomVal*,
                              std::string&) {
    return true;
  }
};

// Link bits of an outgoing functional (TOutgoingFunc::LinkFlags).
enum : uint8_t {
  olKeyLink = 0x01,     // the socket has a key link
  olLockerLink = 0x02,  // the socket has a locker link
  olFarKeyLink = 0x04,  // the last socket of its downstream chain has a key link
};

// The flags word of an outgoing call (TOutgoingFunc::CallFlags).
enum : uint8_t {
  ocfNewValue = 0x01,  // the call carries a new (source parameter) value
  ocfOldValue = 0x04,  // the call carries an old (target parameter) value
};

// The record an outgoing functional computes from, valid for one call; nothing in it is
// owned but what the two ownership flags say.
struct TOutCallRec {
  TWavePnt* Point = nullptr;      // the element the value is read at
  TCustomVal* Value = nullptr;    // the attribute's value there
  TCustomVal* TargetValue = nullptr;
  TCustomVal* SourceValue = nullptr;
  TCustomVal* SourceValue2 = nullptr;
  TCustomVal* TargetValue2 = nullptr;
  bool ListImpulseMark = false;
  TSocket* Socket = nullptr;  // the socket the value is read through, or nil
};

// What Calculate answers (the caller's): the value and a second result (a list
// element's key, a context).
struct TOutResult {
  std::unique_ptr<TValRef> Value;
  std::unique_ptr<TValRef> Second;

  // Hand the reference over to the caller; the result keeps none.
  std::unique_ptr<TValRef> ExtractValue() { return std::move(Value); }
  std::unique_ptr<TValRef> ExtractSecond() { return std::move(Second); }
  // Free the held reference and take the new one.
  void SetValue(std::unique_ptr<TValRef> ref) { Value = std::move(ref); }
  void SetSecond(std::unique_ptr<TValRef> ref) { Second = std::move(ref); }
};

// The reverse execution point: the value to write back and its kind, at a modify point;
// the engine implements it. A write back through a socket carries the parameters that a
// read through the same socket has: whether each is given (its route exists) and its
// value (nil: none; not owned). A write without socket carries none.
class TOutReverseExec {
 public:
  virtual ~TOutReverseExec() = default;
  virtual TModifier* GetModifier() const = 0;
  virtual bool isReverseAllowed() const = 0;
  virtual const TReverseImpulse& Impulse() const = 0;
  virtual bool HasSourceParam() const { return false; }
  virtual bool HasTargetParam() const { return false; }
  virtual TCustomVal* SourceParamValue() const { return nullptr; }
  virtual TCustomVal* TargetParamValue() const { return nullptr; }
  // The attribute written to; nil when the point does not tell.
  virtual TAttr* WrittenAttr() const { return nullptr; }
};

// The state of a functional with iterative memory while list elements are iterated.
struct TMemIterateParams {
  std::unique_ptr<TCustomVal> Value1;
  std::unique_ptr<TCustomVal> Value2;
  TStructVal* Target = nullptr;  // the target object, not owned
  int32_t Ordinal = 0;
  uint16_t FarPrecision = 0;
  TWavePnt* Point = nullptr;
  // The socket's source parameter value, and the target parameter value for the current
  // target (nil: none); not owned.
  TCustomVal* SourceParam = nullptr;
  TCustomVal* TargetParam = nullptr;
  // What the functional keeps from target to target of one walk; owned.
  std::unique_ptr<TObject> State;
};

class TOutgoingFunc : public TFuncEx {
  ZN_CLASS(TOutgoingFunc, TFuncEx)

 public:
  TOutgoingFunc* AsOutgoingFunc() final { return this; }
  // A class-level test whether the functional accepts the modifier.
  virtual bool ClassAccepts(const TModifier&) const { return true; }
  // The value of the call; nil when there is none.
  virtual std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) = 0;
  // Writes the reverse point's value back through the functional.
  virtual void Reverse(TOutReverseExec& point) = 0;
  // A new value for a function point: an empty node of the result type; nil here.
  virtual std::unique_ptr<TCustomVal> NewValueFor(const TFuncPnt&) const { return nullptr; }
  // The iteration of a functional with iterative memory.
  virtual void DistributionFirst(TMemIterateParams&) {}
  virtual bool DistributionNext(TMemIterateParams&) { return false; }
  // The impulse of the element change a list modifier holds, for a socket that hands a
  // list on element by element: only the list functionals make one.
  virtual std::unique_ptr<TInImpulseData> CreateListImpulse(const TModifier*) const {
    throw EAbstractError();
  }
  bool HasSourceValue() const { return (CallFlags & ocfNewValue) != 0; }
  bool HasTargetValue() const { return (CallFlags & ocfOldValue) != 0; }

  // Set by the caller before Calculate (the ocf... bits).
  uint8_t CallFlags = 0;

  const TOutFuncDecl* GetDecl() const override = 0;
  // The ShapeSet of the result at the point.
  virtual uint8_t GetShapes(const TFuncPnt& point) const = 0;
  // The result's type at the point.
  virtual TType* GetResultTypeFor(const TFuncPnt& point) const = 0;

  // Set by the cached-property calculation (the ol... bits); never stored or copied.
  uint8_t LinkFlags = 0;
};

inline void TIncomingFunc::CalcParamValue(TParamAccumRec& record) const {
  record.Accumulated =
      TCustomVal::Clone(record.Source != nullptr ? record.Source->Value() : nullptr, true);
}

}  // namespace zn
