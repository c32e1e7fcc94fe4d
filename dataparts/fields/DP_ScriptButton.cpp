/*
 * Ties a form button to a small script store and to the two places where that script is edited: a
 * dialog owned by the button and a settings page. Both editors go through BindEditor, so they work
 * on the same root, context and class id as a press uses. Loading puts the stored image into the
 * store first and only then makes sure a main script is there. Registration is counted, so nested
 * start-ups share one set of published properties.
 */
#include "dataparts/fields/DP_ScriptButton.h"

#include <exception>
#include <optional>
#include <utility>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "script/FuncParser.h"
#include "script/editor/ScriptEditor.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {

namespace {

int32_t gStarts = 0;

}  // namespace

// --- TDScriptButton ------------------------------------------------------------------------

TDScriptButton::TDScriptButton(TComponent* owner) : TDActionButton(owner) {}

// script_ is destroyed after this body, and the base class part later still. A dialog left to the
// base would therefore outlive the root and context its editor is bound to. Counting down keeps
// the remaining indexes valid when a deleted dialog drops out of the component list.
TDScriptButton::~TDScriptButton() {
  // Open editor dialogs work on the root and the context: they go first.
  for (int32_t i = ComponentCount() - 1; i >= 0; --i)
    if (auto* dialog = dynamic_cast<TZnPropHostDialog*>(Component(i))) delete dialog;
}

std::string TDScriptButton::DefaultCaption() const {
  return "Скрипт"_cp;
}

void TDScriptButton::BindEditor(TScriptEditor& editor) {
  editor.SetFileSystem(&GetRoot());
  editor.SetContext(&GetContext());
  // Stays 0 both without a data source and with a source that has no class type.
  int32_t idt = 0;
  if (TCustomDataSource* source = DataSource())
    if (std::shared_ptr<TOMType> type = source->GetClassType()) idt = type->Id;
  editor.SetTypeId(idt);
}

void TDScriptButton::RunScript() {
  // Declared before the run, so leaving the function ends the job, also when RunMain raises. With
  // ShowJob off it stays empty and no job is made.
  std::optional<TLongJob> job;
  if (ShowJob) job.emplace(kScriptButtonJobId, "Выполнение... "_cp + GetUserHint(), ljkUnknown, 0, 0);
  // A script error is logged by the run and passes on to the press.
  script_.RunMain([this](TContext& run) {
    // Both names are set anew for each run, so a press sees the data source the button has at that
    // moment.
    run.SetValue("datasource", std::make_unique<TRefObj>(DataSource()), true);
    run.SetValue("entity", std::make_unique<TRefObj>(this), true);
  });
}

TZnPropHostDialog* TDScriptButton::OpenScriptEditor() {
  // The dialog is already owned by the button here, but a failure further down must not leave a
  // half-built one behind, hence the delete before the rethrow.
  auto* dialog = new TZnPropHostDialog(this);
  try {
    dialog->SetName(kScriptEditorDialogName);
    AttachToMainForm(*dialog);
    TClDataSource* source = ClientSource();
    auto editor = std::make_unique<TScriptEditor>(nullptr, source != nullptr ? source->AccessObject() : nullptr);
    BindEditor(*editor);
    // The editor becomes a child of the dialog and goes with it.
    TScriptEditor* hosted = editor.release();
    dialog->SetPropPanel(hosted);
    dialog->GetCaption()->SetText(hosted->Caption);
    // BindEditor has to come before this and OpenScript, because the "local:" path is looked up in
    // the file system it sets.
    hosted->LoadControls();
    hosted->OpenScript(kScriptButtonMainPath);
    dialog->Show();
  } catch (...) {
    delete dialog;
    throw;
  }
  return dialog;
}

void TDScriptButton::Execute() {
  if (IsRunMode())
    RunScript();
  else
    OpenScriptEditor();
}

void TDScriptButton::CreateControl() {
  TDActionButton::CreateControl();
  // While the form loads, the stored image may still be on its way, so the check is left to
  // AfterLoad, which runs it on the loaded store.
  if (!IsLoading()) EnsureMainScript();
}

void TDScriptButton::AfterLoad() {
  TDActionButton::AfterLoad();
  EnsureMainScript();
}

