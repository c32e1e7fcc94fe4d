// The metadata modification session: the one object through which the structure of a
// declaration changes.
//
// Types, attributes, sockets, resources and roles are created, changed, moved and
// deleted only here, and every change is carried down the inheritance graph to the
// descendant types. Slot numbers (IDT, IDA, IDS, IDF) keep their meaning for ever:
// deletion is logical (the entity's deleted flag), an emptied slot becomes a hole, and
// only MoveAttr, MoveResource and socket renumbering give an entity a new number (the
// whole subtree at once).
//
// Slot ownership: base and redefined attribute slots and base socket slots own their
// object; inherited slots point at an ancestor's object. A redefined attribute is a copy
// of the inherited one (TAttr::CopyForRedefinition: UID, CID and GUID cleared, sockets
// shared as inherited records), a redefined resource a copy with UID and CID cleared.
//
// Propagation: a property change reaches a direct descendant by one of the property's
// two modes (TPropMan): mode index 0 when the changed type is the descendant's direct
// source (for types its priority ancestor, for attributes the origin of its slot), 1
// otherwise. Mode 1 always copies, 3 copies while the descendant still has the old
// value, anything else never copies.
//
// Bookkeeping that spans several steps, each a nesting counter that its caller opens and
// closes around a compound step (the close in the caller's clean-up):
//   AlterationDeep        the open session; the meta constructor raises and lowers it;
//   ConglomerateLockDeep  entities made meanwhile get CurrentCID as conglomerate number;
//   ActivityLockDeep      source-activity recomputation is queued until the last unlock;
//   UnfinishedDeep        sockets made meanwhile are collected and marked unfinished.
//
// Concurrency: the session has no lock of its own. It is used only by the thread that
// holds the metadata critical section (the meta constructor takes it at the outermost
// session); nothing in it is atomic.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaDescription.h"

namespace zn {

class TAtomClass;
class TCustomMetaDeclKeeper;
class TEmbedPath;

// Start-up: the log channel "omMetaStructAlteration" and the session's redefinition hook
// of the socket records (SetRedefineAttrFunc); shutdown removes both.
void RegisterMetaStructAlteration();
void UnregisterMetaStructAlteration();

// Writes a line to the channel "omMetaStructAlteration" (nothing outside the module's
// life).
void AlterationLog(std::string_view text);

class TMetaStructAlteration : public TObject {
  ZN_CLASS(TMetaStructAlteration, TObject)

 public:
  // Stores the keeper (nil allowed, not owned); makes the lists, the property catalogue
  // (with the settings of "PropsReductionSettings.xml" when present) and the functional
  // point.
  explicit TMetaStructAlteration(TCustomMetaDeclKeeper* keeper = nullptr);
  // Waits until the keeper's save is idle, then frees what the session owns.
  ~TMetaStructAlteration() override;
  TMetaStructAlteration(const TMetaStructAlteration&) = delete;
  TMetaStructAlteration& operator=(const TMetaStructAlteration&) = delete;

  // --- Access ---
  TCustomMetaDeclKeeper* Keeper() const { return keeper_; }
  void SetKeeper(TCustomMetaDeclKeeper* keeper) { keeper_ = keeper; }
  TMetaObjectRef* MetaRef() const { return metaRef_.get(); }
  // Replaces (frees) the reference to the metadata object.
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> ref);
  // The declaration of the referenced object; nil without reference, holder or object,
  // or when the object is no declaration.
  TDeclaration* GetDeclaration() const;
  // The declaration's type table; without a declaration raises "ошибка алгоритма".
  TTypes& GetTypes() const;
  TPropMan& PropMan() const { return *propMan_; }
  // The scratch point of the functional calls of the source-activity rule.
  TFuncPnt& FuncPnt() const { return *funcPnt_; }
  // Replace (free) the owned object; nil makes a new empty one.
  void SetPropMan(std::unique_ptr<TPropMan> propMan);
  void SetFuncPnt(std::unique_ptr<TFuncPnt> funcPnt);

  // The live types that list the type as a direct ancestor, ascending IDT, taken before
  // a step changes anything.
  static std::vector<TType*> DirectDescendants(const TType& type);

