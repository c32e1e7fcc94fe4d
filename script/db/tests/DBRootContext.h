// The root script context of the tests that run scripts over the data: the SYSTEM and DB
// units under a thread-safe unit manager, the root standing on SYSTEM's context and
// read-only, as the program's root set-up builds it. Freed with FreeRootContext.
#pragma once

#include <memory>

#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/db/FunctionUnitDB.h"
#include "script/values/ScriptRun.h"

namespace zn::test {

// A test's own unit (nil: none) joins the two.
inline void SetDBRootContext(std::unique_ptr<TFuncUnitCustom> extra = nullptr) {
  auto root = std::make_unique<TContext>(nullptr);
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->SetThreadSafe(true);
  manager->Add(std::make_unique<TFuncUnitSystem>());
  manager->Add(CreateFuncUnitDB());
  if (extra) manager->Add(std::move(extra));
  TFuncUnitMan* units = manager.get();
  SetUnitManager(*root, std::move(manager));
  root->AddParent(&units->Find("SYSTEM")->GetContext());
  root->SetReadOnly(true);
  SetRootContext(std::move(root));
}

}  // namespace zn::test
