// The pass-through and locking outgoing functionals: the stored value handed on as it
// is, with its key, limited to one array element, read at the top of an object
// hierarchy, gated by logic lock values, chosen against a parameter, or one element of
// an array attribute.
//
// A functional refers to the stored value (a result that does not own it) when it
// passes, and never keeps anything of a call: the parameter values come with the call
// record or the reverse point. A blocked element is handed on as an emptied copy, so
// the reader gets an empty value, never none. Climbing a hierarchy stops with a
// transaction error when an object repeats, so a cyclic link cannot hang the reader.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The channel of the unit, open between InitializeFunctionals and FinalizeFunctionals.
extern constinit TUnitLog gOutFuncSimplestLog;
// The same channel, for the units of functionals that share it.
TUnitLog& OutFuncSimplestLog();

// The reverse impulse of the point.
const TReverseImpulse& ReverseImpulseOf(TOutReverseExec& exec);

// Plain equality: the stored value as it is; a write sets a copy of the written value.
class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

// Equality that also hands on the source parameter (the key) as Second.
class TOutFunc_AtomEqualContext : public TOutFunc_AtomEqual {
  ZN_CLASS(TOutFunc_AtomEqualContext, TOutFunc_AtomEqual)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
};

// Equality limited to the array element numbered by the source or the target
// parameter.
class TOutFunc_AtomEqualByElem : public TOutFunc_AtomEqual {
  ZN_CLASS(TOutFunc_AtomEqualByElem, TOutFunc_AtomEqual)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  // Whether element E passes with the parameters S and T (truncated, 0 when not given).
  static bool ElementPasses(long double source, long double target, int32_t element);
};

// The point attribute's value read at the top object of the object hierarchy.
class TOutFunc_ObjHierTopVal : public TOutFunc_AtomEqual {
  ZN_CLASS(TOutFunc_ObjHierTopVal, TOutFunc_AtomEqual)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

// The value passed only while the given logic lock values are true.
class TOutFunc_EqualWithLogicLocker : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_EqualWithLogicLocker, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // Refused with a transaction error while a lock value blocks; the source stays.
  void Reverse(TOutReverseExec& exec) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  // Blocked: a given parameter whose value is not true (an absent value is false).
  static bool Blocks(bool hasSource, const TCustomVal* source, bool hasTarget, const TCustomVal* target);
};

// The value with its key, passed unless the second source parameter (the lock) is not
// true.
class TOutFunc_EqualWithKeyAndLogicLocker : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
};

// The list passed while the lock values are true; blocked, an emptied copy (none for a
// list of objects).
class TListOutFunc_EqualWithLogicLocker : public TListOutgoingFunc {
  ZN_CLASS(TListOutFunc_EqualWithLogicLocker, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

// The stored value when the condition (target) is true, else the source parameter.
class TOutFunc_OdnoIliDrugoe : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_OdnoIliDrugoe, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

// The array attribute's element numbered by the target parameter.
class TOutFunc_ArrayGetValByIndex : public TArrayAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_ArrayGetValByIndex, TArrayAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t GetShapes(const TFuncPnt&) const override { return 40; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  // The element read for the number (rounded to the nearest, ties to even); 0 when it
  // is outside 1 .. count.
  static int32_t ElementOf(long double number, int32_t count);
};

}  // namespace zn
