// The designer pages of data fields.
//
//   TDataFieldPropPanel        "Свойства поля ввода/вывода": ForceUpdateAfterEdit
//   TSEDataPartPropPanel       "Метод получения данных": the kind of the field's part
//                              (changed at once, after a question), the kind's own page on
//                              the tab "Свойства" and the part's actions on "Действия"
//   TDataFieldNotifyPropPanel  hosts the notifier page over the field's notifier
//
// Each edits the entity set on it, which must be a TEditableDataFieldCustom; another
// entity leaves the page empty.
//
// Main thread only.
#pragma once

#include <memory>

#include "session/client/DesignContext.h"
#include "shell/ScenarioNotifier.h"

namespace zn {

class TCustomDataPart;
class TDataPartPropPanel;
class TEditableDataFieldCustom;
class TZnAction;
class TZnCheckBox;
class TZnComboBox;
class TZnPopupMenu;
class TZnTabControl;
class TZnTree;
class TWinControl;

class TDataFieldPropPanel : public TSEPropPanel {
  ZN_CLASS(TDataFieldPropPanel, TSEPropPanel)

 public:
  explicit TDataFieldPropPanel(TComponent* owner = nullptr);

  TEditableDataFieldCustom* Field() const;
  TZnCheckBox& ForceCheck() const { return *force_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnCheckBox* force_ = nullptr;  // a child
};

class TSEDataPartPropPanel : public TSEPropPanel {
  ZN_CLASS(TSEDataPartPropPanel, TSEPropPanel)

 public:
  explicit TSEDataPartPropPanel(TComponent* owner = nullptr);
  ~TSEDataPartPropPanel() override;

  TEditableDataFieldCustom* Field() const;
  TZnComboBox& KindCombo() const { return *combo_; }
  TZnTabControl& Tabs() const { return *tabs_; }
  // The kind's page over the field's part; nil when the kind has none.
  TDataPartPropPanel* KindPanel() const { return kindPanel_; }
  TZnTree& ActionList() const { return *actions_; }
  // "Включить / выключить": toggles Selected of the chosen action.
  TZnAction& ToggleAction() const { return *toggle_; }

  // Rebuilds the kind list, the kind's page and the action list.
  void LoadControls() override;
  // Applies the kind's page and releases it.
  void ApplyChanges() override;

 protected:
  void EntityChanged() override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void FillKinds();
  void ShowCurrentKind();
  void KindChosen();
  void BuildKindPanel();
  void FreeKindPanel();
  void FillActions();
  void UpdateToggle();
  void ToggleExecute();

  TZnComboBox* combo_ = nullptr;        // children
  TZnTabControl* tabs_ = nullptr;
  TWinControl* propsPage_ = nullptr;    // pages of the tabs
  TWinControl* actionsPage_ = nullptr;
  TZnTree* actions_ = nullptr;
  TDataPartPropPanel* kindPanel_ = nullptr;  // a child of the properties page
  TZnAction* toggle_ = nullptr;         // owned by the panel
  TZnPopupMenu* popup_ = nullptr;       // owned by the panel
  bool filling_ = false;
};

class TDataFieldNotifyPropPanel : public TSEPropPanel {
  ZN_CLASS(TDataFieldNotifyPropPanel, TSEPropPanel)

 public:
  explicit TDataFieldNotifyPropPanel(TComponent* owner = nullptr);

  TEditableDataFieldCustom* Field() const;
  TScenarioNotifierPropPanel& NotifierPanel() const { return *hosted_; }

  void LoadControls() override;
  void ApplyChanges() override;

 protected:
  void EntityChanged() override;

 private:
  TScenarioNotifierPropPanel* hosted_ = nullptr;  // a child
};

}  // namespace zn
