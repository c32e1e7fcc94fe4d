// The declaration: the in-memory metadata of the object model.
//
// A declaration (`TDeclaration`) owns the type table (`TTypes`), the registry of unique
// identifiers (`TDeclList`) and the access roles (`TDeclRoles`). A type (`TType`) owns
// its attribute map (`TAttrs`) and its resource map (`TResources`); an attribute owns its
// socket map (`TSockets`). Every entity derives from `TDeclEntity`.
//
// Identifiers are 32-bit and 0 means none:
//   IDT  a type: its slot in the type table, from 1; IDT 1..31 are the standard types
//   IDA  an attribute: its slot in the type's attribute map; the same in every descendant
//   IDS  a socket: its slot in the attribute's socket map
//   IDF  a resource (form): its slot in the type's resource map
//   IDV  the value index of an attribute (16-bit, kept in the attribute map record)
//   UID  any entity, from the one counter of the registry
//   CID  the conglomerate of entities made in one editing step
// Nothing is removed from a declaration while it lives: deletion sets the entity's
// deleted flag or turns its map record into a hole, so identifiers keep their meaning.
// Other subsystems keep identifiers, never pointers into a declaration.
//
// Slot maps. A map holds one small heap record per slot, record N for identifier N:
// a state byte, the entity and, for attributes and sockets, a few more fields. A record
// owns its entity unless its state is the inherited one (1 in every map): an inherited
// record refers to the ancestor's entity. Records are in-memory structures, not a stored
// layout; the maps give them out by value.
//
// Fields marked cached are filled only by the cached-property calculation of the meta
// constructor and are valid while `TDeclaration::isPropCalced` is set; they are never
// stored.
//
// Concurrency: a declaration has no lock. Any thread may read it; it changes only inside
// a metadata modification session, which holds the metadata critical section
// (`MetadataCriticalSection`) and is the only writer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomClass;
class TAttr;
class TAttrs;
class TDeclaration;
class TResource;
class TResources;
class TRoleEntity;
class TSocket;
class TSockets;
class TType;
class TTypes;

// The number of standard types; user types start at IDT 32.
inline constexpr int32_t kStandardTypeCount = 31;

// Type kinds (`TType::Kind`).
enum TTypeKind : uint8_t {
  tkRoot = 0,       // the root of all types (IDT 1)
  tkAtomic = 1,     // the atomic category (IDT 2)
  tkEnum = 2,       // enumerations
  tkUnbounded = 3,  // strings, dates, numbers and the other open-ended atoms
  tkStruct = 4,     // structures
  tkClass = 5,      // classes: values are stored objects
  tkExternal = 6,   // the system type of external data
};

// Map record states. State 1 is the inherited state of every map: the record refers to
// the ancestor's entity and does not own it.
enum TAttrsRecState : uint8_t { amrsBase = 0, amrsInherited = 1, amrsRedefined = 2, amrsHole = 3 };
enum TSocketsRecState : uint8_t { srsBase = 0, srsInherited = 1, srsHole = 2 };
enum TResRecState : uint8_t { rrsBase = 0, rrsInherited = 1, rrsRedefined = 2, rrsHole = 3 };

// Kinds of incoming functionals of an attribute.
enum TInFuncKind : uint8_t { ifkNone, ifkInit, ifkCalculate, ifkLimit, ifkCloseCtx };

// --- Module ------------------------------------------------------------------------

// Start-up: the metadata critical section and the log channel "omDeclaration";
// shutdown frees both. Repeated calls change nothing.
void RegisterDeclaration();
void UnregisterDeclaration();

// The process-wide metadata critical section (re-entrant); nil outside the module's
// life. The outermost modification session holds it from open to close, the keeper's
// save thread while it serialises a declaration.
std::recursive_mutex* MetadataCriticalSection();

// Writes a line to the channel "omDeclaration" (nothing outside the module's life).
void DeclarationLog(std::string_view text);

// --- TDeclEntity -------------------------------------------------------------------

// The base of types, attributes, sockets, resources and roles.
class TDeclEntity : public TObject {
  ZN_CLASS(TDeclEntity, TObject)

 public:
  explicit TDeclEntity(TDeclaration* declaration = nullptr);
  // Overwrites UID and CID with kFreedEntityMarker and clears the flags, so that a stale
  // reference to a freed entity never matches a live identifier.
  ~TDeclEntity() override;
  TDeclEntity(const TDeclEntity&) = delete;
  TDeclEntity& operator=(const TDeclEntity&) = delete;

