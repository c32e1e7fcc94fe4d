/*
 * Runs the client side of a session. Opening brings up the data layer, the object model, the panel
 * frame, the transport channel and the action mappers in that order, and closing takes the
 * channel, object model and data layer down again. Forms are loaded by whoever listens to a
 * signal: OpenForm fires it with a parameter record, expects the entity in that record afterwards
 * and lists it until a free notification removes it. Entity trees go to and from a TObjMaker
 * recursively, one node per entity: child 1 is the class name, 2 the properties, 3 the control
 * state, 4 the children. Design mode and edit lock merge into one run-mode flag, and the selection
 * drives action visibility and the context menus.
 */
#include "session/client/ClientSession.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "controls/core/SizeEditor.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnDocking.h"
#include "controls/forms/ZnForms.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/client/ClientSetting.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/Variables.h"
#include "session/transport/Transport.h"
#include "shell/core/SC_ScenarioEntity.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/core/ScreenScale.h"
#include "shell/scenario/ScenarioConvert.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// --- Hooks -------------------------------------------------------------------------

namespace {

// The function-local static is built on first use, so code that sets the opener during static
// initialisation cannot reach it before it exists.
TScenarioOpener& ScenarioOpener() {
  static TScenarioOpener opener;
  return opener;
}

}  // namespace

// An empty opener puts DoOpen back on ConvertScenario.
void SetScenarioOpener(TScenarioOpener opener) { ScenarioOpener() = std::move(opener); }

// The two numberings differ: 1 becomes 3 and 3 becomes 1, while 0 and 2 stay. DoOpen compares the
// mapped value with kDesignerUserKind, so the raw login kind must not be used in its place. Any
// other kind goes to CaseOutOfRange instead of a default mode.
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

// The name depends on the caption alone, so the same caption gives the same name each time.
std::string ActionNameFromCaption(std::string_view caption) {
  const auto sum = static_cast<int32_t>(
      BufferChecksum(caption.data(), static_cast<int32_t>(caption.size())));
  std::string digits = std::to_string(sum);
  // Keeps the name to one letter and digits: a sum of -42 gives "A42", not "A-42".
  if (!digits.empty() && digits.front() == '-') digits.erase(0, 1);
  return "A" + digits;
}

// --- TDesignerParts ----------------------------------------------------------------

struct TClientSession::TDesignerParts {
  TScenarioSelection* Selection = nullptr;  // a component of the session
  TContextActions ContextActions;
  // Filled by CreateActionMappers when the session opens; MapContextActions runs them in this
  // order.
  std::vector<std::unique_ptr<TCustomActionMapper>> Mappers;
  // Null until a configuration is loaded or set; BuildContextMenu then offers the registered
  // design actions alone.
  std::unique_ptr<TDesignMenuConfig> MenuConfig;
};

namespace {

// The cell of a maker's whole tree, packed (the caller's).
PCell PackedCell(TObjMaker& maker) { return maker.ExtractObj(true); }

// The form of the address when it exists and is not deleted; nil otherwise.
std::shared_ptr<TOMForm> ExistingForm(const TOMFormAddr& addr) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr || !addr.HasTarget()) return nullptr;
  std::shared_ptr<TOMForm> form;
  // A lookup that raises EZnException counts as no form; any other exception goes on to the
  // caller.
  try {
    form = global->GetForm(addr);
  } catch (const EZnException&) {
    return nullptr;
  }
  if (!form || form->IsDeleted()) return nullptr;
  return form;
}

// The control state of child 3: a panel's own stored keys, a windowless element's
// properties, any other control's published properties except "Tag".
void SaveControlState(TObject& control, TObjMaker& node) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(&control)) {
    panel->SaveProps(node);
  } else if (auto* element = dynamic_cast<TZnObject*>(&control)) {
    element->Save(node);
  } else {
    TComponentSaver::SaveObject(control, node);
    // SaveObject writes "Tag" along with the rest, so it is cut out of the node afterwards; a node
    // without it is left alone.
    int32_t position = 0;
    if (TComponentSaver::FindPosition(node, "Tag", position)) node.Delete(position, true);
  }
}

// Must test the kinds of control in the same order as SaveControlState: the node does not say
// which branch wrote it, so a different order would read one layout as another.
void LoadControlState(TObject& control, TObjMaker& node) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(&control)) {
    panel->LoadProps(node);
  } else if (auto* element = dynamic_cast<TZnObject*>(&control)) {
    element->Load(node);
  } else {
    TComponentSaver::LoadObject(control, node);
  }
}

// Every entity of the tree, children before their parent.
void CollectPostOrder(TCustomScenarioEntity& entity, std::vector<TCustomScenarioEntity*>& out) {
  // LoadEntityTree calls AfterLoad in this order, so a parent's call finds those of its children
  // done.
  for (int32_t i = 0; i < entity.GetEntityCount(); ++i) CollectPostOrder(*entity.GetEntity(i), out);
  out.push_back(&entity);
}

// Sets or clears a state bit over the whole tree.
void SetTreeState(TCustomScenarioEntity& entity, uint8_t bit, bool on) {
  entity.SetState(on ? (entity.State() | bit) : (entity.State() & ~bit));
  for (int32_t i = 0; i < entity.GetEntityCount(); ++i) SetTreeState(*entity.GetEntity(i), bit, on);
}

// Holds a state bit on one entity for a scope, restoring what it was.
class TStateBitScope {
 public:
  // had_ is read before the bit is set, so of two nested scopes on one entity only the one that
  // turned the bit on turns it off again.
  TStateBitScope(TCustomScenarioEntity& entity, uint8_t bit, bool active)
      : entity_(entity), bit_(bit), active_(active), had_((entity.State() & bit) != 0) {
    if (active_ && !had_) entity_.SetState(entity_.State() | bit_);
  }
  ~TStateBitScope() {
    if (active_ && !had_) entity_.SetState(entity_.State() & ~bit_);
  }
  // A copy would clear the bit at its own end, while the first scope still relies on it.
  TStateBitScope(const TStateBitScope&) = delete;
  TStateBitScope& operator=(const TStateBitScope&) = delete;

 private:
  TCustomScenarioEntity& entity_;
  uint8_t bit_;
  bool active_;
  bool had_;
};

