// The SYSTEM unit's operators and tests: logic, arithmetic on floats, strings and dates,
// minimum and maximum, the six comparisons, ISNIL, ISEMPTY and RANDOM.
//
// Two-operand functions share `TFD_BinaryFunction`: both operands are evaluated, a
// missing one becomes a null atom of the other's class, and the class's calculation makes
// the result from the two atoms. Arithmetic that has no result (a zero divisor, a number
// outside 64-bit integers where integers are taken) raises instead of trapping. Results
// that are plain numbers or logic values come from a per-thread free list (NewFloatValue
// and NewLogicValue, script/values/ScriptTree.h), so a loop of arithmetic does no heap
// work. Two operands that are values over
// exactly a float atom (TValue::HasFixedFloat) go straight to the float calculation, and
// a comparison of two such numbers compares them as the float atom does, without the
// general class checks.
#pragma once

#include <memory>

#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"

namespace zn {

class TAtomValue;
class TAtomFloat;

// The frame of the two-operand functions.
class TFD_BinaryFunction : public TSystemDecl {
  ZN_CLASS(TFD_BinaryFunction, TSystemDecl)

 public:
  TValue* Execute(TContext& context, TParams& params) override;
  TValue* ExecuteCall(TContext& context, TValueCall& node) override;
  void PrepareCall(TValueCall& node) override;
  // A new atom from the two atoms, both present.
  virtual std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) = 0;
  // Two float atoms: the result value (from the free lists), or nil when the general
  // calculation decides.
  virtual TValue* CalculateFloats(const TAtomFloat& a, const TAtomFloat& b);

 private:
  // The frame over the two operand nodes (either may be nil).
  TValue* Compute(TContext& context, TValue* nodeA, TValue* nodeB);
};

class TFD_CompareCustom : public TFD_BinaryFunction {
  ZN_CLASS(TFD_CompareCustom, TFD_BinaryFunction)

 public:
  TFD_CompareCustom();
  std::unique_ptr<TAtomValue> Calculate(const TAtomValue& a, const TAtomValue& b) override;
  TValue* CalculateFloats(const TAtomFloat& a, const TAtomFloat& b) override;
  // Two numbers give one of two logic values that live as long as the process, without a
  // reference of its own (owned false); anything else ExecuteCall's result.
  TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;

 protected:
  // Whether the comparison result (cmpLess, cmpEqual, cmpGreater) makes the test true.
  virtual bool Holds(uint8_t comparison) const = 0;

 private:
  // The two lasting logic values, false and true, looked up once.
  TValue* const* const lasting_;
};

// The comparison of two atoms of the same comparable class; Exception "Невозможно
// сравнить переданные аргументы: [A и B] "a" и "b"" otherwise.
uint8_t CompareScriptAtoms(const TAtomValue* a, const TAtomValue* b);

// The number truncated toward zero, when that is a 64-bit integer (false for NaN, the
// infinities and what lies outside). Below 2^53 it takes no switch of the x87 rounding
// mode, which costs a pipeline flush on some processors and would make an integer
// operation in a loop depend on where the code happens to lie.
bool TruncatedToInt64(long double number, int64_t& whole);

// Registers NOT to RANDOM, in the unit's order.
void RegisterOperatorFunctions(TContext& context);

}  // namespace zn
