#include "objectmodel/declarations/omDeclaration.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omImageSource.h"

namespace zn {

// --- Module ------------------------------------------------------------------------

namespace {

std::atomic<TSysLog*> gLog{nullptr};
std::atomic<std::recursive_mutex*> gMetadataLock{nullptr};

// The checked class conversion of entities.
template <typename T>
const T& CheckedAs(const TDeclEntity& entity) {
  const T* result = dynamic_cast<const T*>(&entity);
  if (result == nullptr) throw EInvalidCast();
  return *result;
}

// The rule of unique names shared by types, attributes and roles: the trimmed name
// (deflt when empty), or the name with one blank and the first number that is free.
std::string UniqueName(std::string_view name, std::string_view deflt,
                       const std::function<bool(std::string_view)>& isFree) {
  std::string base = Trim(name);
  if (base.empty()) base = deflt;
  if (isFree(base)) return base;
  for (int32_t n = 1;; ++n) {
    std::string candidate = base + " " + IntToStr(n);
    if (isFree(candidate)) return candidate;
  }
}

// The first live entity of a 1-based list of entities, other than exclude, that passes
// the test; nil when none.
template <typename T, typename Test>
T* FirstLive(const TIndexList& list, const TDeclEntity* exclude, Test test) {
  for (int32_t i = 1; i <= list.Count(); ++i) {
    T* item = ItemAs<T>(list.GetItem(i));
    if (item != nullptr && item != exclude && !item->isDeleted && test(*item)) return item;
  }
  return nullptr;
}

}  // namespace

void RegisterDeclaration() {
  if (!gMetadataLock.load()) gMetadataLock.store(new std::recursive_mutex());
  if (!gLog.load()) gLog.store(new TSysLog("omDeclaration"));
}

void UnregisterDeclaration() {
  delete gLog.exchange(nullptr);
  delete gMetadataLock.exchange(nullptr);
}

std::recursive_mutex* MetadataCriticalSection() {
  return gMetadataLock.load();
}

void DeclarationLog(std::string_view text) {
  if (TSysLog* log = gLog.load()) log->Write(text);
}

// --- TDeclEntity -------------------------------------------------------------------

TDeclEntity::TDeclEntity(TDeclaration* declaration) : declaration_(declaration) {}

TDeclEntity::~TDeclEntity() {
  UID = kFreedEntityMarker;
  CID = kFreedEntityMarker;
  isDeleted = false;
  isHidden = false;
}

void TDeclEntity::DeclarationChanged() {}

void TDeclEntity::Assign(const TDeclEntity& source) {
  if (!source.InheritsFrom(ClassType())) throw EInvalidCast();
  SetDeclaration(source.declaration_);
  isDeleted = source.isDeleted;
  UID = source.UID;
  CID = source.CID;
  isHidden = source.isHidden;
}

bool TDeclEntity::IsEqual(const TDeclEntity& other) const {
  return isDeleted == other.isDeleted && isHidden == other.isHidden;
}

void TDeclEntity::SetDeclaration(TDeclaration* declaration) {
  declaration_ = declaration;
  DeclarationChanged();
}

std::unique_ptr<TDeclEntity> TDeclEntity::Clone() const {
  std::unique_ptr<TObject> object = ClassType().CreateInstance();
  auto* entity = dynamic_cast<TDeclEntity*>(object.get());
  if (entity == nullptr) throw EInvalidCast();
  object.release();
  std::unique_ptr<TDeclEntity> clone(entity);
  clone->Assign(*this);
  return clone;
}

// --- TDeclList ---------------------------------------------------------------------

TDeclEntity* TDeclList::Entity(int32_t uid) const {
  return ItemAs<TDeclEntity>(ItemOrNil(uid));
}

// --- TTypeList ---------------------------------------------------------------------

int32_t TTypeList::Add(TType* type) {
  return items_.Add(type);
}

int32_t TTypeList::AddByIDT(const TDeclaration& declaration, int32_t idt) {
  return Add(declaration.TypeOrNil(idt));
}

int32_t TTypeList::AddUnique(TType* type) {
  const int32_t position = IndexOf(type);
  return position != NO_INDEX ? position : Add(type);
}

void TTypeList::AddList(const TTypeList* list) {
  if (list == nullptr) return;
  for (int32_t i = 1; i <= list->Count(); ++i) AddUnique(list->GetItem(i));
}

void TTypeList::Assign(const TTypeList& list) {
  if (&list == this) return;
  Clear();
  for (int32_t i = 1; i <= list.Count(); ++i) Add(list.GetItem(i));
}

void TTypeList::RemoveList(const TTypeList* list) {
  if (list == nullptr) return;
  for (int32_t i = 1; i <= list->Count(); ++i) {
    const int32_t position = IndexOf(list->GetItem(i));
    if (position != NO_INDEX) Delete(position);
  }
}

bool TTypeList::SameSet(const TTypeList& list) const {
  if (Count() != list.Count()) return false;
  for (int32_t i = 1; i <= list.Count(); ++i)
    if (!Contains(list.GetItem(i))) return false;
  return true;
}

bool TTypeList::Disjoint(const TTypeList& list) const {
  for (int32_t i = 1; i <= Count(); ++i)
    if (list.Contains(GetItem(i))) return false;
  return true;
}

TType* TTypeList::First(const TTypeList* list) {
  return list != nullptr && !list->isEmpty() ? list->GetItem(1) : nullptr;
}

std::string TTypeList::Text(const TTypeList* list) {
  if (list == nullptr) return "[nil]";
  std::string text;
  for (int32_t i = 1; i <= list->Count(); ++i) {
    const TType* type = list->GetItem(i);
    text += Format("%d=%s  ", {IDTOf(type), NameOf(type)});
  }
  return text;
}

// --- Slot maps ---------------------------------------------------------------------

TCustomMap::TCustomMap(TDeclaration* declaration) : declaration_(declaration) {}

void TCustomMap::SetDeclarationOf(TCustomMap* map, TDeclaration* declaration) {
  if (map != nullptr) map->SetDeclaration(declaration);
}

TCustomMap::TSlot::~TSlot() {
  if (State != amrsInherited) delete Entity;
}

int32_t TCustomMap::AppendSlot(std::unique_ptr<TSlot> slot) {
  if (slot->Entity != nullptr && declaration_ != nullptr) {
    try {
      declaration_->RegisterEntity(slot->Entity, 0);
    } catch (...) {
      slot->Entity = nullptr;  // the entity stays the caller's
      throw;
    }
  }
  return slots_.Add(AsItem(slot.release()));
}

namespace {

// Gives the entity (when there is one) the id of the slot it is about to get, then
// appends; on a refusal the old id is put back.
int32_t AppendWithId(int32_t* id, int32_t newId, const std::function<int32_t()>& append) {
  if (id == nullptr) return append();
  const int32_t oldId = *id;
  *id = newId;
  try {
    return append();
  } catch (...) {
    *id = oldId;
    throw;
  }
}

}  // namespace

int32_t TAttrs::AddRecord(const TAttrsRecord& record) {
  auto slot = std::make_unique<TSlot>();
  slot->State = record.State;
  slot->Entity = record.Attr;
  slot->Origin = record.Origin;
  slot->IDV = record.IDV;
  return AppendWithId(record.Attr != nullptr ? &record.Attr->IDA : nullptr, Count() + 1,
                      [&] { return AppendSlot(std::move(slot)); });
}

int32_t TAttrs::Add(uint8_t state, TAttr* attr, int32_t origin) {
  return AddRecord({state, attr, origin, 0});
}

TAttrsRecord TAttrs::GetRecord(int32_t ida) const {
  const TSlot& slot = Slot(ida);
  return {slot.State, static_cast<TAttr*>(slot.Entity), slot.Origin, slot.IDV};
}

TAttr* TAttrs::GetAttr(int32_t ida) const {
  return static_cast<TAttr*>(Slot(ida).Entity);
}

int32_t TSockets::AddRecord(const TSocketsRecord& record) {
  auto slot = std::make_unique<TSlot>();
  slot->State = record.State;
  slot->Entity = record.Socket;
  slot->Passive = record.Passive;
  slot->Order = record.Order;
  slot->Mark = record.Mark;
  return AppendWithId(record.Socket != nullptr ? &record.Socket->IDS : nullptr, Count() + 1,
                      [&] { return AppendSlot(std::move(slot)); });
}

int32_t TSockets::Add(uint8_t state, TSocket* socket) {
  return AddRecord({state, socket, 0, 0, 0});
}

TSocketsRecord TSockets::GetRecord(int32_t ids) const {
  const TSlot& slot = Slot(ids);
  return {slot.State, static_cast<TSocket*>(slot.Entity), slot.Passive, slot.Order, slot.Mark};
}

TSocket* TSockets::GetSocket(int32_t ids) const {
  return static_cast<TSocket*>(Slot(ids).Entity);
}

int32_t TResources::AddRecord(const TResourcesRecord& record) {
  auto slot = std::make_unique<TSlot>();
  slot->State = record.State;
  slot->Entity = record.Resource;
  return AppendWithId(record.Resource != nullptr ? &record.Resource->IDF : nullptr, Count() + 1,
                      [&] { return AppendSlot(std::move(slot)); });
}

int32_t TResources::Add(uint8_t state, TResource* resource) {
  return AddRecord({state, resource});
}

TResourcesRecord TResources::GetRecord(int32_t idf) const {
  const TSlot& slot = Slot(idf);
  return {slot.State, static_cast<TResource*>(slot.Entity)};
}

TResource* TResources::GetResource(int32_t idf) const {
  return static_cast<TResource*>(Slot(idf).Entity);
}

// --- Attributes, roles ------------------------------------------------------------

TAttr::TAttr(TDeclaration* declaration)
    : TDeclEntity(declaration), sockets_(std::make_unique<TSockets>(declaration)) {}

void TAttr::DeclarationChanged() {
  TCustomMap::SetDeclarationOf(sockets_.get(), Declaration());
}

int32_t TDeclRoles::Add(TRoleEntity* role) {
  const int32_t oldIndex = role->RoleIndex;
  role->RoleIndex = roles_.Count() + 1;
  try {
    if (declaration_ != nullptr) declaration_->RegisterEntity(role, 0);
  } catch (...) {
    role->RoleIndex = oldIndex;
    throw;
  }
  return roles_.Add(AsItem(role));
}

TRoleEntity* TDeclRoles::FindByGUID(std::string_view guid) const {
  return FirstLive<TRoleEntity>(roles_, nullptr,
                                [&](const TRoleEntity& r) { return r.GUID == guid; });
}

bool TDeclRoles::IsNameFree(std::string_view name, const TRoleEntity* exclude) const {
  return !FirstLive<TRoleEntity>(roles_, exclude,
                                 [&](const TRoleEntity& r) { return r.Name == name; });
}

std::string TDeclRoles::MakeUniqueName(std::string_view name, const TRoleEntity* exclude) const {
  return UniqueName(name, "Role", [&](std::string_view n) { return IsNameFree(n, exclude); });
}

// --- TType -------------------------------------------------------------------------

TType::TType(TDeclaration* declaration)
    : TDeclEntity(declaration),
      ancestors_(std::make_unique<TTypeList>()),
      attrs_(std::make_unique<TAttrs>(declaration)),
      resources_(std::make_unique<TResources>(declaration)) {}

TType::~TType() {
  CellFree(icon_);
}

void TType::DeclarationChanged() {
  TCustomMap::SetDeclarationOf(attrs_.get(), Declaration());
  TCustomMap::SetDeclarationOf(resources_.get(), Declaration());
}

void TType::Assign(const TDeclEntity& source) {
  const TType& type = CheckedAs<TType>(source);
  TDeclEntity::Assign(source);
  if (&type == this) return;
  Name = type.Name;
  Kind = type.Kind;
  ancestors_->Assign(*type.ancestors_);
  PriorAnc = type.PriorAnc;
  Exactness = type.Exactness;
  SetIcon(CellCopy(type.icon_));
  NameAttr = type.NameAttr;
  FormCreate = type.FormCreate;
  FormModify = type.FormModify;
  FormList = type.FormList;
  FormSelect = type.FormSelect;
  IOMask = type.IOMask;
  Task = type.Task;
  GUID = type.GUID;
  PrimaryAttr = type.PrimaryAttr;
}

void TType::SetAncestors(std::unique_ptr<TTypeList> list) {
  ancestors_ = list ? std::move(list) : std::make_unique<TTypeList>();
}

void TType::SetAttrs(std::unique_ptr<TAttrs> attrs) {
  attrs_ = attrs ? std::move(attrs) : std::make_unique<TAttrs>(Declaration());
}

void TType::SetResources(std::unique_ptr<TResources> resources) {
  resources_ = resources ? std::move(resources) : std::make_unique<TResources>(Declaration());
}

void TType::SetIcon(PCell icon) {
  if (icon == icon_) return;
  CellFree(icon_);
  icon_ = icon;
}

void TType::SetEventHandlers(std::unique_ptr<TIndexList> handlers) {
  eventHandlers_ = std::move(handlers);
}

void TType::SetEmbeddingTypes(std::unique_ptr<TTypeList> list) {
  embeddingTypes_ = std::move(list);
}

void TType::SetEmbeddingAttrs(std::unique_ptr<TIndexList> list) {
  embeddingAttrs_ = std::move(list);
}

TType* TType::TypeAt(int32_t idt) const {
  return Declaration()->GetType(idt);
}

bool TType::isClassBase() const {
  return Declaration() != nullptr && Declaration()->Types().ClassBaseType() == this;
}

bool TType::isStandardClass() const {
  return Declaration() != nullptr && Declaration()->Types().StandardClassType() == this;
}

bool TType::GetISA(const TType* aType) const {
  if (aType == nullptr) return false;
  if (aType == this) return true;
  for (int32_t i = 1; i <= ancestors_->Count(); ++i) {
    const TType* ancestor = ancestors_->GetItem(i);
    if (ancestor != nullptr && ancestor->GetISA(aType)) return true;
  }
  return false;
}

TType* TType::Narrower(TType* a, TType* b) {
  if (a != nullptr && a->GetISA(b)) return a;
  if (b != nullptr && b->GetISA(a)) return b;
  return nullptr;
}

bool TType::isRelated(const TType* a, const TType* b) {
  return (a != nullptr && a->GetISA(b)) || (b != nullptr && b->GetISA(a));
}

bool TType::ISAAny(const TTypeList* list, bool deflt) const {
  if (list == nullptr || list->isEmpty()) return deflt;
  for (int32_t i = 1; i <= list->Count(); ++i)
    if (GetISA(list->GetItem(i))) return true;
  return false;
}

TType* TType::FindCommonAncestor(const TType* aType) const {
  if (aType != nullptr && aType->GetISA(this)) return const_cast<TType*>(this);
  for (int32_t i = 1; i <= ancestors_->Count(); ++i) {
    const TType* ancestor = ancestors_->GetItem(i);
    if (ancestor == nullptr) continue;
    if (TType* found = ancestor->FindCommonAncestor(aType)) return found;
  }
  return nullptr;
}

bool TType::NextChild(TType*& aType) const {
  const TDeclaration* declaration = Declaration();
  if (declaration == nullptr) return false;
  int32_t idt = aType != nullptr ? aType->IDT : 0;
  while (declaration->NextTypeIDT(idt, true)) {
    TType* type = declaration->GetType(idt);
    if (type->HasAncestor(this)) {
      aType = type;
      return true;
    }
  }
  aType = nullptr;
  return false;
}

int32_t TType::PriorAncestor() const {
  if (PriorAnc == 0 || Declaration() == nullptr || !Declaration()->Types().HasIDT(PriorAnc))
    return 0;
  const TType* prior = TypeAt(PriorAnc);
  return prior != nullptr && !prior->isDeleted && HasAncestor(prior) ? PriorAnc : 0;
}

bool TType::HasIDADeep(int32_t ida) const {
  if (HasIDA(ida)) return true;
  TType* child = nullptr;
  while (NextChild(child))
    if (child->HasIDADeep(ida)) return true;
  return false;
}

bool TType::NextAttrIDA(int32_t& ida) const {
  for (int32_t i = std::max(ida, 0) + 1; i <= AttrCount(); ++i) {
    if (attrs_->isHole(i)) continue;
    const TAttr* attr = attrs_->GetAttr(i);
    if (attr == nullptr || attr->isDeleted) continue;
    ida = i;
    return true;
  }
  return false;
}

bool TType::NextAttr(TAttr*& attr) const {
  int32_t ida = attr != nullptr ? attr->IDA : 0;
  if (NextAttrIDA(ida)) {
    attr = attrs_->GetAttr(ida);
    return true;
  }
  attr = nullptr;
  return false;
}

TAttr* TType::FindAttrByName(std::string_view name, const TAttr* exclude) const {
  const int32_t excluded = exclude != nullptr ? exclude->IDA : 0;
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->IDA != excluded && attr->Name == name) return attr;
  return nullptr;
}

