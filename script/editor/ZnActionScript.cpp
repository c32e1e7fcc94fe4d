/*
 * Runs a user's script as an action, on request, with a canvas or from a timer, and gives a panel
 * to edit the script and its settings. All three ways of running meet in Run, which binds the data
 * source, canvas and entity as named script values for that run. State changes create or delete
 * the timer, which exists only while both the state and the interval are non-zero. The panel
 * points its editor at the action's own file system and context, and applies the script together
 * with the other fields.
 */
#include "script/editor/ZnActionScript.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/platform/ShortCutText.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/LongJobs.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "script/FuncParser.h"
#include "script/editor/ScriptEditor.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"
#include "session/datasource/SC_DSBase.h"

namespace zn {

namespace {

constexpr std::string_view kMainScriptFullPath = "local:\\main.znl";

}  // namespace

// --- TZnActionScript -------------------------------------------------------------------------

TZnActionScript::TZnActionScript(TComponent* owner) : TZnCustomAction(owner) {
  EnsureMainScript();
}

// The timer goes first because its callback captures this and runs the script. Clearing the data
// source then withdraws the free notification registered with it.
TZnActionScript::~TZnActionScript() {
  delete timer_;
  timer_ = nullptr;
  SetDataSource(nullptr);
}

// The result is true whatever the script did; it tells nothing about the script's outcome.
bool TZnActionScript::Execute() {
  Run(nullptr);
  return true;
}

void TZnActionScript::ExecuteOnCanvas(TCanvas& canvas) { Run(&canvas); }

void TZnActionScript::Run(TCanvas* canvas) {
  TLongJob job("15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D", "Выполнение... "_cp, ljkUnknown, 0, 0);
  std::unique_ptr<TScriptCanvasRef> canvasRef;
  // Held outside the callback because the script value gets only a raw pointer to it, which must
  // stay valid until RunMain returns.
  if (canvas != nullptr) canvasRef = std::make_unique<TScriptCanvasRef>(*canvas);
  script_.RunMain([&](TContext& run) {
    // Bound in every run, even when the source is null, whereas "canvas" and "entity" are defined
    // only when there is one.
    run.SetValue("datasource", std::make_unique<TRefObj>(dataSource_), true);
    if (canvasRef != nullptr) run.SetValue("canvas", std::make_unique<TRefObj>(canvasRef.get()), true);
    if (entity_ != nullptr) run.SetValue("entity", std::make_unique<TRefObj>(entity_), true);
  });
}

// The early return keeps the same source from being registered twice. The old source is
// unregistered before the pointer to it is overwritten.
void TZnActionScript::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) RemoveFreeNotification(dataSource_);
  dataSource_ = source;
  if (dataSource_ != nullptr) FreeNotification(dataSource_);
}

// Unlike the data source, the entity is held without a free notification, so it must outlive its
// use here or be reset to null first.
void TZnActionScript::SetBoundEntity(TCustomScenarioEntity* entity) { entity_ = entity; }

// The data source is going away, so the pointer is dropped before a later run can bind it.
void TZnActionScript::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomAction::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == dataSource_) dataSource_ = nullptr;
}

void TZnActionScript::SetTimerInterval(int32_t value) {
  if (value == timerInterval_) return;
  timerInterval_ = value;
}

void TZnActionScript::UpdateTimer() {
  if (timerInterval_ != 0 && State() != 0) {
    // An existing timer is left alone, so repeated state changes do not restart its period. The
    // interval is read only when a timer is created.
    if (timer_ != nullptr) return;
    timer_ = new TTimer(this);
    timer_->SetInterval(static_cast<uint32_t>(timerInterval_));
    timer_->SetOnTimer([this](TTimer&) { Execute(); });
    timer_->SetEnabled(true);
  } else {
    delete timer_;
    timer_ = nullptr;
  }
}

void TZnActionScript::StateChanged() {
  TZnCustomAction::StateChanged();
  UpdateTimer();
}

void TZnActionScript::LoadData(TObjMaker& maker) {
  TZnCustomAction::LoadData(maker);
  // A value missing from the saved data leaves the current one in place. The store is given a copy
  // of the image cell.
  if (PCell image = TComponentSaver::FindValue(maker, "ScriptStore")) ScriptStore().SetImage(CellCopy(image));
  if (PCell interval = TComponentSaver::FindValue(maker, "TimerInterval")) SetTimerInterval(CellToInt(interval));
  // The loaded image takes the place of what the constructor prepared, so the main script has to
  // be ensured again.
  EnsureMainScript();
}

void TZnActionScript::SaveData(TObjMaker& maker) {
  TZnCustomAction::SaveData(maker);
  TComponentSaver::StoreValue(maker, "ScriptStore", CellObjCopy(ScriptStore().GetImage()));
  // A zero interval is left out of the saved data.
  if (timerInterval_ != 0) TComponentSaver::StoreValue(maker, "TimerInterval", IntToCell(timerInterval_));
}

// --- TZnActionScriptPropPanel ----------------------------------------------------------------

TZnActionScriptPropPanel::TZnActionScriptPropPanel(TComponent* owner, TOMGlobal* global)
    : TZnPropPanelCustom(owner) {
  Caption = "Пользовательское скриптовое действие"_cp;
  ImageName = "accessuser::::execution";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(4);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  caption_ = AddEdit("Название"_cp, ckTop);
  interval_ = AddSpinEdit("Запуск по таймеру с указанным интервалом в миллисекундах (0 - выключено)"_cp, ckTop);
  shortCut_ = AddEdit("Горячая клавиша"_cp, ckTop);
  // The cast holds because the factory passed here creates nothing but a TScriptEditor.
  editor_ = static_cast<TScriptEditor*>(AddCaptionedControl(
      [global](TComponent* owner) -> TZnCustomPanel* { return new TScriptEditor(owner, global); }, "Скрипт"_cp,
      ckTop));
}

TZnActionScriptPropPanel::~TZnActionScriptPropPanel() { MarkDestroying(); }

void TZnActionScriptPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  if (action_ == nullptr) return;
  caption_->SetTextNoEvent(action_->Caption());
  interval_->SetValueSilently(action_->TimerInterval());
  shortCut_->SetTextNoEvent(ShortCutToText(action_->GetShortCut()));
  // The file system, context and type are set before the editor loads its controls, and the script
  // is opened last, once the editor is ready.
  editor_->SetFileSystem(&action_->GetRoot());
  editor_->SetContext(&action_->GetContext());
  // The type id stays 0 when there is no data source or it has no class type.
  int32_t idt = 0;
  if (TCustomDataSource* source = action_->DataSource())
    if (std::shared_ptr<TOMType> type = source->GetClassType()) idt = type->Id;
  editor_->SetTypeId(idt);
  editor_->LoadControls();
  editor_->OpenScript(kMainScriptFullPath);
}

void TZnActionScriptPropPanel::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  if (action_ == nullptr) return;
  action_->SetCaption(caption_->Text().Text());
  action_->SetTimerInterval(static_cast<int32_t>(interval_->Value));
  action_->SetShortCut(TextToShortCut(shortCut_->Text().Text()));
  // The script is applied last, after the action's other settings; with no action set, the return
  // above skips it as well.
  editor_->ExecuteApply();
}

void RegisterZnActionScript() { ActionClasses()->RegisterClass(TZnActionScript::StaticClass()); }

}  // namespace zn
