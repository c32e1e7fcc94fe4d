/*
 * Wraps the metadata records of types, attributes and sockets in shared entities that stay usable
 * when the current declaration is replaced. An entity keeps its id, a raw record pointer and the
 * serial of the declaration that pointer came from; Decl() goes through Bound(), which finds the
 * record again by id once the serials differ. Types make their attributes, and attributes their
 * sockets, on first demand and cache them under the access object's lock. Children hold their
 * parents strongly, so these caches form reference cycles that last until DropCachesLocked() runs.
 * Changes to the metadata go through the meta constructor, not through the records.
 */
#include "objectmodel/access/omEntities.h"

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

namespace {

// The cached entity of slot id (from 1), or nil; the lock is held.
template <typename T>
std::shared_ptr<T> CachedLocked(const std::vector<std::shared_ptr<T>>& cache, int32_t id) {
  // A cache grows only when something is stored, so an id beyond its end is an ordinary miss, like
  // an empty slot; the caller then makes the entity.
  if (id < 1 || id > static_cast<int32_t>(cache.size())) return nullptr;
  return cache[static_cast<size_t>(id - 1)];
}

// Stores the entity in slot id unless another thread stored one meanwhile; answers the
// cached one. The lock is held.
template <typename T>
std::shared_ptr<T> StoreLocked(std::vector<std::shared_ptr<T>>& cache, int32_t id,
                               std::shared_ptr<T> entity) {
  // Needs id >= 1, which the callers check first. Storing id 5 in an empty cache makes five slots,
  // the first four empty until their ids are asked for.
  if (static_cast<int32_t>(cache.size()) < id) cache.resize(static_cast<size_t>(id));
  std::shared_ptr<T>& slot = cache[static_cast<size_t>(id - 1)];
  // The first entity stored wins, so two threads that made the same one at once both leave with a
  // single shared entity and the later copy is dropped.
  if (!slot) slot = std::move(entity);
  return slot;
}

// The pointer reaches into the type's own Name, so it may be used only while that record lives.
const char* NameOf(const TType* type) { return type ? type->Name.c_str() : ""; }

// The serial of the declaration an entity's record is in; 0 for a record outside one.
uint64_t SerialOf(const TDeclEntity* record) {
  // An entity that starts with 0 differs from a declaration with a nonzero serial, so its first
  // Bound() looks the record up by id instead of using the pointer it was given.
  return record != nullptr && record->Declaration() != nullptr ? record->Declaration()->Serial()
                                                               : 0;
}
int32_t IdtOf(const TType* type) { return type ? type->IDT : 0; }

}  // namespace

// --- TOMEntity -------------------------------------------------------------------------

TOMEntity::~TOMEntity() = default;

void TOMEntity::SaveToMaker(TObjMaker& maker) { TComponentSaver::SaveObject(*this, maker); }
void TOMEntity::LoadFromMaker(TObjMaker& maker) { TComponentSaver::LoadObject(*this, maker); }
std::string TOMEntity::GetText() const { return std::string(ClassName()); }

std::string EntityText(const TOMEntity* entity) { return entity ? entity->GetText() : "[nil]"; }

// --- TOMType ---------------------------------------------------------------------------

TOMType::TOMType(TOMGlobal& global, TType* decl, int32_t idt)
    : global_(global), decl_(decl), serial_(SerialOf(decl)) {
  Id = idt;
}

TType* TOMType::Decl() const {
  // Never answers nil, which lets callers dereference the result at once. Code that must cope with
  // a vanished type, such as IsDeleted() and Refresh(), asks Bound() instead.
  if (TType* type = Bound()) return type;
  RaiseErrorFmt("Тип IDT=%d отсутствует в текущих метаданных"_cp, {Id});
}

