/*
 * Serves script calls that act on the calling form's elements or on stored forms. Each call naming
 * a caller or form first casts that object to a scenario element and raises if it is none. Opening
 * and showing are separate steps: the element OpenFormForObject returns is what ShowOpenedDataForm
 * or RunReportForm later takes, and whatever depends on the form's kind is asked of kinds_.
 * Install and uninstall keep one instance registered as the script units' client services.
 */
#include "script/library/client/ScriptClient.h"

#include <vector>

#include "controls/core/ControlInterface.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnForms.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/values/ScriptValues.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

namespace {

// RaiseNoEntity has to throw: the pointer is dereferenced straight after it.
TCustomScenarioEntity& EntityOf(TObject& object) {
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(&object);
  if (entity == nullptr) RaiseNoEntity();
  return *entity;
}

// The element of the caller's tree named exactly so (see FindEntityByIdentName).
TCustomScenarioEntity& NamedElement(TObject& caller, std::string_view name) {
  // Case counts, and of two elements with one name the first met wins, children before siblings:
  // "Twin" inside a group is found ahead of a "Twin" beside that group.
  TCustomScenarioEntity* found = EntityOf(caller).FindEntityByIdentName(name);
  if (found == nullptr) throw EScript(Format("Сущность \"%s\" не найдена "_cp, {name}), 0);
  return *found;
}

// The form exists in the model and is not deleted.
bool FormExists(const TOMFormAddr& addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr || !addr.HasTarget()) return false;
  std::shared_ptr<TOMForm> form;
  try {
    form = global->GetForm(addr);
  } catch (const EZnException&) {
    // A lookup that throws counts as a missing form, so the script gets the caller's message
    // instead of the model's.
    return false;
  }
  return form && !form->IsDeleted();
}

}  // namespace

// --- TScriptFormKinds ------------------------------------------------------------------

TZnForm* TScriptFormKinds::DesignedFormControl(TCustomScenarioEntity& form) {
  // The state bit is tested first, so an element that is not a form gives nil even when its
  // control is a system form.
  if ((form.State() & kEntityFormEntity) == 0) return nullptr;
  return dynamic_cast<TZnForm*>(form.GetControl());
}

void TScriptFormKinds::RefreshAll(TCustomScenarioEntity& form, TClientSession& session) {
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* source : form.GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(source)) list.push_back(client);
  // With no client source there is no group call at all.
  if (!list.empty()) session.GetDSGroup().RequeryList(list, false, false, false);
}

bool TScriptFormKinds::IsReportForm(TCustomScenarioEntity&) {
  return false;
}

void TScriptFormKinds::SetReportQuickPrint(TCustomScenarioEntity&, bool) {}

void TScriptFormKinds::GenerateReport(TCustomScenarioEntity&) {}

void TScriptFormKinds::PushQuickPrint(bool) {}

void TScriptFormKinds::PopQuickPrint() {}

// --- TScriptClient -----------------------------------------------------------------------

TScriptClient::TScriptClient(std::unique_ptr<TScriptFormKinds> kinds, TSessionProvider session)
    : kinds_(kinds ? std::move(kinds) : std::make_unique<TScriptFormKinds>()),
      session_(std::move(session)) {}

TScriptClient::~TScriptClient() = default;

TClientSession& TScriptClient::Session() const {
  // Resolved on each call, so a changed session is picked up. A provider that returns nil raises;
  // it does not fall back to the application's session.
  TClientSession* session = session_                       ? session_()
                            : ClientApplication != nullptr ? ClientApplication->GetSession()
                                                           : nullptr;
  // Without a session no element of a form is there to reach.
  if (session == nullptr) RaiseNoEntity();
  return *session;
}

void TScriptClient::ShowInfoNotice(std::string_view text, std::string_view caption) {
  ShowNotice(text, caption, "res>info");
}

bool TScriptClient::AskQuestion(std::string_view caption, std::string_view question) {
  return AskConfirmation(caption, question, TWinControl::FocusedControl());
}

bool TScriptClient::OpenFileDialog(std::string& path) {
  TFileDialogParams params;
  params.Options = fdFileMustExist;
  // Qualified because the member of the same name would hide the free function.
  return zn::OpenFileDialog(params, path);
}

void TScriptClient::FocusNamedElement(TObject& caller, std::string_view name) {
  TCustomScenarioEntity& element = NamedElement(caller, name);
  // An element without a control interface is skipped silently; only an unknown name raises.
  if (TControlInterface* control = element.ControlInterface()) control->SetFocus();
}

