/*
 * Keeps the working state of a form designer: the selected entities, the actions allowed in the
 * current context, stored menu trees, the entity of a property panel and the parameters for
 * loading a form. Selection changes are merged and delivered later through posted signals that
 * find their selection by serial number. Mappers receive their session through a thread-local
 * during construction and pass their allow and exclude requests to its action list. Menus are read
 * from and written to object-maker trees, and loading builds the new state aside first, so a
 * damaged block leaves the old menus in place.
 */
#include "session/client/DesignContext.h"

#include <algorithm>
#include <map>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "session/core/SC_Plugins.h"
#include "session/client/ClientSession.h"
#include "session/transport/AppSignals.h"

namespace zn {

namespace {

[[noreturn]] void IndexOutOfRange() {
  RaiseError("Индекс выходит за пределы"_cp);
}

[[noreturn]] void DamagedMenuConfig() {
  RaiseError("Повреждена настройка меню конструктора"_cp);
}

// --- Live selections ------------------------------------------------------------------

// The selections alive now, by the serial that their posted calls carry: a call taken
// out after its selection was freed finds nothing and runs nothing, even when a new
// selection lives at the same address.
std::map<uint64_t, TScenarioSelection*>& LiveSelections() {
  // Being local to the function, the map is built on first use and does not depend on the
  // initialization order of other globals.
  static std::map<uint64_t, TScenarioSelection*> live;
  return live;
}

// Incremented before use, so the first selection gets 1 and a null data pointer matches no
// selection.
uint64_t gNextSelectionSerial = 0;

// The serial travels in the pointer argument of the signal. The result is a number in disguise and
// must not be dereferenced; SelectionOf turns it back.
TObject* SerialAsData(uint64_t serial) {
  return reinterpret_cast<TObject*>(static_cast<uintptr_t>(serial));
}

TScenarioSelection* SelectionOf(TObject* data) {
  auto& live = LiveSelections();
  auto found = live.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
  return found != live.end() ? found->second : nullptr;
}

// --- Mapper construction --------------------------------------------------------------

// The session that CreateForSession names to the mapper constructor running on this
// thread; taken (and cleared) by that constructor.
thread_local TClientSession* gPendingSession = nullptr;

// Restores the earlier value on every way out, including an exception from the constructor, so one
// mapper may create another while it is being built.
class TPendingSession {
 public:
  explicit TPendingSession(TClientSession* session) : previous_(gPendingSession) { gPendingSession = session; }
  ~TPendingSession() { gPendingSession = previous_; }
  TPendingSession(const TPendingSession&) = delete;
  TPendingSession& operator=(const TPendingSession&) = delete;

