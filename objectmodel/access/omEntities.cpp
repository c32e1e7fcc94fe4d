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
  if (id < 1 || id > static_cast<int32_t>(cache.size())) return nullptr;
  return cache[static_cast<size_t>(id - 1)];
}

// Stores the entity in slot id unless another thread stored one meanwhile; answers the
// cached one. The lock is held.
template <typename T>
std::shared_ptr<T> StoreLocked(std::vector<std::shared_ptr<T>>& cache, int32_t id,
                               std::shared_ptr<T> entity) {
  if (static_cast<int32_t>(cache.size()) < id) cache.resize(static_cast<size_t>(id));
  std::shared_ptr<T>& slot = cache[static_cast<size_t>(id - 1)];
  if (!slot) slot = std::move(entity);
  return slot;
}

const char* NameOf(const TType* type) { return type ? type->Name.c_str() : ""; }
int32_t IdtOf(const TType* type) { return type ? type->IDT : 0; }

}  // namespace

// --- TOMEntity -------------------------------------------------------------------------

TOMEntity::~TOMEntity() = default;

void TOMEntity::SaveToMaker(TObjMaker& maker) { TComponentSaver::SaveObject(*this, maker); }
void TOMEntity::LoadFromMaker(TObjMaker& maker) { TComponentSaver::LoadObject(*this, maker); }
std::string TOMEntity::GetText() const { return std::string(ClassName()); }

std::string EntityText(const TOMEntity* entity) { return entity ? entity->GetText() : "[nil]"; }

// --- TOMType ---------------------------------------------------------------------------

TOMType::TOMType(TOMGlobal& global, TType* decl, int32_t idt) : global_(global), decl_(decl) {
  Id = idt;
}

TOMAddr& TOMType::CreateAddr() {
  if (!Addr) Addr = std::make_unique<TOMTypeAddr>(Id);
  return *Addr;
}

bool TOMType::IsDeleted() const { return decl_->isDeleted; }
bool TOMType::IsHidden() const { return decl_->isHidden; }

std::string TOMType::GetText() const { return Format("Type=%s(%d)", {decl_->Name, Id}); }

void TOMType::Refresh() {
  TDeclaration* declaration = global_.GetDeclaration();
  if (declaration == nullptr || declaration->GetType(Id) == nullptr) return;
  decl_ = declaration->GetType(Id);
  for (int32_t ida = 1; ida <= AttrCount(); ++ida)
    if (std::shared_ptr<TOMAttr> attr = GetAttr(ida)) attr->Refresh();
  // Forms keep the entity's Refresh, which does nothing: their list stays as it is.
}

void TOMType::Delete() {
  std::unique_ptr<TVType> virtualType = TVType::CreateById(global_.MetaConstructor(), true, Id);
  virtualType->Delete();
}

int32_t TOMType::AttrCount() const { return decl_->AttrCount(); }

std::shared_ptr<TOMAttr> TOMType::GetAttr(int32_t ida) {
  {
    std::lock_guard guard(global_.CacheLock());
    if (std::shared_ptr<TOMAttr> cached = CachedLocked(attrCache_, ida)) return cached;
  }
  if (ida < 1 || ida > decl_->AttrCount() || decl_->Attrs()->isHole(ida)) return nullptr;
  TAttr* attr = decl_->Attrs()->GetAttr(ida);
  if (attr == nullptr) return nullptr;
  // The target is looked up without the lock: it takes the lock itself.
  const TType* refType = attr->GetRefType();
  std::shared_ptr<TOMType> target = refType ? global_.GetType(refType->IDT) : nullptr;
  auto made = std::make_shared<TOMAttr>(
      attr, ida, std::static_pointer_cast<TOMType>(shared_from_this()), std::move(target));
  std::lock_guard guard(global_.CacheLock());
  return StoreLocked(attrCache_, ida, std::move(made));
}

bool TOMType::NextAttr(std::shared_ptr<TOMAttr>& attr) {
  int32_t ida = attr ? attr->Id : 0;
  while (decl_->NextAttrIDA(ida)) {
    if ((attr = GetAttr(ida))) return true;
  }
  attr = nullptr;
  return false;
}

std::shared_ptr<TOMType> TOMType::GetMainParent() {
  const TTypeList& ancestors = decl_->Ancestors();
  if (ancestors.isEmpty()) return nullptr;
  int32_t idt = decl_->PriorAncestor();
  if (idt == 0 && ancestors.GetItem(1) != nullptr) idt = ancestors.GetItem(1)->IDT;
  return global_.GetType(idt);
}

bool TOMType::NextDescendant(std::shared_ptr<TOMType>& type) {
  TType* child = type ? type->Decl() : nullptr;
  type = nullptr;
  while (decl_->NextChild(child))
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
    if (type.Decl()->GetISA(attr->Target()->Decl())) return attr;
  }
  return nullptr;
}

