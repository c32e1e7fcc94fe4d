#include "session/client/ClientSession.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "controls/core/SizeEditor.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnDocking.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/Variables.h"
#include "session/transport/Transport.h"
#include "shell/core/SC_ScenarioEntity.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/scenario/ScenarioConvert.h"

namespace zn {

// --- Hooks -------------------------------------------------------------------------

namespace {

TReportDisplaySizeHook& DisplaySizeHook() {
  static TReportDisplaySizeHook hook;
  return hook;
}

TScenarioOpener& ScenarioOpener() {
  static TScenarioOpener opener;
  return opener;
}

}  // namespace

void SetReportDisplaySizeHook(TReportDisplaySizeHook hook) { DisplaySizeHook() = std::move(hook); }

void SetScenarioOpener(TScenarioOpener opener) { ScenarioOpener() = std::move(opener); }

uint8_t UserKindToStartMode(int32_t userKind) {
  switch (userKind) {
    case 0:
      return 0;
    case 1:
      return 3;
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      CaseOutOfRange("AUSerKind");
  }
}

std::string ActionNameFromCaption(std::string_view caption) {
  const auto sum = static_cast<int32_t>(
      BufferChecksum(caption.data(), static_cast<int32_t>(caption.size())));
  std::string digits = std::to_string(sum);
  if (!digits.empty() && digits.front() == '-') digits.erase(0, 1);
  return "A" + digits;
}

// --- TDesignerParts ----------------------------------------------------------------

struct TClientSession::TDesignerParts {};

// --- TClientSession ----------------------------------------------------------------

TClientSession::TClientSession(TCustomApplication& application)
    : TCustomSession(&application),
      group_(new TDSClGroup(this)),
      actions_(new TZnActionList(this)),
      formLoad_(new TSignal(this)),
      formOpened_(new TSignal(this)),
      layoutSignal_(new TSignal(this)),
      editMode_(new TSignal(this)),
      designer_(std::make_unique<TDesignerParts>()),
      toolbars_(std::make_unique<TSCToolbarManager>()),
      painter_(std::make_unique<TDesktopPainterImage>()) {
  SetApplication(&application);
  SetDSGroup(group_);
  actions_->UniqueNames = true;
  spacer_ = new TSpacerTool(toolbars_.get());
  toolbars_->RegisterTool(*spacer_);
  UpdateRunMode();
}

TClientSession::~TClientSession() {
  try {
    SaveLayout();
  } catch (const std::exception& e) {
    gCoreLog.Write(e.what());
  }
  CloseForDestruction();
  SetDSGroup(nullptr);
  for (TCustomScenarioEntity* form : std::exchange(openForms_, {})) {
    form->RemoveFreeNotification(this);
    delete form;
  }
  if (desktop_ != nullptr) desktop_->RemoveFreeNotification(this);
  desktop_ = nullptr;
  desktopAddr_.reset();
  designer_.reset();
  tools_.clear();
  toolbars_.reset();
  FreeDesktopFrame();
  painter_.reset();
}

TClientSessionHost* TClientSession::Host() const {
  return dynamic_cast<TClientSessionHost*>(Application());
}

void TClientSession::Started() {
  LoadLayout();
  toolbars_->RealizeAll();
  TCustomSession::Started();
  ShowDesktop();
}

// --- Actions -----------------------------------------------------------------------

void TClientSession::RegisterAction(TZnCustomAction* action) {
  RegisterActions({action});
}

void TClientSession::RegisterActions(const std::vector<TZnCustomAction*>& actions) {
  for (TZnCustomAction* action : actions) actions_->Add(action);
  if (TClientSessionHost* host = Host()) host->AddMainActions(actions);
}

void TClientSession::AddToolbarActions(const std::vector<TZnCustomAction*>& actions) {
  for (TZnCustomAction* action : actions) {
    if (action == nullptr) continue;
    if (action->Name().empty()) action->SetName(ActionNameFromCaption(action->Caption()));
    auto tool = std::make_unique<TActionTool>(*action);
    toolbars_->RegisterTool(*tool);
    tools_.push_back(std::move(tool));
  }
}

// --- Data sources ------------------------------------------------------------------

TClDataSource* TClientSession::CreateDataSource() {
  TClDataSource* source = group_->AddSource();
  if (TClientSessionHost* host = Host()) source->SetLoopBack(host->GetLoopBackTransport());
  return source;
}

// --- Forms -------------------------------------------------------------------------

void TClientSession::OpenForm(TFormLoadParams&) { RaiseError("Форма не загружена"_cp); }

TCustomScenarioEntity* TClientSession::GetOpenForm(int32_t index) const {
  if (index < 0 || index >= OpenFormCount()) RaiseError("Индекс выходит за пределы"_cp);
  return openForms_[static_cast<size_t>(index)];
}

// --- Desktop -----------------------------------------------------------------------

void TClientSession::ShowDesktop() {}

void TClientSession::SetDesktopAddr(std::unique_ptr<TOMFormAddr> addr) {
  if (addr.get() == desktopAddr_.get()) {
    addr.release();
    return;
  }
  desktopAddr_ = std::move(addr);
  ShowDesktop();
}

void TClientSession::SetDesktop(TCustomScenarioEntity* entity) {
  if (entity == desktop_) return;
  if (desktop_ != nullptr) desktop_->RemoveFreeNotification(this);
  desktop_ = entity;
  if (desktop_ != nullptr) desktop_->FreeNotification(this);
}

void TClientSession::OpenDesignerDesktop() {}

// --- Entity trees ------------------------------------------------------------------

TCustomScenarioEntity* TClientSession::LoadEntityTree(TObjMaker&, TCustomScenarioEntity*,
                                                      bool& failed, uint32_t, TComponent*,
                                                      TCustomScenarioEntity*) {
  failed = false;
  return nullptr;
}

void TClientSession::SaveEntityTree(TObjMaker&, TCustomScenarioEntity&, uint32_t) {}

void TClientSession::LinkEntityToMaster(TCustomScenarioEntity&, TCustomDataSource&,
                                        const TOMAddr&) {}

// --- Modes -------------------------------------------------------------------------

void TClientSession::SetDesignMode(bool on) {
  designMode_ = on;
  UpdateRunMode();
}

void TClientSession::SetEditLock(bool on) {
  editLock_ = on;
  UpdateRunMode();
}

void TClientSession::UpdateRunMode() {
  const bool runMode = !designMode_ && !editLock_;
  if (editModeInitialized_ && runMode == runMode_) return;
  editModeInitialized_ = true;
  runMode_ = runMode;
  EditModeChanged();
}

void TClientSession::EditModeChanged() {
  if (runMode_) layoutSignal_->Fire();
  editMode_->Fire();
  SetControlsDesignMode(!runMode_);
}

// --- Layout ------------------------------------------------------------------------

void TClientSession::LayoutChanged() {
  layoutSignal_->Fire();
  SaveLayout();
}

void TClientSession::LoadLayout() { layoutLoaded_ = true; }

void TClientSession::SaveLayout() {
  if (!layoutLoaded_) return;
}

// --- Designer context --------------------------------------------------------------

TScenarioSelection& TClientSession::Selection() const { RaiseError("not built"); }
TContextActions& TClientSession::ContextActions() const { RaiseError("not built"); }
int32_t TClientSession::ActionMapperCount() const { return 0; }
TCustomActionMapper* TClientSession::ActionMapper(int32_t) const { return nullptr; }
TDesignMenuConfig* TClientSession::MenuConfig() const { return nullptr; }

void TClientSession::SelectEntityAt(TCustomScenarioEntity*, TPoint, uint32_t) {}
void TClientSession::MapContextActions() {}
void TClientSession::BuildContextMenu() {}
void TClientSession::UpdateContextMenu() {}
void TClientSession::SetMenuConfig(std::unique_ptr<TDesignMenuConfig>) { rebuildMenus_ = true; }

TZnPopupMenu* TClientSession::ContextMenu(int32_t formKind) const {
  if (formKind < 0 || formKind >= kContextMenuKinds) return nullptr;
  return menus_[formKind];
}

TCustomDataSource* TClientSession::GetSelectionDataSource() const { return nullptr; }

void TClientSession::NoteChange(TComponent*, std::string_view) {}

// --- Opening and closing -----------------------------------------------------------

void TClientSession::DoOpen() { TCustomSession::DoOpen(); }

void TClientSession::DoClose() {
  TCustomSession::DoClose();
  channel_.reset();
}

void TClientSession::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSession::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == desktop_) desktop_ = nullptr;
  std::erase(openForms_, component);
}

void TClientSession::BuildDesktopFrame() {}
void TClientSession::FreeDesktopFrame() {}
void TClientSession::PublishGlobalVars() {}
void TClientSession::CreateActionMappers() {}
void TClientSession::HandleServerMessage(int32_t, TObjMaker&, TObjMaker*) {}
void TClientSession::SizeEditorChanged(TObject*, intptr_t) {}
void TClientSession::SizeEditorMoved(TObject*, intptr_t) {}
void TClientSession::StoreLastDesktop() {}
void TClientSession::WriteLayout() {}

TCustomScenarioEntity* TClientSession::LoadNode(TObjMaker&, TCustomScenarioEntity*, bool&,
                                                uint32_t, TComponent*, TCustomScenarioEntity*,
                                                int32_t) {
  return nullptr;
}

void TClientSession::SaveNode(TObjMaker&, TCustomScenarioEntity&, uint32_t) {}

void RegisterClientSession() {}

void UnregisterClientSession() {
  SetReportDisplaySizeHook(nullptr);
  SetScenarioOpener(nullptr);
}

}  // namespace zn
