/*
 * Ties a scenario entity to its client session and lets the session's run or edit mode decide what
 * the entity shows, stores and reacts to. Methods reach the session through GetSession, which may
 * look it up and keep it, so even a mode query can change the entity. CreateControl and
 * ControlAssigned connect the mode and click signals, and DestroyControl disconnects both.
 * AfterLoad reads the user settings and BeforeDestruction writes them under a name built from user
 * and GUID, so neither may change in between. The functions at the end keep a process-wide map of
 * page classes that entities consult by name.
 */
#include "session/client/ScenarioEntity.h"

#include <exception>
#include <map>
#include <utility>

#include "controls/core/ControlInterface.h"
#include "controls/core/ZnControls.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntityView.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {

namespace {

// Loading and saving share this entry name; changing it would leave the GUIDs in stored entities
// unread.
constexpr std::string_view kGUIDEntry = "GUID";

// The kind of click that selects an entity in design mode: the right button.
constexpr TMouseButton kSelectingButton = mbRight;

// The map is built on first use, so a page may be registered during static initialization. The
// transparent comparison lets a string_view be looked up without making a string.
std::map<std::string, const TClassInfo*, std::less<>>& DesignerPages() {
  static std::map<std::string, const TClassInfo*, std::less<>> pages;
  return pages;
}

}  // namespace

// --- Life ---------------------------------------------------------------------------

TScenarioEntity::TScenarioEntity(TComponent* owner) : TCustomScenarioEntity(owner) {}

TScenarioEntity::~TScenarioEntity() {
  going_ = true;
  // The link to the session stays: it is the same link through which the session lists
  // the entity as an open form, and the component's destruction tells the session.
  session_ = nullptr;
  icon_.reset();
}

void TScenarioEntity::BeforeDestruction() {
  going_ = true;
  if (settingsSaved_) return;
  // Set before the checks and the write, so a second call writes nothing, even when the first was
  // skipped or failed.
  settingsSaved_ = true;
  if (!KeepsUserSettings() || !HasGUID() || !IsRunMode()) return;
  try {
    TConfigStore store(UserSettingsStoreName());
    SaveUserSettings(&store);
  } catch (const std::exception& e) {
    // The entity goes all the same: what could not be written is lost, not the rest.
    gCoreLog.Write(e.what());
  }
}

void TScenarioEntity::Notification(TComponent* component, TComponentOperation operation) {
  TCustomScenarioEntity::Notification(component, operation);
  // Only addresses are compared, as base pointers; the component is on its way out and is not
  // examined further.
  if (operation == opRemove && component != nullptr && static_cast<TComponent*>(session_) == component)
    session_ = nullptr;
}

// --- Session and tree ---------------------------------------------------------------

TClientSession* TScenarioEntity::GetSession() {
  if (session_ != nullptr) return session_;
  // Reads each owner's stored session and does not ask the owner to search. If A is owned by B and
  // B by C, and only C has a session, A takes it while B stays without one.
  for (TCustomScenarioEntity* owner = OwnerEntity(); owner != nullptr; owner = owner->OwnerEntity()) {
    auto* entity = dynamic_cast<TScenarioEntity*>(owner);
    if (entity == nullptr || entity->session_ == nullptr) continue;
    SetSession(entity->session_);
    break;
  }
  return session_;
}

void TScenarioEntity::SetSession(TClientSession* session) {
  // Setting the same session again must leave the existing free notification in place.
  if (session == session_) return;
  if (session_ != nullptr) RemoveFreeNotification(session_);
  session_ = session;
  if (session_ != nullptr) FreeNotification(session_);
}

bool TScenarioEntity::IsRunMode() {
  TClientSession* session = GetSession();
  return session != nullptr && session->RunMode();
}

// Looks at the immediate owner only: nil when that one is of another class, even if an owner
// further up would fit.
TScenarioEntity* TScenarioEntity::GetOwnerEntity() const {
  return dynamic_cast<TScenarioEntity*>(OwnerEntity());
}

TScenarioEntity* TScenarioEntity::GetEntity(int32_t index) const {
  return dynamic_cast<TScenarioEntity*>(TCustomScenarioEntity::GetEntity(index));
}

bool TScenarioEntity::IsOwnedBy(const TCustomScenarioEntity* entity) const {
  if (entity == nullptr) return false;
  for (const TCustomScenarioEntity* owner = OwnerEntity(); owner != nullptr; owner = owner->OwnerEntity())
    if (owner == entity) return true;
  return false;
}

