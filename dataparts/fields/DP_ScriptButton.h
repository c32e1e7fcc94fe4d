// The script button: an action button that carries a small script store of its own and
// runs its "\main.znl" in the script language when it is pressed in run mode; in design
// mode a press opens the script editor on that file.
//
//   TDScriptButton    the button, its store (a TVFSLocal held as one value block, stored
//                     whole under "Script") and its script context
//   TScriptPropPanel  the designer page "Скрипт": the script editor over the store and
//                     the check for ShowJob
//
// The button's script context is made on first use: a standard script context whose
// "filestore" root gets the store mounted as "local", so that scripts reach their files
// as "local:\main.znl". A run parses the text in a child of that context and evaluates it
// in another child that holds "datasource" (the button's data source) and "entity" (the
// button); both children, the parser and the long job go when the run ends, also when the
// script fails, and the failure passes on out of the press.
//
// Invariants: the store exists from construction to destruction; once the button has its
// control or finished loading, the store holds "\main.znl". The context, when made,
// refers to the store and goes before it; the editor dialogs the button owns go before
// the context.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dataparts/fields/ActionButtons.h"
#include "script/editor/LocalScript.h"

namespace zn {

class TContext;
class TScriptEditor;
class TVFSLocal;
class TVFSRoot;
class TZnCheckBox;
class TZnLayout;
class TZnPropHostDialog;

// The long job of a run.
inline constexpr std::string_view kScriptButtonJobId = "15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D";
// The stored form's entry of the store.
inline constexpr std::string_view kScriptButtonStoreKey = "Script";
// The script a press runs, in the store and as the editor reaches it.
inline constexpr std::string_view kScriptButtonMainFile = kMainScriptPath;
inline constexpr std::string_view kScriptButtonMainPath = "local:\\main.znl";
// The name of the design-mode editor dialog.
inline constexpr std::string_view kScriptEditorDialogName = "ButtonScriptEditor";

class TDScriptButton : public TDActionButton {
  ZN_CLASS(TDScriptButton, TDActionButton)

 public:
  explicit TDScriptButton(TComponent* owner = nullptr);
  ~TDScriptButton() override;

  // Published: a long-job indicator is shown while the script runs.
  bool ShowJob = true;

  TVFSLocal& ScriptStore() const { return script_.Store(); }
  // Made on first use; raises when the standard context has no file-system root.
  TContext& GetContext() { return script_.GetContext(); }
  TVFSRoot& GetRoot() { return script_.GetRoot(); }
  bool HasContext() const { return script_.HasContext(); }

  // Writes "\main.znl" holding an empty text when the store has none.
  void EnsureMainScript() { script_.EnsureMainScript(); }
  // The text of "\main.znl"; empty when missing.
  std::string MainScriptText() const { return script_.MainScriptText(); }

  // Binds the editor to the button's file-system root and script context and to the
  // class of the button's data source (0 without one).
  void BindEditor(TScriptEditor& editor);
  // Design mode: the non-modal dialog "ButtonScriptEditor" (owned by the button) with an
  // editor bound as above and opened on "local:\main.znl"; freed when building it fails.
  TZnPropHostDialog* OpenScriptEditor();
  // Run mode: runs "\main.znl" (see the unit's head).
  void RunScript();

  // Run mode runs the script, design mode opens the editor.
  void Execute() override;
  void CreateControl() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  // The script page first, then the inherited pages.
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  std::string DefaultImage() const override { return "execution"; }
  std::string DefaultCaption() const override;

 private:
  // The store and its context; it outlives the editor dialogs, which the destructor frees.
  TLocalScript script_;
};

// "Скрипт": the script editor over the button's store, opened on "local:\main.znl", and
// the check "Отображать длительную работу". The editor is made on the first load, with
// the object model of the button's data source, and stands above the check. Applying
// applies the editor, which writes the open scripts back into the store, and sets
// ShowJob.
class TScriptPropPanel : public TSEPropPanel {
  ZN_CLASS(TScriptPropPanel, TSEPropPanel)

 public:
  explicit TScriptPropPanel(TComponent* owner = nullptr);
  ~TScriptPropPanel() override;

  // Nil before the first load.
  TScriptEditor* Editor() const { return editor_; }
  TZnCheckBox& ShowJobCheck() const { return *showJob_; }
  TDScriptButton* Button() const;

  void LoadControls() override;
  void ApplyChanges() override;

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  TZnLayout* column_ = nullptr;
  TScriptEditor* editor_ = nullptr;  // children
  TZnCheckBox* showJob_ = nullptr;
};

// The button in the scenario-entity classes and its published property; nested calls
// count.
void RegisterScriptButton();
void UnregisterScriptButton();

}  // namespace zn
