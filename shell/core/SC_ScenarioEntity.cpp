/*
 * Keeps a tree of entities that tie controls, data sources and actions together. Lookups of the
 * data source, directory and setting climb the owner chain to the nearest entity that has one.
 * Loading mostly records numbers and descriptors; AfterLoad then opens own sources, binds the data
 * source, renumbers the children and hands the user actions to the control, in that order.
 * Siblings are linked as master and slaves by stored numbers that are resolved on demand, and a
 * master's control drags its slaves when its bounds change. Pointers to controls, sources, merged
 * actions and linked siblings are guarded by free notifications.
 */
#include "shell/core/SC_ScenarioEntity.h"

#include <algorithm>
#include <utility>

#include "controls/core/ZnControls.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

namespace {

[[noreturn]] void IndexOutOfRange() { RaiseError("Индекс выходит за пределы"_cp); }

// A maker owning a copy of a stored value tree, so that reading never touches the tree
// the value lies in.
std::unique_ptr<TObjMaker> MakerOnCopy(PCell value) {
  return TObjMaker::CreateOn(CellCopy(value), true);
}

// Stores the maker's object, packed, under the name.
void StoreMaker(TObjMaker& tree, std::string_view name, TObjMaker& maker) {
  TComponentSaver::StoreValue(tree, name, maker.ExtractObj(true));
}

}  // namespace

// --- TScenarioEntityLink -------------------------------------------------------------

TScenarioEntityLink::TScenarioEntityLink(TCustomScenarioEntity* entity)
    : TCoreComponent(entity), entity_(entity) {}

// Leaves the master's slave list first, then clears the back pointers of the own slaves. Their
// master_ is written directly, because SetMaster on a slave would erase from the very list this
// loop walks.
TScenarioEntityLink::~TScenarioEntityLink() {
  SetMaster(nullptr);
  if (slaves_) {
    for (TCustomScenarioEntity* slave : *slaves_) {
      if (slave->link_->master_ == entity_) slave->link_->master_ = nullptr;
      RemoveFreeNotification(slave);
    }
  }
}

// Changes only this side of the link: the entity leaves the old master's list but is not entered
// in the new one's. Callers pair it with AddSlave on the master, as Resolve does.
void TScenarioEntityLink::SetMaster(TCustomScenarioEntity* master) {
  if (master_ == master) return;
  if (master_ != nullptr) {
    if (master_->link_->slaves_) std::erase(*master_->link_->slaves_, entity_);
    RemoveFreeNotification(master_);
  }
  master_ = master;
  if (master_ != nullptr) FreeNotification(master_);
}

// A slave already listed is ignored, so both halves of Resolve may report the same pair. The
// slave's own master_ is not touched here.
void TScenarioEntityLink::AddSlave(TCustomScenarioEntity* slave) {
  if (!slaves_) slaves_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  if (std::find(slaves_->begin(), slaves_->end(), slave) != slaves_->end()) return;
  slaves_->push_back(slave);
  FreeNotification(slave);
}

// Takes one more than the largest MasterID among the siblings, the entity's own included. Siblings
// with 0, 3 and 5 give 6; when none has an ID the result is 1. It never falls below 1, because 0
// means "no ID".
int32_t TScenarioEntityLink::NextMasterID() const {
  int32_t largest = MasterID;
  if (TCustomScenarioEntity* owner = entity_->OwnerEntity()) {
    for (int32_t i = 0; i < owner->GetEntityCount(); ++i)
      largest = std::max(largest, owner->GetEntity(i)->Link().MasterID);
  }
  return std::max(largest + 1, 1);
}

// An ID once given is kept, since slaves refer to their master by this number alone.
void TScenarioEntityLink::EnsureMasterID() {
  if (MasterID == 0) MasterID = NextMasterID();
}

void TScenarioEntityLink::LinkTo(TCustomScenarioEntity* master) {
  // The old master must go first: Resolve searches for a master only while master_ is null, and
  // would otherwise keep the former one in spite of the new SlaveID.
  SetMaster(nullptr);
  if (master == nullptr) {
    SlaveID = 0;
    return;
  }
  master->link_->EnsureMasterID();
  SlaveID = master->link_->MasterID;
  // Found again at once, so that a master whose slaves were resolved before also
  // drags this one.
  Resolve();
}

// Turns the stored numbers into pointers, in both directions: SlaveID finds the own master,
// MasterID finds the slaves. It is called again before each access, because siblings may still be
// missing on an earlier call; what is already resolved is not searched again. Without an owner
// there are no siblings, and nothing is recorded.
void TScenarioEntityLink::Resolve() {
  TCustomScenarioEntity* owner = entity_->OwnerEntity();
  if (owner == nullptr) return;
  if (master_ == nullptr && SlaveID != 0) {
    for (int32_t i = 0; i < owner->GetEntityCount(); ++i) {
      TCustomScenarioEntity* sibling = owner->GetEntity(i);
      if (sibling != entity_ && sibling->link_->MasterID == SlaveID) {
        SetMaster(sibling);
        sibling->link_->AddSlave(entity_);
        break;
      }
    }
  }
  if (!slaves_ && MasterID != 0) {
    // Created even if no slave turns up, so that the sweep over the siblings runs once. Slaves
    // linked later enter through AddSlave.
    slaves_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
    for (int32_t i = 0; i < owner->GetEntityCount(); ++i) {
      TCustomScenarioEntity* sibling = owner->GetEntity(i);
      if (sibling == entity_ || sibling->link_->SlaveID != MasterID) continue;
      sibling->link_->SetMaster(entity_);
      AddSlave(sibling);
    }
  }
}

