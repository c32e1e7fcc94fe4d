// What the server data sources' script tests install for their life: a root script
// context with the SYSTEM and DB units (as a program's root set-up builds it), the
// parser joined to the run entry through a counter of its calls, and the engine the DB
// unit's transactions run in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/FuncUnitSystem.h"
#include "script/db/FunctionUnitDB.h"
#include "script/values/ScriptRun.h"

namespace zn::test {

class TScriptingInstall {
 public:
  explicit TScriptingInstall(TTransactionEngineImpl& engine) {
    auto root = std::make_unique<TContext>(nullptr);
    auto manager = std::make_unique<TFuncUnitMan>();
    manager->SetThreadSafe(true);
    manager->Add(std::make_unique<TFuncUnitSystem>());
    manager->Add(CreateFuncUnitDB());
    TFuncUnitMan* units = manager.get();
    SetUnitManager(*root, std::move(manager));
    root->AddParent(&units->Find("SYSTEM")->GetContext());
    root->SetReadOnly(true);
    SetRootContext(std::move(root));
    Parses().store(0);
    SetScriptParser([](TContext& context, std::string_view text) {
      ++Parses();
      return ParseScriptText(context, text);
    });
    SetDBTransactionEngine(&engine);
  }
  ~TScriptingInstall() {
    SetDBTransactionEngine(nullptr);
    SetScriptParser({});
    FreeRootContext();
  }
  TScriptingInstall(const TScriptingInstall&) = delete;
  TScriptingInstall& operator=(const TScriptingInstall&) = delete;

  // The parser's calls since the install.
  static std::atomic<int32_t>& Parses() {
    static std::atomic<int32_t> count{0};
    return count;
  }
};

}  // namespace zn::test