// An item of a configured context menu: the configuration's caption and icon name, when
// given, stay in place of the action's through every change of the action.
class TConfiguredMenuItem : public TZnMenuItem {
  ZN_CLASS(TConfiguredMenuItem, TZnMenuItem)

 public:
  explicit TConfiguredMenuItem(TComponent* owner = nullptr) : TZnMenuItem(owner) {}

  // Under a popup menu (a root item) or a menu item.
  static TConfiguredMenuItem* CreateUnder(TObject* parent, const TDesignMenuItem& config,
                                          TCustomAction* action) {
    TConfiguredMenuItem* item = nullptr;
    if (auto* menu = dynamic_cast<TPopupMenu*>(parent)) {
      item = new TConfiguredMenuItem(menu);
      menu->Items().Add(item);
    } else {
      // The reference cast throws std::bad_cast for a parent that is neither a popup menu nor a
      // menu item.
      auto& owner = dynamic_cast<TMenuItem&>(*parent);
      item = new TConfiguredMenuItem(owner.GetParentMenu());
      owner.Add(item);
    }
    // Stored before the action is attached, so an ActionChange raised while attaching already
    // finds the overrides.
    item->caption_ = config.Caption;
    item->icon_ = config.Icon;
    try {
      if (action != nullptr) item->SetAction(action);
    } catch (...) {
      delete item;
      throw;
    }
    // An item without an action has no SetAction call to bring the overrides in, so they are
    // applied here as well.
    item->ApplyOverrides();
    return item;
  }

  void ActionChange(TCustomAction* action) override {
    // The base goes first because it may write the action's own caption and icon; in the other
    // order these would replace the configured ones.
    TZnMenuItem::ActionChange(action);
    ApplyOverrides();
  }

 private:
  void ApplyOverrides() {
    // An empty caption or icon name means no override, and the action's own stays.
    if (!caption_.empty()) CaptionContainer().SetText(caption_);
    if (!icon_.empty()) ImageContainer().SetImageName(icon_);
  }

  std::string caption_;
  std::string icon_;
};

// The designer hint of an entity for the menu's title: its class name when it has none.
std::string TitleOf(TCustomScenarioEntity& entity) {
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(&entity)) {
    std::string hint = scenario->GetDesignHint();
    if (!hint.empty()) return hint;
  }
  return std::string(entity.ClassName());
}

// An item is shown when its action is visible; without an action when it is no
// separator and has no sub-items, or when any sub-item is shown.
bool UpdateItemVisibility(TMenuItem& item) {
  bool anySub = false;
  // The recursive call stands left of the "||" so that it runs for each sub-item. With anySub
  // first, the short circuit would skip the items after the first shown one and leave their
  // visibility stale.
  for (int32_t i = 0; i < item.Count(); ++i) anySub = UpdateItemVisibility(*item.Items(i)) || anySub;
  bool shown;
  if (TCustomAction* action = item.Action()) {
    shown = action->Visible();
  } else if (item.Count() > 0) {
    shown = anySub;
  } else {
    auto* zn = dynamic_cast<TZnMenuItem*>(&item);
    // A separator reports itself as not shown, so a submenu holding nothing but separators is
    // hidden too.
    shown = !(item.IsLine() || (zn != nullptr && zn->IsSeparator()));
  }
  item.SetVisible(shown);
  return shown;
}

}  // namespace

// --- TMainTBEmulator ---------------------------------------------------------------

void TMainTBEmulator::AddAction(TZnCustomAction* action) { session_.AddToolbarActions({action}); }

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
      painter_(std::make_unique<TDesktopPainterImage>()),
      emulator_(std::make_unique<TMainTBEmulator>(*this)) {
  SetApplication(&application);
  SetDSGroup(group_);
  // AddConfiguredItem finds actions by name, so a name has to lead to one action.
  actions_->UniqueNames = true;
  designer_->Selection = new TScenarioSelection(this);
  spacer_ = new TSpacerTool(toolbars_.get());
  toolbars_->RegisterTool(*spacer_);
  // Comes last because it fires the signals made above and reads designer_ through
  // SelectionDataSource-independent action mapping.
  UpdateRunMode();
}

TClientSession::~TClientSession() {
  // The layout is saved first, while the toolbars, dock hosts, painter and menu configuration it
  // reads still exist. A failure is logged, since an exception must not leave a destructor.
  try {
    SaveLayout();
  } catch (const std::exception& e) {
    gCoreLog.Write(e.what());
  }
  CloseForDestruction();
  SetDSGroup(nullptr);
  delete designer_->Selection;
  designer_->Selection = nullptr;
  // The desktop is one of the open forms: forgotten first, freed with them.
  SetDesktop(nullptr);
  // The last opened first, each taken out before it goes: a form may own forms opened
  // after it (those loaded under the desktop), which leave the list through the free
  // notification as their owner frees them.
  while (!openForms_.empty()) {
    TCustomScenarioEntity* form = openForms_.back();
    openForms_.pop_back();
    RemoveFreeNotification(form);
    // Release, not delete: the form and its children write their user settings first.
    form->Release();
  }
  desktopAddr_.reset();
  designer_->Mappers.clear();
  designer_->ContextActions.Clear();
  designer_->MenuConfig.reset();
  for (TZnPopupMenu*& menu : menus_) {
    delete menu;
    menu = nullptr;
  }
  // tools_ owns the action tools registered with the toolbar manager; they are freed while the
  // manager still exists.
  tools_.clear();
  toolbars_.reset();
  // Freed before painter_, because the desktop panel in the frame holds a plain pointer to the
  // painter.
  FreeDesktopFrame();
  painter_.reset();
  emulator_.reset();
}

TClientSessionHost* TClientSession::Host() const {
  // The cast of a null application gives null, so callers need one test for both a missing
  // application and one that is no client host.
  return dynamic_cast<TClientSessionHost*>(Application());
}

// For callers that cannot work without a host; the others call Host() and skip the step when it is
// null.
TClientSessionHost& TClientSession::RequireHost() const {
  TClientSessionHost* host = Host();
  if (host == nullptr) RaiseError("Приложение сессии не является клиентским"_cp);
  return *host;
}

void TClientSession::Started() {
  // Reads into the dock hosts that DoOpen built, so the session must be open by now. It also
  // precedes RealizeAll, which then works on the stored toolbar layout.
  LoadLayout();
  toolbars_->RealizeAll();
  TCustomSession::Started();
  // An address set before the session was open was only stored, so its form is brought up here.
  ShowDesktop();
}

