/*
 * Fills levels of the tree with the objects of client data sources. A list kind holds a template
 * source found in the entity's directory; for each row list it fills, it makes a group with a
 * source of its own, assigned from the template and linked to objects of the ancestor rows. When a
 * group's source reports a change, the result is merged into the level, so rows whose objects
 * remain are kept. Activating a row puts its object into the template source, on which creating,
 * editing and deleting work. No level is queried before the template source has reported its first
 * change.
 */
#include "dataparts/tree/TreeDSList.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/tree/TreeItemFields.h"
#include "dataparts/tree/TreePages.h"
#include "dataparts/tree/TreeUpdateBracket.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSLinks.h"
#include "shell/FormLoadOptions.h"
#include "shell/SC_DataPart.h"
#include "shell/SC_ModalCaller.h"

namespace zn {

namespace {

// Entry names shared by SaveToMaker and LoadFromMaker. A renamed entry is no longer found in trees
// stored before, and its value falls back to the default.
constexpr std::string_view kDSIndexEntry = "DSIndex";
constexpr std::string_view kDeleteEnabledEntry = "DeleteEnabled";
constexpr std::string_view kFormLoadOptsEntry = "FormLoadOpts";
constexpr std::string_view kRecursiveRefEntry = "RecursiveRef";
// The whole list in one selection.
constexpr int32_t kWholeList = INT_MAX;

// When set, RunCaller hands the prepared form caller to this function instead of calling Execute;
// one runner serves all list kinds.
TTreeCallerRunner gCallerRunner;

uint32_t IdoOf(const TOMDObjAddr& addr) { return const_cast<TOMDObjAddr&>(addr).GetDataAddr().GetIdo(); }

// The rows of a level by object, in their order; a row once taken is not answered again.
// The rows not yet placed by a merge keep their order among themselves and stay at or
// after the next place, so the first untaken row of an object is the first row at or
// after that place that shows it.
class TRowIndex {
 public:
  // Rows without a record or an object address, such as label rows, stay out of the index, so Take
  // cannot return them.
  explicit TRowIndex(TZnTreeItemList& list) {
    rows_.reserve(static_cast<size_t>(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) {
      TZnCustomTreeItem* row = list.GetItem(i);
      if (TDSListItemRec* record = RecordOfRow(row); record != nullptr && record->ObjAddr)
        rows_[IdoOf(*record->ObjAddr)].Rows.push_back(row);
    }
  }
  // The id only narrows the search; SameAs decides. A taken row becomes nil in its bucket, so an
  // object that occurs twice in a selection gets its second row if the level has one, and
  // otherwise nil.
  TZnCustomTreeItem* Take(const TOMDObjAddr& addr) {
    auto it = rows_.find(IdoOf(addr));
    if (it == rows_.end()) return nullptr;
    TCandidates& candidates = it->second;
    for (size_t i = candidates.Next; i < candidates.Rows.size(); ++i) {
      TZnCustomTreeItem*& row = candidates.Rows[i];
      if (row == nullptr || !SameAs(RecordOfRow(row)->ObjAddr.get(), &addr)) continue;
      TZnCustomTreeItem* found = row;
      row = nullptr;
      // Next skips only the taken rows at the front. With three rows in a bucket, taking the
      // second leaves Next at 0; taking the first after that moves it to 2, so a long run of equal
      // objects is not scanned again from the start.
      while (candidates.Next < candidates.Rows.size() && candidates.Rows[candidates.Next] == nullptr)
        ++candidates.Next;
      return found;
    }
    return nullptr;
  }

 private:
  // The rows of one object in level order; those before Next are taken.
  struct TCandidates {
    std::vector<TZnCustomTreeItem*> Rows;
    size_t Next = 0;
  };
  // Keyed by IdoOf. A bucket may mix different objects with equal ids, which is why Take still
  // compares addresses.
  std::unordered_map<uint32_t, TCandidates> rows_;
};

// Gives a row record an address of its own, independent of the selection element it was read from.
// Nil stays nil.
std::unique_ptr<TOMDObjAddr> CopyObjAddr(const TOMDObjAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*addr);
  return copy;
}

// The current object of a source: a client source's is its selection's current row.
const TOMDObjAddr* CurrentObjectOf(const TCustomDataSource* source) {
  if (source == nullptr) return nullptr;
  if (const auto* client = dynamic_cast<const TClDataSource*>(source)) return client->GetCurrentObjAddr();
  return source->GetCurrentObject();
}

// The address of the attribute on the referenced class that lists back along the
// reference; nil when the model has none. The declaration's relation answers first; the
// model's meta constructor only when the declaration knows none.
std::unique_ptr<TOMAttrAddr> InverseAddr(TOMGlobal* global, const TOMAttrAddr& ref) {
  // An attribute that cannot be resolved or has no target class gives nil. The result lies on the
  // target class, not on the class that holds the reference.
  std::shared_ptr<TOMAttr> attr = global != nullptr ? global->GetAttr(ref) : nullptr;
  if (!attr || attr->Target() == nullptr) return nullptr;
  if (TAttr* decl = attr->Decl(); decl != nullptr && decl->OppositeAttr != nullptr)
    return std::make_unique<TOMAttrAddr>(attr->Target()->Id, 0, decl->OppositeAttr->IDA);
  std::shared_ptr<TOMAttr> inverse = attr->GetInverseAttr();
  return inverse ? CopyAttrAddr(dynamic_cast<TOMAttrAddr*>(&inverse->CreateAddr())) : nullptr;
}

}  // namespace

void SetTreeCallerRunner(TTreeCallerRunner runner) { gCallerRunner = std::move(runner); }

// --- Groups -------------------------------------------------------------------------------

TDSListGroup::TDSListGroup() { connections_ = TSignalConnections::CreateFor(this); }

// Rows can outlive their group, so their records drop the back pointer first; this reads ItemList,
// which must still be alive. The group then leaves every list that names it, so neither the row
// list's holder nor the kind keeps a dead pointer. connections_ goes after SetSource(nullptr),
// which still uses it to disconnect.
TDSListGroup::~TDSListGroup() {
  if (ItemList != nullptr) {
    for (int32_t i = 0; i < ItemList->Count(); ++i)
      if (TDSListItemRec* record = RecordOfRow(ItemList->GetItem(i)); record != nullptr && record->Group == this)
        record->Group = nullptr;
  }
  std::vector<TDSListGroups*> owners = std::move(owners_);
  for (TDSListGroups* list : owners) {
    auto& items = list->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  Parts.clear();
  SetSource(nullptr);
  delete connections_;
  Fields.clear();
}

// The group owns its source, so replacing it frees the old one. The destroy signal is disconnected
// and source_ cleared before the delete, so SourceFreed does not run for it. Passing the present
// source must do nothing, or it would be freed and then kept.
void TDSListGroup::SetSource(TClDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) {
    connections_->Disconnect(source_->OnDestroy);
    TClDataSource* old = source_;
    source_ = nullptr;
    delete old;
  }
  source_ = source;
  if (source_ != nullptr) connections_->Connect(source_->OnDestroy, SignalMethod<&TDSListGroup::SourceFreed>(this));
}

// Somebody else is destroying the source, so the pointer is only dropped; deleting here would free
// it twice.
void TDSListGroup::SourceFreed(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  source_ = nullptr;
}

// Links both sides: the list finds the group, and the group can remove itself from the list when
// it dies. AttachGroup adds each group to two lists, the row list's owning one and the kind's
// non-owning one.
void TDSListGroup::AddTo(TDSListGroups& list) {
  list.items_.push_back(this);
  owners_.push_back(&list);
}

void TDSListGroup::ForgetOwner(TDSListGroups* list) {
  owners_.erase(std::remove(owners_.begin(), owners_.end(), list), owners_.end());
}

// Each group forgets this list before it may be deleted, so its destructor does not reach back
// into a list being destroyed. A non-owning list only unlinks its groups and leaves them alive.
TDSListGroups::~TDSListGroups() {
  std::vector<TDSListGroup*> items = std::move(items_);
  for (TDSListGroup* group : items) {
    group->ForgetOwner(this);
    if (owning_) delete group;
  }
}

TDSListGroup* TDSListGroups::FindBySource(const TClDataSource* source) const {
  for (TDSListGroup* group : items_)
    if (group->Source() == source) return group;
  return nullptr;
}

// A row list has at most one group per kind, because GetGroup looks here before attaching one.
// Groups of a destroyed kind have a nil Kind and no longer match.
TDSListGroup* TDSListGroups::FindByKind(const TDPTreeItemDSListCustom* kind) const {
  for (TDSListGroup* group : items_)
    if (group->Kind == kind) return group;
  return nullptr;
}

// --- TDPTreeItemDSListCustom ------------------------------------------------------------

TDPTreeItemDSListCustom::TDPTreeItemDSListCustom() {
  createInside_ = TZnAction::CreateShortCut(this, "Создать внутри"_cp, "new", ShortCut(VK_INSERT, 0),
                                            [this](TObject* sender) { CreateObject(sender); });
  // Both create actions run CreateObject, which tells them apart by the sender: createInside_
  // places the object under the selected row, this one beside it. The captions given here are
  // replaced by SourceChanged once a source is known.
  createHere_ = TZnAction::CreateShortCut(this, "Создать в этом списке"_cp, "new", 0,
                                          [this](TObject* sender) { CreateObject(sender); });
  edit_ = TZnAction::CreateShortCut(this, "Изменить"_cp, "edit", ShortCut(VK_RETURN, 0),
                                    [this](TObject* sender) { EditObject(sender); });
  delete_ = TZnAction::CreateShortCut(this, "Удалить"_cp, "res>cancel", ShortCut(VK_DELETE, 0),
                                      [this](TObject* sender) { DeleteObject(sender); });
  properties_ = TZnAction::CreateShortCut(this, "Свойства"_cp, "view", 0,
                                          [this](TObject* sender) { ShowProperties(sender); });
  choose_ = TZnAction::CreateShortCut(this, "Выбрать"_cp, "res>ok", ShortCut(VK_RETURN, 0),
                                      [this](TObject* sender) { ChooseObject(sender); });
}

TDPTreeItemDSListCustom::~TDPTreeItemDSListCustom() {
  // The groups belong to their row lists; this kind only stops being reachable from them.
  if (groups_) {
    for (int32_t i = 0; i < groups_->Count(); ++i) groups_->Get(i)->Kind = nullptr;
  }
  groups_.reset();
  // Besides disconnecting from the template source, this unbinds the kind's fields, since
  // SourceChanged passes them the nil source.
  SetSource(nullptr);
}

// The dying component is only forgotten. Going through SetSource would call into a source under
// destruction and would also reset DSIndex; as it is, DSIndex keeps its value and EnsureSource can
// look the source up again.
void TDPTreeItemDSListCustom::Notification(TComponent* component, TComponentOperation operation) {
  TDPTreeItemCustom::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == source_) source_ = nullptr;
  if (component == caller_) caller_ = nullptr;
}