TType* TOMType::Bound() const {
  const TDeclaration* declaration = global_.GetDeclaration();
  if (declaration == nullptr) return nullptr;
  // The acquire pairs with the release store below: a thread that sees the new serial also sees
  // the record pointer stored before it.
  if (serial_.load(std::memory_order_acquire) == declaration->Serial())
    return decl_.load(std::memory_order_relaxed);
  // When the id is missing, the old pointer and serial stay as they were, so the next call finds
  // the serials unequal and searches again.
  TType* type = declaration->Types().HasIDT(Id) ? declaration->GetType(Id) : nullptr;
  if (type == nullptr) return nullptr;
  decl_.store(type, std::memory_order_relaxed);
  // Must stay after the store of the pointer; in the other order a thread could match the new
  // serial and still take the record of the former declaration.
  serial_.store(declaration->Serial(), std::memory_order_release);
  return type;
}

TOMAddr& TOMType::CreateAddr() {
  if (!Addr) Addr = std::make_unique<TOMTypeAddr>(Id);
  return *Addr;
}

// A type the current declaration has no longer is gone: deleted.
bool TOMType::IsDeleted() const {
  const TType* type = Bound();
  return type == nullptr || type->isDeleted;
}
// Unlike IsDeleted(), this raises for a type the current metadata lack.
bool TOMType::IsHidden() const { return Decl()->isHidden; }

std::string TOMType::GetText() const { return Format("Type=%s(%d)", {Decl()->Name, Id}); }

void TOMType::Refresh() {
  // Tested first because AttrCount() goes through Decl(), which would raise for a vanished type.
  // The loop also makes attributes not cached yet, and holes give nil and are passed over.
  if (Bound() == nullptr) return;
  for (int32_t ida = 1; ida <= AttrCount(); ++ida)
    if (std::shared_ptr<TOMAttr> attr = GetAttr(ida)) attr->Refresh();
  // Forms keep the entity's Refresh, which does nothing: their list stays as it is.
}

void TOMType::Delete() {
  std::unique_ptr<TVType> virtualType = TVType::CreateById(global_.MetaConstructor(), true, Id);
  // The entity and its caches are left alone; IsDeleted() consults the record at each call and so
  // needs no update here.
  virtualType->Delete();
}

int32_t TOMType::AttrCount() const { return Decl()->AttrCount(); }

std::shared_ptr<TOMAttr> TOMType::GetAttr(int32_t ida) {
  {
    // A cached attribute is answered without asking the declaration, so it may be one the current
    // metadata lack; its IsDeleted() is then true and its Decl() raises.
    std::lock_guard guard(global_.CacheLock());
    if (std::shared_ptr<TOMAttr> cached = CachedLocked(attrCache_, ida)) return cached;
  }
  const TType* type = Decl();
  // Ids run from 1 to AttrCount(), with holes between them; both an id outside the range and a
  // hole give nil rather than an error.
  if (ida < 1 || ida > type->AttrCount() || type->Attrs()->isHole(ida)) return nullptr;
  TAttr* attr = type->Attrs()->GetAttr(ida);
  if (attr == nullptr) return nullptr;
  // The target is looked up without the lock: it takes the lock itself.
  const TType* refType = attr->GetRefType();
  std::shared_ptr<TOMType> target = refType ? global_.GetType(refType->IDT) : nullptr;
  // shared_from_this() requires that this type is already owned by a shared_ptr. The new attribute
  // holds the type, and the type's cache will hold the attribute.
  auto made = std::make_shared<TOMAttr>(
      attr, ida, std::static_pointer_cast<TOMType>(shared_from_this()), std::move(target));
  std::lock_guard guard(global_.CacheLock());
  // The lock was free while the attribute was being made, so the slot may be filled by now; the
  // answer is whatever StoreLocked() finds there, not necessarily the one made here.
  return StoreLocked(attrCache_, ida, std::move(made));
}

bool TOMType::NextAttr(std::shared_ptr<TOMAttr>& attr) {
  // Start with nil and pass the last answer back in to go on; at the end the argument is nil
  // again. The search resumes after the given IDA, and ids for which GetAttr() has no entity are
  // skipped.
  int32_t ida = attr ? attr->Id : 0;
  while (Decl()->NextAttrIDA(ida)) {
    if ((attr = GetAttr(ida))) return true;
  }
  attr = nullptr;
  return false;
}

