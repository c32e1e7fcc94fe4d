// The modification session: construction, session and locks, conglomerates, types,
// deletion and roles. Attribute and resource edits are in omMetaStructAlterationAttrs.cpp,
// socket edits, chains and source activity in omMetaStructAlterationSockets.cpp.
#include "objectmodel/declarations/omMetaStructAlteration.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omMetaStructAlteration");

// The GUID of the external-data type, whose values are external atoms.
constexpr std::string_view kExternalTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";

// Free-function adapter: the hook is set as a plain function pointer, so the session arrives as an
// argument and the call is forwarded to its RedefineAttr.
TAttr* RedefineThroughSession(TMetaStructAlteration* alteration, TType& type, int32_t ida,
                              uint8_t newState) {
  return alteration->RedefineAttr(type, ida, newState);
}

}  // namespace

void RegisterMetaStructAlteration() {
  gLog.Open();
  SetRedefineAttrFunc(&RedefineThroughSession);
}

void UnregisterMetaStructAlteration() {
  // Taken down in the reverse order of registration, so the hook is gone before the channel
  // closes.
  SetRedefineAttrFunc(nullptr);
  gLog.Close();
}

void AlterationLog(std::string_view text) {
  gLog.Write(text);
}

// --- Construction and access --------------------------------------------------------

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper)
    : keeper_(keeper),
      funcPnt_(std::make_unique<TFuncPnt>()),
      propMan_(std::make_unique<TPropMan>()) {
  propMan_->LoadSettings();
}

TMetaStructAlteration::~TMetaStructAlteration() {
  if (keeper_ != nullptr) {
    try {
      keeper_->WaitSaved();
    } catch (const std::exception& e) {
      // A destructor cannot pass the save's failure on; it is kept in the log.
      AlterationLog(e.what());
    }
  }
}

void TMetaStructAlteration::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  metaRef_ = std::move(ref);
}

TDeclaration* TMetaStructAlteration::GetDeclaration() const {
  if (!metaRef_ || metaRef_->Meta() == nullptr) return nullptr;
  // dynamic_cast answers nil for a nil Obj() as well as for an object of another class, so both
  // cases end the same way.
  return dynamic_cast<TDeclaration*>(metaRef_->Meta()->Obj());
}

// Turns a missing declaration into an exception, so callers can use the reference without a nil
// check.
TDeclaration& TMetaStructAlteration::Decl() const {
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr) RaiseError("ошибка алгоритма"_cp);
  return *declaration;
}

TTypes& TMetaStructAlteration::GetTypes() const {
  return Decl().Types();
}

void TMetaStructAlteration::SetPropMan(std::unique_ptr<TPropMan> propMan) {
  // A nil argument is replaced by a fresh object because PropMan() and MergeTypeProps dereference
  // propMan_ unchecked.
  propMan_ = propMan ? std::move(propMan) : std::make_unique<TPropMan>();
}

void TMetaStructAlteration::SetFuncPnt(std::unique_ptr<TFuncPnt> funcPnt) {
  funcPnt_ = funcPnt ? std::move(funcPnt) : std::make_unique<TFuncPnt>();
}

std::vector<TType*> TMetaStructAlteration::DirectDescendants(const TType& type) {
  std::vector<TType*> result;
  TType* child = nullptr;
  while (type.NextChild(child)) result.push_back(child);
  return result;
}

// --- Session and locks ------------------------------------------------------------------

void TMetaStructAlteration::CheckOpen() const {
  if (!IsOpen())
    RaiseError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp);
}