 private:
  TClientSession* previous_;
};

// --- Stored menu items ----------------------------------------------------------------

constexpr int32_t kItemEntries = 1;
// Each stored item is a node with its named entries at child 1 and its sub-items at child 2.
// LoadLevel and SaveTo both depend on these positions.
constexpr int32_t kItemSubs = 2;

// These names are part of the stored format. A changed name would make existing menus load with
// that entry empty, because a missing entry is no error.
constexpr std::string_view kEntryActionName = "ActionName";
constexpr std::string_view kEntryCaption = "Caption";
constexpr std::string_view kEntryIcon = "Icon";

std::string ReadEntry(const TObjMaker& entries, std::string_view name) {
  PCell cell = TComponentSaver::FindValue(entries, name);
  return cell != nullptr ? CellToStr(cell) : std::string();
}

// An empty string is not stored, and ReadEntry returns an empty string for a missing entry, so the
// value survives saving and loading.
void WriteEntry(TObjMaker& entries, std::string_view name, const std::string& value) {
  if (!value.empty()) TComponentSaver::StoreValue(entries, name, StrToCell(value));
}

// A place that holds something other than a NODE is no item.
void CheckNodeOrAbsent(const TObjMaker& tree, int32_t index) {
  if (tree.GetCell(index) != nullptr && !tree.IsNode(index)) DamagedMenuConfig();
}

}  // namespace

// --- TScenarioSelection --------------------------------------------------------------

TScenarioSelection::TScenarioSelection(TComponent* owner)
    : TComponent(owner), changed_(new TSignal(this)), serial_(++gNextSelectionSerial) {
  LiveSelections()[serial_] = this;
}

TScenarioSelection::~TScenarioSelection() {
  // Leaves the map first, so a call still waiting in the queue no longer finds this selection.
  LiveSelections().erase(serial_);
  if (list_) {
    for (TCustomScenarioEntity* entity : *list_) RemoveFreeNotification(entity);
    list_.reset();
  }
  if (primary_ != nullptr) RemoveFreeNotification(primary_);
  primary_ = nullptr;
}

// A list with entries takes precedence; the primary counts only when the list is absent or empty.
// Item follows the same rule, so indexes below Count are valid there.
int32_t TScenarioSelection::Count() const {
  if (list_ && !list_->empty()) return static_cast<int32_t>(list_->size());
  return primary_ != nullptr ? 1 : 0;
}

TCustomScenarioEntity* TScenarioSelection::Item(int32_t index) const {
  if (index < 0 || index >= Count()) IndexOutOfRange();
  if (list_ && !list_->empty()) return (*list_)[static_cast<size_t>(index)];
  return primary_;
}

// Looks at the list alone: a primary set through SetPrimary without Add is not contained.
bool TScenarioSelection::Contains(const TCustomScenarioEntity* entity) const {
  return list_ && std::find(list_->begin(), list_->end(), entity) != list_->end();
}

// Posts no change signal itself, which leaves that to callers that have more to alter.
void TScenarioSelection::SetPrimary(TCustomScenarioEntity* entity) {
  if (entity == primary_) return;
  TCustomScenarioEntity* old = primary_;
  primary_ = entity;
  // A former primary that is still listed must stay watched, or its destruction would leave a dead
  // pointer in the list.
  if (old != nullptr && !Contains(old)) RemoveFreeNotification(old);
  if (entity != nullptr) FreeNotification(entity);
}

void TScenarioSelection::Add(TCustomScenarioEntity* entity) {
  if (entity == nullptr) return;
  if (!list_) list_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  const bool listed = Contains(entity);
  // A newly added entity becomes the primary. Adding a listed one again leaves the primary alone,
  // unless there is none.
  if (primary_ == nullptr || !listed) SetPrimary(entity);
  if (!listed) {
    list_->push_back(entity);
    FreeNotification(entity);
  }
  // Deferred, so a run of Add calls is reduced to one form once, after the posted call is taken
  // out, and not after each step.
  Post(&TScenarioSelection::KeepOneFormPosted, keepPending_);
  NotifyChanged();
}

// Drops the entity from both places and tells whether it was held. It signals nothing, so
// KeepOneForm can drop several entities and report once.
bool TScenarioSelection::Forget(TCustomScenarioEntity* entity) {
  if (entity == nullptr) return false;
  const bool listed = Contains(entity);
  if (!listed && entity != primary_) return false;
  if (listed) std::erase(*list_, entity);
  if (entity == primary_) {
    primary_ = nullptr;
    // The oldest remaining entry moves up: with A, B, C listed and C primary, forgetting C makes A
    // the primary.
    if (list_ && !list_->empty()) SetPrimary(list_->front());
  }
  if (entity != primary_ && !Contains(entity)) RemoveFreeNotification(entity);
  return true;
}

void TScenarioSelection::Remove(TCustomScenarioEntity* entity) {
  if (Forget(entity)) NotifyChanged();
}

void TScenarioSelection::KeepOneForm() {
  if (!list_ || list_->empty()) return;
  // The entity added last decides which form stays. With A and B on one form and C added later
  // from another, A and B are dropped.
  TCustomScenarioEntity* form = list_->back()->GetEnclosingFormEntity();
  // Deselecting a control may take its entity out of the list through the session: walk
  // a copy.
  const std::vector<TCustomScenarioEntity*> selected = *list_;
  bool changed = false;
  for (TCustomScenarioEntity* entity : selected) {
    // Checked against the live list, because deselecting an earlier control may already have
    // removed this entity.
    if (!Contains(entity) || entity->GetEnclosingFormEntity() == form) continue;
    if (TControlInterface* control = entity->ControlInterface(); control != nullptr && control->Element != nullptr)
      control->SetSelected(false);
    // Forget stands on the left so that it runs even when changed is already true; the other order
    // would skip it.
    changed = Forget(entity) || changed;
  }
  if (changed) NotifyChanged();
}

// Nothing is queued while nobody listens, so a handler attached later does not hear of earlier
// changes.
void TScenarioSelection::NotifyChanged() {
  if (changed_->HasHandlers()) Post(&TScenarioSelection::ChangedPosted, changePending_);
}

void TScenarioSelection::Post(TSignalProc proc, bool& pending) {
  if (pending) return;
  AppSignals().PostSignal(TSignalHandler{proc, nullptr}, SerialAsData(serial_));
  // Set only after posting succeeded; if PostSignal throws, the next change can try again. While
  // it is set, further requests of the same kind merge into the queued one.
  pending = true;
}

void TScenarioSelection::KeepOneFormPosted(TObject* self, TObject* data, intptr_t param) {
  (void)self;
  (void)param;
  TScenarioSelection* selection = SelectionOf(data);
  if (selection == nullptr) return;
  // Cleared before the work, so an entity added during KeepOneForm can queue another pass.
  selection->keepPending_ = false;
  selection->KeepOneForm();
}

void TScenarioSelection::ChangedPosted(TObject* self, TObject* data, intptr_t param) {
  (void)self;
  (void)param;
  TScenarioSelection* selection = SelectionOf(data);
  if (selection == nullptr) return;
  selection->changePending_ = false;
  // A handler may change the selection, which queues a new signal, or even free it; nothing
  // touches the selection after this call.
  selection->changed_->Fire();
}

void TScenarioSelection::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr || component == changed_) return;
  // The entity is being destroyed and its own parts may be gone: only its address is
  // compared, and nothing is asked of it.
  auto same = [component](const TCustomScenarioEntity* e) { return static_cast<const TComponent*>(e) == component; };
  bool changed = false;
  if (list_) changed = std::erase_if(*list_, same) > 0;
  if (primary_ != nullptr && same(primary_)) {
    primary_ = nullptr;
    changed = true;
    // Picks the successor as Forget does, but leaves the notification of the dying entity alone.
    if (list_ && !list_->empty()) SetPrimary(list_->front());
  }
  if (changed) NotifyChanged();
}