int32_t TScenarioEntityLink::GetSlaveCount() {
  Resolve();
  return slaves_ ? static_cast<int32_t>(slaves_->size()) : 0;
}

// Resolves by itself, so it may be called without GetSlaveCount before it. An index outside 0 to
// count - 1 raises, as does any index when there is no list.
TCustomScenarioEntity* TScenarioEntityLink::GetSlave(int32_t i) {
  Resolve();
  if (!slaves_ || i < 0 || i >= static_cast<int32_t>(slaves_->size())) IndexOutOfRange();
  return (*slaves_)[static_cast<size_t>(i)];
}

TCustomScenarioEntity* TScenarioEntityLink::GetMaster() {
  Resolve();
  return master_;
}

// Only pointers are dropped; SlaveID stays, so the next Resolve looks again for a sibling with
// that number.
void TScenarioEntityLink::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == master_) master_ = nullptr;
  if (slaves_) std::erase(*slaves_, component);
}

// --- TCustomScenarioEntity: life ------------------------------------------------------

TCustomScenarioEntity::TCustomScenarioEntity(TComponent* owner)
    : TCoreComponent(owner),
      link_(new TScenarioEntityLink(this)),
      changeSignal_(new TSignal(this)),
      actions_(std::make_unique<TZnActionList>()),
      userActions_(std::make_unique<TZnActionList>()) {
  userActions_->SetOwnsActions(true);
  userActions_->OnChange = [this](TZnActionList*) { UserActionsChanged(); };
}

// The order matters. destroying_ is set first, so that removing children does not renumber the
// rest and a dying data source no longer triggers DataSourceChanged. The children go next, while
// this entity is still complete, and only then does it leave its own owner.
TCustomScenarioEntity::~TCustomScenarioEntity() {
  destroying_ = true;
  FreeChildren();
  SetOwnerEntity(nullptr);
  // The callback captures this, so it is taken off before the action lists are destroyed.
  userActions_->OnChange = nullptr;
  for (TZnCustomAction* action : merged_) RemoveFreeNotification(action);
  merged_.clear();
  // Tag and notification are undone while the wrapper still knows its element; after the reset
  // neither could be reached from here.
  if (control_ && control_->Element != nullptr) {
    control_->SetTagObject(nullptr);
    if (auto* component = dynamic_cast<TComponent*>(control_->Element)) RemoveFreeNotification(component);
  }
  control_.reset();
  if (dataSource_ != nullptr) RemoveFreeNotification(dataSource_);
  dataSource_ = nullptr;
  if (ownDSList_) {
    // Moved out first, so that Notification finds no own list while the sources in it go away.
    std::unique_ptr<TDSList> list = std::move(ownDSList_);
    for (TCustomDataSource* source : list->Items()) RemoveFreeNotification(source);
  }
  // Last, because own sources were given a plain pointer to the directory in CreateOwnDataSource.
  ownDirectory_.reset();
}

// BeforeDestruction has to run ahead of delete, while the derived parts of the object still exist.
// FreeChildren keeps the same pair of steps for each child.
void TCustomScenarioEntity::Release() {
  BeforeDestruction();
  delete this;
}

// One component may be held in several places at once, for example as an own source and as the
// current one, so the checks are independent and not an else chain.
void TCustomScenarioEntity::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr) return;
  if (ownDSList_) ownDSList_->Remove(component);
  std::erase_if(merged_, [component](TZnCustomAction* a) { return a == component; });
  if (control_ && control_->Element == component) control_->Element = nullptr;
  if (component == dataSource_) {
    TCustomDataSource* old = dataSource_;
    dataSource_ = nullptr;
    if (!destroying_) DataSourceChanged(old);
  }
}

// --- Tree ---------------------------------------------------------------------------

int32_t TCustomScenarioEntity::GetEntityCount() const {
  return children_ ? static_cast<int32_t>(children_->size()) : 0;
}

TCustomScenarioEntity* TCustomScenarioEntity::GetEntity(int32_t i) const {
  if (i < 0 || i >= GetEntityCount()) IndexOutOfRange();
  return (*children_)[static_cast<size_t>(i)];
}

// A root answers -1. For a child the search succeeds, since AddChild and RemoveChild change the
// list and ownerEntity_ together.
int32_t TCustomScenarioEntity::GetIndex() const {
  if (ownerEntity_ == nullptr) return -1;
  const auto& list = *ownerEntity_->children_;
  return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

// n is the position after the move, which is why the entity is taken out before it is put in.
// Moving A to 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D. Edit orders are not
// changed; a root ignores the call.
void TCustomScenarioEntity::SetIndex(int32_t n) {
  if (ownerEntity_ == nullptr) return;
  auto& list = *ownerEntity_->children_;
  if (n < 0 || n >= static_cast<int32_t>(list.size())) IndexOutOfRange();
  const int32_t current = GetIndex();
  if (current == n) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + n, this);
  ownerEntity_->ChildrenChanged(this, kChildMoved);
}

