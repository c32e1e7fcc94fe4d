// The declaration: the in-memory metadata of the object model.
//
// A declaration (`TDeclaration`) owns the type table (`TTypes`), the registry of unique
// identifiers (`TDeclList`) and the access roles (`TDeclRoles`). A type (`TType`) owns
// its attribute map (`TAttrs`) and its resource map (`TResources`); an attribute owns its
// socket map (`TSockets`). Attributes and sockets own their functionals (`TFunctional`),
// roles their access records (`TAccessInfo`). Every entity derives from `TDeclEntity`.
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomClass;
class TAttr;
class TAttrs;
class TDeclaration;
class TFunctional;
class TIncomingFunc;
class TOutgoingFunc;
class TResource;
class TResources;
class TRoleEntity;
class TSocket;
class TSockets;
class TType;
class TTypeEventHandler;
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

// What deleting a referenced object does to the references (and what restores them).
enum TDelTrigger : uint8_t {
  dtNothing,
  dtDelete,
  dtDeleteOwned,
  dtRestrict,
  dtUndoing,
  dtUnhooking
};
// How an attribute's values are stored.
enum TStoreKind : uint8_t { sf_std, sf_dynamic, sf_user, sf_uservars, sf_openctx };
// Sockets: main, parameter, the two transports (get and set) and constant sources.
enum TSocketKind : uint8_t { skMain, skParam, skTrpGet, skTrpSet, skConstant };
enum TSocketVector : uint8_t { svOut, svIn };
// Which value of a modification a socket reads.
enum TModifierGetKind : uint8_t { mgkNormal, mgkNew, mgkOld, mgkNil };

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
  // Takes the entity out of its declaration's UID registry when the registry still holds
  // it there, then overwrites UID and CID with kFreedEntityMarker and clears the flags,
  // so that a stale reference to a freed entity never matches a live identifier. An
  // entity therefore never outlives the declaration it names.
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
  // Frees the records last first, each after it has left the map.
  ~TCustomMap() override;

  TDeclaration* Declaration() const { return declaration_; }
  // Changes only the declaration reference.
  void SetDeclaration(TDeclaration* declaration) { declaration_ = declaration; }
  // Nil maps are ignored.
  static void SetDeclarationOf(TCustomMap* map, TDeclaration* declaration);

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }

 protected:
  // One record; the map frees the entity with the record unless the state is 1
  // (inherited). The records lie side by side in one block: a wave that walks a type's
  // attributes or an attribute's sockets reads them in sequence, not one heap block
  // each. A reference to a record holds only until the map next grows.
  struct TSlot {
    TDeclEntity* Entity = nullptr;
    int32_t Origin = 0;   // attributes
    uint16_t IDV = 0;     // attributes
    uint16_t Order = 0;   // sockets
    uint8_t State = 0;
    uint8_t Passive = 0;  // sockets
    uint8_t Mark = 0;     // sockets
  };

  // Record id; outside the map the list's range error (EListError at position id - 1).
  // Inline: every attribute and socket lookup by id goes through here.
  TSlot& Slot(int32_t id) const {
    if (id < 1 || id > Count()) RaiseSlotRange(id);
    return const_cast<TSlot&>(slots_[static_cast<std::size_t>(id - 1)]);
  }
  // Registers the entity under the id the record will have (when it has an entity and
  // the map a declaration), then appends the record, which takes the entity over. On a
  // refusal nothing is appended and the entity stays the caller's; its id is put back
  // by the caller.
  int32_t AppendSlot(const TSlot& slot);
  // Registers the entity (its id already set by the caller), then frees the record's
  // old entity unless the record is inherited or the old entity is the new one (the
  // record reads as holeState, without entity, while it is freed) and stores the new
  // one; the state stays. On a refusal of the registry nothing changes.
  void StoreEntity(int32_t id, TDeclEntity* entity, uint8_t holeState);
  // Removes record id, freeing its entity unless it is inherited; later records move
  // down by one.
  void DeleteSlot(int32_t id);

 private:
  [[noreturn]] static void RaiseSlotRange(int32_t id);
  // Frees the entity of a record that has left the map, unless the record was inherited.
  static void FreeEntityOf(const TSlot& slot);

  TDeclaration* declaration_;
  std::vector<TSlot> slots_;  // record id - 1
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
  // Puts the attribute into record IDA (see StoreEntity; the old one is freed unless
  // the record is inherited). A new attribute gets the IDA, with a warning in the log
  // when it had another one, and is registered. The state is not changed.
  void SetAttr(int32_t ida, TAttr* attr);
  void SetState(int32_t ida, uint8_t state) { Slot(ida).State = state; }
  void SetIDV(int32_t ida, uint16_t idv) { Slot(ida).IDV = idv; }
  // Hands the record out as it was: its attribute, not freed, is the caller's now
  // (unless the record was inherited). The record becomes a hole without attribute and
  // with IDV 0; the origin stays.
  void MakeHole(int32_t ida, TAttrsRecord& oldRecord);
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
  // As TAttrs::SetAttr, for sockets; replacing a socket of a record that is not base
  // writes a warning to the log first.
  void SetSocket(int32_t ids, TSocket* socket);
  void SetState(int32_t ids, uint8_t state) { Slot(ids).State = state; }
  // SetSocket, then SetState.
  void SetRecord(int32_t ids, TSocket* socket, uint8_t state);
  void SetPassive(int32_t ids, uint8_t mask) { Slot(ids).Passive = mask; }
  void SetMarked(int32_t ids, bool flag) { Slot(ids).Mark = flag ? 1 : 0; }
  void SetOrder(int32_t ids, uint16_t position) { Slot(ids).Order = position; }
  // As TAttrs::MakeHole; passive mask, order and mark stay.
  void MakeHole(int32_t ids, TSocketsRecord& oldRecord);
  // Removes record IDS, freeing a base record's socket. The later records move down by
  // one, and their base sockets get their new IDS (inherited ones keep theirs).
  void Delete(int32_t ids);
  // "Base", "Inherited", "Hole"; "<?>" for any other state.
  static std::string RecStateName(uint8_t state);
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
  // As TAttrs::SetAttr, for resources (without a warning).
  void SetResource(int32_t idf, TResource* resource);
  void SetState(int32_t idf, uint8_t state) { Slot(idf).State = state; }
  // As TAttrs::MakeHole, for resources.
  void MakeHole(int32_t idf, TResourcesRecord& oldRecord);
};