// --- Actions -----------------------------------------------------------------------

void TClientSession::RegisterAction(TZnCustomAction* action) { RegisterActions({action}); }

// Each action goes into both lists before the next one, so that a refused name leaves the
// two lists holding the same actions.
void TClientSession::RegisterActions(const std::vector<TZnCustomAction*>& actions) {
  TClientSessionHost* host = Host();
  for (TZnCustomAction* action : actions) {
    actions_->Add(action);
    if (host != nullptr) host->AddMainActions({action});
  }
}

void TClientSession::AddToolbarActions(const std::vector<TZnCustomAction*>& actions) {
  for (TZnCustomAction* action : actions) {
    if (action == nullptr) continue;
    // A name that is already set is kept; only a nameless action gets one made from its caption.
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

std::unique_ptr<TClientSetting> TClientSession::CreateSetting() {
  // The same number goes into the setting and into the create command, which is how the two ends
  // refer to one setting. Without a channel and a transport no command is posted.
  const int32_t number = NextSettingNumber();
  TCustomTransport* transport = Application() != nullptr ? Application()->Transport() : nullptr;
  auto setting = std::make_unique<TClientSetting>();
  setting->Group = group_;
  // The lambda keeps the session's address, so the setting must not ask for a form once the
  // session is gone.
  setting->OnOpenForm = [this](TFormLoadParams& params) { OpenForm(params); };
  setting->SetNumber(number);
  setting->SetTransport(transport);
  // The server session makes the peer (its command 3) before the setting is bound.
  if (channel_ != nullptr)
    channel_->Post(kCreateSettingCommand, {number});
  else if (transport != nullptr)
    transport->Post(kServerSessionChannel, kCreateSettingCommand, {number});
  return setting;
}

// --- Forms -------------------------------------------------------------------------

void TClientSession::OpenForm(TFormLoadParams& params) {
  // A listener may open another form while this one loads. The outer parameters are kept here and
  // put back on both the normal and the throwing path.
  TFormLoadParams* previous = std::exchange(currentParams_, &params);
  try {
    // The record travels as an integer and may live on the caller's stack, as in ShowDesktop, so a
    // listener must not keep the pointer after the call. It has to set FormEntity before
    // returning.
    formLoad_->Fire(reinterpret_cast<intptr_t>(&params));
  } catch (...) {
    currentParams_ = previous;
    throw;
  }
  currentParams_ = previous;
  TCustomScenarioEntity* entity = params.FormEntity;
  if (entity == nullptr) RaiseError("Форма не загружена"_cp);
  // A form opened again is not listed twice; with two entries the destructor would release it a
  // second time after it was freed.
  if (std::find(openForms_.begin(), openForms_.end(), entity) == openForms_.end()) {
    openForms_.push_back(entity);
    FreeNotification(entity);
  }
  // Fired once the form is listed, so listeners can already find it through GetOpenForm.
  formOpened_->Fire(reinterpret_cast<intptr_t>(&params));
}

TCustomScenarioEntity* TClientSession::GetOpenForm(int32_t index) const {
  if (index < 0 || index >= OpenFormCount()) RaiseError("Индекс выходит за пределы"_cp);
  return openForms_[static_cast<size_t>(index)];
}

// --- Desktop -----------------------------------------------------------------------

void TClientSession::ShowDesktop() {
  if (!IsOpen() || !desktopAddr_) return;
  // The update bracket covers both the removal of the old form and the loading of the new one, and
  // is closed on the throwing path too.
  if (desktopLayout_ != nullptr) desktopLayout_->BeginUpdate();
  try {
    TCustomScenarioEntity* old = desktop_;
    // The pointer is cleared before the old form is deleted. A listed form keeps its
    // free-notification link, and through that its entry leaves openForms_.
    SetDesktop(nullptr);
    delete old;
    // The load parameters take ownership of their address, while desktopAddr_ is still needed
    // below and for later calls, so they get a copy.
    auto copy = std::make_unique<TOMFormAddr>();
    copy->Assign(*desktopAddr_);
    TFormLoadParams params(std::move(copy));
    OpenForm(params);
    SetDesktop(params.FormEntity);
  } catch (...) {
    if (desktopLayout_ != nullptr) desktopLayout_->EndUpdate();
    throw;
  }
  // Tested anew, because Notification clears the pointer if the frame is freed during the load.
  if (desktopLayout_ != nullptr) desktopLayout_->EndUpdate();
  if (std::shared_ptr<TOMForm> form = ExistingForm(*desktopAddr_))
    if (std::shared_ptr<const TFormDecl> decl = form->GetDecl())
      if (TClientSessionHost* host = Host()) host->SetTitle(decl->Caption);
  // OpenDesignerDesktop reads this address back the next time a designer's session opens.
  if (IsDesigner()) StoreLastDesktop();
}

void TClientSession::SetDesktopAddr(std::unique_ptr<TOMFormAddr> addr) {
  // The caller passed the very object the session already owns. Releasing it keeps the parameter
  // from freeing what desktopAddr_ still points to, and the form is not loaded again.
  if (addr != nullptr && addr.get() == desktopAddr_.get()) {
    (void)addr.release();
    return;
  }
  desktopAddr_ = std::move(addr);
  // With a null address ShowDesktop returns at once, so the form on screen stays.
  ShowDesktop();
}

void TClientSession::SetDesktop(TCustomScenarioEntity* entity) {
  if (entity == desktop_) return;
  TCustomScenarioEntity* old = std::exchange(desktop_, entity);
  // One free-notification link serves both the desktop and the open-form list.
  if (old != nullptr && std::find(openForms_.begin(), openForms_.end(), old) == openForms_.end())
    RemoveFreeNotification(old);
  if (desktop_ != nullptr) FreeNotification(desktop_);
}

void TClientSession::OpenDesignerDesktop() {
  // Order of preference: an address already set whose form exists, then the stored last desktop,
  // then the first live desktop form of the root type, then a newly made one. The root type is
  // searched, and its form made if needed, before the stored address is read.
  if (desktopAddr_ && ExistingForm(*desktopAddr_)) return;
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return;
  std::unique_ptr<TOMFormAddr> chosen;
  if (std::shared_ptr<TOMType> root = global->GetRootType()) {
    for (const std::shared_ptr<TOMForm>& form : root->Forms()) {
      std::shared_ptr<const TFormDecl> decl = form->GetDecl();
      if (!decl || decl->Deleted || decl->FormType != ftConstructDesktop) continue;
      chosen = std::make_unique<TOMFormAddr>();
      chosen->Assign(form->CreateAddr());
      break;
    }
    if (!chosen) {
      std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*global);
      modifier->TypeId = root->Id;
      modifier->Decl().Caption = "Рабочий стол конструктора"_cp;
      modifier->Decl().FormType = ftConstructDesktop;
      modifier->Decl().FormKind = fkObject;
      modifier->Apply();
      chosen = std::make_unique<TOMFormAddr>();
      chosen->Assign(modifier->GetAddr());
      root->ResetForms();
    }
  }
  TConfigStore store(kSessionLayoutStore);
  if (PCell cell = store.ReadCell(kLayoutLastDesktop)) {
    auto stored = std::make_unique<TOMFormAddr>();
    bool read = true;
    // An unreadable stored address is logged and dropped, so it does not keep the session from
    // opening.
    try {
      LoadFromCell(*stored, cell);
    } catch (const EZnException& e) {
      gCoreLog.Write(e.what());
      read = false;
    }
    // The stored address wins only when it could be read and its form still exists; otherwise the
    // root type's form stands.
    if (read && ExistingForm(*stored)) chosen = std::move(stored);
  }
  if (chosen) SetDesktopAddr(std::move(chosen));
}

void TClientSession::StoreLastDesktop() {
  if (!desktopAddr_) return;
  TConfigStore store(kSessionLayoutStore);
  store.WriteCell(kLayoutLastDesktop, SaveToCell(desktopAddr_.get()));
}

// --- Entity trees ------------------------------------------------------------------

TCustomScenarioEntity* TClientSession::LoadEntityTree(TObjMaker& tree,
                                                      TCustomScenarioEntity* existing,
                                                      bool& failed, uint32_t options,
                                                      TComponent* owner,
                                                      TCustomScenarioEntity* parent) {
  failed = false;
  // The parent comes before the given owner, and the session is the last resort, so a new root is
  // not left without an owner.
  TComponent* componentOwner = parent != nullptr ? parent : owner != nullptr ? owner : this;
  TCustomScenarioEntity* entity =
      LoadNode(tree, existing, failed, options, componentOwner, parent, 1);
  if (entity != nullptr) {
    // The loading bit is cleared over the whole tree before the first AfterLoad, so no entity sees
    // a neighbour still marked as loading.
    SetTreeState(*entity, kEntityLoading, false);
    std::vector<TCustomScenarioEntity*> order;
    CollectPostOrder(*entity, order);
    // When an AfterLoad throws, a tree made here is freed, but an entity the caller passed in
    // stays the caller's.
    try {
      for (TCustomScenarioEntity* each : order) each->AfterLoad();
    } catch (...) {
      if (entity != existing) delete entity;
      throw;
    }
  }
  // The notice does not mean that nothing was loaded: a failed child leaves its parent and
  // siblings in place, and the result is null only when the root itself failed.
  if (failed) ShowErrorNotice("В процессе загрузки произошла ошибка"_cp);
  return entity;
}

// Builds the entity of the maker's current node and calls itself for the nodes under child 4. An
// error ends at the node where it arose: it is logged, failed is set and null is returned, so the
// caller's loop goes on with the next sibling.
TCustomScenarioEntity* TClientSession::LoadNode(TObjMaker& node, TCustomScenarioEntity* existing,
                                                bool& failed, uint32_t options,
                                                TComponent* owner, TCustomScenarioEntity* parent,
                                                int32_t depth) {
  TCustomScenarioEntity* entity = nullptr;
  bool created = false;
  try {
    // The root counts as depth 1. The check stands inside the try, so a node too deep is dropped
    // with its subtree while the rest loads; SaveNode raises the same error to its caller instead.
    if (depth > kMaxEntityTreeDepth)
      RaiseErrorFmt("Дерево сущностей глубже %d уровней"_cp, {kMaxEntityTreeDepth});
    const TClassInfo& entityClass = GetScenarioEntityClasses().ClassByName(node.ReadStr(1));
    if (existing != nullptr) {
      // The class must match exactly: an existing entity of a derived class is refused as well.
      if (&existing->ClassType() != &entityClass)
        RaiseError("Не совпадают классы загружаемой сущности с существующей"_cp);
      entity = existing;
    } else {
      // The smart pointer frees the object if it turns out to be no scenario entity. After the
      // release, the created flag tells the catch block to delete it.
      std::unique_ptr<TObject> instance = entityClass.CreateInstance();
      entity = dynamic_cast<TCustomScenarioEntity*>(instance.get());
      if (entity == nullptr) RaiseError("Неверный класс сущности"_cp);
      (void)instance.release();
      created = true;
      if (owner != nullptr) owner->InsertComponent(entity);
    }
    // Declared inside the try so that unwinding ends the scope, which refers to the entity, before
    // the catch block deletes that entity. It also lasts while the children load.
    TStateBitScope design(*entity, kEntityClipboard, (options & kTreeDesignLoad) != 0);
    // Still set when this method returns; LoadEntityTree clears it once the whole tree is in.
    entity->SetState(entity->State() | kEntityLoading);
    // Parent and session are set before the properties are read, so that property loading can
    // already reach them.
    if (parent != nullptr) entity->SetOwnerEntity(parent);
    if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity)) scenario->SetSession(this);
    {
      // The inner block leaves child 2 before LoadView looks for child 3, which it does from the
      // entity's own node.
      TMakerLevel properties(node, 2);
      TComponentSaver::LoadObject(*entity, node);
      entity->LoadFromMaker(node);
    }
    if ((options & kTreeNoRealize) == 0) LoadView(*entity, node);
    if (node.IsNode(4)) {
      TMakerLevel children(node, 4);
      // Each child catches its own errors, so this block is for those of walking the maker. Such
      // an error ends the loop: children already loaded stay and the remaining ones are skipped.
      try {
        const int32_t count = node.ChildCount(0);
        for (int32_t i = 1; i <= count; ++i) {
          TMakerLevel child(node, i);
          // Children are made anew even when the root was an existing entity; the entity just
          // loaded is both their owner and their parent.
          LoadNode(node, nullptr, failed, options, entity, entity, depth + 1);
        }
      } catch (const std::exception& e) {
        gCoreLog.Write(e.what());
        failed = true;
      }
    }
  } catch (const std::exception& e) {
    gCoreLog.Write(e.what());
    // An entity handed in by the caller is left alive, even though part of its state may have been
    // replaced.
    if (created) delete entity;
    failed = true;
    return nullptr;
  }
  return entity;
}

