/*
 * Computes the results of the script operators and of a few one-operand tests, and hands their
 * declarations to a context. A two-operand call goes from Execute, ExecuteCall or
 * ExecuteCallBorrowed into ComputeOperation, which evaluates A, then B, and tries the float route
 * first; other atoms go to the virtual Calculate, which picks a rule by the exact atom classes.
 * AND and OR stay outside that frame because they may leave B unevaluated. PrepareCall stores the
 * operand nodes in the call node, and the calls that find it prepared skip the lookup by name.
 * Operand references last until the operation's result is made.
 */
#include "script/SystemOperators.h"

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptCall.h"
#include "script/values/ScriptPooledValues.h"

namespace zn {

namespace {

// Matches the exact dynamic class, so an atom of a class derived from TAtom gives nil and the
// caller's float, string or date rule does not apply to it.
template <class TAtom>
[[gnu::always_inline]] inline const TAtom* AtomIf(const TAtomValue& atom) {
  return typeid(atom) == typeid(TAtom) ? static_cast<const TAtom*>(&atom) : nullptr;
}

// The atom of an evaluated operand; nil when the value is no atom value. The common
// kinds (the parser's constants, the numbers and logic values of the operators) keep
// their atom where it is read without a call.
[[gnu::always_inline]] inline const TAtomValue* OperandAtom(const TValue* value) {
  // Nil stands here both for a missing value and for one without an atom; ComputeOperation tells
  // the two apart by testing the operand itself.
  if (value == nullptr) return nullptr;
  if (value->HasFixedAtom()) return static_cast<const TValueAtomCustom*>(value)->FixedAtom();
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  return atomValue != nullptr ? atomValue->GetAtom() : nullptr;
}

// The float atom of a value with HasFixedFloat.
[[gnu::always_inline]] inline const TAtomFloat& FloatOf(const TValue* value) {
  // The casts are unchecked, so HasFixedFloat must have been tested on this very value first.
  return *static_cast<const TAtomFloat*>(static_cast<const TValueAtomCustom*>(value)->FixedAtom());
}

// The comparison of two float atoms, as TAtomValue::Compare of them: both are exactly
// TAtomFloat, so the class check passes and the comparison is the float's own.
[[gnu::always_inline]] inline uint8_t CompareFloats(const TAtomFloat& a, const TAtomFloat& b) {
  // The qualified name calls the float's comparison directly instead of through virtual dispatch.
  return a.TAtomFloat::CompareData(b);
}

// Whether evaluating the node runs no script code: nil, or a constant of the tree that
// evaluates to itself.
[[gnu::always_inline]] inline bool Inert(const TValue* node) {
  // This must stay in step with the in-place branch of TOperand: a node reported inert here must
  // not be evaluated there, since a borrowed A may be waiting while B is taken.
  return node == nullptr || (node->Constant && node->HasFixedAtom());
}

// An operand's value for the length of one operation, which keeps no operand. A
// constant of the tree that evaluates to itself is used in place: the tree outlives the
// operation. A call node's value may come borrowed (TValueCall::EvaluateBorrowed) when
// no script code runs between its evaluation and the operation (mayBorrow). Anything
// else is evaluated into a reference that goes with the operand.
class TOperand {
 public:
  // The three sources are tried from cheapest to dearest, and owned_ records whether a reference
  // has to be given back. A nil node leaves the value nil and nothing owned.
  [[gnu::always_inline]] TOperand(TValue* node, TContext& context, bool mayBorrow) {
    if (node == nullptr) return;
    if (node->Constant && node->HasFixedAtom()) {
      value_ = node;
      return;
    }
    if (mayBorrow && node->IsCallNode()) {
      // The callee writes owned_ by reference: true when it made a value for this operand, false
      // when it lent one that must not be released here.
      value_ = static_cast<TValueCall*>(node)->EvaluateBorrowed(context, owned_);
      return;
    }
    value_ = node->Evaluate(context);
    owned_ = true;
  }
  ~TOperand() {
    // A constant of the tree or a lent value is skipped, because releasing it would drop a
    // reference that belongs to someone else.
    if (owned_) TValue::Release(value_);
  }
  // A copy would release the same reference a second time.
  TOperand(const TOperand&) = delete;
  TOperand& operator=(const TOperand&) = delete;