TAttr* TType::FindAttrByGUID(std::string_view guid) const {
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->GUID == guid) return attr;
  return nullptr;
}

bool TType::IsAttrNameFree(std::string_view name, const TAttr* exclude) const {
  if (FindAttrByName(name, exclude) != nullptr) return false;
  TType* child = nullptr;
  while (NextChild(child))
    if (!child->IsAttrNameFree(name, exclude)) return false;
  return true;
}

std::string TType::MakeUniqueAttrName(std::string_view name, const TAttr* exclude) const {
  return UniqueName(name, "Attr", [&](std::string_view n) { return IsAttrNameFree(n, exclude); });
}

TAttr* TType::SelfAttr() const {
  return AttrCount() >= 3 ? attrs_->GetAttr(3) : nullptr;
}

TAttr* TType::SuperObjectAttr() const {
  return AttrCount() >= 4 && !isSuperClass() ? attrs_->GetAttr(4) : nullptr;
}

TAttr* TType::GetNameAttr() const {
  if (NameAttr != nullptr) return NameAttr;
  const TType* stringType =
      Declaration() != nullptr ? Declaration()->Types().StringType() : nullptr;
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->Physic == 0 && attr->AType != nullptr && attr->AType->GetISA(stringType)) return attr;
  return nullptr;
}

