// The fixture of the DS unit's tests: the server data-source fixture's engine, model and
// group, with the library's root context built by the program's own steps, the parser
// joined to the run entry and the DB unit's transactions in the fixture's engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Cp1251.h"
#include "script/FuncParser.h"
#include "script/db/FunctionUnitDB.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/values/ScriptRun.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {

// The library's root context, the parser and the DB unit's engine for the object's life.
class TLibraryInstall {
 public:
  explicit TLibraryInstall(TTransactionEngineImpl& engine) {
    SetRootUnitSlot(TRootUnitSlot::DB, &CreateFuncUnitDB);
    InitializeScriptLibrary();
    InitRootScriptContext();
    SetScriptParser([](TContext& context, std::string_view text) { return ParseScriptText(context, text); });
    SetDBTransactionEngine(&engine);
  }
  ~TLibraryInstall() {
    SetDBTransactionEngine(nullptr);
    SetScriptParser({});
    FreeRootContext();
    FinalizeScriptLibrary();
    SetRootUnitSlot(TRootUnitSlot::DB, nullptr);
  }
  TLibraryInstall(const TLibraryInstall&) = delete;
  TLibraryInstall& operator=(const TLibraryInstall&) = delete;
};

class DSUnitTest : public ServerDSTest {
 protected:
  void SetUp() override {
    ServerDSTest::SetUp();
    library_ = std::make_unique<TLibraryInstall>(Engine());
  }
  void TearDown() override {
    library_.reset();
    ServerDSTest::TearDown();
  }

  // Command 26 of the source with the text: "result " and the result's text ("<nil>" for
  // nothing), or "error " and the message.
  std::string Run26(TSrvDataSource& source, std::string_view text) {
    try {
      TValueRef result(source.EvalScript(text, nullptr));
      const auto* atom = dynamic_cast<const TValueAtomCustom*>(result.Get());
      if (atom == nullptr) return result ? "result (value)" : "result <nil>";
      return "result " + (atom->GetAtom() != nullptr ? atom->GetAtom()->GetAsString() : std::string("(no atom)"));
    } catch (const std::exception& e) {
      return std::string("error ") + e.what();
    }
  }

  std::unique_ptr<TLibraryInstall> library_;
};

}  // namespace zn::test
