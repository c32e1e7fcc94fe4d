/*
 * Decides whether a new attribute value may stand by evaluating a textual formula against it.
 * CheckValue fetches the formula text, lets several trivial cases pass, then binds the value to a
 * temporary TXValueFormula and sets its text. PrepareItem gives the operands their atoms, and the
 * answer is read from the resulting logic atom.
 */
#include "objectmodel/functionals/omLimitFunc_TextFormula.h"

#include <string_view>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

constinit TUnitLog gLimitFuncTextFormulaLog("omLimitFunc_TextFormula");

// --- TXValueFormula ------------------------------------------------------------------

std::unique_ptr<TCustomFormulaItem> TXValueFormula::CreateItem() const {
  return std::make_unique<TXFormulaItem>();
}

// Operations carry no operand to resolve and are left alone. The trimmed, lower-cased name serves
// only the alias comparison, so " X " names the bound value, while a constant is parsed from the
// text as it stands.
void TXValueFormula::PrepareItem(TCustomFormulaItem& item) {
  if (item.AType == fiOperation) return;
  auto* x = dynamic_cast<TXFormulaItem*>(&item);
  if (x == nullptr) throw EInvalidCast();
  const std::string name = AnsiLowerCase(Trim(x->Text));
  x->IsX = false;
  for (const std::string_view alias : {"x", "?", "self", "value", "val"})
    if (name == alias) x->IsX = true;
  x->ValueClass = XValue != nullptr ? &XValue->AtomClass() : nullptr;
  // Without a bound value there is no class to build a constant from, so every operand then takes
  // this branch. The item receives a clone because the formula does not own XValue.
  if (x->IsX || x->ValueClass == nullptr) {
    x->SetValue(TAtomValue::Clone(XValue));
    return;
  }
  std::unique_ptr<TAtomValue> constant = x->ValueClass->Create();
  // Parsing an empty text fails for most kinds, yet an empty operand is what stands
  // left of "not" or of a leading "-": it stays null and reads as no value.
  if (!x->Text.empty()) constant->SetAsString(x->Text);
  x->SetValue(std::move(constant));
}

// --- TInLimit_TextFormula ------------------------------------------------------------

void TInLimit_TextFormula::FillDecl(TInFuncDeclImpl& decl) const {
  // The base fills the declaration first, so the assignments below override it and clearing the
  // parameters makes the formula parameter 1.
  TLimitFuncBase::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Текстовая формула"_cp;
  decl.Fields.Symbol = "Формула"_cp;
  decl.Fields.ImageName.clear();
  decl.Fields.Description = "Проверка соответствия значения текстовой формуле"_cp;
  decl.ResultType = 2;
  decl.TargetShapes_ = 168;
  decl.Params_.Clear();
  decl.Params_.AddParam("Формула"_cp, "Текстовое представление Формулы"_cp, false, false);
}

TType* TInLimit_TextFormula::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == FormulaParam) return point.StringType();
  CaseOutOfRange("Param");
}

bool TInLimit_TextFormula::CheckValue(TInExec& exec, TModifier& modifier, std::string& text) {
  TEngineInFrame frame = LimitValueFrame(exec);
  return CheckValue(frame, modifier, text);
}

bool TInLimit_TextFormula::CheckValue(TInFrame& frame, TModifier& modifier, std::string& text) {
  // The parameter's value is its newest source's, read as limits read it.
  std::string formulaText;
  // Each source overwrites the previous text: with "x > 1" followed by "x > 5" only the second is
  // checked. An empty last text likewise replaces an earlier formula, and the value passes.
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(FormulaParam, ifkLimit, false);
  while (sources->Next()) formulaText = ValAsString(sources->Value(), "");
  if (formulaText.empty()) return true;

  const TAtomValue* value = GetAtomOfOrNil(modifier.GetNewValue());
  if (value == nullptr || value->IsNull()) return true;
  // Emptiness beyond null counts for dates only; an empty atom of another kind still goes through
  // the formula.
  if (dynamic_cast<const TAtomDate*>(value) != nullptr && value->GetIsEmpty()) return true;

  TXValueFormula formula;
  // For an integer 7 and "x > 5", x becomes a copy of 7 and "5" an integer atom, so the value
  // passes; 3 would be refused.
  formula.XValue = value;
  formula.SetText(Trim(formulaText));
  const auto* result = dynamic_cast<const TAtomLogic*>(formula.GetValue());
  // The cast also yields null when the formula has no value at all, so that case raises too.
  if (result == nullptr)
    throw EInvalidCast("Результат формулы ограничения не является логическим значением: "_cp + formulaText);
  if (result->GetValue()) return true;
  // Only a refusal writes the text; on a pass the caller's string stays as it was.
  text = Format("Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s"_cp,
                {frame.Attr().Name, value->GetAsString(), formulaText});
  return false;
}

}  // namespace zn