int32_t TType::InheritedFrom(int32_t ida) const {
  const int32_t origin = attrs_->GetOrigin(ida);
  if (origin == 0 || !Declaration()->Types().HasIDT(origin)) return 0;
  return HasAncestor(TypeAt(origin)) && TypeHasAttr(origin, ida) ? origin : 0;
}

bool TType::TypeHasAttr(int32_t idt, int32_t ida) const {
  const TType* type = TypeAt(idt);
  return !type->isDeleted && type->HasIDA(ida) && !type->attrs_->isHole(ida);
}

bool TType::TypeLacksAttr(int32_t idt, int32_t ida) const {
  const TType* type = TypeAt(idt);
  return !type->isDeleted && (!type->HasIDA(ida) || type->attrs_->isHole(ida));
}

bool TType::NextAncestorWithAttr(TType*& aType, int32_t ida) const {
  const int32_t start = aType != nullptr ? ancestors_->IndexOf(aType) : 0;
  for (int32_t i = start + 1; i <= ancestors_->Count(); ++i) {
    TType* ancestor = ancestors_->GetItem(i);
    if (ancestor != nullptr && TypeHasAttr(ancestor->IDT, ida)) {
      aType = ancestor;
      return true;
    }
  }
  aType = nullptr;
  return false;
}

