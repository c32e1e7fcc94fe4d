// The limit that checks a new attribute value against a text formula, and the formula
// it uses: the x formula, in which "x", "?", "self", "value" and "val" (any letter case)
// stand for one bound atom and every other operand is read as a constant of that atom's
// kind.
//
// The limit keeps nothing between checks: each check compiles its own x formula over
// the value under test and frees it, so one shared instance serves every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/AtomValueFormula.h"
#include "objectmodel/functionals/omLimitFuncs.h"

namespace zn {

// The unit's channel, open between InitializeFunctionals and FinalizeFunctionals.
extern constinit TUnitLog gLimitFuncTextFormulaLog;

class TXFormulaItem : public TAtomValueItem {
 public:
  // The operand names the bound value.
  bool IsX = false;
};

class TXValueFormula : public TAtomValueFormula {
 public:
  std::unique_ptr<TCustomFormulaItem> CreateItem() const override;
  // An operand takes the bound value's class, and a copy of it or a constant of that
  // class parsed from its text (a quoted one keeps its quotes). An empty operand, such
  // as the left side of "not", holds a null atom of that class.
  void PrepareItem(TCustomFormulaItem& item) override;

  // Not owned; set before the text and kept alive while the formula is used.
  const TAtomValue* XValue = nullptr;
};

class TInLimit_TextFormula : public TLimitFuncBase {
  ZN_CLASS(TInLimit_TextFormula, TLimitIncomingFunc)

 public:
  static constexpr int32_t FormulaParam = 1;

  void FillDecl(TInFuncDeclImpl& decl) const override;
  int32_t GetParamCount() const override { return 1; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override { return nullptr; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

  // The engine's value check, over a frame of its point.
  bool CheckValue(TInExec& exec, TModifier& modifier, std::string& text) override;
  // True when the formula holds for the new value; an empty formula, no value, a null
  // value and a null or empty date pass unchecked. A refusal names the attribute, the
  // value and the formula in text. A result that is not logic raises.
  bool CheckValue(TInFrame& frame, TModifier& modifier, std::string& text);
};

}  // namespace zn