void TMetaStructAlteration::UnlockActivity() {
  // Below 0 a later lock would only bring the depth back to 0 and queue nothing.
  if (ActivityLockDeep <= 0) RaiseError("ActivityLockDeep = 0");
  // Only the outermost unlock goes on: with depth 2 the first call leaves 1 and returns, the
  // second reaches 0 and works through the queue.
  if (--ActivityLockDeep > 0) return;
  // Recomputation runs unlocked, so nothing is queued meanwhile; the queue is taken
  // over first so that a failure does not leave stale addresses behind.
  std::vector<std::unique_ptr<TSocketAddr>> queue = std::move(pending_);
  pending_.clear();
  // Leaving here, before Decl(), lets an unlock with nothing queued succeed even when the session
  // has no declaration.
  if (queue.empty()) return;
  TDeclaration& declaration = Decl();
  for (const auto& addr : queue) {
    // The queue holds addresses rather than pointers, so each type is looked up now; one that can
    // no longer be found is passed over.
    TType* type = addr->GetType(declaration);
    if (type != nullptr) RecalcSocketActivity(*type, addr->IDA, addr->IDS);
  }
}

void TMetaStructAlteration::BeginUnfinished() {
  // The test sees the depth before the increment, so a nested begin keeps what the outer step has
  // collected. Since the end leaves the list alone, its contents can be read until the next
  // outermost begin.
  if (UnfinishedDeep++ == 0) unfinished_.clear();
}

void TMetaStructAlteration::EndUnfinished() {
  // An unmatched end is ignored here, whereas UnlockActivity and EndConglomerate raise.
  if (UnfinishedDeep == 0) return;
  if (--UnfinishedDeep == 0)
    for (TSocket* socket : unfinished_) socket->isUnfinished = false;
}

void TMetaStructAlteration::AddUnfinished(TSocket& socket) {
  // A socket may be listed twice without harm: EndUnfinished merely clears its flag again, and
  // FreeSocket removes every occurrence.
  unfinished_.push_back(&socket);
  socket.isUnfinished = true;
}

void TMetaStructAlteration::FreeSocket(TSocket* socket) {
  if (socket == nullptr) return;
  // The list does not own its sockets; an entry left behind would make EndUnfinished write through
  // a freed pointer.
  unfinished_.erase(std::remove(unfinished_.begin(), unfinished_.end(), socket), unfinished_.end());
  delete socket;
}

// A nested open keeps the outer number. The first open after the session object was
// made (or after LastCID was 0) takes the largest CID of the declaration, so numbers
// handed out never collide with stored ones. A declaration that has types but no CIDs
// at all would get 1, which the stored entities could not be told apart from: refused.
void TMetaStructAlteration::BeginConglomerate(int32_t cid) {
  if (ConglomerateLockDeep > 0) {
    ++ConglomerateLockDeep;
    return;
  }
  TDeclaration& declaration = Decl();
  // Remembered before the next line may load LastCID from the declaration, so that a refused open
  // can put it back.
  const int32_t lastBefore = LastCID;
  if (LastCID == 0) LastCID = declaration.MaxCID();
  int32_t current = cid;
  // With a largest stored CID of 41 and cid 0, the new conglomerate gets 42 and LastCID becomes
  // 42. A nonzero cid is used as given and does not advance LastCID.
  if (current == 0) current = ++LastCID;
  // The test looks at the resulting number, so an explicit cid of 1 is refused as well once the
  // declaration has types. With an empty type table 1 is a valid first number.
  if (declaration.Types().Count() > 0 && current == 1) {
    // Nothing of the failed open stays: the depth, the current and the last number are
    // as before, so a repeated open fails the same way.
    LastCID = lastBefore;
    RaiseError("Отсутствие CID."_cp);
  }
  // The members that mark the conglomerate as open are set only after the check, so a raise leaves
  // InConglomerate() false.
  CurrentCID = current;
  ConglomerateLockDeep = 1;
}

void TMetaStructAlteration::EndConglomerate() {
  if (ConglomerateLockDeep == 0) RaiseError("ConglomerateLockDeep = 0");
  // LastCID is kept, so the next conglomerate opened with cid 0 continues the numbering: after 42
  // comes 43.
  if (--ConglomerateLockDeep == 0) CurrentCID = 0;
}

