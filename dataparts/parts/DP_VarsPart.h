// The variable data part: a form field that shows and sets a variable of its data source
// instead of an attribute, with the designer's action that places such a field.
//
//   class               base                 adds
//   TDPVar              TDPCustomText        the variable "VarAddr", the loaded flag
//   TDPVarPropPanel     TDataPartPropPanel   the choice of the source's variable
//   TVarPlaceDialog     TZnPropDialog        the source, the variable and the field kind
//   TVarsPlugin         TCoreClientPlugin    the designer action "PlaceVarAction"
//   TVarsActionMapper   TCustomActionMapper  where that action is offered
//
// Reading. The value is read from the source's variable list at most once until
// something changes it: a new address, a new source, the first selection the source
// receives, or the list telling that this variable changed. Later selections alone read
// nothing, since they do not carry variables.
//
// Writing. An applied value is copied into the source's variable (which marks it changed
// for the next flush to the server) and the source re-queries once, later, from the loop.
// A variable is no attribute of the current object, so applying opens no modification.
//
// Invariants:
// - The part owns its address; the value node fits the address's type and physics (it is
//   made again for a new address).
// - The part hears the variable list of its current source only; the first-selection
//   subscription is dropped after its first arrival and with the source.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/access/omAddrs.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/SC_DataPart.h"

namespace zn {

class IRecalcSourceCombo;
class TCustomScenarioEntity;
class TEditableDataFieldCustom;
class TOMCustomVar;
class TOMGlobal;
class TSignalConnections;
class TZnComboBox;
class TZnTree;

class TDPVar : public TDPCustomText {
  ZN_CLASS(TDPVar, TDPCustomText)

 public:
  explicit TDPVar(TComponent* owner = nullptr);
  ~TDPVar() override;
  // A new part that takes the address over.
  static std::unique_ptr<TDPVar> CreateForVar(std::unique_ptr<TOMVarAddr> addr);

  // Published; owned. Setting it takes the value class from the variable's type (none
  // without an address), clears the loaded flag and tells the host.
  const TOMVarAddr* VarAddr() const { return varAddr_.get(); }
  void SetVarAddr(std::unique_ptr<TOMVarAddr> addr);
  bool IsLoaded() const { return loaded_; }

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  // A node for the variable's type and packed physics; none without a valid address.
  std::unique_ptr<TCustomVal> CreateValue() override;
  bool GetCanEdit() override;
  bool IsInPlaceEdit() override { return true; }
  // The caption of the address.
  std::string GetBindingText() override;
  // The display template of the variable's type; empty without an address.
  std::string GetTemplate() override;
  // Nothing while loaded; else the node takes the variable's value for the source (no
  // source: the node is cleared).
  void UpdateValue() override;
  // The inherited check, then the variable is set for the source and the source
  // re-queries later.
  void ApplyValue() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  // In run mode the session's mode change shows the value again.
  void Activate() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  std::shared_ptr<TOMCustomVar> Variable() const;
  TOMGlobal* Global() const;
  void ResolveValueClass();
  void VarChanged(TObject* sender, intptr_t param);
  void FirstSelection(TObject* sender, intptr_t param);
  void ModeChanged(TObject* sender, intptr_t param);

  std::unique_ptr<TOMVarAddr> varAddr_;
  bool loaded_ = false;
  // The source whose variable list and first selection the part hears.
  TCustomDataSource* heard_ = nullptr;       // free notification
  TSignalConnections* links_ = nullptr;      // a component of the part
};

// The page of the part: the combo box "Переменная" of the source's variables.
class TDPVarPropPanel : public TDataPartPropPanel {
  ZN_CLASS(TDPVarPropPanel, TDataPartPropPanel)

 public:
  explicit TDPVarPropPanel(TComponent* owner = nullptr);
  ~TDPVarPropPanel() override;

  TZnComboBox& VarCombo() const { return *combo_; }
  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDPVar* Part() const;

