/*
 * Finds, opens and positions the object list behind a list data source, and derives the object of
 * a source that shows just one. Opening resolves a master link into an owner object, a list path
 * and a key attribute, reads the list value from the owner, puts the cursor near the current
 * object and then lets the filters narrow the range. Opens are counted: the first reads the values
 * and the last close drops them, while the resolved owner and paths stay until forgotten. A sorted
 * variant not built yet is queued during the open and built when the queue is run.
 */
#include "session/datasource/SC_SrvList.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "script/omDataReader.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_SrvListCursor.h"
#include "session/datasource/StrTree.h"

namespace zn {

namespace {

// Written by name: the channel belongs to the server data source's unit.
constinit TUnitLog gLog("SC_ServerDS");

[[noreturn]] void NotAList() { RaiseError("DS должен быть списковым"_cp, false); }

std::unique_ptr<TAtomPath> ClonePath(const TAtomPath& path) { return CloneAsPath(&path); }

// The attribute of an address, nil for an invalid one or without the access object.
std::shared_ptr<TOMAttr> AttrOf(TOMGlobal* global, const TOMAttrAddr* addr) {
  if (global == nullptr || !TOMAddr::IsValid(addr)) return nullptr;
  return global->GetAttr(*addr);
}

// The object's stored type; nil when it cannot be read.
TType* StoredTypeOf(const TAtomDataAddr& addr) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(addr);
  return object->ReadStoredType();
}

}  // namespace

void SrvListLog(std::string_view text) { gLog.WriteOrByName(text); }

TSrvList::TSrvList(TSrvListHost& host)
    : host_(host),
      filters_(*this),
      onCheckObject_(std::make_unique<TSignal>()),
      onDescribeFilters_(std::make_unique<TSignal>()),
      currentReader_(std::make_unique<TCortegeReader>()),
      rowReader_(std::make_unique<TCortegeReader>()) {}

TSrvList::~TSrvList() = default;

TCustomDataSource& TSrvList::FilterSource() { return host_.ListSource(); }

// Handlers receive the address of a local parameter as an integer and answer through its Pass
// field, so they must finish with it before Fire returns. Pass starts with the caller's value,
// which therefore stands when no handler changes it.
void TSrvList::CheckObject(TStructValImpl* object, bool& pass) {
  TCheckObjectParam param{object, pass};
  onCheckObject_->Fire(reinterpret_cast<intptr_t>(&param));
  pass = param.Pass;
}

void TSrvList::CheckIsList() {
  if (!host_.ListSource().GetIsList()) NotAList();
}

// --- Finding the list -------------------------------------------------------------------

TDSLink* TSrvList::FindListLink() {
  // Candidates are tried in order: the active link if it is a list link, then the first master
  // link whose reference attribute is declared as a list, then a new link from the root object.
  // Whichever is found becomes the source's active link, so the next call normally stops at the
  // first test.
  TCustomDataSource& source = host_.ListSource();
  TOMGlobal* global = source.AccessObject();
  TDSLink* found = nullptr;
  if (TDSLink* active = source.GetActiveLink(); active != nullptr && active->IsListLink())
    found = active;
  for (size_t i = 0; found == nullptr && i < source.MasterLinks().size(); ++i) {
    TDSLink* link = source.MasterLinks()[i];
    std::shared_ptr<TOMAttr> attr = AttrOf(global, link->GetMasterRefAddr());
    if (attr != nullptr && attr->Decl()->isList()) found = link;
  }
  // Without a usable link the list is looked for on the root object: the class's holder attribute
  // towards the root type gives the slave side, and its inverse gives the master side. The link is
  // created only once the inverse is known, so a failed search adds nothing to the source.
  if (found == nullptr && global != nullptr) {
    std::shared_ptr<TOMType> classType = source.GetClassType();
    std::shared_ptr<TOMType> root = global->GetRootType();
    std::shared_ptr<TOMAttr> holder =
        classType != nullptr && root != nullptr ? classType->FindHolderAttr(*root) : nullptr;
    std::shared_ptr<TOMAttr> inverse = holder != nullptr ? holder->GetInverseAttr() : nullptr;
    if (inverse != nullptr) {
      found = source.CreateLink();
      found->SetMasterRefAddr(
          std::make_unique<TOMAttrAddr>(inverse->Owner().Decl()->IDT, 0, inverse->Decl()->IDA));
      found->SetSlaveRefAddr(
          std::make_unique<TOMAttrAddr>(classType->Decl()->IDT, 0, holder->Decl()->IDA));
      // No master source supplies an object for this link, so the root object is kept on it as the
      // master.
      found->SetKeptMasterObject(TOMDObjAddr::CreateByID(kRootObjectIdo));
    }
  }
  if (found != nullptr) source.SetActiveLink(found);
  return found;
}

