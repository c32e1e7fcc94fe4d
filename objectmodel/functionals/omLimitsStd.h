// The concrete limits: a number that must not be negative, a number inside an interval,
// a value that may not change while a permission is false, a value in a comparison with
// another, a list with a bounded element count, and an object whose attributes may not
// be modified while its own flag is true.
//
// A limit answers false with its error text and the data engine refuses the change with
// "Нарушение ограничения значения: " and that text. Parameters are read over a frame of
// the engine's point: in a value check the point being modified, in a condition check a
// point of the limited attribute whose triggering source reads the impulse's value.
// Each limit folds the sources of a parameter as its CalcParamValue says, the engine's
// own reads and the limit's reads alike. The condition checks of NumInterval and
// ChangePermission raise no objection: only a change of the limited value is checked.
//
// FixObjectModify guards a whole object through the type event handler the metadata
// registers for it (GetTypeEvents); its own value and condition checks always refuse,
// so its flag and the sources of its parameters change only where limits only log
// (re-execution).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/functionals/omLimitFuncs.h"

namespace zn {

// x >= 0.
class TInLimit_NumMoreEqualZero final : public TLimitFuncBase {
  ZN_CLASS(TInLimit_NumMoreEqualZero, TLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool CheckValue(TInExec& exec, TModifier& modifier, std::string& text) override;
};

// minimum <= x <= maximum; parameter 3 starts the error text.
class TInLimit_NumInterval final : public TLimitFuncBase {
  ZN_CLASS(TInLimit_NumInterval, TLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool CheckValue(TInExec& exec, TModifier& modifier, std::string& text) override;
};

// No change while parameter 1 is false; parameter 2's sources join into the text.
class TInLimit_ChangePermission final : public TLimitFuncBase {
  ZN_CLASS(TInLimit_ChangePermission, TLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcParamValue(TParamAccumRec& record) const override;
  bool CheckValue(TInExec& exec, TModifier& modifier, std::string& text) override;
  bool CheckValue(TInFrame& frame, TModifier& modifier, std::string& text);
};

// A (the limited attribute) Op B; parameter 2 is Op, parameter 3 B.
class TInLimit_RelativeControl final : public TStdLimitIncomingFunc {
  ZN_CLASS(TInLimit_RelativeControl, TStdLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool DoCheckValue(TInFrame& frame, TModifier& modifier) override;
  bool DoCheckCondition(TWavePnt& point, const TIncomingImpulse* impulse, const TCustomVal* value) override;
};

// At most parameter 3 elements while parameter 2 (absent: true) is on.
class TInLimit_ListCount final : public TStdLimitIncomingFunc {
  ZN_CLASS(TInLimit_ListCount, TStdLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool DoCheckValue(TInFrame& frame, TModifier& modifier) override;
  bool DoCheckCondition(TWavePnt& point, const TIncomingImpulse* impulse, const TCustomVal* value) override;
};

// No attribute of the object may change while the limited flag is true and parameter 2
// (its sources ANDed) is true.
class TInLimit_FixObjectModify final : public TStdLimitIncomingFunc {
  ZN_CLASS(TInLimit_FixObjectModify, TStdLimitIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  uint32_t GetTypeEvents() const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcParamValue(TParamAccumRec& record) const override;
  // Raises ETransactError (kind 1) for a refused modification; in re-execution the
  // refusal is logged and the modification goes on.
  void HandleObjectEvent(TEventAttrBeforModifyParams& params) override;
  bool DoCheckValue(TInFrame&, TModifier&) override { return false; }
  bool DoCheckCondition(TWavePnt&, const TIncomingImpulse*, const TCustomVal*) override { return false; }
};

}  // namespace zn
