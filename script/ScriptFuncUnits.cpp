/*
 * Keeps one process-wide table of unit factories, indexed by the place of the class name in
 * kScriptFuncUnitClasses, and builds from it a fresh unit manager for a run's context. Entries are
 * filled or emptied under the table's lock; the builder copies them under the same lock and then
 * works on its copy. The parameter functions that the OMPARAMS unit registers carry only a number
 * and look up the run's parameter record through the context at each call.
 */
#include "script/ScriptFuncUnits.h"

#include <array>
#include <cctype>
#include <iterator>
#include <mutex>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "script/values/ScriptTree.h"

namespace zn {

namespace {

constexpr size_t kUnitCount = std::size(kScriptFuncUnitClasses);
constexpr int32_t kParamFunctions = 20;

struct TUnitTable {
  std::mutex lock;
  // Guarded by lock:
  std::array<TScriptFuncUnitFactory, kUnitCount> factories{};
};

TUnitTable& Table() {
  static TUnitTable table;
  return table;
}

// The mixed-case name of function N: its kind word and N.
std::string ParamFunctionName(int32_t number) {
  // For example, 7 falls in the range 6 to 10 and gives ParamNum7, which the constructor below
  // turns into PARAMNUM7.
  const char* kind = nullptr;
  if (number >= 1 && number <= 5)
    kind = "Str";
  else if (number >= 6 && number <= 10)
    kind = "Num";
  else if (number >= 11 && number <= 15)
    kind = "Date";
  else if (number >= 16 && number <= kParamFunctions)
    kind = "Logic";
  else
    CaseOutOfRange("AFuncNum");
  return "Param" + std::string(kind) + std::to_string(number);
}

}  // namespace

void SetScriptFuncUnit(std::string_view className, TScriptFuncUnitFactory factory) {
  for (size_t i = 0; i < kUnitCount; ++i) {
    if (kScriptFuncUnitClasses[i] != className) continue;
    TUnitTable& table = Table();
    std::lock_guard guard(table.lock);
    table.factories[i] = factory;
    return;
  }
  CaseOutOfRange("AClassName");
}

void BuildScriptFuncUnits(TContext& context, const TDeclaration*) {
  // Working on a copy lets the factories run with the lock released, so one that itself reaches
  // the table does not block on it.
  std::array<TScriptFuncUnitFactory, kUnitCount> factories{};
  {
    TUnitTable& table = Table();
    std::lock_guard guard(table.lock);
    factories = table.factories;
  }
  auto manager = std::make_unique<TFuncUnitMan>();
  for (TScriptFuncUnitFactory factory : factories)
    if (factory != nullptr) manager->Add(factory());
  // Taken before the move, which leaves the pointer null while the manager object itself stays
  // where it is.
  TFuncUnitMan& units = *manager;
  SetUnitManager(context, std::move(manager));
  for (std::string_view name : {"SYSTEM", "OMPARAMS"})
    if (TFuncUnitCustom* unit = units.Find(name)) context.AddParent(&unit->GetContext());
}

// --- OMPARAMS ------------------------------------------------------------------------

TFD_OMParamsParam::TFD_OMParamsParam(int32_t number) : number_(number) {
  std::string name = ParamFunctionName(number);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SetDecl(name, "Параметр, передаваемый функционалу объектной модели."_cp, {});
}

TValue* TFD_OMParamsParam::Execute(TContext& context, TParams&) {
  const auto* record = dynamic_cast<const TScriptGetParamRec*>(context.FindValue("funcs/omgetparams"));
  if (record == nullptr) throw EScript("Параметры функционала недоступны"_cp, 0);
  // Function 1 reads parameter 2 and function 20 reads parameter 21; a missing atom becomes a null
  // result, not an error.
  std::unique_ptr<TAtomValue> atom = record->ParamAtom(number_ + 1);
  return atom != nullptr ? new TValueAtom(std::move(atom)) : nullptr;
}

void TFuncUnitOMParamsString::RegisterFunctions(TContext& context) {
  for (int32_t n = 1; n <= kParamFunctions; ++n) RegisterFunction(context, std::make_unique<TFD_OMParamsParam>(n));
}

}  // namespace zn