std::shared_ptr<TOMType> TOMType::GetMainParent() {
  const TType* type = Decl();
  const TTypeList& ancestors = type->Ancestors();
  if (ancestors.isEmpty()) return nullptr;
  int32_t idt = type->PriorAncestor();
  // PriorAncestor() decides when it is not 0, else the first ancestor does. With ancestors 12 and
  // 30, a prior of 30 gives type 30 and a prior of 0 gives type 12.
  if (idt == 0 && ancestors.GetItem(1) != nullptr) idt = ancestors.GetItem(1)->IDT;
  return global_.GetType(idt);
}

bool TOMType::NextDescendant(std::shared_ptr<TOMType>& type) {
  // The record is taken before the argument is cleared, as it marks where the walk goes on.
  // Children without an entity are passed over; nil starts from the first child.
  TType* child = type ? type->Decl() : nullptr;
  type = nullptr;
  const TType* self = Decl();
  while (self->NextChild(child))
    if ((type = global_.GetType(child->IDT))) return true;
  return false;
}

bool TOMType::HasDescendants() {
  std::shared_ptr<TOMType> first;
  return NextDescendant(first);
}

bool TOMType::HasEVisibilityAttr() {
  for (std::shared_ptr<TOMAttr> attr; NextAttr(attr);)
    if (attr->Decl()->EVisibility == 1) return true;
  return false;
}

std::shared_ptr<TOMAttr> TOMType::FindHolderAttr(const TOMType& type) {
  for (std::shared_ptr<TOMAttr> attr; NextAttr(attr);) {
    if (!attr->IsObjectAttr() || attr->IsSortingAttr() || attr->Target() == nullptr) continue;
    // The given type must be a kind of the attribute's target: for a type Employee descending from
    // Person, an attribute targeting Person is found. FindAttrReferringTo() tests the opposite
    // direction.
    if (type.Decl()->GetISA(attr->Target()->Decl())) return attr;
  }
  return nullptr;
}

std::shared_ptr<TOMAttr> TOMType::FindAttrReferringTo(const TOMType& type) {
  for (std::shared_ptr<TOMAttr> attr; NextAttr(attr);) {
    if (!attr->IsObjectAttr() || attr->IsDeleted() || attr->Target() == nullptr) continue;
    // Here the target must be a kind of the given type: asked for Person, it finds an attribute
    // targeting its descendant Employee.
    if (attr->Target()->Decl()->GetISA(type.Decl())) return attr;
  }
  return nullptr;
}

std::shared_ptr<TOMAttr> TOMType::GetSuperObjectAttr() {
  // The record only tells whether there is such an attribute; the entity itself is fetched by the
  // fixed IDA 4.
  return Decl()->SuperObjectAttr() != nullptr ? GetAttr(4) : nullptr;
}

bool TOMType::IsNonStringScalar() const {
  const TType* type = Decl();
  if (type->Kind != tkUnbounded) return false;
  TDeclaration* declaration = global_.GetDeclaration();
  const TType* string = declaration ? declaration->Types().StringType() : nullptr;
  // If the declaration names no string type, every tkUnbounded type counts as non-string.
  return string == nullptr || !type->GetISA(string);
}

void TOMType::DropCachesLocked() {
  // The caller holds the cache lock. Sockets go first: an attribute and its cached sockets hold
  // each other, so clearing only the attribute cache would leave those pairs alive for good.
  for (std::shared_ptr<TOMAttr>& attr : attrCache_)
    if (attr) attr->DropCachesLocked();
  // The released attributes give up their references to this type, so the caller must hold one of
  // its own for the whole call.
  attrCache_.clear();
  // The forms hold their owner type: letting them go breaks the cycle.
  forms_.reset();
  formTypeDecl_.reset();
}

// --- TOMAttr ---------------------------------------------------------------------------

TOMAttr::TOMAttr(TAttr* decl, int32_t ida, std::shared_ptr<TOMType> owner,
                 std::shared_ptr<TOMType> target)
    : decl_(decl), serial_(SerialOf(decl)), owner_(std::move(owner)), target_(std::move(target)) {
  Id = ida;
}