void TCustomScenarioEntity::AddChild(TCustomScenarioEntity* child) {
  if (!children_) children_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  children_->push_back(child);
  child->ownerEntity_ = this;
  // The cached directory came from the former ancestors, so the child and all below it must look
  // it up again. This is done before the signal, so that listeners already see the new state.
  child->ResetDirectoryCache();
  ChildrenChanged(child, kChildAdded);
}

void TCustomScenarioEntity::RemoveChild(TCustomScenarioEntity* child) {
  if (children_) std::erase(*children_, child);
  child->ownerEntity_ = nullptr;
  child->ResetDirectoryCache();
  ChildrenChanged(child, kChildRemoved);
  // Closes the gap the child leaves. Skipped during destruction, where each child removed would
  // renumber the remaining ones for nothing.
  if (!destroying_) RenumberEditOrder();
}

// A move is a removal from the old owner followed by joining the new one, with a signal from each.
// With a null owner the entity simply becomes a root and keeps its edit order.
void TCustomScenarioEntity::SetOwnerEntity(TCustomScenarioEntity* owner) {
  if (owner == ownerEntity_) return;
  if (ownerEntity_ != nullptr) ownerEntity_->RemoveChild(this);
  if (owner == nullptr) return;
  // The next order is taken among the new siblings before joining them, so that the
  // entity's own old order does not count.
  int32_t next = 1;
  if (owner->children_) {
    for (const TCustomScenarioEntity* sibling : *owner->children_)
      if (sibling->IsEditable()) next = std::max(next, sibling->editOrder_ + 1);
  }
  owner->AddChild(this);
  // Lies above every editable sibling, so the swap in SetEditOrder can only hit one that is not
  // editable. Editable siblings with 1 and 2 give 3.
  SetEditOrder(next);
}

// Takes the last child anew in each round and keeps no iterator, because the list shrinks with
// each delete.
void TCustomScenarioEntity::FreeChildren() {
  while (children_ && !children_->empty()) {
    TCustomScenarioEntity* child = children_->back();
    child->BeforeDestruction();
    delete child;  // leaves this list in its destructor
  }
}

void TCustomScenarioEntity::ChildrenChanged(TCustomScenarioEntity* child, int32_t operation) {
  changeSignal_->Send(child, nullptr, operation);
}

// Passes the question up the owners. This body answers false at the root, so a true can only come
// from an override on the way.
bool TCustomScenarioEntity::AskOwner(std::string_view question) {
  return ownerEntity_ != nullptr && ownerEntity_->AskOwner(question);
}

// --- Control ------------------------------------------------------------------------

TObject* TCustomScenarioEntity::GetControl() const {
  return control_ ? control_->Element : nullptr;
}

// A control can be assigned only while none is held: the same one again is ignored, another one or
// null raises. The tag set here is the way back from control to entity that FindEntityByControl
// uses.
void TCustomScenarioEntity::SetControl(TObject* control) {
  if (!control_) control_ = std::make_unique<TControlInterface>();
  if (control_->Element == control) return;
  if (control_->Element != nullptr) RaiseError("Компонент уже назначен"_cp, true);
  control_->Element = control;
  control_->SetTagObject(this);
  if (auto* component = dynamic_cast<TComponent*>(control)) FreeNotification(component);
  ControlAssigned();
}

// Borrows a temporary wrapper just to read the tag. A control without a tag, or with a tag that is
// no entity, gives null.
TCustomScenarioEntity* TCustomScenarioEntity::FindEntityByControl(TObject* control) {
  if (control == nullptr) return nullptr;
  TControlInterface wrapper;
  wrapper.Element = control;
  return dynamic_cast<TCustomScenarioEntity*>(wrapper.GetTagObject());
}

// Children of a panel belong into its client panel, not into the panel itself. Null comes back for
// a root and for an owner whose control cannot hold windows.
TWinControl* TCustomScenarioEntity::GetOwnerPanel() const {
  if (ownerEntity_ == nullptr) return nullptr;
  TObject* control = ownerEntity_->GetControl();
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(control)) return panel->GetClientPanel();
  return dynamic_cast<TWinControl*>(control);
}

void TCustomScenarioEntity::ControlAssigned() {
  if (TSignal* signal = control_->GetBoundsSignal())
    GetConnections()->Connect(*signal, SignalMethod<&TCustomScenarioEntity::ControlBoundsChanged>(this));
  // The baseline from which ControlBoundsChanged measures the first move.
  bounds_ = control_->GetBoundsRect();
}

// Moves the slaves along with this control without resizing them. A slave that starts at or beyond
// the old right edge follows the right edge, any other follows the left; top and bottom work
// alike. If the control grows from 10..110 to 10..130, a slave at 120 goes to 140, while one at 50
// stays.
void TCustomScenarioEntity::ControlBoundsChanged(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  if (!control_ || control_->Element == nullptr) return;
  const TRect n = control_->GetBoundsRect();
  const TRect o = bounds_;
  // During loading only the baseline is brought up to date; dragging would shift slaves away from
  // positions that were stored for them.
  if (!IsLoading()) {
    for (int32_t i = 0; i < link_->GetSlaveCount(); ++i) {
      TCustomScenarioEntity* slave = link_->GetSlave(i);
      if (!slave->control_ || slave->control_->Element == nullptr) continue;
      const TRect s = slave->control_->GetBoundsRect();
      const int32_t dx = s.Left >= o.Right ? n.Right - o.Right : n.Left - o.Left;
      const int32_t dy = s.Top >= o.Bottom ? n.Bottom - o.Bottom : n.Top - o.Top;
      if (dx == 0 && dy == 0) continue;
      slave->control_->SetBoundsRect(TRect{s.Left + dx, s.Top + dy, s.Right + dx, s.Bottom + dy});
    }
  }
  bounds_ = n;
}