int32_t TType::CountAncestorsWithAttr(int32_t ida) const {
  int32_t count = 0;
  TType* ancestor = nullptr;
  while (NextAncestorWithAttr(ancestor, ida)) ++count;
  return count;
}

TType* TType::AttrOrigin(int32_t ida) const {
  const TType* type = this;
  for (;;) {
    TType* ancestor = nullptr;
    if (!type->NextAncestorWithAttr(ancestor, ida)) return const_cast<TType*>(type);
    type = ancestor;
  }
}

bool TType::IsAttrInheritedFrom(int32_t ida, int32_t idt) const {
  TType* ancestor = nullptr;
  while (NextAncestorWithAttr(ancestor, ida))
    if (ancestor->IDT == idt) return true;
  return false;
}

bool TType::TypeHasSocket(int32_t idt, int32_t ida, int32_t ids) const {
  const TType* type = TypeAt(idt);
  if (!type->HasIDA(ida) || type->attrs_->isHole(ida)) return false;
  const TAttr* attr = type->attrs_->GetAttr(ida);
  return attr != nullptr && attr->HasIDS(ids) && attr->Sockets()->GetState(ids) != srsHole;
}

bool TType::NextAncestorWithSocket(TType*& aType, int32_t ida, int32_t ids) const {
  const int32_t start = aType != nullptr ? ancestors_->IndexOf(aType) : 0;
  for (int32_t i = start + 1; i <= ancestors_->Count(); ++i) {
    TType* ancestor = ancestors_->GetItem(i);
    if (ancestor != nullptr && TypeHasSocket(ancestor->IDT, ida, ids)) {
      aType = ancestor;
      return true;
    }
  }
  aType = nullptr;
  return false;
}