// --- Functionals -------------------------------------------------------------------

// The root of every functional (the functionals themselves live above the declarations,
// in objectmodel/functionals/; the declarations call them through the interfaces of
// omFuncBase.h and omFuncs.h here). An attribute or socket owns its functionals; copies
// are made with CloneFunctional, never shared. Every functional class declares ZN_CLASS
// and has a default constructor, so that its class reference can make a new instance of
// it.
class TFunctional : public TObject {
  ZN_CLASS(TFunctional, TObject)

 public:
  TFunctional() = default;
  TFunctional(const TFunctional&) = delete;
  TFunctional& operator=(const TFunctional&) = delete;

  // The class name.
  virtual std::string GetText() const;
  // Copies the settings of a functional of the same class; the base copies nothing.
  virtual TFunctional& Assign(const TFunctional& source);
  // 0 none, 2 key equality, 4 logic test.
  virtual uint8_t GetCompareKind() const { return 0; }
  // True for functionals that compute from the attribute's own earlier value.
  virtual bool isSelfDependent() const { return false; }
  // The functional as an incoming or an outgoing one, nil for every other kind: one
  // virtual call where the wave asks it of every socket and target, in place of a cast.
  virtual TIncomingFunc* AsIncomingFunc() { return nullptr; }
  virtual TOutgoingFunc* AsOutgoingFunc() { return nullptr; }
};

// GetText, "[nil]" for nil.
std::string TextOf(const TFunctional* functional);
// A new instance of the functional's own class (its class reference's constructor)
// into which Assign copies it; nil for nil. A class without a constructor raises
// EInvalidCast.
std::unique_ptr<TFunctional> CloneFunctional(const TFunctional* functional);

// --- Attributes --------------------------------------------------------------------

// The relation descriptor of an attribute (8 bytes; all zero when the attribute is no
// reference). Only relations give its kinds, roles and last four bytes a meaning; here it
// is stored and copied.
struct TRefDescr {
  uint8_t RefCount = 0;    // number of units
  uint8_t RefKind = 0;     // TRelKind
  uint8_t RefInverse = 0;  // inverse flag
  uint8_t RefRole = 0;     // TRefRole
  std::array<uint8_t, 4> Extra{};

  bool operator==(const TRefDescr&) const = default;
};

// An attribute: a named value slot of a type, with its physics (foundation/ValuePhysic.h),
// value and key types, up to three incoming functionals, restriction lists and its socket
// map.
class TAttr : public TDeclEntity {
  ZN_CLASS(TAttr, TDeclEntity)

 public:
  // Option bits. Bits 4 and 6 only mirror isDeleted and isHidden in the stored form.
  enum : uint8_t {
    isDynamic = 0,
    isAutoFill = 1,
    isLateFill = 2,
    KeyUnique = 3,
    optStoredDeleted = 4,
    isObjHEntry = 5,  // takes part in the object hierarchy
    optStoredHidden = 6,
    isMount = 7,  // a mount point
  };

  explicit TAttr(TDeclaration* declaration = nullptr);
  ~TAttr() override;
  void DeclarationChanged() override;
  // After the base fields: Name, Physic, AType, Exactness, options 0, 1, 2, 3, 5 and 7,
  // clones of the three functionals, ElementCount, ElementNames, KeyType, KeyComplex,
  // KeyEtn, AuxText, RefDescr, copies of both restriction lists, the three triggers,
  // IOMask, Store, EVisibility and the GUID cut to 38 characters. Neither the socket map,
  // nor IDA, nor OppositeAttr, nor any cached field.
  void Assign(const TDeclEntity& source) override;
  // Clone, checked to be an attribute.
  std::unique_ptr<TAttr> CloneAsAttr() const;
  // The copy with which a descendant redefines an inherited attribute: CloneAsAttr with
  // UID, CID and GUID cleared, and a socket map that refers to this attribute's sockets
  // without owning them (base and inherited records become inherited, holes stay holes;
  // passive mask, order and mark are kept).
  std::unique_ptr<TAttr> CopyForRedefinition() const;

