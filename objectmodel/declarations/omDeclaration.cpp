/*
 * Holds a declaration in memory: types that own 1-based slot maps of attributes and resources,
 * attributes that own slot maps of sockets, and roles, with a registry that finds entities by UID.
 * Adding an entity gives it the id of its future slot, registers it with the declaration and then
 * stores it; an entity's destructor takes it out of the registry again. A slot's state says
 * whether the slot owns its entity, shares an ancestor's object or is a hole, and this decides
 * what gets freed. Inheritance queries climb the ancestor lists or scan for children, with a step
 * bound that turns a cycle in the data into an error. UID and CID searches and the integrity check
 * walk the same nested maps.
 */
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

// Constant initialization makes the object usable before any dynamic initializer runs; the log
// itself is opened by RegisterDeclaration.
constinit TUnitLog gLog("omDeclaration");
// Null outside the span between RegisterDeclaration and UnregisterDeclaration.
std::atomic<std::recursive_mutex*> gMetadataLock{nullptr};

// The checked class conversion of entities.
template <typename T>
const T& CheckedAs(const TDeclEntity& entity) {
  // The pointer form of dynamic_cast gives null on a mismatch, so the failure surfaces as
  // EInvalidCast and not as std::bad_cast.
  const T* result = dynamic_cast<const T*>(&entity);
  if (result == nullptr) throw EInvalidCast();
  return *result;
}

// A new object of the object's own class, made by its class reference's constructor;
// a class without one (or one that makes no T) raises EInvalidCast.
template <typename T>
std::unique_ptr<T> NewInstanceOf(const T& object) {
  std::unique_ptr<TObject> instance = object.ClassType().CreateInstance();
  auto* result = dynamic_cast<T*>(instance.get());
  if (result == nullptr) throw EInvalidCast();
  // Ownership moves only after the cast has succeeded; on the throw above, instance still owns the
  // object and frees it.
  instance.release();
  return std::unique_ptr<T>(result);
}

// Clone of an entity, checked to be a T.
template <typename T>
std::unique_ptr<T> CloneAs(const TDeclEntity& entity) {
  std::unique_ptr<TDeclEntity> clone = entity.Clone();
  auto* result = dynamic_cast<T*>(clone.get());
  if (result == nullptr) throw EInvalidCast();
  clone.release();
  return std::unique_ptr<T>(result);
}

// Takes an owned functional over unless it is the one already held.
void ReplaceFunctional(std::unique_ptr<TFunctional>& slot, std::unique_ptr<TFunctional> func) {
  // Moving the same pointer into the slot would make the slot delete the object it goes on
  // holding.
  if (func.get() == slot.get()) {
    func.release();  // the same object: it stays where it is
    return;
  }
  slot = std::move(func);
}

// The rule of unique names shared by types, attributes and roles: the trimmed name
// (deflt when empty), or the name with one blank and the first number that is free.
std::string UniqueName(std::string_view name, std::string_view deflt,
                       const std::function<bool(std::string_view)>& isFree) {
  // For " Color " the base is "Color"; when that is taken, "Color 1" is tried, then "Color 2" and
  // so on. The loop has no upper limit, so isFree must accept some candidate.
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
    // Deleted entities are passed over, so their names and GUIDs count as free to every lookup
    // built on this function.
    if (item != nullptr && item != exclude && !item->isDeleted && test(*item)) return item;
  }
  return nullptr;
}

}  // namespace

// A repeated call keeps the mutex that already exists, so pointers handed out by
// MetadataCriticalSection stay valid.
void RegisterDeclaration() {
  if (!gMetadataLock.load()) gMetadataLock.store(new std::recursive_mutex());
  gLog.Open();
}

// The pointer is set to null before the mutex is deleted. Nobody may hold the lock, or keep a
// pointer to it, when this runs.
void UnregisterDeclaration() {
  gLog.Close();
  delete gMetadataLock.exchange(nullptr);
}

// Returns null before RegisterDeclaration and after UnregisterDeclaration, so a caller that can
// run at those times has to test the result.
std::recursive_mutex* MetadataCriticalSection() {
  return gMetadataLock.load();
}

void DeclarationLog(std::string_view text) {
  gLog.Write(text);
}

// --- TDeclEntity -------------------------------------------------------------------

TDeclEntity::TDeclEntity(TDeclaration* declaration) : declaration_(declaration) {}

// ForgetEntity finds the registry slot through UID, so it must run before UID is overwritten with
// the marker. An entity tied to a declaration must not outlive it, because the declaration is
// called here.
TDeclEntity::~TDeclEntity() {
  if (declaration_ != nullptr) declaration_->ForgetEntity(this);
  UID = kFreedEntityMarker;
  CID = kFreedEntityMarker;
  isDeleted = false;
  isHidden = false;
}

// Hook called by SetDeclaration. Entities that own slot maps override it to hand the new
// declaration on to those maps.
void TDeclEntity::DeclarationChanged() {}

// The source must be of this object's class or a descendant of it. The declaration goes through
// SetDeclaration so that owned maps follow it. UID and CID are copied too, but nothing is
// registered: the registry slot still refers to the source.
void TDeclEntity::Assign(const TDeclEntity& source) {
  if (!source.InheritsFrom(ClassType())) throw EInvalidCast();
  SetDeclaration(source.declaration_);
  isDeleted = source.isDeleted;
  UID = source.UID;
  CID = source.CID;
  isHidden = source.isHidden;
}

// Compares state flags alone; UID, CID and the declaration play no part.
bool TDeclEntity::IsEqual(const TDeclEntity& other) const {
  return isDeleted == other.isDeleted && isHidden == other.isHidden;
}

// Changes the link and informs the hook. It neither registers the entity with the new declaration
// nor removes it from the old one's registry.
void TDeclEntity::SetDeclaration(TDeclaration* declaration) {
  declaration_ = declaration;
  DeclarationChanged();
}

// The new object has the source's own class, and Assign fills it. Until someone registers it, the
// clone carries its source's UID without being in the registry. If Assign raises, the unique_ptr
// frees the half-filled clone.
std::unique_ptr<TDeclEntity> TDeclEntity::Clone() const {
  std::unique_ptr<TDeclEntity> clone = NewInstanceOf<TDeclEntity>(*this);
  clone->Assign(*this);
  return clone;
}

// --- TDeclList ---------------------------------------------------------------------

TDeclEntity* TDeclList::Entity(int32_t uid) const {
  // The UID may lie past the end of the list, as when RegisterEntity asks about the slot of a
  // brand new UID.
  return ItemAs<TDeclEntity>(ItemOrNil(uid));
}

// --- TTypeList ---------------------------------------------------------------------

int32_t TTypeList::Add(TType* type) {
  return items_.Add(type);
}

int32_t TTypeList::AddByIDT(const TDeclaration& declaration, int32_t idt) {
  return Add(declaration.TypeOrNil(idt));
}

// Returns the position of the type, whether it was there already or has just been added. Add
// itself accepts duplicates.
int32_t TTypeList::AddUnique(TType* type) {
  const int32_t position = IndexOf(type);
  return position != NO_INDEX ? position : Add(type);
}

// Existing items keep their positions and new ones go to the end: [A, B] with [B, C] becomes [A,
// B, C]. A nil list counts as empty.
void TTypeList::AddList(const TTypeList* list) {
  if (list == nullptr) return;
  for (int32_t i = 1; i <= list->Count(); ++i) AddUnique(list->GetItem(i));
}

void TTypeList::Assign(const TTypeList& list) {
  // Without this test Clear would empty the source before it is read.
  if (&list == this) return;
  Clear();
  for (int32_t i = 1; i <= list.Count(); ++i) Add(list.GetItem(i));
}

// Takes out one occurrence for each item of the other list; items not found here are ignored.
void TTypeList::RemoveList(const TTypeList* list) {
  if (list == nullptr) return;
  for (int32_t i = 1; i <= list->Count(); ++i) {
    const int32_t position = IndexOf(list->GetItem(i));
    if (position != NO_INDEX) Delete(position);
  }
}

// Order does not matter. Equal counts plus containment in one direction are enough for lists
// without duplicates, which is what AddUnique builds.
bool TTypeList::SameSet(const TTypeList& list) const {
  if (Count() != list.Count()) return false;
  for (int32_t i = 1; i <= list.Count(); ++i)
    if (!Contains(list.GetItem(i))) return false;
  return true;
}

// Two lists with no common item are disjoint, so an empty list is disjoint from any other.
bool TTypeList::Disjoint(const TTypeList& list) const {
  for (int32_t i = 1; i <= Count(); ++i)
    if (list.Contains(GetItem(i))) return false;
  return true;
}

TType* TTypeList::First(const TTypeList* list) {
  return list != nullptr && !list->isEmpty() ? list->GetItem(1) : nullptr;
}

// Each item gives "IDT=Name" and two blanks, for example "5=Color  ". A nil item prints as "0=  ",
// since IDTOf and NameOf accept nil.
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

