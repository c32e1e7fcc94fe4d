/*
 * Ties slave data sources to their masters and passes each change of a master's current object
 * down to the slaves. A link keeps its settings in its own tree, hung into the slave's settings
 * tree, so the slave must be set before a master number can resolve to a source. Writing that
 * number leads through ResolveMaster to SetMaster, which updates the lists of both sources and
 * then tells the slave. New links come from AddLink, which LinkToMaster drives along the classes'
 * attributes, or from LoadLinks, whose static links get their master at Open. A current-object
 * change runs from CurrentChanged through each slave link to the slave's MasterObjectChanged.
 */
#include "session/datasource/SC_DSLinks.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_DSBase.h"

namespace zn {

namespace {

constinit TUnitLog gLog("SC_DataSource");

// The copy has the static type T, so the caller's declared type decides what is created. A nil
// address must be sorted out before the call.
template <typename T>
std::unique_ptr<T> CloneAddr(const T& addr) {
  auto copy = std::make_unique<T>();
  copy->Assign(addr);
  return copy;
}

// Only the pointer leaves the list; freeing the link remains the business of the caller. A link
// that is not in the list changes nothing.
void EraseLink(TDSLinkList& list, TDSLink* link) {
  list.erase(std::remove(list.begin(), list.end(), link), list.end());
}

// One type is the other or inherits from it.
bool Related(const TOMType* a, const TOMType* b) {
  // An unknown type is related to nothing, so callers need no nil check of their own before
  // asking.
  if (a == nullptr || b == nullptr) return false;
  return a->Decl()->GetISA(b->Decl()) || b->Decl()->GetISA(a->Decl());
}

}  // namespace

void RegisterDSLinks() {
  gLog.Open();
  using L = TDSLink;
  auto addrProp = [](const char* name, const TOMAttrAddr* (L::*get)() const,
                     void (L::*set)(std::unique_ptr<TOMAttrAddr>)) {
    return ObjectProp<L>(
        name, TOMAttrAddr::StaticClass(),
        [get](const L& o) -> TObject* {
          return o.propsLoading_ ? nullptr : const_cast<TOMAttrAddr*>((o.*get)());
        },
        [set](L& o, std::unique_ptr<TObject> v) {
          (o.*set)(std::unique_ptr<TOMAttrAddr>(&dynamic_cast<TOMAttrAddr&>(*v.release())));
        });
  };
  auto boolProp = [](const char* name, bool (L::*get)() const, void (L::*set)(bool)) {
    // Booleans travel as ordinals: true is read out as 1, and every value other than 0 is set as
    // true.
    return OrdinalProp<L>(
        name, TPropKind::Boolean, std::nullopt, [get](const L& o) { return (o.*get)() ? 1 : 0; },
        [set](L& o, int32_t v) { (o.*set)(v != 0); });
  };
  RegisterPublishedProps(
      L::StaticClass(),
      {
          OrdinalProp<L>(
              "StaticMasterIndex", TPropKind::Integer, std::nullopt,
              [](const L& o) { return o.StaticMasterIndex(); },
              [](L& o, int32_t v) {
                // 0 stands for "no static master" and skips the range check; another number must
                // pass it before it is stored.
                if (v != 0) CheckDSNumber(v);
                o.SetStaticMasterIndex(v);
              }),
          addrProp("MasterRefAddr", &L::GetMasterRefAddr, &L::SetMasterRefAddr),
          addrProp("SlaveRefAddr", &L::GetSlaveRefAddr, &L::SetSlaveRefAddr),
          boolProp("Blocked", &L::GetBlocked, &L::SetBlocked),
          boolProp("Owner", &L::GetOwner, &L::SetOwner),
      });
}

void UnregisterDSLinks() {
  UnregisterPublishedProps(TDSLink::StaticClass());
  gLog.Close();
}
void DSLinksLog(std::string_view text) { gLog.WriteOrByName(text); }

// Either end counts as a match. Asking a source's own master-link list for that same source
// therefore gives 0 as soon as the list has a link, because the source is the slave of them all.
int32_t FindDSLink(const TDSLinkList& list, const TCustomDataSource* source) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->Master() == source || list[i]->Slave() == source) return static_cast<int32_t>(i);
  return -1;
}