  // --- Session ---
  bool IsOpen() const { return AlterationDeep > 0; }
  // Raises "Сесиия модификации метаданных должна быть открыта (not hvAlteration)" when
  // the session is not open.
  void CheckOpen() const;

  // --- Activity lock ---
  void LockActivity() { ++ActivityLockDeep; }
  // The last unlock recomputes every queued socket, in the order queued, and empties the
  // queue. Unlocking an unlocked session raises "ActivityLockDeep = 0".
  void UnlockActivity();
  bool IsActivityLocked() const { return ActivityLockDeep > 0; }
  // Sockets queued for recomputation (owned).
  const std::vector<std::unique_ptr<TSocketAddr>>& PendingSockets() const { return pending_; }

  // --- Unfinished sockets ---
  // The outermost begin empties the list first.
  void BeginUnfinished();
  // The outermost end clears isUnfinished on every listed socket; the list stays.
  void EndUnfinished();
  bool IsCollectingUnfinished() const { return UnfinishedDeep != 0; }
  // Lists the socket and sets its isUnfinished.
  void AddUnfinished(TSocket& socket);
  const std::vector<TSocket*>& UnfinishedSockets() const { return unfinished_; }

  // --- Conglomerates ---
  // Opens a conglomerate (see the .cpp); a nested open keeps the outer number.
  void BeginConglomerate(int32_t cid);
  // Without an open conglomerate raises "ConglomerateLockDeep = 0".
  void EndConglomerate();
  bool InConglomerate() const { return ConglomerateLockDeep != 0; }
  // CID := CurrentCID inside a conglomerate, else 0.
  void StampCID(TDeclEntity& entity) const;

  // --- Types ---
  // Appends a new type built from the record (whose NameAttr and PrimaryAttr must be 0);
  // with addr a new address of it.
  void AddType(const TTypeProps& props, std::unique_ptr<TTypeAddr>* addr = nullptr);
  std::unique_ptr<TTypeAddr> NewType(const TTypeProps& props);
  // Applies a record that differs from the type and carries the change down.
  virtual void ChangeType(int32_t idt, const TTypeProps& props);
  // After an ancestor was added to the type: its mode-1 properties, carried down.
  void InheritTypeProps(int32_t idt, int32_t ancestorIDT);
  void PropagateTypeChange(TType& type, const TTypeProps& old);
  void MergeTypeProps(TType& base, TType& descendant, bool& changed, int32_t modeIndex,
                      const TTypeProps& old);

  // --- Deletion (logical) ---
  void DeleteType(TType& type);
  void DeleteAttr(TType& type, int32_t ida);
  void DeleteSocket(TType& type, int32_t ida, int32_t ids, bool noCascade);
  void DeleteConglomerate(int32_t cid);
  void DeleteRole(TRoleEntity& role);
  // Sets the deleted flag of a non-nil entity; no check, no cascade.
  static void MarkDeleted(TDeclEntity* entity);

  // --- Roles ---
  void AddRole(const TRoleProps& props, std::unique_ptr<TRoleAddr>* addr = nullptr);
  void ChangeRole(int32_t roleID, const TRoleProps& props);

  // The atom class of the values of type IDT: logic, character, operation, day of week,
  // month of year, string, date, time, event, numeric (IDT 4 .. 14, the first the type
  // is or inherits from) or the external-data type; nil otherwise.
  static const TAtomClass* AtomClassOfType(const TDeclaration& declaration, int32_t idt);

  // --- Attribute slots ---
  // An inherited slot gets its own copy (newState amrsBase or amrsRedefined, any other
  // raises "CASE OUT OF RANGE: ANewState"); the descendants inheriting it are re-pointed
  // to the copy. Answers the slot's attribute.
  TAttr* RedefineAttr(TType& type, int32_t ida, uint8_t newState);
  void EnsureAttrSlots(TType& type, int32_t count);
  // The display order is the slot's IDV.
  void AssignAttrOrder(TType& type, int32_t ida);
  void CopyAttrOrder(TType& type, int32_t fromIDA, int32_t toIDA);
  void MoveAttrPlacement(TType& type, int32_t fromIDA, int32_t toIDA);
  void RemoveAttrSlot(TType& type, int32_t ida);
  // Every reference to oldAttr (name and primary attributes, socket steps, inherited
  // slots, the UID registry) goes to newAttr (nil allowed).
  void ReplaceAttrRefs(TAttr* oldAttr, TAttr* newAttr);
  bool AttrEqualsInherited(const TAttr& own, const TAttr& inherited) const;