// Finds the template source by DSIndex on first need. Without an entity, a directory or a client
// source at that index it does nothing, so callers test source_ afterwards.
void TDPTreeItemDSListCustom::EnsureSource() {
  if (source_ != nullptr || Entity() == nullptr) return;
  TDSDirectory* directory = Entity()->GetDSDirectory();
  if (directory == nullptr) return;
  if (auto* source = dynamic_cast<TClDataSource*>(directory->GetSource(DSIndex))) SetSource(source);
}

// The source is not owned; the free notification lets Notification clear the pointer when the
// source goes first. DSIndex follows the source, and a nil source sets it to 0, so a later
// EnsureSource looks at index 0.
void TDPTreeItemDSListCustom::SetSource(TClDataSource* source) {
  if (source_ != nullptr) {
    if (TSignalConnections* connections = GetConnections()) connections->Disconnect(source_->OnSelectionChanged);
    source_->RemoveFreeNotification(this);
  }
  source_ = source;
  if (source_ != nullptr) {
    source_->FreeNotification(this);
    GetConnections()->Connect(source_->OnSelectionChanged,
                              SignalMethod<&TDPTreeItemDSListCustom::SourceDataChanged>(this));
    DSIndex = source_->DirectoryIndex();
  } else {
    DSIndex = 0;
  }
  SourceChanged();
}