TAttr* TOMAttr::Decl() const {
  if (TAttr* attr = Bound()) return attr;
  RaiseErrorFmt("Атрибут IDA=%d типа IDT=%d отсутствует в текущих метаданных"_cp,
                {Id, owner_->Id});
}

TAttr* TOMAttr::Bound() const {
  const TDeclaration* declaration = owner_->Global().GetDeclaration();
  if (declaration == nullptr) return nullptr;
  if (serial_.load(std::memory_order_acquire) == declaration->Serial())
    return decl_.load(std::memory_order_relaxed);
  // The owner is rebound first, then the attribute is found in it by id. If the serial moves from
  // 7 to 8, the first call brings both to 8 and later calls return at the comparison above.
  const TType* type = owner_->Bound();
  if (type == nullptr || !type->HasIDA(Id) || type->Attrs()->isHole(Id)) return nullptr;
  TAttr* attr = type->Attrs()->GetAttr(Id);
  if (attr == nullptr) return nullptr;
  decl_.store(attr, std::memory_order_relaxed);
  serial_.store(declaration->Serial(), std::memory_order_release);
  return attr;
}

TOMAddr& TOMAttr::CreateAddr() {
  if (!Addr) Addr = std::make_unique<TOMAttrAddr>(owner_->Id, 0, Id);
  return *Addr;
}

bool TOMAttr::IsDeleted() const {
  const TAttr* attr = Bound();
  return attr == nullptr || attr->isDeleted;
}
// Sorting attributes count as hidden even when their own flag is not set.
bool TOMAttr::IsHidden() const { return Decl()->isHidden || IsSortingAttr(); }

std::string TOMAttr::GetText() const {
  std::string flags;
  // At most one flag is set, since a reference cannot be both direct and inverse. A result looks
  // like "Attr=Order(12).Client(7), ValT=Person(30), [IsDirect]"; without a target the middle part
  // is "ValT=(0)".
  if (IsObjectRef()) flags = "IsDirect";
  if (IsObjectList()) flags += flags.empty() ? "IsBackward" : ", IsBackward";
  const TType* target = target_ ? target_->Decl() : nullptr;
  return Format("Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]",
                {owner_->Decl()->Name, owner_->Id, Decl()->Name, Id, NameOf(target),
                 IdtOf(target), flags});
}

void TOMAttr::Refresh() {
  if (Bound() == nullptr) return;
  for (int32_t ids = 1; ids <= SocketCount(); ++ids)
    if (std::shared_ptr<TOMSocket> socket = GetSocket(ids)) socket->Refresh();
}

void TOMAttr::Delete() {
  std::unique_ptr<TVAttr> virtualAttr =
      TVAttr::CreateByAddr(owner_->global_.MetaConstructor(), true, ToMetaAddr());
  virtualAttr->Delete();
}

bool TOMAttr::IsObjectAttr() const { return TMetaConstructor::GetRefRole(Decl()) == rrBase; }
bool TOMAttr::IsSortingAttr() const { return TMetaConstructor::GetRefRole(Decl()) == rrSorting; }
// For an attribute of role rrBase the inverse flag decides between this and IsObjectList(), so
// exactly one holds; for other roles, sorting included, neither does.
bool TOMAttr::IsObjectRef() const {
  return IsObjectAttr() && !TMetaConstructor::GetRefInverse(Decl());
}
bool TOMAttr::IsObjectList() const {
  return IsObjectAttr() && TMetaConstructor::GetRefInverse(Decl());
}
bool TOMAttr::IsInherited() const {
  const TAttrs& attrs = *owner_->Decl()->Attrs();
  return attrs.HasIDA(Id) && attrs.GetState(Id) == amrsInherited;
}

std::unique_ptr<TAttrAddr> TOMAttr::ToMetaAddr() const {
  return std::make_unique<TAttrAddr>(owner_->Id, Id);
}

TRefRole TOMAttr::GetRefRole() const { return TMetaConstructor::GetRefRole(Decl()); }
TRelKind TOMAttr::GetRelKind() const { return TMetaConstructor::GetRefKind(Decl()); }

