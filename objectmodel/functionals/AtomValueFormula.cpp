/*
 * Evaluates infix formulas over atom values by filling a compiled tree from the leaves up. The
 * inherited Calc visits children before their parent, so CalcItem finds both operands ready,
 * passes them with the operation code to Combine, and stores the resulting atom and its class in
 * the operation item. Combine answers nil for operand classes it has no rule for, and CalcItem
 * turns that nil into the calculation error. ResultClassOf works out the result's class from the
 * operand classes alone, so a changed rule in Combine has to be considered there too.
 */
#include "objectmodel/functionals/AtomValueFormula.h"

#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// Marked noreturn because ResultClassOf ends with this call instead of a return.
[[noreturn]] void CalcFailure() {
  RaiseError("Ошибка вычисления"_cp);
}

const TAtomValueItem* AtomChild(const std::unique_ptr<TCustomFormulaItem>& child) {
  return child != nullptr ? &AsAtomItem(*child) : nullptr;
}

// The class comes from the item, not from its atom, so an operand without a value still takes part
// in choosing the rule.
const TAtomClass* ClassOf(const TAtomValueItem* item) {
  return item != nullptr ? item->ValueClass : nullptr;
}

const TAtomValue* ValueOf(const TAtomValueItem* item) {
  return item != nullptr ? item->Value.get() : nullptr;
}

// A null atom counts as no value: it sorts before any value and reads as false.
const TAtomValue* Present(const TAtomValue* value) {
  return value != nullptr && !value->IsNull() ? value : nullptr;
}

// Classes are compared by address, so only the exact class matches; a missing item or one without
// a class matches nothing.
bool IsClass(const TAtomValueItem* item, const TAtomClass& atomClass) {
  return ClassOf(item) == &atomClass;
}

bool IsFloat(const TAtomValueItem* item) { return IsClass(item, TAtomFloat::StaticClass()); }
bool IsString(const TAtomValueItem* item) { return IsClass(item, TAtomString::StaticClass()); }
bool IsCalendar(const TAtomValueItem* item) {
  return IsClass(item, TAtomDate::StaticClass()) || IsClass(item, TAtomTime::StaticClass()) ||
         IsClass(item, TAtomEvent::StaticClass());
}

long double FloatOf(const TAtomValueItem* item) {
  return TAtomFloat::GetValue(dynamic_cast<const TAtomFloat*>(ValueOf(item)));
}

std::string StringOf(const TAtomValueItem* item) {
  return TAtomString::GetValue(dynamic_cast<const TAtomString*>(ValueOf(item)));
}

std::string TextOf(const TAtomValueItem* item) {
  const TAtomValue* value = ValueOf(item);
  return value != nullptr ? value->GetAsString() : std::string();
}

// A missing or null operand reads as false; an atom of another kind has no logic value.
bool LogicOf(const TAtomValueItem* item) {
  const TAtomValue* value = Present(ValueOf(item));
  if (value == nullptr) return false;
  const auto* logic = dynamic_cast<const TAtomLogic*>(value);
  if (logic == nullptr) CalcFailure();
  return logic->GetValue();
}

// The three-way comparison; atoms of two classes fail.
uint8_t Comparison(const TAtomValueItem* left, const TAtomValueItem* right) {
  // The check gets the atoms as they are, null atoms included; only Compare gets them filtered
  // through Present.
  TAtomValue::CheckSameClass(ValueOf(left), ValueOf(right), true);
  return TAtomValue::Compare(Present(ValueOf(left)), Present(ValueOf(right)));
}

std::unique_ptr<TAtomValue> Logic(bool value) {
  return TAtomLogic::CreateValue(value);
}