  // --- Physics ---
  bool isArray() const { return PhysicsIsArray(Physic); }
  bool isUnit() const { return !isArray(); }
  uint8_t ListKind() const { return PhysicsListKind(Physic); }
  bool isList() const { return PhysicsIsList(Physic); }
  bool isSingle() const { return !isList(); }
  bool isOuter() const { return PhysicsIsOuter(Physic); }
  bool isInterval() const { return PhysicsFourth(Physic); }
  bool isNotInterval() const { return !isInterval(); }

  // --- Identity ---
  bool isTypeAttr() const { return IDA == 1; }
  bool isDeletedAttr() const { return IDA == 2; }
  bool isSelfAttr() const { return IDA == 3; }
  // AType ISA the numeric types of the declaration.
  bool isNumeric() const;
  bool isSuperClassValue() const;
  bool isSingleAtom() const;
  bool isWholeArray(int32_t ide) const { return ide == 0 && isArray(); }
  // Option isLateFill, a class value type and an opposite attribute.
  bool isLateFilledRef() const;
  // False for a bit above 15. Inline: the wave asks it of every attribute it changes.
  bool HasOption(int32_t bit) const {
    return bit >= 0 && bit <= 15 && (Options & (1u << bit)) != 0;
  }
  // Nothing for a bit above 15.
  void SetOption(int32_t bit, bool value);

  // --- Functionals ---
  // InitFunc, CalcFunc or LimitFunc for ifkInit, ifkCalculate, ifkLimit; nil for ifkNone
  // and ifkCloseCtx; a kind above 4 raises "CASE OUT OF RANGE: AInFuncKind".
  // Inline: the wave asks it of every target.
  TFunctional* GetInFunc(uint8_t kind) const {
    switch (kind) {
      case ifkInit:
        return initFunc_.get();
      case ifkCalculate:
        return calcFunc_.get();
      case ifkLimit:
        return limitFunc_.get();
      case ifkNone:
      case ifkCloseCtx:
        return nullptr;
      default:
        return InFuncKindOutOfRange();
    }
  }
  TFunctional* InitFunc() const { return initFunc_.get(); }
  TFunctional* CalcFunc() const { return calcFunc_.get(); }
  TFunctional* LimitFunc() const { return limitFunc_.get(); }
  // Take the functional over and free the old one (a functional that is already the
  // attribute's stays as it is).
  void SetInitFunc(std::unique_ptr<TFunctional> func);
  void SetCalcFunc(std::unique_ptr<TFunctional> func);
  void SetLimitFunc(std::unique_ptr<TFunctional> func);

  // --- References ---
  void SetAType(TType* type) { AType = type; }
  void SetOppositeAttr(TAttr* attr) { OppositeAttr = attr; }
  // The first type of VTL_LEGAL, else AType.
  TType* GetRefType() const;
  bool isRefTypeNarrowed() const { return GetRefType() != AType; }
  // The IDT of GetRefType when narrowed, else 0.
  int32_t MST() const;

  // --- Captions ---
  // For a structure or class value (or none): the name of GetRefType ("Attr" without a
  // value type), then "_" and the name when there is one; otherwise the name. "[U] " in
  // front with option KeyUnique.
  std::string GetFullName() const;
  // Line n (from 1) of ElementNames when it is there and not empty, else "<n>".
  std::string GetItemCaption(int32_t n) const;
  // "<массив, /n, список, интервал>" with the parts that apply; empty for none.
  std::string PhysicsCaption(int32_t n) const;

  // --- Statistics (raised by the data engine without a lock; never stored) ---
  int32_t ModifyCount() const { return modifyCount_.load(std::memory_order_relaxed); }
  int32_t ApplyCount() const { return applyCount_.load(std::memory_order_relaxed); }
  void SetModifyCount(int32_t n) { modifyCount_.store(n, std::memory_order_relaxed); }
  void SetApplyCount(int32_t n) { applyCount_.store(n, std::memory_order_relaxed); }
  // One atomic add each, so that no count is lost between threads.
  void IncModifyCount() { modifyCount_.fetch_add(1, std::memory_order_relaxed); }
  void IncApplyCount() { applyCount_.fetch_add(1, std::memory_order_relaxed); }

  // --- Sockets ---
  TSockets* Sockets() const { return sockets_.get(); }
  int32_t SocketCount() const { return sockets_->Count(); }
  bool HasIDS(int32_t ids) const { return sockets_->HasIDS(ids); }
  // The next socket after ids (0 starts) whose record is no hole, whose socket is live
  // and finished and whose passive mask shares no bit with mask; false at the end (ids
  // stays). Mask 0 visits every live socket, mask 1 leaves out the passive records.
  bool NextSocketIDS(int32_t& ids, uint8_t mask) const;
  // The same on sockets; nil starts, nil at the end.
  bool NextSocket(TSocket*& socket, uint8_t mask) const;
  // Rebuilds OrderedSockets: the sockets NextSocket gives with mask 1, by Priority,
  // highest first, equal priorities in IDS order; each record's order field gets its
  // socket's position.
  void OrderSockets();
  const std::vector<TSocket*>& OrderedSockets() const { return orderedSockets_; }
  // The outgoing ones among them, in the same order (what a change is emitted through).
  const std::vector<TSocket*>& OrderedOutSockets() const { return orderedOutSockets_; }
  // The first ordered socket for nil, else the one after the position stored for the
  // socket; nil and false past the end.
  bool NextOrderedSocket(TSocket*& socket) const;
  // The position stored in the socket's record.
  uint16_t SocketOrder(const TSocket& socket) const;