void TMetaStructAlteration::StampCID(TDeclEntity& entity) const {
  // The 0 given outside a conglomerate means that the entity belongs to none; DeleteConglomerate
  // returns at once for it, so such entities are not deleted as a group.
  entity.CID = InConglomerate() ? CurrentCID : 0;
}

// --- Types ------------------------------------------------------------------------------

namespace {

// Records a type's properties before a change. The merge needs them as the old values, because
// mode 3 copies only where the descendant still matches them.
std::unique_ptr<TTypeProps> SnapshotOf(const TType& type) {
  auto props = std::make_unique<TTypeProps>();
  props->ReadFrom(type);
  return props;
}

// The attribute a descendant should name for the base's attribute: its own slot under
// the same IDA when it has one, else the base's object.
TAttr* SameSlotAttr(const TType& descendant, const TAttr* baseAttr) {
  if (baseAttr == nullptr) return nullptr;
  const int32_t ida = baseAttr->IDA;
  // HasIDA comes first because the slot may lie beyond the descendant's own table. If base names
  // its attribute 7 and the descendant has a filled slot 7, the descendant's slot object is used,
  // which may be a redefined copy.
  if (descendant.HasIDA(ida) && !descendant.Attrs()->isHole(ida))
    return descendant.Attrs()->GetAttr(ida);
  return const_cast<TAttr*>(baseAttr);
}

}  // namespace

void TMetaStructAlteration::AddType(const TTypeProps& props, std::unique_ptr<TTypeAddr>* addr) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  auto type = std::make_unique<TType>(&declaration);
  // The record is applied before the type enters the table, so a failure here frees the type and
  // leaves the table untouched.
  props.ApplyTo(declaration, *type);
  const int32_t idt = declaration.Types().Add(type.get());
  // Ownership is given up only after Add has returned; until then an exception still frees the
  // type.
  TType& added = *type.release();
  StampCID(added);
  if (addr != nullptr) *addr = std::make_unique<TTypeAddr>(idt);
}

std::unique_ptr<TTypeAddr> TMetaStructAlteration::NewType(const TTypeProps& props) {
  std::unique_ptr<TTypeAddr> addr;
  AddType(props, &addr);
  return addr;
}

void TMetaStructAlteration::ChangeType(int32_t idt, const TTypeProps& props) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  TType& type = *declaration.GetType(idt);
  // An identical record ends the call here, without a walk through the descendants.
  if (!props.Changed(type)) return;
  // Must precede ApplyTo: afterwards the old values are gone and mode 3 could not tell inherited
  // values from ones set on the descendant itself.
  std::unique_ptr<TTypeProps> old = SnapshotOf(type);
  props.ApplyTo(declaration, type);
  PropagateTypeChange(type, *old);
}

void TMetaStructAlteration::InheritTypeProps(int32_t idt, int32_t ancestorIDT) {
  TDeclaration& declaration = Decl();
  TType& type = *declaration.GetType(idt);
  TType& ancestor = *declaration.GetType(ancestorIDT);
  std::unique_ptr<TTypeProps> ancestorNow = SnapshotOf(ancestor);
  std::unique_ptr<TTypeProps> before = SnapshotOf(type);
  bool changed = false;
  // The ancestor's present state serves as the old record too. Mode 3 then allows a copy only
  // where the type already equals the ancestor, which changes nothing, so only mode 1 properties
  // take effect. Mode index 1 is used whether or not the ancestor is the priority one.
  MergeTypeProps(ancestor, type, changed, 1, *ancestorNow);
  if (changed) PropagateTypeChange(type, *before);
}

void TMetaStructAlteration::PropagateTypeChange(TType& type, const TTypeProps& old) {
  for (TType* child : DirectDescendants(type)) {
    // Taken before the merge, since it becomes the old record for the child's own descendants.
    std::unique_ptr<TTypeProps> snapshot = SnapshotOf(*child);
    const int32_t modeIndex = child->PriorAncestor() == type.IDT ? 0 : 1;
    bool changed = false;
    MergeTypeProps(type, *child, changed, modeIndex, old);
    // A branch ends at the first type that took nothing. If a name in mode 3 goes from A to B, a
    // child still named A becomes B and passes it on; a child named C keeps its name, and unless
    // another property changed, the types below it are not visited through it.
    if (changed) PropagateTypeChange(*child, *snapshot);
  }
}