// A view that cannot be made or restored is only logged: failed stays untouched and the entity
// remains in the tree.
void TClientSession::LoadView(TCustomScenarioEntity& entity, TObjMaker& node) {
  try {
    // The control has to exist before its stored state can be put into it.
    entity.Realize();
    TObject* control = entity.GetControl();
    if (control == nullptr)
      RaiseErrorFmt("Сущность %s не имеет визуального представления"_cp,
                    {std::string(entity.ClassName())});
    if (node.IsNode(3)) {
      TMakerLevel state(node, 3);
      LoadControlState(*control, node);
    }
  } catch (const std::exception& e) {
    gCoreLog.Write(e.what());
  }
}

void TClientSession::SaveEntityTree(TObjMaker& tree, TCustomScenarioEntity& entity,
                                    uint32_t options) {
  SaveNode(tree, entity, options, 1);
}

void TClientSession::SaveNode(TObjMaker& node, TCustomScenarioEntity& entity, uint32_t options,
                              int32_t depth) {
  if (depth > kMaxEntityTreeDepth)
    RaiseErrorFmt("Дерево сущностей глубже %d уровней"_cp, {kMaxEntityTreeDepth});
  TStateBitScope design(entity, kEntityClipboard, (options & kTreeDesignLoad) != 0);
  node.WriteStr(1, entity.ClassName());
  node.Enter(2);
  TComponentSaver::SaveObject(entity, node);
  entity.SaveToMaker(node);
  node.Leave();
  // Child 3 is written only for an entity with a control and child 4 only for one with children;
  // loading tests both with IsNode, so their absence is no error.
  if (TObject* control = entity.GetControl()) {
    node.Enter(3);
    SaveControlState(*control, node);
    node.Leave();
  }
  if (entity.GetEntityCount() > 0) {
    node.Enter(4);
    for (int32_t i = 0; i < entity.GetEntityCount(); ++i) {
      // Maker children count from 1 and entities from 0: entity 0 goes into child 1, where
      // LoadNode's loop begins.
      node.Enter(i + 1);
      SaveNode(node, *entity.GetEntity(i), options, depth + 1);
      node.Leave();
    }
    node.Leave();
  }
}