  // The fields the propagation wave reads of every attribute it reaches come first, so
  // that a wave over many attributes touches few cache lines of each; the rest follows.
  int32_t IDA = 0;
  uint16_t Exactness = 0;
  uint8_t Physic = 0;  // packed physics byte; 0 is a single plain inner value
  uint8_t Store = sf_std;
  uint16_t Options = 0;
  bool isPrimary = false;        // cached
  bool isUserDependent = false;  // cached
  bool isNC = false;             // cached
  bool HasActiveOutput = false;  // cached
  bool HasSelfSource = false;    // cached
  bool HasReverse = false;  // cached: some socket has option REVERSE
  bool isInverseListRef = false;  // cached
  bool isInternalRef = false;  // cached
  // Run-time only, never stored nor copied: the attribute's list functional reads every
  // source before it clears the list on a rebuild.
  bool ReadSourcesFirst = false;
  // Run-time only, never stored nor copied, clear when the attribute is made: while set
  // (by a data-version step around its changes), the list of non-intersecting ranges
  // takes elements without its overlap check.
  std::atomic<uint8_t> SuspendOverlapCheck{0};
  int32_t ElementCount = 0;
  TType* AType = nullptr;  // the value type; not owned
  TAttr* OppositeAttr = nullptr;  // cached

 private:
  std::unique_ptr<TSockets> sockets_;
  // GetInFunc's error for a kind above ifkCloseCtx.
  [[noreturn]] static TFunctional* InFuncKindOutOfRange();
  std::unique_ptr<TFunctional> initFunc_;
  std::unique_ptr<TFunctional> calcFunc_;
  std::unique_ptr<TFunctional> limitFunc_;
  std::atomic<int32_t> modifyCount_{0};
  std::atomic<int32_t> applyCount_{0};
  std::vector<TSocket*> orderedOutSockets_;  // cached; not owning
  std::vector<TSocket*> orderedSockets_;  // cached; not owning

 public:
  TTypeList VTL_LEGAL;      // allowed value types
  std::string Name;
  TType* KeyType = nullptr;  // the key of a keyed list; nil for none
  TStringList ElementNames;  // line N is the caption of element N
  std::string AuxText;       // only copied and stored
  uint8_t KeyComplex = 0;
  TRefDescr RefDescr;
  uint16_t KeyEtn = 0;
  TTypeList VTL_TABOO;      // forbidden value types
  uint8_t DelTrigger = dtNothing;
  uint8_t RstrDelTrgr = dtNothing;
  uint8_t RstrLackTrgr = dtNothing;
  std::string IOMask;
  uint8_t EVisibility = 0;        // 1 public
  std::string GUID;               // at most 38 characters
};

// --- Sockets -----------------------------------------------------------------------

// A point where a functional attaches to an attribute. Its steps are non-owning links
// inside the same declaration: the get step names the attribute and socket it reads
// from (upstream), the set step the one it writes to (downstream), the context steps
// those that give the object context (key and locker links).
class TSocket : public TDeclEntity {
  ZN_CLASS(TSocket, TDeclEntity)

 public:
  // Option bits. Bit 6 only mirrors isDeleted in the stored form.
  enum : uint8_t {
    PackageAccess = 0,
    RecaclBacking = 1,
    SET = 2,
    UNSET = 3,
    RESET = 4,
    REVERSE = 5,
    optStoredDeleted = 6,
    Ignore2dModify = 7,
  };

  explicit TSocket(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}
  // After the base fields: Kind, Element, options 0, 1, 2, 3, 4 and 7 (not REVERSE), the
  // eight step links, INParam, clones of both functionals, Vector, InFuncKind,
  // ModifierGetKind and Mst. Cached fields are not copied.
  void Assign(const TDeclEntity& source) override;

  bool isMain() const { return Kind == skMain; }
  bool isParam() const { return Kind == skParam; }
  bool isTrpGet() const { return Kind == skTrpGet; }
  bool isTrpSet() const { return Kind == skTrpSet; }
  bool isTransport() const { return isTrpGet() || isTrpSet(); }
  bool isConstant() const { return Kind == skConstant; }
  bool isIn() const { return Vector == svIn; }
  bool isOut() const { return Vector == svOut; }
  // False for a bit above 15 (inline: the wave asks it of every socket in every pass).
  bool HasOption(int32_t bit) const {
    return bit >= 0 && bit <= 15 && (Options & (1u << bit)) != 0;
  }
  // Nothing for a bit above 15.
  void SetOption(int32_t bit, bool value);
  // ide with option PackageAccess, else the socket's own Element.
  int32_t ElementFor(int32_t ide) const;