void TMetaStructAlteration::MergeTypeProps(TType& base, TType& descendant, bool& changed,
                                           int32_t modeIndex, const TTypeProps& old) {
  // Reset on entry, so the result describes this merge alone and callers may not use it to
  // accumulate over several.
  changed = false;
  const TMetaType& meta = propMan_->MetaType();
  // Whether the property may be copied: mode 1, or mode 3 while the descendant still has
  // the old value.
  auto allowed = [&](const TMetaProp* prop, bool equalsOld) {
    const uint8_t mode = prop->GetMode(modeIndex);
    return mode == 1 || (mode == 3 && equalsOld);
  };
  TType& d = descendant;
  // Each property must also differ from the base before it counts as a change; otherwise changed
  // would be set for equal values and the propagation would go on for nothing.
  if (allowed(meta.name, d.Name == old.Name) && d.Name != base.Name) {
    d.SetName(base.Name);
    changed = true;
  }
  if (allowed(meta.kind, d.Kind == old.Kind) && d.Kind != base.Kind) {
    d.Kind = base.Kind;
    changed = true;
  }
  if (allowed(meta.Exactness, d.Exactness == static_cast<uint16_t>(old.Exactness)) &&
      d.Exactness != base.Exactness) {
    d.Exactness = base.Exactness;
    changed = true;
  }
  if (allowed(meta.PriorAnc, d.PriorAnc == old.PriorAnc) && d.PriorAnc != base.PriorAnc) {
    d.PriorAnc = base.PriorAnc;
    changed = true;
  }
  if (allowed(meta.Icon, CellEqual(d.Icon(), old.GetIcon())) && !CellEqual(d.Icon(), base.Icon())) {
    d.SetIcon(CellCopy(base.Icon()));
    changed = true;
  }
  // Attributes are compared by IDA, not by pointer, because a redefined slot holds a different
  // object under the same number. When the numbers agree the descendant keeps its reference.
  if (allowed(meta.NameAttr, IDAOf(d.NameAttr) == old.NameAttr) &&
      IDAOf(d.NameAttr) != IDAOf(base.NameAttr)) {
    d.NameAttr = SameSlotAttr(d, base.NameAttr);
    changed = true;
  }
  if (allowed(meta.PrimaryAttr, IDAOf(d.PrimaryAttr) == old.PrimaryAttr) &&
      IDAOf(d.PrimaryAttr) != IDAOf(base.PrimaryAttr)) {
    d.PrimaryAttr = SameSlotAttr(d, base.PrimaryAttr);
    changed = true;
  }
  // The four form numbers share this rule; value is a reference into the descendant, so the
  // assignment changes the type directly.
  auto form = [&](const TMetaProp* prop, int32_t& value, int32_t oldValue, int32_t baseValue) {
    if (allowed(prop, value == oldValue) && value != baseValue) {
      value = baseValue;
      changed = true;
    }
  };
  form(meta.FormCreate, d.FormCreate, old.FormCreate, base.FormCreate);
  form(meta.FormModify, d.FormModify, old.FormModify, base.FormModify);
  form(meta.FormList, d.FormList, old.FormList, base.FormList);
  form(meta.FormSelect, d.FormSelect, old.FormSelect, base.FormSelect);
  if (allowed(meta.IOMask, d.IOMask == old.IOMask) && d.IOMask != base.IOMask) {
    d.IOMask = base.IOMask;
    changed = true;
  }
  if (allowed(meta.Task, d.Task == old.Task) && d.Task != base.Task) {
    d.Task = base.Task;
    changed = true;
  }
  if (allowed(meta.GUID, d.GUID == old.GUID) && d.GUID != base.GUID) {
    d.SetGUID(base.GUID);
    changed = true;
  }
}