std::shared_ptr<TOMAttr> TOMType::FindAttrReferringTo(const TOMType& type) {
  for (std::shared_ptr<TOMAttr> attr; NextAttr(attr);) {
    if (!attr->IsObjectAttr() || attr->IsDeleted() || attr->Target() == nullptr) continue;
    if (attr->Target()->Decl()->GetISA(type.Decl())) return attr;
  }
  return nullptr;
}

std::shared_ptr<TOMAttr> TOMType::GetSuperObjectAttr() {
  return decl_->SuperObjectAttr() != nullptr ? GetAttr(4) : nullptr;
}

bool TOMType::IsNonStringScalar() const {
  if (decl_->Kind != tkUnbounded) return false;
  TDeclaration* declaration = global_.GetDeclaration();
  const TType* string = declaration ? declaration->Types().StringType() : nullptr;
  return string == nullptr || !decl_->GetISA(string);
}

void TOMType::DropCachesLocked() {
  for (std::shared_ptr<TOMAttr>& attr : attrCache_)
    if (attr) attr->DropCachesLocked();
  attrCache_.clear();
  // The forms hold their owner type: letting them go breaks the cycle.
  forms_.reset();
  formTypeDecl_.reset();
}

// --- TOMAttr ---------------------------------------------------------------------------

TOMAttr::TOMAttr(TAttr* decl, int32_t ida, std::shared_ptr<TOMType> owner,
                 std::shared_ptr<TOMType> target)
    : decl_(decl), owner_(std::move(owner)), target_(std::move(target)) {
  Id = ida;
}

TOMAddr& TOMAttr::CreateAddr() {
  if (!Addr) Addr = std::make_unique<TOMAttrAddr>(owner_->Id, 0, Id);
  return *Addr;
}

bool TOMAttr::IsDeleted() const { return decl_->isDeleted; }
bool TOMAttr::IsHidden() const { return decl_->isHidden || IsSortingAttr(); }

std::string TOMAttr::GetText() const {
  std::string flags;
  if (IsObjectRef()) flags = "IsDirect";
  if (IsObjectList()) flags += flags.empty() ? "IsBackward" : ", IsBackward";
  const TType* target = target_ ? target_->Decl() : nullptr;
  return Format("Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]",
                {owner_->Decl()->Name, owner_->Id, decl_->Name, Id, NameOf(target),
                 IdtOf(target), flags});
}

void TOMAttr::Refresh() {
  TType* type = owner_->Decl();
  if (Id > type->AttrCount() || type->Attrs()->isHole(Id)) return;
  if (TAttr* attr = type->Attrs()->GetAttr(Id)) decl_ = attr;
  for (int32_t ids = 1; ids <= SocketCount(); ++ids)
    if (std::shared_ptr<TOMSocket> socket = GetSocket(ids)) socket->Refresh();
}

void TOMAttr::Delete() {
  std::unique_ptr<TVAttr> virtualAttr =
      TVAttr::CreateByAddr(owner_->global_.MetaConstructor(), true, ToMetaAddr());
  virtualAttr->Delete();
}

bool TOMAttr::IsObjectAttr() const { return TMetaConstructor::GetRefRole(decl_) == rrBase; }
bool TOMAttr::IsSortingAttr() const { return TMetaConstructor::GetRefRole(decl_) == rrSorting; }
bool TOMAttr::IsObjectRef() const {
  return IsObjectAttr() && !TMetaConstructor::GetRefInverse(decl_);
}
bool TOMAttr::IsObjectList() const {
  return IsObjectAttr() && TMetaConstructor::GetRefInverse(decl_);
}
bool TOMAttr::IsInherited() const {
  const TAttrs& attrs = *owner_->Decl()->Attrs();
  return attrs.HasIDA(Id) && attrs.GetState(Id) == amrsInherited;
}

std::unique_ptr<TAttrAddr> TOMAttr::ToMetaAddr() const {
  return std::make_unique<TAttrAddr>(owner_->Id, Id);
}

TRefRole TOMAttr::GetRefRole() const { return TMetaConstructor::GetRefRole(decl_); }
TRelKind TOMAttr::GetRelKind() const { return TMetaConstructor::GetRefKind(decl_); }

std::shared_ptr<TOMAttr> TOMAttr::GetInverseAttr() {
  TMetaConstructor* constructor = owner_->global_.MetaConstructor();
  if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
  const int32_t inverse = constructor->GetOppositeAttrIdByIdt(owner_->Id, Id);
  return inverse != 0 && target_ ? target_->GetAttr(inverse) : nullptr;
}

std::shared_ptr<TOMAttr> TOMAttr::GetListSideAttr() {
  if (IsAtomAttr()) return nullptr;
  if (IsObjectRef()) return std::static_pointer_cast<TOMAttr>(shared_from_this());
  return GetInverseAttr();
}

