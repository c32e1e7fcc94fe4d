/*
 * Loads, creates and saves the forms of the client session. A load signal reaches the form
 * plug-in, which looks for the form's resource in a file, then in the form store, builds the
 * entity tree from it or makes an empty form, and leaves the result in the load parameters. The
 * form entity later writes itself back to the place it came from, on the session's layout signal
 * or just before its destruction. A form whose load reported errors is not saved until the user
 * agrees. The form entity also owns its add-ons and keeps their settings inside its own resource.
 * At the end stand the search for open forms and a placer that lays entities out in rows on the
 * design grid.
 */
#include "shell/DP_ScenarioCommon.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "controls/core/ControlInterface.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/platform/Application.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"

namespace zn {

namespace {

// Both logs are opened by RegisterScenarioCommon and closed by UnregisterScenarioCommon.
constinit TUnitLog gFormPluginLog(kFormPluginLogChannel);
constinit TUnitLog gFormEntityLog(kFormEntityLogChannel);

// Modal results of the questions.
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;

// The form of the address when the access layer knows it; nil otherwise.
std::shared_ptr<TOMForm> FindForm(const TOMFormAddr* addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr || addr == nullptr || addr->IsText || !addr->HasTarget()) return nullptr;
  return global->GetForm(*addr);
}

// The name of the current form configuration; empty when none is open.
std::string CurrentConfigurationName() {
  TOMGlobal* global = OMGlobal();
  TFRConfManager* manager = global != nullptr ? global->FormConfigurations() : nullptr;
  TFRConfiguration* current = manager != nullptr ? manager->Current() : nullptr;
  return current != nullptr ? current->Name : std::string();
}

// The name of the configuration that holds the form; the current one's when it is gone.
std::string FormStoreName(const TOMForm& form) {
  TOMGlobal* global = OMGlobal();
  TFRConfManager* manager = global != nullptr ? global->FormConfigurations() : nullptr;
  if (manager != nullptr)
    if (TFRConfiguration* conf = manager->FindConfiguration(form.ConfGUID())) return conf->Name;
  return CurrentConfigurationName();
}

// Two sources can report the end: the session's application and the window layer's. The window
// layer is asked only while it runs.
bool ApplicationTerminating(TClientSession* session) {
  if (session != nullptr)
    if (auto* app = dynamic_cast<TClientApplication*>(session->GetApplication()))
      if (app->Terminating()) return true;
  return WindowLayerRunning() && Application().Terminated();
}

// n rounded to the nearest multiple of step counted from origin; halves go to the even
// multiple. A step below 1 leaves n as it is.
int32_t SnapToStep(int32_t n, int32_t origin, int32_t step) {
  if (step < 1) return n;
  // Computed in 64 bits because the difference of two 32-bit coordinates can overflow.
  const int64_t offset = static_cast<int64_t>(n) - origin;
  int64_t quotient = offset / step;
  int64_t remainder = offset % step;
  // C++ division truncates toward zero, so a negative offset is moved to floor form first. With n
  // = -7, origin 0 and step 5 the pair -1, -2 becomes -2, 3; since 6 > 5 the quotient goes back up
  // to -1 and the result is -5.
  if (remainder < 0) {
    remainder += step;
    --quotient;
  }
  // A tie moves up only from an odd quotient: with step 8 and origin 0, 12 gives 16 but 4 gives 0.
  if (2 * remainder > step || (2 * remainder == step && (quotient & 1) != 0)) ++quotient;
  return static_cast<int32_t>(origin + quotient * step);
}

// Gives a view whose Element is set, or raises an error naming the entity's class, so callers need
// no nil check.
TControlInterface& RequireView(TCustomScenarioEntity& entity) {
  TControlInterface* view = entity.ControlInterface();
  if (view == nullptr || view->Element == nullptr)
    RaiseErrorFmt("Сущность %s не имеет визуального представления"_cp,
                  {std::string(entity.ClassName())});
  return *view;
}

}  // namespace

// --- TCustomFormPlugin -----------------------------------------------------------------

TCustomFormPlugin::TCustomFormPlugin() : formPlugin_(true) {}