// Makes default options from the source's class when none were loaded or set. While no source or
// class is known the answer is nil and nothing is remembered, so a later call tries again.
TFormLoadOptions* TDPTreeItemDSListCustom::GetFormLoadOptions() {
  if (!formLoadOpts_) {
    EnsureSource();
    if (source_ != nullptr && source_->GetClassAddr() != nullptr)
      formLoadOpts_ = TFormLoadOptions::CreateForClass(*source_->GetClassAddr(), source_->AccessObject());
  }
  return formLoadOpts_.get();
}

void TDPTreeItemDSListCustom::SetFormLoadOptions(std::unique_ptr<TFormLoadOptions> options) {
  formLoadOpts_ = std::move(options);
}

// With this reference set, rows of the kind can list further objects of the same kind beneath
// them; see ExpandItem.
void TDPTreeItemDSListCustom::SetRecursiveRef(std::unique_ptr<TOMAttrAddr> addr) { recursiveRef_ = std::move(addr); }

// Without a source the fields are unbound and the captions stay as they were. The source's own
// ObjCreateString takes precedence for createInside_ only; createHere_ gets its text built from
// the entity caption in either case.
void TDPTreeItemDSListCustom::SourceChanged() {
  BindFieldsToSource();
  if (source_ == nullptr) return;
  std::string caption;
  SourceEntityCaption(caption);
  createInside_->SetCaption(!source_->ObjCreateString.empty() ? source_->ObjCreateString
                                                              : Format("Создать \"%s\""_cp, {caption}));
  createHere_->SetCaption(Format("Создать \"%s\" в этом списке"_cp, {caption}));
}

bool TDPTreeItemDSListCustom::SourceEntityCaption(std::string& caption) const {
  caption.clear();
  if (source_ == nullptr) return false;
  std::shared_ptr<TOMType> type = source_->GetClassType();
  if (!type) return false;
  caption = GetEntityCaption(type.get(), source_->AccessObject());
  return true;
}

// These are the kind's own fields, bound to the template source. The fields that fill rows are
// clones bound to a group's source, made in AttachGroup.
void TDPTreeItemDSListCustom::BindFieldsToSource() {
  for (int32_t i = 0; i < GetFieldCount(); ++i) GetField(i)->SetDataSource(source_);
}

// A field just added has neither session nor source; the base call gives it the session, then the
// source follows.
void TDPTreeItemDSListCustom::FieldsChanged() {
  TDPTreeItemCustom::FieldsChanged();
  BindFieldsToSource();
}

// Copies the index but not the source pointer, so the copy finds its source through its own entity
// when first needed. Asking the other kind for its options may create them there, hence the cast.
// A source that is no list kind passes on only the base part.
void TDPTreeItemDSListCustom::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::Assign(source);
  auto* other = dynamic_cast<const TDPTreeItemDSListCustom*>(&source);
  if (other == nullptr) return;
  DSIndex = other->DSIndex;
  formLoadOpts_ = TFormLoadOptions::Clone(const_cast<TDPTreeItemDSListCustom*>(other)->GetFormLoadOptions());
  DeleteEnabled = other->DeleteEnabled;
  recursiveRef_ = CopyAttrAddr(other->recursiveRef_.get());
}

void TDPTreeItemDSListCustom::SaveToMaker(TObjMaker& tree) {
  TDPTreeItemCustom::SaveToMaker(tree);
  TComponentSaver::StoreValue(tree, kDSIndexEntry, IntToCell(DSIndex));
  TComponentSaver::StoreValue(tree, kDeleteEnabledEntry, BoolToCell(DeleteEnabled ? -1 : 0));
  // Default options and an unset reference are left out; LoadFromMaker takes a missing entry as
  // none.
  if (formLoadOpts_ && !formLoadOpts_->IsDefault())
    TComponentSaver::StoreValue(tree, kFormLoadOptsEntry, formLoadOpts_->SaveToCell());
  if (recursiveRef_) TComponentSaver::StoreValue(tree, kRecursiveRefEntry, zn::SaveToCell(recursiveRef_.get()));
}

// Each missing entry resets its member, so nothing of an earlier state survives a load. Only
// DSIndex is read for the source; the lookup itself waits for EnsureSource.
void TDPTreeItemDSListCustom::LoadFromMaker(TObjMaker& tree) {
  TDPTreeItemCustom::LoadFromMaker(tree);
  PCell index = TComponentSaver::FindValue(tree, kDSIndexEntry);
  DSIndex = index != nullptr ? CellToInt(index) : 0;
  DeleteEnabled = CellToBool(TComponentSaver::FindValue(tree, kDeleteEnabledEntry), false);
  formLoadOpts_.reset();
  if (PCell options = TComponentSaver::FindValue(tree, kFormLoadOptsEntry)) {
    auto loaded = std::make_unique<TFormLoadOptions>();
    loaded->LoadFromCell(options);
    formLoadOpts_ = std::move(loaded);
  }
  recursiveRef_.reset();
  if (PCell ref = TComponentSaver::FindValue(tree, kRecursiveRefEntry)) {
    auto addr = std::make_unique<TOMAttrAddr>();
    LoadFromCell(*addr, ref);
    recursiveRef_ = std::move(addr);
  }
}