// --- TContextActions -----------------------------------------------------------------

int32_t TContextActions::Find(const TZnCustomAction* action) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (ItemAs<TContextActionRec>(i).Action == action) return i;
  return -1;
}

// Keeps one record per action. A new record starts with both flags clear, and the caller sets its
// flag in the stored element at once.
TContextActionRec& TContextActions::Ensure(TZnCustomAction* action) {
  const int32_t found = Find(action);
  if (found >= 0) return ItemAs<TContextActionRec>(found);
  const TContextActionRec record{action, false, false};
  return *static_cast<TContextActionRec*>(Add(&record));
}

void TContextActions::AllowAction(TZnCustomAction* action) {
  if (action != nullptr) Ensure(action).Allowed = true;
}

void TContextActions::ExcludeAction(TZnCustomAction* action) {
  if (action != nullptr) Ensure(action).Excluded = true;
}

// Exclusion wins whichever call came first: allowing and then excluding an action, or the reverse,
// both give false. An action never mentioned is not allowed either.
bool TContextActions::IsAllowed(const TZnCustomAction* action) const {
  const int32_t found = Find(action);
  if (found < 0) return false;
  const TContextActionRec& record = ItemAs<TContextActionRec>(found);
  return record.Allowed && !record.Excluded;
}

// --- TCustomActionMapper -------------------------------------------------------------