  // The pointer is good only while the operand lives, so a result must not keep it.
  TValue* Get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  TValue* value_ = nullptr;
  bool owned_ = false;
};

}  // namespace

// Works on the magnitude and puts the sign back, which makes the cut go toward zero on both sides:
// 2.5 gives 2 and -2.5 gives -2. The output is written only when the answer is true.
bool TruncatedToInt64(long double number, int64_t& whole) {
  const long double magnitude = number < 0 ? -number : number;
  if (magnitude < 9007199254740992.0L) {
    // Below 2^53 the nearest double lies between the two whole numbers around the
    // number, so its truncation is the number's or one more, which the exact comparison
    // tells.
    auto cut = static_cast<int64_t>(static_cast<double>(magnitude));
    // A number just below 3, closer to it than a double can tell, becomes 3.0 in the cast; 3 is
    // then greater than the magnitude, and the step down gives the right 2.
    if (static_cast<long double>(cut) > magnitude) --cut;
    whole = number < 0 ? -cut : cut;
    return true;
  }
  const long double truncated = std::trunc(number);
  // The lower bound belongs to the range and the upper does not, as 2^63 is one more than the
  // largest 64-bit integer. The test is written as a negation so that NaN, for which both
  // comparisons are false, is refused too.
  if (!(truncated >= -9223372036854775808.0L && truncated < 9223372036854775808.0L)) return false;
  whole = static_cast<int64_t>(truncated);
  return true;
}

namespace {

// Truncated toward zero to a 64-bit integer; a value outside (NaN and infinities too)
// raises.
int64_t TruncToInt64(long double number) {
  int64_t whole = 0;
  if (TruncatedToInt64(number, whole)) return whole;
  throw EScriptMathError("Invalid floating point operation");
}

// A day number moved by whole days; a date outside the day numbers raises.
std::unique_ptr<TAtomValue> MovedDate(const TAtomDate& date, long double days) {
  // The sum is signed and 64 bits wide so that a move below day 0 shows as a negative number
  // instead of wrapping. The fraction of the days is dropped before adding: day 10 moved by 2.9 is
  // day 12, and moved by -2.9 it is day 8.
  const int64_t moved = static_cast<int64_t>(date.GetValue()) + TruncToInt64(days);
  if (moved < 0 || moved > std::numeric_limits<uint32_t>::max())
    throw EScriptMathError("Invalid floating point operation");
  return TAtomDate::CreateValue(static_cast<uint32_t>(moved));
}

// The text needs two string places, filled with A and then B. Since it does not return, a
// Calculate may end with this call and give no result after it.
[[noreturn]] void Unsupported(std::string_view text, const TAtomValue& a, const TAtomValue& b) {
  throw Exception(Format(text, {a.GetAsString(), b.GetAsString()}));
}

// This and the two functions below build their type description on first use and then hand out the
// same object, so the declarations can take it by reference.
const TValuePhys& FloatPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomFloat");
  return phys;
}
const TValuePhys& LogicPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomLogic");
  return phys;
}
const TValuePhys& AnyAtomPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom);
  return phys;
}

// A two-operand function: its name, description and types.
template <class TBase>
class TOperatorDecl : public TBase {
 public:
  // The parameter names set here are the ones PrepareCall and Execute search for, so a rename has
  // to be made in all three places.
  TOperatorDecl(std::string_view name, std::string_view description, const TValuePhys& operand,
                const TValuePhys& result) {
    this->SetDecl(name, description, {"A", "B"});
    this->SetTypes(operand, result);
  }
};