  // Steps by direction: 0 get, 1 set, 2 context, 3 second context; another direction
  // raises "CASE OUT OF RANGE: ADirection".
  TAttr* GetStepAttr(int32_t direction) const;
  TSocket* GetStepSocket(int32_t direction) const;
  TAttr* GetCtxAttrOf(bool second) const { return second ? GetCtxA2 : GetCtxA; }
  TSocket* GetCtxSocketOf(bool second) const { return second ? GetCtxS2 : GetCtxS; }
  // The type of the set step: the Mst of SetS when there is one, else SetA's value type.
  TType* SetStepType() const;

  TFunctional* Func() const { return func_.get(); }
  TFunctional* SourceFunc() const { return sourceFunc_.get(); }
  // Take the functional over and free the old one (unless it is the same).
  void SetFunc(std::unique_ptr<TFunctional> func);
  void SetSourceFunc(std::unique_ptr<TFunctional> func);
  void SetGetCtxS2(TSocket* socket) { GetCtxS2 = socket; }
  void SetCtx2Way(bool flag) { isCtx2Way = flag; }

  // Where the step attributes of a socket are found when its steps are written from
  // IDAs: each takes the socket's own type, the attribute's value type, the socket kind,
  // the Mst type (nil for none) and the step's IDA, and answers the attribute (nil for
  // IDA 0 or a missing type) with the type it was looked up in. A kind above 4 raises
  // "CASE OUT OF RANGE: AKind".
  // Get step: none for parameters and constants (nil, own type); the Mst type (else the
  // value type) for get transports; the own type for main sockets and set transports.
  static TAttr* GetStepAttrFor(TType* ownType, TType* valueType, uint8_t kind, TType* mst,
                               int32_t ida, TType*& foundIn);
  // Set step: the own type for main, parameter and get-transport sockets; the Mst type
  // (else the value type) for set transports; none for constants.
  static TAttr* SetStepAttrFor(TType* ownType, TType* valueType, uint8_t kind, TType* mst,
                               int32_t ida, TType*& foundIn);
  // Context steps: always the own type.
  static TAttr* CtxStepAttrFor(TType* ownType, TType* valueType, uint8_t kind, TType* mst,
                               int32_t ida, TType*& foundIn);

  // What the propagation wave reads of every socket it passes comes first (the numbers
  // and flags, then the steps and the functional), so that a wave through many sockets
  // touches few cache lines of each; the rest follows.
  int32_t IDS = 0;
  int32_t Element = 0;  // the element (IDE) of an array attribute; 0 the whole value
  int32_t INParam = 0;   // the parameter fed; for a close-context socket the context's UID
  int32_t PackagePower = 0;  // cached: chain width
  uint8_t Kind = skMain;
  uint8_t Vector = svOut;
  uint8_t InFuncKind = ifkNone;
  uint8_t ModifierGetKind = mgkNormal;
  bool isPkgStart = false;     // cached
  bool isListIterate = false;  // cached
  bool isCalcAgain = false;         // cached
  bool isCtx2Way = false;              // cached
  bool isSkipNoTop = false;  // cached
  // Set by the modification session on the sockets it has just made, until its socket
  // collection ends; iteration skips such sockets.
  bool isUnfinished = false;
  bool isSetRelNum = false;         // cached
  bool isIterativeReverse = false;  // cached
  bool isObjHierWorking = false;  // cached
  bool isSkipBug1 = false;             // cached
  bool isSourceActive = false;         // cached
  bool isOutFuncSkipOldValue = false;  // cached
  uint16_t Options = 0;
  int8_t Priority = 0;       // among the attribute's sockets; higher first
  int32_t RelNum = 0;        // cached: structure unit number

 private:
  std::unique_ptr<TFunctional> func_;        // for an outgoing socket its outgoing functional

 public:
  // The steps a set walk reads of every socket first, the get steps after them.
  TAttr* SetA = nullptr;
  TSocket* SetS = nullptr;
  TSocket* GetCtxS = nullptr;
  TSocket* GetCtxS2 = nullptr;
  TType* Mst = nullptr;  // the type the socket narrows its values to
  TAttr* GetA = nullptr;
  TSocket* GetS = nullptr;
  TAttr* GetCtxA = nullptr;
  TAttr* GetCtxA2 = nullptr;

 private:
  std::unique_ptr<TFunctional> sourceFunc_;  // the source; a constant socket's value
};

// --- Resources ---------------------------------------------------------------------

// A form declared for a type, inherited along the type hierarchy like attributes.
class TResource : public TDeclEntity {
  ZN_CLASS(TResource, TDeclEntity)

 public:
  explicit TResource(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}
  // After the base fields: Name, ResFlag2, ResFlag1, ResValue. Another class raises
  // EInvalidCast.
  void Assign(const TDeclEntity& source) override;
  std::unique_ptr<TResource> CloneAsResource() const;
  // CloneAsResource with UID and CID cleared.
  std::unique_ptr<TResource> CopyForRedefinition() const;

  int32_t IDF = 0;
  std::string Name;
  // Stored and copied with the form declaration; nothing else reads them.
  uint8_t ResFlag1 = 0;
  uint8_t ResFlag2 = 0;
  int32_t ResValue = 0;
};