// The realized flag is set between the two hooks: AfterCreateControl can rely on it, and when
// CreateControl throws it stays off, so that a later call tries again.
void TCustomScenarioEntity::Realize() {
  if (IsRealized()) return;
  if (!control_) control_ = std::make_unique<TControlInterface>();
  CreateControl();
  SetState(state_ | kEntityRealized);
  AfterCreateControl();
}

// Children go first, because their controls may sit inside this one.
void TCustomScenarioEntity::ReleaseControl() {
  FreeChildren();
  DestroyControl();
  if (control_) {
    GetConnections()->DisconnectHandler(SignalMethod<&TCustomScenarioEntity::ControlBoundsChanged>(this));
    // If DestroyControl has freed the control by now, Notification has cleared Element and there
    // is nothing left to detach.
    if (control_->Element != nullptr) {
      control_->SetTagObject(nullptr);
      if (auto* component = dynamic_cast<TComponent*>(control_->Element)) RemoveFreeNotification(component);
    }
    control_.reset();
  }
  merged_.clear();
  SetState(state_ & ~kEntityRealized);
}

void TCustomScenarioEntity::DestroyControl() {
  if (!ownDSList_) return;
  std::unique_ptr<TDSList> list = std::move(ownDSList_);
  for (TCustomDataSource* source : list->Items()) {
    // The current source keeps its notification, so that its end still clears dataSource_ through
    // Notification.
    if (source != dataSource_) RemoveFreeNotification(source);
  }
}

void TCustomScenarioEntity::ShowControl() {
  if (control_ && control_->Element != nullptr) control_->SetVisible(true);
}

void TCustomScenarioEntity::ApplyEditOrder() {
  if (control_ && control_->Element != nullptr) control_->SetTabOrder(editOrder_);
}

// --- Data sources -------------------------------------------------------------------

void TCustomScenarioEntity::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  TCustomDataSource* old = dataSource_;
  // An own source keeps its free notification: the own list forgets it through it.
  const bool oldIsOwn = ownDSList_ && std::find(ownDSList_->Items().begin(), ownDSList_->Items().end(),
                                                old) != ownDSList_->Items().end();
  if (old != nullptr && !oldIsOwn) RemoveFreeNotification(old);
  // Stored before DataSourceChanged runs, which subscribes to the new source and takes its index
  // from this field.
  dataSource_ = source;
  if (source != nullptr) FreeNotification(source);
  DataSourceChanged(old);
}

TCustomDataSource* TCustomScenarioEntity::GetEffectiveDataSource() const {
  for (const TCustomScenarioEntity* e = this; e != nullptr; e = e->ownerEntity_)
    if (e->dataSource_ != nullptr) return e->dataSource_;
  return nullptr;
}

void TCustomScenarioEntity::DataSourceChanged(TCustomDataSource* old) {
  (void)old;
  // Unsubscribing goes by handler and not by source, so the old source need not be reachable any
  // more.
  if ((options_ & kEntityFollowsData) != 0) {
    Unsubscribe(nullptr);
    Subscribe(dataSource_);
  }
  // This number, not the pointer, is what SaveToMaker writes; 0 stands for no source.
  dsIndex_ = dataSource_ != nullptr ? dataSource_->DirectoryIndex() : 0;
}

void TCustomScenarioEntity::Subscribe(TCustomDataSource* source) {
  // Only the client half announces new data.
  if (auto* client = dynamic_cast<TClDataSource*>(source))
    GetConnections()->Connect(client->OnSelectionChanged,
                              SignalMethod<&TCustomScenarioEntity::DataSignalHandler>(this));
}

void TCustomScenarioEntity::Unsubscribe(TCustomDataSource* source) {
  (void)source;
  if (TSignalConnections* connections = GetConnections())
    connections->DisconnectHandler(SignalMethod<&TCustomScenarioEntity::DataSignalHandler>(this));
}

void TCustomScenarioEntity::DataSignalHandler(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  DataChanged();
}

// The mask tells which bits flipped, options_ already holds the new values. A change of other
// options leaves the subscription alone, so it is not connected twice.
void TCustomScenarioEntity::OptionsChanged(uint8_t mask) {
  if ((mask & kEntityFollowsData) == 0 || dataSource_ == nullptr) return;
  if ((options_ & kEntityFollowsData) != 0) {
    Subscribe(dataSource_);
  } else {
    Unsubscribe(dataSource_);
  }
}

// The source is told about both the start and the end of loading, since the mask is set on either
// change.
void TCustomScenarioEntity::StateChanged(uint8_t mask) {
  if ((mask & kEntityLoading) != 0 && dataSource_ != nullptr) dataSource_->Loading = IsLoading();
}

void TCustomScenarioEntity::SetOptions(uint8_t flags) {
  if (flags == options_) return;
  // Exclusive or leaves just the bits that differ: going from 5 to 4 gives the mask 1.
  const uint8_t mask = flags ^ options_;
  options_ = flags;
  OptionsChanged(mask);
}