int32_t TType::CountAncestorsWithSocket(int32_t ida, int32_t ids) const {
  int32_t count = 0;
  TType* ancestor = nullptr;
  while (NextAncestorWithSocket(ancestor, ida, ids)) ++count;
  return count;
}

TType* TType::SocketOwner(int32_t ida, int32_t ids) const {
  const TType* type = this;
  for (;;) {
    if (type->attrs_->GetState(ida) == amrsInherited) {
      TType* ancestor = nullptr;
      if (!type->NextAncestorWithAttr(ancestor, ida)) RaiseError("алгиритмическая ошибка"_cp);
      type = ancestor;
      continue;
    }
    const TAttr* attr = type->attrs_->GetAttr(ida);
    if (attr == nullptr) return nullptr;  // a hole defines no socket
    switch (attr->Sockets()->GetState(ids)) {
      case srsBase:
        return const_cast<TType*>(type);
      case srsHole:
        return nullptr;
      case srsInherited: {
        TType* ancestor = nullptr;
        if (!type->NextAncestorWithSocket(ancestor, ida, ids))
          RaiseError("алгоритмическая ошибка"_cp);
        type = ancestor;
        continue;
      }
      default:
        CaseOutOfRange("Self.Attrs[AIDA].Sockets.State[AIDS]");
    }
  }
}

bool TType::HasSocketDeep(int32_t ida, int32_t ids) const {
  if (HasIDA(ida)) {
    const TAttr* attr = attrs_->GetAttr(ida);
    if (attr != nullptr && attr->HasIDS(ids)) return true;
  }
  TType* child = nullptr;
  while (NextChild(child))
    if (child->HasSocketDeep(ida, ids)) return true;
  return false;
}

void TType::BuildIDVIndex() {
  auto index = std::make_unique<TIndexList>(freeKeep);
  for (int32_t ida = 1; ida <= AttrCount(); ++ida) {
    const uint16_t idv = attrs_->GetIDV(ida);
    if (idv == 0) continue;
    index->EnsureIndex(idv);
    index->SetItem(idv, IntToItem(ida));
  }
  idvIndex_ = std::move(index);
}

int32_t TType::IDAByIDV(int32_t idv) const {
  if (idv == 0 || !idvIndex_) return 0;
  return ItemToInt(idvIndex_->ItemOrNil(idv));
}

// --- TTypes ------------------------------------------------------------------------

int32_t TTypes::Add(TType* type) {
  const int32_t oldIDT = type->IDT;
  type->IDT = Count() + 1;
  try {
    if (declaration_ != nullptr) declaration_->RegisterEntity(type, 0);
  } catch (...) {
    type->IDT = oldIDT;
    throw;
  }
  return types_.Add(AsItem(type));
}

TType* TTypes::FindByName(std::string_view name) const {
  return FirstLive<TType>(types_, nullptr, [&](const TType& t) { return t.Name == name; });
}

TType* TTypes::FindByGUID(std::string_view guid) const {
  return FirstLive<TType>(types_, nullptr, [&](const TType& t) { return t.GUID == guid; });
}

bool TTypes::IsNameFree(std::string_view name, const TType* exclude) const {
  return !FirstLive<TType>(types_, exclude, [&](const TType& t) { return t.Name == name; });
}

