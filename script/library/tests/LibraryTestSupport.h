// What the library's unit tests share: the root context built by the program's own steps
// (the DB slot, the library's start-up, InitRootScriptContext) and undone afterwards, and
// runs of script texts in children of it, with the outcome as text.
//
// Outcomes are CP1251 texts: "result " and the result as ShowValue gives it,
// "EScript " or "EParse " and the message. A raw outcome calls the last statement's
// function straight, so that the error a function raises is seen before the call node
// turns it into the script's internal error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/FuncParser.h"
#include "script/db/FunctionUnitDB.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"

namespace zn::test {

// "USE LIST, STR, DATE; " before every text the helpers run.
inline const std::string kUseUnits = "USE LIST, STR, DATE; ";

// The program's script start-up for the life of the object.
class TLibraryRoot {
 public:
  TLibraryRoot() {
    SetRootUnitSlot(TRootUnitSlot::DB, &CreateFuncUnitDB);
    InitializeScriptLibrary();
    InitRootScriptContext();
  }
  ~TLibraryRoot() {
    FreeRootContext();
    FinalizeScriptLibrary();
    SetRootUnitSlot(TRootUnitSlot::DB, nullptr);
  }
  TLibraryRoot(const TLibraryRoot&) = delete;
  TLibraryRoot& operator=(const TLibraryRoot&) = delete;
};

// Parses the text in a child of the base and runs it in another; a new reference.
inline TValue* RunIn(TContext& base, std::string_view text) {
  TValueRef tree;
  {
    TContext parse(&base);
    tree.Reset(ParseScriptText(parse, text));
  }
  TContext run(&base);
  return RunScriptValue(run, *tree.Get(), text);
}

// A value as the tests show it: "<nil>" for nothing, "(empty)" for the empty value,
// "(no atom)" for an atom value without an atom, an atom's text, a list as "[a, b]".
inline std::string ShowValue(const TValue* value) {
  if (value == nullptr) return "<nil>";
  if (dynamic_cast<const TValueEmpty*>(value) != nullptr) return "(empty)";
  if (const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value))
    return atomValue->GetAtom() != nullptr ? atomValue->GetAtom()->GetAsString() : "(no atom)";
  if (const auto* list = dynamic_cast<const TValueListCustom*>(value)) {
    std::string text = "[";
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      TValueRef item(list->GetItem(i));
      if (i > 0) text += ", ";
      text += ShowValue(item.Get());
    }
    return text + "]";
  }
  return ValueInfoText(value);
}

inline std::string OutcomeIn(TContext& base, std::string_view text) {
  try {
    TValueRef result(RunIn(base, kUseUnits + std::string(text)));
    return "result " + ShowValue(result.Get());
  } catch (const EParse& e) {
    return "EParse " + e.Message();
  } catch (const EScript& e) {
    return "EScript " + e.Message();
  }
}

// The function of the text's last statement called straight in the run's context, after
// the statements before it ran there: "raised " and the message of what it raises, or
// "result " and the result shown.
inline std::string RawOutcomeIn(TContext& base, std::string_view text) {
  const std::string full = kUseUnits + std::string(text);
  TValueRef tree;
  {
    TContext parse(&base);
    tree.Reset(ParseScriptText(parse, full));
  }
  auto* block = dynamic_cast<TValueFunction*>(tree.Get());
  auto* statements = block != nullptr ? dynamic_cast<TValueListCustom*>(block->Params().Find("LIST")) : nullptr;
  if (statements == nullptr || statements->GetCount() == 0) return "no statements";
  TContext run(&base);
  const int32_t last = statements->GetCount() - 1;
  for (int32_t i = 0; i < last; ++i) {
    TValueRef statement(statements->GetItem(i));
    TValue::Release(statement->Evaluate(run));
  }
  TValueRef statement(statements->GetItem(last));
  auto* call = dynamic_cast<TValueFunction*>(statement.Get());
  if (call == nullptr) return "no call";
  try {
    TValueRef result(call->FindDecl(run).Execute(run, call->Params()));
    return "result " + ShowValue(result.Get());
  } catch (const std::exception& e) {
    return std::string("raised ") + e.what();
  }
}

// The fixture of tests that run texts in a child of the program's root context.
class LibraryTest : public testing::Test {
 protected:
  std::string Outcome(std::string_view text) { return OutcomeIn(*base_, text); }
  std::string RawOutcome(std::string_view text) { return RawOutcomeIn(*base_, text); }
  // The outcome of the text, which must be a result: the result shown.
  std::string Result(std::string_view text) {
    const std::string outcome = Outcome(text);
    EXPECT_EQ(outcome.rfind("result ", 0), 0u) << Cp1251ToUtf8(text) << " -> " << Cp1251ToUtf8(outcome);
    return outcome.rfind("result ", 0) == 0 ? outcome.substr(7) : outcome;
  }
  TValue* Run(std::string_view text) { return RunIn(*base_, kUseUnits + std::string(text)); }

  TLibraryRoot root_;
  std::unique_ptr<TContext> base_ = std::make_unique<TContext>(GetRootContext());
};

// A case of a table: a script and the outcome it must give.
struct TScriptCase {
  std::string Text;
  std::string Expected;
};

}  // namespace zn::test