void TCustomScenarioEntity::SetState(uint8_t flags) {
  if (flags == state_) return;
  const uint8_t mask = flags ^ state_;
  state_ = flags;
  StateChanged(mask);
}

// Goes down the whole subtree, because each entity keeps its own cached pointer to the directory
// it inherited.
void TCustomScenarioEntity::ResetDirectoryCache() {
  cachedDirectory_ = nullptr;
  if (children_)
    for (TCustomScenarioEntity* child : *children_) child->ResetDirectoryCache();
}

// Only a directory that was found is cached; a miss is searched again on the next call, so one set
// later on an ancestor is still noticed.
TDSDirectory* TCustomScenarioEntity::GetDSDirectory() {
  if (cachedDirectory_ == nullptr) {
    if (TCustomScenarioEntity* owner = GetDirectoryOwner()) cachedDirectory_ = owner->ownDirectory_.get();
  }
  return cachedDirectory_;
}

void TCustomScenarioEntity::SetDSDirectory(std::unique_ptr<TDSDirectory> directory) {
  // The assignment frees the former directory, to which caches in this subtree may still point;
  // hence the reset directly after it.
  ownDirectory_ = std::move(directory);
  ResetDirectoryCache();
}

TCustomScenarioEntity* TCustomScenarioEntity::GetDirectoryOwner() {
  for (TCustomScenarioEntity* e = this; e != nullptr; e = e->ownerEntity_)
    if (e->ownDirectory_) return e;
  return nullptr;
}

// Creates a source, attaches it to the directory in reach and hands it to the own list. With
// withIndex it gets the next number, so a directory with 3 sources gives 4. The result is null
// when CreateDataSource makes none; the pointer returned stays with the list.
TCustomDataSource* TCustomScenarioEntity::CreateOwnDataSource(bool withIndex) {
  std::unique_ptr<TCustomDataSource> source = CreateDataSource();
  if (!source) return nullptr;
  // A failure frees the new source and passes on.
  if (TDSDirectory* directory = GetDSDirectory()) {
    if (withIndex) source->SetDirectoryIndex(directory->Count() + 1);
    source->SetDirectory(directory);
  }
  if (!ownDSList_) ownDSList_ = std::make_unique<TDSList>(true);
  TCustomDataSource* result = source.release();
  ownDSList_->Add(result);
  FreeNotification(result);
  return result;
}

// With ownOnly the answer is the list of the nearest entity that has one, not a union over the
// ancestors. Otherwise it is the directory's sources, numbered from 1, with empty slots left out.
std::vector<TCustomDataSource*> TCustomScenarioEntity::GetDataSourceList(bool ownOnly) {
  std::vector<TCustomDataSource*> list;
  if (ownOnly) {
    for (TCustomScenarioEntity* e = this; e != nullptr; e = e->ownerEntity_) {
      if (e->ownDSList_) return e->ownDSList_->Items();
    }
    return list;
  }
  if (TDSDirectory* directory = GetDSDirectory()) {
    for (int32_t i = 1; i <= directory->Count(); ++i)
      if (TCustomDataSource* source = directory->GetSource(i)) list.push_back(source);
  }
  return list;
}

TObject* TCustomScenarioEntity::GetSetting() const {
  for (const TCustomScenarioEntity* e = this; e != nullptr; e = e->ownerEntity_)
    if (e->Setting != nullptr) return e->Setting;
  return nullptr;
}

// --- Names --------------------------------------------------------------------------

namespace {

// Depth first, a node before its children, so the first match in that order wins. An empty name
// would match the first nameless node, which callers have to rule out.
TCustomScenarioEntity* FindInTree(TCustomScenarioEntity* node, std::string_view name) {
  if (node->IdentName() == name) return node;
  for (int32_t i = 0; i < node->GetEntityCount(); ++i)
    if (TCustomScenarioEntity* found = FindInTree(node->GetEntity(i), name)) return found;
  return nullptr;
}

}  // namespace

TCustomScenarioEntity* TCustomScenarioEntity::FindEntityByIdentName(std::string_view name) {
  // Names are looked up below the entity that owns the directory, so the same name may occur again
  // under another directory.
  TCustomScenarioEntity* root = GetDirectoryOwner();
  if (root == nullptr) {
    // Without a directory owner the whole tree is the scope.
    root = this;
    while (root->ownerEntity_ != nullptr) root = root->ownerEntity_;
  }
  return FindInTree(root, name);
}

// The entity's own name has already returned above the search, so a hit there is always a
// different entity. Loading bypasses this check and writes identName_ directly.
void TCustomScenarioEntity::SetIdentName(std::string_view name) {
  if (name == identName_) return;
  // Any number of entities may be nameless: clearing a name is never a clash.
  if (!name.empty() && FindEntityByIdentName(name) != nullptr)
    RaiseError("Сущность с таким именем уже существует"_cp, true);
  identName_ = name;
}

TCustomScenarioEntity* TCustomScenarioEntity::GetEnclosingFormEntity() {
  for (TCustomScenarioEntity* e = this; e != nullptr; e = e->ownerEntity_)
    if ((e->state_ & kEntityFormEntity) != 0) return e;
  return nullptr;
}