// Resolves the link into the owner object, the path of the list to read and the key it is ordered
// by. Results are collected in locals because several steps below can raise.
void TSrvList::FindListSource(const TOMAttrAddr* sortingAttr) {
  TCustomDataSource& source = host_.ListSource();
  TOMGlobal* global = source.AccessObject();
  TDSLink* link = FindListLink();
  if (link == nullptr) RaiseError("Не удалось получить список объектов"_cp, false);
  std::unique_ptr<TOMDObjAddr> owner;
  std::unique_ptr<TAtomPath> listPath;
  std::unique_ptr<TAtomPath> keyPath;
  std::unique_ptr<TOMAttrAddr> keyAttr;
  // A link without a valid master object is not an error: the owner stays nil and the list later
  // opens with no values.
  if (const TOMDObjAddr* master = link->GetMasterObject(); TOMAddr::IsValid(master)) {
    owner = std::make_unique<TOMDObjAddr>();
    owner->Assign(*master);
  }
  const TOMAttrAddr* masterRef = link->GetMasterRefAddr();
  std::shared_ptr<TOMAttr> listAttr = AttrOf(global, masterRef);
  if (listAttr == nullptr) RaiseError("Не удалось получить список объектов"_cp, false);

  const TDSSortingProps* props = host_.ListSortingProps();
  const TOMAttrAddr* filterKey = props != nullptr ? props->FilterKeyAttr() : nullptr;
  // Invalid addresses are turned into nil here, so the tests below need only compare with nil.
  if (!TOMAddr::IsValid(filterKey)) filterKey = nullptr;
  if (!TOMAddr::IsValid(sortingAttr)) sortingAttr = nullptr;
  TMetaConstructor* constructor = global != nullptr ? global->MetaConstructor() : nullptr;
  TType* ownerType = listAttr->Owner().Decl();
  if (sortingAttr != nullptr || filterKey != nullptr) {
    std::shared_ptr<TOMAttr> key = AttrOf(global, sortingAttr);
    std::shared_ptr<TOMAttr> filter = AttrOf(global, filterKey);
    // The variant must match both the filter key and the sorting attribute; either one may be nil,
    // meaning it was not asked for.
    TAttr* variant = constructor != nullptr
                         ? constructor->FindSortingByAttrs(ownerType, listAttr->Decl(),
                                                           filter ? filter->Decl() : nullptr,
                                                           key ? key->Decl() : nullptr)
                         : nullptr;
    if (variant != nullptr) {
      // A variant belongs to the same owner as the base list, so only the last step of the path
      // changes. If the reference ends in attribute 12 and the variant is 57, the path keeps its
      // leading steps and ends in 57, element 0.
      listPath = AttrAddrToAtomPath(*masterRef);
      listPath->SetLastAttr(static_cast<uint16_t>(variant->IDA));
      listPath->SetLastElem(0);
      if (sortingAttr != nullptr) {
        keyAttr = std::make_unique<TOMAttrAddr>();
        keyAttr->Assign(*sortingAttr);
      }
    } else if (filterKey != nullptr) {
      // A missing variant is an error only when a filter key was asked for. With a sorting
      // attribute alone the code goes on with the base list and that list's own key.
      RaiseError(Format("Не удалось получить список с заданным фильтром по \"%s\""_cp,
                        {filter != nullptr ? filter->Decl()->GetFullName() : filterKey->GetText()}),
                 false);
    }
  }
  if (listPath == nullptr) listPath = AttrAddrToAtomPath(*masterRef);
  // No key was taken from a sorting request, so the key target declared for the list attribute is
  // used. It needs the element type to form an address; without one the list has no key and
  // objects are located without a key value.
  if (keyAttr == nullptr && constructor != nullptr) {
    int32_t unit = 0;
    TAttr* natural = constructor->GetSortingKeyTarget(ownerType, listAttr->Decl()->IDA, unit);
    TOMType* elementType = listAttr->Target();
    if (natural != nullptr && elementType != nullptr)
      keyAttr = std::make_unique<TOMAttrAddr>(elementType->Decl()->IDT, unit, natural->IDA);
  }
  if (keyAttr != nullptr) keyPath = AttrAddrToAtomPath(*keyAttr);

  // The members are replaced together, after the lookups that can raise, so a failed search leaves
  // the earlier list source as it was.
  ownerObject_ = std::move(owner);
  listPath_ = std::move(listPath);
  keyPath_ = std::move(keyPath);
  listLink_ = link;
  keyAttr_ = std::move(keyAttr);
  std::unique_ptr<TOMAttrAddr> selectionKey;
  // The host receives its own copy of the key address, because keyAttr_ stays here and is reset
  // independently. Nil is passed on when there is no key.
  if (keyAttr_ != nullptr) {
    selectionKey = std::make_unique<TOMAttrAddr>();
    selectionKey->Assign(*keyAttr_);
  }
  host_.SetSelectionKeyAttr(std::move(selectionKey));
}

