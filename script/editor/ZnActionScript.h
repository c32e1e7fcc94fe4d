// The script action: a user action of a scenario entity that runs its own ZnL script.
//
// The script lives in a small file store inside the action (saved with the scenario as
// "ScriptStore"), entry file "\main.znl". Its context is made on first use from the
// program's script context, with the store mounted in its file-system root as "local",
// so that the script reaches its own files as "local:\...". The entity that holds the
// action hands it its data source and itself (IEntityBoundAction); a run offers them to
// the script as "datasource" (always, a reference to nothing without a source) and
// "entity" (only when set), and a paint run offers the canvas as "canvas".
//
// Invariants: the store exists from construction to destruction and always holds
// "\main.znl"; the timer exists exactly while the interval is not 0 and the run state is
// set, following each state change.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnAction.h"
#include "script/editor/LocalScript.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

class TCanvas;
class TContext;
class TCustomDataSource;
class TScriptEditor;
class TTimer;
class TVFSLocal;
class TVFSRoot;
class TZnEdit;
class TZnSpinEdit;

// What a paint run offers the script under "canvas" (through a plain reference): the
// canvas it draws on.
class TScriptCanvasRef : public TObject {
  ZN_CLASS(TScriptCanvasRef, TObject)

 public:
  explicit TScriptCanvasRef(TCanvas& canvas) : Canvas(canvas) {}
  TCanvas& Canvas;
};

class TZnActionScript : public TZnCustomAction, public IEntityBoundAction, public IZnCanvasScript {
  ZN_CLASS(TZnActionScript, TZnCustomAction)

 public:
  // Makes the store with an empty "\main.znl".
  explicit TZnActionScript(TComponent* owner = nullptr);
  ~TZnActionScript() override;

  TVFSLocal& ScriptStore() const { return script_.Store(); }
  // Made on first use.
  TContext& GetContext() { return script_.GetContext(); }
  TVFSRoot& GetRoot() { return script_.GetRoot(); }
  bool HasContext() const { return script_.HasContext(); }

  // Runs "\main.znl"; true. The enabled and visible state are not consulted.
  bool Execute() override;
  void ExecuteOnCanvas(TCanvas& canvas) override;

  TCustomDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TCustomDataSource* source);
  TObject* Entity() const { return entity_; }
  void SetEntity(TObject* entity) { entity_ = entity; }
  void SetBoundDataSource(TCustomDataSource* source) override { SetDataSource(source); }
  void SetBoundEntity(TCustomScenarioEntity* entity) override;

  int32_t TimerInterval() const { return timerInterval_; }
  // The timer follows at the next state change.
  void SetTimerInterval(int32_t value);
  TTimer* Timer() const { return timer_; }

  void EnsureMainScript() { script_.EnsureMainScript(); }
  // The text of "\main.znl"; empty when missing.
  std::string MainScriptText() const { return script_.MainScriptText(); }

 protected:
  void LoadData(TObjMaker& maker) override;
  void SaveData(TObjMaker& maker) override;
  void StateChanged() override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void Run(TCanvas* canvas);
  void UpdateTimer();

  TLocalScript script_;
  TCustomDataSource* dataSource_ = nullptr;    // not owned, free notification
  TObject* entity_ = nullptr;                  // not owned
  int32_t timerInterval_ = 0;
  TTimer* timer_ = nullptr;                    // owned by the action (component)
};

class TZnActionScriptPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TZnActionScriptPropPanel, TZnPropPanelCustom)

 public:
  explicit TZnActionScriptPropPanel(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TZnActionScriptPropPanel() override;

  TZnEdit& CaptionEdit() const { return *caption_; }
  TZnSpinEdit& IntervalEdit() const { return *interval_; }
  TZnEdit& ShortCutEdit() const { return *shortCut_; }
  TScriptEditor& Editor() const { return *editor_; }

  TZnActionScript* Action() const { return action_; }
  // Not owned; set before loading.
  void SetAction(TZnActionScript* action) { action_ = action; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnActionScript* action_ = nullptr;
  TZnEdit* caption_ = nullptr;  // children
  TZnSpinEdit* interval_ = nullptr;
  TZnEdit* shortCut_ = nullptr;
  TScriptEditor* editor_ = nullptr;
};

// Puts TZnActionScript into the action class registry.
void RegisterZnActionScript();

}  // namespace zn