  // Called after the declaration is set; types and attributes pass it on to their maps.
  virtual void DeclarationChanged();
  // Copies the data of an entity of the same class (the base: the declaration, through
  // SetDeclaration, the deleted flag, UID, CID and the hidden flag). Another class
  // raises EInvalidCast.
  virtual void Assign(const TDeclEntity& source);
  // The base: equal deleted and hidden flags.
  virtual bool IsEqual(const TDeclEntity& other) const;

  // Identity.
  bool Compare(const TDeclEntity* other) const { return other == this; }
  void SetDeleted(bool flag) { isDeleted = flag; }
  TDeclaration* Declaration() const { return declaration_; }
  void SetDeclaration(TDeclaration* declaration);
  // A new entity of this one's class, made without a declaration, into which Assign
  // copies this one.
  std::unique_ptr<TDeclEntity> Clone() const;

  bool isDeleted = false;
  int32_t UID = 0;
  int32_t CID = 0;
  bool isHidden = false;

 private:
  TDeclaration* declaration_ = nullptr;  // not owned
};

// The UID and CID of a freed entity.
inline constexpr int32_t kFreedEntityMarker = static_cast<int32_t>(0xDEADBEEF);

// --- TDeclList ---------------------------------------------------------------------

// The UID registry: item N is the entity whose UID is N, or nil. Owns nothing.
class TDeclList : public TIndexList {
  ZN_CLASS(TDeclList, TIndexList)

 public:
  TDeclList() : TIndexList(freeKeep) {}
  // The entity of the UID; nil for 0, a negative UID or one beyond the list.
  TDeclEntity* Entity(int32_t uid) const;

  // The last UID handed out.
  int32_t LastUID = 0;
};

// --- TTypeList ---------------------------------------------------------------------

// An ordered list of type references (1-based) that does not own the types.
// Duplicates are kept out only by the add-if-absent operations.
class TTypeList : public TObject {
  ZN_CLASS(TTypeList, TObject)

 public:
  TTypeList() = default;

  // Appends (duplicates allowed); answers the position.
  int32_t Add(TType* type);
  // Add(declaration.TypeOrNil(idt)).
  int32_t AddByIDT(const TDeclaration& declaration, int32_t idt);
  // Appends only when absent; answers the position of the type.
  int32_t AddUnique(TType* type);
  int32_t AddEx(TType* type, bool unique) { return unique ? AddUnique(type) : Add(type); }
  // AddUnique of every item of the list (nil: nothing).
  void AddList(const TTypeList* list);
  // An exact copy of the other list.
  void Assign(const TTypeList& list);
  void Clear() { items_.Clear(); }
  void Delete(int32_t index) { items_.Delete(index); }
  // Removes every item of the other list that is present (nil: nothing).
  void RemoveList(const TTypeList* list);

  int32_t Count() const { return items_.Count(); }
  TType* GetItem(int32_t index) const { return static_cast<TType*>(items_.GetItem(index)); }
  bool isEmpty() const { return Count() == 0; }
  // 0 when absent.
  int32_t IndexOf(const TType* type) const { return items_.IndexOf(type); }
  bool Contains(const TType* type) const { return IndexOf(type) != NO_INDEX; }
  // Equal counts and every item of the other list in this one.
  bool SameSet(const TTypeList& list) const;
  // No item of this list is in the other.
  bool Disjoint(const TTypeList& list) const;

  // The first type; nil for a nil or empty list.
  static TType* First(const TTypeList* list);
  // "%d=%s  " with the IDT and name of each type, concatenated; "[nil]" for nil.
  static std::string Text(const TTypeList* list);

 private:
  TIndexList items_{freeKeep};
};

// --- Slot maps ---------------------------------------------------------------------

// The base of the attribute, socket and resource maps.
class TCustomMap : public TObject {
  ZN_CLASS(TCustomMap, TObject)

 public:
  explicit TCustomMap(TDeclaration* declaration);
  TCustomMap(const TCustomMap&) = delete;
  TCustomMap& operator=(const TCustomMap&) = delete;

  TDeclaration* Declaration() const { return declaration_; }
  // Changes only the declaration reference.
  void SetDeclaration(TDeclaration* declaration) { declaration_ = declaration; }
  // Nil maps are ignored.
  static void SetDeclarationOf(TCustomMap* map, TDeclaration* declaration);

  int32_t Count() const { return slots_.Count(); }

