// Entities whose looks follow data through property slots.
//
// A TDPListEntity owns a data-part property list (a component of the entity, made in the
// constructor), offers it through IDPPropListOwner and hears every slot's change through
// PropChanged. The list follows the entity: its parts are bound to the entity's data
// source, activated when the entity's control exists and prepared after loading; it is
// stored under the named entry "DPPropList" (an empty entry when no slot has a part).
//
// Main thread only.
#pragma once

#include "session/client/ScenarioEntity.h"
#include "shell/SC_DataPartProps.h"

namespace zn {

class TDPListEntity : public TScenarioEntity, public IDPPropListOwner {
  ZN_CLASS(TDPListEntity, TScenarioEntity)

 public:
  explicit TDPListEntity(TComponent* owner = nullptr);
  ~TDPListEntity() override;

  TDPPropList& GetProps() const { return *props_; }
  TDPPropList* GetPropList() override { return props_; }

  // A slot's value changed; nothing in the base.
  virtual void PropChanged(TDPProp* prop) { (void)prop; }

  void AfterCreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  // The inherited pages, then the slots' page and the user actions' page.
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 private:
  TDPPropList* props_ = nullptr;  // a component of the entity
};

}  // namespace zn