bool TOMAttr::IsSelfRelation() {
  std::shared_ptr<TOMAttr> inverse = GetInverseAttr();
  return inverse && inverse->Owner().Id == owner_->Id;
}

bool TOMAttr::IsComputed() const {
  TSessionContext* context = CurrentSessionContext();
  if (context == nullptr) RaiseError("Нет контекста сессии"_cp);
  auto& engine = dynamic_cast<TDataEngineImpl&>(context->DataEngine());
  return engine.HasActiveSource(nullptr, *decl_, ifkCalculate, 0);
}

bool TOMAttr::IsSelectableRef() const {
  const TPhysics physics = UnpackPhysics(decl_->Physic);
  return target_ && target_->Decl()->isClass() && physics.ListKind == 0 && !physics.Fourth;
}

bool TOMAttr::IsOuterSingleRef() const {
  return IsSelectableRef() && UnpackPhysics(decl_->Physic).IsOuter;
}

bool TOMAttr::IsOrdinaryAttr() const {
  return !decl_->isSelfAttr() && !decl_->isTypeAttr() && !decl_->isDeletedAttr();
}

bool TOMAttr::IsServiceAttr() const {
  return decl_->isSelfAttr() || decl_->isSuperClassValue() || decl_->isDeletedAttr() ||
         decl_->isTypeAttr();
}

std::string TOMAttr::GetIOMask() const {
  if (!decl_->IOMask.empty() || !target_) return decl_->IOMask;
  return target_->Decl()->IOMask;
}

std::unique_ptr<TFuncPnt> TOMAttr::CreateFuncPnt(uint8_t kind, int32_t element) const {
  return std::make_unique<TFuncPnt>(owner_->Decl(), decl_, kind, element);
}

int32_t TOMAttr::SocketCount() const { return decl_->SocketCount(); }

std::shared_ptr<TOMSocket> TOMAttr::GetSocket(int32_t ids) {
  std::mutex& lock = owner_->global_.CacheLock();
  std::lock_guard guard(lock);
  if (std::shared_ptr<TOMSocket> cached = CachedLocked(socketCache_, ids)) return cached;
  if (ids < 1 || ids > decl_->SocketCount() || decl_->Sockets()->GetState(ids) == srsHole)
    return nullptr;
  TSocket* socket = decl_->Sockets()->GetSocket(ids);
  if (socket == nullptr) return nullptr;
  auto made = std::make_shared<TOMSocket>(
      socket, ids, std::static_pointer_cast<TOMAttr>(shared_from_this()));
  return StoreLocked(socketCache_, ids, std::move(made));
}

bool TOMAttr::NextSocket(std::shared_ptr<TOMSocket>& socket) {
  int32_t ids = socket ? socket->Id : 0;
  while (decl_->NextSocketIDS(ids, 0)) {
    if ((socket = GetSocket(ids))) return true;
  }
  socket = nullptr;
  return false;
}

void TOMAttr::DropCachesLocked() { socketCache_.clear(); }

// --- TOMSocket -------------------------------------------------------------------------

TOMSocket::TOMSocket(TSocket* decl, int32_t ids, std::shared_ptr<TOMAttr> attr)
    : decl_(decl), attr_(std::move(attr)) {
  Id = ids;
}

TOMAddr& TOMSocket::CreateAddr() {
  if (!Addr) Addr = std::make_unique<TOMSocketAddr>(attr_->Owner().Id, Id, attr_->Id);
  return *Addr;
}

bool TOMSocket::IsDeleted() const { return decl_->isDeleted; }
bool TOMSocket::IsHidden() const { return decl_->isHidden; }

void TOMSocket::Refresh() {
  TAttr* attr = attr_->Decl();
  if (Id > attr->SocketCount() || attr->Sockets()->GetState(Id) == srsHole) return;
  if (TSocket* socket = attr->Sockets()->GetSocket(Id)) decl_ = socket;
}

bool TOMSocket::IsInherited() const {
  const TSockets& sockets = *attr_->Decl()->Sockets();
  return attr_->IsInherited() || (sockets.HasIDS(Id) && sockets.GetState(Id) == srsInherited);
}

std::unique_ptr<TSocketAddr> TOMSocket::ToMetaAddr() const {
  return std::make_unique<TSocketAddr>(attr_->Owner().Id, attr_->Id, Id);
}

void TOMSocket::Delete() {
  TMetaConstructor* constructor = attr_->Owner().global_.MetaConstructor();
  if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
  if (IsInherited()) {
    constructor->Alteration->SetSourcePassive(*attr_->Owner().Decl(), attr_->Id, Id, true, true);
    return;
  }
  constructor->DeleteSource(*ToMetaAddr());
}

}  // namespace zn
