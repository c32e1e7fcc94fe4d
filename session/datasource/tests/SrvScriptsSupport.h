// What the server data sources' script tests install for their life: a root script
// context with the SYSTEM and DB units (as a program's root set-up builds it), the
// parser joined to the run entry through a counter of its calls, and the engine the DB
// unit's transactions run in.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "script/FuncParser.h"
#include "script/FuncUnitSystem.h"
#include "script/db/FunctionUnitDB.h"
#include "script/db/tests/DBRootContext.h"
#include "script/values/ScriptRun.h"

namespace zn::test {

class TScriptingInstall {
 public:
  explicit TScriptingInstall(TTransactionEngineImpl& engine) {
    SetDBRootContext();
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

// Keeps what "funcs/shmem/ctx" names in the context of each call.
class TShMemProbe : public TSystemDecl {
  ZN_CLASS(TShMemProbe, TSystemDecl)

 public:
  TShMemProbe() {
    SetDecl("SHMEMPROBE", "", {});
    SetTypes(TValuePhys{vpkAny, ""}, TValuePhys{vpkAny, ""});
  }
  TValue* Execute(TContext& context, TParams&) override {
    auto* ref = dynamic_cast<TRefObjCustom*>(context.FindValue("funcs/shmem/ctx"));
    Seen.push_back(ref != nullptr ? ref->GetObj() : &Missing);
    return nullptr;
  }
  static inline std::vector<TObject*> Seen;
  static inline TObject Missing;
};

}  // namespace zn::test