// The IsConnected test keeps a repeated start on the same session from connecting the handler
// twice, which would run it twice for one signal.
void TCustomFormPlugin::SessionStarted() {
  TCustomApplication* application = Application();
  auto* session =
      application != nullptr ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
  if (session == nullptr) return;
  const TSignalHandler handler = SignalMethod<&TCustomFormPlugin::FormLoadSignalled>(this);
  if (!session->FormLoadSignal().IsConnected(handler))
    GetConnections()->Connect(session->FormLoadSignal(), handler);
}

void TCustomFormPlugin::FormLoadSignalled(TObject* sender, intptr_t param) {
  auto* session = dynamic_cast<TClientSession*>(sender);
  if (session == nullptr) return;
  TFormLoadParams* params = session->CurrentLoadParams();
  // The signal's parameter is read as a pointer to the load parameters only when the session has
  // no current ones, so whoever raises the signal must pass such a pointer or 0.
  if (params == nullptr) params = reinterpret_cast<TFormLoadParams*>(param);
  // A form entity already present means that the request has been answered; leaving here keeps
  // that form from being replaced.
  if (params == nullptr || params->FormEntity != nullptr) return;
  // Loading a form can raise the signal again for another form. The outer request is therefore put
  // aside and restored on both the normal and the exception path; otherwise the outer LoadForm
  // would go on with the wrong parameters.
  TFormLoadParams* previousParams = std::exchange(params_, params);
  TClientSession* previousSession = std::exchange(session_, session);
  try {
    LoadForm();
  } catch (...) {
    params_ = previousParams;
    session_ = previousSession;
    throw;
  }
  params_ = previousParams;
  session_ = previousSession;
}

// Prefers the owner named by the request, then the desktop, then the session itself. Reads
// params_, so it may be called only while a load is under way.
TComponent* TCustomFormPlugin::RequestOwner(TClientSession& session) const {
  if (params_->Owner != nullptr) return params_->Owner;
  if (session.Desktop() != nullptr) return session.Desktop();
  return &session;
}

void TCustomFormPlugin::LoadForm() {
  if (params_ == nullptr || session_ == nullptr) return;
  TClientSession& session = *session_;
  std::shared_ptr<TOMForm> form = FindForm(params_->FormAddr());
  // This name stays for a form read from a file and for one that was not found; only a form read
  // from the store gets the name of the configuration that holds it.
  std::string resourceName = CurrentConfigurationName();
  bool fromFile = false;
  TCellPtr resource;
  if (form && FormResourceFileExists(form->GUID())) {
    std::shared_ptr<const TFormDecl> decl = form->GetDecl();
    const std::string hex = GUIDToHex(form->GUID());
    gFormPluginLog.WriteOrByName(Format("Подгружен ресурс формы \"%s\" uid=%s из файла"_cp,
                                        {decl ? decl->Caption : std::string(), hex}));
    resource.reset(LoadFormResourceFile(form->GUID()));
    // Remembered on the entity below, because SaveFormResource chooses between the file and the
    // store by it.
    fromFile = resource != nullptr;
  } else if (form) {
    resourceName = FormStoreName(*form);
    resource.reset(form->ReadResource());
  }

  if (resource)
    LoadFromResource(session, resource.release());
  else
    CreateEmptyForm(session);

  // The entity may still be nil here, when the tree gave no root or CreateFormEntity made nothing;
  // the cast then yields nil and the step is skipped.
  if (auto* entity = dynamic_cast<TCustomFormEntity*>(params_->FormEntity)) {
    entity->SetResourceName(resourceName);
    entity->SetLoadedFromFile(fromFile);
  }
}