// The operand classes choose between addition and joining of texts. Since "+" groups from the
// left, 1 + 2 + "a" adds first and gives the text of 3 followed by "a", while "a" + 1 + 2 appends
// the two numbers one after the other. A calendar value joins only with a string; with a float or
// another calendar value the answer is nil.
std::unique_ptr<TAtomValue> Sum(const TAtomValueItem* left, const TAtomValueItem* right) {
  if (IsFloat(left) && IsFloat(right)) return TAtomFloat::CreateValue(FloatOf(left) + FloatOf(right));
  if (IsFloat(left) && IsString(right)) return TAtomString::CreateValue(FloatToStr(FloatOf(left)) + StringOf(right));
  if (IsString(left) && IsFloat(right)) return TAtomString::CreateValue(StringOf(left) + FloatToStr(FloatOf(right)));
  if (IsString(left) && IsString(right)) return TAtomString::CreateValue(StringOf(left) + StringOf(right));
  if ((IsString(left) && IsCalendar(right)) || (IsCalendar(left) && IsString(right)))
    return TAtomString::CreateValue(TextOf(left) + TextOf(right));
  return nullptr;
}

// Floating-point arithmetic of two floats; nil for any other pair.
std::unique_ptr<TAtomValue> Arithmetic(int32_t code, const TAtomValueItem* left, const TAtomValueItem* right) {
  if (!IsFloat(left) || !IsFloat(right)) return nullptr;
  const long double a = FloatOf(left);
  const long double b = FloatOf(right);
  switch (code) {
    case afoSubtract:
      return TAtomFloat::CreateValue(a - b);
    case afoMultiply:
      return TAtomFloat::CreateValue(a * b);
    // Combine passes only subtract, multiply and divide here, so the default is the division. The
    // zero test also catches -0.0, which compares equal to 0.
    default:
      // A zero divisor would give an infinity or NaN that is then compared or stored.
      if (b == 0) RaiseError("Деление на ноль"_cp);
      return TAtomFloat::CreateValue(a / b);
  }
}

}  // namespace

TAtomValueItem& AsAtomItem(TCustomFormulaItem& item) {
  // The pointer form of the cast gives nil on a mismatch, so the failure is raised as EInvalidCast
  // and not as std::bad_cast.
  auto* atom = dynamic_cast<TAtomValueItem*>(&item);
  if (atom == nullptr) throw EInvalidCast();
  return *atom;
}

const TAtomValueItem& AsAtomItem(const TCustomFormulaItem& item) {
  // The const_cast selects the overload above; without it this function would call itself forever.
  return AsAtomItem(const_cast<TCustomFormulaItem&>(item));
}

// --- TAtomValueFormula ---------------------------------------------------------------

TAtomValueFormula::TAtomValueFormula() {
  // ReadOperator takes the first name in this order that stands at the position, so a longer name
  // must come before its own beginning: ">=" before ">", and "<>" and "<=" before "<". Otherwise
  // ">=" could be read as ">" and then "=".
  AddOperation("or", foBinary, 0, afoOr);
  AddOperation("and", foBinary, 1, afoAnd);
  // Binds looser than the comparisons, so "not a = b" means not (a = b).
  AddOperation("not", foUnary, 2, afoNot);
  AddOperation("=", foBinary, 3, afoEqual);
  AddOperation("<>", foBinary, 3, afoNotEqual);
  AddOperation(">=", foBinary, 3, afoGreaterEqual);
  AddOperation(">", foBinary, 3, afoGreater);
  AddOperation("<=", foBinary, 3, afoLessEqual);
  AddOperation("<", foBinary, 3, afoLess);
  AddOperation("+", foBinary, 4, afoAdd);
  AddOperation("-", foBinary, 4, afoSubtract);
  AddOperation("*", foBinary, 5, afoMultiply);
  AddOperation("/", foBinary, 5, afoDivide);
}