TCustomActionMapper::TCustomActionMapper() : TCoreComponent(nullptr), session_(gPendingSession) {
  // Cleared as soon as it is taken, so a mapper made directly inside this one's derived
  // constructor starts without a session instead of inheriting this one.
  gPendingSession = nullptr;
}

std::unique_ptr<TCustomActionMapper> TCustomActionMapper::CreateForSession(const TClassInfo& mapperClass,
                                                                           TClientSession* session) {
  // Checked before anything is built, so a wrong class never has its constructor run.
  if (!mapperClass.InheritsFrom(TCustomActionMapper::StaticClass())) throw EInvalidCast();
  std::unique_ptr<TObject> object;
  {
    TPendingSession pending(session);
    object = mapperClass.CreateInstance();
  }
  auto* made = dynamic_cast<TCustomActionMapper*>(object.get());
  if (made == nullptr) throw EInvalidCast();
  // Ownership moves only after the cast succeeded; on the failure path above, the first pointer
  // still frees the object.
  object.release();
  return std::unique_ptr<TCustomActionMapper>(made);
}

// A mapper without a session ignores requests, here and in ExcludeAction. With one, the request
// lands in the session's shared action list, not in the mapper.
void TCustomActionMapper::AllowAction(TZnCustomAction* action) {
  if (session_ != nullptr) session_->ContextActions().AllowAction(action);
}

void TCustomActionMapper::ExcludeAction(TZnCustomAction* action) {
  if (session_ != nullptr) session_->ContextActions().ExcludeAction(action);
}

// --- TDesignAction -------------------------------------------------------------------

TDesignAction* TDesignAction::Create(TCustomPlugin* plugin, std::string_view name, std::string_view caption,
                                     std::string_view hint, std::string_view imageName, TShortCut shortCut,
                                     TNotifyEvent handler, std::initializer_list<int32_t> formKinds) {
  auto* action = new TDesignAction(plugin);
  // The action already belongs to the plugin, so a setter that throws would leave a half-built
  // action there; it is deleted before the exception goes on.
  try {
    action->SetName(name);
    action->SetCaption(caption);
    action->SetHint(hint);
    action->SetImageName(imageName);
    action->SetShortCut(shortCut);
    action->OnExecute = std::move(handler);
    // Each kind sets one bit: kinds 0 and 2 give 0x05 when both are in range. Kinds outside the
    // range are ignored without an error.
    for (int32_t kind : formKinds)
      if (kind >= 0 && kind <= kMaxDesignFormKind) action->FormKinds |= static_cast<uint8_t>(1u << kind);
  } catch (...) {
    delete action;
    throw;
  }
  return action;
}

// The range test must come before the shift, since shifting by a negative or too large count is
// undefined.
bool TDesignAction::OfferedForKind(int32_t kind) const {
  return kind >= 0 && kind <= kMaxDesignFormKind && (FormKinds & (1u << kind)) != 0;
}

// --- TDesignMenuItem -----------------------------------------------------------------

TDesignMenuItem::~TDesignMenuItem() {
  Clear();
}

TDesignMenuItem* TDesignMenuItem::AddSub(std::unique_ptr<TDesignMenuItem> item) {
  TDesignMenuItem* sub = item.get();
  // The list takes the pointer before the smart pointer lets go, so an exception from Add still
  // frees the item. Afterwards the list owns it.
  TList::Add(AsItem(item.get()));
  item.release();
  return sub;
}

void TDesignMenuItem::Assign(const TDesignMenuItem& source) {
  if (&source == this) return;
  // Copies first: an item assigned from one of its own sub-items stays whole.
  std::vector<std::unique_ptr<TDesignMenuItem>> copies;
  for (int32_t i = 0; i < source.SubCount(); ++i) copies.push_back(Clone(source.Sub(i)));
  ActionName = source.ActionName;
  Caption = source.Caption;
  Icon = source.Icon;
  // This may destroy the source itself when it is a sub-item of this one, so everything needed
  // from it has been copied by now.
  Clear();
  for (auto& copy : copies) AddSub(std::move(copy));
}