  // --- Attributes ---
  // IDA 0: the next free number.
  void AddAttr(int32_t idt, const TAttrProps& props, std::unique_ptr<TAttrAddr>* addr = nullptr,
               int32_t ida = 0);
  void ChangeAttr(int32_t idt, int32_t ida, const TAttrProps& props);
  // toIDA must lie beyond every slot of the subtree.
  void MoveAttr(TType& type, int32_t fromIDA, int32_t toIDA);
  // old: the base attribute's record before the change (nil for a new attribute).
  void PropagateAttr(int32_t ida, TType& base, TType& descendant, const TAttrProps* old,
                     bool newAncestor);
  void MergeAttr(TType& base, TType& descendant, bool& changed, const TAttrProps* old,
                 int32_t idaDescendant, int32_t idaBase);
  void MergeAttrProps(TType& base, TType& descendant, bool& changed, int32_t modeIndex,
                      const TAttrProps* old, int32_t idaDescendant, int32_t idaBase);
  // Before the ancestor is removed from the type's ancestors.
  void DetachAncestorAttr(TType& type, TType& ancestor, int32_t ida);
  // Whether packed physics fits a functional's accepted shape mask.
  static bool PhysicsFitsMask(uint8_t physics, uint8_t mask);

  // --- Resources ---
  void EnsureResourceSlots(TType& type, int32_t count);
  TResource* RedefineResource(TType& type, int32_t id);
  void PropagateResource(int32_t id, TType& base, TType& descendant);
  void InheritResource(TType& base, TType& descendant, bool& changed, int32_t id);
  void MoveResource(TType& type, int32_t fromID, int32_t toID);
  void HoleResource(TType& type, int32_t id);
  void HoleResourceTree(TType& type, int32_t id) { HoleResource(type, id); }

  // --- Socket slots ---
  void EnsureSocketSlots(TType& type, int32_t ida, int32_t count);
  // The largest socket count of attribute IDA over the type's subtree.
  int32_t MaxSocketCount(const TType& type, int32_t ida) const;
  TSocket* GetSocketByIDs(int32_t idt, int32_t ida, int32_t ids) const;
  void HoleSocket(TType& type, int32_t ida, int32_t ids);
  void HoleSocketTree(TType& type, int32_t ida, int32_t ids) { HoleSocket(type, ida, ids); }

  // --- Socket editing ---
  // IDS 0: the next free number.
  void AddSocket(int32_t idt, int32_t ida, const TSocketProps& props,
                 std::unique_ptr<TSocketAddr>* addr = nullptr, int32_t ids = 0);
  void ChangeSocket(int32_t idt, int32_t ida, int32_t ids, const TSocketProps& props);
  void MoveSocket(TType& type, int32_t ida, int32_t fromIDS, int32_t toIDS);

  // --- Socket inheritance ---
  void PropagateSocket(TType& base, TType& descendant, int32_t ids, int32_t ida);
  void PropagateSocketToChildren(TType& type, int32_t ida, int32_t ids);
  void PropagateSocketAll(TType& base, TType& descendant, int32_t ids, int32_t ida);
  void MergeSocket(TType& base, TType& descendant, bool& changed, int32_t ids, int32_t ida);
  void MoveAttrSockets(TType& type, int32_t fromIDA, int32_t toIDA);
  void MergeAncestorSockets(TType& ancestor, TType& type, int32_t ida);
  // The types that declare socket IDS of IDA in the group connected to the type.
  std::unique_ptr<TTypeList> CollectSocketOwners(TType& type, int32_t ida, int32_t ids);
  // nil when there is nothing to renumber.
  std::unique_ptr<TTypeList> ConflictingSocketOwners(TType& ancestor, TType& type, bool& noConflict,
                                                     int32_t ids, int32_t idaType,
                                                     int32_t idaAncestor);
  // Empties owners.
  void RenumberSocketGroups(TTypeList& owners, TType& type, TType* other, int32_t ids, int32_t ida);
  void DetachInheritedSocket(TType& type, TType& ancestor, int32_t ida, int32_t ids);
  void DetachInheritedSocketBelow(TType& type, int32_t ida, int32_t ids);