std::string TTypes::MakeUniqueName(std::string_view name, const TType* exclude) const {
  return UniqueName(name, "Type", [&](std::string_view n) { return IsNameFree(n, exclude); });
}

bool TTypes::ISAByIDT(int32_t idt1, int32_t idt2) const {
  return GetType(idt1)->GetISA(GetType(idt2));
}

int32_t TTypes::TimeDiscreteIndex(const TType* aType) const {
  for (int32_t i = 0; i <= 6; ++i)
    if (aType != nullptr && aType->GetISA(GetType(21 + i))) return i;
  IfElseOutOfRange("AType.ISA[...");
}

// --- TDeclaration ------------------------------------------------------------------

TDeclaration::TDeclaration()
    : types_(std::make_unique<TTypes>(this)),
      registry_(std::make_unique<TDeclList>()),
      roles_(std::make_unique<TDeclRoles>(this)) {}

TDeclaration::~TDeclaration() {
  CellObjFree(propObject_);
  types_.reset();
  registry_.reset();
  roles_.reset();
  CellFree(extData_);
}

bool TDeclaration::NextTypeIDT(int32_t& idt, bool skipDeleted) const {
  for (int32_t i = std::max(idt, 0) + 1; i <= types_->Count(); ++i) {
    const TType* type = types_->GetType(i);
    if (type == nullptr || (skipDeleted && type->isDeleted)) continue;
    idt = i;
    return true;
  }
  return false;
}

bool TDeclaration::NextType(TType*& aType) const {
  int32_t idt = aType != nullptr ? aType->IDT : 0;
  if (NextTypeIDT(idt, true)) {
    aType = types_->GetType(idt);
    return true;
  }
  aType = nullptr;
  return false;
}

TType* TDeclaration::TypeByUID(int32_t uid) const {
  if (uid == 0) return nullptr;
  TDeclEntity* entity = EntityByUID(uid);
  if (entity == nullptr) return nullptr;
  auto* type = dynamic_cast<TType*>(entity);
  if (type == nullptr) throw EInvalidCast();
  return type;
}

TAttr* TDeclaration::GetListAttr(const TIndexList& list, int32_t uid) {
  if (uid == 0) return nullptr;
  auto* entity = ItemAs<TDeclEntity>(list.ItemOrNil(uid));
  if (entity == nullptr) return nullptr;
  auto* attr = dynamic_cast<TAttr*>(entity);
  if (attr == nullptr) throw EInvalidCast();
  return attr;
}

// Registering an entity (types, map records and roles call it when they add one):
//  1. a nil entity is ignored;
//  2. a UID given is the entity's; with 0 an entity without UID gets LastUID + 1 (which
//     becomes LastUID), one with a UID keeps it;
//  3. an occupant of the slot is checked against the entity: a socket must meet a socket
//     of the same IDS, an attribute an attribute (IDA not compared), a type a type of the
//     same IDT; resources and roles are not checked;
//  4. the registry grows with empty items up to the slot, which takes the entity (the
//     occupant is replaced, not freed).
// A failed check changes nothing: neither the entity, nor LastUID, nor the registry.
void TDeclaration::RegisterEntity(TDeclEntity* entity, int32_t uid) {
  if (entity == nullptr) return;
  int32_t lastUID = registry_->LastUID;
  if (uid == 0) {
    uid = entity->UID;
    if (uid == 0) uid = ++lastUID;
  }
  if (uid < 0) RaiseErrorFmt("некорректный UID сущности: %d"_cp, {uid});
  if (TDeclEntity* occupant = registry_->Entity(uid)) {
    if (const auto* socket = dynamic_cast<const TSocket*>(entity)) {
      const auto* other = dynamic_cast<const TSocket*>(occupant);
      if (other == nullptr) RaiseError("другой тип сущности 1"_cp);
      if (other->IDS != socket->IDS) RaiseError("несовпадение индексов 1"_cp);
    } else if (dynamic_cast<const TAttr*>(entity) != nullptr) {
      if (dynamic_cast<const TAttr*>(occupant) == nullptr) RaiseError("другой тип сущности 2"_cp);
    } else if (const auto* type = dynamic_cast<const TType*>(entity)) {
      const auto* other = dynamic_cast<const TType*>(occupant);
      if (other == nullptr) RaiseError("другой тип сущности 3"_cp);
      if (other->IDT != type->IDT) RaiseError("несовпадение индексов 3"_cp);
    }
  }
  SetEntity(uid, entity);
  entity->UID = uid;
  registry_->LastUID = lastUID;
}

void TDeclaration::SetEntity(int32_t uid, TDeclEntity* entity) {
  registry_->EnsureIndex(uid);
  registry_->SetItem(uid, entity);
}

TDeclEntity* TDeclaration::FindEntityByGUID(std::string_view guid) const {
  if (TType* type = types_->FindByGUID(guid)) return type;
  return roles_->FindByGUID(guid);
}

