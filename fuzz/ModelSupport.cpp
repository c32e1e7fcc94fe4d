// The shared part of the object model's reader targets (see ModelSupport.h).
#include "fuzz/ModelSupport.h"

#include <array>
#include <memory>

#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/Script.h"
#include "script/values/ScriptRun.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn::fuzz {

namespace {

const std::array<const TAtomClass*, kAtomClassCount>& Classes() {
  static const std::array<const TAtomClass*, kAtomClassCount> classes = {
      &TAtomString::StaticClass(),  &TAtomFloat::StaticClass(), &TAtomDate::StaticClass(),
      &TAtomTime::StaticClass(),    &TAtomEvent::StaticClass(), &TAtomLogic::StaticClass(),
      &TAtomChar::StaticClass(),    &TAtomIndex::StaticClass(), &TAtomMonthOfYear::StaticClass(),
      &TAtomExternal::StaticClass()};
  return classes;
}

// The declaration of TypeOfClass: atomic types 1 to kAtomClassCount.
TDeclaration& Types() {
  static TDeclaration* declaration = [] {
    auto* d = new TDeclaration();
    for (const TAtomClass* atomClass : Classes()) {
      auto* type = new TType(d);
      type->Name = atomClass->Name;
      type->Kind = atomClass == &TAtomExternal::StaticClass() ? tkExternal : tkAtomic;
      type->SetAtomClass(atomClass);
      d->Types().Add(type);
    }
    return d;
  }();
  return *declaration;
}

// A root context holding the SYSTEM unit, read-only, as the script tests set it up.
void StartRootContext() {
  auto root = std::make_unique<TContext>(nullptr);
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->SetThreadSafe(true);
  manager->Add(std::make_unique<TFuncUnitSystem>());
  TFuncUnitMan* units = manager.get();
  SetUnitManager(*root, std::move(manager));
  root->AddParent(&units->Find("SYSTEM")->GetContext());
  root->SetReadOnly(true);
  SetRootContext(std::move(root));
}

}  // namespace

void StartModel() {
  static bool started = false;
  if (started) return;
  started = true;
  Start();
  // In the order in which a program starts them; they stay up until the process ends.
  InitializeEngineValues();
  InitializeDeclarations();
  InitializeStore();
  InitializeSessionTransport();
  InitializeEngine();
  InitializeFunctionals();
  InitializeStoreBlobs();
  InitializeScript();
  StartRootContext();
  (void)Types();
}

const TAtomClass& ClassAt(uint32_t n) {
  return *Classes()[n % kAtomClassCount];
}

TType* TypeOfClass(uint32_t n) {
  return Types().GetType(static_cast<int32_t>(n % kAtomClassCount) + 1);
}

}  // namespace zn::fuzz