// --- Deletion -------------------------------------------------------------------------------

void TMetaStructAlteration::DeleteType(TType& type) {
  CheckOpen();
  if (type.isStandard()) RaiseError("запрещено удалять стандартные типы"_cp);
  if (type.isDeleted) return;
  // Set before any recursion: a conglomerate that leads back to this type then stops at the check
  // above. DeleteAttr also relies on it, since it refuses standard attributes while their type is
  // alive.
  type.SetDeleted(true);
  // A type is never left without its deleted ancestor.
  TType* child = nullptr;
  while (type.NextChild(child)) DeleteType(*child);
  int32_t ida = 0;
  while (type.NextAttrIDA(ida)) {
    // Inherited slots are passed over because their object belongs to an ancestor, which may stay
    // alive.
    const uint8_t state = type.Attrs()->GetState(ida);
    if (state == amrsBase || state == amrsRedefined) DeleteAttr(type, ida);
  }
  DeleteConglomerate(type.CID);
}

void TMetaStructAlteration::DeleteAttr(TType& type, int32_t ida) {
  CheckOpen();
  TAttrs& attrs = *type.Attrs();
  if (!attrs.HasIDA(ida) || attrs.isHole(ida)) return;
  const uint8_t state = attrs.GetState(ida);
  // A redefined copy that another live ancestor still provides stays alive.
  int32_t count = 0;
  // Example: a type redefines attribute 5 and inherits from A and B, which both have it. When A's
  // attribute is deleted, A's flag is already set and only B is counted, so count is 1 and the
  // copy survives. Once B's goes too, count is 0 and the copy is deleted.
  if (state == amrsRedefined) {
    TType* ancestor = nullptr;
    while (type.NextAncestorWithAttr(ancestor, ida))
      if (!ancestor->Attrs()->GetAttr(ida)->isDeleted) ++count;
  }
  if (type.isStandardAttr(ida) && !type.isDeleted)
    RaiseError("стандартные атрибуты можно удалять только в удаленном типе"_cp);
  // An inherited slot skips this block but still reaches the loop over the descendants, since a
  // type further down may hold its own redefined copy.
  if (state == amrsBase || state == amrsRedefined) {
    TAttr& attr = *attrs.GetAttr(ida);
    if (attr.isDeleted) return;
    if (count == 0) attr.SetDeleted(true);
    // The sockets declared in this slot are deleted even when count keeps the attribute itself
    // alive; inherited socket records are left to their owner.
    int32_t ids = 0;
    while (attr.NextSocketIDS(ids, 0))
      if (attr.Sockets()->GetState(ids) == srsBase) DeleteSocket(type, ida, ids, false);
    if (count == 0) DeleteConglomerate(attr.CID);
  }
  for (TType* child : DirectDescendants(type)) DeleteAttr(*child, ida);
}

void TMetaStructAlteration::DeleteSocket(TType& type, int32_t ida, int32_t ids, bool noCascade) {
  CheckOpen();
  TAttrs& attrs = *type.Attrs();
  if (!attrs.HasIDA(ida) || attrs.isHole(ida)) return;
  TSockets& sockets = *attrs.GetAttr(ida)->Sockets();
  // Only the slot that declares the socket may delete it; a call that arrives through an inherited
  // record does nothing.
  if (!sockets.HasIDS(ids) || sockets.GetState(ids) != srsBase) return;
  TSocket* socket = sockets.GetSocket(ids);
  if (socket == nullptr || socket->isDeleted) return;
  // Flagged before the cascade, so a conglomerate containing this same socket does not process it
  // again.
  socket->SetDeleted(true);
  if (!noCascade) DeleteConglomerate(socket->CID);
}