void TDeclaration::SetExtData(PCell cell) {
  if (cell == extData_) return;
  CellFree(extData_);
  extData_ = cell;
}

void TDeclaration::SetPropObject(PCell cellObject) {
  if (cellObject == propObject_) return;
  CellObjFree(propObject_);
  propObject_ = cellObject;
}

namespace {

// Visits every type slot (deleted types included) with its attribute records, their
// socket records and the resource records; nil slots and records without entity are
// skipped. The visitor gets each entity with its record state (the type's own: 0).
enum TVisitKind : uint8_t { vkType, vkAttr, vkSocket, vkResource };
void VisitEntities(const TTypes& types,
                   const std::function<void(TVisitKind, const TDeclEntity&, uint8_t)>& visit) {
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.GetType(idt);
    if (type == nullptr) continue;
    visit(vkType, *type, 0);
    const TAttrs& attrs = *type->Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      const TAttrsRecord record = attrs.GetRecord(ida);
      if (record.Attr == nullptr) continue;
      visit(vkAttr, *record.Attr, record.State);
      const TSockets& sockets = *record.Attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
        const TSocketsRecord socket = sockets.GetRecord(ids);
        if (socket.Socket != nullptr) visit(vkSocket, *socket.Socket, socket.State);
      }
    }
    const TResources& resources = *type->Resources();
    for (int32_t idf = 1; idf <= resources.Count(); ++idf) {
      const TResourcesRecord record = resources.GetRecord(idf);
      if (record.Resource != nullptr) visit(vkResource, *record.Resource, record.State);
    }
  }
}

}  // namespace

// Types; attributes of their own (base or redefined: inherited records share the
// ancestor's object); sockets of those attributes that are their own (base); resources
// of their own (base or redefined); all roles. Deleted entities count too.
int32_t TDeclaration::MaxUID() const {
  int32_t result = 0;
  std::function<void(TVisitKind, const TDeclEntity&, uint8_t)> visit;
  // A socket counts only under an attribute that counts.
  bool attrCounts = false;
  visit = [&](TVisitKind kind, const TDeclEntity& entity, uint8_t state) {
    bool counts = false;
    switch (kind) {
      case vkType:
        counts = true;
        break;
      case vkAttr:
        attrCounts = state == amrsBase || state == amrsRedefined;
        counts = attrCounts;
        break;
      case vkSocket:
        counts = attrCounts && state == srsBase;
        break;
      case vkResource:
        counts = state == rrsBase || state == rrsRedefined;
        break;
    }
    if (counts) result = std::max(result, entity.UID);
  };
  VisitEntities(*types_, visit);
  for (int32_t i = 1; i <= roles_->Count(); ++i)
    if (const TRoleEntity* role = roles_->GetRole(i)) result = std::max(result, role->UID);
  return result;
}

int32_t TDeclaration::MaxCID() const {
  int32_t result = 0;
  VisitEntities(*types_, [&](TVisitKind, const TDeclEntity& entity, uint8_t) {
    result = std::max(result, entity.CID);
  });
  return result;
}

bool TDeclaration::FindNextCID(int32_t cid, int32_t& found) const {
  bool any = false;
  int32_t best = 0;
  VisitEntities(*types_, [&](TVisitKind, const TDeclEntity& entity, uint8_t) {
    if (entity.CID >= cid && (!any || entity.CID < best)) {
      best = entity.CID;
      any = true;
    }
  });
  found = any ? best : 0;
  return any;
}

void TDeclaration::CheckIntegrity(bool log, int32_t& errorCount) const {
  errorCount = 0;
  auto report = [&](const std::string& line) {
    ++errorCount;
    if (log) DeclarationLog(line);
  };
  for (int32_t pos = 1; pos <= types_->Count(); ++pos) {
    const TType* type = types_->GetType(pos);
    if (type == nullptr) continue;
    if (type->IDT != pos)
      report(Format("несоответствие индекса типа name=%s Pos=%d IDT=%d"_cp,
                    {type->Name, pos, type->IDT}));
    const TAttrs& attrs = *type->Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      const TAttrsRecord record = attrs.GetRecord(ida);
      if (record.Attr == nullptr) {
        if (record.State != amrsHole)
          report(Format("ERROR: состояние атрибута не соответствует содержанию name=%s pos=%d"_cp,
                        {type->Name, ida}));
        continue;
      }
      const TAttr& attr = *record.Attr;
      if (attr.IDA != ida)
        report(Format("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d"_cp,
                      {type->Name + "." + attr.Name, type->IDT, ida, attr.IDA}));
      if (type->isDeleted) continue;
      const TSockets& sockets = *attr.Sockets();
      for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
        const TSocketsRecord socket = sockets.GetRecord(ids);
        if (socket.Socket == nullptr) {
          if (socket.State != srsHole)
            report(Format(
                "ERROR: состояние сокета не соответствует содержанию name=%s IDA=%d IDS=%d"_cp,
                {type->Name + "." + attr.Name, ida, ids}));
        } else if (socket.Socket->IDS != ids) {
          report(
              Format("ERROR: несоответствие индекса сокета name=%s IDT=%d IDA=%d pos=%d IDS=%d"_cp,
                     {type->Name + "." + attr.Name, type->IDT, ida, ids, socket.Socket->IDS}));
        }
      }
    }
    const TResources& resources = *type->Resources();
    for (int32_t idf = 1; idf <= resources.Count(); ++idf) {
      const TResourcesRecord record = resources.GetRecord(idf);
      if (record.Resource == nullptr) {
        if (record.State != rrsHole)
          report(Format("ERROR: состояние ресурса не соответствует содержанию name=%s pos=%d"_cp,
                        {type->Name, idf}));
      } else if (record.Resource->IDF != idf) {
        report(Format("ERROR: несоответствие индекса ресурса name=%s IDT=%d pos=%d IDA=%d"_cp,
                      {type->Name, type->IDT, idf, record.Resource->IDF}));
      }
    }
  }
  if (log) DeclarationLog(Format("проверка завершена ... количество ошибок %d "_cp, {errorCount}));
}

