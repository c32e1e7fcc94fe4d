// The base of the engine tests' session contexts: nothing here executes actions or keeps
// metadata, so those operations raise; a test context answers the data it serves.
#pragma once

#include <memory>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omSessionContext.h"

namespace zn::test {

class TTestContextBase : public TSessionContext {
 public:
  [[noreturn]] static void Unused() { RaiseError("тестовый контекст: не используется"_cp); }
  bool ExecuteAction(TOMDataAction&) override { Unused(); }
  TDeclaration* GetDeclaration() const override { return nullptr; }
  void SetMetadata(std::unique_ptr<TMetaObj>, bool) override { Unused(); }
  std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj>, bool, bool&) override {
    Unused();
  }
  TDataEngine& DataEngine() const override { Unused(); }
  bool IsStateNumberOne() const override { return false; }
};

}  // namespace zn::test
