/*
 * Passes the entity's life-cycle events on to its list of property slots. Each override lets the
 * inherited step finish first, so the list acts on an entity that is already loaded, bound or has
 * its control. Changes come back the other way, through the callback set in the constructor.
 */
#include "shell/DPListEntity.h"

#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr std::string_view kPropListEntry = "DPPropList";

}  // namespace

TDPListEntity::TDPListEntity(TComponent* owner) : TScenarioEntity(owner), props_(new TDPPropList(this)) {
  props_->OnPropChanged = [this](TDPProp* prop, int32_t) { PropChanged(prop); };
}

TDPListEntity::~TDPListEntity() {
  // The list goes with the entity's components; nothing may reach the entity meanwhile.
  props_->OnPropChanged = nullptr;
}

void TDPListEntity::AfterCreateControl() {
  TScenarioEntity::AfterCreateControl();
  props_->ActivateAll();
}

void TDPListEntity::AfterLoad() {
  TScenarioEntity::AfterLoad();
  props_->PrepareAll();
}

void TDPListEntity::DataSourceChanged(TCustomDataSource* old) {
  TScenarioEntity::DataSourceChanged(old);
  props_->SetDataSource(DataSource());
}

void TDPListEntity::LoadFromMaker(TObjMaker& tree) {
  TScenarioEntity::LoadFromMaker(tree);
  // Data stored without this entry leaves the slots as the constructors made them, while saving
  // writes the entry every time.
  if (PCell value = TComponentSaver::FindValue(tree, kPropListEntry)) props_->LoadFromCell(value);
}

void TDPListEntity::SaveToMaker(TObjMaker& tree) {
  TScenarioEntity::SaveToMaker(tree);
  TComponentSaver::StoreValue(tree, kPropListEntry, props_->SaveToCell());
}

void TDPListEntity::GetPropPanelClasses(TPropPanelClasses& list) {
  TScenarioEntity::GetPropPanelClasses(list);
  list.push_back(&TDPListPropPanel::StaticClass());
  AddDesignerPage(list, kUserActionsPropPage);
}

}  // namespace zn