void TClientSession::LinkEntityToMaster(TCustomScenarioEntity& entity, TCustomDataSource& master,
                                        const TOMAttrAddr* reference) {
  for (TCustomDataSource* source : entity.GetDataSourceList(true))
    if (source != nullptr) source->LinkToMaster(master, reference);
}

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
  // Either flag alone ends run mode. With the lock on, switching design mode on leaves the result
  // false, so the test below returns and nothing fires.
  const bool runMode = !designMode_ && !editLock_;
  // The first call has no earlier mode to compare with and goes through whatever the result.
  if (editModeInitialized_ && runMode == runMode_) return;
  // Both fields are updated before the signals go out, so a listener that sets a mode again is
  // compared with the new state.
  editModeInitialized_ = true;
  runMode_ = runMode;
  EditModeChanged();
}

void TClientSession::EditModeChanged() {
  // On entering run mode the layout signal fires while the size editors still exist; only then are
  // they cleared. Action visibility is worked out last, after the controls have switched.
  if (runMode_) {
    layoutSignal_->Fire();
    if (TSizeEditorList* editors = SizeEditors()) editors->Clear();
  }
  editMode_->Fire();
  SetControlsDesignMode(!runMode_);
  MapContextActions();
}

// --- Layout ------------------------------------------------------------------------

void TClientSession::LayoutChanged() {
  layoutSignal_->Fire();
  SaveLayout();
}

void TClientSession::LoadLayout() {
  TConfigStore store(kSessionLayoutStore);
  if (PCell cell = store.ReadCell(kLayoutDesignerMenus)) {
    auto config = std::make_unique<TDesignMenuConfig>();
    config->LoadFromBlock(cell);
    SetMenuConfig(std::move(config));
  }
  if (PCell cell = store.ReadCell(kLayoutToolbars)) toolbars_->LoadFromCell(cell);
  if (PCell cell = store.ReadCell(kLayoutDockHosts)) {
    // The maker works on a copy, so reading does not depend on the cell the store returned.
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(CellCopy(cell), true);
    for (int32_t side = 0; side < 4; ++side) {
      // Side n is kept in child n + 1, so sides 0 to 3 use children 1 to 4, as SaveLayout writes
      // them. A side without a panel or without stored data is passed over.
      if (hosts_[side] == nullptr || !maker->IsNode(side + 1)) continue;
      maker->Enter(side + 1);
      hosts_[side]->LoadProps(*maker);
      maker->Leave();
    }
  }
  if (PCell cell = store.ReadCell(PainterKey())) painter_->LoadFromBlock(cell);
  // Set last: if a step above throws, SaveLayout stays off and the stored layout is not replaced
  // by a half-read one.
  layoutLoaded_ = true;
}

void TClientSession::SaveLayout() {
  if (!layoutLoaded_) return;
  TConfigStore store(kSessionLayoutStore);
  // Only a designer's session writes the menus, so other users leave the stored configuration as
  // it is.
  if (IsDesigner() && designer_->MenuConfig)
    store.WriteCell(kLayoutDesignerMenus, designer_->MenuConfig->SaveToBlock());
  store.WriteCell(kLayoutToolbars, toolbars_->SaveToCell());
  auto hosts = TObjMaker::CreateNew();
  for (int32_t side = 0; side < 4; ++side) {
    hosts->Enter(side + 1);
    if (hosts_[side] != nullptr) hosts_[side]->SaveProps(*hosts);
    hosts->Leave();
  }
  store.WriteCell(kLayoutDockHosts, PackedCell(*hosts));
  // Written only after a change, so a user who kept the painter as it was gets no new entry.
  if (painterChanged_) store.WriteCell(PainterKey(), painter_->SaveToBlock());
}