  TZnComboBox* combo_ = nullptr;  // a child
};

// "Размещение переменной": the data source, one of its variables and a field kind that
// takes the variable's value. OK is enabled only while a field kind is selected.
class TVarPlaceDialog : public TZnPropDialog {
  ZN_CLASS(TVarPlaceDialog, TZnPropDialog)

 public:
  explicit TVarPlaceDialog(TComponent* owner = nullptr);
  ~TVarPlaceDialog() override;

  // Makes the designer's data-source choice inside the parent; unset (or nil made), a
  // disabled combo shows the preselected source, which stays the chosen one.
  using TSourceChoiceFactory = std::function<std::unique_ptr<IRecalcSourceCombo>(TWinControl& parent)>;
  static void SetSourceChoiceFactory(TSourceChoiceFactory factory);
  // Runs the dialog: true on OK. Unset: the dialog's own modal run.
  using TRunner = std::function<bool(TVarPlaceDialog& dialog)>;
  static void SetRunner(TRunner runner);
  static bool Run(TVarPlaceDialog& dialog);

  // The offered sources (the caller keeps them alive), the preselected one and the
  // entity the field goes into; the variables of the preselected source are shown.
  void Setup(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* preselected,
             TCustomScenarioEntity* target);

  TCustomDataSource* ChosenSource() const { return chosen_; }
  // The selected variable's address; nil when none.
  const TOMVarAddr* ChosenVar() const;
  // The selected field kind; nil when none.
  const TClassInfo* ChosenFieldClass() const;

  IRecalcSourceCombo* SourceChoice() const { return sourceChoice_.get(); }
  TZnComboBox* PlainSourceCombo() const { return plainSources_; }
  TZnTree& VarTree() const { return *varTree_; }
  TZnTree& KindTree() const { return *kindTree_; }

  // The source's variables fill the variable tree (the kinds are emptied).
  void SourceChosen(TCustomDataSource* source);
  // The field kinds that take the selected variable's value and can be placed in the
  // target; the first is selected.
  void FillKinds();
  void UpdateOk();

  void LoadControls() override;

 private:
  TOMGlobal* Global() const;

  std::unique_ptr<IRecalcSourceCombo> sourceChoice_;
  TZnComboBox* plainSources_ = nullptr;  // children of the prop area
  TZnTree* varTree_ = nullptr;
  TZnTree* kindTree_ = nullptr;
  std::vector<TCustomDataSource*> sources_;
  TCustomDataSource* chosen_ = nullptr;     // one of sources_
  TCustomScenarioEntity* target_ = nullptr;
  // The field class of each item of the kind tree, by item index.
  std::vector<const TClassInfo*> kinds_;
};

class TVarsPlugin : public TCoreClientPlugin {
  ZN_CLASS(TVarsPlugin, TCoreClientPlugin)

 public:
  TVarsPlugin();
  std::string Caption() const;
  std::string Description() const;
  std::string Category() const;
  std::string ImageName() const { return "globalvar"; }
  TDesignAction& PlaceVarAction() const { return *action_; }
  void SessionStarted() override;
  // "Нет источника данных" when the selected component sees no source; otherwise the
  // dialog, and on OK a field of the chosen kind over a part on the chosen variable,
  // placed at the selection's point, shown and focused. Any failure frees the new field.
  // Nil when nothing was placed.
  TEditableDataFieldCustom* PlaceVar();

 private:
  TDesignAction* action_ = nullptr;  // owned by the plug-in
};

// Offers "PlaceVarAction" when the selected component lays out children and sees at
// least one data source.
class TVarsActionMapper : public TCustomActionMapper {
  ZN_CLASS(TVarsActionMapper, TCustomActionMapper)

 public:
  TVarsActionMapper() = default;
  void MapActions() override;
};

// The published property, the part in the data-part registry, the plug-in and the
// mapper in their class registries. Nested calls count.
void RegisterVarsPart();
void UnregisterVarsPart();

}  // namespace zn