// --- Opening ----------------------------------------------------------------------------

void TSrvList::OpenList(bool position) {
  CheckIsList();
  if (openCount_ == 0) {
    if (listNode_ != nullptr) RaiseError("Список уже открыт!"_cp, false);
    ListLink();  // a removed list link forgets the list source found through it
    if (ownerObject_ == nullptr) FindListSource(host_.ListSource().GetDefSortingAttrAddr());
    // With no owner, or an owner whose object number is 0, nothing is read: the list still counts
    // as open, but list_ stays nil and the cursor and filter steps are skipped.
    if (ownerObject_ != nullptr && ownerObject_->GetDataAddr().GetIdo() != 0) {
      if (ownerValue_ != nullptr) RaiseError("FObjListPnt <> nil", false);
      try {
        ReadList();
      } catch (...) {
        DropListValues();
        throw;
      }
    }
  }
  // Counted only after the read succeeded, so a failure above leaves the list closed with its
  // values dropped. A failure below happens with the count at 1 and is undone through CloseList.
  ++openCount_;
  if (openCount_ != 1 || list_ == nullptr) return;
  try {
    // The cursor is placed before the key range is narrowed, so the search for the current object
    // runs on the list as it was read.
    if (position) PositionCursor();
    filters_.NarrowKeyRange();
    filters_.DecideKeyOnly();
  } catch (...) {
    CloseList();
    throw;
  }
}

// Fills the owner value, the list node and the state numbers of both. It may raise halfway with
// some of them set, so the caller has to drop the values on failure.
void TSrvList::ReadList() {
  ownerValue_ = TStructValImpl::CreateByAddr(ownerObject_->GetDataAddr());
  ownerState_ = static_cast<uint32_t>(TObjRecord(ownerValue_->GetRecordPtr()).Version());
  TAttr* attr = nullptr;
  int32_t element = 0;
  // Walks from the owner to the structure that directly holds the list, which differs from the
  // owner when the path has several steps. The list's attribute and element come back through the
  // two reference arguments.
  std::unique_ptr<TStructValImpl> pathOwner =
      ownerValue_->CreatePathOwner(*listPath_, attr, element);
  if (attr == nullptr) RaiseError("Attr = nil");
  TOMGlobal* global = host_.ListSource().AccessObject();
  TMetaConstructor* constructor = global != nullptr ? global->MetaConstructor() : nullptr;
  if (constructor != nullptr && TMetaConstructor::isSortingAttr(attr) &&
      (pathOwner->GetState(attr->IDA, element) & vsFillMask) == vsNeverWritten) {
    // A sorted variant the store has not built yet is built before the next selection,
    // instead of being shown empty.
    std::unique_ptr<TSorting> sorting = TSorting::CreateByAddr(
        constructor, true, std::make_unique<TAttrAddr>(pathOwner->GetType()->IDT, attr->IDA));
    TAttr* base = sorting->GetBaseAttr();
    std::unique_ptr<TCustomVal> baseNode =
        base != nullptr ? pathOwner->GetAttrVal(base->IDA, 0) : nullptr;
    auto* baseList = dynamic_cast<TListVal*>(baseNode.get());
    // Only a base list with rows makes a build worthwhile: with 0 rows the unbuilt variant is
    // already right in showing nothing, and no requery is requested.
    if (baseList != nullptr && baseList->Count() > 0) {
      QueueListBuild(ownerObject_->GetDataAddr(), *listPath_);
      host_.RequestRequery();
    }
  }
  listNode_ = pathOwner->GetAttrVal(attr->IDA, element);
  // list_ is a typed view into listNode_, which owns the value; the two must be set and cleared
  // together.
  list_ = dynamic_cast<TListVal*>(listNode_.get());
  if (list_ == nullptr) {
    listNode_.reset();
    RaiseError("Не удалось получить список объектов"_cp, false);
  }
  // Only an outer list carries a change stamp. For other lists 0 is recorded, leaving the owner's
  // version as the state number taken here.
  auto* outer = dynamic_cast<TOuterListVal*>(list_);
  listState_ = outer != nullptr ? outer->GetChangeStamp() : 0;
}