TDSLink* DSLinkAt(const TDSLinkList& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

// --- TDSLink -----------------------------------------------------------------------

TDSLink::TDSLink() : tree_(std::make_unique<TDistributedMaker>()) {
  tree_->OnNodeChange = [this](TDistributedMaker&, PRoute path) { TreeChanged(path); };
}

// The lists are edited directly instead of through SetMaster and SetSlave, since SetMaster would
// hand the slave a link that is half destroyed. The tree is reset while the slave, whose settings
// tree it hangs in, is still known.
TDSLink::~TDSLink() {
  // Leaves both lists without notifying: the link is going.
  if (master_ != nullptr) EraseLink(master_->slaveLinks_, this);
  master_ = nullptr;
  if (slave_ != nullptr) {
    tree_->Reset();
    EraseLink(slave_->masterLinks_, this);
  }
  slave_ = nullptr;
  tree_.reset();
}

// The address is borrowed, not handed over. A node without an attribute address gives nil, which
// callers must expect.
const TOMAttrAddr* TDSLink::GetMasterRefAddr() const {
  return dynamic_cast<const TOMAttrAddr*>(tree_->GetAddr(kLinkNodeMasterRefAddr));
}
void TDSLink::SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> addr) {
  tree_->SetAddr(kLinkNodeMasterRefAddr, addr.get());
}
const TOMAttrAddr* TDSLink::GetSlaveRefAddr() const {
  return dynamic_cast<const TOMAttrAddr*>(tree_->GetAddr(kLinkNodeSlaveRefAddr));
}
void TDSLink::SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> addr) {
  tree_->SetAddr(kLinkNodeSlaveRefAddr, addr.get());
}
bool TDSLink::GetBlocked() const { return tree_->ReadBool(kLinkNodeBlocked); }
void TDSLink::SetBlocked(bool value) { tree_->WriteBool(kLinkNodeBlocked, value); }
bool TDSLink::GetOwner() const { return tree_->ReadBool(kLinkNodeOwner); }
void TDSLink::SetOwner(bool value) { tree_->WriteBool(kLinkNodeOwner, value); }
int32_t TDSLink::GetDynamicLevel() const { return tree_->ReadInt(kLinkNodeDynamicLevel); }
void TDSLink::SetDynamicLevel(int32_t value) { tree_->WriteInt(kLinkNodeDynamicLevel, value); }
int32_t TDSLink::GetMasterNumber() const { return tree_->ReadInt(kLinkNodeMasterNumber); }

// An equal number returns at once and does not look the master up again. Should TreeChanged also
// run for this write, its second lookup ends at the equality test in SetMaster.
void TDSLink::SetMasterNumber(int32_t n) {
  if (n == GetMasterNumber()) return;
  tree_->WriteInt(kLinkNodeMasterNumber, n);
  ResolveMaster();
}

// Both lists are already up to date when the slave is told, so its handler sees the final state.
// Setting the same master again tells nobody.
void TDSLink::SetMaster(TCustomDataSource* master) {
  if (master == master_) return;
  if (master_ != nullptr) EraseLink(master_->slaveLinks_, this);
  master_ = master;
  if (master_ != nullptr) master_->slaveLinks_.push_back(this);
  if (slave_ != nullptr) slave_->LinkMasterChanged(*this);
}

// The old tree is reset before the link leaves the old slave's list. The master is not looked up
// here: after a change of slave it stays as it was until ResolveMaster runs.
void TDSLink::SetSlave(TCustomDataSource* slave) {
  if (slave == slave_) return;
  if (slave_ != nullptr) {
    tree_->Reset();
    EraseLink(slave_->masterLinks_, this);
  }
  slave_ = slave;
  if (slave_ == nullptr) return;
  slave_->masterLinks_.push_back(this);
  TDistributedMaker& settings = slave_->Tree();
  // The free index is counted inside the links node, so the tree has to be linked before Leave
  // moves the settings back out of it.
  settings.Enter(kDSNodeLinks);
  const int32_t index = settings.FirstFreeIndex();
  tree_->LinkTo(&settings, index, 0);
  settings.Leave();
  // An empty leaf makes the link's node, so that the next link takes the next index. It
  // is written on this half only: each half makes its own links in the same order, and a
  // sent empty leaf could arrive after the peer wrote the address and clear it there.
  tree_->TObjMaker::SetCell(kLinkNodeMasterRefAddr, CellCreate(CELL_NONE, nullptr, 0));
}