// --- Roles and access --------------------------------------------------------------

// The base of entities that can hold access.
class TAccessSubjectEntity : public TDeclEntity {
  ZN_CLASS(TAccessSubjectEntity, TDeclEntity)

 public:
  using TDeclEntity::TDeclEntity;
};

// One access record of a role: a grant of some kind on a type or on another role. The
// records are stored, copied, compared and edited; what they grant is not checked here.
// The subject is stored by its GUID.
class TAccessInfo : public TObject {
  ZN_CLASS(TAccessInfo, TObject)

 public:
  TAccessInfo() = default;
  TAccessInfo(uint8_t accessKind, TDeclEntity* subject, uint8_t accessOption)
      : AccessKind(accessKind), AccessOption(accessOption), Subject(subject) {}
  TAccessInfo(const TAccessInfo&) = delete;
  TAccessInfo& operator=(const TAccessInfo&) = delete;

  // An extension point of SameAccess; the base is true.
  virtual bool SameExtra(const TAccessInfo& other) const;
  // Copies all four fields.
  virtual void Assign(const TAccessInfo& source);
  // Equal kind and option, the same subject object, SameExtra and equal value.
  bool SameAccess(const TAccessInfo& other) const;
  // The GUID of a type or role subject. Any other subject (nil too) gives the empty text
  // and writes "потенциальная алгоритмическая ошибка {84F44B71-...}" to the log.
  std::string SubjectGUID() const;

  uint8_t AccessKind = 0;
  uint8_t AccessOption = 0;
  TDeclEntity* Subject = nullptr;  // a type or a role; not owned
  int32_t AccessValue = 0;
};

// An access role: a named list of access records.
class TRoleEntity : public TAccessSubjectEntity {
  ZN_CLASS(TRoleEntity, TAccessSubjectEntity)

 public:
  explicit TRoleEntity(TDeclaration* declaration = nullptr);
  // After the base fields: Name, GUID, and a list of copies (same class, made with the
  // record's Assign) of the source's access records, in order. Another class raises
  // EInvalidCast.
  void Assign(const TDeclEntity& source) override;
  // Equal Name, GUID and number of records, and each pair of records, in order, equal by
  // SameAccess. False for an entity that is no role.
  bool IsEqual(const TDeclEntity& other) const override;

  // The owning list of access records (1-based).
  TIndexList& AccessList() const { return *accessList_; }
  // Appends the record (taken over); answers its position.
  int32_t AddAccess(TAccessInfo* info);
  int32_t AccessCount() const { return accessList_->Count(); }
  TAccessInfo* GetAccess(int32_t n) const { return ItemAs<TAccessInfo>(accessList_->GetItem(n)); }
  void ClearAccess() { accessList_->Clear(); }
  // Replaces the list (which then owns its records), freeing the old one; nil leaves an
  // empty list.
  void SetAccessList(std::unique_ptr<TIndexList> list);

  std::string Name;       // unique among the live roles
  int32_t RoleIndex = 0;  // position in the declaration's role list
  std::string GUID;

 private:
  std::unique_ptr<TIndexList> accessList_;
};

// The declaration's roles: an owning list, item N the role with RoleIndex N.
class TDeclRoles : public TObject {
  ZN_CLASS(TDeclRoles, TObject)

 public:
  explicit TDeclRoles(TDeclaration* declaration)
      : declaration_(declaration), roles_(std::make_unique<TIndexList>(freeObject)) {}

  int32_t Count() const { return roles_->Count(); }
  TRoleEntity* GetRole(int32_t n) const { return ItemAs<TRoleEntity>(roles_->GetItem(n)); }
  // Appends the role (taken over), sets its RoleIndex and registers it; answers the
  // position. On a refusal of the registry nothing is appended.
  int32_t Add(TRoleEntity* role);
  // The first live role with exactly that GUID; nil when none.
  TRoleEntity* FindByGUID(std::string_view guid) const;
  // False when a live role other than exclude has exactly this name.
  bool IsNameFree(std::string_view name, const TRoleEntity* exclude) const;
  // The trimmed name ("Role" when empty), or with " 1", " 2" ... the first free one.
  std::string MakeUniqueName(std::string_view name, const TRoleEntity* exclude) const;
  // Replaces the list (which then owns its roles), freeing the old one with its roles;
  // nil leaves an empty list.
  void SetRoleList(std::unique_ptr<TIndexList> list);

 private:
  TDeclaration* declaration_;
  std::unique_ptr<TIndexList> roles_;
};

// --- Type event handlers -----------------------------------------------------------

// Stands for the incoming functional of kind Kind of attribute IDA of the type that holds
// the handler; the data engine tells it before an object of the type is modified (event
// code 1).
class TTypeEventHandler : public TObject {
  ZN_CLASS(TTypeEventHandler, TObject)

 public:
  TTypeEventHandler() = default;
  TTypeEventHandler(int32_t ida, uint8_t kind) : Kind(kind), IDA(ida) {}

  // The attribute's functional of the kind (TAttr::GetInFunc).
  TFunctional* GetInFunc(const TType& type) const;