// The borrowed list_ is cleared before the node that owns it, and the node goes before the owner
// value it was read from.
void TSrvList::DropListValues() {
  list_ = nullptr;
  listNode_.reset();
  ownerValue_.reset();
}

void TSrvList::PositionCursor() {
  // The source stays locked while the cursor is moved. A standard exception from the search is
  // logged and swallowed inside; any other kind reaches the outer handler, which unlocks and
  // passes it on.
  host_.LockSource();
  try {
    bool located = false;
    try {
      located = LocateCurrent();
      if (!located) ToFirstInDisplayOrder();
    } catch (const std::exception& e) {
      // The cursor stays where the data engine left it; the list is shown all the same.
      SrvListLog(e.what());
    }
  } catch (...) {
    host_.UnlockSource();
    throw;
  }
  host_.UnlockSource();
}

void TSrvList::ToFirstInDisplayOrder() {
  if (list_ == nullptr || list_->Count() == 0) return;
  // A descending display starts from the end of the stored order: with 10 objects the first one
  // shown is at position 9, and at position 0 when the direction is not negative. The empty list
  // is excluded above, as it would give -1.
  list_->SetPosition(direction_ < 0 ? list_->Count() - 1 : 0);
}

void TSrvList::CloseList() {
  CheckIsList();
  if (openCount_ == 0) RaiseError("Список не был открыт"_cp, false);
  // Only the close that brings the count to 0 drops the values. The owner, paths and key survive,
  // so the next open need not search for the list again.
  if (--openCount_ == 0) DropListValues();
}

void TSrvList::ResetList() {
  CheckIsList();
  ForgetListSource();
}

// Forgets what was resolved, not what was read: the open count and the values of an open list are
// left alone. The next first open finds no owner and resolves the list anew. The columns are
// marked as changed because the reader queries are built with the list link.
void TSrvList::ForgetListSource() {
  ownerObject_.reset();
  listPath_.reset();
  keyPath_.reset();
  keyAttr_.reset();
  ownerState_ = 0;
  listState_ = 0;
  columnsChanged_ = true;
}

TDSLink* TSrvList::ListLink() {
  if (listLink_ == nullptr) return nullptr;
  const TDSLinkList& links = host_.ListSource().MasterLinks();
  // The stored pointer is not owned, so it is compared with the source's present links before
  // anyone uses it. If it is no longer among them, everything resolved through it is forgotten
  // too.
  if (std::find(links.begin(), links.end(), listLink_) == links.end()) {
    listLink_ = nullptr;
    ForgetListSource();
  }
  return listLink_;
}

void TSrvList::ForgetFilters() {
  filters_.DropUserFilter();
  filters_.InvalidateFilters();
}

void TSrvList::ForgetLink(const TDSLink* link) {
  // Only the pointers are compared; the link itself is not read.
  if (link != nullptr && link == listLink_) {
    listLink_ = nullptr;
    ForgetListSource();
  }
}