void TDPTreeItemDSListCustom::FillPopupMenu(TZnPopupMenu& menu) {
  // Choose and the two create actions go before what the menu holds already.
  TMenuItem& root = menu.Items();
  // The present items are taken out and put back in their order. A menu holding X and Y ends up as
  // choose, create inside, create here, X, Y, edit, delete.
  std::vector<TMenuItem*> held;
  while (root.Count() > 0) {
    TMenuItem* item = root.Items(0);
    root.Remove(item);
    held.push_back(item);
  }
  for (TZnAction* action : {choose_, createInside_, createHere_}) TZnMenuItem::CreateForAction(&root, action);
  for (TMenuItem* item : held) root.Add(item);
  for (TZnAction* action : {edit_, delete_}) TZnMenuItem::CreateForAction(&root, action);
}

void TDPTreeItemDSListCustom::FillActionList(TZnActionList& list) {
  for (TZnAction* action : {choose_, createInside_, createHere_, edit_, delete_}) list.Add(action);
}

void TDPTreeItemDSListCustom::SelectionChanged(TZnCustomTreeItem* row) { UpdateActions(KindOfRow(row)); }

// Empties the template source, so that after the kind's row is left its actions have no inserted
// object to work on. Activate is the counterpart.
void TDPTreeItemDSListCustom::Deactivate() {
  if (!IsRunMode()) return;
  EnsureSource();
  if (source_ == nullptr) return;
  source_->SetRowCount(1);
  source_->SetInsertedObject(nullptr);
}

// No lookup happens here: the answer is nil until EnsureSource has found the source, and until
// then FindAncestorKind cannot match this kind.
TCustomDataSource* TDPTreeItemDSListCustom::GetDataSource() { return source_; }

// The list is noted before the ready check, so the template's first signal can still fill it. Once
// ready, asking is not free of effects: GetGroup creates the level's group and source when there
// is none.
bool TDPTreeItemDSListCustom::HasItems(TZnTreeItemList& list) {
  if (!IsRunMode()) return false;
  EnsureSource();
  itemList_ = &list;
  if (!ready_) return false;
  TDSListGroup* group = GetGroup(list);
  return group->Source() != nullptr && group->Source()->HasItems();
}

// The level is the number of ancestor kinds: 1 for a kind directly under the root, 2 for a kind
// under that one.
std::string TDPTreeItemDSListCustom::GetDebugText() {
  int32_t level = 0;
  for (TDPTreeItemCustom* kind = Parent(); kind != nullptr; kind = kind->Parent()) ++level;
  return Format("%s, DS=%s, Lv=%d",
                {GetKindCaption(), source_ != nullptr ? source_->GetDebugCaption() : std::string(), level});
}

// In design mode the level gets one placeholder row for the kind. In run mode it creates no rows
// itself: it asks the group's source for its data, and RefreshGroup makes the rows when that
// source reports.
void TDPTreeItemDSListCustom::CreateItems(TZnTreeItemList& list) {
  if (!IsRunMode()) {
    ready_ = false;
    itemList_ = nullptr;
    // Dropping the list's holder frees the groups of this level with their sources. Groups still
    // in groups_ belong to other levels and are only unlinked by the reset.
    list.SetGroups(nullptr);
    groups_.reset();
    EnsureSource();
    std::string text = source_ != nullptr ? Format("Список \"%s\""_cp, {source_->GetCaption()}) : "Список объектов"_cp;
    TZnTreeItem* row = TZnTreeItem::Create(list.Owner(), text, "list");
    if (source_ != nullptr) row->GetFirstValue().GetImage(0).SetImage(CreateEntityImage(source_, source_->AccessObject()));
    row->TagReference = this;
    row->SetHasChildren(HasChildKinds());
    return;
  }
  EnsureSource();
  itemList_ = &list;
  if (!ready_) return;
  TDSListGroup* group = GetGroup(list);
  if (TClDataSource* source = group->Source()) {
    // Lifts the row limit before the query, since a level shows all objects of its source.
    source->SetRowCount(kWholeList);
    source->Requery();
  }
  // MergeGroup takes the expander from an empty parent row only when this mark is set. The owner
  // of a top-level list is no row, so nothing is marked there.
  if (TDSListItemRec* record = RecordOfRow(dynamic_cast<TZnCustomTreeItem*>(list.Owner())))
    record->ChildrenLoaded = true;
  if (Entity() != nullptr) Entity()->SelectFirstOnce();
}

// Only the template's first signal matters: it makes the kind ready and fills the list last asked
// for. Later changes of the template, such as Activate makes, must not rebuild levels, which
// follow their own sources.
void TDPTreeItemDSListCustom::SourceDataChanged(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  if (ready_) return;
  ready_ = true;
  if (itemList_ != nullptr) CreateItems(*itemList_);
}

// The list's holder can carry groups of several kinds, so the search is by kind. The parent row is
// passed on because the new source's links take their objects from it and its ancestors.
TDSListGroup* TDPTreeItemDSListCustom::GetGroup(TZnTreeItemList& list) {
  if (auto* lists = dynamic_cast<TDSListGroups*>(list.Groups()))
    if (TDSListGroup* group = lists->FindByKind(this)) return group;
  return AttachGroup(list, CreateGroupSource(dynamic_cast<TZnCustomTreeItem*>(list.Owner())));
}