  uint8_t Kind = ifkNone;
  int32_t IDA = 0;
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
  // One atomic add, so that objects created on several threads are all counted.
  void IncCreatedCount() { createdCount_.fetch_add(1); }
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
  // The more specific of two types, as the functionals that choose a type to create ask
  // it: Narrower.
  static TType* MoreSpecific(TType* a, TType* b) { return Narrower(a, b); }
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

  // --- Resources ---
  int32_t ResourceCount() const { return resources_->Count(); }
  bool HasIDF(int32_t idf) const { return resources_->HasIDF(idf); }
  // Ascending IDF over records that are not holes with live resources; nil starts.
  bool NextResource(TResource*& resource) const;
  // For an inherited or redefined record: the first direct ancestor, in list order, that
  // has record IDF and not as a hole; nil for a base record, a hole and when no ancestor
  // qualifies.
  TType* ResourceSource(int32_t idf) const;
  // How many direct ancestors qualify as ResourceSource (0 for a base record or a hole).
  int32_t CountResourceSources(int32_t idf) const;
  // ResourceSource followed from this type as far as it goes: the type that declared
  // the form.
  TType* ResourceOrigin(int32_t idf) const;

  // --- Event handlers ---
  // Appends the handler (taken over) to the list of the event code, making EventHandlers
  // and the code's list when they are missing; answers its position in that list.
  int32_t AddEventHandler(int32_t code, TTypeEventHandler* handler);
  // The handlers of the code in order: nil starts, false after the last; a handler not
  // in the list starts again at the first. False without EventHandlers; a code beyond
  // EventHandlers raises the index list's range error.
  bool NextEventHandler(int32_t code, TTypeEventHandler*& handler) const;
  // Frees every handler list; EventHandlers becomes nil.
  void ClearEventHandlers() { eventHandlers_.reset(); }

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
  // Run-time only, never stored nor copied: the metadata's grouping mark of the type;
  // the direct reference functional walks its grouping attribute only when it is not 0.
  int32_t GroupingMark = 0;

 private:
  TType* TypeAt(int32_t idt) const;
  // Walks over the inheritance graph (up through the ancestors, down through the
  // children) carry the number of steps they may still take: a path with more steps than
  // the model has types goes round a cycle, which only damaged metadata holds, and
  // raises "Ошибка в метаданных: тип %s наследует сам себя" naming a type on it.
  int32_t WalkBound() const;
  bool ISAWithin(const TType* aType, int32_t stepsLeft) const;
  TType* CommonAncestorWithin(const TType* aType, int32_t stepsLeft) const;
  bool HasIDADeepWithin(int32_t ida, int32_t stepsLeft) const;
  bool IsAttrNameFreeWithin(std::string_view name, const TAttr* exclude, int32_t stepsLeft) const;
  bool HasSocketDeepWithin(int32_t ida, int32_t ids, int32_t stepsLeft) const;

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
  // A number that no other declaration of the process has had (the first is 1): one who
  // keeps records of a declaration tells by it that the declaration was replaced, even by
  // one made at the same address.
  uint64_t Serial() const { return serial_; }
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
  // Empties the entity's registry item when it holds that entity (an entity that is
  // freed calls it).
  void ForgetEntity(const TDeclEntity* entity);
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
  // The same checks without the log: false, with the first inconsistency's text, when
  // there is one.
  bool SelfCheck(std::string& faultText) const;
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
  // Calls report with the text of every inconsistency of the slots.
  void WalkIntegrity(const std::function<void(const std::string&)>& report) const;

  const uint64_t serial_;
  std::unique_ptr<TTypes> types_;
  std::unique_ptr<TDeclList> registry_;
  PCell extData_ = nullptr;
  PCell propObject_ = nullptr;
  std::unique_ptr<TDeclRoles> roles_;
};

// --- TFuncPnt ----------------------------------------------------------------------

// A functional point: the type, attribute, incoming-functional kind and element through
// which functional code reaches its place in the declaration. Owns nothing. The shortcuts
// read through the attribute or its declaration and give the neutral value (0, nil,
// empty, false) without them.
class TFuncPnt : public TObject {
  ZN_CLASS(TFuncPnt, TObject)

 public:
  TFuncPnt() = default;
  TFuncPnt(TType* type, TAttr* attr, uint8_t kind, int32_t element)
      : type_(type), attr_(attr), kind_(kind), element_(element) {}

  // Re-fills the point; answers it.
  TFuncPnt& Init(TType* type, TAttr* attr, uint8_t kind, int32_t element);
  // Init with the socket's InFuncKind and Element.
  TFuncPnt& InitFromSocket(TType* type, TAttr* attr, const TSocket& socket);
  TType* GetType() const { return type_; }
  TAttr* GetAttr() const { return attr_; }
  uint8_t GetKind() const { return kind_; }
  TFuncPnt& SetKind(uint8_t kind);
  int32_t GetElem() const { return element_; }
  // The attribute's functional of the point's kind (TAttr::GetInFunc).
  TFunctional* GetInFunc() const;
  // The attribute's declaration; nil without attribute.
  TDeclaration* Declaration() const;