// Takes over the resource cell. A compressed cell is unpacked first; the old cell is freed only
// after CellDecompress has returned.
void TCustomFormPlugin::LoadFromResource(TClientSession& session, PCell resource) {
  TCellPtr cell(resource);
  if (CellGetType(cell.get()) == CELL_COMPRESSED) cell.reset(CellDecompress(cell.get()));
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateOn(cell.release(), true);
  bool failed = false;
  TCustomScenarioEntity* root =
      session.LoadEntityTree(*tree, nullptr, failed, params_->NoView ? kTreeNoRealize : 0,
                             RequestOwner(session), nullptr);
  // No root is not treated as an error: the request simply stays without a form entity.
  if (root == nullptr) return;
  auto* entity = dynamic_cast<TCustomFormEntity*>(root);
  if (entity == nullptr) {
    // The name is copied before Release, since the error text needs it after the root may be gone.
    const std::string className(root->ClassName());
    root->Release();
    RaiseErrorFmt("Ресурс формы содержит %s вместо формы"_cp, {className});
  }
  // An address that came with the resource wins. Otherwise the entity gets its own copy of the
  // requested one, because it owns its address while the parameters keep theirs.
  if (entity->FormAddr() == nullptr && params_->FormAddr() != nullptr) {
    auto copy = std::make_unique<TOMFormAddr>();
    copy->Assign(*params_->FormAddr());
    entity->SetFormAddr(std::move(copy));
  }
  // Makes CanClose and ShouldSaveOnSignal ask before the incomplete tree overwrites the stored
  // one.
  if (failed) entity->SetLoadErrors(true);
  params_->FormEntity = entity;
}

void TCustomFormPlugin::CreateEmptyForm(TClientSession& session) {
  std::unique_ptr<TCustomFormEntity> entity(CreateFormEntity());
  if (!entity) return;
  try {
    if (params_->FormAddr() != nullptr) {
      auto copy = std::make_unique<TOMFormAddr>();
      copy->Assign(*params_->FormAddr());
      entity->SetFormAddr(std::move(copy));
    }
    // The session has to be set before the control is made: CreateControl connects the save signal
    // only when there is one.
    entity->SetSession(&session);
    entity->Realize();
    entity->ShowControl();
  } catch (...) {
    // The entity is taken out of the smart pointer so that it ends through Release and not through
    // a plain delete. The request gets its entity only after success, so a failure leaves it nil.
    entity.release()->Release();
    throw;
  }
  params_->FormEntity = entity.release();
}

// --- TFormPlugin -----------------------------------------------------------------------

TFormPlugin::~TFormPlugin() {
  // Takes the add-on out of the form's list; the form's destructor would otherwise delete it a
  // second time.
  if (formEntity_ != nullptr) formEntity_->Forget(this);
}

// Moves the add-on from its old form to the new one, which from then on deletes it. Setting the
// same form again does nothing, so an add-on is not listed twice by this call.
void TFormPlugin::SetFormEntity(TCustomFormEntity* entity) {
  if (entity == formEntity_) return;
  if (formEntity_ != nullptr) formEntity_->Forget(this);
  formEntity_ = entity;
  if (entity == nullptr) return;
  entity->addons_.push_back(this);
  // Serves an add-on that joins after the form was loaded; those already attached at load time are
  // served by LoadFromMaker.
  entity->ReadAddonSettings(*this);
}

// --- TCustomFormEntity -----------------------------------------------------------------

TCustomFormEntity::TCustomFormEntity(TComponent* owner) : TScenarioEntity(owner) {
  SetState(State() | kEntityFormEntity);
}

TCustomFormEntity::~TCustomFormEntity() {
  // The list is emptied before the loop and each add-on's back pointer is cleared before the
  // delete, so ~TFormPlugin does not call Forget on a form that is being destroyed.
  for (TFormPlugin* addon : std::exchange(addons_, {})) {
    addon->formEntity_ = nullptr;
    delete addon;
  }
}

void TCustomFormEntity::SetFormAddr(std::unique_ptr<TOMFormAddr> addr) { formAddr_ = std::move(addr); }

// Made from the form address on first use and then kept: a later SetFormAddr does not change a
// type address that already exists. Nil when neither address is set; the entity keeps ownership.
TOMTypeAddr* TCustomFormEntity::GetTypeAddr() {
  if (!typeAddr_ && formAddr_) typeAddr_ = std::make_unique<TOMTypeAddr>(formAddr_->IDT);
  return typeAddr_.get();
}

void TCustomFormEntity::SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { typeAddr_ = std::move(addr); }