// --- Arithmetic ------------------------------------------------------------------------------

class TFD_Add : public TOperatorDecl<TFD_BinaryFunction> {
  ZN_CLASS(TFD_Add, TFD_BinaryFunction)

 public:
  TFD_Add() : TOperatorDecl("ADD", "Сумма A и B"_cp, AnyAtomPhys(), AnyAtomPhys()) {}
  TValue* CalculateFloats(const TAtomFloat& a, const TAtomFloat& b) override {
    return NewPooledFloat(a.GetValue() + b.GetValue());
  }
  // The order of the rules decides the result. Two floats add and two strings join; a float and a
  // string join as text in either order; a date followed by a float moves by that many days. After
  // that, a string as A joins with the text of any other atom, while the mirrored cases, such as a
  // date followed by a string or a float followed by a date, raise.
  std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) override {
    const auto* fa = AtomIf<TAtomFloat>(a);
    const auto* fb = AtomIf<TAtomFloat>(b);
    if (fa != nullptr && fb != nullptr) return TAtomFloat::CreateValue(fa->GetValue() + fb->GetValue());
    const auto* sa = AtomIf<TAtomString>(a);
    const auto* sb = AtomIf<TAtomString>(b);
    if (sa != nullptr && sb != nullptr) return TAtomString::CreateValue(sa->GetValue() + sb->GetValue());
    if ((sa != nullptr && fb != nullptr) || (fa != nullptr && sb != nullptr))
      return TAtomString::CreateValue(a.GetAsString() + b.GetAsString());
    if (const auto* date = AtomIf<TAtomDate>(a); date != nullptr && fb != nullptr)
      return MovedDate(*date, fb->GetValue());
    if (sa != nullptr) return TAtomString::CreateValue(a.GetAsString() + b.GetAsString());
    Unsupported("Невозможно суммировать переданные аргументы: \"%s\" и \"%s\""_cp, a, b);
  }
};

class TFD_Sub : public TOperatorDecl<TFD_BinaryFunction> {
  ZN_CLASS(TFD_Sub, TFD_BinaryFunction)

 public:
  TFD_Sub() : TOperatorDecl("SUB", "Разность двух чисел A и B."_cp, FloatPhys(), FloatPhys()) {}
  TValue* CalculateFloats(const TAtomFloat& a, const TAtomFloat& b) override {
    return NewPooledFloat(a.GetValue() - b.GetValue());
  }
  std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) override {
    const auto* fa = AtomIf<TAtomFloat>(a);
    const auto* fb = AtomIf<TAtomFloat>(b);
    if (fa != nullptr && fb != nullptr) return TAtomFloat::CreateValue(fa->GetValue() - fb->GetValue());
    const auto* da = AtomIf<TAtomDate>(a);
    // Both day numbers are widened before subtracting, since they are unsigned: day 5 minus day 8
    // gives -3 days and does not wrap.
    if (const auto* db = AtomIf<TAtomDate>(b); da != nullptr && db != nullptr)
      return TAtomFloat::CreateValue(static_cast<long double>(da->GetValue()) -
                                     static_cast<long double>(db->GetValue()));
    // Subtracting days is moving by the negated count, so the range check of MovedDate holds here
    // as well. A float minus a date has no rule and raises.
    if (da != nullptr && fb != nullptr) return MovedDate(*da, -fb->GetValue());
    Unsupported("Невозможно вычислить разность над переданными аргументами: \"%s\" и \"%s\""_cp, a, b);
  }
};