// Without a slave, without a group or with the number 0 the link loses the master it had, and the
// slave is told through SetMaster.
void TDSLink::ResolveMaster() {
  TDSGroup* group = slave_ != nullptr ? slave_->Group() : nullptr;
  const int32_t number = GetMasterNumber();
  SetMaster(group != nullptr && number != 0 ? group->GetSource(number) : nullptr);
}

// Goes from directory slot to source to group number: slot 3 holding a source numbered 7 writes 7
// to the master number, which then resolves the master. With no directory or an empty slot the
// number stays as it is, so a later Open can try again.
void TDSLink::ResolveStaticMaster() {
  TDSDirectory* directory = slave_ != nullptr ? slave_->Directory() : nullptr;
  if (directory == nullptr) return;
  if (TCustomDataSource* source = directory->GetSource(staticMasterIndex_))
    SetMasterNumber(source->Number());
}

// A number that is already there wins over the directory, for example one that came from the peer.
void TDSLink::Open() {
  if (HasStaticMaster() && GetMasterNumber() == 0) ResolveStaticMaster();
}

// Without a master the earlier copy and its mark stay untouched, so a first use is tried again at
// the next call. A master without a current object does count as taken, with nil as the result.
void TDSLink::TakeMasterObject() {
  if (master_ == nullptr) return;
  TOMDObjAddr* current = master_->GetCurrentObject();
  SetKeptMasterObject(current != nullptr ? CloneAddr(*current) : nullptr);
}

// Once taken, the copy is not compared with the master again; it changes only through
// TakeMasterObject or SetKeptMasterObject.
TOMDObjAddr* TDSLink::GetMasterObject() {
  if (!masterObjectTaken_) TakeMasterObject();
  return keptMasterObject_.get();
}

// The mark is separate from the pointer because nil is a valid kept result and must not cause
// another take.
void TDSLink::SetKeptMasterObject(std::unique_ptr<TOMDObjAddr> addr) {
  keptMasterObject_ = std::move(addr);
  masterObjectTaken_ = true;
}

// The copy is renewed before the slave is told, so the slave's handler already finds the new
// object in GetMasterObject. After that call only the local context is used and no member of the
// link, as the handler may have removed the link.
void TDSLink::MasterCurrentChanged() {
  TSessionContext* context = CurrentSessionContext();
  try {
    TakeMasterObject();
    if (slave_ != nullptr) slave_->MasterObjectChanged(*this);
  } catch (...) {
    SetCurrentSessionContext(context);
    throw;
  }
  SetCurrentSessionContext(context);
}

bool TDSLink::IsClassCompatible() const {
  if (master_ == nullptr || slave_ == nullptr) return false;
  std::shared_ptr<TOMType> a = master_->GetClassType();
  std::shared_ptr<TOMType> b = slave_->GetClassType();
  return Related(a.get(), b.get());
}

// The attribute is looked up through the slave's access object, so a link without a slave answers
// false even when its address is valid.
bool TDSLink::IsListLink() const {
  const TOMAttrAddr* addr = GetMasterRefAddr();
  TOMGlobal* global = slave_ != nullptr ? slave_->AccessObject() : nullptr;
  if (!TOMAddr::IsValid(addr) || global == nullptr) return false;
  std::shared_ptr<TOMAttr> attr = global->GetAttr(*addr);
  return attr != nullptr && attr->IsObjectList();
}