 protected:
  // One record; the entity is freed with the record unless the state is 1 (inherited).
  class TSlot : public TObject {
   public:
    ~TSlot() override;
    uint8_t State = 0;
    TDeclEntity* Entity = nullptr;
    int32_t Origin = 0;   // attributes
    uint16_t IDV = 0;     // attributes
    uint8_t Passive = 0;  // sockets
    uint16_t Order = 0;   // sockets
    uint8_t Mark = 0;     // sockets
  };

  // Record id; outside the map the index list's range error.
  TSlot& Slot(int32_t id) const { return *ItemAs<TSlot>(slots_.GetItem(id)); }
  // Registers the entity under the id the record will have (when it has an entity and
  // the map a declaration), then appends the record, which takes the entity over. On a
  // refusal nothing is appended and the entity's id is put back by the caller.
  int32_t AppendSlot(std::unique_ptr<TSlot> slot);

 private:
  TDeclaration* declaration_;
  TIndexList slots_{freeObject};  // TSlot records
};

struct TAttrsRecord {
  uint8_t State = amrsBase;
  TAttr* Attr = nullptr;
  int32_t Origin = 0;  // IDT of the ancestor the attribute was taken from
  uint16_t IDV = 0;
};

// The attribute map of a type, one record per IDA.
class TAttrs : public TCustomMap {
  ZN_CLASS(TAttrs, TCustomMap)

 public:
  explicit TAttrs(TDeclaration* declaration = nullptr) : TCustomMap(declaration) {}

  // Appends a copy of the record; the attribute (if any) gets the new IDA and is
  // registered in the UID registry. Answers the IDA. On a refusal of the registry
  // nothing is appended and the attribute stays the caller's.
  int32_t AddRecord(const TAttrsRecord& record);
  int32_t Add(uint8_t state, TAttr* attr, int32_t origin);

  bool HasIDA(int32_t ida) const { return ida >= 1 && ida <= Count(); }
  TAttrsRecord GetRecord(int32_t ida) const;
  uint8_t GetState(int32_t ida) const { return Slot(ida).State; }
  TAttr* GetAttr(int32_t ida) const;
  // nil for IDA 0.
  TAttr* AttrOrNil(int32_t ida) const { return ida == 0 ? nullptr : GetAttr(ida); }
  int32_t GetOrigin(int32_t ida) const { return Slot(ida).Origin; }
  uint16_t GetIDV(int32_t ida) const { return Slot(ida).IDV; }
  bool isHole(int32_t ida) const { return GetState(ida) == amrsHole; }
  void SetState(int32_t ida, uint8_t state) { Slot(ida).State = state; }
  void SetIDV(int32_t ida, uint16_t idv) { Slot(ida).IDV = idv; }
};

struct TSocketsRecord {
  uint8_t State = srsBase;
  TSocket* Socket = nullptr;
  uint8_t Passive = 0;  // iteration skips the record when it shares a bit with the mask
  uint16_t Order = 0;   // 0-based position among the ordered sockets
  uint8_t Mark = 0;     // shared-transport mark (cached)
};

// The socket map of an attribute, one record per IDS.
class TSockets : public TCustomMap {
  ZN_CLASS(TSockets, TCustomMap)

 public:
  explicit TSockets(TDeclaration* declaration = nullptr) : TCustomMap(declaration) {}

  // As TAttrs::AddRecord, for sockets (IDS).
  int32_t AddRecord(const TSocketsRecord& record);
  int32_t Add(uint8_t state, TSocket* socket);

  bool HasIDS(int32_t ids) const { return ids >= 1 && ids <= Count(); }
  TSocketsRecord GetRecord(int32_t ids) const;
  uint8_t GetState(int32_t ids) const { return Slot(ids).State; }
  TSocket* GetSocket(int32_t ids) const;
  TSocket* SocketOrNil(int32_t ids) const { return ids == 0 ? nullptr : GetSocket(ids); }
  uint8_t isPassive(int32_t ids) const { return Slot(ids).Passive; }
  bool isMarked(int32_t ids) const { return Slot(ids).Mark != 0; }
  void SetState(int32_t ids, uint8_t state) { Slot(ids).State = state; }
  void SetPassive(int32_t ids, uint8_t mask) { Slot(ids).Passive = mask; }
  void SetMarked(int32_t ids, bool flag) { Slot(ids).Mark = flag ? 1 : 0; }
  void SetOrder(int32_t ids, uint16_t position) { Slot(ids).Order = position; }
};

struct TResourcesRecord {
  uint8_t State = rrsBase;
  TResource* Resource = nullptr;
};

// The resource (form) map of a type, one record per IDF.
class TResources : public TCustomMap {
  ZN_CLASS(TResources, TCustomMap)

