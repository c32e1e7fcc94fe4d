#include "shell/scenario/ScenarioCorrect3.h"

#include "foundation/ExtCells.h"
#include "foundation/LongJobs.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "shell/scenario/ScenarioCorrectCommon.h"

namespace zn {

namespace {

// Replaces a GUID of a moved form by the form's new GUID; true when it did.
bool Retarget(TGUID& guid, const TC2Map& overrides) {
  if (IsEmptyGUID(guid)) return false;
  const TC2MapRec* move = overrides.FindByOldGUID(guid);
  if (move == nullptr) return false;
  guid = move->NewGUID;
  return true;
}

void CorrectConfiguration(TFRConfiguration& conf) {
  if (conf.Version != 2) return;
  TCorrectGlobalConf& run = CorrectGlobalConf();
  if (!run.Override3) run.Override3 = BuildOverrideMap();
  const TC2Map& overrides = *run.Override3;
  TFRStoreCustom& store = *conf.Store;
  for (TType* type = nullptr; run.Declaration->NextType(type);) {
    TCellPtr cell(store.ReadClassDecl(type->IDT, conf.GUID));
    if (!cell) continue;
    TFormTypeDecl decl;
    decl.ReadFromCell(cell.get());
    // Every purpose is looked at: no short cut after the first replacement.
    bool changed = Retarget(decl.CreateForm, overrides);
    changed = Retarget(decl.ModifyForm, overrides) || changed;
    changed = Retarget(decl.ListForm, overrides) || changed;
    changed = Retarget(decl.SelectForm, overrides) || changed;
    if (!changed) continue;
    TCellPtr corrected(decl.SaveToCell());
    store.WriteClassDecl(type->IDT, corrected.get(), conf.GUID);
    TSysLog::WriteTo("ScenarioCorrect3",
                     Format("Произведена корректировка форм по умолчанию в классе \"%s\""_cp,
                            {type->Name}));
  }
  conf.Version = 3;
  store.SaveConfiguration(conf);
}

}  // namespace

void CorrectScenario3() {
  TLongJob job("E461D6E8B34E49D69766C0ECFBA18BA8", "Коррект-ка сценария #3"_cp, ljkUnknown, 0, 0);
  // After a walk of correction #2 that met no configuration below version 3 there is
  // none at version 2 either.
  const TCorrectGlobalConf& run = CorrectGlobalConf();
  if (run.Correction2Walked && !run.Version2Pending) return;
  ForEachFormConfiguration(CorrectConfiguration);
}

}  // namespace zn