// The caption from the form's declaration, or the resource name when the form or its declaration
// is not found. An EZnException is logged and also leads to the resource name, as the name is
// needed for messages about failures.
std::string TCustomFormEntity::GetFormName() const {
  try {
    if (std::shared_ptr<TOMForm> form = FindForm(formAddr_.get()))
      if (std::shared_ptr<const TFormDecl> decl = form->GetDecl()) return decl->Caption;
  } catch (const EZnException& e) {
    gFormEntityLog.WriteOrByName(e.what());
  }
  return resourceName_;
}

// Asks only after a load with errors. Cancel keeps the form open; No sets skipSave_, which
// SaveOnClose uses up; any other answer agrees to the save. Both closing answers set
// closeAnswered_, without which BeforeDestruction would not reach SaveOnClose.
bool TCustomFormEntity::CanClose() {
  if (!loadErrors_) return true;
  const int32_t answer = ShowMessageBox(
      kFormQuestionImage, "Закрытие формы"_cp,
      "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму при закрытии?"_cp,
      kCloseQuestionButtons, GetControl());
  if (answer == kAnswerCancel) return false;
  closeAnswered_ = true;
  if (answer == kAnswerNo) skipSave_ = true;
  return true;
}

bool TCustomFormEntity::ShouldSaveOnSignal() {
  if (!loadErrors_) return true;
  // No question is shown while the application is ending; the form with load errors is then left
  // unsaved.
  if (ApplicationTerminating(GetSession())) return false;
  const int32_t answer = ShowMessageBox(
      kFormQuestionImage, Format("Сохранение формы \"%s\""_cp, {GetFormName()}),
      "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму?"_cp,
      kSaveQuestionButtons, GetControl());
  return answer == kAnswerYes;
}

void TCustomFormEntity::SaveOnClose() {
  // The flag works once: reading it clears it, so a later save is not suppressed by an old answer.
  if (std::exchange(skipSave_, false)) return;
  SaveFormResource();
}

// Needs a session and an address with a target, and raises an error before anything is written if
// either is absent. The entity tree is packed into one compressed cell, which LoadFromResource
// unpacks again.
void TCustomFormEntity::SaveFormResource() {
  TClientSession* session = GetSession();
  if (session == nullptr) RaiseError("Сессия формы не задана"_cp);
  if (!formAddr_ || !formAddr_->HasTarget()) RaiseError("Форма не найдена"_cp);
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  session->SaveEntityTree(*tree, *this, 0);
  TCellPtr plain(tree->ExtractObj(true));
  TCellPtr packed(CellCompress(plain.get(), CELL_COMPRESSED));
  if (loadedFromFile_) {
    gFormEntityLog.WriteOrByName(
        "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл"_cp);
    SaveFormResourceFile(formAddr_->GUID, packed.release());
  } else {
    std::shared_ptr<TOMForm> form = FindForm(formAddr_.get());
    if (!form) RaiseError("Форма не найдена"_cp);
    form->WriteResource(packed.release());
  }
  // Reached only after the write succeeded. If it throws, the flags stay and the user is asked
  // again next time.
  loadErrors_ = false;
  closeAnswered_ = false;
}

void TCustomFormEntity::SaveSignalled(TObject*, intptr_t) {
  try {
    if (ShouldSaveOnSignal()) SaveOnClose();
  } catch (const std::exception& e) {
    // One form that cannot be saved does not keep the others from saving.
    gFormEntityLog.WriteOrByName(e.what());
    ShowErrorNotice(e.what());
  }
}

void TCustomFormEntity::AddFormPlugin(TFormPlugin* addon) {
  if (addon != nullptr) addon->SetFormEntity(this);
}

// Detaches only an add-on that belongs to this form. The form no longer deletes it afterwards, so
// the caller has to.
void TCustomFormEntity::RemoveFormPlugin(TFormPlugin* addon) {
  if (addon != nullptr && addon->FormEntity() == this) addon->SetFormEntity(nullptr);
}

void TCustomFormEntity::Forget(TFormPlugin* addon) { std::erase(addons_, addon); }