// The nearest entity with a kind other than 0 decides, starting with the given one; a null entity
// gives 0.
int32_t TCustomScenarioEntity::GetEntityFormKind(const TCustomScenarioEntity* entity) {
  for (const TCustomScenarioEntity* e = entity; e != nullptr; e = e->ownerEntity_)
    if (int32_t kind = e->GetFormKind(); kind != 0) return kind;
  return 0;
}

// --- Edit order ---------------------------------------------------------------------

void TCustomScenarioEntity::SetEditOrder(int32_t value) {
  if (value == editOrder_) return;
  const int32_t previous = editOrder_;
  StoreEditOrder(value);
  // While loading, the siblings bring their own stored numbers, and a swap would spoil those
  // already read.
  if (IsLoading() || ownerEntity_ == nullptr) return;
  // The sibling that holds the wanted number takes over the old one, so the two swap. With A 1, B
  // 2, C 3, setting C to 1 gives A 3 and leaves B. StoreEditOrder is used for the sibling because
  // SetEditOrder would start another swap.
  for (TCustomScenarioEntity* sibling : *ownerEntity_->children_)
    if (sibling != this && sibling->editOrder_ == value) sibling->StoreEditOrder(previous);
}

void TCustomScenarioEntity::StoreEditOrder(int32_t value) {
  editOrder_ = value;
  ApplyEditOrder();
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetSortedChildren(bool editableOnly) const {
  std::vector<TCustomScenarioEntity*> list;
  if (children_) {
    for (TCustomScenarioEntity* child : *children_)
      if (!editableOnly || child->IsEditable()) list.push_back(child);
  }
  // Stable, so children with equal orders keep their place in the child list.
  std::stable_sort(list.begin(), list.end(), [](const TCustomScenarioEntity* a, const TCustomScenarioEntity* b) {
    return a->editOrder_ < b->editOrder_;
  });
  return list;
}

// Numbers all children from 0 without gaps, editable or not: orders 2, 5, 5 become 0, 1, 2. It
// goes through StoreEditOrder, since the swapping setter would change siblings already numbered.
void TCustomScenarioEntity::RenumberEditOrder() {
  const std::vector<TCustomScenarioEntity*> sorted = GetSortedChildren(false);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i]->StoreEditOrder(static_cast<int32_t>(i));
}

// Unlike the count in SetOwnerEntity, this one includes the entity itself if it is editable.
int32_t TCustomScenarioEntity::NextEditOrder() const {
  int32_t next = 1;
  if (ownerEntity_ != nullptr) {
    for (const TCustomScenarioEntity* sibling : *ownerEntity_->children_)
      if (sibling->IsEditable()) next = std::max(next, sibling->editOrder_ + 1);
  }
  return next;
}

namespace {

// Descends into children that are not editable too, since editable ones may lie below them. A
// parent comes before its children, and siblings follow their edit order.
void CollectEditable(const TCustomScenarioEntity& node, std::vector<TCustomScenarioEntity*>& list) {
  for (TCustomScenarioEntity* child : node.GetSortedChildren(false)) {
    if (child->IsEditable()) list.push_back(child);
    CollectEditable(*child, list);
  }
}

}  // namespace

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetEditableEntities() const {
  std::vector<TCustomScenarioEntity*> list;
  CollectEditable(*this, list);
  return list;
}

// Looks only at descendants; the entity's own EditStop is not asked.
TCustomScenarioEntity* TCustomScenarioEntity::GetFirstEditStop() const {
  for (TCustomScenarioEntity* e : GetEditableEntities())
    if (e->EditStop) return e;
  return nullptr;
}

// --- Actions ------------------------------------------------------------------------

void TCustomScenarioEntity::BindUserActions() {
  // An action may implement either interface, both or none. Bound actions get the source as it is
  // now, so this has to run after the data source was set.
  for (int32_t i = 0; i < userActions_->Count(); ++i) {
    TZnCustomAction* action = userActions_->GetAction(i);
    if (auto* bound = dynamic_cast<IEntityBoundAction*>(action)) {
      bound->SetBoundDataSource(dataSource_);
      bound->SetBoundEntity(this);
    }
    if (auto* reference = dynamic_cast<IEntityRefAction*>(action))
      reference->SetRefExecutor([this](IEntityRefAction& ref) { RunReferencedAction(ref); });
  }
}

void TCustomScenarioEntity::RunReferencedAction(IEntityRefAction& reference) {
  const std::string entityName = reference.GetRefEntityName();
  // A reference without an entity name names nothing (not the first nameless entity).
  if (entityName.empty()) return;
  TCustomScenarioEntity* target = FindEntityByIdentName(entityName);
  if (target == nullptr) return;
  const std::string caption = reference.GetRefActionCaption();
  // Collected first: a run may change the list.
  std::vector<TZnCustomAction*> matching;
  // Captions need not be unique: every match runs, in list order. Only the target's actions_ are
  // searched, not its user actions.
  for (int32_t i = 0; i < target->actions_->Count(); ++i) {
    TZnCustomAction* action = target->actions_->GetAction(i);
    if (action->Caption() == caption) matching.push_back(action);
  }
  for (TZnCustomAction* action : matching) action->Execute();
}