void TDScriptButton::LoadFromMaker(TObjMaker& tree) {
  TDActionButton::LoadFromMaker(tree);
  // A stored form without this entry leaves the store as it is; AfterLoad then supplies an empty
  // main script if needed.
  if (PCell image = TComponentSaver::FindValue(tree, kScriptButtonStoreKey)) ScriptStore().SetImage(CellCopy(image));
}

void TDScriptButton::SaveToMaker(TObjMaker& tree) {
  TDActionButton::SaveToMaker(tree);
  TComponentSaver::StoreValue(tree, kScriptButtonStoreKey, CellObjCopy(ScriptStore().GetImage()));
}

void TDScriptButton::GetPropPanelClasses(TPropPanelClasses& list) {
  TDActionButton::GetPropPanelClasses(list);
  // Inserted after the base has filled the list, which puts the page ahead of the inherited ones.
  list.insert(list.begin(), &TScriptPropPanel::StaticClass());
}

// --- TScriptPropPanel ----------------------------------------------------------------------

TScriptPropPanel::TScriptPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Скрипт"_cp;
  ImageName = "execution";
  column_ = TZnLayout::CreateFor(this, false, lkColumn);
  column_->SetSpacing(4);
  TBuilderTarget target(*column_);
  showJob_ = AddCheckBox("Отображать длительную работу"_cp, nullptr);
  // The check keeps its own height; the editor made later takes the rest.
  showJob_->SetHeightMode(1);
}

TScriptPropPanel::~TScriptPropPanel() {
  MarkDestroying();
}

TDScriptButton* TScriptPropPanel::Button() const {
  // Nil when there is no entity or it is of another class; loading and applying then do nothing.
  return dynamic_cast<TDScriptButton*>(Entity());
}

void TScriptPropPanel::LoadControls() {
  TDScriptButton* button = Button();
  if (button == nullptr) return;
  // The editor is made once, on the first load that finds a button; later loads only bind it again
  // and reopen the script.
  if (editor_ == nullptr) {
    TClDataSource* source = button->ClientSource();
    TOMGlobal* global = source != nullptr ? source->AccessObject() : nullptr;
    TBuilderTarget target(*column_);
    editor_ = static_cast<TScriptEditor*>(
        AddControl([global](TComponent* owner) -> TZnCustomPanel* { return new TScriptEditor(owner, global); }));
    // The check was added in the constructor, so the new editor lands below it; index 0 moves it
    // to the top.
    column_->MoveItem(editor_, 0);
  }
  button->BindEditor(*editor_);
  editor_->LoadControls();
  editor_->OpenScript(kScriptButtonMainPath);
  showJob_->SetChecked(button->ShowJob ? 1 : 0);
}

void TScriptPropPanel::ApplyChanges() {
  TDScriptButton* button = Button();
  if (button == nullptr) return;
  // The editor is applied first, so if that raises, ShowJob keeps its old value.
  if (editor_ != nullptr) editor_->ExecuteApply();
  button->ShowJob = showJob_->Checked() != 0;
}

// --- Start-up ------------------------------------------------------------------------------

void RegisterScriptButton() {
  // Only the step from 0 to 1 registers: a second nested call raises the count to 2 and returns.
  if (gStarts++ > 0) return;
  using B = TDScriptButton;
  RegisterPublishedProps(B::StaticClass(), {OrdinalProp<B>(
                                               "ShowJob", TPropKind::Boolean, 1,
                                               [](const B& o) { return o.ShowJob ? 1 : 0; },
                                               [](B& o, int32_t v) { o.ShowJob = v != 0; })});
  // UnregisterScriptButton leaves the class in this list, so a later start-up finds it here and
  // must not add it twice. The properties are registered above because the loop may return early.
  TClassList& entities = GetScenarioEntityClasses();
  for (int32_t i = 0; i < entities.GetCount(); ++i)
    if (&entities.GetItem(i) == &B::StaticClass()) return;
  entities.RegisterClass(B::StaticClass());
}

void UnregisterScriptButton() {
  // Calls beyond the count change nothing. With a count of 2, the first call returns at 1 and the
  // second reaches 0 and removes the properties.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDScriptButton::StaticClass());
}

}  // namespace zn