std::shared_ptr<TOMAttr> TOMAttr::GetInverseAttr() {
  TMetaConstructor* constructor = owner_->global_.MetaConstructor();
  if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
  const int32_t inverse = constructor->GetOppositeAttrIdByIdt(owner_->Id, Id);
  // The opposite id is looked up in the target type: if attribute 7 of type 12 targets type 30 and
  // its opposite is 9, the answer is attribute 9 of type 30. Id 0 means there is no opposite.
  return inverse != 0 && target_ ? target_->GetAttr(inverse) : nullptr;
}

std::shared_ptr<TOMAttr> TOMAttr::GetListSideAttr() {
  if (IsAtomAttr()) return nullptr;
  // The direct attribute of a pair is answered from either end: a direct one gives itself, an
  // inverse one its opposite, and an atom attribute nil.
  if (IsObjectRef()) return std::static_pointer_cast<TOMAttr>(shared_from_this());
  return GetInverseAttr();
}

bool TOMAttr::IsSelfRelation() {
  std::shared_ptr<TOMAttr> inverse = GetInverseAttr();
  // Types are compared by IDT, so a pair between a type and its ancestor is not a self relation.
  return inverse && inverse->Owner().Id == owner_->Id;
}

bool TOMAttr::IsComputed() const {
  TSessionContext* context = CurrentSessionContext();
  if (context == nullptr) RaiseError("Нет контекста сессии"_cp);
  // The cast is to a reference, so a data engine of another class raises std::bad_cast here
  // instead of giving a false answer.
  auto& engine = dynamic_cast<TDataEngineImpl&>(context->DataEngine());
  return engine.HasActiveSource(nullptr, *Decl(), ifkCalculate, 0);
}

bool TOMAttr::IsSelectableRef() const {
  const TPhysics physics = UnpackPhysics(Decl()->Physic);
  // The target is tested before its record is asked for, so an attribute without one is simply not
  // selectable.
  return target_ && target_->Decl()->isClass() && physics.ListKind == 0 && !physics.Fourth;
}

bool TOMAttr::IsOuterSingleRef() const {
  return IsSelectableRef() && UnpackPhysics(Decl()->Physic).IsOuter;
}

bool TOMAttr::IsOrdinaryAttr() const {
  const TAttr* attr = Decl();
  return !attr->isSelfAttr() && !attr->isTypeAttr() && !attr->isDeletedAttr();
}

bool TOMAttr::IsServiceAttr() const {
  const TAttr* attr = Decl();
  // Not the complement of IsOrdinaryAttr(): an attribute for which only isSuperClassValue() holds
  // is both ordinary and service.
  return attr->isSelfAttr() || attr->isSuperClassValue() || attr->isDeletedAttr() ||
         attr->isTypeAttr();
}

std::string TOMAttr::GetIOMask() const {
  const TAttr* attr = Decl();
  // The attribute's own mask wins; the target type's is used only when it is empty, and may be
  // empty as well.
  if (!attr->IOMask.empty() || !target_) return attr->IOMask;
  return target_->Decl()->IOMask;
}

std::unique_ptr<TFuncPnt> TOMAttr::CreateFuncPnt(uint8_t kind, int32_t element) const {
  return std::make_unique<TFuncPnt>(owner_->Decl(), Decl(), kind, element);
}

int32_t TOMAttr::SocketCount() const { return Decl()->SocketCount(); }

std::shared_ptr<TOMSocket> TOMAttr::GetSocket(int32_t ids) {
  // Looked up before the lock: a record of a replaced declaration is found again
  // through the owner, which takes the access object's declaration.
  const TAttr* attr = Decl();
  std::mutex& lock = owner_->global_.CacheLock();
  // Held from the look-up to the store, so no second check for a rival is needed. Nothing in this
  // stretch may call GetAttr() or GetSocket(): they lock the same mutex, which is not recursive.
  std::lock_guard guard(lock);
  if (std::shared_ptr<TOMSocket> cached = CachedLocked(socketCache_, ids)) return cached;
  if (ids < 1 || ids > attr->SocketCount() || attr->Sockets()->GetState(ids) == srsHole)
    return nullptr;
  TSocket* socket = attr->Sockets()->GetSocket(ids);
  if (socket == nullptr) return nullptr;
  auto made = std::make_shared<TOMSocket>(
      socket, ids, std::static_pointer_cast<TOMAttr>(shared_from_this()));
  return StoreLocked(socketCache_, ids, std::move(made));
}