// Float with float only.
template <class TOp>
class TFloatOperator : public TOperatorDecl<TFD_BinaryFunction> {
 public:
  TFloatOperator(std::string_view name, std::string_view description, std::string_view error)
      : TOperatorDecl(name, description, FloatPhys(), FloatPhys()), error_(error) {}
  // The answer is a value or an exception, not nil, so in ComputeOperation two present floats end
  // here. Calculate sees two floats there only when one of them stands in for a missing operand.
  TValue* CalculateFloats(const TAtomFloat& a, const TAtomFloat& b) override {
    return NewPooledFloat(TOp::Apply(a.GetValue(), b.GetValue()));
  }
  std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) override {
    const auto* fa = AtomIf<TAtomFloat>(a);
    const auto* fb = AtomIf<TAtomFloat>(b);
    if (fa == nullptr || fb == nullptr) Unsupported(error_, a, b);
    return TAtomFloat::CreateValue(TOp::Apply(fa->GetValue(), fb->GetValue()));
  }

 private:
  // An owned copy, so the text passed to the constructor need not outlive it.
  const std::string error_;
};

struct TMulOp {
  static long double Apply(long double a, long double b) { return a * b; }
};
struct TDivOp {
  static long double Apply(long double a, long double b) {
    // The test also catches negative zero, which compares equal to 0.
    if (b == 0) throw EScriptMathError("Floating point division by zero");
    return a / b;
  }
};
struct TModOp {
  static long double Apply(long double a, long double b) {
    // Both operands are cut to whole numbers before the division: 7.9 and 3.5 give 7 % 3 = 1. A
    // divisor such as 0.5 therefore becomes 0 and raises. The remainder takes the sign of the
    // dividend, so -7 and 3 give -1.
    const int64_t dividend = TruncToInt64(a);
    const int64_t divisor = TruncToInt64(b);
    if (divisor == 0) throw EScriptMathError("Division by zero");
    // The one quotient outside 64 bits; its remainder is 0.
    if (divisor == -1) return 0;
    return static_cast<long double>(dividend % divisor);
  }
};

// MAX and MIN: a clone of A when the comparison gives the side's result, else of B.
class TFD_MaxMin : public TOperatorDecl<TFD_BinaryFunction> {
 public:
  TFD_MaxMin(std::string_view name, std::string_view description, uint8_t takeA)
      : TOperatorDecl(name, description, FloatPhys(), FloatPhys()), takeA_(takeA) {}
  std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) override {
    // MAX takes A on cmpGreater and MIN on cmpLess, so equal operands give a clone of B. For MAX
    // of 3 and 5 the comparison is cmpLess, which is not cmpGreater, and 5 is cloned. Cloning
    // leaves the result independent of operands that are released after the operation.
    // CalculateFloats is not overridden, so floats come this way too.
    return TAtomValue::Clone(TAtomValue::Compare(&a, &b) == takeA_ ? &a : &b);
  }

 private:
  const uint8_t takeA_;
};

// Makes a concrete class whose constructor takes no arguments out of a configurable base.
// Everything after Base is passed on to the base's constructor; Base itself is a single macro
// argument, so a template base with a comma between its own arguments would be split.
#define ZN_NAMED_DECL(Name, Base, ...)        \
  class Name : public Base {                  \
    ZN_CLASS(Name, TFunctionDecl)             \
                                              \
   public:                                    \
    Name() : Base(__VA_ARGS__) {}             \
  };

// The last argument of MAX and MIN is the result of comparing A with B for which A is taken.
ZN_NAMED_DECL(TFD_Mul, TFloatOperator<TMulOp>, "MUL", "Произведение двух чисел"_cp,
              "Невозможно перемножить переданные аргументы: \"%s\" и \"%s\""_cp)
ZN_NAMED_DECL(TFD_Div, TFloatOperator<TDivOp>, "DIV", "Деление двух чисел"_cp,
              "Невозможно разделить переданные аргументы: \"%s\" и \"%s\""_cp)
ZN_NAMED_DECL(TFD_Mod, TFloatOperator<TModOp>, "MOD", "Остаток от деления чисел"_cp,
              "Невозможно разделить переданные аргументы: \"%s\" и \"%s\""_cp)