// Takes the source over. A nil source still yields a group, without fields, so callers test
// Source().
TDSListGroup* TDPTreeItemDSListCustom::AttachGroup(TZnTreeItemList& list, TClDataSource* source) {
  if (!groups_) groups_ = std::make_unique<TDSListGroups>(false);
  auto* lists = dynamic_cast<TDSListGroups*>(list.Groups());
  auto* group = new TDSListGroup();
  if (lists == nullptr) {
    auto owned = std::make_unique<TDSListGroups>(true);
    lists = owned.get();
    list.SetGroups(std::move(owned));
  }
  group->AddTo(*lists);
  // The kind's own list owns nothing; RefreshGroup uses it to find the group of a signalling
  // source, and the destructor to clear Kind.
  group->AddTo(*groups_);
  group->Kind = this;
  group->ItemList = &list;
  group->SetSource(source);
  if (source != nullptr) {
    GetConnections()->Connect(source->OnSelectionChanged, SignalMethod<&TDPTreeItemDSListCustom::RefreshGroup>(this));
    TClientSession* session = Entity() != nullptr ? Entity()->GetSession() : nullptr;
    for (int32_t i = 0; i < GetFieldCount(); ++i) {
      // Several levels of one kind can be shown at once, each from its own source, so every group
      // needs its own field copies.
      std::unique_ptr<TDPItemField> copy = GetField(i)->Clone();
      copy->SetSession(session);
      copy->SetDataSource(source);
      group->Fields.push_back(std::move(copy));
    }
  }
  GroupCreated(*group);
  return group;
}

// The caller owns the result, nil when the template source or the entity is missing. Links get
// their objects from the rows above, not from the current selection. If orders hang under
// customers, expanding customer 7 links the new orders source to customer 7 even while customer 3
// is selected.
TClDataSource* TDPTreeItemDSListCustom::CreateGroupSource(TZnCustomTreeItem* parent) {
  EnsureSource();
  if (source_ == nullptr || Entity() == nullptr) return nullptr;
  auto* source = dynamic_cast<TClDataSource*>(Entity()->CreateOwnDataSource(false));
  if (source == nullptr) return nullptr;
  try {
    source->Assign(*source_);
    if (buildingRecursive_ && recursiveRef_) {
      // The extra link of a recursive level restricts it to objects that refer to the expanded
      // row. FindAncestorItem starts at the parent itself, so when a row of this kind is expanded,
      // that row supplies the object.
      TDSLink* link = source->CreateLink();
      link->SetMasterRefAddr(InverseAddr(source_->AccessObject(), *recursiveRef_));
      link->SetSlaveRefAddr(CopyAttrAddr(recursiveRef_.get()));
      TZnCustomTreeItem* row = FindAncestorItem(this, parent);
      TDSListItemRec* record = RecordOfRow(row);
      source->SetLinkObject(*link, record != nullptr ? record->ObjAddr.get() : source_->GetCurrentObjAddr());
    }
    for (TDSLink* templateLink : source_->MasterLinks()) {
      TDSLink* link = source->CreateLink();
      link->SetMasterRefAddr(CopyAttrAddr(templateLink->GetMasterRefAddr()));
      link->SetSlaveRefAddr(CopyAttrAddr(templateLink->GetSlaveRefAddr()));
      TCustomDataSource* master = templateLink->Master();
      // The master is a template source, so the ancestor kind that uses it tells which rows carry
      // the master object. Without such a row the master's current object is used.
      TDPTreeItemDSListCustom* kind = master != nullptr ? FindAncestorKind(master) : nullptr;
      TZnCustomTreeItem* row = kind != nullptr ? FindAncestorItem(kind, parent) : nullptr;
      TDSListItemRec* record = RecordOfRow(row);
      // A link without a master source keeps the object it was given.
      const TOMDObjAddr* object = record != nullptr ? record->ObjAddr.get() : CurrentObjectOf(master);
      if (object == nullptr && master == nullptr) object = templateLink->GetMasterObject();
      source->SetLinkObject(*link, object);
    }
  } catch (...) {
    // No group owns the source yet, so a failure has to free it here.
    delete source;
    throw;
  }
  return source;
}

// Starts above this kind, and the nearest match wins. The source must not be nil: kinds without a
// source also answer nil and would match.
TDPTreeItemDSListCustom* TDPTreeItemDSListCustom::FindAncestorKind(const TCustomDataSource* source) const {
  for (TDPTreeItemCustom* kind = Parent(); kind != nullptr; kind = kind->Parent())
    if (kind->GetDataSource() == source) return dynamic_cast<TDPTreeItemDSListCustom*>(kind);
  return nullptr;
}

// The given row counts too. For nested rows A, B, C of one recursive kind, starting at C returns
// C, not A.
TZnCustomTreeItem* TDPTreeItemDSListCustom::FindAncestorItem(const TDPTreeItemCustom* kind, TZnCustomTreeItem* row) {
  for (; row != nullptr; row = row->GetParentItem())
    if (KindOfRow(row) == kind) return row;
  return nullptr;
}

TZnCustomTreeItem* TDPTreeItemDSListCustom::FindObjectItem(TZnTreeItemList& list, int32_t start,
                                                           const TOMDObjAddr& addr) {
  for (int32_t i = std::max(start, 0); i < list.Count(); ++i) {
    TZnCustomTreeItem* row = list.GetItem(i);
    if (TDSListItemRec* record = RecordOfRow(row); record != nullptr && SameAs(record->ObjAddr.get(), &addr))
      return row;
  }
  return nullptr;
}

// After the merge the child check is started, because with CheckChilds on, new rows begin without
// an expander.
void TDPTreeItemDSListCustom::RefreshGroup(TObject* sender, intptr_t param) {
  (void)param;
  if (!groups_) return;
  TDSListGroup* group = groups_->FindBySource(dynamic_cast<TClDataSource*>(sender));
  if (group == nullptr || group->ItemList == nullptr) return;
  MergeGroup(*group);
  StartChildCheck();
}