bool TOMAttr::NextSocket(std::shared_ptr<TOMSocket>& socket) {
  int32_t ids = socket ? socket->Id : 0;
  // Follows the protocol of TOMType::NextAttr(): nil starts the walk, holes are skipped, and the
  // end leaves nil.
  while (Decl()->NextSocketIDS(ids, 0)) {
    if ((socket = GetSocket(ids))) return true;
  }
  socket = nullptr;
  return false;
}

void TOMAttr::DropCachesLocked() { socketCache_.clear(); }

// --- TOMSocket -------------------------------------------------------------------------

TOMSocket::TOMSocket(TSocket* decl, int32_t ids, std::shared_ptr<TOMAttr> attr)
    : decl_(decl), serial_(SerialOf(decl)), attr_(std::move(attr)) {
  Id = ids;
}

TSocket* TOMSocket::Decl() const {
  if (TSocket* socket = Bound()) return socket;
  RaiseErrorFmt("Сокет IDS=%d атрибута IDA=%d типа IDT=%d отсутствует в текущих метаданных"_cp,
                {Id, attr_->Id, attr_->Owner().Id});
}

TSocket* TOMSocket::Bound() const {
  const TDeclaration* declaration = attr_->Owner().Global().GetDeclaration();
  if (declaration == nullptr) return nullptr;
  if (serial_.load(std::memory_order_acquire) == declaration->Serial())
    return decl_.load(std::memory_order_relaxed);
  // Rebinding climbs from socket to attribute to type, each level comparing its own serial, so a
  // level that is already current ends the climb.
  const TAttr* attr = attr_->Bound();
  if (attr == nullptr || !attr->HasIDS(Id) || attr->Sockets()->GetState(Id) == srsHole)
    return nullptr;
  TSocket* socket = attr->Sockets()->GetSocket(Id);
  if (socket == nullptr) return nullptr;
  decl_.store(socket, std::memory_order_relaxed);
  serial_.store(declaration->Serial(), std::memory_order_release);
  return socket;
}

TOMAddr& TOMSocket::CreateAddr() {
  // The order here is type, socket, attribute, whereas ToMetaAddr() passes type, attribute,
  // socket.
  if (!Addr) Addr = std::make_unique<TOMSocketAddr>(attr_->Owner().Id, Id, attr_->Id);
  return *Addr;
}

bool TOMSocket::IsDeleted() const {
  const TSocket* socket = Bound();
  return socket == nullptr || socket->isDeleted;
}
bool TOMSocket::IsHidden() const { return Decl()->isHidden; }

// Only rebinds the record; a socket that has vanished is passed over without an error.
void TOMSocket::Refresh() { Bound(); }

bool TOMSocket::IsInherited() const {
  const TSockets& sockets = *attr_->Decl()->Sockets();
  // In an inherited attribute every socket counts as inherited, whatever its own state.
  return attr_->IsInherited() || (sockets.HasIDS(Id) && sockets.GetState(Id) == srsInherited);
}

std::unique_ptr<TSocketAddr> TOMSocket::ToMetaAddr() const {
  return std::make_unique<TSocketAddr>(attr_->Owner().Id, attr_->Id, Id);
}

void TOMSocket::Delete() {
  TMetaConstructor* constructor = attr_->Owner().global_.MetaConstructor();
  if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
  // An inherited socket is only set passive for the type that owns this attribute entity;
  // DeleteSource() is reserved for sockets that belong to the type itself.
  if (IsInherited()) {
    constructor->Alteration->SetSourcePassive(*attr_->Owner().Decl(), attr_->Id, Id, true, true);
    return;
  }
  constructor->DeleteSource(*ToMetaAddr());
}

}  // namespace zn