ZN_NAMED_DECL(TFD_Max, TFD_MaxMin, "MAX", "Максимум двух чисел"_cp, cmpGreater)
ZN_NAMED_DECL(TFD_Min, TFD_MaxMin, "MIN", "Минимум двух чисел"_cp, cmpLess)

// --- Comparisons --------------------------------------------------------------------------

template <bool (*Test)(uint8_t)>
class TComparison : public TFD_CompareCustom {
 public:
  TComparison(std::string_view name, std::string_view description) {
    SetDecl(name, description, {"A", "B"});
    SetTypes(AnyAtomPhys(), LogicPhys());
  }

 protected:
  // Test is a template argument, so each comparison is a class of its own and needs no field for
  // its rule.
  bool Holds(uint8_t comparison) const override { return Test(comparison); }
};

bool IsEqual(uint8_t c) { return c == cmpEqual; }
bool IsNotEqual(uint8_t c) { return c != cmpEqual; }
bool IsLess(uint8_t c) { return c == cmpLess; }
// With three possible results, "not greater" is the same as less or equal; IsMoreEqual uses the
// mirrored test.
bool IsLessEqual(uint8_t c) { return c != cmpGreater; }
bool IsMore(uint8_t c) { return c == cmpGreater; }
bool IsMoreEqual(uint8_t c) { return c != cmpLess; }

ZN_NAMED_DECL(TFD_Equal, TComparison<IsEqual>, "EQUAL", "Равенство двух значений"_cp)
ZN_NAMED_DECL(TFD_NotEqual, TComparison<IsNotEqual>, "NOTEQUAL", "Неравенство двух значений"_cp)
ZN_NAMED_DECL(TFD_Less, TComparison<IsLess>, "LESS", "Значение A меньше B"_cp)
ZN_NAMED_DECL(TFD_LessEqual, TComparison<IsLessEqual>, "LESSEQUAL", "Значение A меньше или равно B"_cp)
ZN_NAMED_DECL(TFD_More, TComparison<IsMore>, "MORE", "Значение A больше B"_cp)
ZN_NAMED_DECL(TFD_MoreEqual, TComparison<IsMoreEqual>, "MOREEQUAL", "Значение A больше или равно B"_cp)

// --- One-operand functions and tests ----------------------------------------------------------

// AND and OR: B is evaluated only when A leaves the result open.
template <bool kDecidedBy>
class TLogicOperatorOf : public TSystemDecl {
 public:
  TLogicOperatorOf(std::string_view name, std::string_view description) {
    SetDecl(name, description, {"A", "B"});
    SetTypes(LogicPhys(), LogicPhys());
  }
  // The value that settles the result is false for AND and true for OR. When A does not settle it,
  // the result is simply the logic value of B: AND with A true gives whatever B is. The inner
  // block lets go of A before B is evaluated.
  TValue* Execute(TContext& context, TParams& params) override {
    {
      TValueRef a(EvaluateParam(params, "A", context));
      if (ScriptValueBool(a.Get()) == kDecidedBy) return NewLogicValue(kDecidedBy);
    }
    TValueRef b(EvaluateParam(params, "B", context));
    return NewLogicValue(ScriptValueBool(b.Get()));
  }
};


ZN_NAMED_DECL(TFD_And, TLogicOperatorOf<false>, "AND", "Логическое \"И\""_cp)
ZN_NAMED_DECL(TFD_Or, TLogicOperatorOf<true>, "OR", "Логическое \"ИЛИ\""_cp)

class TFD_Not : public TSystemDecl {
  ZN_CLASS(TFD_Not, TSystemDecl)

 public:
  TFD_Not() {
    SetDecl("NOT", "Логическое \"НЕ\""_cp, {"VAL"});
    SetTypes(LogicPhys(), LogicPhys());
  }
  TValue* Execute(TContext& context, TParams& params) override {
    TValueRef value(EvaluateParam(params, "VAL", context));
    return NewLogicValue(!ScriptValueBool(value.Get()));
  }
};