 public:
  explicit TResources(TDeclaration* declaration = nullptr) : TCustomMap(declaration) {}

  // As TAttrs::AddRecord, for resources (IDF).
  int32_t AddRecord(const TResourcesRecord& record);
  int32_t Add(uint8_t state, TResource* resource);

  bool HasIDF(int32_t idf) const { return idf >= 1 && idf <= Count(); }
  TResourcesRecord GetRecord(int32_t idf) const;
  uint8_t GetState(int32_t idf) const { return Slot(idf).State; }
  TResource* GetResource(int32_t idf) const;
  TResource* ResourceOrNil(int32_t idf) const { return idf == 0 ? nullptr : GetResource(idf); }
  void SetState(int32_t idf, uint8_t state) { Slot(idf).State = state; }
};

// --- Attributes, sockets, resources, roles -----------------------------------------

// An attribute: a named value slot of a type.
class TAttr : public TDeclEntity {
  ZN_CLASS(TAttr, TDeclEntity)

 public:
  explicit TAttr(TDeclaration* declaration = nullptr);
  void DeclarationChanged() override;

  TSockets* Sockets() const { return sockets_.get(); }
  int32_t SocketCount() const { return sockets_->Count(); }
  bool HasIDS(int32_t ids) const { return sockets_->HasIDS(ids); }

  int32_t IDA = 0;
  std::string Name;
  TType* AType = nullptr;  // the value type; not owned
  uint8_t Physic = 0;      // packed physics byte; 0 is a single plain inner value
  std::string GUID;

 private:
  std::unique_ptr<TSockets> sockets_;
};

// A point where a functional attaches to an attribute.
class TSocket : public TDeclEntity {
  ZN_CLASS(TSocket, TDeclEntity)

 public:
  explicit TSocket(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}

  int32_t IDS = 0;
};

// A form declared for a type.
class TResource : public TDeclEntity {
  ZN_CLASS(TResource, TDeclEntity)

 public:
  explicit TResource(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}

  int32_t IDF = 0;
  std::string Name;
};

// The base of entities that can hold access.
class TAccessSubjectEntity : public TDeclEntity {
  ZN_CLASS(TAccessSubjectEntity, TDeclEntity)

 public:
  using TDeclEntity::TDeclEntity;
};

// An access role.
class TRoleEntity : public TAccessSubjectEntity {
  ZN_CLASS(TRoleEntity, TAccessSubjectEntity)

 public:
  explicit TRoleEntity(TDeclaration* declaration = nullptr) : TAccessSubjectEntity(declaration) {}

  std::string Name;
  int32_t RoleIndex = 0;  // position in the declaration's role list
  std::string GUID;
};

// The declaration's roles: an owning list, item N the role with RoleIndex N.
class TDeclRoles : public TObject {
  ZN_CLASS(TDeclRoles, TObject)

 public:
  explicit TDeclRoles(TDeclaration* declaration) : declaration_(declaration) {}

  int32_t Count() const { return roles_.Count(); }
  TRoleEntity* GetRole(int32_t n) const { return ItemAs<TRoleEntity>(roles_.GetItem(n)); }
  // Appends the role (taken over), sets its RoleIndex and registers it; answers the
  // position. On a refusal of the registry nothing is appended.
  int32_t Add(TRoleEntity* role);
  // The first live role with exactly that GUID; nil when none.
  TRoleEntity* FindByGUID(std::string_view guid) const;
  // False when a live role other than exclude has exactly this name.
  bool IsNameFree(std::string_view name, const TRoleEntity* exclude) const;
  // The trimmed name ("Role" when empty), or with " 1", " 2" ... the first free one.
  std::string MakeUniqueName(std::string_view name, const TRoleEntity* exclude) const;

 private:
  TDeclaration* declaration_;
  TIndexList roles_{freeObject};
};

// --- TType -------------------------------------------------------------------------

class TType : public TDeclEntity {
  ZN_CLASS(TType, TDeclEntity)

 public:
  explicit TType(TDeclaration* declaration = nullptr);
  ~TType() override;

  void DeclarationChanged() override;
  // After the base fields: Name, Kind, a copy of the ancestor list, PriorAnc,
  // Exactness, a copy of the icon, NameAttr, the four forms, IOMask, Task, GUID and
  // PrimaryAttr; neither map nor any cached field.
  void Assign(const TDeclEntity& source) override;