void TSrvList::Describe(TStrTreeWrite& tree) {
  // The list is opened for the length of the description and closed on both ways out, so a list
  // that was already open keeps its earlier count.
  OpenList(true);
  try {
    tree.Add("List", "");
    tree.BeginChildren();
    if (TOMAddr::IsValid(ownerObject_.get())) tree.Add("Object", ownerObject_->GetText());
    TDSLink* link = ListLink();
    if (link != nullptr && TOMAddr::IsValid(link->GetMasterRefAddr()))
      tree.Add("RefAttrAddr", link->GetMasterRefAddr()->GetText());
    // This is the path actually read, which differs from RefAttrAddr when a sorted variant
    // replaced the base list. Turning it back into an attribute address needs the owner's type,
    // hence the checks.
    if (listPath_ != nullptr && ownerValue_ != nullptr && ownerValue_->GetType() != nullptr)
      tree.Add("RealListAttrAddr",
               AtomPathToAttrAddr(ownerValue_->GetType()->IDT, *listPath_)->GetText());
    if (list_ != nullptr) tree.Add("Count", std::to_string(list_->Count()));
    tree.Add("Filters", "");
    tree.BeginChildren();
    const uint32_t flags = filters_.Flags();
    TCustomDataSource& source = host_.ListSource();
    if ((flags & kSrvFilterClass) != 0 && source.GetClassAddr() != nullptr)
      tree.Add("Class", source.GetClassAddr()->GetText());
    if ((flags & kSrvFilterUser) != 0)
      if (TDSFilter* user = filters_.UserFilter()) tree.Add("User", user->GetText());
    // Dynamic filters are numbered from 1: a count of 2 asks for numbers 1 and 2, and nil answers
    // are left out.
    if ((flags & kSrvFilterDynamic) != 0)
      for (int32_t k = 1; k <= host_.DynamicFilterCount(); ++k)
        if (TDSFilter* filter = host_.DynamicFilter(k)) tree.Add("Dynamic", filter->GetText());
    if ((flags & kSrvFilterExternal) != 0) {
      std::vector<std::string> texts;
      // Handlers append their lines to the local vector, passed by address, so they have to do it
      // before Fire returns.
      onDescribeFilters_->Fire(reinterpret_cast<intptr_t>(&texts));
      for (const std::string& text : texts) tree.Add("External", text);
    }
    tree.EndChildren();
    tree.EndChildren();
  } catch (...) {
    CloseList();
    throw;
  }
  CloseList();
}

void TSrvList::PrepareReaders() {
  if (!columnsChanged_) return;
  TCustomDataSource& source = host_.ListSource();
  TDSLink* link = ListLink();
  // The current row is read with the query for all row kinds, the other rows with a narrower one,
  // so each reader has its own query.
  currentReader_->SetQuery(source.BuildQuery(kAllRowKinds, link));
  rowReader_->SetQuery(source.BuildQuery(kOtherRowKinds, link));
  // Cleared last: if building either query raises, the flag stays set and the next call prepares
  // both again.
  columnsChanged_ = false;
}

void TSrvList::QueueListBuild(const TAtomDataAddr& object, const TAtomPath& path) {
  // Both arguments are cloned because the caller passes its own owner address and list path, which
  // may be reset before the queue is run.
  queue_.push_back({CloneAsDataAddr(&object), ClonePath(path)});
}

void TSrvList::RunQueuedBuilds() {
  if (queue_.empty()) return;
  // All queued builds run inside one list modification, which is ended with true only if each of
  // them succeeded and with false otherwise.
  host_.BeginListModify();
  try {
    TSessionContext* context = CurrentSessionContext();
    if (context == nullptr) RaiseError("Нет контекста сессии"_cp);
    for (const TQueuedBuild& build : queue_) {
      TActionRecalc2 action;
      // The action receives clones, so the queue entry stays complete while the build runs.
      action.SetObjAddr(CloneAsDataAddr(build.Object.get()));
      action.SetPath(ClonePath(*build.Path));
      bool built = false;
      try {
        built = context->ExecuteAction(action);
      } catch (const EAbort&) {
        throw;
      } catch (const Exception& e) {
        // The engine's reason goes to the log; the client is told the list was not built.
        SrvListLog(Format("RunQueuedBuilds: %s", {std::string(e.what())}));
      }
      // Reached both when the action returned false and when its exception was logged above, so
      // either way the first failed build stops the run.
      if (!built) RaiseError("Список не удалось построить"_cp, false);
    }
  } catch (...) {
    host_.EndListModify(false);
    throw;
  }
  host_.EndListModify(true);
  queue_.clear();
}

// --- The cursor -------------------------------------------------------------------------