// Looks up the entry stored under the add-on's Name; without settings, or with an entry that is
// not an object, the add-on stays as it is. The readers work on copies, so pluginSettings_ remains
// for add-ons that join later.
void TCustomFormEntity::ReadAddonSettings(TFormPlugin& addon) {
  if (!pluginSettings_) return;
  std::unique_ptr<TObjMaker> all = TObjMaker::CreateOn(CellCopy(pluginSettings_.get()), true);
  PCell entry = TComponentSaver::FindValue(*all, addon.Name);
  if (entry == nullptr || CellGetType(entry) != CELL_OBJECT) return;
  std::unique_ptr<TObjMaker> own = TObjMaker::CreateOn(CellCopy(entry), true);
  TComponentSaver reader(*own);
  addon.LoadSettings(reader);
}

void TCustomFormEntity::CreateControl() {
  TScenarioEntity::CreateControl();
  SetState(State() | kEntityFormWindow);
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  // Guards against a second connection when the control is made again; DestroyControl clears the
  // flag.
  if (!saveConnected_) {
    GetConnections()->Connect(session->LayoutSignal(),
                              SignalMethod<&TCustomFormEntity::SaveSignalled>(this));
    saveConnected_ = true;
  }
  // Only a form that has no address yet takes it from the load in progress.
  if (!formAddr_)
    if (TFormLoadParams* params = session->CurrentLoadParams(); params && params->FormAddr()) {
      auto copy = std::make_unique<TOMFormAddr>();
      copy->Assign(*params->FormAddr());
      SetFormAddr(std::move(copy));
    }
}

void TCustomFormEntity::DestroyControl() {
  // Disconnected before the control goes, so that a layout signal cannot start a save of a form
  // without its control.
  if (TSignalConnections* connections = GetConnections())
    connections->DisconnectHandler(SignalMethod<&TCustomFormEntity::SaveSignalled>(this));
  saveConnected_ = false;
  TScenarioEntity::DestroyControl();
}

void TCustomFormEntity::LoadFromMaker(TObjMaker& tree) {
  TScenarioEntity::LoadFromMaker(tree);
  PCell stored = TComponentSaver::FindValue(tree, kFormPluginsEntry);
  // Keeps a copy, as the tree belongs to the caller. A tree without the entry clears the settings
  // of an earlier load.
  pluginSettings_.reset(stored != nullptr ? CellCopy(stored) : nullptr);
  // Runs over a copy of the list, since an add-on that joins or leaves the form in LoadSettings
  // would invalidate the loop.
  for (TFormPlugin* addon : std::vector<TFormPlugin*>(addons_)) ReadAddonSettings(*addon);
}

void TCustomFormEntity::SaveToMaker(TObjMaker& tree) {
  TScenarioEntity::SaveToMaker(tree);
  std::unique_ptr<TObjMaker> all = TObjMaker::CreateNew();
  bool written = false;
  // Each add-on writes into a tree of its own, stored under its Name, the same key
  // ReadAddonSettings looks for; renaming an add-on loses its stored settings. Add-ons that write
  // nothing get no entry, and if none writes, the whole entry is left out.
  for (TFormPlugin* addon : addons_) {
    std::unique_ptr<TObjMaker> own = TObjMaker::CreateNew();
    TComponentSaver writer(*own);
    addon->SaveSettings(writer);
    if (own->ChildCount(0) == 0) continue;
    TComponentSaver::StoreValue(*all, addon->Name, own->ExtractObj(true));
    written = true;
  }
  if (written) TComponentSaver::StoreValue(tree, kFormPluginsEntry, all->ExtractObj(true));
}

// Saves a realised form outside run mode, before the base class begins its part of the
// destruction. After a No in CanClose the path still leads to SaveOnClose, which returns without
// writing.
void TCustomFormEntity::BeforeDestruction() {
  TClientSession* session = GetSession();
  if (session != nullptr && !session->RunMode() && IsRealized()) {
    // A form whose load dropped part of its tree is saved only after the user agreed:
    // saving it unasked would overwrite the whole stored resource with the part.
    if (loadErrors_ && !closeAnswered_) {
      gFormEntityLog.WriteOrByName(
          Format("Форма \"%s\" загружена с ошибками и не сохранена"_cp, {GetFormName()}));
    } else {
      try {
        SaveOnClose();
      } catch (const std::exception& e) {
        // Only logged, so that a failed save does not stop the destruction.
        gFormEntityLog.WriteOrByName(e.what());
      }
    }
  }
  TScenarioEntity::BeforeDestruction();
}