void TDeclaration::CountTypesAndAttrs(int32_t& typeCount, int32_t& attrCount) const {
  typeCount = 0;
  attrCount = 0;
  TType* type = nullptr;
  while (NextType(type)) {
    ++typeCount;
    const TAttrs& attrs = *type->Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      const TAttrsRecord record = attrs.GetRecord(ida);
      if (record.Attr != nullptr && !record.Attr->isDeleted &&
          (record.State == amrsBase || record.State == amrsRedefined))
        ++attrCount;
    }
  }
}

// Only IDT 2 .. 27: the root and the structure and class types are left alone. A
// declaration cut short before IDT 27 has nothing to restore beyond its end.
bool TDeclaration::RestoreStandardTypes(std::string& text) {
  bool intact = true;
  for (int32_t idt = 2; idt <= 27 && types_->HasIDT(idt); ++idt) {
    TType* type = types_->GetType(idt);
    if (type == nullptr || !type->isDeleted) continue;
    type->SetDeleted(false);
    text = type->Name + " is Deleted";
    DeclarationLog("ERROR: " + text);
    intact = false;
  }
  return intact;
}

// --- TFuncPnt ----------------------------------------------------------------------

TFuncPnt& TFuncPnt::Init(TType* type, TAttr* attr, uint8_t kind, int32_t element) {
  type_ = type;
  attr_ = attr;
  kind_ = kind;
  element_ = element;
  return *this;
}

TFuncPnt& TFuncPnt::SetKind(uint8_t kind) {
  kind_ = kind;
  return *this;
}

TDeclaration* TFuncPnt::Declaration() const {
  return attr_ != nullptr ? attr_->Declaration() : nullptr;
}

// --- Utilities ---------------------------------------------------------------------

int32_t IDTOf(const TType* type) {
  return type != nullptr ? type->IDT : 0;
}

int32_t IDAOf(const TAttr* attr) {
  return attr != nullptr ? attr->IDA : 0;
}

int32_t IDOf(const TDeclEntity* entity) {
  if (const auto* type = dynamic_cast<const TType*>(entity)) return type->IDT;
  if (const auto* attr = dynamic_cast<const TAttr*>(entity)) return attr->IDA;
  if (const auto* socket = dynamic_cast<const TSocket*>(entity)) return socket->IDS;
  if (const auto* resource = dynamic_cast<const TResource*>(entity)) return resource->IDF;
  if (const auto* role = dynamic_cast<const TRoleEntity*>(entity)) return role->RoleIndex;
  return 0;
}

int32_t UIDOf(const TDeclEntity* entity) {
  return entity != nullptr ? entity->UID : 0;
}

std::string NameOf(const TDeclEntity* entity) {
  if (const auto* type = dynamic_cast<const TType*>(entity)) return type->Name;
  if (const auto* attr = dynamic_cast<const TAttr*>(entity)) return attr->Name;
  if (const auto* resource = dynamic_cast<const TResource*>(entity)) return resource->Name;
  if (const auto* role = dynamic_cast<const TRoleEntity*>(entity)) return role->Name;
  return "";
}

std::string ClassNameOf(const TObject* object) {
  return object != nullptr ? std::string(object->ClassName()) : std::string();
}

TAttr* AttrOfType(const TType* type, int32_t ida) {
  return type != nullptr && ida != 0 ? type->Attrs()->GetAttr(ida) : nullptr;
}

TSocket* SocketOfAttr(const TAttr* attr, int32_t ids) {
  return attr != nullptr && ids != 0 ? attr->Sockets()->GetSocket(ids) : nullptr;
}

TType* TypeByIDTOr(const TDeclaration& declaration, int32_t idt, TType* type) {
  return idt == 0 ? type : declaration.GetType(idt);
}

PCell IconFromImageName(std::string_view name) {
  TImageSource* source = ImageSource();
  return source != nullptr ? source->ImageCellByName(name, 2) : nullptr;
}

}  // namespace zn