// A true answer also proves that the slave address exists and is valid; GetTransferRefAddrs and
// GetLinkedAttrAddr dereference it on the strength of that.
bool TDSLink::IsTransferLink() const {
  const TOMAttrAddr* addr = GetSlaveRefAddr();
  TOMGlobal* global = slave_ != nullptr ? slave_->AccessObject() : nullptr;
  if (!TOMAddr::IsValid(addr) || addr->Elem != 0 || global == nullptr) return false;
  std::shared_ptr<TOMAttr> attr = global->GetAttr(*addr);
  return attr != nullptr && attr->GetRelKind() == kRelKindTransfer;
}

// Only a route of exactly one step to the master number matters; changes of other nodes or deeper
// ones are ignored. This is how a number written by the peer gives this half its master.
void TDSLink::TreeChanged(PRoute path) {
  if (RouteLength(path) == 1 && RouteAt(path, 0) == kLinkNodeMasterNumber) ResolveMaster();
}

// --- The link operations of a data source ---------------------------------------------

void TCustomDataSource::RemoveMasterLink(TDSLink* link) {
  // The pointer is only compared until it is found in the list, so one that is not a link of this
  // source is never dereferenced or deleted. The link's destructor takes it off the list.
  if (std::find(masterLinks_.begin(), masterLinks_.end(), link) == masterLinks_.end()) return;
  delete link;
}

// The link is held by the unique pointer until SetSlave has finished, so a failure there frees it.
// Afterwards the master-link list owns it and the result is a borrowed pointer.
TDSLink* TCustomDataSource::CreateLink() {
  auto link = std::make_unique<TDSLink>();
  link->SetSlave(this);
  return link.release();
}

void TCustomDataSource::MasterObjectChanged(TDSLink&) {}
void TCustomDataSource::LinkMasterChanged(TDSLink&) {}

void TCustomDataSource::CurrentChanged() {
  if (QuietCurrentChange) return;
  // From the last to the first; a link that leaves meanwhile shortens the walk.
  for (size_t i = slaveLinks_.size(); i > 0; --i) {
    // The size is read again at each step. If the handler at i = 4 leaves one link, 3 and 2 are
    // skipped and link 1 is still told.
    if (i > slaveLinks_.size()) continue;
    slaveLinks_[i - 1]->MasterCurrentChanged();
  }
}

void TCustomDataSource::Open() {
  for (size_t i = 0; i < masterLinks_.size(); ++i) masterLinks_[i]->Open();
}