  // --- Data ---
  TTypeList& Ancestors() const { return *ancestors_; }
  void SetAncestors(std::unique_ptr<TTypeList> list);
  TAttrs* Attrs() const { return attrs_.get(); }
  void SetAttrs(std::unique_ptr<TAttrs> attrs);
  TResources* Resources() const { return resources_.get(); }
  void SetResources(std::unique_ptr<TResources> resources);
  PCell Icon() const { return icon_; }
  // Takes the cell over; the old one is freed.
  void SetIcon(PCell icon);
  void SetName(std::string_view name) { Name = name; }
  void SetGUID(std::string_view guid) { GUID = guid; }
  const TAtomClass* AtomClass() const { return atomClass_; }
  void SetAtomClass(const TAtomClass* atomClass) { atomClass_ = atomClass; }
  int32_t CreatedCount() const { return createdCount_.load(); }
  void SetCreatedCount(int32_t count) { createdCount_.store(count); }
  // Event code N -> owning list of the handlers of that code; nil until the first one.
  TIndexList* EventHandlers() const { return eventHandlers_.get(); }
  void SetEventHandlers(std::unique_ptr<TIndexList> handlers);
  TTypeList* EmbeddingTypes() const { return embeddingTypes_.get(); }
  void SetEmbeddingTypes(std::unique_ptr<TTypeList> list);
  TIndexList* EmbeddingAttrs() const { return embeddingAttrs_.get(); }
  void SetEmbeddingAttrs(std::unique_ptr<TIndexList> list);
  // IDV -> IDA (as integer items); nil until BuildIDVIndex.
  TIndexList* IDVIndex() const { return idvIndex_.get(); }

  // --- Predicates ---
  bool isAtom() const { return Kind == tkAtomic || Kind == tkEnum || Kind == tkUnbounded; }
  bool isStruct() const { return Kind == tkStruct || Kind == tkClass; }
  bool isClass() const { return Kind == tkClass; }
  bool isUnbounded() const { return Kind == tkUnbounded; }
  bool isStandard() const { return IDT < 32; }
  bool isUserType() const { return IDT > 31; }
  bool isUserClass() const { return isClass() && IDT > 31; }
  bool isSuperClass() const { return IDT == 30; }
  bool isClassBase() const;
  bool isStandardClass() const;
  bool isObjHier() const { return ObjHierAttr != nullptr; }
  // IDA 1..4 in a user class, IDA 1..3 in any other type.
  bool isStandardAttr(int32_t ida) const { return ida < (isUserClass() ? 5 : 4); }

  // --- Inheritance and navigation ---
  // This type is aType or inherits from it at any depth; false for nil.
  bool GetISA(const TType* aType) const;
  // a when a ISA b, else b when b ISA a, else nil.
  static TType* Narrower(TType* a, TType* b);
  static bool isRelated(const TType* a, const TType* b);
  // deflt for a nil or empty list; otherwise ISA any type of the list.
  bool ISAAny(const TTypeList* list, bool deflt) const;
  bool HasAncestor(const TType* aType) const { return ancestors_->Contains(aType); }
  // The first type T, depth-first from this type through the ancestors in order, such
  // that aType ISA T; nil when none.
  TType* FindCommonAncestor(const TType* aType) const;
  // The live types, in IDT order, that list this type as a direct ancestor; nil starts.
  bool NextChild(TType*& aType) const;
  // PriorAnc when that type exists, is live and is a direct ancestor; else 0.
  int32_t PriorAncestor() const;