TCustomScenarioEntity* TScenarioEntity::FindOwnerOfClass(const TClassInfo& entityClass) {
  for (TCustomScenarioEntity* entity = this; entity != nullptr; entity = entity->OwnerEntity())
    if (entity->InheritsFrom(entityClass)) return entity;
  return nullptr;
}

// --- GUID and user settings ---------------------------------------------------------

bool TScenarioEntity::HasGUID() const {
  return !(guid_ == TGUID{});
}

// IsRunMode is false without a session, so an entity that has none gets a GUID here too. In run
// mode an empty GUID stays empty, and no settings are read or written for it.
void TScenarioEntity::EnsureGUID() {
  if (!HasGUID() && !IsRunMode()) guid_ = NewGUID();
}

std::string TScenarioEntity::UserSettingsStoreName() {
  TClientSession* session = GetSession();
  if (session == nullptr) return std::string();
  // The empty name above never reaches a store: both callers check IsRunMode first, which is true
  // only with a session.
  return session->LoginInfo.UserName + "_" + GUIDToHex(guid_);
}

// --- Hints and icon -----------------------------------------------------------------

std::string TScenarioEntity::GetUserHint() {
  return userHint_.empty() ? GetTargetCaption() : userHint_;
}

void TScenarioEntity::SetUserHint(std::string_view hint) {
  if (hint == userHint_) return;
  userHint_ = std::string(hint);
  UpdateHint();
}

void TScenarioEntity::SetIcon(std::unique_ptr<TZnImage> icon) {
  icon_ = std::move(icon);
}

TPropPanelClasses TScenarioEntity::GetPropPanelClassList() {
  TPropPanelClasses list;
  GetPropPanelClasses(list);
  return list;
}

void TScenarioEntity::FocusControl() {
  TControlInterface* control = ControlInterface();
  if (control != nullptr && control->Element != nullptr) control->Select();
}

std::string TScenarioEntity::GetDisplayName() {
  return std::string(ClassName());
}

std::string TScenarioEntity::GetKindCaption() {
  return std::string(ClassName());
}

std::string TScenarioEntity::GetDesignHint() {
  // AB and BB are the Windows-1251 codes of the opening and closing angle quotes. The space after
  // \xAB also ends the escape; a hexadecimal digit there would be read as part of it.
  std::string hint = "\xAB " + GetKindCaption() + " \xBB";
  if (TCustomDataSource* source = DataSource())
    hint += "\rИсточник данных: "_cp + GetEntityCaption(static_cast<TCoreComponent*>(source));
  return hint;
}

// --- Run state ----------------------------------------------------------------------

void TScenarioEntity::UpdateRunState() {
  ClearHintInRunMode();
  UpdateActionRunState();
}

void TScenarioEntity::ClearHintInRunMode() {
  // Once destruction has begun the control is left alone, even if a late data source change calls
  // this.
  if (!IsRealized() || going_ || !IsRunMode()) return;
  TControlInterface* control = ControlInterface();
  if (control != nullptr && control->Element != nullptr) control->SetHint("");
}

void TScenarioEntity::UpdateActionRunState() {
  // 1 in run mode, 0 in edit mode or without a session.
  const uint8_t state = IsRunMode() ? 1 : 0;
  for (int32_t i = 0; i < UserActions().Count(); ++i) UserActions().GetAction(i)->SetState(state);
}

void TScenarioEntity::EditModeSignalled(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  UpdateRunState();
}

void TScenarioEntity::ConnectEditMode() {
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  const TSignalHandler handler = SignalMethod<&TScenarioEntity::EditModeSignalled>(this);
  // The check keeps repeated CreateControl calls from connecting the handler twice. Without a
  // session nothing is connected until a later call finds one.
  if (!session->EditModeSignal().IsConnected(handler)) GetConnections()->Connect(session->EditModeSignal(), handler);
}

// --- Overrides ----------------------------------------------------------------------

void TScenarioEntity::CreateControl() {
  TCustomScenarioEntity::CreateControl();
  ConnectEditMode();
  if (KeepsUserSettings()) EnsureGUID();
}

void TScenarioEntity::DestroyControl() {
  // Both handlers go before the base destroys the control, so no signal reaches the entity while
  // its control is being taken down.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectHandler(SignalMethod<&TScenarioEntity::EditModeSignalled>(this));
    connections->DisconnectHandler(SignalMethod<&TScenarioEntity::ControlClicked>(this));
  }
  TCustomScenarioEntity::DestroyControl();
}