// Each slot leaves the vector before its entity is freed, so code run by the entity's destructor
// cannot find the dying object in this map. Slots go from the last to the first.
TCustomMap::~TCustomMap() {
  while (!slots_.empty()) {
    const TSlot last = slots_.back();
    slots_.pop_back();
    FreeEntityOf(last);
  }
}

// Ids are 1-based while the message shows a 0-based index: a request for id 5 in a map of four
// reports 4, and id 0 reports -1.
void TCustomMap::RaiseSlotRange(int32_t id) {
  throw EListError(Format("List index out of bounds (%d)", {id - 1}));
}

// An inherited slot points to an object that an ancestor's map owns, and freeing it here would
// free it twice. The single test serves attributes, sockets and resources alike, so it relies on
// their inherited states having the same value. Holes pass a null pointer, which delete ignores.
void TCustomMap::FreeEntityOf(const TSlot& slot) {
  if (slot.State != amrsInherited) delete slot.Entity;
}

void TCustomMap::DeleteSlot(int32_t id) {
  const TSlot slot = Slot(id);  // the range check comes first
  // The slot is gone before its entity is destroyed. Later slots move down by one, and the ids
  // kept inside their entities are not adjusted here; TSockets::Delete does that for sockets.
  slots_.erase(slots_.begin() + (id - 1));
  FreeEntityOf(slot);
}

// Registration comes first because it can raise, and then the map has not changed. Entities of
// inherited records are registered too; they already have a UID and keep it. The result is the
// 1-based id of the new slot.
int32_t TCustomMap::AppendSlot(const TSlot& slot) {
  if (slot.Entity != nullptr && declaration_ != nullptr)
    declaration_->RegisterEntity(slot.Entity, 0);
  slots_.push_back(slot);
  return Count();
}

// Replaces the entity of an existing slot and leaves the slot's state as it was; a caller that
// wants another state sets it afterwards, as TSockets::SetRecord does. The old entity is freed
// unless it is inherited or is the same object.
void TCustomMap::StoreEntity(int32_t id, TDeclEntity* entity, uint8_t holeState) {
  TSlot& slot = Slot(id);
  // Registering before the old entity is touched means that a refusal leaves the slot intact. When
  // the new entity carries the old one's UID, it has already taken the registry slot, and the old
  // one's destructor then finds a different pointer there and leaves it.
  if (entity != nullptr && declaration_ != nullptr) declaration_->RegisterEntity(entity, 0);
  TDeclEntity* old = slot.Entity;
  if (old != nullptr && old != entity && slot.State != amrsInherited) {
    // Whatever the old entity's destruction reads finds a hole here, not a dying entity.
    const uint8_t state = slot.State;
    slot.State = holeState;
    slot.Entity = nullptr;
    // The reference slot is used again after this line, so the destructor must not add or remove
    // slots of this map.
    delete old;
    slot.State = state;
  }
  slot.Entity = entity;
}

