// The text formula over atom values: items that hold an atom, and the fixed operator
// table of logic, comparison and arithmetic on them.
//
// Operand items get their values when the formula is prepared (a derived formula
// decides how); evaluating replaces the value of every operation item from its
// children's. The constructor registers the operator table, which every derived formula
// keeps as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/Utils.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/functionals/ZnFormula.h"

namespace zn {

// The operation codes of the table.
enum : int32_t {
  afoAdd = 1,
  afoSubtract = 2,
  afoMultiply = 3,
  afoDivide = 4,
  afoEqual = 6,
  afoNotEqual = 7,
  afoGreater = 8,
  afoGreaterEqual = 9,
  afoLess = 10,
  afoLessEqual = 11,
  afoNot = 12,
  afoAnd = 13,
  afoOr = 14,
};

// An item holding an atom value and, apart from it, the value's class (known also
// without a value).
class TAtomValueItem : public TCustomFormulaItem {
 public:
  // Frees the old value and takes the new one.
  void SetValue(std::unique_ptr<TAtomValue> value) { Value = std::move(value); }

  std::unique_ptr<TAtomValue> Value;
  const TAtomClass* ValueClass = nullptr;
};

class TAtomValueFormula : public TTextFormula {
 public:
  TAtomValueFormula();

  // The new value of an operation item; operand items are left as prepared. A pair of
  // operand classes that no rule accepts fails with "Ошибка вычисления"; a division by
  // zero fails with "Деление на ноль".
  void CalcItem(TCustomFormulaItem& item) override;

  // Nil without a tree; else evaluates and answers the root's value (the root keeps it).
  TAtomValue* GetValue();
  // The class the root will hold, found without evaluating; nil without a tree.
  const TAtomClass* GetResultClass() const;
  // Every "*"-separated piece of the mask occurs in the text, letter case ignored (both
  // alphabets), in any order; the split of the last mask is kept.
  bool MatchMask(std::string_view text, std::string_view mask);

  // Created on first use.
  std::unique_ptr<TTextMaskMatch> MaskMatcher;

 private:
  std::unique_ptr<TAtomValue> Combine(int32_t code, const TAtomValueItem* left, const TAtomValueItem* right);
  const TAtomClass* ResultClassOf(const TCustomFormulaItem* item) const;
};

// The item of a formula as an atom item; another class raises EInvalidCast.
TAtomValueItem& AsAtomItem(TCustomFormulaItem& item);
const TAtomValueItem& AsAtomItem(const TCustomFormulaItem& item);

}  // namespace zn