// Clone and Assign call each other, once per level, until an item has no sub-items. The result
// shares nothing with the source; null gives null.
std::unique_ptr<TDesignMenuItem> TDesignMenuItem::Clone(const TDesignMenuItem* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TDesignMenuItem>();
  copy->Assign(*source);
  return copy;
}

void TDesignMenuItem::LoadFrom(TObjMaker& tree) {
  // Everything is read into a temporary first, so damaged data raises before this item has lost
  // its old contents.
  TDesignMenuItem loaded;
  loaded.LoadLevel(tree, 1);
  ActionName = std::move(loaded.ActionName);
  Caption = std::move(loaded.Caption);
  Icon = std::move(loaded.Icon);
  Clear();
  for (int32_t i = 0; i < loaded.SubCount(); ++i) TList::Add(loaded.Get(i));
  // The sub-items moved over: the loaded item lets them go without freeing.
  loaded.SetFreeMode(freeKeep);
}

void TDesignMenuItem::LoadLevel(TObjMaker& tree, int32_t depth) {
  // Bounds the recursion against deeply nested data. The root counts as depth 1, so exactly
  // kMaxMenuDepth levels are accepted.
  if (depth > kMaxMenuDepth) DamagedMenuConfig();
  CheckNodeOrAbsent(tree, kItemEntries);
  CheckNodeOrAbsent(tree, kItemSubs);
  {
    // The level object moves the tree into the child and steps back out when its scope ends; the
    // braces bring the tree back to the item before the sub-items are entered.
    TMakerLevel entries(tree, kItemEntries);
    ActionName = ReadEntry(tree, kEntryActionName);
    Caption = ReadEntry(tree, kEntryCaption);
    Icon = ReadEntry(tree, kEntryIcon);
  }
  TMakerLevel subs(tree, kItemSubs);
  const int32_t count = tree.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    CheckNodeOrAbsent(tree, i);
    auto sub = std::make_unique<TDesignMenuItem>();
    TMakerLevel level(tree, i);
    // The tree now stands on the sub-item, so the same method reads it one level deeper. The item
    // joins its parent only after it has loaded whole.
    sub->LoadLevel(tree, depth + 1);
    AddSub(std::move(sub));
  }
}

void TDesignMenuItem::SaveTo(TObjMaker& tree) const {
  tree.WriteCell(kItemEntries, NodeCellCreate(0));
  {
    TMakerLevel entries(tree, kItemEntries);
    WriteEntry(tree, kEntryActionName, ActionName);
    WriteEntry(tree, kEntryCaption, Caption);
    WriteEntry(tree, kEntryIcon, Icon);
  }
  // The entries node is written even when all entries are empty, but an item without sub-items
  // gets no second node.
  if (SubCount() == 0) return;
  tree.WriteCell(kItemSubs, NodeCellCreate(0));
  TMakerLevel subs(tree, kItemSubs);
  for (int32_t i = 0; i < SubCount(); ++i) {
    // Stored places start at 1, so sub-item 0 goes to place 1, where LoadLevel begins reading.
    TMakerLevel level(tree, i + 1);
    Sub(i)->SaveTo(tree);
  }
}

// Builds a temporary tree in the saved layout just for display; the item itself stays unchanged.
void TDesignMenuItem::ShowItem() const {
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  tree->WriteCell(1, NodeCellCreate(0));
  TMakerLevel level(*tree, 1);
  SaveTo(*tree);
  tree->Show(true);
}

// --- TDesignMenuConfig ---------------------------------------------------------------

TDesignMenuConfig::~TDesignMenuConfig() = default;

// Null means either a kind out of range or a kind without a menu. SetItem is stricter and raises
// for a bad kind.
TDesignMenuItem* TDesignMenuConfig::GetItem(int32_t kind) const {
  if (kind < 0 || kind >= kMenuKindCount) return nullptr;
  return items_[static_cast<size_t>(kind)].get();
}

void TDesignMenuConfig::SetItem(int32_t kind, std::unique_ptr<TDesignMenuItem> item) {
  if (kind < 0 || kind >= kMenuKindCount) IndexOutOfRange();
  items_[static_cast<size_t>(kind)] = std::move(item);
}