std::string TClientSession::PainterKey() const {
  // The key carries the login name, unlike the toolbar, dock host and menu keys: with the prefix
  // "P." and the user "ann" it would be "P.ann".
  return std::string(kLayoutPainterPrefix) + LoginInfo.UserName;
}

// --- Designer context --------------------------------------------------------------

TScenarioSelection& TClientSession::Selection() const { return *designer_->Selection; }
TContextActions& TClientSession::ContextActions() const { return designer_->ContextActions; }

int32_t TClientSession::ActionMapperCount() const {
  return static_cast<int32_t>(designer_->Mappers.size());
}

TCustomActionMapper* TClientSession::ActionMapper(int32_t index) const {
  if (index < 0 || index >= ActionMapperCount()) RaiseError("Индекс выходит за пределы"_cp);
  return designer_->Mappers[static_cast<size_t>(index)].get();
}

TDesignMenuConfig* TClientSession::MenuConfig() const { return designer_->MenuConfig.get(); }

void TClientSession::SelectEntityAt(TCustomScenarioEntity* entity, TPoint point,
                                    uint32_t mouseState) {
  TScenarioSelection& selection = Selection();
  // The steps below depend on this order: the menu is built for the kind of the primary entity,
  // and its items take their visibility from the actions that MapContextActions has just set.
  selection.SetPrimary(entity);
  selection.ClickPoint = point;
  selection.ClickShift = mouseState;
  MapContextActions();
  BuildContextMenu();
  UpdateContextMenu();
  // A null entity still clears the primary selection and refreshes the actions; only the popup is
  // left out.
  if (entity == nullptr) return;
  const int32_t kind = TCustomScenarioEntity::GetEntityFormKind(entity);
  if (TZnPopupMenu* menu = ContextMenu(kind)) ShowContextMenu(*menu, point);
}

void TClientSession::ShowContextMenu(TZnPopupMenu& menu, TPoint point) {
  menu.Popup(point.X, point.Y);
}

void TClientSession::MapContextActions() {
  // Only the application's current session may change the actions' visibility. Without an
  // application, or while another session is current, the call does nothing.
  if (Application() == nullptr || Application()->Session() != this) return;
  TContextActions& context = designer_->ContextActions;
  // Emptied on each call, so that what was allowed for an earlier selection does not carry over to
  // this one.
  context.Clear();
  for (const std::unique_ptr<TCustomActionMapper>& mapper : designer_->Mappers) mapper->MapActions();
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    TZnCustomAction* action = actions_->GetAction(i);
    action->SetVisible(context.IsAllowed(action));
  }
}

void TClientSession::BuildContextMenu() {
  TCustomScenarioEntity* entity = Selection().Primary();
  if (entity == nullptr) return;
  const int32_t kind = TCustomScenarioEntity::GetEntityFormKind(entity);
  // menus_ has one slot per form kind, so a kind outside 0 to kContextMenuKinds - 1 has no place
  // and gets no menu.
  if (kind < 0 || kind >= kContextMenuKinds) return;
  if (menus_[kind] != nullptr && !rebuildMenus_) return;
  rebuildMenus_ = false;
  // The slot is nulled before building starts; if building throws, it holds no pointer to the
  // deleted menu.
  delete menus_[kind];
  menus_[kind] = nullptr;
  auto menu = std::make_unique<TZnPopupMenu>();
  // Reserves position 0 for the title; UpdateContextMenu replaces the blank with the entity's hint
  // or class name.
  TZnMenuItem::CreateItem(menu.get(), nullptr, " ", nullptr);
  // Collects the actions placed by the configuration, so that the loop over the registered actions
  // does not add them a second time.
  std::vector<TZnCustomAction*> used;
  if (TDesignMenuConfig* config = designer_->MenuConfig.get())
    if (TDesignMenuItem* tree = config->GetItem(kind))
      for (int32_t i = 0; i < tree->SubCount(); ++i) AddConfiguredItem(menu.get(), *tree->Sub(i), used);
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    // Only design actions offered for this kind are added on their own; an action of another class
    // gets in only when the configuration names it.
    auto* action = dynamic_cast<TDesignAction*>(actions_->GetAction(i));
    if (action == nullptr || !action->OfferedForKind(kind)) continue;
    if (std::find(used.begin(), used.end(), action) != used.end()) continue;
    TZnMenuItem::CreateForAction(menu.get(), action);
  }
  menus_[kind] = menu.release();
}

void TClientSession::AddConfiguredItem(TObject* parent, const TDesignMenuItem& config,
                                       std::vector<TZnCustomAction*>& used) {
  // An empty or unknown action name still yields an item, just without an action; it can serve as
  // the heading of a submenu.
  TZnCustomAction* action =
      config.ActionName.empty() ? nullptr : actions_->FindByName(config.ActionName);
  if (action != nullptr) used.push_back(action);
  TConfiguredMenuItem* item = TConfiguredMenuItem::CreateUnder(parent, config, action);
  for (int32_t i = 0; i < config.SubCount(); ++i) AddConfiguredItem(item, *config.Sub(i), used);
}

void TClientSession::UpdateContextMenu() {
  TCustomScenarioEntity* entity = Selection().Primary();
  if (entity == nullptr) return;
  const int32_t kind = TCustomScenarioEntity::GetEntityFormKind(entity);
  TZnPopupMenu* menu = ContextMenu(kind);
  if (menu == nullptr) return;
  TMenuItem& root = menu->Items();
  for (int32_t i = 0; i < root.Count(); ++i) {
    TMenuItem& item = *root.Items(i);
    // The title has no action and no sub-items to judge by, so it is kept out of the visibility
    // rule and always shown.
    if (i == 0) {
      if (auto* title = dynamic_cast<TZnMenuItem*>(&item)) title->CaptionContainer().SetText(TitleOf(*entity));
      item.SetVisible(true);
    } else {
      UpdateItemVisibility(item);
    }
  }
}

void TClientSession::SetMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  designer_->MenuConfig = std::move(config);
  rebuildMenus_ = true;
}

TZnPopupMenu* TClientSession::ContextMenu(int32_t formKind) const {
  if (formKind < 0 || formKind >= kContextMenuKinds) return nullptr;
  return menus_[formKind];
}

TCustomDataSource* TClientSession::GetSelectionDataSource() const {
  TCustomScenarioEntity* entity = Selection().Primary();
  if (entity == nullptr) return nullptr;
  // The entity's own source takes precedence over the list; null means that there is neither.
  if (TCustomDataSource* own = entity->DataSource()) return own;
  std::vector<TCustomDataSource*> list = entity->GetDataSourceList(false);
  return list.empty() ? nullptr : list.front();
}