  // --- Attributes ---
  int32_t AttrCount() const { return attrs_->Count(); }
  bool HasIDA(int32_t ida) const { return attrs_->HasIDA(ida); }
  bool HasIDADeep(int32_t ida) const;
  // Ascending IDA over records that are not holes with live attributes; nil (0) starts.
  bool NextAttr(TAttr*& attr) const;
  bool NextAttrIDA(int32_t& ida) const;
  // The first attribute in NextAttr order with exactly the name, skipping the one with
  // the IDA of exclude.
  TAttr* FindAttrByName(std::string_view name, const TAttr* exclude) const;
  TAttr* FindAttr(std::string_view name) const { return FindAttrByName(name, nullptr); }
  TAttr* FindAttrByGUID(std::string_view guid) const;
  // Free in this type and, recursively, in every descendant.
  bool IsAttrNameFree(std::string_view name, const TAttr* exclude) const;
  // The trimmed name ("Attr" when empty), or with " 1", " 2" ... the first free one.
  std::string MakeUniqueAttrName(std::string_view name, const TAttr* exclude) const;
  TAttr* TypeAttr() const { return attrs_->GetAttr(1); }
  TAttr* DeletedAttr() const { return attrs_->GetAttr(2); }
  // IDA 3 when the map has 3 records, else nil.
  TAttr* SelfAttr() const;
  // IDA 4 when the map has 4 records and this is not the superclass itself, else nil.
  TAttr* SuperObjectAttr() const;
  // NameAttr, else the first attribute in NextAttr order with physics 0 whose value
  // type ISA the string type; nil when none.
  TAttr* GetNameAttr() const;
  // The origin IDT of record IDA when that type is still a direct ancestor that has
  // IDA; else 0.
  int32_t InheritedFrom(int32_t ida) const;
  // Type IDT is live, IDA within its map and not a hole.
  bool TypeHasAttr(int32_t idt, int32_t ida) const;
  // Type IDT is live and IDA beyond its map or a hole.
  bool TypeLacksAttr(int32_t idt, int32_t ida) const;
  // The direct ancestors, in order, for which TypeHasAttr holds; nil starts.
  bool NextAncestorWithAttr(TType*& aType, int32_t ida) const;
  int32_t CountAncestorsWithAttr(int32_t ida) const;
  // The type where the attribute was declared: repeatedly the first ancestor that has it.
  TType* AttrOrigin(int32_t ida) const;
  bool IsAttrInheritedFrom(int32_t ida, int32_t idt) const;
  // Type IDT has IDA within its map, not a hole, with IDS within the attribute's socket
  // map and socket record IDS not a hole.
  bool TypeHasSocket(int32_t idt, int32_t ida, int32_t ids) const;
  bool NextAncestorWithSocket(TType*& aType, int32_t ida, int32_t ids) const;
  int32_t CountAncestorsWithSocket(int32_t ida, int32_t ids) const;
  // The type whose socket object defines socket IDS of attribute IDA; nil for a hole.
  TType* SocketOwner(int32_t ida, int32_t ids) const;
  bool HasSocketDeep(int32_t ida, int32_t ids) const;
  void BuildIDVIndex();
  // 0 for IDV 0 or one outside the index.
  int32_t IDAByIDV(int32_t idv) const;

  int32_t IDT = 0;
  std::string Name;
  uint8_t Kind = tkRoot;
  uint16_t Exactness = 0;
  int32_t PriorAnc = 0;
  std::string IOMask;
  std::string Task;
  TAttr* NameAttr = nullptr;
  int32_t FormCreate = 0;
  int32_t FormModify = 0;
  int32_t FormList = 0;
  int32_t FormSelect = 0;
  TAttr* ObjHierAttr = nullptr;  // cached
  int32_t ChildCount = 0;        // cached
  std::string GUID;
  TAttr* PrimaryAttr = nullptr;
  TAttr* MountAttr = nullptr;  // cached

 private:
  TType* TypeAt(int32_t idt) const;

  std::unique_ptr<TTypeList> ancestors_;
  std::unique_ptr<TAttrs> attrs_;
  const TAtomClass* atomClass_ = nullptr;  // cached
  std::unique_ptr<TResources> resources_;
  PCell icon_ = nullptr;
  std::atomic<int32_t> createdCount_{0};  // run-time only
  std::unique_ptr<TIndexList> eventHandlers_;
  std::unique_ptr<TTypeList> embeddingTypes_;   // cached
  std::unique_ptr<TIndexList> embeddingAttrs_;  // cached, not owning
  std::unique_ptr<TIndexList> idvIndex_;        // not owning
};

// --- TTypes ------------------------------------------------------------------------

inline constexpr int32_t kTypesCacheSlots = 38;

// The type table: item N is the type with IDT N.
class TTypes : public TObject {
  ZN_CLASS(TTypes, TObject)

 public:
  explicit TTypes(TDeclaration* declaration) : declaration_(declaration) {}

  TDeclaration* Declaration() const { return declaration_; }
  // Appends the type (taken over), sets its IDT to the new position and registers it
  // (a type without UID gets a new one); answers the IDT. On a refusal of the registry
  // nothing is appended, the type keeps its IDT and stays the caller's.
  int32_t Add(TType* type);
  // Slot IDT; outside the table the index list's range error.
  TType* GetType(int32_t idt) const { return ItemAs<TType>(types_.GetItem(idt)); }
  // Slots, deleted types included.
  int32_t Count() const { return types_.Count(); }
  bool HasIDT(int32_t idt) const { return idt >= 1 && idt <= Count(); }

