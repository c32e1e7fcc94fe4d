#include "script/library/FunctionRootContext.h"

#include <array>
#include <mutex>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/values/ScriptRun.h"

namespace zn {

namespace {

std::unique_ptr<TFuncUnitCustom> CreateSystemUnit() {
  return std::make_unique<TFuncUnitSystem>();
}

struct TSlots {
  std::mutex lock;
  // Guarded by lock. SYSTEM belongs to the language core and is always there.
  std::array<TFuncUnitFactory, kRootUnitSlotCount> factories{&CreateSystemUnit};
};

TSlots& Slots() {
  static TSlots slots;
  return slots;
}

}  // namespace

void SetRootUnitSlot(TRootUnitSlot slot, TFuncUnitFactory factory) {
  TSlots& slots = Slots();
  std::lock_guard<std::mutex> guard(slots.lock);
  slots.factories[static_cast<std::size_t>(slot)] = factory;
}

void InitRootScriptContext() {
  if (GetRootContext() != nullptr) throw EScript("Корневой контекст уже проинициализирован"_cp, 0);
  auto root = std::make_unique<TContext>(nullptr);
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->SetThreadSafe(true);
  {
    TSlots& slots = Slots();
    std::lock_guard<std::mutex> guard(slots.lock);
    for (TFuncUnitFactory factory : slots.factories)
      if (factory != nullptr) manager->Add(factory());
  }
  TFuncUnitMan* units = manager.get();
  SetUnitManager(*root, std::move(manager));
  TFuncUnitCustom* system = units->Find("SYSTEM");
  if (system == nullptr) throw Exception("Не найден модуль \"SYSTEM\""_cp);
  root->AddParent(&system->GetContext());
  root->SetReadOnly(true);
  SetRootContext(std::move(root));
}

}  // namespace zn