void TClientSession::NoteChange(TComponent*, std::string_view) {}

// The list announces an editor before it is bound to its panel and a removed one after
// it let its panel go, so the entity is found by the panel that holds the new editor, and
// a removal deselects the entities whose panels hold no editor any more.
void TClientSession::SizeEditorChanged(TObject*, intptr_t param) {
  // The signal's integer is the address of a change record, read only during this call.
  const auto* change = reinterpret_cast<const TSizeEditorChange*>(param);
  if (change == nullptr || change->Editor == nullptr) return;
  TScenarioSelection& selection = Selection();
  // Kind 1 is a new editor; other kinds are handled as a removal.
  if (change->Kind == 1) {
    if (TCustomScenarioEntity* entity = EntityOfEditor(*change->Editor)) selection.Add(entity);
  } else {
    // Counting down keeps the indexes still to visit valid after a removal, and the check in the
    // loop covers a removal that took out more than one entry.
    for (int32_t i = selection.Count() - 1; i >= 0; --i) {
      if (i >= selection.Count()) continue;
      TCustomScenarioEntity* entity = selection.Item(i);
      // An entity whose control is missing or is no panel stays selected, since there is no editor
      // on it to judge by.
      auto* panel = dynamic_cast<TZnCustomPanel*>(entity->GetControl());
      if (panel == nullptr) continue;
      if (panel->SizeEditor() == nullptr || panel->SizeEditor() == change->Editor)
        selection.Remove(entity);
    }
  }
  MapContextActions();
}

TCustomScenarioEntity* TClientSession::EntityOfEditor(const TSizeEditor& editor) const {
  if (TZnCustomPanel* panel = editor.EditedControl())
    return TCustomScenarioEntity::FindEntityByControl(panel);
  // Not bound yet: the panel that holds it lies under the form panel it was put on.
  std::vector<TWinControl*> pending;
  if (TWinControl* parent = editor.Parent()) pending.push_back(parent);
  while (!pending.empty()) {
    // A depth-first walk with its own stack. Only window controls are pushed, and a panel matches
    // by the editor's address, so a panel holding a different editor is passed over.
    TWinControl* control = pending.back();
    pending.pop_back();
    auto* panel = dynamic_cast<TZnCustomPanel*>(control);
    if (panel != nullptr && panel->SizeEditor() == &editor)
      return TCustomScenarioEntity::FindEntityByControl(panel);
    for (int32_t i = 0; i < control->ControlCount(); ++i)
      if (auto* child = dynamic_cast<TWinControl*>(control->Controls(i))) pending.push_back(child);
  }
  return nullptr;
}

void TClientSession::SizeEditorMoved(TObject*, intptr_t) {
  TSizeEditorList* editors = SizeEditors();
  if (editors == nullptr || editors->Count() == 0) return;
  // Only the first editor is asked, so moving several panels together gives one note, for the
  // entity of the first.
  TZnCustomPanel* panel = editors->GetEditor(0)->EditedControl();
  TCustomScenarioEntity* entity =
      panel != nullptr ? TCustomScenarioEntity::FindEntityByControl(panel) : nullptr;
  try {
    NoteChange(entity, "Изменение размера/перемещение"_cp);
  } catch (const std::exception& e) {
    gCoreLog.Write(e.what());
  }
}

// --- Opening and closing -----------------------------------------------------------

void TClientSession::DoOpen() {
  TCustomSession::DoOpen();
  const TSize display = GlobalInfo().GetDisplaySize();
  // The report pages take ten times the configured display size.
  SetReportDisplaySize(display.cx * 10, display.cy * 10);
  // From here on the mapped mode is used, never the raw login kind; both the scenario step and the
  // object model are told whether it is the designer's.
  const uint8_t startMode = UserKindToStartMode(LoginInfo.UserKind);
  TCustomApplication* app = Application();
  const bool local = app != nullptr && app->IsLocal();
  StartDataLayer(local, startMode);
  // A registered opener replaces the built-in conversion entirely; the two are not run together.
  if (const TScenarioOpener& opener = ScenarioOpener())
    opener(startMode == kDesignerUserKind);
  else
    ConvertScenario(startMode == kDesignerUserKind);
  if (TOMGlobal* global = OMGlobal()) {
    const bool localDesigner = local && startMode == kDesignerUserKind;
    // Open gets 0 only for a designer in local mode; a designer over a client connection gets 1
    // like everybody else.
    global->Open(localDesigner ? 0 : 1, LoginInfo.FormConfName);
    // Set only after Open has returned, so DoClose does not close a model that failed to open.
    accessOpened_ = true;
  }
  // The frame must stand before OpenDesignerDesktop, which can lead to ShowDesktop and its use of
  // desktopLayout_.
  BuildDesktopFrame();
  if (TSizeEditorList* editors = SizeEditors()) {
    GetConnections()->Connect(editors->OnChanged(),
                              SignalMethod<&TClientSession::SizeEditorChanged>(this));
    GetConnections()->Connect(editors->OnMoved(),
                              SignalMethod<&TClientSession::SizeEditorMoved>(this));
  }
  if (IsDesigner()) OpenDesignerDesktop();
  // The handler lambda keeps the session's address, so the connection must not outlive the
  // session; DoClose drops it.
  if (TCustomTransport* transport = app != nullptr ? app->Transport() : nullptr)
    channel_ = std::make_unique<TTransportConnection>(
        *transport,
        [this](int32_t command, TObjMaker& params, TObjMaker* result) {
          HandleServerMessage(command, params, result);
        },
        this, kServerSessionChannel, kClientSessionChannel);
  PublishGlobalVars();
  CreateActionMappers();
}

void TClientSession::StartDataLayer(bool local, uint8_t startMode) {
  TDataStarter* starter = DataStarter();
  // Without a starter dataStarted_ is not set here, and the session goes on opening.
  if (starter == nullptr) return;
  // Local mode adds 2 to the options the starter already has, so 5 becomes 7; client mode passes 2
  // alone and drops the others.
  if (local)
    starter->Restart(dsmLocal, startMode, static_cast<uint8_t>(starter->Options() | 2));
  else
    starter->Restart(dsmClient, startMode, 2);
  dataStarted_ = true;
}

