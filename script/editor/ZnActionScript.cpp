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

TZnActionScript::TZnActionScript(TComponent* owner)
    : TZnCustomAction(owner), store_(std::make_unique<TVFSLocal>()) {
  EnsureMainScript();
}

TZnActionScript::~TZnActionScript() {
  delete timer_;
  timer_ = nullptr;
  SetDataSource(nullptr);
  // The context frees the root, which only refers to the store.
  context_.reset();
  root_ = nullptr;
  store_.reset();
}

void TZnActionScript::EnsureMainScript() {
  if (store_->FileExists(kMainScriptPath)) return;
  TCellPtr empty(StrToCell(""));
  store_->WriteFile(kMainScriptPath, empty.get());
}

std::string TZnActionScript::MainScriptText() const {
  TCellPtr cell = store_->ReadFile(kMainScriptPath);
  return cell != nullptr ? CellToStr(cell.get()) : std::string();
}

void TZnActionScript::EnsureContext() {
  if (context_ != nullptr) return;
  std::unique_ptr<TContext> context = CreateScriptContext();
  const auto* holder = dynamic_cast<const TRefObjCustom*>(context->FindValue("filestore"));
  auto* root = holder != nullptr ? dynamic_cast<TVFSRoot*>(holder->GetObj()) : nullptr;
  if (root == nullptr) RaiseError("Не удалось получить хранилище файлов"_cp);
  root->Mount("local", store_.get());
  context_ = std::move(context);
  root_ = root;
}

TContext& TZnActionScript::GetContext() {
  EnsureContext();
  return *context_;
}

TVFSRoot& TZnActionScript::GetRoot() {
  EnsureContext();
  return *root_;
}

bool TZnActionScript::Execute() {
  Run(nullptr);
  return true;
}

void TZnActionScript::ExecuteOnCanvas(TCanvas& canvas) { Run(&canvas); }

void TZnActionScript::Run(TCanvas* canvas) {
  const std::string text = MainScriptText();
  TLongJob job("15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D", "Выполнение... "_cp, ljkUnknown, 0, 0);
  EnsureContext();
  TFunctionParser parser;
  TValueRef tree;
  {
    TContext parse(context_.get());
    tree.Reset(parser.Parse(parse, text));
  }
  TContext run(context_.get());
  run.SetValue("datasource", std::make_unique<TRefObj>(dataSource_), true);
  std::unique_ptr<TScriptCanvasRef> canvasRef;
  if (canvas != nullptr) {
    canvasRef = std::make_unique<TScriptCanvasRef>(*canvas);
    run.SetValue("canvas", std::make_unique<TRefObj>(canvasRef.get()), true);
  }
  if (entity_ != nullptr) run.SetValue("entity", std::make_unique<TRefObj>(entity_), true);
  TValueRef result(RunScriptValue(run, *tree.Get(), text));
}

void TZnActionScript::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) RemoveFreeNotification(dataSource_);
  dataSource_ = source;
  if (dataSource_ != nullptr) FreeNotification(dataSource_);
}

void TZnActionScript::SetBoundEntity(TCustomScenarioEntity* entity) { entity_ = entity; }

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
  if (PCell image = TComponentSaver::FindValue(maker, "ScriptStore")) store_->SetImage(CellCopy(image));
  if (PCell interval = TComponentSaver::FindValue(maker, "TimerInterval")) SetTimerInterval(CellToInt(interval));
  EnsureMainScript();
}

void TZnActionScript::SaveData(TObjMaker& maker) {
  TZnCustomAction::SaveData(maker);
  TComponentSaver::StoreValue(maker, "ScriptStore", CellObjCopy(store_->GetImage()));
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
  editor_->SetFileSystem(&action_->GetRoot());
  editor_->SetContext(&action_->GetContext());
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
  editor_->ExecuteApply();
}

void RegisterZnActionScript() { ActionClasses()->RegisterClass(TZnActionScript::StaticClass()); }

}  // namespace zn