void TScenarioEntity::ControlAssigned() {
  TCustomScenarioEntity::ControlAssigned();
  TControlInterface* control = ControlInterface();
  if (control == nullptr || control->Element == nullptr) return;
  TSignal* clicks = control->GetClickSignal();
  if (clicks == nullptr) return;
  const TSignalHandler handler = SignalMethod<&TScenarioEntity::ControlClicked>(this);
  if (!clicks->IsConnected(handler)) GetConnections()->Connect(*clicks, handler);
}

void TScenarioEntity::ControlClicked(TObject* sender, intptr_t param) {
  // Panels send their click record; other senders carry nothing this can read.
  if (param == 0 || dynamic_cast<TZnCustomPanel*>(sender) == nullptr) return;
  const auto& record = *reinterpret_cast<const TZnClickRecord*>(param);
  if (record.Button != kSelectingButton) return;
  TClientSession* session = GetSession();
  // In run mode the right click selects nothing.
  if (session == nullptr || session->RunMode()) return;
  session->SelectEntityAt(this, record.ScreenPoint, static_cast<uint32_t>(record.Shift));
}

void TScenarioEntity::Realize() {
  TCustomScenarioEntity::Realize();
  // While loading, the run state is left to AfterLoad, which runs it itself.
  if (!IsLoading()) UpdateRunState();
  ClearHintInRunMode();
}

void TScenarioEntity::AfterLoad() {
  TCustomScenarioEntity::AfterLoad();
  UpdateRunState();
  if (KeepsUserSettings()) {
    // Must precede the test below: outside run mode it fills an empty GUID, in run mode it changes
    // nothing, so only a GUID already present leads to a store.
    EnsureGUID();
    if (IsRunMode() && HasGUID()) {
      TConfigStore store(UserSettingsStoreName());
      LoadUserSettings(&store);
    }
  }
  // Repeated after the settings are read, so actions added or changed meanwhile also end with the
  // state of the current mode.
  UpdateActionRunState();
}

void TScenarioEntity::SelectionChanged() {
  TCustomScenarioEntity::SelectionChanged();
  TClientSession* session = GetSession();
  TControlInterface* control = ControlInterface();
  if (session == nullptr || control == nullptr || control->Element == nullptr) return;
  // The control's selected flag decides; the session's selection list follows it.
  if (control->GetSelected()) {
    session->Selection().Add(this);
  } else {
    session->Selection().Remove(this);
  }
}

void TScenarioEntity::DataSourceChanged(TCustomDataSource* old) {
  TCustomScenarioEntity::DataSourceChanged(old);
  // Comes after the base call, so a hint set during the change does not remain in run mode.
  ClearHintInRunMode();
}

std::unique_ptr<TCustomDataSource> TScenarioEntity::CreateDataSource() {
  TClientSession* session = GetSession();
  if (session == nullptr) return nullptr;
  std::unique_ptr<TCustomDataSource> source(session->CreateDataSource());
  source->Loading = IsLoading();
  return source;
}

void TScenarioEntity::LoadFromMaker(TObjMaker& tree) {
  TCustomScenarioEntity::LoadFromMaker(tree);
  if (!KeepsUserSettings()) return;
  // Without the entry guid_ keeps its value; if that is empty, AfterLoad makes a new one outside
  // run mode.
  if (PCell value = TComponentSaver::FindValue(tree, kGUIDEntry)) guid_ = CellToGUID(value);
}

void TScenarioEntity::SaveToMaker(TObjMaker& tree) {
  TCustomScenarioEntity::SaveToMaker(tree);
  if (KeepsUserSettings() && HasGUID()) TComponentSaver::StoreValue(tree, kGUIDEntry, GUIDToCell(guid_));
}

// --- Designer pages -----------------------------------------------------------------

void RegisterDesignerPage(std::string_view className, const TClassInfo& pageClass) {
  // Only the address is kept, so the class info must outlive its registration.
  DesignerPages()[std::string(className)] = &pageClass;
}

void UnregisterDesignerPage(std::string_view className) {
  auto& pages = DesignerPages();
  if (auto found = pages.find(className); found != pages.end()) pages.erase(found);
}

const TClassInfo* FindDesignerPage(std::string_view className) {
  auto& pages = DesignerPages();
  auto found = pages.find(className);
  return found != pages.end() ? found->second : nullptr;
}

// The lookup happens at the time of the call, and pages appear in the order of these calls, not of
// registration.
void AddDesignerPage(TPropPanelClasses& list, std::string_view className) {
  if (const TClassInfo* page = FindDesignerPage(className)) list.push_back(page);
}

}  // namespace zn
