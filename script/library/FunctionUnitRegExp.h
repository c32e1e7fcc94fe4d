// The REGEXP unit: a regular expression compiled once into a script value, run on texts,
// and the whole match and its groups read back from the value's last run.
//
// A `TValueRegExp` owns one compiled expression together with the input and the groups
// of its last run, so every variable holding the value sees the same last result; a
// clone compiles the source again and starts without one. The expression is compiled
// when the value is made, so a broken one fails at NEW with the expression's own error
// (ERegExpr), which the script sees as its internal error.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/platform/RegExpr.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TValueRegExp : public TValue {
  ZN_CLASS(TValueRegExp, TValue)

 public:
  // Compiles the source; raises ERegExpr for a bad one.
  explicit TValueRegExp(std::string_view source);

  // "RX=<source>".
  std::string GetInfo() const override;
  // A new value over the same source, without the last result.
  TValue* Clone() const override;
  TValue* Evaluate(TContext& context) override;
  // One value of class "RegExp".
  void GetPhys(TContext& context, TValuePhys& phys) override;

  TRegExpr& Expression() { return expression_; }
  const TRegExpr& Expression() const { return expression_; }

 protected:
  ~TValueRegExp() override = default;

 private:
  TRegExpr expression_;
};

// The kind of a regular-expression value.
const TValuePhys& RegExpPhys();

// The groups a value gives: 0 the whole match, 1 .. 14 the bracketed groups.
inline constexpr int32_t kRegExpMatchCount = 15;

#define ZN_REGEXP_DECL(Name)                                      \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_REGEXP_DECL(TFD_RegExpNew)
ZN_REGEXP_DECL(TFD_RegExpExec)
ZN_REGEXP_DECL(TFD_RegExpMatch)

#undef ZN_REGEXP_DECL

class TFuncUnitRegExp : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitRegExp, TFuncUnitCustom)

 public:
  TFuncUnitRegExp() : TFuncUnitCustom("REGEXP") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitRegExp();

// Start-up: the unit's slot in the root context; the shutdown empties it.
void RegisterFunctionUnitRegExp();
void UnregisterFunctionUnitRegExp();

}  // namespace zn