  // --- The attribute ---
  uint8_t Physic() const;
  uint8_t ListKind() const { return PhysicsListKind(Physic()); }
  bool isInterval() const { return PhysicsFourth(Physic()); }
  bool isOuter() const { return PhysicsIsOuter(Physic()); }
  TType* AType() const;
  TType* GetRefType() const;
  TType* KeyType() const;
  bool KeyUnique() const;
  uint8_t KeyComplex() const;
  uint16_t Exactness() const;
  // The low byte of Exactness, the enumeration value of a time unit or a digit count.
  uint8_t ExactnessKind() const { return static_cast<uint8_t>(Exactness()); }
  int32_t ElementCount() const;
  std::string IOMask() const;

  // --- The standard types of the declaration ---
  TType* RootType() const { return StandardType(1); }
  TType* AtomicTypes() const { return StandardType(2); }
  TType* EnumTypes() const { return StandardType(3); }
  TType* LogicType() const { return StandardType(4); }
  TType* OperationType() const { return StandardType(6); }
  TType* UnboundedTypes() const { return StandardType(9); }
  TType* StringType() const { return StandardType(10); }
  TType* DateType() const { return StandardType(11); }
  TType* TimeType() const { return StandardType(12); }
  TType* EventType() const { return StandardType(13); }
  TType* NumericTypes() const { return StandardType(14); }
  TType* NumberType() const { return StandardType(15); }
  TType* AttributeType() const { return StandardType(18); }
  TType* YearsType() const { return StandardType(22); }
  TType* MonthsType() const { return StandardType(23); }
  TType* HoursType() const { return StandardType(25); }
  TType* MinutesType() const { return StandardType(26); }
  TType* SecondsType() const { return StandardType(27); }
  TType* ClassBaseType() const { return StandardType(29); }
  TType* StandardClassType() const { return StandardType(31); }

 private:
  // Type IDT of the declaration; nil without one or when the table is shorter.
  TType* StandardType(int32_t idt) const;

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
// The attribute of record IDA. Inline (with AttrOfType): it is looked up several times
// per value the propagation writes.
inline TAttr* TAttrs::GetAttr(int32_t ida) const {
  return static_cast<TAttr*>(Slot(ida).Entity);
}

// nil for a nil type or IDA 0.
inline TAttr* AttrOfType(const TType* type, int32_t ida) {
  return type != nullptr && ida != 0 ? type->Attrs()->GetAttr(ida) : nullptr;
}
// The type that introduces the attribute: from the type up through the first ancestor
// that still holds it, until none does; nil for a nil type.
TType* DeclaringTypeOf(const TType* type, int32_t ida);
// nil for a nil attribute or IDS 0.
TSocket* SocketOfAttr(const TAttr* attr, int32_t ids);

// --- Walks over damaged metadata ---------------------------------------------------
//
// The editor never links a cycle of ancestors nor a chain of sockets that comes back on
// itself, and the container reader refuses a stored cycle of ancestors; a declaration
// damaged otherwise (or by a fault of an edit) still must not hang a walk. Walks over the
// inheritance graph count their steps against the number of types (TType); walks along
// a chain of sockets watch for a place that comes round again (TCycleWatch). Both raise
// the damage errors below, naming where the cycle is.

// "Ошибка в метаданных: тип %s наследует сам себя".
[[noreturn]] void RaiseInheritanceCycle(const TType& type);
// "Ошибка в метаданных: цепочка сокетов замкнута в кольцо у атрибута %s"; where is the
// attribute's name (with its type's, when known).
[[noreturn]] void RaiseSocketChainCycle(std::string_view where);
// The type and attribute name "Type.Attr" of a chain position, for the error above.
std::string ChainPlaceName(const TDeclaration& declaration, int32_t idt, int32_t ida);

// Watches a walk in which each place gives the next one (a socket its GetS, a chain
// position its step) for a place that comes round again, by Brent's method: one earlier
// place is kept and every place reached is compared with it; the kept place moves on at
// steps 1, 2, 4, 8 ... of the walk. A walk that enters a cycle of length L after T steps
// is caught within 2 * (T + L) steps; a walk that ends is never stopped.
template <typename TPlace>
class TCycleWatch {
 public:
  explicit TCycleWatch(TPlace start) : saved_(start) {}
  // True when the place was reached before: the walk goes round a cycle.
  bool Revisits(const TPlace& place) {
    if (place == saved_) return true;
    if (++steps_ == power_) {
      saved_ = place;
      power_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  TPlace saved_;
  uint64_t power_ = 1;
  uint64_t steps_ = 0;
};

// A position of a chain of sockets: a socket slot of an attribute slot of a type.
struct TChainPlace {
  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t IDS = 0;
  bool operator==(const TChainPlace&) const = default;
};
// The type IDT of the declaration, or the given type itself when IDT is 0.
TType* TypeByIDTOr(const TDeclaration& declaration, int32_t idt, TType* type);
// The time unit (0 centuries .. 6 seconds) of a type that is or inherits one of the
// time discretes "Века" .. "Секунды"; any other type, and nil, raise IfElseOutOfRange
// "AType.ISA[...".
uint8_t TimeUnitOfType(const TType* type);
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
