/*
 * Runs an input form that creates or modifies an object for a calling entity's source, and brings
 * the result back. Execute settles the class, then the form, opens it and hands over to StartRun,
 * which hooks the caller to signals of the opened form. From then on those signals drive it:
 * SourceModified gathers applied_, SourceGoing keeps the object's address, FormClosed gives the
 * calling form back. The last two post to the channel when there is one, and otherwise call
 * Finished or RefreshCallingForm directly. ForgetFormSource must run while formSource_ is alive,
 * since it disconnects from that object's signals.
 */
#include "shell/SC_ModalCaller.h"

#include <exception>
#include <string>
#include <utility>

#include "controls/core/ControlInterface.h"
#include "controls/forms/ZnCustomDialog.h"
#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/transport/Transport.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/FormLoadOptions.h"

namespace zn {
namespace {

// Shared by all callers and empty until SetSubclassChooser installs a dialog.
TSubclassChooser gSubclassChooser;

// Whether a is b or inherits from it.
bool IsA(const TOMType& a, const TOMType& b) { return a.Decl()->GetISA(b.Decl()); }

// Appends in pre-order: for children B (with child D) and C the list becomes B, D, C. The type
// itself is not added. A deleted child is skipped before the recursion, so the walk does not enter
// its descendants through it.
void CollectDescendants(TOMType& type, std::vector<std::shared_ptr<TOMType>>& list) {
  std::shared_ptr<TOMType> child;
  // child is also the cursor of the walk: it starts as nil, and each call moves it on.
  while (type.NextDescendant(child)) {
    if (child->IsDeleted()) continue;
    list.push_back(child);
    CollectDescendants(*child, list);
  }
}

// The control interface of an entity; nil when it has no control.
TControlInterface* ControlOf(TCustomScenarioEntity* entity) {
  return entity != nullptr ? entity->ControlInterface() : nullptr;
}

// A nil entity, or one without a control, is passed over silently, so callers need no check of
// their own.
void SetEntityEnabled(TCustomScenarioEntity* entity, bool enabled) {
  if (TControlInterface* control = ControlOf(entity)) control->SetEnabled(enabled);
}

}  // namespace

void SetSubclassChooser(TSubclassChooser chooser) { gSubclassChooser = std::move(chooser); }

std::shared_ptr<TOMType> ChooseSubclass(TObject* anchor, TOMType& type,
                                        const std::vector<std::unique_ptr<TOMTypeAddr>>& forbidden) {
  std::vector<std::shared_ptr<TOMType>> all;
  CollectDescendants(type, all);
  std::vector<std::shared_ptr<TOMType>> candidates;
  for (const std::shared_ptr<TOMType>& candidate : all) {
    bool allowed = true;
    for (const auto& addr : forbidden)
      if (addr != nullptr && addr->IDT == candidate->Id && addr->StepCount() == 0) allowed = false;
    if (allowed) candidates.push_back(candidate);
  }
  if (candidates.empty()) return std::static_pointer_cast<TOMType>(type.shared_from_this());
  // With three descendants of which two are forbidden, the third is taken here and no dialog
  // appears. The base class is not among the candidates, so a single descendant wins over it.
  if (candidates.size() == 1) return candidates.front();
  if (!gSubclassChooser) return nullptr;
  return gSubclassChooser(anchor, type, candidates);
}

// --- TChangeValueRec -------------------------------------------------------------------

TChangeValueRec::TChangeValueRec(std::unique_ptr<TAtomValue> value,
                                 std::unique_ptr<TOMAttrAddr> attrAddr)
    : Value(std::move(value)), AttrAddr(std::move(attrAddr)) {}

TChangeValueRec::~TChangeValueRec() = default;

// --- TSCModalFormCaller ----------------------------------------------------------------

TSCModalFormCaller::TSCModalFormCaller(TComponent* owner) : TCoreComponent(owner) {
  // An owner that is not a scenario entity gives nil here, and SetEntity then returns at once.
  // Such a caller needs a later SetEntity before Execute can find a session.
  SetEntity(dynamic_cast<TScenarioEntity*>(owner));
}

TSCModalFormCaller::~TSCModalFormCaller() {
  // The channel goes first: nothing posted to the caller reaches it from here on.
  channel_.reset();
  ForgetFormSource();
}

void TSCModalFormCaller::SetEntity(TScenarioEntity* entity) {
  if (entity_ == entity) return;
  // The owner is left out of the free notifications, both here and below. The removal has to come
  // before entity_ is overwritten, or the old entity would stay registered.
  if (entity_ != nullptr && entity_ != Owner()) RemoveFreeNotification(entity_);
  entity_ = entity;
  if (entity_ != nullptr && entity_ != Owner()) FreeNotification(entity_);
  OpenLoopBack();
}

void TSCModalFormCaller::OpenLoopBack() {
  // An existing channel is kept, also when the entity changes, so calling this repeatedly is
  // harmless. Execute calls it again for the case that the session or its transport was not there
  // yet when the entity was set.
  if (channel_ || entity_ == nullptr) return;
  TClientSession* session = entity_->GetSession();
  TClientSessionHost* host = session != nullptr ? session->Host() : nullptr;
  TCustomTransport* transport = host != nullptr ? host->GetLoopBackTransport() : nullptr;
  if (transport == nullptr) return;
  channel_ = TTransportConnection::CreateLoopBack(
      *transport, [this](int32_t command, TObjMaker& params, TObjMaker*) { HandleMessage(command, params); },
      this, this);
}

void TSCModalFormCaller::SetPath(std::unique_ptr<TOMAttrAddr> path) { path_ = std::move(path); }

void TSCModalFormCaller::AddInitialValue(std::unique_ptr<TChangeValueRec> value) {
  if (value) initialValues_.push_back(std::move(value));
}

// For steps that cannot go on without a session. The other methods test for a nil session
// themselves and take a default path instead.
TClientSession& TSCModalFormCaller::RequireSession() const {
  TClientSession* session = entity_ != nullptr ? entity_->GetSession() : nullptr;
  if (session == nullptr) RaiseError("Не найдена сессия вызывающего элемента"_cp);
  return *session;
}

TOMGlobal& TSCModalFormCaller::Global() const {
  // The source's own access object goes first, and the general one is only the fallback.
  TOMGlobal* global = DataSource != nullptr ? DataSource->AccessObject() : nullptr;
  if (global == nullptr) global = OMGlobal();
  if (global == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *global;
}

// --- Class and form ----------------------------------------------------------------------

std::shared_ptr<TOMType> TSCModalFormCaller::DetermineClass(bool allowChoice) {
  if (DataSource == nullptr) return nullptr;
  std::shared_ptr<TOMType> type = DataSource->GetClassType();
  if (!type) return nullptr;
  TOMGlobal& global = Global();

  // A master's reference may name a more specific class than the source's own.
  if (TDSLink* link = DataSource->GetActiveLink()) {
    auto* master = dynamic_cast<TClDataSource*>(link->Master());
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    if (master != nullptr && master->HasCurrentObject() && TOMAddr::IsValid(reference)) {
      std::shared_ptr<TOMAttr> attr = global.GetAttr(*reference);
      TOMType* target = attr ? attr->Target() : nullptr;
      // The reference only narrows the class. If the source is declared for A and the reference
      // targets B, which inherits from A, the result is B; a target that is a base of A or
      // unrelated to it leaves A in place.
      if (target != nullptr && target != type.get() && IsA(*target, *type))
        type = std::static_pointer_cast<TOMType>(target->shared_from_this());
    }
  }

  if (Kind == mfcCreate) {
    if (path_ != nullptr) RaiseError("При создании нельзя указывать путь"_cp);
    if (allowChoice && type->HasDescendants()) {
      std::vector<std::unique_ptr<TOMTypeAddr>> forbidden;
      if (LoadOptions != nullptr) forbidden = LoadOptions->CollectForbidden(flpCreate);
      // The dialog is anchored at the explicit control, else at the calling entity's control, else
      // at nothing.
      TObject* anchor = AnchorControl != nullptr ? AnchorControl : entity_ != nullptr ? entity_->GetControl() : nullptr;
      type = ChooseSubclass(anchor, *type, forbidden);
    }
    return type;
  }

  // Modify: in run mode the object's own class decides.
  TClientSession* session = entity_ != nullptr ? entity_->GetSession() : nullptr;
  // Without a session in run mode the class found so far stands, whether or not a path is set.
  if (session == nullptr || !session->RunMode()) return type;
  // With neither a path nor descendants the object cannot be of a more specific class, so the
  // source need not be asked.
  if (path_ == nullptr && !type->HasDescendants()) return type;
  auto* client = dynamic_cast<TClDataSource*>(DataSource);
  if (client == nullptr || !client->HasCurrentObject()) return type;
  return client->GetRefObjectType(path_.get(), nullptr);
}

// The order of the search matters: the load options override the default form, and a form is added
// to the model only when both fail in design mode. The addresses found are copied, because the
// callers overwrite IDT in the result.
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::DetermineForm(TOMType& type) {
  const int32_t purpose = Kind == mfcCreate ? flpCreate : flpModify;
  TOMGlobal& global = Global();
  const TOMTypeAddr classAddr(type.Id);
  if (LoadOptions != nullptr) {
    if (TOMFormAddr* chosen = LoadOptions->FindForm(classAddr, purpose, &global)) {
      auto copy = std::make_unique<TOMFormAddr>();
      copy->Assign(*chosen);
      return copy;
    }
  }
  if (std::shared_ptr<TOMForm> form = FindDefaultForm(global, classAddr, purpose)) {
    auto copy = std::make_unique<TOMFormAddr>();
    copy->Assign(form->CreateAddr());
    return copy;
  }
  TClientSession* session = entity_ != nullptr ? entity_->GetSession() : nullptr;
  if (session != nullptr && session->DesignMode()) {
    // The meta change must be closed on both ways out: cancelled when adding the form throws,
    // ended when it succeeds.
    global.BeginMetaChange();
    std::unique_ptr<TOMFormAddr> added;
    try {
      added = AddTypeForm(global, type, "", ftClass, fkObject);
    } catch (...) {
      global.CancelMetaChange();
      throw;
    }
    global.EndMetaChange();
    return added;
  }
  RaiseError("Форма не назначена и не найдено ни одной доступной у класса"_cp);
}

// In design mode this is more than a query, since DetermineForm may add a form to the model when
// none is found.
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::GetFormAddress() {
  std::shared_ptr<TOMType> type = DetermineClass(false);
  if (!type) return nullptr;
  std::unique_ptr<TOMFormAddr> addr = DetermineForm(*type);
  addr->IDT = type->Id;
  return addr;
}

// --- Execute -------------------------------------------------------------------------------

void TSCModalFormCaller::Execute() {
  if (Kind == mfcCreate && TOMAddr::IsValid(path_.get())) RaiseError("Недопустимо создание по пути"_cp);
  std::shared_ptr<TOMType> type = DetermineClass(true);
  // Nil means no source, no class or a cancelled choice; all three end here without an error
  // message.
  if (!type) Abort();
  std::unique_ptr<TOMFormAddr> formAddr = DetermineForm(*type);
  // The address takes the class that was determined, whatever IDT the found form carried, so the
  // form opens for the actual class of the object.
  formAddr->IDT = type->Id;
  TOMGlobal& global = Global();
  // An address can come from the load options, so the form behind it is checked before anything is
  // opened.
  if (!global.GetForm(*formAddr)) RaiseError("Отсутствует форма ввода. Обратитесь к разработчику."_cp);

  TClientSession& session = RequireSession();
  // In design mode a form that could be activated ends the call here: nothing is opened or linked,
  // and opened_ stays as it was.
  if (session.DesignMode() && ActivateFormEntity(session, *formAddr)) return;
  OpenLoopBack();

  TLongJob job(kOpenFormJobId, "Открытие формы"_cp, 2, 0, 0);
  auto paramsAddr = std::make_unique<TOMFormAddr>();
  paramsAddr->Assign(*formAddr);
  TFormLoadParams params(std::move(paramsAddr));
  params.Owner = this;
  params.Caller = entity_;
  params.AnchorControl = AnchorControl != nullptr ? AnchorControl : entity_ != nullptr ? entity_->GetControl() : nullptr;
  session.OpenForm(params);
  // A caller can be executed again. The form of the previous call is then no longer tracked, and
  // opened_ points to the new one.
  if (opened_ != nullptr) RemoveFreeNotification(opened_);
  opened_ = params.FormEntity;
  if (opened_ == nullptr) return;
  FreeNotification(opened_);

  // The form stays disabled while its sources are linked and filled, so the user cannot edit a
  // half-prepared object.
  SetEntityEnabled(opened_, false);
  try {
    // Linking precedes StartRun, because StartModification blocks the master links that the source
    // has at that point.
    if (DataSource != nullptr) session.LinkEntityToMaster(*opened_, *DataSource, path_.get());
    if (session.RunMode()) StartRun(session, *type);
  } catch (...) {
    SetEntityEnabled(opened_, true);
    throw;
  }
  SetEntityEnabled(opened_, true);

  // The calling form is disabled only after the preparation succeeded. An exception above
  // therefore leaves it usable.
  if (Modal && session.RunMode()) {
    DisableCallingForm();
    FocusFirstEditStop();
  }
}

void TSCModalFormCaller::StartRun(TClientSession& session, TOMType& type) {
  (void)session;
  TClDataSource* source = nullptr;
  // A call that is neither modal nor a create looks for no source. It only connects the close
  // signal and re-queries, so no finish is reported for it.
  if (Modal || Kind == mfcCreate) {
    TDSDirectory* directory = opened_->GetDSDirectory();
    source = directory != nullptr ? dynamic_cast<TClDataSource*>(directory->FindByClass(TOMTypeAddr(type.Id), true)) : nullptr;
    if (source != nullptr) {
      StartModification(*source, type);
    } else {
      // A missing source is not fatal: the form stays open and the rest runs with source as nil.
      ShowWarningNotice(Format("В форме не найден источник совместимого с классом \"%s\""_cp,
                               {GetEntityCaption(&type, &Global())}));
    }
  }

  // Only a designed form tells when its window closes.
  auto* form = dynamic_cast<TCustomFormEntity*>(opened_);
  TSignal* closed = form != nullptr ? form->GetCloseSignal() : nullptr;
  if (closed == nullptr) {
    // Releases the lock that StartModification took for a create before the exception leaves. A
    // modify takes no lock there, hence the test.
    if (source != nullptr && source->IsUpdateLocked()) source->EndUpdate();
    throw EInvalidCast();
  }
  GetConnections()->Connect(*closed, SignalMethod<&TSCModalFormCaller::FormClosed>(this));
  for (TCustomDataSource* any : opened_->GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(any)) client->Requery(false);

  if (source == nullptr || Kind != mfcCreate) return;
  // Pairs with BeginUpdate in StartModification. It comes after the re-query loop, so the source
  // of the new object is still locked while the form's sources are re-queried.
  source->EndUpdate();
  if (source->CreateAutoApply) {
    source->EndModify(true, false);
  } else {
    source->Requery(false);
  }
}

// For a create this begins the modification and sets the initial values; for a modify it begins
// none and only watches the source. Success of a create returns with the update lock still held,
// and StartRun has to release it.
void TSCModalFormCaller::StartModification(TClDataSource& source, TOMType& type) {
  if (Kind == mfcCreate) {
    const TOMTypeAddr typeAddr(type.Id);
    source.BeginModify(kDSModifyCreate, &typeAddr, CreateOption != 0);
    // The new object's selection comes once, with its initial values.
    source.BeginUpdate();
    try {
      for (const auto& value : initialValues_) {
        // A record missing its value or its attribute address is skipped, and the remaining ones
        // are still applied.
        if (value->Value == nullptr || value->AttrAddr == nullptr) continue;
        source.SetAttrValue(*value->AttrAddr, PackAtomValue(*value->Value), false, 0);
      }
    } catch (...) {
      source.EndUpdate();
      throw;
    }
  }
  // Drops the source of an earlier call first, so that its signals can no longer change applied_
  // or report a finish for this one.
  ForgetFormSource();
  formSource_ = &source;
  FreeNotification(formSource_);
  GetConnections()->Connect(source.OnEndModify, SignalMethod<&TSCModalFormCaller::SourceModified>(this));
  GetConnections()->Connect(source.OnBeforeDestruction, SignalMethod<&TSCModalFormCaller::SourceGoing>(this));
  for (TDSLink* link : source.MasterLinks()) link->SetBlocked(true);
}

void TSCModalFormCaller::DisableCallingForm() {
  TCustomScenarioEntity* calling = entity_ != nullptr ? entity_->GetDirectoryOwner() : nullptr;
  if (calling == nullptr) return;
  // A calling form remembered from an earlier call is released before its pointer is replaced.
  if (callingForm_ != nullptr && callingForm_ != calling) RemoveFreeNotification(callingForm_);
  callingForm_ = calling;
  FreeNotification(callingForm_);
  SetEntityEnabled(callingForm_, false);
}

void TSCModalFormCaller::FocusFirstEditStop() {
  TCustomScenarioEntity* stop = opened_ != nullptr ? opened_->GetFirstEditStop() : nullptr;
  if (TControlInterface* control = ControlOf(stop)) control->SetFocus();
}

// --- Finishing -----------------------------------------------------------------------------

void TSCModalFormCaller::SourceModified(TObject*, intptr_t applied) {
  // The flag is only ever raised here. One applied modification followed by a cancelled one still
  // reports true; SourceGoing resets it after reporting.
  if (applied != 0) applied_ = true;
}

// Runs before the source is destroyed, the last moment at which its current object can be read.
// The address is copied because Finished may run when the source is already gone.
void TSCModalFormCaller::SourceGoing(TObject* sender, intptr_t) {
  auto* source = dynamic_cast<TClDataSource*>(sender);
  if (source == nullptr || source != formSource_) return;
  TClientSession* session = entity_ != nullptr ? entity_->GetSession() : nullptr;
  if (session != nullptr && session->RunMode()) {
    const TOMDObjAddr* current = source->GetCurrentObjAddr();
    objectAddr_.reset();
    if (current != nullptr) {
      objectAddr_ = std::make_unique<TOMDObjAddr>();
      objectAddr_->Assign(*current);
    }
    if (channel_) {
      // The flag travels inside the message, since applied_ is reset right below, before the
      // message is handled.
      channel_->Post(kCallerMsgFinished, {applied_});
    } else {
      Finished(applied_);
    }
    applied_ = false;
  }
  ForgetFormSource();
}

void TSCModalFormCaller::FormClosed(TObject*, intptr_t) {
  if (Modal && callingForm_ != nullptr) {
    SetEntityEnabled(callingForm_, true);
    RemoveFreeNotification(callingForm_);
    callingForm_ = nullptr;
  }
  // The refresh depends on this flag alone: it also happens after a call that was not modal or
  // applied nothing.
  if (!RefreshAfter) return;
  if (channel_) {
    channel_->PostNoArgs(kCallerMsgRefresh);
  } else {
    RefreshCallingForm();
  }
}

void TSCModalFormCaller::HandleMessage(int32_t command, TObjMaker& params) {
  if (command == kCallerMsgFinished) Finished(params.ReadBool(1));
  if (command == kCallerMsgRefresh) RefreshCallingForm();
}

void TSCModalFormCaller::Finished(bool applied) {
  // The callback runs for unapplied results too. Moving the list to the object comes afterwards
  // and needs an applied modification.
  if (OnFinished) OnFinished(*this, applied);
  if (!applied || objectAddr_ == nullptr) return;
  auto* list = dynamic_cast<TClDataSource*>(DataSource);
  if (list == nullptr || !list->GetIsList()) return;
  std::shared_ptr<TOMType> own = list->GetClassType();
  std::shared_ptr<TOMType> kept;
  // The class recorded in the address is preferred; the list is asked only when there is none or
  // the model does not know it.
  if (objectAddr_->ObjTypeId != 0) kept = Global().GetType(objectAddr_->ObjTypeId);
  if (!kept) kept = list->GetRefObjectType(nullptr, objectAddr_.get());
  // A list of class A moves to an object of A or of a class inheriting from it. A list of the
  // subclass does not move to an object that is merely an A.
  if (!own || !kept || !IsA(*kept, *own)) return;
  list->GoToObject(objectAddr_.get());
}

// The first group met is collected and re-queried in one call, while sources of other groups are
// re-queried one by one. With sources A (group 1), B (group 2) and C (group 1), B is re-queried in
// the loop, then A and C together.
void TSCModalFormCaller::RefreshCallingForm() {
  TCustomScenarioEntity* calling = entity_ != nullptr ? entity_->GetDirectoryOwner() : nullptr;
  if (calling == nullptr) return;
  std::vector<TClDataSource*> sources;
  TDSClGroup* group = nullptr;
  for (TCustomDataSource* any : calling->GetDataSourceList(false)) {
    auto* client = dynamic_cast<TClDataSource*>(any);
    if (client == nullptr || client->ClGroup() == nullptr) continue;
    if (group != nullptr && client->ClGroup() != group) {
      client->Requery(false);
      continue;
    }
    group = client->ClGroup();
    sources.push_back(client);
  }
  if (group != nullptr && !sources.empty()) group->RequeryList(sources, false, false, false);
}

void TSCModalFormCaller::ForgetFormSource() {
  if (formSource_ == nullptr) return;
  if (TSignalConnections* connections = GetConnections()) {
    connections->Disconnect(formSource_->OnEndModify);
    connections->Disconnect(formSource_->OnBeforeDestruction);
  }
  RemoveFreeNotification(formSource_);
  formSource_ = nullptr;
}

// Only clears pointers, as the component is already going away; its signals must not be touched
// here. Once entity_ is nil, a refresh message still under way finds no calling form and does
// nothing.
void TSCModalFormCaller::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == opened_) opened_ = nullptr;
  if (component == callingForm_) callingForm_ = nullptr;
  if (component == entity_) entity_ = nullptr;
  if (component == formSource_) formSource_ = nullptr;
}

}  // namespace zn