std::unique_ptr<TAtomValue> TAtomValueFormula::Combine(int32_t code, const TAtomValueItem* left,
                                                       const TAtomValueItem* right) {
  switch (code) {
    case afoAdd:
      return Sum(left, right);
    case afoSubtract:
    case afoMultiply:
    case afoDivide:
      return Arithmetic(code, left, right);
    case afoEqual:
      return Logic(Comparison(left, right) == cmpEqual);
    case afoNotEqual:
      return Logic(Comparison(left, right) != cmpEqual);
    case afoGreater:
      return Logic(Comparison(left, right) == cmpGreater);
    case afoLess:
      return Logic(Comparison(left, right) == cmpLess);
    case afoGreaterEqual:
      // For two strings this is a mask test, not an ordering: "blue car" >= "CAR*bl" is true
      // because both pieces occur. "<=" is the same test with the mask on the left.
      if (IsString(left) && IsString(right)) return Logic(MatchMask(StringOf(left), StringOf(right)));
      // Tested as "not less", so any answer of Compare other than cmpLess counts as true.
      return Logic(Comparison(left, right) != cmpLess);
    case afoLessEqual:
      if (IsString(left) && IsString(right)) return Logic(MatchMask(StringOf(right), StringOf(left)));
      return Logic(Comparison(left, right) != cmpGreater);
    case afoNot:
      // Only the right child is read: the parser puts an empty operand on the left of a unary
      // operator.
      return Logic(!LogicOf(right));
    case afoAnd:
    case afoOr: {
      // Both sides are read, so a side without logic value fails whatever the other is.
      const bool a = LogicOf(left);
      const bool b = LogicOf(right);
      return Logic(code == afoAnd ? a && b : a || b);
    }
    default:
      return nullptr;
  }
}

void TAtomValueFormula::CalcItem(TCustomFormulaItem& item) {
  if (item.AType != fiOperation) return;
  TAtomValueItem& target = AsAtomItem(item);
  // All failures are raised before the target is touched, so the item then keeps its previous
  // value and class.
  if (item.Operation == nullptr) CalcFailure();
  std::unique_ptr<TAtomValue> value = Combine(item.Operation->Code, AtomChild(item.Left), AtomChild(item.Right));
  if (value == nullptr) CalcFailure();
  // The class has to be taken first, because the move on the next line leaves value empty.
  target.ValueClass = &value->AtomClass();
  target.SetValue(std::move(value));
}

TAtomValue* TAtomValueFormula::GetValue() {
  if (Root == nullptr) return nullptr;
  // Every call evaluates the tree again. When the root is an operation, that replaces its atom, so
  // a pointer from an earlier call must not be used afterwards.
  Calc();
  return AsAtomItem(*Root).Value.get();
}

// Recurses through operations and takes an operand's class from its item. Comparisons and logic
// answer TAtomLogic whatever their operand classes are, so CalcItem can still fail where this
// succeeds.
const TAtomClass* TAtomValueFormula::ResultClassOf(const TCustomFormulaItem* item) const {
  if (item == nullptr) return nullptr;
  if (item->AType != fiOperation) return AsAtomItem(*item).ValueClass;
  const TAtomClass* left = ResultClassOf(item->Left.get());
  const TAtomClass* right = ResultClassOf(item->Right.get());
  const TAtomClass& floatClass = TAtomFloat::StaticClass();
  const TAtomClass& stringClass = TAtomString::StaticClass();
  // An operation item without a record gets code 0, which no branch accepts, so it fails as it
  // does in CalcItem.
  const int32_t code = item->Operation != nullptr ? item->Operation->Code : 0;
  if (code == afoAdd) {
    if (left == &floatClass && right == &floatClass) return &floatClass;
    if (left == &stringClass || right == &stringClass) return &stringClass;
  } else if (code >= afoSubtract && code <= afoDivide) {
    if (left == &floatClass && right == &floatClass) return &floatClass;
  } else if (code >= afoEqual && code <= afoOr) {
    return &TAtomLogic::StaticClass();
  }
  CalcFailure();
}

const TAtomClass* TAtomValueFormula::GetResultClass() const {
  return ResultClassOf(Root.get());
}

bool TAtomValueFormula::MatchMask(std::string_view text, std::string_view mask) {
  if (MaskMatcher == nullptr) MaskMatcher = std::make_unique<TTextMaskMatch>();
  // One matcher serves every call, so the mask is set again before each match.
  MaskMatcher->SetMask(mask);
  return MaskMatcher->Match(text);
}

}  // namespace zn