// Each type is taken afresh from the table, so types deleted meanwhile are skipped; the
// mutual recursion of the deletions ends because each stops at a deleted entity.
void TMetaStructAlteration::DeleteConglomerate(int32_t cid) {
  // Entities made outside a conglomerate carry 0, so searching for 0 would match and delete all of
  // them.
  if (cid == 0) return;
  TDeclaration& declaration = Decl();
  TType* type = nullptr;
  while (declaration.NextType(type)) {
    if (type->CID == cid) DeleteType(*type);
    int32_t ida = 0;
    while (type->NextAttrIDA(ida)) {
      TAttr& attr = *type->Attrs()->GetAttr(ida);
      // An inherited slot shows its ancestor's object and so the same CID. The repeated calls are
      // harmless, because DeleteAttr stops at an owned attribute that is already deleted.
      if (attr.CID == cid) DeleteAttr(*type, ida);
      int32_t ids = 0;
      while (attr.NextSocketIDS(ids, 0))
        if (attr.Sockets()->GetSocket(ids)->CID == cid) DeleteSocket(*type, ida, ids, false);
    }
  }
}

void TMetaStructAlteration::DeleteRole(TRoleEntity& role) {
  CheckOpen();
  if (role.isDeleted) return;
  // The cascade runs one way: the conglomerate search covers types, attributes and sockets but no
  // roles, so deleting one of those does not delete a role with the same CID.
  role.SetDeleted(true);
  DeleteConglomerate(role.CID);
}

void TMetaStructAlteration::MarkDeleted(TDeclEntity* entity) {
  if (entity != nullptr) entity->SetDeleted(true);
}

// --- Roles ----------------------------------------------------------------------------------

void TMetaStructAlteration::AddRole(const TRoleProps& props, std::unique_ptr<TRoleAddr>* addr) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  auto role = std::make_unique<TRoleEntity>(&declaration);
  props.ApplyTo(declaration, *role);
  // Same order as in AddType: the table takes the role first, then the pointer is released and
  // stamped with the current conglomerate.
  const int32_t roleID = declaration.Roles().Add(role.get());
  StampCID(*role.release());
  if (addr != nullptr) *addr = std::make_unique<TRoleAddr>(roleID);
}

void TMetaStructAlteration::ChangeRole(int32_t roleID, const TRoleProps& props) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  TRoleEntity& role = *declaration.Roles().GetRole(roleID);
  // Unlike ChangeType, nothing is carried on to other entities, so no snapshot is needed.
  if (props.Changed(role)) props.ApplyTo(declaration, role);
}

// --- Atom classes ----------------------------------------------------------------------

const TAtomClass* TMetaStructAlteration::AtomClassOfType(const TDeclaration& declaration,
                                                         int32_t idt) {
  const TTypes& types = declaration.Types();
  const TType* type = declaration.TypeOrNil(idt);
  if (type == nullptr) return nullptr;
  struct TRow {
    int32_t IDT;
    // A reference to the static class object, so the address returned below stays valid after the
    // local table is gone.
    const TAtomClass& Class;
  };
  const TRow rows[] = {
      {4, TAtomLogic::StaticClass()},       {5, TAtomChar::StaticClass()},
      {6, TAtomOperation::StaticClass()},   {7, TAtomDayOfWeek::StaticClass()},
      {8, TAtomMonthOfYear::StaticClass()}, {10, TAtomString::StaticClass()},
      {11, TAtomDate::StaticClass()},       {12, TAtomTime::StaticClass()},
      {13, TAtomEvent::StaticClass()},      {14, TAtomFloat::StaticClass()},
  };
  // The first matching row wins, so the row order decides for a type that inherits from several of
  // these. HasIDT guards GetType for a declaration that lacks one of the numbers.
  for (const TRow& row : rows)
    if (types.HasIDT(row.IDT) && type->GetISA(types.GetType(row.IDT))) return &row.Class;
  // This type is found by GUID instead of a fixed IDT, and is tried only after the table has given
  // no match.
  const TType* external = types.FindByGUID(kExternalTypeGUID);
  if (external != nullptr && type->GetISA(external)) return &TAtomExternal::StaticClass();
  return nullptr;
}

}  // namespace zn