std::unique_ptr<TAtomValue> TSrvList::GetObjectKey(const TAtomDataAddr& object) {
  // Without a key path the result is nil, and the locate call then has only the object's address
  // to go by.
  if (keyPath_ == nullptr) return nullptr;
  std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByAddr(object);
  std::unique_ptr<TCustomVal> node = ReadStructValueByPath(*value, *keyPath_, 0, nullptr, nullptr);
  return AtomCopyOf(node.get());
}

bool TSrvList::LocateObject(const TOMDObjAddr* object) {
  if (!TOMAddr::IsValid(object) || list_ == nullptr) return false;
  TAtomDataAddr& data = const_cast<TOMDObjAddr*>(object)->GetDataAddr();
  std::unique_ptr<TAtomValue> key = GetObjectKey(data);
  // The search may move the cursor even when it finds nothing, so the old position is put back.
  // The bound includes Count() itself, because the cursor may stand just past the last row.
  const int32_t saved = list_->GetPosition();
  if (ListLocate(*list_, 0, key.get(), &data)) return true;
  if (saved >= 0 && saved <= list_->Count()) list_->SetPosition(saved);
  return false;
}

bool TSrvList::LocateCurrent() {
  // The source's own current object, not the one a modification stands for: while a new
  // object is being made, the window stays around the object that was current, and the
  // new one is put in right after it.
  const TOMDObjAddr* current = host_.ListSource().TCustomDataSource::GetCurrentObject();
  if (!TOMAddr::IsValid(current)) return false;
  if (LocateObject(current)) return true;
  // The current object is gone from the list, so the nearest row of the previous window that still
  // exists takes its place.
  const int32_t rows = host_.PreviousRowCount();
  if (rows <= 0) return false;
  const int32_t index = host_.PreviousCurrentIndex();
  // Rows are tried outwards from the old current index, the later neighbour first. With 5 rows and
  // index 2 the order is 3, 1, 4, 0; the remaining distances fall outside and are skipped. The
  // bound lets index 0 still reach row 4.
  for (int32_t d = 1; d < rows; ++d) {
    for (const int32_t i : {index + d, index - d}) {
      if (i < 0 || i >= rows) continue;
      if (LocateObject(host_.PreviousRow(i))) return true;
    }
  }
  return false;
}

// --- The object of a single-object source ------------------------------------------------

std::vector<std::unique_ptr<TOMDObjAddr>> TSrvList::DeriveObject(bool rederive) {
  TCustomDataSource& source = host_.ListSource();
  std::unique_ptr<TOMDObjAddr> result;
  auto copyOf = [](const TOMDObjAddr& addr) {
    auto copy = std::make_unique<TOMDObjAddr>();
    copy->Assign(addr);
    return copy;
  };
  // The current object is kept unless a new derivation was asked for. Even then it wins while a
  // modification is open or a new object has just been applied, since deriving from the masters
  // could replace the object being worked on.
  if (!rederive || host_.SingleNewApplied() || host_.ModificationOpen()) {
    if (const TOMDObjAddr* current = source.GetCurrentObject(); TOMAddr::IsValid(current))
      result = copyOf(*current);
  }
  std::shared_ptr<TOMType> classType = source.GetClassType();
  if (result == nullptr && classType != nullptr && classType->Decl()->isSuperClass())
    result = TOMDObjAddr::CreateByID(kRootObjectIdo);
  for (size_t i = 0; result == nullptr && i < source.MasterLinks().size(); ++i)
    result = DeriveFromLink(*source.MasterLinks()[i]);
  // Nothing could be derived, so the current object is kept after all; this matters when the first
  // step was passed over because of rederive.
  if (result == nullptr) {
    if (const TOMDObjAddr* current = source.GetCurrentObject(); TOMAddr::IsValid(current))
      result = copyOf(*current);
  }
  std::vector<std::unique_ptr<TOMDObjAddr>> list;
  if (result == nullptr) return list;
  // The type number is refreshed from the stored object, and left as it was when the type cannot
  // be read.
  if (TType* type = StoredTypeOf(result->GetDataAddr())) result->ObjTypeId = type->IDT;
  list.push_back(std::move(result));
  return list;
}