// --- Open forms ------------------------------------------------------------------------

TCustomFormEntity* FindOpenFormEntity(TClientSession& session, const TOMFormAddr& addr) {
  // Open forms without an address are passed over; the first equal address wins.
  for (int32_t i = 0; i < session.OpenFormCount(); ++i)
    if (auto* form = dynamic_cast<TCustomFormEntity*>(session.GetOpenForm(i)))
      if (form->FormAddr() != nullptr && form->FormAddr()->IsEqual(addr)) return form;
  return nullptr;
}

bool ActivateFormEntity(TClientSession& session, const TOMFormAddr& addr) {
  TCustomFormEntity* entity = FindOpenFormEntity(session, addr);
  if (entity == nullptr) return false;
  if (auto* form = dynamic_cast<TZnForm*>(entity->GetControl())) {
    form->SetFocus();
    form->BringToFront();
  }
  // True says that the form is open, even when its control is not a TZnForm and nothing was
  // brought to the front.
  return true;
}

// --- TEntityPlacer ---------------------------------------------------------------------

TEntityPlacer::TEntityPlacer(TCustomScenarioEntity* platform, TPoint start, int32_t step)
    : platform_(platform),
      x_(start.X),
      y_(start.Y),
      rowBottom_(start.Y),
      step_(step < 0 ? DesignGridStep : step) {}

// Puts the entity at the next point of the row, or at the start of a new row if it would cross the
// right edge. With step 8, an inner area of 200 x 100 at 0, 0 and start 10, 10, a first entity of
// 100 x 20 lands at 8, 8. The next point is 116, 8; a second such entity snaps to 112, would end
// at 212 and so goes to 0, 32.
void TEntityPlacer::Place(TCustomScenarioEntity& entity) {
  if (platform_ == nullptr) RaiseError("Не указана PlatformEntity"_cp);
  const TRect inner = RequireView(*platform_).GetInnerRect();
  TControlInterface& view = RequireView(entity);
  const TRect bounds = view.GetBoundsRect();
  const int32_t width = bounds.Right - bounds.Left;
  const int32_t height = bounds.Bottom - bounds.Top;

  int32_t x = SnapToStep(x_, inner.Left, step_);
  int32_t y = SnapToStep(y_, inner.Top, step_);
  rowBottom_ = std::max(rowBottom_, y);
  // Checked once only: an entity wider than the inner area stays at the left edge and sticks out.
  // The bottom edge is not checked.
  if (x + width > inner.Right) {
    x = SnapToStep(inner.Left, inner.Left, step_);
    y = SnapToStep(rowBottom_ + step_, inner.Top, step_);
  }
  view.SetBoundsRect(TRect{x, y, x + width, y + height});
  x_ = x + width + step_;
  y_ = y;
  // Holds the lowest edge so far, so a new row starts below the tallest entity and not just below
  // the last one.
  rowBottom_ = std::max(y + height, rowBottom_);
}

// Places one entity inside its owner entity and returns the point for a neighbour to its right.
// The owner must exist and have a view, otherwise Place raises an error. A negative step means
// DesignGridStep; 0 places without snapping and without a gap.
TPoint PlaceEntity(TCustomScenarioEntity& entity, TPoint point, int32_t step) {
  TEntityPlacer placer(entity.OwnerEntity(), point, step);
  placer.Place(entity);
  return placer.Next();
}

// --- Start-up --------------------------------------------------------------------------

void RegisterScenarioCommon() {
  gFormPluginLog.Open();
  gFormEntityLog.Open();
}

void UnregisterScenarioCommon() {
  gFormEntityLog.Close();
  gFormPluginLog.Close();
}

}  // namespace zn