  // The first live type, in IDT order, with exactly that name (GUID); nil when none.
  TType* FindByName(std::string_view name) const;
  TType* FindByGUID(std::string_view guid) const;
  bool IsNameFree(std::string_view name, const TType* exclude) const;
  std::string MakeUniqueName(std::string_view name, const TType* exclude) const;
  bool ISAByIDT(int32_t idt1, int32_t idt2) const;

  TType* RootType() const { return GetType(1); }
  TType* AtomicTypes() const { return GetType(2); }
  TType* EnumTypes() const { return GetType(3); }
  TType* LogicType() const { return GetType(4); }
  TType* CharType() const { return GetType(5); }
  TType* OperationType() const { return GetType(6); }
  TType* WeekDayType() const { return GetType(7); }
  TType* MonthOfYearType() const { return GetType(8); }
  TType* UnboundedTypes() const { return GetType(9); }
  TType* StringType() const { return GetType(10); }
  TType* DateType() const { return GetType(11); }
  TType* TimeType() const { return GetType(12); }
  TType* EventType() const { return GetType(13); }
  TType* NumericTypes() const { return GetType(14); }
  TType* NumberType() const { return GetType(15); }
  TType* ModelEntityType() const { return GetType(16); }
  TType* DataTypeType() const { return GetType(17); }
  TType* AttributeType() const { return GetType(18); }
  TType* ConnectorType() const { return GetType(19); }
  TType* TimeDiscreteTypes() const { return GetType(20); }
  TType* CenturiesType() const { return GetType(21); }
  TType* YearsType() const { return GetType(22); }
  TType* MonthsType() const { return GetType(23); }
  TType* DaysType() const { return GetType(24); }
  TType* HoursType() const { return GetType(25); }
  TType* MinutesType() const { return GetType(26); }
  TType* SecondsType() const { return GetType(27); }
  TType* StructureType() const { return GetType(28); }
  // nil while the table holds fewer slots.
  TType* ClassBaseType() const { return HasIDT(29) ? GetType(29) : nullptr; }
  TType* SuperClassType() const { return HasIDT(30) ? GetType(30) : nullptr; }
  TType* StandardClassType() const { return HasIDT(31) ? GetType(31) : nullptr; }
  TType* StandardType(int32_t n) const { return GetType(n); }
  // 0 .. 6 for a type that ISA "Века", "Годы", "Месяца", "Дни", "Часы", "Минуты",
  // "Секунды" (tested in that order); any other raises "IF ... ELSE ...: AType.ISA[...".
  int32_t TimeDiscreteIndex(const TType* aType) const;

  // Well-known types and attributes that the type plug-ins and the meta constructor
  // find or create; never stored. Each slot's meaning belongs to the code that fills it.
  std::array<TDeclEntity*, kTypesCacheSlots> Cache{};

 private:
  TDeclaration* declaration_;
  TIndexList types_{freeObject};
};

// --- TDeclaration ------------------------------------------------------------------

class TDeclaration : public TObject {
  ZN_CLASS(TDeclaration, TObject)

 public:
  TDeclaration();
  // Frees the property object, the type table (with every entity), the registry, the
  // roles, and last the extension data.
  ~TDeclaration() override;
  TDeclaration(const TDeclaration&) = delete;
  TDeclaration& operator=(const TDeclaration&) = delete;

  TTypes& Types() const { return *types_; }
  TDeclList& UIDRegistry() const { return *registry_; }
  TDeclRoles& Roles() const { return *roles_; }

  TType* GetType(int32_t idt) const { return types_->GetType(idt); }
  // nil for IDT 0.
  TType* TypeOrNil(int32_t idt) const { return idt == 0 ? nullptr : GetType(idt); }
  // The live types in ascending IDT; nil starts.
  bool NextType(TType*& aType) const;
  // The same on identifiers (0 starts); without skipDeleted every slot is visited.
  bool NextTypeIDT(int32_t& idt, bool skipDeleted) const;

  // The registry item; nil when none.
  TDeclEntity* EntityByUID(int32_t uid) const { return registry_->Entity(uid); }
  // nil for 0 and for an empty item; an entity that is not a type raises EInvalidCast.
  TType* TypeByUID(int32_t uid) const;
  // The item of the list, which must be an attribute (EInvalidCast otherwise); nil for
  // 0 and an empty item.
  static TAttr* GetListAttr(const TIndexList& list, int32_t uid);

  // Stores the entity in the registry under its UID (see the .cpp); raises on a
  // conflict with the occupant of the slot and then changes nothing. Nil is ignored.
  void RegisterEntity(TDeclEntity* entity, int32_t uid);
  // Stores without any check.
  void SetEntity(int32_t uid, TDeclEntity* entity);
  // The type with that GUID, else the role, else nil.
  TDeclEntity* FindEntityByGUID(std::string_view guid) const;