namespace {

// Puts the rows at the head of the level in the given order, the level's other rows after
// them in their order. Few rows out of place are moved one by one; more are sorted into
// place at once, since each move of the control's list costs a pass over the level.
void ArrangeLevel(TZnTreeItemList& list, const std::vector<std::pair<TZnCustomTreeItem*, int32_t>>& rows) {
  constexpr size_t kMovesBeforeSorting = 16;
  size_t misplaced = 0;
  // The listed rows must be distinct and all in this level. Only the first rows.size() places are
  // compared: for the level A, B, C and the order B, A, two are misplaced.
  for (size_t i = 0; i < rows.size(); ++i)
    if (list.GetItem(static_cast<int32_t>(i)) != rows[i].first) ++misplaced;
  if (misplaced == 0) return;
  if (misplaced <= kMovesBeforeSorting) {
    // Going upwards, each move settles place i and leaves earlier places alone. The test is
    // repeated because one move can correct others: for A, B, C wanted as C, A, B, all three are
    // misplaced, yet moving C to 0 is enough.
    for (size_t i = 0; i < rows.size(); ++i)
      if (list.GetItem(static_cast<int32_t>(i)) != rows[i].first) rows[i].first->SetIndex(static_cast<int32_t>(i));
    return;
  }
  std::unordered_map<const void*, int32_t> rank;
  rank.reserve(static_cast<size_t>(list.Count()));
  for (size_t i = 0; i < rows.size(); ++i) rank[rows[i].first] = static_cast<int32_t>(i);
  const int32_t others = static_cast<int32_t>(rows.size());
  // emplace does not replace the rank of a listed row. The others rank after all listed ones in
  // their old order: with level A, B, C and listed C, A, the ranks are C 0, A 1, B 2 + 1 = 3.
  for (int32_t i = 0; i < list.Count(); ++i) rank.emplace(list.GetItem(i), others + i);
  // Ranks are distinct, so the outcome does not depend on how the sort treats equal items. Both
  // the map keys and the lookups use the address of the TZnCustomTreeItem.
  list.TList::Sort([&rank](void* a, void* b) {
    const int32_t left = rank.at(ItemAs<TZnCustomTreeItem>(a));
    const int32_t right = rank.at(ItemAs<TZnCustomTreeItem>(b));
    return left < right ? -1 : left > right ? 1 : 0;
  });
  // The tree lays the level out again and repaints, as after its own sorting.
  if (auto* tree = dynamic_cast<TZnCustomTree*>(TreeOf(&list))) tree->InvalidateCaches();
  rows.front().first->Changed();
}

}  // namespace

// Needs a group with both list and source. Rows are matched, vanished ones deleted, new ones
// appended, then all are ordered and filled. With level A, B, C and selection B, D: B is kept, A
// and C are deleted, and D is new.
void TDPTreeItemDSListCustom::MergeGroup(TDSListGroup& group) {
  TZnTreeItemList& list = *group.ItemList;
  TDSSelection& selection = group.Source()->Selection();
  TZnCustomTree* tree = GetTreeControl();
  // A level shows one kind at a time; when its first row comes from another kind, this group adds
  // nothing.
  if (list.Count() > 0 && KindOfRow(list.GetItem(0)) != this) return;
  TUpdateBracket bracket(tree);
  std::unordered_set<TZnCustomTreeItem*> stale;
  // Starts with all rows of this kind; matching takes rows out, and what is left has no object in
  // the selection any more.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (KindOfRow(list.GetItem(i)) == this) stale.insert(list.GetItem(i));
  TZnCustomTreeItem* selected = tree != nullptr ? tree->GetSelected() : nullptr;
  int32_t keep = selected != nullptr && stale.count(selected) != 0 ? selected->GetIndex() : -1;
  // The row each element keeps (nil: a new one), found before anything moves: the same
  // rows a scan from each element's place would find.
  TRowIndex index(list);
  std::vector<TZnCustomTreeItem*> kept(static_cast<size_t>(selection.RowCount()), nullptr);
  for (int32_t element = 0; element < selection.RowCount(); ++element) {
    const TOMDObjAddr* addr = selection.GetRow(element).Main().ObjAddr();
    if (addr == nullptr) continue;
    if (TZnCustomTreeItem* row = index.Take(*addr)) {
      kept[static_cast<size_t>(element)] = row;
      stale.erase(row);
    }
  }
  // The rows of vanished objects go first, so that the kept ones after them need not move.
  if (selected == nullptr || stale.count(selected) == 0) keep = -1;
  for (TZnCustomTreeItem* row : stale) delete row;
  TZnCustomTreeItem* firstNew = nullptr;
  const bool checkChilds = Entity() != nullptr && Entity()->CheckChilds;
  // The rows in element order; new objects get theirs at the end of the level first.
  std::vector<std::pair<TZnCustomTreeItem*, int32_t>> rows;
  rows.reserve(kept.size());
  for (int32_t element = 0; element < selection.RowCount(); ++element) {
    const TOMDObjAddr* addr = selection.GetRow(element).Main().ObjAddr();
    if (addr == nullptr) continue;
    TZnCustomTreeItem* row = kept[static_cast<size_t>(element)];
    if (row == nullptr) {
      row = CreateTreeItem(list.Owner());
      if (row == nullptr) continue;
      row->TagReference = this;
      auto record = std::make_shared<TDSListItemRec>();
      record->Group = &group;
      record->ObjAddr = CopyObjAddr(addr);
      row->SetData(record);
      if (firstNew == nullptr) firstNew = row;
      // With CheckChilds the expander waits until the check has found children. Otherwise the
      // existence of child kinds is enough to show it, even if the expansion then finds nothing.
      row->SetHasChildren(checkChilds ? false : HasChildKinds());
    }
    // The element number travels with the row because skipped elements shift the places: if
    // element 1 has no address, elements 0 and 2 stand at places 0 and 1.
    rows.emplace_back(row, element);
  }
  ArrangeLevel(list, rows);
  // Kept rows are filled again as well, since the object's values may have changed. Field j fills
  // column j.
  for (const auto& [row, element] : rows) {
    for (size_t j = 0; j < group.Fields.size(); ++j)
      group.Fields[j]->ShowValue(static_cast<int32_t>(j), element, *row);
    ItemFilled(*row, element);
  }
  const size_t place = rows.size();
  if (place == 0) {
    auto* owner = dynamic_cast<TZnCustomTreeItem*>(list.Owner());
    // An empty result removes the parent's expander only after its children were really requested.
    if (TDSListItemRec* record = RecordOfRow(owner); record != nullptr && record->ChildrenLoaded)
      owner->SetHasChildren(false);
  }
  if (keep >= 0 && tree != nullptr) {
    // The row now at the old place is selected, or the last one. If C at place 2 was deleted and
    // two rows remain, place 1 is selected; an empty level gives -1 and selects nothing.
    keep = std::min(keep, list.Count() - 1);
    if (keep >= 0) tree->SetSelected(list.GetItem(keep));
  }
  if (firstNew != nullptr && tree != nullptr && tree->GetSelected() == nullptr) tree->SetSelected(firstNew);
}