class TFD_Neg : public TSystemDecl {
  ZN_CLASS(TFD_Neg, TSystemDecl)

 public:
  TFD_Neg() {
    SetDecl("NEG", "Отрицание (минус)"_cp, {"VAL"});
    SetTypes(FloatPhys(), FloatPhys());
  }
  TValue* Execute(TContext& context, TParams& params) override {
    TValueRef value(EvaluateParam(params, "VAL", context));
    return NewFloatValue(-ScriptValueFloat(value.Get()));
  }
};

class TFD_IsNil : public TSystemDecl {
  ZN_CLASS(TFD_IsNil, TSystemDecl)

 public:
  TFD_IsNil() {
    SetDecl("ISNIL", "Проверка на nil значения VALUE"_cp, {"VALUE"});
    SetTypes(PhysOf(vpkAny), LogicPhys());
  }
  TValue* Execute(TContext& context, TParams& params) override {
    TValueRef value(EvaluateParam(params, "VALUE", context));
    // Tests the value, not its atom: an atom value whose atom is null is not nil here, although
    // ISEMPTY calls it empty.
    return NewLogicValue(!value);
  }
};

class TFD_IsEmpty : public TSystemDecl {
  ZN_CLASS(TFD_IsEmpty, TSystemDecl)

 public:
  TFD_IsEmpty() {
    SetDecl("ISEMPTY",
            "Проверка на пустоту значения VALUE. Для чисел = 0, для строк - пустая строка, для "
            "списков - отсутствие элементов, для ссылок - пустой указатель."_cp,
            {"VALUE"});
    SetTypes(PhysOf(vpkAny), LogicPhys());
  }
  // Nil is settled first, then atoms, then lists by their count; a value of another kind raises.
  // For an atom value, a missing atom and a null atom both count as empty, and the missing one has
  // to be tested before the atom is asked anything.
  TValue* Execute(TContext& context, TParams& params) override {
    TValueRef value(EvaluateParam(params, "VALUE", context));
    if (!value) return NewLogicValue(true);
    if (const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get())) {
      const TAtomValue* atom = atomValue->GetAtom();
      return NewLogicValue(atom == nullptr || atom->IsNull() || atom->GetIsEmpty());
    }
    if (const auto* list = dynamic_cast<const TValueListCustom*>(value.Get()))
      return NewLogicValue(list->GetCount() == 0);
    throw EScript("Ожидалось атомарное значение или список"_cp, 0);
  }
};

class TFD_Random : public TSystemDecl {
  ZN_CLASS(TFD_Random, TSystemDecl)

 public:
  TFD_Random() {
    SetDecl("RANDOM", "Random", {"RANGE"});
    SetTypes(FloatPhys(), FloatPhys());
  }
  TValue* Execute(TContext& context, TParams& params) override {
    // The range is cut to a whole number, so 6.9 gives results from 0 to 5. The default of 0 for
    // RANGE leads to the result 0.
    const int64_t range = TruncToInt64(GetParamAsFloat(params, context, "RANGE", 0));
    // This must come before the distribution is made, whose upper bound may not lie below its
    // lower one.
    if (range <= 0) return NewFloatValue(0);
    // Each thread seeds its own generator on first use and keeps it, so calls need no lock and do
    // not start the sequence again.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int64_t> pick(0, range - 1);
    return NewFloatValue(static_cast<long double>(pick(generator)));
  }
};

}  // namespace

// --- The frame -----------------------------------------------------------------------------

TValue* TFD_BinaryFunction::CalculateFloats(const TAtomFloat&, const TAtomFloat&) {
  return nullptr;
}

// Slot 0 is A and slot 1 is B, the order in which ExecuteCall and ExecuteCallBorrowed read them.
// The slots hold the nodes found now, so parameters replaced later would not be noticed while
// Prepared stays true.
void TFD_BinaryFunction::PrepareCall(TValueCall& node) {
  node.Slots[0] = node.Params().Find("A");
  node.Slots[1] = node.Params().Find("B");
  node.Prepared = true;
}