void TCustomScenarioEntity::MergeUserActions() {
  if (!control_ || control_->Element == nullptr) return;
  TZnActionList* list = control_->GetActionList();
  if (list == nullptr) return;
  // userActions_ already owns these actions, so a second owning list would free them twice.
  if (list->GetOwnsActions()) RaiseError("Список действий в компоненте не должен владеть действиями"_cp, true);
  // Takes out just what an earlier merge put in. Repeated calls therefore add no duplicates, and
  // the control's other actions stay.
  for (TZnCustomAction* action : merged_) {
    list->Remove(action);
    RemoveFreeNotification(action);
  }
  merged_.clear();
  for (int32_t i = 0; i < userActions_->Count(); ++i) {
    TZnCustomAction* action = userActions_->GetAction(i);
    list->Add(action);
    merged_.push_back(action);
    FreeNotification(action);
  }
}

// --- Storing ------------------------------------------------------------------------

void TCustomScenarioEntity::SaveToMaker(TObjMaker& tree) {
  // A directory index means nothing outside its own directory, so for the clipboard the source is
  // described by name, class address and list flag. BindSavedDataSource searches for a source that
  // fits.
  if ((state_ & kEntityClipboard) != 0) {
    if (dataSource_ != nullptr) {
      auto descriptor = TObjMaker::CreateNew();
      descriptor->WriteStr(1, dataSource_->GetName());
      if (const TOMTypeAddr* addr = dataSource_->GetClassAddr()) descriptor->WriteCell(2, SaveToCell(addr));
      descriptor->WriteBool(3, dataSource_->GetIsList());
      StoreMaker(tree, "CB_DataSource", *descriptor);
    }
  } else {
    SaveOwnDataSources(tree);
    if (dsIndex_ != 0) TComponentSaver::StoreValue(tree, "DSIndex", IntToCell(dsIndex_));
    TComponentSaver::StoreValue(tree, "Link", TComponentSaver::SaveToCell(*link_));
  }
  if (!identName_.empty()) TComponentSaver::StoreValue(tree, "IdentName", StrToCell(identName_));
  SaveUserActions(tree);
}

void TCustomScenarioEntity::SaveOwnDataSources(TObjMaker& tree) {
  if (OwnDataSourceCount() == 0) return;
  auto list = TObjMaker::CreateNew();
  for (int32_t i = 0; i < ownDSList_->Count(); ++i) {
    // Children of the tree are numbered from 1, as LoadOwnDataSources reads them.
    list->Enter(i + 1);
    ownDSList_->Get(i)->SaveTo(*list);
    list->Leave();
  }
  StoreMaker(tree, "OwnDSList", *list);
}

void TCustomScenarioEntity::SaveUserActions(TObjMaker& tree) {
  if (userActions_->Count() == 0) return;
  auto list = TObjMaker::CreateNew();
  for (int32_t i = 0; i < userActions_->Count(); ++i) {
    TZnCustomAction* action = userActions_->GetAction(i);
    list->Enter(i + 1);
    // The class name is what LoadUserActions creates the action from, so it has to be in the
    // action class registry to be read back.
    list->WriteStr(1, action->ClassName());
    list->WriteObj(2, action->SaveToBlock());
    list->Leave();
  }
  StoreMaker(tree, "UserActions", *list);
}

// Sets no data source yet: the index or the clipboard descriptor is only noted, and AfterLoad
// binds it. An absent index reads as 0, an absent name as empty.
void TCustomScenarioEntity::LoadFromMaker(TObjMaker& tree) {
  if ((state_ & kEntityClipboard) != 0) {
    cbDescriptor_.reset();
    // Copied, because the descriptor is needed until AfterLoad and must not depend on the caller's
    // tree.
    if (PCell value = TComponentSaver::FindValue(tree, "CB_DataSource")) cbDescriptor_.reset(CellCopy(value));
  } else {
    if (PCell value = TComponentSaver::FindValue(tree, "OwnDSList")) LoadOwnDataSources(value);
    PCell index = TComponentSaver::FindValue(tree, "DSIndex");
    dsIndex_ = index != nullptr ? CellToInt(index) : 0;
    if (PCell value = TComponentSaver::FindValue(tree, "Link")) TComponentSaver::LoadFromCell(*link_, value);
  }
  PCell name = TComponentSaver::FindValue(tree, "IdentName");
  identName_ = name != nullptr ? CellToStr(name) : std::string();
  if (PCell value = TComponentSaver::FindValue(tree, "UserActions")) LoadUserActions(value);
}

void TCustomScenarioEntity::LoadOwnDataSources(PCell value) {
  // Own sources from before are replaced, not added to. The current one keeps its notification, so
  // that dataSource_ is cleared when it goes.
  if (ownDSList_) {
    std::unique_ptr<TDSList> old = std::move(ownDSList_);
    for (TCustomDataSource* source : old->Items())
      if (source != dataSource_) RemoveFreeNotification(source);
  }
  auto list = MakerOnCopy(value);
  const int32_t count = list->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (list->GetCell(i) == nullptr) continue;
    TCustomDataSource* source = CreateOwnDataSource(false);
    if (source == nullptr) return;
    list->Enter(i);
    try {
      source->LoadFrom(*list);
    } catch (...) {
      // Enter and Leave must stay balanced also when reading fails.
      list->Leave();
      delete source;  // leaves the own list through its free notification
      throw;
    }
    list->Leave();
  }
}

