// User help of forms: every realised form gets the help add-on "UserHelp" with its help
// reference (file, anchor, browser mode), the "?" action in its header and the F1 action;
// the designer sets the reference on the page "Настройка файла помощи" (TUserHelpPropPanel)
// and can place help buttons on designed forms. The help button is an action button of
// the data parts, above this folder: it is created and recognised by its registered class
// name kUserHelpButtonClass.
//
// Stored settings of the add-on: nothing for an empty file name; otherwise "FileName"
// (STR), "Anchor" (STR, only when not empty) and "BrowserMode" (BOOL). A missing
// "BrowserMode" reads false; a new add-on starts with browser mode on.
//
// Visibility: "?" in design mode or with a file name; F1 with a file name; the settings
// action in design mode only. It is recomputed when the add-on joins its form, after the
// settings dialog is accepted, and whenever the session's edit mode changes.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "foundation/platform/Rtti.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/core/SC_Plugins.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

class TClientSession;
class TSignalConnections;
class TZnAction;
class TZnButton;
class TZnCheckBox;
class TZnComboBox;
class TZnEdit;
class TZnMemo;
class TZnPopupMenu;
class TDesignAction;

inline constexpr std::string_view kUserHelpAddonName = "UserHelp";
inline constexpr std::string_view kUserHelpStore = "TUserHelpPropPanel";
inline constexpr std::string_view kUserHelpHistoryEntry = "FileCombo";
inline constexpr std::string_view kPlaceHelpButtonAction = "PlaceHelpButtonAction";
// The scenario entity class of the help button, registered by the data parts.
inline constexpr std::string_view kUserHelpButtonClass = "TUserHelpButton";

struct THelpReference {
  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;
};

// "Настройка файла помощи": the file (with its history), the anchor, the browser mode and
// the command that will run.
class TUserHelpPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TUserHelpPropPanel, TZnPropPanelCustom)

 public:
  explicit TUserHelpPropPanel(TComponent* owner = nullptr);
  ~TUserHelpPropPanel() override;

  // What LoadControls shows and ApplyChanges takes back.
  THelpReference Values;

  TZnComboBox& FileCombo() const { return *file_; }
  TZnEdit& AnchorEdit() const { return *anchor_; }
  TZnCheckBox& BrowserBox() const { return *browser_; }
  TZnMemo& CommandMemo() const { return *command_; }
  TZnButton& TestButton() const { return *test_; }

  // The history from the store, then the values, then the command text.
  void LoadControls() override;
  // The trimmed texts and the check state into Values; the history into the store.
  void ApplyChanges() override;

  // A chosen or typed file name: to the top of the history, the command text anew.
  void FileChosen(std::string_view name);
  void UpdateCommandText();
  // The open dialog from the folder of the current name, the name preset.
  void ChooseFile();
  // The names of the combo's list in order.
  std::vector<std::string> History() const;

 private:
  THelpReference Current() const;

  TZnComboBox* file_ = nullptr;  // children of the panel
  TZnEdit* anchor_ = nullptr;
  TZnCheckBox* browser_ = nullptr;
  TZnMemo* command_ = nullptr;
  TZnButton* test_ = nullptr;
  bool loading_ = false;
};

// The help add-on of one form.
class TUserHelpFormPlugin : public TFormPlugin {
  ZN_CLASS(TUserHelpFormPlugin, TFormPlugin)

 public:
  explicit TUserHelpFormPlugin(TClientSession* session = nullptr);
  ~TUserHelpFormPlugin() override;

  THelpReference Help;

  TZnAction& QuestionAction() const { return *question_; }
  TZnAction& HelpAction() const { return *help_; }
  TZnAction& ConfigureAction() const { return *configure_; }
  TZnPopupMenu& Menu() const { return *menu_; }

  void LoadSettings(TComponentSaver& reader) override;
  void SaveSettings(TComponentSaver& writer) override;

  void UpdateVisibility();
  // Run mode: the F1 action; design mode: the menu of F1 and the settings at the mouse.
  void Question();
  // The settings dialog over the main panel; OK takes the values.
  void Configure();

 private:
  bool DesignMode() const;
  void OnEditMode(TObject* sender, intptr_t param);

  TClientSession* session_;  // not owned
  std::unique_ptr<TComponent> holder_;  // owns the actions and the menu
  TZnAction* question_ = nullptr;
  TZnAction* help_ = nullptr;
  TZnAction* configure_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;
  std::unique_ptr<TSignalConnections> connections_;
};

class TUserHelpPlugin : public TCoreClientPlugin {
  ZN_CLASS(TUserHelpPlugin, TCoreClientPlugin)

 public:
  TUserHelpPlugin();
  ~TUserHelpPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string Category;
  const std::string ImageName = "res>help";

  TDesignAction& PlaceButtonAction() const { return *placeButton_; }

  void SessionStarted() override;
  // A new help button (the registered class kUserHelpButtonClass) under the selected
  // entity, placed where the context menu opened, shown and focused; on failure it is
  // freed and the error passes on.
  TCustomScenarioEntity* PlaceHelpButton();
  // A realised form entity of the form-opened signal gets the add-on and its actions.
  void AttachTo(TCustomFormEntity& form);

 private:
  void OnFormOpened(TObject* sender, intptr_t param);

  TDesignAction* placeButton_ = nullptr;  // owned as a component
  std::unique_ptr<TSignalConnections> connections_;
};

// Offers "PlaceHelpButtonAction" on an entity of a designed data form (form kind 2) that
// lays its children out as a desktop (1) or as a form, page or line (2), while the help
// button's class is registered.
class TUserHelpActionMapper : public TCustomActionMapper {
  ZN_CLASS(TUserHelpActionMapper, TCustomActionMapper)

 public:
  void MapActions() override;
};

// The help add-on of the form entity; nil when it has none.
TUserHelpFormPlugin* FindUserHelp(const TCustomFormEntity& form);

// The unit's start-up: the plug-in and the mapper in their registries (once).
void RegisterUserHelp();
void UnregisterUserHelp();

}  // namespace zn