void TDPTreeItemDSListCustom::FillEditorItem(TZnCustomTreeItem& row) {
  EnsureSource();
  auto* item = dynamic_cast<TZnTreeItem*>(&row);
  if (item == nullptr) return;
  item->GetFirstValue().GetText().SetText(
      Format("Список \"%s\""_cp, {source_ != nullptr ? source_->GetCaption() : std::string()}));
}

// In run mode a recursive kind can always have children of its own kind. Design mode counts real
// child kinds only, as it shows one row per kind.
bool TDPTreeItemDSListCustom::HasChildKinds() {
  if (!IsRunMode()) return TDPTreeItemCustom::HasChildKinds();
  return GetCount() > 0 || TOMAddr::IsValid(recursiveRef_.get());
}

void TDPTreeItemDSListCustom::Activate(TZnCustomTreeItem& row) {
  if (!IsRunMode()) return;
  EnsureSource();
  itemList_ = row.OwnerList();
  TDSListItemRec* record = RecordOfRow(&row);
  if (source_ == nullptr || record == nullptr || !record->ObjAddr) return;
  // A row whose object is already current leaves the template source alone, which avoids
  // signalling a change that did not happen.
  if (SameAs(record->ObjAddr.get(), source_->GetCurrentObjAddr())) return;
  source_->SetRowCount(1);
  source_->SetInsertedObject(record->ObjAddr.get());
}

bool TDPTreeItemDSListCustom::EditProperties(TObject* action) { return RunDSListPropDialog(*this, action); }

std::string TDPTreeItemDSListCustom::GetKindCaption() const { return "Список объектов"_cp; }

// Inside a setting the default is to choose the object, otherwise to edit it; the designer gets
// the properties.
TZnAction* TDPTreeItemDSListCustom::GetDefaultAction() {
  if (!IsRunMode()) return properties_;
  return Entity() != nullptr && Entity()->GetSetting() != nullptr ? choose_ : edit_;
}

// A recursive row first tries objects of its own kind, and only when none appear do the child
// kinds get the level. The flag makes CreateGroupSource add the recursive link; it is cleared on
// failure too, or the next ordinary level would be linked that way.
void TDPTreeItemDSListCustom::ExpandItem(TZnCustomTreeItem& row) {
  if (IsRunMode() && recursiveRef_ && KindOfRow(&row) == this) {
    TZnTreeItemList& children = row.Children();
    buildingRecursive_ = true;
    try {
      CreateItems(children);
    } catch (...) {
      buildingRecursive_ = false;
      throw;
    }
    buildingRecursive_ = false;
    if (children.Count() > 0) return;
  }
  TDPTreeItemCustom::ExpandItem(row);
}

// Sets the same flag as ExpandItem because HasItems may be the call that creates the level's
// group, and the links made then stay with it.
void TDPTreeItemDSListCustom::UpdateHasChildren(TZnCustomTreeItem& row) {
  if (IsRunMode() && recursiveRef_ && KindOfRow(&row) == this) {
    buildingRecursive_ = true;
    bool has = false;
    try {
      has = HasItems(row.Children());
    } catch (...) {
      buildingRecursive_ = false;
      throw;
    }
    buildingRecursive_ = false;
    if (has) {
      row.SetHasChildren(true);
      return;
    }
  }
  TDPTreeItemCustom::UpdateHasChildren(row);
}