// Returns nil whenever the link cannot supply an object, which lets the caller go on to the next
// link.
std::unique_ptr<TOMDObjAddr> TSrvList::DeriveFromLink(TDSLink& link) {
  TCustomDataSource& source = host_.ListSource();
  TOMDObjAddr* master = link.GetMasterObject();
  if (!TOMAddr::IsValid(master)) return nullptr;
  std::shared_ptr<TOMType> classType = source.GetClassType();
  const TOMAttrAddr* masterRef = link.GetMasterRefAddr();
  // A link without a reference attribute passes on the master's own object, but only if the link
  // allows it and the object's stored type is the source's class or derives from it.
  if (!TOMAddr::IsValid(masterRef)) {
    if (!link.IsClassCompatible() || classType == nullptr) return nullptr;
    TType* type = StoredTypeOf(master->GetDataAddr());
    if (type == nullptr || !type->GetISA(classType->Decl())) return nullptr;
    auto copy = std::make_unique<TOMDObjAddr>();
    copy->Assign(*master);
    return copy;
  }
  std::shared_ptr<TOMAttr> ref = AttrOf(source.AccessObject(), masterRef);
  // Following a reference needs a master source, not just a kept master object, because its
  // modification state is checked next.
  if (ref == nullptr || !ref->IsObjectRef() || link.Master() == nullptr) return nullptr;
  std::vector<const TCustomDataSource*> visited;
  if (!LetsDerive(*link.Master(), visited)) return nullptr;
  if (!ref->IsOuterSingleRef()) {
    // An embedded object: the master's address along the reference's path.
    std::unique_ptr<TAtomDataAddr> addr = CloneAsDataAddr(&master->GetDataAddr());
    // Steps are numbered from 1, and the reference's own attribute is not one of them. With one
    // step, the master's address is extended first by that step and then by the reference
    // attribute with its element.
    for (int32_t n = 1; n <= masterRef->StepCount(); ++n) {
      const TOMAddrStep& step = masterRef->GetStep(n);
      addr->AddStepOf(static_cast<uint16_t>(step.IDA), step.Elem, 0);
    }
    addr->AddStepOf(static_cast<uint16_t>(masterRef->IDA), masterRef->Elem, 0);
    return TOMDObjAddr::CreateByAddr(std::move(addr));
  }
  std::unique_ptr<TCustomVal> value = ReadObjValueByAddr(*master, *masterRef);
  std::unique_ptr<TAtomValue> atom = AtomCopyOf(value.get());
  auto* held = dynamic_cast<TAtomDataAddr*>(atom.get());
  // An empty reference holds no address or object number 0; both count as no object.
  if (held == nullptr || held->GetIdo() == 0 || classType == nullptr) return nullptr;
  TType* type = StoredTypeOf(*held);
  if (type == nullptr || !type->GetISA(classType->Decl())) return nullptr;
  // held points into atom, so ownership is released here and handed to the new address. Until this
  // line the early returns free the value through atom.
  atom.release();
  return TOMDObjAddr::CreateByAddr(std::unique_ptr<TAtomDataAddr>(held));
}

// Refuses when the master has no list host, or when a source above it, reached through masters
// that depend on their own master's modification, has a new object open.
bool TSrvList::LetsDerive(TCustomDataSource& master,
                          std::vector<const TCustomDataSource*>& visited) {
  TSrvListHost* host = HostOf(&master);
  if (host == nullptr) return false;
  if (!master.GetDependModify()) return true;
  // The masters reached through DependModify masters, each once: a cycle ends here.
  std::vector<TCustomDataSource*> pending{&master};
  visited.push_back(&master);
  while (!pending.empty()) {
    TCustomDataSource* next = pending.back();
    pending.pop_back();
    for (TDSLink* link : next->MasterLinks()) {
      TCustomDataSource* up = link->Master();
      if (up == nullptr) continue;
      if (std::find(visited.begin(), visited.end(), up) != visited.end()) {
        SrvListLog(Format("DeriveObject: мастер %s встречен повторно"_cp, {up->GetDebugCaption()}));
        continue;
      }
      visited.push_back(up);
      // The check covers each source found on the way up, but the climb continues only through
      // those with DependModify set; an independent master ends its branch.
      if (TSrvListHost* upHost = HostOf(up); upHost != nullptr && upHost->NewModificationOpen())
        return false;
      if (up->GetDependModify()) pending.push_back(up);
    }
  }
  return true;
}

}  // namespace zn