// The returned link belongs to the master-link list. Nil comes back only for a deleted attribute,
// and that is tested before a link exists, so nothing has to be undone. A link whose classes do
// not fit is still returned, but has no master.
TDSLink* TCustomDataSource::AddLink(TCustomDataSource* master, const TOMAttrAddr* addr,
                                    bool isStatic) {
  if (master == nullptr) RaiseError("MasterDS = nil");
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> attr;
  if (addr != nullptr && global != nullptr) attr = global->GetAttr(*addr);
  if (attr != nullptr && attr->IsDeleted()) {
    DSLinksLog("Попытка построить связь DS по удаленному атрибуту "_cp + attr->GetText());
    return nullptr;
  }
  tree_->BeginUpdate();
  TDSLink* link = nullptr;
  bool masterless = false;
  try {
    link = CreateLink();
    if (addr != nullptr) {
      // The address is stored even when its attribute could not be found; the link then simply
      // gets no slave address.
      link->SetMasterRefAddr(CloneAddr(*addr));
      std::shared_ptr<TOMAttr> inverse =
          attr != nullptr && attr->IsObjectAttr() ? attr->GetInverseAttr() : nullptr;
      if (inverse != nullptr) {
        auto slaveRef = CloneAddr(static_cast<TOMAttrAddr&>(inverse->CreateAddr()));
        // Decides whether the element number also fits the way back. With element 3 in the given
        // address, an array or embedding inverse gets 3, any other gets 0, which is also the
        // element IsTransferLink requires.
        const bool keepsElem =
            inverse->Decl()->isArray() || inverse->GetRelKind() == kRelKindEmbedding;
        slaveRef->SetElem(keepsElem ? addr->Elem : 0);
        link->SetSlaveRefAddr(std::move(slaveRef));
      }
    } else {
      // Without an attribute the classes themselves are the relation, so one must be the other or
      // inherit from it.
      std::shared_ptr<TOMType> masterType = master->GetClassType();
      std::shared_ptr<TOMType> ownType = GetClassType();
      if (!Related(masterType.get(), ownType.get())) {
        DSLinksLog("Классы должны быть прямыми потомками: "_cp +
                   (masterType ? masterType->Decl()->Name : std::string()) + " ... " +
                   (ownType ? ownType->Decl()->Name : std::string()));
        masterless = true;
      }
    }
    if (masterless) {
      // Kept in MasterLinks without master.
    } else if (isStatic) {
      // Only the slot is noted here; the master number follows when Open resolves it.
      link->SetStaticMasterIndex(master->DirectoryIndex());
    } else {
      // The number is looked up in this source's own group, so the master has to belong to that
      // group to become the link's master.
      link->SetMasterNumber(master->Number());
    }
  } catch (...) {
    // Deleting also takes the link out of the lists it had joined; nil, when CreateLink itself
    // failed, is harmless. EndUpdate must still run to balance BeginUpdate.
    delete link;
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  return link;
}

// First makes the direct link, then links for the class's remaining references, all within one
// update of the tree. A source without a valid class address, access object or class is left as it
// is, without an error.
void TCustomDataSource::LinkToMaster(TCustomDataSource& master, const TOMAttrAddr* addr) {
  if (!TOMAddr::IsValid(GetClassAddr())) return;
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMType> own = GetClassType();
  if (global == nullptr || own == nullptr) return;
  std::shared_ptr<TOMType> masterType = master.GetClassType();
  tree_->BeginUpdate();
  try {
    if (TOMAddr::IsValid(addr)) {
      std::shared_ptr<TOMAttr> attr = global->GetAttr(*addr);
      std::unique_ptr<TOMAttrAddr> through = CloneAddr(*addr);
      if (attr == nullptr || !Related(own.get(), attr->Target())) {
        // The given attribute does not lead to this class: go back through the inverse
        // of this class's own attribute that refers to the master's class.
        through.reset();
        std::shared_ptr<TOMAttr> ref =
            masterType != nullptr ? own->FindAttrReferringTo(*masterType) : nullptr;
        std::shared_ptr<TOMAttr> inverse = ref != nullptr ? ref->GetInverseAttr() : nullptr;
        if (inverse != nullptr)
          through = CloneAddr(static_cast<TOMAttrAddr&>(inverse->CreateAddr()));
      }
      if (through != nullptr) {
        // The element the caller named applies to the fallback address as well as to the given
        // one.
        through->SetElem(addr->Elem);
        AddLink(&master, through.get(), false);
      }
    } else if (masterType != nullptr && Related(own.get(), masterType.get())) {
      // The class test before this call is the same as AddLink's own, so the direct link is sure
      // to pass it.
      LinkThroughMasters(master, *own);
    }
    // Has to come after the direct link, because it skips references that a link in the list
    // already covers.
    LinkThroughReferences(master, *own);
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

// Links to the master and then repeats the master's own links on this source, so that it follows
// the same masters. LinkToMaster has already made sure that the access object exists.
void TCustomDataSource::LinkThroughMasters(TCustomDataSource& master, TOMType& own) {
  AddLink(&master, nullptr, false);
  TOMGlobal* global = AccessObject();
  // A copy of the list: master may be this source itself, whose list grows here.
  const TDSLinkList links = master.MasterLinks();
  for (TDSLink* link : links) {
    if (link->Master() == nullptr) continue;
    const TOMAttrAddr* ref = link->GetMasterRefAddr();
    if (TOMAddr::IsValid(ref)) {
      std::shared_ptr<TOMAttr> attr = global->GetAttr(*ref);
      // Works in one direction only, unlike Related: this class must be the attribute's target or
      // inherit from it.
      if (attr == nullptr || attr->Target() == nullptr ||
          !own.Decl()->GetISA(attr->Target()->Decl()))
        continue;
    } else {
      // AddLink tests only for nil, so an invalid address must become nil to reach its comparison
      // of classes.
      ref = nullptr;
    }
    std::unique_ptr<TOMAttrAddr> copy = ref != nullptr ? CloneAddr(*ref) : nullptr;
    // The copied link is one step further from its master: level 0 at the master becomes 1 here,
    // and 1 becomes 2.
    if (TDSLink* added = AddLink(link->Master(), copy.get(), false))
      added->SetDynamicLevel(link->GetDynamicLevel() + 1);
  }
}

namespace {

// Depth-first from start through the masters of its master links: the first source of
// the type and the number of master levels to it. Each source is visited once, so
// cyclic links end.
TCustomDataSource* FindSourceOfType(TCustomDataSource& start, int32_t idt, int32_t& steps) {
  std::set<const TCustomDataSource*> visited;
  struct TWalk {
    std::set<const TCustomDataSource*>& Visited;
    int32_t Idt;
    TCustomDataSource* Visit(TCustomDataSource& source, int32_t depth, int32_t& found) {
      if (!Visited.insert(&source).second) return nullptr;
      std::shared_ptr<TOMType> type = source.GetClassType();
      // The type must match exactly; a source of a derived class is passed over. The start itself
      // counts as depth 0 and its master's master as 2. The depth is written only on a hit, and
      // belongs to the first path found, which need not be the shortest.
      if (type != nullptr && type->Id == Idt) {
        found = depth;
        return &source;
      }
      const TDSLinkList links = source.MasterLinks();
      for (TDSLink* link : links) {
        if (link->Master() == nullptr) continue;
        if (TCustomDataSource* hit = Visit(*link->Master(), depth + 1, found)) return hit;
      }
      return nullptr;
    }
  } walk{visited, idt};
  return walk.Visit(start, 0, steps);
}

}  // namespace

// For each reference of the class to another class, looks for a source of that class at or above
// the master and links to it through the reference's inverse. References without such a source or
// without an inverse are passed over.
void TCustomDataSource::LinkThroughReferences(TCustomDataSource& master, TOMType& own) {
  for (std::shared_ptr<TOMAttr> ref; own.NextAttr(ref);) {
    if (!ref->IsObjectRef() || ref->Target() == nullptr || ref->Target()->Id == own.Id) continue;
    const TAttr& decl = *ref->Decl();
    // An array reference with a count of 3 is tried for elements 1, 2 and 3; a plain one only for
    // element 0.
    const int32_t first = decl.isArray() ? 1 : 0;
    const int32_t last = decl.isArray() ? decl.RefDescr.RefCount : 0;
    for (int32_t elem = first; elem <= last; ++elem) {
      // The list is searched anew for every element, so links added earlier in this loop count
      // too. A step count of 0 limits the match to attributes of the class itself, not ones
      // reached through other objects.
      const bool linked = std::any_of(masterLinks_.begin(), masterLinks_.end(), [&](TDSLink* l) {
        const TOMAttrAddr* slaveRef = l->GetSlaveRefAddr();
        return slaveRef != nullptr && slaveRef->IDT == own.Id && slaveRef->StepCount() == 0 &&
               slaveRef->IDA == ref->Id && slaveRef->Elem == elem;
      });
      if (linked) continue;
      int32_t steps = 0;
      TCustomDataSource* found = FindSourceOfType(master, ref->Target()->Id, steps);
      if (found == nullptr) continue;
      std::shared_ptr<TOMAttr> inverse = ref->GetInverseAttr();
      if (inverse == nullptr) continue;
      // The element of the reference goes with the inverse's address, so that the link
      // names the element it follows.
      auto through = CloneAddr(static_cast<TOMAttrAddr&>(inverse->CreateAddr()));
      through->SetElem(elem);
      if (TDSLink* added = AddLink(found, through.get(), false)) added->SetDynamicLevel(steps - 1);
    }
  }
}

// Stores static links only and numbers them without gaps: of a static, a dynamic and a static
// link, the first goes to node 1 and the third to node 2.
void TCustomDataSource::SaveLinks(TObjMaker& maker) {
  int32_t k = 0;
  for (TDSLink* link : masterLinks_) {
    if (!link->HasStaticMaster()) continue;
    maker.Enter(++k);
    TComponentSaver::SaveObject(*link, maker);
    maker.Leave();
  }
}

// Adds to the links already present. Each link is created first, so that its tree hangs in this
// source's settings before the properties are written to it. When one fails it is freed and the
// error passed on, while those loaded before it stay.
void TCustomDataSource::LoadLinks(TObjMaker& maker) {
  const int32_t count = maker.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (maker.GetCell(i) == nullptr) continue;
    TDSLink* link = CreateLink();
    maker.Enter(i);
    link->propsLoading_ = true;
    try {
      TComponentSaver::LoadObject(*link, maker);
    } catch (...) {
      maker.Leave();
      delete link;
      throw;
    }
    link->propsLoading_ = false;
    maker.Leave();
  }
}

bool TCustomDataSource::HasNoStaticLink() const {
  return std::none_of(masterLinks_.begin(), masterLinks_.end(),
                      [](const TDSLink* link) { return link->HasStaticMaster(); });
}

// The copies belong to the caller and follow the order of the master links.
std::vector<std::unique_ptr<TOMAttrAddr>> TCustomDataSource::GetTransferRefAddrs() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> result;
  for (const TDSLink* link : masterLinks_)
    if (link->IsTransferLink()) result.push_back(CloneAddr(*link->GetSlaveRefAddr()));
  return result;
}

// Fills in the side of a transfer reference that the address passes through. The address comes
// back unchanged when the link is no transfer link, when the address is shorter than the slave
// reference, or when its step n already names an element. Nil means that the current object gives
// no side or that the steps differ.
std::unique_ptr<TOMAttrAddr> TCustomDataSource::GetLinkedAttrAddr(const TDSLink* link,
                                                                   const TOMAttrAddr& addr) const {
  std::unique_ptr<TOMAttrAddr> result = CloneAddr(addr);
  if (link == nullptr || !link->IsTransferLink()) return result;
  const TOMAttrAddr& slaveRef = *link->GetSlaveRefAddr();
  const int32_t n = slaveRef.FullStepCount();
  if (result->FullStepCount() < n || result->GetFullStep(n).Elem != 0) return result;
  TOMDObjAddr* current = GetCurrentObject();
  const int32_t layer = current != nullptr ? current->GetDataAddr().GetLayer() : 0;
  // Without a current object the layer is 0, so the steps are not compared and the answer is nil.
  bool same = layer == 1 || layer == 2;
  for (int32_t i = 1; same && i <= n; ++i)
    same = SameStep(result->GetFullStep(i), slaveRef.GetFullStep(i));
  if (!same) return nullptr;
  // The side is the one opposite the object's layer: layer 1 gives element 2, layer 2 gives 1.
  const int32_t side = layer == 1 ? 2 : 1;
  // Step n may be an inner step or the address's final attribute. With n = 1, an address of one
  // inner step gets the side in that step, one without inner steps in its own element.
  if (n <= result->StepCount()) {
    result->GetStep(n).Elem = side;
  } else {
    result->SetElem(side);
  }
  return result;
}

void TCustomDataSource::InsertOrdered(std::vector<TCustomDataSource*>& list,
                                      TCustomDataSource& source) {
  // A source already listed keeps its place, even if its links have changed since.
  if (std::find(list.begin(), list.end(), &source) != list.end()) return;
  // Searching from the end finds the last listed master, and the source goes right behind it: in
  // A, B, C with B as master, i is 2 and the result is A, B, source, C. Slaves are not looked at
  // in this case.
  for (size_t i = list.size(); i > 0; --i) {
    if (FindDSLink(source.MasterLinks(), list[i - 1]) >= 0) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), &source);
      return;
    }
  }
  // With no master in the list, the source goes just before its first listed slave, so that
  // masters precede their slaves.
  for (size_t i = 0; i < list.size(); ++i) {
    if (FindDSLink(source.SlaveLinks(), list[i]) >= 0) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), &source);
      return;
    }
  }
  list.push_back(&source);
}

}  // namespace zn