namespace {

// The frame of the two-operand functions over the operand nodes; two numbers go to
// floats, which answers the result or nil to leave it to the general calculation.
template <class TFloats>
[[gnu::always_inline]] inline TValue* ComputeOperation(TFD_BinaryFunction& function, TContext& context,
                                                       TValue* nodeA, TValue* nodeB, TFloats floats) {
  // Nothing runs between the last operand's evaluation and the operation, nor between
  // the first's and the operation when the last is inert.
  const TOperand a(nodeA, context, Inert(nodeB));
  // Declared after A, so it is also evaluated after A. Both operands are released when the
  // function returns, by which time the result exists and no longer needs them.
  const TOperand b(nodeB, context, true);
  // Two numbers, told by the values' own note of their atom's class.
  if (a && b && a.Get()->HasFixedFloat() && b.Get()->HasFixedFloat())
    if (TValue* result = floats(FloatOf(a.Get()), FloatOf(b.Get()))) return result;
  // Two missing operands give nil for every function of this frame, the comparisons included:
  // EQUAL of two nils is nil, not true.
  if (!a && !b) return nullptr;
  const TAtomValue* atomA = OperandAtom(a.Get());
  const TAtomValue* atomB = OperandAtom(b.Get());
  if ((a && atomA == nullptr) || (b && atomB == nullptr))
    throw Exception("В операцию переданы неподдерживаемые операнды"_cp);
  if (atomA != nullptr && atomB != nullptr) {
    const auto* fa = AtomIf<TAtomFloat>(*atomA);
    const auto* fb = AtomIf<TAtomFloat>(*atomB);
    if (fa != nullptr && fb != nullptr)
      if (TValue* result = floats(*fa, *fb)) return result;
    return new TValueAtom(function.Calculate(*atomA, *atomB));
  }
  // The missing operand: a null atom of the other's class.
  std::unique_ptr<TAtomValue> stand = (atomA != nullptr ? atomA : atomB)->AtomClass().Create();
  return new TValueAtom(atomA != nullptr ? function.Calculate(*atomA, *stand)
                                         : function.Calculate(*stand, *atomB));
}

// The two logic values a comparison of numbers answers without a reference of its own:
// made once and never freed.
TValue* const* LastingLogicValues() {
  // The position is the logic value itself, false at 0 and true at 1, which ExecuteCallBorrowed
  // relies on when it indexes the array.
  static TValue* const kValues[2] = {new TValueAtom(TAtomLogic::CreateValue(false)),
                                     new TValueAtom(TAtomLogic::CreateValue(true))};
  return kValues;
}

}  // namespace

TValue* TFD_BinaryFunction::Compute(TContext& context, TValue* nodeA, TValue* nodeB) {
  return ComputeOperation(*this, context, nodeA, nodeB,
                          [this](const TAtomFloat& a, const TAtomFloat& b) { return CalculateFloats(a, b); });
}

// Finds the operands by name on each call; this is the way for a node that was not prepared.
TValue* TFD_BinaryFunction::Execute(TContext& context, TParams& params) {
  return Compute(context, params.Find("A"), params.Find("B"));
}

TValue* TFD_BinaryFunction::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  return ComputeOperation(*this, context, node.Slots[0], node.Slots[1],
                          [this](const TAtomFloat& a, const TAtomFloat& b) { return CalculateFloats(a, b); });
}