  bool isNewEmbedding() const { return !isOldEmbedding; }
  void SetVersion(std::string_view text) { Version = text; }
  PCell ExtData() const { return extData_; }
  // Takes the cell over; the old one is freed.
  void SetExtData(PCell cell);
  PCell PropObject() const { return propObject_; }
  // Takes the cell object over; the old one is freed.
  void SetPropObject(PCell cellObject);
  void SetLastUID(int32_t n) { registry_->LastUID = n; }

  // The largest UID of the entities that own their objects (see the .cpp).
  int32_t MaxUID() const;
  // The largest CID of all types and of every attribute, socket and resource record.
  int32_t MaxCID() const;
  // found is cid itself when an entity has it, else the smallest CID above it; false
  // (found 0) when no entity has a CID at or above it.
  bool FindNextCID(int32_t cid, int32_t& found) const;
  // Counts (and with log writes to "omDeclaration") the inconsistencies of the slots.
  void CheckIntegrity(bool log, int32_t& errorCount) const;
  // Live types, and over them the live attributes of their own (base or redefined).
  void CountTypesAndAttrs(int32_t& typeCount, int32_t& attrCount) const;
  // Undeletes the standard types IDT 2 .. 27 found deleted; text names the last one
  // (" is Deleted" after its name), logged with "ERROR: ". True when none was deleted.
  bool RestoreStandardTypes(std::string& text);

  std::string Version;
  bool isPropCalced = false;
  bool isCreatingStandard = false;
  std::string GUID;
  int32_t MetaConstructorVersion = 0;
  int32_t VersionNum = 0;
  std::string LastModifyTime;
  bool isERP = false;  // cached
  bool isOldEmbedding = false;

 private:
  std::unique_ptr<TTypes> types_;
  std::unique_ptr<TDeclList> registry_;
  PCell extData_ = nullptr;
  PCell propObject_ = nullptr;
  std::unique_ptr<TDeclRoles> roles_;
};

// --- TFuncPnt ----------------------------------------------------------------------

// A functional point: the type, attribute, incoming-functional kind and element through
// which functional code reaches its place in the declaration. Owns nothing.
class TFuncPnt : public TObject {
  ZN_CLASS(TFuncPnt, TObject)

 public:
  TFuncPnt() = default;
  TFuncPnt(TType* type, TAttr* attr, uint8_t kind, int32_t element)
      : type_(type), attr_(attr), kind_(kind), element_(element) {}

  // Re-fills the point; answers it.
  TFuncPnt& Init(TType* type, TAttr* attr, uint8_t kind, int32_t element);
  TType* GetType() const { return type_; }
  TAttr* GetAttr() const { return attr_; }
  uint8_t GetKind() const { return kind_; }
  TFuncPnt& SetKind(uint8_t kind);
  int32_t GetElem() const { return element_; }
  // The attribute's declaration; nil without attribute.
  TDeclaration* Declaration() const;

 private:
  TType* type_ = nullptr;
  TAttr* attr_ = nullptr;
  uint8_t kind_ = ifkNone;
  int32_t element_ = 0;
};

// --- Utilities on entity references (all nil-safe) ---------------------------------

int32_t IDTOf(const TType* type);
int32_t IDAOf(const TAttr* attr);
// The identifier of any entity in its own map or list (IDT, IDA, IDS, IDF, RoleIndex).
int32_t IDOf(const TDeclEntity* entity);
int32_t UIDOf(const TDeclEntity* entity);
// The name of a type, attribute, resource or role; empty for nil.
std::string NameOf(const TDeclEntity* entity);
std::string ClassNameOf(const TObject* object);
// nil for a nil type or IDA 0.
TAttr* AttrOfType(const TType* type, int32_t ida);
// nil for a nil attribute or IDS 0.
TSocket* SocketOfAttr(const TAttr* attr, int32_t ids);
// The type IDT of the declaration, or the given type itself when IDT is 0.
TType* TypeByIDTOr(const TDeclaration& declaration, int32_t idt, TType* type);
// The first of the two that is not nil.
template <typename T>
T* FirstAssigned(T* a, T* b) {
  return a != nullptr ? a : b;
}

// The icon of an image name (for example "types\list"): the picture that the installed
// image source (omImageSource.h) builds with layout mode 2, saved into a new cell owned
// by the caller; nil when no image source is installed.
PCell IconFromImageName(std::string_view name);

}  // namespace zn
