// The entity-reference action: a user action that runs the actions captioned ActionName
// of the entity named EntityName. The entity that holds the reference sets its executor
// (IEntityRefAction); the reference runs through the action's own execute, so a disabled
// or hidden reference runs nothing. Its property panel chooses the target in a dialog that
// lists every named entity with actions and, under it, those actions.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnAction.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

class TZnData;
class TZnEdit;

class TZnActionEntityRef : public TZnCustomAction, public IEntityRefAction {
  ZN_CLASS(TZnActionEntityRef, TZnCustomAction)

 public:
  explicit TZnActionEntityRef(TComponent* owner = nullptr);

  std::string EntityName;
  std::string ActionName;

  std::string GetRefEntityName() const override { return EntityName; }
  std::string GetRefActionCaption() const override { return ActionName; }
  void SetRefExecutor(TExecutor executor) override { executor_ = std::move(executor); }
  bool HasExecutor() const { return static_cast<bool>(executor_); }

 protected:
  // "EntityName" and "ActionName", each a STR; missing ones read as empty.
  void LoadData(TObjMaker& maker) override;
  void SaveData(TObjMaker& maker) override;

 private:
  TExecutor executor_;
};

// Lists, from the directory owner of the start entity down, each entity with a name and
// actions (image "object") with its actions (image "execution") as children; OK only on
// an action.
class TSelectActionDialog : public TZnCustomListDialog {
  ZN_CLASS(TSelectActionDialog, TZnCustomListDialog)

 public:
  explicit TSelectActionDialog(TComponent* owner = nullptr);
  ~TSelectActionDialog() override;

  TCustomScenarioEntity* StartEntity() const { return start_; }
  // Not owned; read on load.
  void SetStartEntity(TCustomScenarioEntity* entity) { start_ = entity; }

  void LoadControls() override;

 private:
  void AddEntity(TCustomScenarioEntity& entity);
  void UpdateOkState();

  TCustomScenarioEntity* start_ = nullptr;
};

class TZnActionEntityRefPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TZnActionEntityRefPropPanel, TZnPropPanelCustom)

 public:
  explicit TZnActionEntityRefPropPanel(TComponent* owner = nullptr);
  ~TZnActionEntityRefPropPanel() override;

  TZnEdit& CaptionEdit() const { return *caption_; }
  TZnEdit& ShortCutEdit() const { return *shortCut_; }
  TZnData& ActionField() const { return *actionField_; }

  TZnActionEntityRef* Action() const { return action_; }
  // Not owned; set before loading, with the entity the action lives in.
  void SetAction(TZnActionEntityRef* action) { action_ = action; }
  TCustomScenarioEntity* Entity() const { return entity_; }
  void SetEntity(TCustomScenarioEntity* entity) { entity_ = entity; }
  const std::string& ChosenEntityName() const { return entityName_; }
  const std::string& ChosenActionName() const { return actionName_; }

  // The choice dialog of the field's button.
  void ChooseAction();

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  void ShowChoice();

  TZnActionEntityRef* action_ = nullptr;      // not owned
  TCustomScenarioEntity* entity_ = nullptr;  // not owned
  std::string entityName_;
  std::string actionName_;
  TZnEdit* caption_ = nullptr;  // children
  TZnEdit* shortCut_ = nullptr;
  TZnData* actionField_ = nullptr;
};

// Puts TZnActionEntityRef into the action class registry.
void RegisterZnActionEntityRef();

}  // namespace zn