// The change callback is silenced while the list is refilled, so that UserActionsChanged runs once
// at the end and not for each action. On a failure the callback is put back, but the list keeps
// only the actions read so far.
void TCustomScenarioEntity::LoadUserActions(PCell value) {
  auto callback = std::move(userActions_->OnChange);
  userActions_->OnChange = nullptr;
  try {
    userActions_->Clear();
    auto list = MakerOnCopy(value);
    const int32_t count = list->ChildCount(0);
    for (int32_t i = 1; i <= count; ++i) {
      if (list->GetCell(i) == nullptr) continue;
      list->Enter(i);
      const std::string className = list->ReadStr(1);
      TClassList* registry = ActionClasses();
      if (registry == nullptr) RaiseErrorFmt("Класс \"%s\" не зарегистрирован"_cp, {className});
      std::unique_ptr<TObject> made = registry->ClassByName(className).CreateInstance();
      auto* action = dynamic_cast<TZnCustomAction*>(made.get());
      if (action == nullptr) throw EInvalidCast();
      // Ownership passes from the general pointer to the typed one, so an action whose block fails
      // to load is still freed. Once added it belongs to the list.
      std::unique_ptr<TZnCustomAction> owned(action);
      made.release();
      if (PCell block = list->ReadObj(2)) owned->LoadFromBlock(block);
      list->Leave();
      userActions_->Add(owned.release());
    }
  } catch (...) {
    userActions_->OnChange = std::move(callback);
    throw;
  }
  userActions_->OnChange = std::move(callback);
  UserActionsChanged();
}

// --- After loading ------------------------------------------------------------------

void TCustomScenarioEntity::AfterLoad() {
  // Own sources are opened before one may be bound. Binding precedes BindUserActions, which hands
  // dataSource_ on to the actions, and merging comes last.
  for (int32_t i = 0; i < OwnDataSourceCount(); ++i) ownDSList_->Get(i)->Open();
  BindSavedDataSource();
  RenumberEditOrder();
  if (ShowFlag && IsRealized()) ShowControl();
  BindUserActions();
  MergeUserActions();
}

void TCustomScenarioEntity::BindSavedDataSource() {
  // Taken out at once, so the descriptor is used up by this call even if nothing gets bound.
  TCellPtr descriptor = std::move(cbDescriptor_);
  if (dataSource_ != nullptr) return;
  TDSDirectory* directory = GetDSDirectory();
  if (directory == nullptr) return;
  // An index takes precedence; if the directory has no source under it, the entity stays unbound
  // and the descriptor is not tried.
  if (dsIndex_ != 0) {
    if (TCustomDataSource* source = directory->GetSource(dsIndex_))
      SetDataSource(const_cast<TClDataSource*>(&CheckedCast<TClDataSource>(*source)));
    return;
  }
  if (!descriptor) return;
  auto reader = MakerOnCopy(descriptor.get());
  const std::string name = reader->ReadStr(1);
  std::unique_ptr<TOMTypeAddr> addr;
  if (PCell cell = reader->ReadCell(2)) addr = TCustomValue::CreateFromCell<TOMTypeAddr>(cell);
  const bool isList = reader->ReadBool(3);
  // Name, list flag and class address must all agree, and the first such source is taken.
  for (int32_t i = 1; i <= directory->Count(); ++i) {
    TCustomDataSource* source = directory->GetSource(i);
    if (source == nullptr || source->GetName() != name || source->GetIsList() != isList) continue;
    if (!SameAs(source->GetClassAddr(), addr.get())) continue;
    SetDataSource(source);
    return;
  }
}

// --- Start-up -----------------------------------------------------------------------

void RegisterScenarioEntity() {
  using E = TCustomScenarioEntity;
  // EditOrder is read through its setter, which during loading only stores the number and swaps
  // with no sibling.
  RegisterPublishedProps(
      E::StaticClass(),
      {
          TextProp<E>("Name", [](const E& o) { return o.Name; },
                      [](E& o, std::string_view v) { o.Name = v; }),
          OrdinalProp<E>("Tag", TPropKind::Integer, 0, [](const E& o) { return o.Tag; },
                         [](E& o, int32_t v) { o.Tag = v; }),
          OrdinalProp<E>("EditOrder", TPropKind::Integer, std::nullopt, [](const E& o) { return o.EditOrder(); },
                         [](E& o, int32_t v) { o.SetEditOrder(v); }),
          OrdinalProp<E>("EditStop", TPropKind::Boolean, 0, [](const E& o) { return o.EditStop ? 1 : 0; },
                         [](E& o, int32_t v) { o.EditStop = v != 0; }),
      });
  using L = TScenarioEntityLink;
  // Only the two numbers are published; the pointers to master and slaves are found again from
  // them by Resolve.
  RegisterPublishedProps(
      L::StaticClass(),
      {
          OrdinalProp<L>("SlaveID", TPropKind::Integer, 0, [](const L& o) { return o.SlaveID; },
                         [](L& o, int32_t v) { o.SlaveID = v; }),
          OrdinalProp<L>("MasterID", TPropKind::Integer, 0, [](const L& o) { return o.MasterID; },
                         [](L& o, int32_t v) { o.MasterID = v; }),
      });
}

void UnregisterScenarioEntity() {
  UnregisterPublishedProps(TScenarioEntityLink::StaticClass());
  UnregisterPublishedProps(TCustomScenarioEntity::StaticClass());
}

}  // namespace zn