  // --- Socket chains ---
  // One step upstream (GET_STEP) or downstream (SET_STEP); false when the socket has no
  // such step.
  bool GetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& nextIDT, int32_t& nextIDA,
               int32_t& nextIDS) const;
  bool SetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& nextIDT, int32_t& nextIDA,
               int32_t& nextIDS) const;
  // Steps while there is a step; the outs hold the last position reached (the start when
  // there is none). True when at least one step was taken.
  bool FollowGetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT, int32_t& lastIDA,
                      int32_t& lastIDS) const;
  bool FollowSetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT, int32_t& lastIDA,
                      int32_t& lastIDS) const;
  // The socket at the end of the GET chain that starts at socket's GET_STEP (which it
  // must have), with its attribute and type when asked.
  TSocket* ChainSource(int32_t idt, const TSocket& socket, TAttr** attr = nullptr,
                       TType** type = nullptr) const;
  // The last position of the SET chain from the socket.
  void EndOfSetChain(int32_t idt, int32_t ida, int32_t ids, TType*& type, TAttr*& attr,
                     TSocket*& socket) const;
  static bool ChainHasListTrip(const TSocket& socket);
  static bool ChainHasPackageAccess(const TSocket& socket);
  // The widest package (element count) met along the socket's chains.
  static int32_t MaxPackageElementCount(const TAttr* attr, const TSocket& socket);
  bool EmbedPathMatches(TType& type, int32_t ida, int32_t ids, const TEmbedPath* path) const;

  // --- Source activity ---
  // A main or constant socket with vector svIn; false for nil.
  static bool SocketIsSource(const TSocket* socket);
  void RecalcSocketActivity(TType& type, int32_t ida, int32_t ids);
  void RecalcSocketActivityLevel(TType& type, int32_t ida, int32_t ids);
  bool CanSocketBeActive(TType& type, int32_t ida, int32_t ids);
  bool CanActivateSource(TType& type, int32_t ida, int32_t ids);
  bool SourcesIndependent(TType& type, int32_t ida, int32_t ids1, int32_t ids2) const;
  // 0 the chain ends at a SET socket, 1 some step carries UNSET or RESET, 2 neither.
  static int32_t SourceChainKind(const TSocket& socket);
  static bool TypesCompatible(const TType* required, const TType* given);
  // The value type is a class and the attribute is not outer.
  static bool isInnerClassRef(const TAttr* attr);
  void SetSourcePassive(TType& type, int32_t ida, int32_t ids, bool passive, bool log);

  // --- State (see the file comment) ---
  int32_t ActivityLockDeep = 0;
  int32_t UnfinishedDeep = 0;
  int32_t ConglomerateLockDeep = 0;
  int32_t LastCID = 0;     // 0: not yet taken from the declaration
  int32_t CurrentCID = 0;  // 0 outside a conglomerate
  // The IDV switch: new stored attributes get the next display order number (IDV). The
  // meta constructor sets it to not IdvLock.
  bool AutoOrderAttrs = false;
  int32_t AlterationDeep = 0;

 private:
  TDeclaration& Decl() const;
  // Frees a socket taken out of its base slot; the unfinished list forgets it first.
  void FreeSocket(TSocket* socket);
  // Empties socket slot IDS of the type's attribute IDA; a base socket is freed.
  void ClearSocketSlot(TType& type, int32_t ida, int32_t ids);
  // FollowGetChain (direction 0) or FollowSetChain (1).
  bool FollowChain(int32_t direction, int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT,
                   int32_t& lastIDA, int32_t& lastIDS) const;

  std::vector<TSocket*> unfinished_;                   // not owned
  std::vector<std::unique_ptr<TSocketAddr>> pending_;  // owned
  TCustomMetaDeclKeeper* keeper_ = nullptr;            // not owned
  std::unique_ptr<TMetaObjectRef> metaRef_;
  std::unique_ptr<TFuncPnt> funcPnt_;
  std::unique_ptr<TPropMan> propMan_;
};

}  // namespace zn