uint8_t CompareScriptAtoms(const TAtomValue* a, const TAtomValue* b) {
  // Looks at one atom only, which is enough because the condition below has by then required both
  // to be of the same class.
  const auto comparable = [](const TAtomValue* atom) {
    const std::type_info& type = typeid(*atom);
    return type == typeid(TAtomFloat) || type == typeid(TAtomString) || type == typeid(TAtomLogic) ||
           type == typeid(TAtomEvent) || type == typeid(TAtomDate) || type == typeid(TAtomTime) ||
           type == typeid(TAtomDataAddr);
  };
  // The nil tests must come first, as typeid of a dereferenced null pointer throws
  // std::bad_typeid. No conversion is tried: a float against a string raises, even when the text
  // is a number.
  if (a == nullptr || b == nullptr || typeid(*a) != typeid(*b) || !comparable(a))
    throw Exception(Format("Невозможно сравнить переданные аргументы: [%s и %s] \"%s\" и \"%s\""_cp,
                           {a != nullptr ? a->ClassName() : std::string_view("nil"),
                            b != nullptr ? b->ClassName() : std::string_view("nil"),
                            a != nullptr ? a->GetAsString() : std::string(),
                            b != nullptr ? b->GetAsString() : std::string()}));
  return TAtomValue::Compare(a, b);
}

// Fetching the pair once per declaration spares each comparison the check of the function's
// static.
TFD_CompareCustom::TFD_CompareCustom() : lasting_(LastingLogicValues()) {}

std::unique_ptr<TAtomValue> TFD_CompareCustom::Calculate(const TAtomValue& a, const TAtomValue& b) {
  return TAtomLogic::CreateValue(Holds(CompareScriptAtoms(&a, &b)));
}

// Unlike the borrowed route, this gives a value with a reference that the caller must release.
TValue* TFD_CompareCustom::CalculateFloats(const TAtomFloat& a, const TAtomFloat& b) {
  return NewLogicValue(Holds(CompareFloats(a, b)));
}

// Owned starts as true and so holds for the unprepared call and for everything the general
// calculation makes; only the float route below turns it off.
TValue* TFD_CompareCustom::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (!node.Prepared) return Execute(context, node.Params());
  return ComputeOperation(*this, context, node.Slots[0], node.Slots[1],
                          [&](const TAtomFloat& a, const TAtomFloat& b) {
                            // For 3 LESS 5 the comparison is cmpLess, Holds answers true, and the
                            // value at position 1 is lent out.
                            TValue* result = lasting_[Holds(CompareFloats(a, b)) ? 1 : 0];
                            // Without this the caller would release a lasting value that is shared
                            // by all comparisons.
                            owned = false;
                            return result;
                          });
}

// Each constructor has already set the name, parameters and types, so registering only passes the
// ownership of a finished declaration on.
void RegisterOperatorFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_Not>());
  RegisterFunction(context, std::make_unique<TFD_Neg>());
  RegisterFunction(context, std::make_unique<TFD_Add>());
  RegisterFunction(context, std::make_unique<TFD_Sub>());
  RegisterFunction(context, std::make_unique<TFD_Mul>());
  RegisterFunction(context, std::make_unique<TFD_Max>());
  RegisterFunction(context, std::make_unique<TFD_Min>());
  RegisterFunction(context, std::make_unique<TFD_Div>());
  RegisterFunction(context, std::make_unique<TFD_Mod>());
  RegisterFunction(context, std::make_unique<TFD_And>());
  RegisterFunction(context, std::make_unique<TFD_Or>());
  RegisterFunction(context, std::make_unique<TFD_Equal>());
  RegisterFunction(context, std::make_unique<TFD_NotEqual>());
  RegisterFunction(context, std::make_unique<TFD_Less>());
  RegisterFunction(context, std::make_unique<TFD_LessEqual>());
  RegisterFunction(context, std::make_unique<TFD_More>());
  RegisterFunction(context, std::make_unique<TFD_MoreEqual>());
  RegisterFunction(context, std::make_unique<TFD_IsNil>());
  RegisterFunction(context, std::make_unique<TFD_IsEmpty>());
  RegisterFunction(context, std::make_unique<TFD_Random>());
}

}  // namespace zn