namespace {

// Gives the entity (when there is one) the id of the slot it is about to get, then
// stores or appends it; on a refusal the old id is put back.
int32_t AppendWithId(int32_t* id, int32_t newId, const std::function<int32_t()>& append) {
  // A record without an entity, such as a hole, has no id to set.
  if (id == nullptr) return append();
  // The new id has to be in place before the append runs, because RegisterEntity compares a
  // socket's IDS with that of any socket already registered under the same UID.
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

// Count() + 1 is the id that AppendSlot is about to hand out. For an inherited record this writes
// into the ancestor's shared attribute, so an attribute must sit at the same IDA in the ancestor
// and in the descendant.
int32_t TAttrs::AddRecord(const TAttrsRecord& record) {
  TSlot slot;
  slot.State = record.State;
  slot.Entity = record.Attr;
  slot.Origin = record.Origin;
  slot.IDV = record.IDV;
  return AppendWithId(record.Attr != nullptr ? &record.Attr->IDA : nullptr, Count() + 1,
                      [&] { return AppendSlot(slot); });
}

// The record starts with IDV 0, which BuildIDVIndex leaves out of its index.
int32_t TAttrs::Add(uint8_t state, TAttr* attr, int32_t origin) {
  return AddRecord({state, attr, origin, 0});
}

// Returns a copy, so changes to the result do not reach the map. The downcast holds because
// AddRecord and SetAttr put TAttr objects in.
TAttrsRecord TAttrs::GetRecord(int32_t ida) const {
  const TSlot& slot = Slot(ida);
  return {slot.State, static_cast<TAttr*>(slot.Entity), slot.Origin, slot.IDV};
}

void TAttrs::SetAttr(int32_t ida, TAttr* attr) {
  Slot(ida);  // the range check comes first
  // An attribute that had IDA 5 and is stored at 7 only leaves a warning in the log; the store
  // goes ahead and its IDA becomes 7. An IDA of 0 means it had no slot yet.
  if (attr != nullptr && attr->IDA != 0 && attr->IDA != ida)
    DeclarationLog("ВНИМАНИЕ! Смена IDA у атрибута."_cp);
  AppendWithId(attr != nullptr ? &attr->IDA : nullptr, ida, [&] {
    StoreEntity(ida, attr, amrsHole);
    return ida;
  });
}

// Nothing is freed: the old record goes to the caller, who becomes responsible for its attribute
// unless the record was inherited. Origin stays in the slot, while IDV is cleared so that a
// rebuilt index no longer leads to the hole.
void TAttrs::MakeHole(int32_t ida, TAttrsRecord& oldRecord) {
  oldRecord = GetRecord(ida);
  TSlot& slot = Slot(ida);
  slot.State = amrsHole;
  slot.Entity = nullptr;
  slot.IDV = 0;
}

int32_t TSockets::AddRecord(const TSocketsRecord& record) {
  TSlot slot;
  slot.State = record.State;
  slot.Entity = record.Socket;
  slot.Passive = record.Passive;
  slot.Order = record.Order;
  slot.Mark = record.Mark;
  return AppendWithId(record.Socket != nullptr ? &record.Socket->IDS : nullptr, Count() + 1,
                      [&] { return AppendSlot(slot); });
}

// The zeros are Passive, Order and Mark; Order gets its real value from TAttr::OrderSockets.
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

// Replacing a socket that this map does not hold as base is logged but not refused. The slot's
// state does not change here.
void TSockets::SetSocket(int32_t ids, TSocket* socket) {
  const TSlot& slot = Slot(ids);
  if (slot.Entity != nullptr && slot.State != srsBase)
    DeclarationLog("WARNING! TSockets.SetSocket: assigned(rec.Socket) and (OldState <> srsBase)");
  AppendWithId(socket != nullptr ? &socket->IDS : nullptr, ids, [&] {
    StoreEntity(ids, socket, srsHole);
    return ids;
  });
}

// The socket goes in first because StoreEntity uses the old state to decide whether the old socket
// may be freed. With the new state set first, an inherited socket could be deleted although its
// ancestor owns it.
void TSockets::SetRecord(int32_t ids, TSocket* socket, uint8_t state) {
  SetSocket(ids, socket);
  SetState(ids, state);
}

// Hands the old record to the caller without freeing its socket. Passive, Order and Mark remain in
// the slot.
void TSockets::MakeHole(int32_t ids, TSocketsRecord& oldRecord) {
  oldRecord = GetRecord(ids);
  TSlot& slot = Slot(ids);
  slot.State = srsHole;
  slot.Entity = nullptr;
}

void TSockets::Delete(int32_t ids) {
  DeleteSlot(ids);
  // Closes the gap in the numbering: after slot 2 of four goes, the former sockets 3 and 4 get IDS
  // 2 and 3. Inherited sockets are left alone, because the object belongs to an ancestor whose own
  // map gives it its number.
  for (int32_t i = ids; i <= Count(); ++i) {
    const TSlot& slot = Slot(i);
    if (slot.Entity != nullptr && slot.State == srsBase)
      static_cast<TSocket*>(slot.Entity)->IDS = i;
  }
}

std::string TSockets::RecStateName(uint8_t state) {
  switch (state) {
    case srsBase:
      return "Base";
    case srsInherited:
      return "Inherited";
    case srsHole:
      return "Hole";
    // An unknown state gets a placeholder and raises nothing, so a damaged record can still be
    // printed.
    default:
      return "<?>";
  }
}

int32_t TResources::AddRecord(const TResourcesRecord& record) {
  TSlot slot;
  slot.State = record.State;
  slot.Entity = record.Resource;
  return AppendWithId(record.Resource != nullptr ? &record.Resource->IDF : nullptr, Count() + 1,
                      [&] { return AppendSlot(slot); });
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

void TResources::SetResource(int32_t idf, TResource* resource) {
  // An IDF outside the map is refused before the resource's own IDF is touched.
  Slot(idf);
  AppendWithId(resource != nullptr ? &resource->IDF : nullptr, idf, [&] {
    StoreEntity(idf, resource, rrsHole);
    return idf;
  });
}

// The resource is not freed; the caller takes the old record and with it the duty to free a
// resource that was not inherited.
void TResources::MakeHole(int32_t idf, TResourcesRecord& oldRecord) {
  oldRecord = GetRecord(idf);
  TSlot& slot = Slot(idf);
  slot.State = rrsHole;
  slot.Entity = nullptr;
}

// --- Functionals -------------------------------------------------------------------

std::string TFunctional::GetText() const {
  return std::string(ClassName());
}

// The base class has no state to copy. CloneFunctional calls Assign on the new object, so a
// functional with fields of its own has to copy them there.
TFunctional& TFunctional::Assign(const TFunctional&) {
  return *this;
}

std::string TextOf(const TFunctional* functional) {
  return functional != nullptr ? functional->GetText() : std::string("[nil]");
}

// Nil gives nil, so copying an attribute or socket without a functional clears that functional in
// the target. Otherwise the clone has the source's own class.
std::unique_ptr<TFunctional> CloneFunctional(const TFunctional* functional) {
  if (functional == nullptr) return nullptr;
  std::unique_ptr<TFunctional> clone = NewInstanceOf<TFunctional>(*functional);
  clone->Assign(*functional);
  return clone;
}

namespace {

// Options of 16 bits; bits above 15 are never set.
void SetOptionBit(uint16_t& options, int32_t bit, bool value) {
  // A bit outside 0 to 15 is ignored. The test also keeps the shift below within its defined
  // range.
  if (bit < 0 || bit > 15) return;
  const auto mask = static_cast<uint16_t>(1u << bit);
  options = value ? static_cast<uint16_t>(options | mask) : static_cast<uint16_t>(options & ~mask);
}

// The bits of mask taken from source, the others kept.
uint16_t CopyOptionBits(uint16_t options, uint16_t source, uint16_t mask) {
  // With options 1010, source 0101 and mask 0011 in binary, 1000 is kept and 0001 is taken, which
  // gives 1001.
  return static_cast<uint16_t>((options & ~mask) | (source & mask));
}

// Builds a mask from bit numbers: {1, 3} gives 2 + 8 = 10.
constexpr uint16_t Bits(std::initializer_list<int> bits) {
  uint16_t mask = 0;
  for (int bit : bits) mask = static_cast<uint16_t>(mask | (1u << bit));
  return mask;
}

// The length of a braced GUID text.
constexpr std::size_t kGUIDLength = 38;

}  // namespace

// --- TAttr -------------------------------------------------------------------------

TAttr::TAttr(TDeclaration* declaration)
    : TDeclEntity(declaration), sockets_(std::make_unique<TSockets>(declaration)) {}

TAttr::~TAttr() = default;

// The socket map registers what it is given with its own declaration pointer, so it has to follow
// the attribute's.
void TAttr::DeclarationChanged() {
  TCustomMap::SetDeclarationOf(sockets_.get(), Declaration());
}

// Copies the description of the attribute but neither its sockets nor its IDA, which depends on
// the slot it is stored in. Sockets are carried over by CopyForRedefinition. The class check comes
// before the first change, so a wrong source leaves the target as it was.
void TAttr::Assign(const TDeclEntity& source) {
  const TAttr& attr = CheckedAs<TAttr>(source);
  TDeclEntity::Assign(source);
  if (&attr == this) return;
  Name = attr.Name;
  Physic = attr.Physic;
  AType = attr.AType;
  Exactness = attr.Exactness;
  // Only the listed option bits come from the source; the target's other bits stay.
  Options =
      CopyOptionBits(Options, attr.Options,
                     Bits({isDynamic, isAutoFill, isLateFill, KeyUnique, isObjHEntry, isMount}));
  // Each attribute owns its functionals, so they are cloned. Types such as AType and KeyType are
  // shared as plain pointers.
  SetInitFunc(CloneFunctional(attr.InitFunc()));
  SetCalcFunc(CloneFunctional(attr.CalcFunc()));
  SetLimitFunc(CloneFunctional(attr.LimitFunc()));
  ElementCount = attr.ElementCount;
  ElementNames.Assign(attr.ElementNames);
  KeyType = attr.KeyType;
  KeyComplex = attr.KeyComplex;
  KeyEtn = attr.KeyEtn;
  AuxText = attr.AuxText;
  RefDescr = attr.RefDescr;
  VTL_LEGAL.Assign(attr.VTL_LEGAL);
  VTL_TABOO.Assign(attr.VTL_TABOO);
  DelTrigger = attr.DelTrigger;
  RstrDelTrgr = attr.RstrDelTrgr;
  RstrLackTrgr = attr.RstrLackTrgr;
  IOMask = attr.IOMask;
  Store = attr.Store;
  EVisibility = attr.EVisibility;
  // 38 characters are 32 hexadecimal digits, four hyphens and two braces; anything longer is cut.
  GUID = attr.GUID.substr(0, kGUIDLength);
}

std::unique_ptr<TAttr> TAttr::CloneAsAttr() const {
  return CloneAs<TAttr>(*this);
}

// Makes the attribute that a descendant uses in place of the inherited one. It owns its
// description but shares the original's sockets, so the original must live as long as the copy
// refers to them.
std::unique_ptr<TAttr> TAttr::CopyForRedefinition() const {
  std::unique_ptr<TAttr> copy = CloneAsAttr();
  // With UID 0 the copy gets a fresh UID when it is registered; with the old one it would take
  // over the original's registry slot.
  copy->UID = 0;
  copy->CID = 0;
  copy->GUID.clear();
  // Every slot is copied, holes included, so that positions stay the same: base, hole, base
  // becomes inherited, hole, inherited. AddRecord writes the position into the shared socket's
  // IDS, so a skipped slot would renumber the original's sockets.
  for (int32_t ids = 1; ids <= sockets_->Count(); ++ids) {
    TSocketsRecord record = sockets_->GetRecord(ids);
    if (record.State == srsHole) {
      record.Socket = nullptr;  // a hole refers to nothing; the copy must not own anything
    } else {
      // Inherited state keeps the copy's map from freeing sockets that the original owns.
      record.State = srsInherited;
    }
    copy->sockets_->AddRecord(record);
  }
  return copy;
}

// False without a type or a declaration, and false while the declaration has no IDT 14;
// NumericTypes is asked only after these tests pass.
bool TAttr::isNumeric() const {
  const TDeclaration* declaration = Declaration();
  return AType != nullptr && declaration != nullptr && declaration->Types().HasIDT(14) &&
         AType->GetISA(declaration->Types().NumericTypes());
}

bool TAttr::isSuperClassValue() const {
  return AType != nullptr && AType->isSuperClass();
}

bool TAttr::isSingleAtom() const {
  return isSingle() && AType != nullptr && AType->isAtom();
}

bool TAttr::isLateFilledRef() const {
  return HasOption(isLateFill) && AType != nullptr && AType->isClass() && OppositeAttr != nullptr;
}

void TAttr::SetOption(int32_t bit, bool value) {
  SetOptionBit(Options, bit, value);
}

// There is no return statement, so CaseOutOfRange has to leave by raising.
TFunctional* TAttr::InFuncKindOutOfRange() {
  CaseOutOfRange("AInFuncKind");
}

// Takes ownership and frees the previous functional, so a pointer obtained earlier from InitFunc
// dies with it. Nil clears the functional. The calculation and limit setters work alike.
void TAttr::SetInitFunc(std::unique_ptr<TFunctional> func) {
  ReplaceFunctional(initFunc_, std::move(func));
}

void TAttr::SetCalcFunc(std::unique_ptr<TFunctional> func) {
  ReplaceFunctional(calcFunc_, std::move(func));
}

void TAttr::SetLimitFunc(std::unique_ptr<TFunctional> func) {
  ReplaceFunctional(limitFunc_, std::move(func));
}

// The first legal type stands for the reference type; AType is used when no legal types are
// listed.
TType* TAttr::GetRefType() const {
  return VTL_LEGAL.isEmpty() ? AType : VTL_LEGAL.GetItem(1);
}

int32_t TAttr::MST() const {
  return isRefTypeNarrowed() ? IDTOf(GetRefType()) : 0;
}

// An attribute P of structure type Point gives "Point_P", and "Point" when it has no name. Without
// any type the first part is "Attr", and for a type that is not a structure the result is just
// "P". The KeyUnique option puts "[U] " in front.
std::string TAttr::GetFullName() const {
  std::string result;
  if (AType == nullptr || AType->isStruct()) {
    result = AType == nullptr ? std::string("Attr") : NameOf(GetRefType());
    if (!Name.empty()) result += "_" + Name;
  } else {
    result = Name;
  }
  return HasOption(KeyUnique) ? "[U] " + result : result;
}

// Element numbers start at 1 and ElementNames at 0, so n = 2 reads ElementNames[1]. A missing or
// empty name gives "<2>".
std::string TAttr::GetItemCaption(int32_t n) const {
  if (n >= 1 && n <= ElementNames.Count() && !ElementNames[n - 1].empty())
    return ElementNames[n - 1];
  return "<" + IntToStr(n) + ">";
}

// An array with n = 3 gives "<массив, /3>", and the list and interval words follow after commas.
// An attribute that is none of these gives an empty text without brackets.
std::string TAttr::PhysicsCaption(int32_t n) const {
  std::string items;
  auto add = [&](const std::string& item) {
    if (!items.empty()) items += ", ";
    items += item;
  };
  if (isArray()) {
    add("массив"_cp);
    add("/" + IntToStr(n));
  }
  if (isList()) add("список"_cp);
  if (isInterval()) add("интервал"_cp);
  return items.empty() ? items : "<" + items + ">";
}

// Continues after ids, so 0 starts the walk, and leaves ids unchanged when nothing is left. Holes,
// deleted and unfinished sockets are skipped, as are records that share any Passive bit with mask;
// mask 0 switches that last test off.
bool TAttr::NextSocketIDS(int32_t& ids, uint8_t mask) const {
  for (int32_t i = std::max(ids, 0) + 1; i <= sockets_->Count(); ++i) {
    const TSocketsRecord record = sockets_->GetRecord(i);
    if (record.State == srsHole || record.Socket == nullptr) continue;
    if (record.Socket->isDeleted || record.Socket->isUnfinished) continue;
    if ((record.Passive & mask) != 0) continue;
    ids = i;
    return true;
  }
  return false;
}

// Start with nil; the cursor is nil again at the end. The position comes from the socket's IDS, so
// the socket passed in must be one of this attribute's.
bool TAttr::NextSocket(TSocket*& socket, uint8_t mask) const {
  int32_t ids = socket != nullptr ? socket->IDS : 0;
  if (NextSocketIDS(ids, mask)) {
    socket = sockets_->GetSocket(ids);
    return true;
  }
  socket = nullptr;
  return false;
}

// A bubble sort that swaps neighbours only on a strictly smaller priority, so that
// sockets of equal priority keep their IDS order.
void TAttr::OrderSockets() {
  // Rebuilds the cached order, highest priority first: priorities 0, 5, 5 at IDS 1, 2, 3 give the
  // order 2, 3, 1. The lists hold plain pointers, so this has to run again after sockets are
  // added, removed or given another priority.
  orderedSockets_.clear();
  for (TSocket* socket = nullptr; NextSocket(socket, 1);) orderedSockets_.push_back(socket);
  for (std::size_t end = orderedSockets_.size(); end > 1; --end) {
    bool swapped = false;
    for (std::size_t i = 0; i + 1 < end; ++i) {
      if (orderedSockets_[i]->Priority < orderedSockets_[i + 1]->Priority) {
        std::swap(orderedSockets_[i], orderedSockets_[i + 1]);
        swapped = true;
      }
    }
    // A pass without a swap means the rest is in order already.
    if (!swapped) break;
  }
  for (std::size_t i = 0; i < orderedSockets_.size(); ++i)
    sockets_->SetOrder(orderedSockets_[i]->IDS, static_cast<uint16_t>(i));
  // Picked from the sorted list, so the output sockets follow the same priority order. Order in
  // the records still refers to the full list, not to this one.
  orderedOutSockets_.clear();
  for (TSocket* socket : orderedSockets_)
    if (socket->isOut()) orderedOutSockets_.push_back(socket);
}

// Order is the socket's index in orderedSockets_, so the successor of a socket with Order 1 is at
// index 2 and no search is needed. OrderSockets must have run, and the socket passed in must be
// one it put in the list.
bool TAttr::NextOrderedSocket(TSocket*& socket) const {
  const std::size_t next = socket == nullptr ? 0 : std::size_t{SocketOrder(*socket)} + 1;
  socket = next < orderedSockets_.size() ? orderedSockets_[next] : nullptr;
  return socket != nullptr;
}

// Read from this attribute's own record and not from the socket, because a shared socket can have
// a different place in an ancestor and in a redefinition.
uint16_t TAttr::SocketOrder(const TSocket& socket) const {
  return sockets_->GetRecord(socket.IDS).Order;
}

// --- TSocket -----------------------------------------------------------------------

void TSocket::Assign(const TDeclEntity& source) {
  // The class check comes first, so a wrong source changes nothing. IDS is not copied, since the
  // slot that takes the socket sets it.
  const TSocket& socket = CheckedAs<TSocket>(source);
  TDeclEntity::Assign(source);
  if (&socket == this) return;
  Kind = socket.Kind;
  Element = socket.Element;
  Options = CopyOptionBits(Options, socket.Options,
                           Bits({PackageAccess, RecaclBacking, SET, UNSET, RESET, Ignore2dModify}));
  // The step attributes and sockets are copied as pointers, so the copy leads to the same objects
  // as its source. The functionals below are owned and therefore cloned.
  SetA = socket.SetA;
  SetS = socket.SetS;
  GetCtxA = socket.GetCtxA;
  GetCtxS = socket.GetCtxS;
  GetA = socket.GetA;
  GetS = socket.GetS;
  GetCtxA2 = socket.GetCtxA2;
  GetCtxS2 = socket.GetCtxS2;
  INParam = socket.INParam;
  SetFunc(CloneFunctional(socket.Func()));
  SetSourceFunc(CloneFunctional(socket.SourceFunc()));
  Vector = socket.Vector;
  InFuncKind = socket.InFuncKind;
  ModifierGetKind = socket.ModifierGetKind;
  Mst = socket.Mst;
}

void TSocket::SetOption(int32_t bit, bool value) {
  SetOptionBit(Options, bit, value);
}

// With Element 2 and ide 5 the result is 5 under PackageAccess and 2 without it.
int32_t TSocket::ElementFor(int32_t ide) const {
  return HasOption(PackageAccess) ? ide : Element;
}

// Directions 0 to 3 are the get, set, first context and second context steps; any other value
// raises. GetStepSocket uses the same numbering, and the two have to stay in line so that an
// attribute and a socket of one step match.
TAttr* TSocket::GetStepAttr(int32_t direction) const {
  switch (direction) {
    case 0:
      return GetA;
    case 1:
      return SetA;
    case 2:
      return GetCtxA;
    case 3:
      return GetCtxA2;
    default:
      return CaseOutOfRangeAs<TAttr*>("ADirection");
  }
}

TSocket* TSocket::GetStepSocket(int32_t direction) const {
  switch (direction) {
    case 0:
      return GetS;
    case 1:
      return SetS;
    case 2:
      return GetCtxS;
    case 3:
      return GetCtxS2;
    default:
      return CaseOutOfRangeAs<TSocket*>("ADirection");
  }
}

// The step socket's Mst takes precedence and is returned even when it is nil; the attribute's type
// is used only when there is no step socket.
TType* TSocket::SetStepType() const {
  if (SetS != nullptr) return SetS->Mst;
  return SetA != nullptr ? SetA->AType : nullptr;
}

void TSocket::SetFunc(std::unique_ptr<TFunctional> func) {
  ReplaceFunctional(func_, std::move(func));
}

void TSocket::SetSourceFunc(std::unique_ptr<TFunctional> func) {
  ReplaceFunctional(sourceFunc_, std::move(func));
}

namespace {

// The step attribute IDA of the type it is looked up in (nil without a type or for IDA 0).
TAttr* StepAttrIn(TType* type, int32_t ida, TType*& foundIn) {
  // Reports the type that was searched even when the attribute is not found there.
  foundIn = type;
  return AttrOfType(type, ida);
}

}  // namespace

// Chooses the type in which the get step's IDA is to be looked up. skTrpGet searches mst, or the
// value type when there is no mst; skMain and skTrpSet search the own type. skParam and skConstant
// have no get step and return nil, with foundIn still set.
TAttr* TSocket::GetStepAttrFor(TType* ownType, TType* valueType, uint8_t kind, TType* mst,
                               int32_t ida, TType*& foundIn) {
  switch (kind) {
    case skParam:
    case skConstant:
      foundIn = ownType;
      return nullptr;
    case skTrpGet:
      return StepAttrIn(FirstAssigned(mst, valueType), ida, foundIn);
    case skMain:
    case skTrpSet:
      return StepAttrIn(ownType, ida, foundIn);
    default:
      return CaseOutOfRangeAs<TAttr*>("AKind");
  }
}

// Counterpart of GetStepAttrFor: here skTrpSet is the kind that goes through mst or the value
// type, skParam does have a step in the own type, and skConstant has none.
TAttr* TSocket::SetStepAttrFor(TType* ownType, TType* valueType, uint8_t kind, TType* mst,
                               int32_t ida, TType*& foundIn) {
  switch (kind) {
    case skMain:
    case skParam:
    case skTrpGet:
      return StepAttrIn(ownType, ida, foundIn);
    case skTrpSet:
      return StepAttrIn(FirstAssigned(mst, valueType), ida, foundIn);
    case skConstant:
      foundIn = ownType;
      return nullptr;
    default:
      return CaseOutOfRangeAs<TAttr*>("AKind");
  }
}

TAttr* TSocket::CtxStepAttrFor(TType* ownType, TType*, uint8_t kind, TType*, int32_t ida,
                               TType*& foundIn) {
  // Every accepted kind looks in the own type, so a range test replaces the switch; it relies on
  // skConstant being the highest kind. The unnamed parameters keep the signature equal to that of
  // the two functions above.
  if (kind > skConstant) CaseOutOfRange("AKind");
  return StepAttrIn(ownType, ida, foundIn);
}

// --- TResource ---------------------------------------------------------------------

void TResource::Assign(const TDeclEntity& source) {
  // IDF is left out, as it belongs to the slot and not to the content.
  const TResource& resource = CheckedAs<TResource>(source);
  TDeclEntity::Assign(source);
  if (&resource == this) return;
  Name = resource.Name;
  ResFlag2 = resource.ResFlag2;
  ResFlag1 = resource.ResFlag1;
  ResValue = resource.ResValue;
}

std::unique_ptr<TResource> TResource::CloneAsResource() const {
  return CloneAs<TResource>(*this);
}

// Clearing UID makes registration give the copy an identity of its own and not the original's
// registry slot.
std::unique_ptr<TResource> TResource::CopyForRedefinition() const {
  std::unique_ptr<TResource> copy = CloneAsResource();
  copy->UID = 0;
  copy->CID = 0;
  return copy;
}

// --- Roles and access --------------------------------------------------------------

bool TAccessInfo::SameExtra(const TAccessInfo&) const {
  // The base record has no further fields, so this part never makes two records differ.
  return true;
}

void TAccessInfo::Assign(const TAccessInfo& source) {
  AccessKind = source.AccessKind;
  AccessOption = source.AccessOption;
  // The subject is shared and not cloned: both records refer to the same type or role.
  Subject = source.Subject;
  AccessValue = source.AccessValue;
}

bool TAccessInfo::SameAccess(const TAccessInfo& other) const {
  return AccessKind == other.AccessKind && AccessOption == other.AccessOption &&
         Subject == other.Subject && SameExtra(other) && AccessValue == other.AccessValue;
}

// The subject is expected to be a type or a role. Anything else, nil included, is logged and gives
// an empty text, which the caller must not take for a real GUID.
std::string TAccessInfo::SubjectGUID() const {
  if (const auto* type = dynamic_cast<const TType*>(Subject)) return type->GUID;
  if (const auto* role = dynamic_cast<const TRoleEntity*>(Subject)) return role->GUID;
  DeclarationLog("потенциальная алгоритмическая ошибка {84F44B71-D180-4D03-990C-A85649931EDC}"_cp);
  return "";
}

TRoleEntity::TRoleEntity(TDeclaration* declaration)
    : TAccessSubjectEntity(declaration), accessList_(std::make_unique<TIndexList>(freeObject)) {}

// RoleIndex is not copied, because it is the position in the role list.
void TRoleEntity::Assign(const TDeclEntity& source) {
  const TRoleEntity& role = CheckedAs<TRoleEntity>(source);
  TDeclEntity::Assign(source);
  if (&role == this) return;
  Name = role.Name;
  GUID = role.GUID;
  // The copies are made before the old records go, so that a failure leaves the list.
  auto list = std::make_unique<TIndexList>(freeObject);
  for (int32_t i = 1; i <= role.AccessCount(); ++i) {
    const TAccessInfo& info = *role.GetAccess(i);
    // Each record is recreated in its own class, so fields added by a descendant of TAccessInfo
    // can be carried over by its Assign.
    std::unique_ptr<TAccessInfo> copy = NewInstanceOf<TAccessInfo>(info);
    copy->Assign(info);
    list->Add(AsItem(copy.release()));
  }
  accessList_ = std::move(list);
}

// The deleted and hidden flags are not compared here. Access records must match in the same order;
// the counts are compared first, so that the index is valid in both lists.
bool TRoleEntity::IsEqual(const TDeclEntity& other) const {
  const auto* role = dynamic_cast<const TRoleEntity*>(&other);
  if (role == nullptr || Name != role->Name || AccessCount() != role->AccessCount() ||
      GUID != role->GUID)
    return false;
  for (int32_t i = 1; i <= AccessCount(); ++i)
    if (!GetAccess(i)->SameAccess(*role->GetAccess(i))) return false;
  return true;
}

// The list frees its items, so it takes ownership of info.
int32_t TRoleEntity::AddAccess(TAccessInfo* info) {
  return accessList_->Add(AsItem(info));
}

void TRoleEntity::SetAccessList(std::unique_ptr<TIndexList> list) {
  if (list.get() == accessList_.get()) {
    list.release();
    return;
  }
  if (!list) list = std::make_unique<TIndexList>();
  // Whatever mode the list was built with, it frees its records from now on, so they must have no
  // other owner.
  list->SetFreeMode(freeObject);
  accessList_ = std::move(list);
}

// RoleIndex is set to the coming position before registration and put back when registration
// raises. The role enters the list last, so a refused role leaves no trace there.
int32_t TDeclRoles::Add(TRoleEntity* role) {
  const int32_t oldIndex = role->RoleIndex;
  role->RoleIndex = roles_->Count() + 1;
  try {
    if (declaration_ != nullptr) declaration_->RegisterEntity(role, 0);
  } catch (...) {
    role->RoleIndex = oldIndex;
    throw;
  }
  return roles_->Add(AsItem(role));
}

TRoleEntity* TDeclRoles::FindByGUID(std::string_view guid) const {
  return FirstLive<TRoleEntity>(*roles_, nullptr,
                                [&](const TRoleEntity& r) { return r.GUID == guid; });
}

// Passing the role itself as exclude lets it keep its present name during a rename.
bool TDeclRoles::IsNameFree(std::string_view name, const TRoleEntity* exclude) const {
  return !FirstLive<TRoleEntity>(*roles_, exclude,
                                 [&](const TRoleEntity& r) { return r.Name == name; });
}

// An empty name gives "Role", then "Role 1" when that is taken.
std::string TDeclRoles::MakeUniqueName(std::string_view name, const TRoleEntity* exclude) const {
  return UniqueName(name, "Role", [&](std::string_view n) { return IsNameFree(n, exclude); });
}

// Takes the list as it is: roles in it are neither registered nor given a RoleIndex here. Nil is
// replaced by an empty list, since the other methods use roles_ without a test.
void TDeclRoles::SetRoleList(std::unique_ptr<TIndexList> list) {
  if (list.get() == roles_.get()) {
    list.release();
    return;
  }
  if (!list) list = std::make_unique<TIndexList>();
  list->SetFreeMode(freeObject);
  roles_ = std::move(list);
}

// --- Type event handlers -----------------------------------------------------------

TFunctional* TTypeEventHandler::GetInFunc(const TType& type) const {
  // The attribute is looked up by IDA in the type passed in, so a descendant that redefines it
  // supplies its own functional for the same handler.
  const TAttr* attr = AttrOfType(&type, IDA);
  return attr != nullptr ? attr->GetInFunc(Kind) : nullptr;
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

// Attributes, resources, event handlers and IDT are not copied. The ancestor list is copied as
// pointers to the same types.
void TType::Assign(const TDeclEntity& source) {
  const TType& type = CheckedAs<TType>(source);
  TDeclEntity::Assign(source);
  if (&type == this) return;
  Name = type.Name;
  Kind = type.Kind;
  ancestors_->Assign(*type.ancestors_);
  PriorAnc = type.PriorAnc;
  Exactness = type.Exactness;
  // The icon cell is owned by the type and freed in its destructor, so each type needs a copy of
  // its own.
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

// Nil becomes an empty list here and in the setters for attributes and resources, because the
// walks below use these members without testing them.
void TType::SetAncestors(std::unique_ptr<TTypeList> list) {
  ancestors_ = list ? std::move(list) : std::make_unique<TTypeList>();
}

void TType::SetAttrs(std::unique_ptr<TAttrs> attrs) {
  attrs_ = attrs ? std::move(attrs) : std::make_unique<TAttrs>(Declaration());
}

void TType::SetResources(std::unique_ptr<TResources> resources) {
  resources_ = resources ? std::move(resources) : std::make_unique<TResources>(Declaration());
}

// Takes ownership of the cell. The equality test keeps a cell that is passed back in from being
// freed and then held.
void TType::SetIcon(PCell icon) {
  if (icon == icon_) return;
  CellFree(icon_);
  icon_ = icon;
}

// Unlike the lists above this one may be nil, which means no handlers; AddEventHandler creates it
// when needed.
void TType::SetEventHandlers(std::unique_ptr<TIndexList> handlers) {
  eventHandlers_ = std::move(handlers);
}

void TType::SetEmbeddingTypes(std::unique_ptr<TTypeList> list) {
  embeddingTypes_ = std::move(list);
}

void TType::SetEmbeddingAttrs(std::unique_ptr<TIndexList> list) {
  embeddingAttrs_ = std::move(list);
}

// Needs a declaration, so callers must make sure the type has one.
TType* TType::TypeAt(int32_t idt) const {
  return Declaration()->GetType(idt);
}

bool TType::isClassBase() const {
  return Declaration() != nullptr && Declaration()->Types().ClassBaseType() == this;
}

bool TType::isStandardClass() const {
  return Declaration() != nullptr && Declaration()->Types().StandardClassType() == this;
}

namespace {

// The walk bound of a type outside any declaration (made by hand, not yet added): far
// above any real depth of inheritance, and low enough that a cycle is caught before the
// stack runs out.
constexpr int32_t kLooseTypeWalkBound = 4096;

}  // namespace

// A path that repeats no type cannot be longer than the number of types, so a longer walk has met
// a cycle.
int32_t TType::WalkBound() const {
  const TDeclaration* declaration = Declaration();
  return declaration != nullptr ? declaration->Types().Count() : kLooseTypeWalkBound;
}

// A type is a descendant of itself, and nil is nobody's ancestor. The quick exits settle the
// simple cases before the recursive search begins.
bool TType::GetISA(const TType* aType) const {
  if (aType == nullptr) return false;
  if (aType == this) return true;
  if (ancestors_->Count() == 0) return false;
  return ISAWithin(aType, WalkBound());
}

// A path of N types takes N - 1 steps, so a type reached with no step left repeats one.
bool TType::ISAWithin(const TType* aType, int32_t stepsLeft) const {
  if (aType == this) return true;
  // With three types in a cycle the walk starts with 3 steps and comes back to its first type with
  // 0, which raises; a straight chain of three ends with 1 step left. The test for a match comes
  // first, so a type found on the last step still counts.
  if (stepsLeft <= 0) RaiseInheritanceCycle(*this);
  for (int32_t i = 1; i <= ancestors_->Count(); ++i) {
    const TType* ancestor = ancestors_->GetItem(i);
    if (ancestor != nullptr && ancestor->ISAWithin(aType, stepsLeft - 1)) return true;
  }
  return false;
}

// Returns the descendant of the two, and a when both are the same type. Unrelated types or a nil
// give nil, since GetISA(nil) is false.
TType* TType::Narrower(TType* a, TType* b) {
  if (a != nullptr && a->GetISA(b)) return a;
  if (b != nullptr && b->GetISA(a)) return b;
  return nullptr;
}

bool TType::isRelated(const TType* a, const TType* b) {
  return (a != nullptr && a->GetISA(b)) || (b != nullptr && b->GetISA(a));
}

// For a nil or empty list the caller decides through deflt whether no restriction means yes or no.
bool TType::ISAAny(const TTypeList* list, bool deflt) const {
  if (list == nullptr || list->isEmpty()) return deflt;
  for (int32_t i = 1; i <= list->Count(); ++i)
    if (GetISA(list->GetItem(i))) return true;
  return false;
}

TType* TType::FindCommonAncestor(const TType* aType) const {
  return CommonAncestorWithin(aType, WalkBound());
}

TType* TType::CommonAncestorWithin(const TType* aType, int32_t stepsLeft) const {
  // The type itself is the answer when aType descends from it. Otherwise the search goes up the
  // ancestors in list order, depth first, so with several ancestors the order of the list decides
  // which common one is found.
  if (aType != nullptr && aType->GetISA(this)) return const_cast<TType*>(this);
  if (stepsLeft <= 0) RaiseInheritanceCycle(*this);
  for (int32_t i = 1; i <= ancestors_->Count(); ++i) {
    const TType* ancestor = ancestors_->GetItem(i);
    if (ancestor == nullptr) continue;
    if (TType* found = ancestor->CommonAncestorWithin(aType, stepsLeft - 1)) return found;
  }
  return nullptr;
}

// Types keep no list of children, so this scans the declaration's live types from the cursor's IDT
// onward. One full walk therefore costs a pass over all types, and the recursive searches that use
// it repeat that pass at each level.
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

// The stored PriorAnc may be out of date, so it is checked on each call: the type must exist, not
// be deleted and still be an ancestor, otherwise the result is 0. HasIDT guards the lookup by
// index.
int32_t TType::PriorAncestor() const {
  if (PriorAnc == 0 || Declaration() == nullptr || !Declaration()->Types().HasIDT(PriorAnc))
    return 0;
  const TType* prior = TypeAt(PriorAnc);
  return prior != nullptr && !prior->isDeleted && HasAncestor(prior) ? PriorAnc : 0;
}

bool TType::HasIDADeep(int32_t ida) const {
  return HasIDADeepWithin(ida, WalkBound());
}

// Searches this type and then its live descendants. The step test sits inside the loop, so a type
// without children never raises, however deep it lies.
bool TType::HasIDADeepWithin(int32_t ida, int32_t stepsLeft) const {
  if (HasIDA(ida)) return true;
  TType* child = nullptr;
  while (NextChild(child)) {
    if (stepsLeft <= 0) RaiseInheritanceCycle(*this);
    if (child->HasIDADeepWithin(ida, stepsLeft - 1)) return true;
  }
  return false;
}

// Continues after ida and leaves it unchanged when no live attribute follows, so callers can start
// from 0.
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
  // The exclusion goes by IDA and not by pointer, so a descendant's redefinition of the same
  // attribute is excluded too. IsAttrNameFree relies on this when it goes down the children. As
  // IDAs start at 1, 0 excludes nothing.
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
  return IsAttrNameFreeWithin(name, exclude, WalkBound());
}

// A name is free only if neither this type nor any live descendant uses it, so adding the
// attribute here cannot clash with one further down.
bool TType::IsAttrNameFreeWithin(std::string_view name, const TAttr* exclude,
                                 int32_t stepsLeft) const {
  if (FindAttrByName(name, exclude) != nullptr) return false;
  TType* child = nullptr;
  while (NextChild(child)) {
    if (stepsLeft <= 0) RaiseInheritanceCycle(*this);
    if (!child->IsAttrNameFreeWithin(name, exclude, stepsLeft - 1)) return false;
  }
  return true;
}

std::string TType::MakeUniqueAttrName(std::string_view name, const TAttr* exclude) const {
  return UniqueName(name, "Attr", [&](std::string_view n) { return IsAttrNameFree(n, exclude); });
}

TAttr* TType::SelfAttr() const {
  // The attribute sits at the fixed position 3; a type with fewer attributes gives nil and no
  // range error.
  return AttrCount() >= 3 ? attrs_->GetAttr(3) : nullptr;
}

TAttr* TType::SuperObjectAttr() const {
  // Position 4 has this meaning only in types that are not a superclass, so the others give nil.
  return AttrCount() >= 4 && !isSuperClass() ? attrs_->GetAttr(4) : nullptr;
}

// An explicit NameAttr wins. Otherwise the first live attribute with Physic 0 and a string type is
// used; without a declaration the string type is nil, GetISA then fails and the result is nil.
TAttr* TType::GetNameAttr() const {
  if (NameAttr != nullptr) return NameAttr;
  const TType* stringType =
      Declaration() != nullptr ? Declaration()->Types().StringType() : nullptr;
  TAttr* attr = nullptr;
  while (NextAttr(attr))
    if (attr->Physic == 0 && attr->AType != nullptr && attr->AType->GetISA(stringType)) return attr;
  return nullptr;
}

// The slot's recorded origin is trusted only if that type still exists, is an ancestor and still
// has the attribute; otherwise the result is 0.
int32_t TType::InheritedFrom(int32_t ida) const {
  const int32_t origin = attrs_->GetOrigin(ida);
  if (origin == 0 || !Declaration()->Types().HasIDT(origin)) return 0;
  return HasAncestor(TypeAt(origin)) && TypeHasAttr(origin, ida) ? origin : 0;
}

bool TType::TypeHasAttr(int32_t idt, int32_t ida) const {
  const TType* type = TypeAt(idt);
  // HasIDA comes before isHole because the latter needs a valid slot id. A deleted type answers
  // false here and in TypeLacksAttr, so neither is the negation of the other.
  return !type->isDeleted && type->HasIDA(ida) && !type->attrs_->isHole(ida);
}

bool TType::TypeLacksAttr(int32_t idt, int32_t ida) const {
  const TType* type = TypeAt(idt);
  return !type->isDeleted && (!type->HasIDA(ida) || type->attrs_->isHole(ida));
}

// Walks the direct ancestors in list order, with aType as the cursor: nil starts the walk and nil
// marks its end. Deleted ancestors and ancestors where the attribute is a hole are passed over.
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

// Climbs through the first direct ancestor that has the attribute until none has it: with C under
// B under A, and the attribute from A, the result for C is A. Redefinitions on the way do not stop
// the climb. If no ancestor has the attribute, the type itself is returned.
TType* TType::AttrOrigin(int32_t ida) const {
  const TType* type = this;
  for (int32_t stepsLeft = WalkBound();; --stepsLeft) {
    TType* ancestor = nullptr;
    if (!type->NextAncestorWithAttr(ancestor, ida)) return const_cast<TType*>(type);
    if (stepsLeft <= 0) RaiseInheritanceCycle(*type);
    type = ancestor;
  }
}

// Only direct ancestors are looked at, so the IDT of a more distant one gives false.
bool TType::IsAttrInheritedFrom(int32_t ida, int32_t idt) const {
  TType* ancestor = nullptr;
  while (NextAncestorWithAttr(ancestor, ida))
    if (ancestor->IDT == idt) return true;
  return false;
}

bool TType::TypeHasSocket(int32_t idt, int32_t ida, int32_t ids) const {
  const TType* type = TypeAt(idt);
  // Each test makes the next call valid: the slot must exist before its state is read, and the
  // attribute must be there before its sockets are.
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

// Works in two stages, repeated at each type. While the attribute is inherited it moves to an
// ancestor that has it; once the type has its own attribute, the socket's state decides between
// this type, nil for a hole and a move to an ancestor with the socket.
TType* TType::SocketOwner(int32_t ida, int32_t ids) const {
  const TType* type = this;
  // Every pass but the last moves to an ancestor.
  for (int32_t stepsLeft = WalkBound();; --stepsLeft) {
    if (stepsLeft < 0) RaiseInheritanceCycle(*type);
    if (type->attrs_->GetState(ida) == amrsInherited) {
      TType* ancestor = nullptr;
      // An inherited record without an ancestor to supply it means the metadata contradicts
      // itself, so this raises and does not return nil.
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
        // In this ancestor the attribute may itself be inherited, so the loop starts again with
        // the attribute's state.
        type = ancestor;
        continue;
      }
      default:
        CaseOutOfRange("Self.Attrs[AIDA].Sockets.State[AIDS]");
    }
  }
}

bool TType::HasSocketDeep(int32_t ida, int32_t ids) const {
  return HasSocketDeepWithin(ida, ids, WalkBound());
}

bool TType::HasSocketDeepWithin(int32_t ida, int32_t ids, int32_t stepsLeft) const {
  if (HasIDA(ida)) {
    // The slot may exist and still hold no attribute, which is why the pointer is tested before
    // its sockets are asked.
    const TAttr* attr = attrs_->GetAttr(ida);
    if (attr != nullptr && attr->HasIDS(ids)) return true;
  }
  TType* child = nullptr;
  while (NextChild(child)) {
    if (stepsLeft <= 0) RaiseInheritanceCycle(*this);
    if (child->HasSocketDeepWithin(ida, ids, stepsLeft - 1)) return true;
  }
  return false;
}

// Builds the reverse map from IDV to IDA: an attribute at IDA 5 with IDV 2 puts 5 at position 2.
// When two records share an IDV the higher IDA wins. The index is a snapshot and has to be rebuilt
// after attributes or their IDVs change.
void TType::BuildIDVIndex() {
  // The items are numbers stored as pointers, so the list must not free them.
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
  // Before BuildIDVIndex has run the answer is 0, the same as for no attribute.
  if (idv == 0 || !idvIndex_) return 0;
  return ItemToInt(idvIndex_->ItemOrNil(idv));
}

bool TType::NextResource(TResource*& resource) const {
  // The position comes from the IDF of the resource passed in; holes and deleted resources are
  // skipped.
  for (int32_t idf = resource != nullptr ? resource->IDF + 1 : 1; idf <= ResourceCount(); ++idf) {
    const TResourcesRecord record = resources_->GetRecord(idf);
    if (record.State == rrsHole || record.Resource == nullptr || record.Resource->isDeleted)
      continue;
    resource = record.Resource;
    return true;
  }
  resource = nullptr;
  return false;
}

namespace {

// A direct ancestor from which a descendant's resource record IDF can come.
bool QualifiesAsResourceSource(const TType* ancestor, int32_t idf) {
  return ancestor != nullptr && ancestor->HasIDF(idf) &&
         ancestor->Resources()->GetState(idf) != rrsHole;
}

}  // namespace

// Only an inherited or redefined record can come from an ancestor, so a base record or a hole
// gives nil. The first direct ancestor with a record that is not a hole is taken.
TType* TType::ResourceSource(int32_t idf) const {
  const uint8_t state = resources_->GetState(idf);
  if (state != rrsInherited && state != rrsRedefined) return nullptr;
  for (int32_t i = 1; i <= ancestors_->Count(); ++i) {
    TType* ancestor = ancestors_->GetItem(i);
    if (QualifiesAsResourceSource(ancestor, idf)) return ancestor;
  }
  return nullptr;
}

int32_t TType::CountResourceSources(int32_t idf) const {
  const uint8_t state = resources_->GetState(idf);
  if (state != rrsInherited && state != rrsRedefined) return 0;
  int32_t count = 0;
  for (int32_t i = 1; i <= ancestors_->Count(); ++i)
    if (QualifiesAsResourceSource(ancestors_->GetItem(i), idf)) ++count;
  return count;
}

TType* TType::ResourceOrigin(int32_t idf) const {
  const TType* type = this;
  // Each step goes to the source of the current record and the loop ends where there is none. A
  // redefined record therefore leads on to the base record it replaced.
  for (int32_t stepsLeft = WalkBound(); TType* source = type->ResourceSource(idf); --stepsLeft) {
    if (stepsLeft <= 0) RaiseInheritanceCycle(*type);
    type = source;
  }
  return const_cast<TType*>(type);
}

// Handlers are kept in two levels: a list indexed by code, whose items are lists of handlers. Both
// levels free their items, so the handler belongs to the type afterwards. The result is its
// position within its code, starting at 1.
int32_t TType::AddEventHandler(int32_t code, TTypeEventHandler* handler) {
  if (!eventHandlers_) eventHandlers_ = std::make_unique<TIndexList>(freeObject);
  eventHandlers_->EnsureIndex(code);
  auto* list = ItemAs<TIndexList>(eventHandlers_->GetItem(code));
  if (list == nullptr) {
    list = new TIndexList(freeObject);
    // The new inner list is stored in the outer one at once, which owns it from here on.
    eventHandlers_->SetItem(code, AsItem(list));
  }
  return list->Add(AsItem(handler));
}

bool TType::NextEventHandler(int32_t code, TTypeEventHandler*& handler) const {
  if (!eventHandlers_) return false;
  const auto* list = ItemAs<TIndexList>(eventHandlers_->GetItem(code));
  // A handler that is not in the list counts as position 0: the walk starts again.
  const int32_t next = (handler != nullptr && list != nullptr ? list->IndexOf(handler) : 0) + 1;
  handler = list != nullptr && next <= list->Count()
                ? ItemAs<TTypeEventHandler>(list->GetItem(next))
                : nullptr;
  // Handler is nil once the list of this code is used up, so a following call would start the walk
  // anew.
  return handler != nullptr;
}

// --- TTypes ------------------------------------------------------------------------

int32_t TTypes::Add(TType* type) {
  // IDT is set to the coming position before registration, because RegisterEntity compares it when
  // the UID is already taken. If that raises, the old IDT is put back and the list has not grown.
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

// Exclude lets a type keep its own name; deleted types do not block a name.
bool TTypes::IsNameFree(std::string_view name, const TType* exclude) const {
  return !FirstLive<TType>(types_, exclude, [&](const TType& t) { return t.Name == name; });
}

std::string TTypes::MakeUniqueName(std::string_view name, const TType* exclude) const {
  return UniqueName(name, "Type", [&](std::string_view n) { return IsNameFree(n, exclude); });
}

bool TTypes::ISAByIDT(int32_t idt1, int32_t idt2) const {
  return GetType(idt1)->GetISA(GetType(idt2));
}

// Tries IDT 21 to 27 in turn and returns the offset of the first that aType descends from: a type
// under IDT 23 and neither 21 nor 22 gives 2. Nil or a type outside this range raises.
int32_t TTypes::TimeDiscreteIndex(const TType* aType) const {
  for (int32_t i = 0; i <= 6; ++i)
    if (aType != nullptr && aType->GetISA(GetType(21 + i))) return i;
  IfElseOutOfRange("AType.ISA[...");
}

// --- TDeclaration ------------------------------------------------------------------

namespace {

// The counter is raised before use, so the first declaration gets 1 and 0 is left free. Being
// atomic, it gives different numbers to declarations created on different threads.
std::atomic<uint64_t> gLastDeclarationSerial{0};

}  // namespace

TDeclaration::TDeclaration()
    : serial_(gLastDeclarationSerial.fetch_add(1) + 1),
      types_(std::make_unique<TTypes>(this)),
      registry_(std::make_unique<TDeclList>()),
      roles_(std::make_unique<TDeclRoles>(this)) {}

TDeclaration::~TDeclaration() {
  CellObjFree(propObject_);
  // Types go while the registry still exists, since each entity's destructor calls ForgetEntity.
  // Roles go after it, and ForgetEntity tests for the missing registry. The explicit resets fix
  // this order whatever the order of the members.
  types_.reset();
  registry_.reset();
  roles_.reset();
  CellFree(extData_);
}

// Leaves idt unchanged at the end. With skipDeleted false deleted types are visited too, but empty
// slots are skipped in both cases.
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

// UID 0 or an empty registry slot gives nil, whereas an entity that is not a type raises
// EInvalidCast.
TType* TDeclaration::TypeByUID(int32_t uid) const {
  if (uid == 0) return nullptr;
  TDeclEntity* entity = EntityByUID(uid);
  if (entity == nullptr) return nullptr;
  auto* type = dynamic_cast<TType*>(entity);
  if (type == nullptr) throw EInvalidCast();
  return type;
}

// Works like TypeByUID on a list indexed by UID that the caller supplies: no entry gives nil and
// an entity of another class raises.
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
    // An entity that already has a UID is registered under it again, which is how shared records
    // of descendants keep one identity.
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
  // Moves on only when a new UID was handed out. With LastUID 10, registering an entity that
  // brings UID 50 leaves it at 10, so code that brings its own UIDs has to set LastUID itself.
  registry_->LastUID = lastUID;
}

void TDeclaration::SetEntity(int32_t uid, TDeclEntity* entity) {
  registry_->EnsureIndex(uid);
  registry_->SetItem(uid, entity);
}

void TDeclaration::ForgetEntity(const TDeclEntity* entity) {
  // The registry goes before the roles when the declaration is freed. The item is
  // compared as it is stored: the slot may hold another entity that is gone already.
  const void* item = static_cast<const TObject*>(entity);
  // An unregistered clone carries its source's UID, and comparing pointers keeps its destruction
  // from emptying the source's slot.
  if (registry_ && entity->UID > 0 && registry_->ItemOrNil(entity->UID) == item)
    registry_->SetItem(entity->UID, nullptr);
}

// Types are searched before roles, and deleted entities are not found. Attributes also have GUIDs
// but are not searched here.
TDeclEntity* TDeclaration::FindEntityByGUID(std::string_view guid) const {
  if (TType* type = types_->FindByGUID(guid)) return type;
  return roles_->FindByGUID(guid);
}

// Takes ownership of the cell and frees the previous one; passing the held cell back changes
// nothing.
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
  // An attribute is followed directly by its own sockets, before the next attribute comes; MaxUID
  // depends on this order. An object shared by inheritance is visited once for each record that
  // refers to it.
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
        // Remembered for the sockets visited next: those under an inherited attribute were counted
        // with the ancestor's own record.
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

// Takes every state, because seeing a shared entity again cannot change a maximum. Roles are not
// visited, so their CIDs do not count.
int32_t TDeclaration::MaxCID() const {
  int32_t result = 0;
  VisitEntities(*types_, [&](TVisitKind, const TDeclEntity& entity, uint8_t) {
    result = std::max(result, entity.CID);
  });
  return result;
}

// Finds the smallest CID not below cid: with CIDs 3, 7 and 9, asking for 4 gives 7, and asking for
// 10 gives false with found 0. The flag any is needed because best has no value that could mean
// nothing found yet.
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

// The count is filled whether or not logging is on; log controls just the output.
void TDeclaration::CheckIntegrity(bool log, int32_t& errorCount) const {
  errorCount = 0;
  WalkIntegrity([&](const std::string& line) {
    ++errorCount;
    if (log) DeclarationLog(line);
  });
  if (log) DeclarationLog(Format("проверка завершена ... количество ошибок %d "_cp, {errorCount}));
}

bool TDeclaration::SelfCheck(std::string& faultText) const {
  faultText.clear();
  bool sound = true;
  WalkIntegrity([&](const std::string& line) {
    // Keeps the first fault only; the walk still runs to its end.
    if (sound) faultText = line;
    sound = false;
  });
  return sound;
}

// Changes nothing and reports each fault as one line, so CheckIntegrity can count the lines and
// SelfCheck can keep the first. It checks that every entity's own id equals its position and that
// a slot without an entity is marked as a hole.
void TDeclaration::WalkIntegrity(const std::function<void(const std::string&)>& report) const {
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
      // This covers inherited records too: the shared attribute has one IDA, so it must sit at the
      // same position in every type that refers to it.
      if (attr.IDA != ida)
        report(Format("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d"_cp,
                      {type->Name + "." + attr.Name, type->IDT, ida, attr.IDA}));
      // For a deleted type the sockets are not checked, while its attribute and resource records
      // are.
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
}

// An inherited record is not counted, so an attribute counts once where it is introduced and once
// more for each redefinition. Deleted types and attributes are left out.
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
  // The result is true when nothing had to be restored, and text is then left as it was. After
  // several restorations text names the last one, while the log has them all.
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
  // Stores the pointers without owning them, so the type and attribute must outlive this object.
  // Returning itself allows calls to be chained.
  type_ = type;
  attr_ = attr;
  kind_ = kind;
  element_ = element;
  return *this;
}

TFuncPnt& TFuncPnt::InitFromSocket(TType* type, TAttr* attr, const TSocket& socket) {
  return Init(type, attr, socket.InFuncKind, socket.Element);
}

TFuncPnt& TFuncPnt::SetKind(uint8_t kind) {
  kind_ = kind;
  return *this;
}

// Like the getters below, this accepts a missing attribute and answers with an empty value, so a
// point that was not filled in can still be queried.
TFunctional* TFuncPnt::GetInFunc() const {
  return attr_ != nullptr ? attr_->GetInFunc(kind_) : nullptr;
}

TDeclaration* TFuncPnt::Declaration() const {
  return attr_ != nullptr ? attr_->Declaration() : nullptr;
}

uint8_t TFuncPnt::Physic() const {
  return attr_ != nullptr ? attr_->Physic : 0;
}

TType* TFuncPnt::AType() const {
  return attr_ != nullptr ? attr_->AType : nullptr;
}

TType* TFuncPnt::GetRefType() const {
  return attr_ != nullptr ? attr_->GetRefType() : nullptr;
}

TType* TFuncPnt::KeyType() const {
  return attr_ != nullptr ? attr_->KeyType : nullptr;
}

bool TFuncPnt::KeyUnique() const {
  return attr_ != nullptr && attr_->HasOption(TAttr::KeyUnique);
}

uint8_t TFuncPnt::KeyComplex() const {
  return attr_ != nullptr ? attr_->KeyComplex : 0;
}

uint16_t TFuncPnt::Exactness() const {
  return attr_ != nullptr ? attr_->Exactness : 0;
}

int32_t TFuncPnt::ElementCount() const {
  return attr_ != nullptr ? attr_->ElementCount : 0;
}

std::string TFuncPnt::IOMask() const {
  return attr_ != nullptr ? attr_->IOMask : std::string();
}

// An IDT that the declaration does not have gives nil, as does a point without a declaration, so
// the index is never used unchecked.
TType* TFuncPnt::StandardType(int32_t idt) const {
  const TDeclaration* declaration = Declaration();
  return declaration != nullptr && declaration->Types().HasIDT(idt) ? declaration->GetType(idt)
                                                                    : nullptr;
}

// --- Utilities ---------------------------------------------------------------------

int32_t IDTOf(const TType* type) {
  // 0 cannot be mistaken for a real type, because Add numbers types from 1.
  return type != nullptr ? type->IDT : 0;
}

int32_t IDAOf(const TAttr* attr) {
  return attr != nullptr ? attr->IDA : 0;
}

// The number is the entity's position within its own kind of list, so a type and an attribute can
// share the same value. Nil or another class gives 0, since dynamic_cast turns nil into nil.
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

// Sockets have no name here and give an empty text, the same as nil.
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

uint8_t TimeUnitOfType(const TType* type) {
  // Raises the same error that TimeDiscreteIndex raises for a type outside its range. Its results
  // run from 0 to 6, so the narrowing cast below loses nothing.
  if (type == nullptr || type->Declaration() == nullptr) IfElseOutOfRange("AType.ISA[...");
  return static_cast<uint8_t>(type->Declaration()->Types().TimeDiscreteIndex(type));
}

TType* DeclaringTypeOf(const TType* type, int32_t ida) {
  return type != nullptr ? type->AttrOrigin(ida) : nullptr;
}

// An IDS of 0 means no socket and gives nil; any other number must be valid for the attribute,
// because GetSocket checks the range.
TSocket* SocketOfAttr(const TAttr* attr, int32_t ids) {
  return attr != nullptr && ids != 0 ? attr->Sockets()->GetSocket(ids) : nullptr;
}

// The bounded walks go on with their next step right after this call, so it has to leave by
// raising.
void RaiseInheritanceCycle(const TType& type) {
  RaiseErrorFmt("Ошибка в метаданных: тип %s наследует сам себя"_cp, {type.Name});
}

void RaiseSocketChainCycle(std::string_view where) {
  RaiseErrorFmt("Ошибка в метаданных: цепочка сокетов замкнута в кольцо у атрибута %s"_cp,
                {std::string(where)});
}

// Builds a place name such as "Order.Total" without raising for bad ids. An attribute that cannot
// be found is shown by its number, as in "Order.12", and an unknown type leaves the first part
// empty, as in ".12".
std::string ChainPlaceName(const TDeclaration& declaration, int32_t idt, int32_t ida) {
  const TType* type = declaration.Types().HasIDT(idt) ? declaration.GetType(idt) : nullptr;
  const TAttr* attr = type != nullptr && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
  return NameOf(type) + "." + (attr != nullptr ? attr->Name : IntToStr(ida));
}

// IDT 0 selects the type passed in; every other value is looked up in the declaration.
TType* TypeByIDTOr(const TDeclaration& declaration, int32_t idt, TType* type) {
  return idt == 0 ? type : declaration.GetType(idt);
}

PCell IconFromImageName(std::string_view name) {
  TImageSource* source = ImageSource();
  // Without an image source there is no icon, and the nil result can go straight to SetIcon, which
  // takes ownership of what it is given.
  return source != nullptr ? source->ImageCellByName(name, 2) : nullptr;
}

}  // namespace zn