void TScriptClient::ClickNamedElement(TObject& caller, std::string_view name) {
  TCustomScenarioEntity& element = NamedElement(caller, name);
  TControlInterface* wrapper = element.ControlInterface();
  TObject* control = element.GetControl();
  // No control means nothing to do, whereas a control without a click signal is an error.
  if (wrapper == nullptr || control == nullptr) return;
  if (wrapper->GetClickSignal() == nullptr) throw EScript("OnClick сущности не задан"_cp, 0);
  // Logged before the click, so the line is there even if a handler throws. A control that is no
  // panel is logged but receives no click.
  gClientLog.WriteOrByName(control->ClassName());
  // An empty click record: no panel, the left button (0), no shift, the point 0, 0.
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(control)) panel->Click(TZnClickRecord{});
}

TObject* TScriptClient::OpenFormForObject(TObject& caller, TScriptFormRequest& request) {
  TCustomScenarioEntity& callerEntity = EntityOf(caller);
  const TOMFormAddr addr(request.ClassIndex, request.FormGuid);
  // Checked before the session is asked for, so a missing form opens nothing.
  if (!FormExists(addr)) throw EScript("Отсутствует форма ввода. Обратитесь к разработчику."_cp, 0);
  TClientSession& session = Session();
  auto copy = std::make_unique<TOMFormAddr>();
  copy->Assign(addr);
  TFormLoadParams params(std::move(copy));
  params.Caller = &callerEntity;
  params.AnchorControl = callerEntity.GetControl();
  session.OpenForm(params);
  // OpenForm raised unless a form-load handler made the element.
  TCustomScenarioEntity& form = *params.FormEntity;
  // The object is optional, and a form lacking a directory or a client source of this class still
  // opens, just without it.
  if (request.Object != nullptr) {
    if (TDSDirectory* directory = form.GetDSDirectory()) {
      auto* source = dynamic_cast<TClDataSource*>(
          directory->FindByClass(TOMTypeAddr(request.ClassIndex), true));
      if (source != nullptr) {
        // Moves the object out of the request, which no longer holds it afterwards. The address
        // made here is freed when this block ends.
        std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByAddr(std::move(request.Object));
        source->SetInsertedObject(object.get());
      }
    }
  }
  return &form;
}

void TScriptClient::ShowOpenedDataForm(TObject& form, int32_t left, int32_t top) {
  TCustomScenarioEntity& entity = EntityOf(form);
  if (TZnForm* control = kinds_->DesignedFormControl(entity)) {
    // -1 keeps an edge, each on its own: a form at 100, 100 given left 10 and top -1 ends at 10,
    // 100.
    if (left != -1) control->SetLeft(left);
    if (top != -1) control->SetTop(top);
    kinds_->RefreshAll(entity, Session());
  } else if (kinds_->IsReportForm(entity)) {
    // Reached only when the form has no system form control; quick print is off on this path.
    RunReportForm(form, false);
  }
}

bool TScriptClient::IsReportForm(TObject& form) {
  return kinds_->IsReportForm(EntityOf(form));
}

void TScriptClient::RunReportForm(TObject& form, bool quickPrint) {
  TCustomScenarioEntity& entity = EntityOf(form);
  kinds_->SetReportQuickPrint(entity, quickPrint);
  // Pushed outside the try, so a push that throws is not matched by a pop.
  kinds_->PushQuickPrint(quickPrint);
  try {
    kinds_->GenerateReport(entity);
  } catch (...) {
    // Keeps push and pop paired when generation fails: flag, push, generate, pop, then the
    // exception goes on to the caller.
    kinds_->PopQuickPrint();
    throw;
  }
  kinds_->PopQuickPrint();
}

// --- Start-up ---------------------------------------------------------------------------

namespace {

TScriptClient* gInstalled = nullptr;  // start-up and shutdown only

}  // namespace

void InstallScriptClient() {
  // A repeated install keeps the first instance.
  if (gInstalled != nullptr) return;
  gInstalled = new TScriptClient();
  SetScriptClientServices(gInstalled);
}

void UninstallScriptClient() {
  if (gInstalled == nullptr) return;
  // Services that someone else registered meanwhile stay in place. Ours are unregistered before
  // the delete, so no script call can reach a freed object.
  if (ScriptClientServices() == gInstalled) SetScriptClientServices(nullptr);
  delete gInstalled;
  gInstalled = nullptr;
}

}  // namespace zn