void TDPTreeItemDSListCustom::UpdateActions(TDPTreeItemCustom* selectedKind) {
  if (!IsRunMode()) return;
  TZnCustomTreeItem* selected = GetSelectedItem();
  TDSListItemRec* selectedRecord = RecordOfRow(selected);
  const bool own = selectedRecord != nullptr && selectedRecord->Group != nullptr && selectedRecord->Group->Kind == this;
  // True for a row without a record, such as a label, or one of this kind. As a level holds one
  // kind of objects, creating inside is not offered where another kind's objects already stand.
  auto ownRecord = [this](TZnCustomTreeItem* row) {
    TDSListItemRec* record = RecordOfRow(row);
    return record == nullptr || (record->Group != nullptr && record->Group->Kind == this);
  };
  bool inside = false;
  bool here = false;
  bool edit = false;
  TFormLoadOptions* options = GetFormLoadOptions();
  if (options != nullptr && source_ != nullptr && source_->GetClassAddr() != nullptr) {
    const TOMTypeAddr& classAddr = *source_->GetClassAddr();
    const bool canCreate = options->IsAllowedFor(classAddr, 0);
    TOMTypeAddr editType;
    editType.Assign(classAddr);
    // The current object's class as the selection names it; no server call.
    if (const TOMDObjAddr* current = source_->GetCurrentObjAddr(); current != nullptr && current->ObjTypeId != 0)
      editType.IDT = current->ObjTypeId;
    const bool childOfSelected = selectedKind != nullptr && selectedKind->HasChild(this);
    // With nothing selected a new object goes to the top level, so only kinds directly under the
    // root qualify. With a selection the row must belong to the parent kind or, for a recursive
    // kind, to this one.
    if (selectedKind == nullptr) {
      inside = dynamic_cast<TDPTreeItemRoot*>(Parent()) != nullptr;
    } else if (recursiveRef_) {
      inside = selectedKind == this || childOfSelected;
    } else {
      inside = childOfSelected;
    }
    inside = inside && canCreate;
    if (inside && selected != nullptr) {
      if (TZnTreeItemList* children = selected->ChildrenOrNil(); children != nullptr && children->Count() > 0)
        inside = ownRecord(children->GetItem(0));
    } else if (inside && selected == nullptr) {
      if (TZnCustomTree* tree = GetTreeControl(); tree != nullptr && tree->Items().Count() > 0)
        inside = ownRecord(tree->Items().GetItem(0));
    }
    // Offered only for a top-level row of this kind; deeper objects are created from their parent
    // row.
    here = canCreate && selectedKind == this && selected != nullptr && selected->GetParentItem() == nullptr;
    edit = selectedKind == this && options->IsAllowedFor(editType, 1) && source_->HasCurrentObject();
  }
  createInside_->SetVisible(inside);
  createHere_->SetVisible(here);
  edit_->SetVisible(edit);
  delete_->SetVisible(DeleteEnabled && selectedKind == this);
  bool choose = false;
  if (own && source_ != nullptr && Entity() != nullptr)
    if (auto* setting = dynamic_cast<TClientSetting*>(Entity()->GetSetting())) {
      // Choosing makes sense only if the setting works with this kind's source, as its current one
      // or among the opened ones.
      choose = setting->CurrentSource() == source_;
      for (const TCSDSRecord& record : setting->Opened()) choose = choose || record.Source == source_;
    }
  choose_->SetVisible(choose);
}

// For a recursive kind the new object's reference is preset to its future parent. With A selected,
// creating inside presets A; creating beside A uses the row above it, and at the top level there
// is none, so nothing is preset.
void TDPTreeItemDSListCustom::CreateObject(TObject* sender) {
  RunCaller(mfcCreate, nullptr, [this, sender](TSCModalFormCaller& caller) {
    caller.LoadOptions = GetFormLoadOptions();
    if (!recursiveRef_) return;
    TZnCustomTreeItem* row = GetSelectedItem();
    if (row != nullptr && sender != createInside_) row = row->GetParentItem();
    TDSListItemRec* record = RecordOfRow(row);
    if (row != nullptr && KindOfRow(row) == this && record != nullptr && record->ObjAddr) {
      std::unique_ptr<TAtomValue> value = TAtomValue::Clone(&record->ObjAddr->GetDataAddr());
      caller.AddInitialValue(std::make_unique<TChangeValueRec>(std::move(value), CopyAttrAddr(recursiveRef_.get())));
      caller.CreateOption = 1;
    }
  });
}

void TDPTreeItemDSListCustom::EditObject(TObject* sender) {
  (void)sender;
  RunCaller(mfcModify, formLoadOpts_.get(), nullptr);
}

// One form at a time: while caller_ is set, further calls are ignored. prepare runs after the
// common settings, so it can replace them, as CreateObject does with LoadOptions. OnFinished is
// set before the start because the form may finish during the call.
void TDPTreeItemDSListCustom::RunCaller(uint8_t kind, TFormLoadOptions* options,
                                        const std::function<void(TSCModalFormCaller&)>& prepare) {
  if (caller_ != nullptr || Entity() == nullptr) return;
  EnsureSource();
  caller_ = new TSCModalFormCaller(this);
  FreeNotification(caller_);
  try {
    caller_->DataSource = source_;
    caller_->SetEntity(Entity());
    caller_->Kind = kind;
    caller_->Modal = true;
    caller_->LoadOptions = options;
    caller_->OnFinished = [this](TSCModalFormCaller&, bool) { CallerClosed(); };
    if (prepare) prepare(*caller_);
    if (gCallerRunner) {
      gCallerRunner(*caller_);
    } else {
      caller_->Execute();
    }
  } catch (...) {
    // If CallerClosed has already run, caller_ is nil and this delete does nothing.
    delete caller_;
    caller_ = nullptr;
    throw;
  }
}

// caller_ is cleared first, so a new form can be opened while the old caller still waits to be
// freed by the application.
void TDPTreeItemDSListCustom::CallerClosed() {
  TSCModalFormCaller* caller = caller_;
  caller_ = nullptr;
  if (caller == nullptr) return;
  TClientSession* session = Entity() != nullptr ? Entity()->GetSession() : nullptr;
  if (auto* app = session != nullptr ? dynamic_cast<TClientApplication*>(session->GetApplication()) : nullptr) {
    app->FreeEntityLater(caller);
  } else {
    delete caller;
  }
}

// Deletes the template source's current object, the one Activate put there, and only after a Yes.
void TDPTreeItemDSListCustom::DeleteObject(TObject* sender) {
  EnsureSource();
  if (source_ == nullptr) return;
  if (TreeConfirm("Удаление"_cp, "Продолжить ?"_cp, sender)) source_->DeleteCurrent();
}

void TDPTreeItemDSListCustom::ChooseObject(TObject* sender) {
  (void)sender;
  if (Entity() == nullptr) return;
  if (auto* setting = dynamic_cast<TClientSetting*>(Entity()->GetSetting())) setting->Navigate(0);
}

void TDPTreeItemDSListCustom::ShowProperties(TObject* sender) { EditProperties(sender); }

// --- TDPTreeItemDSList ----------------------------------------------------------------------

TZnCustomTreeItem* TDPTreeItemDSList::CreateTreeItem(TObject* owner) {
  return ::zn::CreateTreeItem<TZnTreeItem>(owner);
}

}  // namespace zn
