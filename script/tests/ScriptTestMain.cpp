// The script tests' main: the parser joins the run entry, and the root context is set up
// once with the SYSTEM unit, as the program's start-up does with every unit.
#include <gtest/gtest.h>

#include <memory>

#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/Script.h"
#include "script/tests/ScriptTestSupport.h"

namespace zn::test {

std::string ParsedStatement(std::string_view text) {
  TContext parse(GetRootContext());
  TValueRef tree(ParseScriptText(parse, text));
  auto* block = static_cast<TValueFunction*>(tree.Get());
  auto* list = dynamic_cast<TValueListCustom*>(block->Params().Find("LIST"));
  // A text of several statements, such as "1;;2" with its three items, comes back as the whole
  // block.
  if (list == nullptr || list->GetCount() != 1) return TreeText(tree.Get());
  TValueRef statement(list->GetItem(0));
  return TreeText(statement.Get());
}

TValue* RunText(std::string_view text, TContext* parent) {
  TContext* base = parent != nullptr ? parent : GetRootContext();
  TValueRef tree;
  {
    // The parse context ends before the run starts, so the run sees none of its definitions and
    // must make them itself by executing the tree.
    TContext parse(base);
    tree.Reset(ParseScriptText(parse, text));
  }
  TContext run(base);
  return RunScriptValue(run, *tree.Get(), text);
}

std::string RunToText(std::string_view text, TContext* parent) {
  // RunText hands over a reference, which the holder releases once the text is made.
  TValueRef result(RunText(text, parent));
  return ValueInfoText(result.Get());
}

}  // namespace zn::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  zn::InitializeScript();
  auto root = std::make_unique<zn::TContext>(nullptr);
  auto manager = std::make_unique<zn::TFuncUnitMan>();
  manager->SetThreadSafe(true);
  manager->Add(std::make_unique<zn::TFuncUnitSystem>());
  // The manager is moved away in the next step, so this pointer is the way left to reach it.
  zn::TFuncUnitMan* units = manager.get();
  zn::SetUnitManager(*root, std::move(manager));
  root->AddParent(&units->Find("SYSTEM")->GetContext());
  // Read-only comes last, since the root refuses writes from then on.
  root->SetReadOnly(true);
  zn::SetRootContext(std::move(root));
  // The code is kept so that the root context can be freed, and then the script core, before main
  // returns.
  const int code = RUN_ALL_TESTS();
  zn::FreeRootContext();
  zn::FinalizeScript();
  return code;
}