void TDesignMenuConfig::Assign(const TDesignMenuConfig& source) {
  if (&source == this) return;
  std::array<std::unique_ptr<TDesignMenuItem>, kMenuKindCount> copies;
  // All copies are made before items_ is replaced, so a failure halfway keeps the present menus.
  for (size_t k = 0; k < copies.size(); ++k) copies[k] = TDesignMenuItem::Clone(source.items_[k].get());
  items_ = std::move(copies);
}

std::unique_ptr<TDesignMenuConfig> TDesignMenuConfig::Clone(const TDesignMenuConfig* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TDesignMenuConfig>();
  copy->Assign(*source);
  return copy;
}

void TDesignMenuConfig::LoadFromBlock(PCell block) {
  // A null block leaves the current menus as they are; it does not clear them.
  if (block == nullptr) return;
  if (CellGetType(block) != CELL_OBJECT) DamagedMenuConfig();
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateOn(block, false);
  std::array<std::unique_ptr<TDesignMenuItem>, kMenuKindCount> loaded;
  for (int32_t k = 0; k < kMenuKindCount; ++k) {
    // Kind k is stored at child k + 1. A kind absent from the block ends up without a menu, even
    // if it had one before loading.
    if (tree->GetCell(k + 1) == nullptr) continue;
    CheckNodeOrAbsent(*tree, k + 1);
    auto item = std::make_unique<TDesignMenuItem>();
    TMakerLevel level(*tree, k + 1);
    item->LoadFrom(*tree);
    loaded[static_cast<size_t>(k)] = std::move(item);
  }
  // Reached only when every kind has loaded, so the menus change all together or not at all.
  items_ = std::move(loaded);
}

PCell TDesignMenuConfig::SaveToBlock() const {
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  for (int32_t k = 0; k < kMenuKindCount; ++k) {
    const TDesignMenuItem* item = items_[static_cast<size_t>(k)].get();
    // A missing menu leaves a gap and the others keep their places: with only kind 2 set, child 3
    // alone is written.
    if (item == nullptr) continue;
    tree->WriteCell(k + 1, NodeCellCreate(0));
    TMakerLevel level(*tree, k + 1);
    item->SaveTo(*tree);
  }
  return tree->ExtractObj(true);
}

// --- TSEPropPanel --------------------------------------------------------------------

TSEPropPanel::~TSEPropPanel() {
  // The entity may outlive the panel, so it must stop reporting its destruction to a panel that is
  // gone.
  if (entity_ != nullptr) TComponent::RemoveFreeNotification(entity_);
  entity_ = nullptr;
}

// EntityChanged runs last, when the new entity is stored and watched. Setting the same entity
// again does not call it; null detaches the panel and does.
void TSEPropPanel::SetEntity(TCustomScenarioEntity* entity) {
  if (entity == entity_) return;
  if (entity_ != nullptr) TComponent::RemoveFreeNotification(entity_);
  entity_ = entity;
  if (entity_ != nullptr) TComponent::FreeNotification(entity_);
  EntityChanged();
}

void TSEPropPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnPropPanelCustom::Notification(component, operation);
  // The pointer is cleared directly instead of through SetEntity, so EntityChanged is not called
  // while the entity is being destroyed.
  if (operation == opRemove && component != nullptr && static_cast<TComponent*>(entity_) == component)
    entity_ = nullptr;
}

// --- TFormLoadParams -----------------------------------------------------------------

TFormLoadParams::TFormLoadParams() = default;

TFormLoadParams::TFormLoadParams(std::unique_ptr<TOMFormAddr> formAddr) : formAddr_(std::move(formAddr)) {}

TFormLoadParams::~TFormLoadParams() = default;

// Takes ownership and frees the previous address; null leaves the parameters without one.
void TFormLoadParams::SetFormAddr(std::unique_ptr<TOMFormAddr> addr) {
  formAddr_ = std::move(addr);
}

}  // namespace zn