void TClientSession::DoClose() {
  TCustomSession::DoClose();
  TCustomApplication* app = Application();
  const bool local = app != nullptr && app->IsLocal();
  // The application closes a session only to free it (and a reopening binds the group
  // again), so in local mode the group leaves the transport here: its sources' peers go
  // with the in-process server session.
  if (local) group_->SetTransport(nullptr);
  // The channel goes before the object model and the data layer, so no server message reaches a
  // session that is half closed.
  channel_.reset();
  if (accessOpened_) {
    // The flag is cleared first, so closing again, even after an exception here, does not repeat
    // the step.
    accessOpened_ = false;
    TOMGlobal* global = OMGlobal();
    if (local && GetCurrentDeclaration() != nullptr && global != nullptr) {
      // Saving has to come before Close; a failure is logged so that the model is closed all the
      // same.
      try {
        global->SaveExtData();
      } catch (const std::exception& e) {
        gCoreLog.Write(e.what());
      }
    }
    if (global != nullptr) global->Close();
  }
  if (dataStarted_) {
    dataStarted_ = false;
    // The starter may already have been stopped elsewhere, so it is asked before being stopped.
    if (TDataStarter* starter = DataStarter(); starter != nullptr && starter->IsStarted())
      starter->Stop(false);
  }
}

void TClientSession::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSession::Notification(component, operation);
  if (operation != opRemove) return;
  // One component can be both the desktop and an open form, so both places are cleared; erasing a
  // component that is not listed does nothing.
  if (component == desktop_) desktop_ = nullptr;
  std::erase(openForms_, component);
  // A frame freed from outside takes the panels under it along, so each pointer into it is
  // cleared. FreeDesktopFrame does the same when the session frees the frame itself.
  if (component == frame_) {
    frame_ = nullptr;
    desktopPanel_ = nullptr;
    desktopLayout_ = nullptr;
    for (TDockHostPanel*& host : hosts_) host = nullptr;
  }
}

void TClientSession::BuildDesktopFrame() {
  TZnCustomPanel* main = RequireHost().GetMainPanel();
  if (main == nullptr) RaiseError("Главная панель приложения не задана"_cp);
  // A layout the main panel already has is used as it is, with its own margin and spacing.
  if (main->OwnLayout() == nullptr) {
    TZnLayout* layout = TZnLayout::CreateFor(main, false, lkColumn);
    layout->SetMargin(0);
    layout->SetSpacing(0);
  }
  auto* frame = new TZnCustomPanel();
  frame_ = frame;
  // The frame lies under the main panel, which may be freed first; the notification then keeps the
  // session from deleting it a second time.
  FreeNotification(frame_);
  frame->SetOptions(frame->Options() | opNoFrame);
  frame->SetParent(main);
  frame->SetLayout(main->OwnLayout());
  TZnLayout* column = TZnLayout::CreateFor(frame, false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  // The order of creation sets the arrangement: the top host, then a row with left host, desktop
  // and right host, then the bottom host. Each host is given the side that faces the desktop, such
  // as fsBottom for the top one.
  hosts_[dsTop] = MakeDockHost(kDockHostTop, 0, fsBottom, column);
  TZnLayout* row = column->AddRow();
  row->SetSpacing(0);
  hosts_[dsLeft] = MakeDockHost(kDockHostLeft, 1, fsRight, row);
  desktopPanel_ = new TZnDesktopPanel();
  desktopPanel_->SetOptions(desktopPanel_->Options() & ~opFocusable);
  desktopPanel_->SetPainter(painter_.get());
  desktopPanel_->SetParent(frame);
  desktopPanel_->SetLayout(row);
  desktopPanel_->SetVisible(true);
  desktopLayout_ = TZnLayout::CreateFor(desktopPanel_, false, lkNone);
  hosts_[dsRight] = MakeDockHost(kDockHostRight, 1, fsLeft, row);
  hosts_[dsBottom] = MakeDockHost(kDockHostBottom, 0, fsTop, column);
  hosts_[dsTop]->BringToFront();
  hosts_[dsLeft]->BringToFront();
}

TDockHostPanel* TClientSession::MakeDockHost(std::string_view name, uint8_t orientation,
                                             uint8_t side, TZnLayout* layout) {
  auto* host = new TDockHostPanel();
  host->HostName = std::string(name);
  host->SetOrientation(orientation);
  // The top and bottom hosts come with orientation 0 and have their height mode set; the left and
  // right ones come with 1 and have their width mode set.
  if (orientation == 0)
    host->SetHeightMode(1);
  else
    host->SetWidthMode(1);
  host->SetFrame(fsRaised);
  host->SetSides(side);
  host->SetParent(frame_);
  host->SetLayout(layout);
  return host;
}

void TClientSession::FreeDesktopFrame() {
  if (frame_ == nullptr) return;
  // The pointers and the notification link are dropped before the delete, so the frame's
  // destruction does not call back into Notification for it.
  TZnCustomPanel* frame = std::exchange(frame_, nullptr);
  RemoveFreeNotification(frame);
  desktopPanel_ = nullptr;
  desktopLayout_ = nullptr;
  for (TDockHostPanel*& host : hosts_) host = nullptr;
  delete frame;
}

void TClientSession::PublishGlobalVars() {
  TSCVarTree& tree = Vars().Tree();
  // Both names are in place before the transport is set, so whatever binding does can already rely
  // on them.
  tree.RemoteName = "SrvGlobalVars";
  tree.SetName("ClGlobalVars");
  tree.SetTransport(Application() != nullptr ? Application()->Transport() : nullptr);
}

void TClientSession::CreateActionMappers() {
  // A session opened again gets a fresh set instead of a second copy of each mapper.
  designer_->Mappers.clear();
  TClassList& classes = GetActionMapperClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    std::unique_ptr<TCustomActionMapper> mapper =
        TCustomActionMapper::CreateForSession(classes.GetItem(i), this);
    // Init runs before the mapper is stored, so one that throws is freed and does not get into the
    // list.
    mapper->Init();
    designer_->Mappers.push_back(std::move(mapper));
  }
}

void TClientSession::HandleServerMessage(int32_t, TObjMaker&, TObjMaker*) {}

void RegisterClientSession() {}

void UnregisterClientSession() {
  SetScenarioOpener(nullptr);
}

}  // namespace zn
