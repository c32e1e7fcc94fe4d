#include "shell/scenario/ScenarioCorrect2.h"

#include <vector>

#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "shell/scenario/ScenarioConvertMap.h"
#include "shell/scenario/ScenarioCorrectCommon.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ScenarioCorrect2");

// 10 microseconds: the step between the orders of forms the convert map does not know.
constexpr double kOrderStep = 1.0 / 8640000000.0;

// An item waiting for deletion.
struct TResDelRec {
  TFREntryKind Kind;
  TFormKey Key;
};

// The form GUIDs of the type's declarations in the configuration; names that are no
// GUID's 32 hexadecimal digits are passed by.
std::vector<TGUID> FormGUIDs(TFRConfiguration& conf, int32_t idt) {
  std::vector<std::string> names;
  conf.Store->ListEntries(ekDecl, idt, names, conf.GUID);
  std::vector<TGUID> guids;
  for (const std::string& name : names) {
    TGUID guid;
    if (name.size() == 32 && HexToGUID(name, guid) == 16) guids.push_back(guid);
  }
  return guids;
}

// Copies the item to the new key and queues the old one; false when there is none.
bool MoveItem(TFRConfiguration& conf, TFREntryKind kind, const TFormKey& from,
              const TFormKey& to, std::vector<TResDelRec>& pending) {
  TCellPtr cell(conf.Store->ReadEntry(kind, from, conf.GUID));
  if (!cell) return false;
  conf.Store->WriteEntry(kind, to, conf.GUID, cell.get());
  pending.push_back({kind, from});
  return true;
}

void MoveForm(TFRConfiguration& conf, int32_t idt, const TC2MapRec& move,
              std::vector<TResDelRec>& pending) {
  TFRStoreCustom& store = *conf.Store;
  const TFormKey from = MakeFormKey(idt, move.OldGUID);
  const TFormKey to = MakeFormKey(idt, move.NewGUID);
  TCellPtr declCell(store.ReadEntry(ekDecl, from, conf.GUID));
  if (!declCell) {
    gLog.WriteOrByName("Декларация не получена"_cp);
    return;
  }
  TFormDecl decl;
  decl.ReadFromCell(declCell.get());
  decl.GUID = move.NewGUID;
  TCellPtr moved(decl.SaveToCell());
  store.WriteEntry(ekDecl, to, conf.GUID, moved.get());
  pending.push_back({ekDecl, from});
  if (!MoveItem(conf, ekHistory, from, to, pending))
    gLog.WriteOrByName("История формы не получена"_cp);
  if (!MoveItem(conf, ekRes, from, to, pending)) gLog.WriteOrByName("Ресурс формы не получен"_cp);
}

// The resource with every valid form address of a moved form naming its new GUID.
PCell RetargetFormAddrs(PCell resource, const TC2Map& overrides) {
  return ProcessFormValues(resource, [&](TCustomValue& value, PCell& result) {
    const auto* addr = dynamic_cast<const TOMFormAddr*>(&value);
    if (addr == nullptr || !TOMAddr::IsValid(addr)) return;
    if (const TC2MapRec* move = overrides.FindByOldGUID(addr->GUID)) {
      const TOMFormAddr retargeted(addr->IDT, move->NewGUID);
      result = SaveToCell(&retargeted);
    }
  });
}

void CorrectConfiguration(TFRConfiguration& conf) {
  if (conf.Version != 1) return;
  TCorrectGlobalConf& run = CorrectGlobalConf();
  if (!run.Override2) run.Override2 = BuildOverrideMap();
  const TC2Map& overrides = *run.Override2;
  const TDeclaration& declaration = *run.Declaration;
  TFRStoreCustom& store = *conf.Store;

  // Pass 1: the overriding forms move; their old items go only after the whole walk.
  std::vector<TResDelRec> pending;
  for (TType* type = nullptr; declaration.NextType(type);)
    for (const TGUID& guid : FormGUIDs(conf, type->IDT))
      if (const TC2MapRec* move = overrides.FindByOldGUID(guid))
        MoveForm(conf, type->IDT, *move, pending);
  for (const TResDelRec& item : pending) store.DeleteEntry(item.Kind, item.Key, conf.GUID);
  pending.clear();

  // Pass 2, over the forms as they now are: orders, and the addresses of moved forms.
  const TConvertMap& map = GetConvertMap();
  double stamp = Now();
  for (TType* type = nullptr; declaration.NextType(type);) {
    for (const TGUID& guid : FormGUIDs(conf, type->IDT)) {
      const TFormKey key = MakeFormKey(type->IDT, guid);
      double order;
      if (const TCVMapRec* rec = map.FindByGUID(guid)) {
        order = rec->IDF;
      } else {
        order = stamp;
        stamp += kOrderStep;
      }
      TCellPtr declCell(store.ReadEntry(ekDecl, key, conf.GUID));
      if (declCell) {
        TFormDecl decl;
        decl.ReadFromCell(declCell.get());
        if (decl.Order == 0) {
          decl.Order = order;
          TCellPtr ordered(decl.SaveToCell());
          store.WriteEntry(ekDecl, key, conf.GUID, ordered.get());
        }
      }
      TCellPtr resource(store.ReadEntry(ekRes, key, conf.GUID));
      if (!resource) {
        gLog.WriteOrByName("Ресурс формы не получен"_cp);
        continue;
      }
      TCellPtr retargeted(RetargetFormAddrs(resource.get(), overrides));
      store.WriteEntry(ekRes, key, conf.GUID, retargeted.get());
    }
  }

  conf.Version = 2;
  store.SaveConfiguration(conf);
  store.Pack();
}

}  // namespace

void CorrectScenario2() {
  TLongJob job("D48674074CB4482490F288997F7B22AE", "Коррект-ка сценария #2"_cp, ljkUnknown, 0, 0);
  TCorrectGlobalConf& run = CorrectGlobalConf();
  ForEachFormConfiguration([&run](TFRConfiguration& conf) {
    if (conf.Version == 1 || conf.Version == 2) run.Version2Pending = true;
    CorrectConfiguration(conf);
  });
  run.Correction2Walked = true;
}

void RegisterScenarioCorrect2() {
  gLog.Open();
}

void UnregisterScenarioCorrect2() {
  gLog.Close();
}

}  // namespace zn
