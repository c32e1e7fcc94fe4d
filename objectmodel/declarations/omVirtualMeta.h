// Virtual meta objects: editable images of one metadata entity (a type, an attribute, a
// socket, a role) through which the designer, the object-model access layer, scripts and
// the meta constructor itself change the declaration.
//
// An object stands either for an existing entity, named by an entity address
// (omDeclEntityAddr.h) whose properties can be re-read (Refresh), or for an entity still
// to be created (IsNew). The caller fills or edits the property record (Props) and calls
// Apply, which validates (Check), writes through the meta constructor into the open
// modification session (WriteToMeta) and does the follow-up work (AfterApply); only then
// is the object no longer new. Nothing is written when Check raises.
//
// Objects are short-lived and used by one thread inside an open modification session of
// their meta constructor; the session refuses changes otherwise. They own their addresses
// and records, never the constructor or any declaration entity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn {

// --- Trigger table -----------------------------------------------------------------

// A set of TDelTrigger values: bit n stands for value n.
using TDelTriggerSet = uint8_t;

constexpr TDelTriggerSet DelTriggerBit(uint8_t trigger) {
  return trigger < 8 ? static_cast<TDelTriggerSet>(1u << trigger) : 0;
}
// False for a value above 7, whatever the set.
constexpr bool InDelTriggerSet(TDelTriggerSet set, uint8_t trigger) {
  return (set & DelTriggerBit(trigger)) != 0;
}

// One cell of the trigger table: the allowed values and the default.
struct TTriggerCell {
  TDelTriggerSet Allowed;
  uint8_t Default;
};

// The three tables, indexed by relation kind and direction (0 direct, 1 inverse):
// 0 the delete trigger, 1 the restore trigger for a deleted referenced object, 2 the
// restore trigger for a destroyed one.
extern const TTriggerCell TriggerTable[3][kRelKindCount][2];

// The allowed sets and defaults of the cell (kind, inverse). A kind outside TRelKind
// allows nothing and defaults to dtNothing.
TDelTriggerSet AllowedDeleteTriggers(uint8_t kind, bool inverse);
TDelTriggerSet AllowedRestoreOnDeletedTriggers(uint8_t kind, bool inverse);
TDelTriggerSet AllowedRestoreOnDestroyedTriggers(uint8_t kind, bool inverse);
uint8_t DefaultDeleteTrigger(uint8_t kind, bool inverse);
uint8_t DefaultRestoreOnDeletedTrigger(uint8_t kind, bool inverse);
uint8_t DefaultRestoreOnDestroyedTrigger(uint8_t kind, bool inverse);

// --- Precision ---------------------------------------------------------------------

// Whether the precision suits values of the type: always for a type (nil too) that is no
// enumeration or unbounded atom; numbers take -10 .. 10, and as one byte dates up to 3,
// times 4 .. 6 and events below 7. On a refusal the message says why.
bool CheckPrecision(const TType* type, int32_t precision, std::string& message);

// --- TVirtualMeta ------------------------------------------------------------------

class TVirtualMeta : public TObject {
  ZN_CLASS(TVirtualMeta, TObject)

 public:
  // An existing entity; the subclasses make their empty property record.
  explicit TVirtualMeta(TMetaConstructor* constructor) : Constructor(constructor) {}
  TVirtualMeta(TMetaConstructor* constructor, bool isNew)
      : IsNew(isNew), Constructor(constructor) {}
  TVirtualMeta(const TVirtualMeta&) = delete;
  TVirtualMeta& operator=(const TVirtualMeta&) = delete;

  // --- Virtual operations, in slot order ---

  // Copies the entity's current state into the object.
  virtual void ReadFromMeta() = 0;
  // Writes the object into the metadata; a new object creates its entity and keeps the
  // entity's address.
  virtual void WriteToMeta() = 0;
  // Deletes the entity.
  virtual void RemoveFromMeta() = 0;
  // The class name, with " isNew" while the object is new.
  virtual std::string GetDescription() const;
  // Validation before the write; the base accepts.
  virtual void Check();
  // Follow-up work after the write; the base does nothing.
  virtual void AfterApply();

  // Check, WriteToMeta, AfterApply; then the object is no longer new. A failure of any
  // step leaves IsNew as it was. Virtual: a value source deletes and rebuilds itself first
  // when it cannot be rewritten in place, whoever holds it.
  virtual void Apply();
  // RemoveFromMeta of an existing object; a new one raises.
  void Delete();
  // ReadFromMeta of an existing object; a new one raises.
  void Refresh();
  // GetDescription; an error of the system's family gives "Ошибка при получении
  // описания: " and its message instead. Other exceptions pass.
  std::string GetDescriptionSafe() const;
  // The declaration of the constructor's session; nil when none is bound.
  TDeclaration* GetDeclaration() const;

  bool IsNew = false;
  TMetaConstructor* const Constructor;  // not owned

 protected:
  // GetDeclaration, which must be bound.
  TDeclaration& Decl() const;
  // The entity the object stands for is not in the metadata (any more).
  [[noreturn]] static void RaiseNotFound(const TVirtualMeta& object);
};

// --- TVType ------------------------------------------------------------------------

class TVType : public TVirtualMeta {
  ZN_CLASS(TVType, TVirtualMeta)

 public:
  explicit TVType(TMetaConstructor* constructor);
  TVType(TMetaConstructor* constructor, bool isNew);

  // The existing type of the address (taken over), refreshed when asked.
  static std::unique_ptr<TVType> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                              std::unique_ptr<TTypeAddr> addr);
  static std::unique_ptr<TVType> CreateById(TMetaConstructor* constructor, bool refresh,
                                            int32_t idt);
  // A new type with the name, kind, precision and the ancestor (nil: none) as its only
  // ancestor; applied at once when asked.
  static std::unique_ptr<TVType> CreateNew(TMetaConstructor* constructor, bool applyNow,
                                           int16_t precision, const TType* ancestor, uint8_t kind,
                                           std::string_view name);

  void ReadFromMeta() override;
  void WriteToMeta() override;
  void RemoveFromMeta() override;
  void Check() override;
  void AfterApply() override;

  // The type of TypeAddr; nil while new.
  TType* GetType() const;
  void SetTypeAddr(std::unique_ptr<TTypeAddr> addr) { TypeAddr = std::move(addr); }
  void SetProps(std::unique_ptr<TTypeProps> props) { Props = std::move(props); }

  std::unique_ptr<TTypeAddr> TypeAddr;  // nil while new
  std::unique_ptr<TTypeProps> Props = std::make_unique<TTypeProps>();
  // The IDA of the type's class-name attribute when Check last ran; 0 for a new type.
  int32_t OldClassNameAttr = 0;

 private:
  TTypeProps& RequireProps() const;
  void CheckAncestor(TTypeProps& props) const;
  void CheckClassNameAttrConflict(const TType& type, int32_t newAttr) const;
};

// --- TVAttr ------------------------------------------------------------------------

class TVAttr : public TVirtualMeta {
  ZN_CLASS(TVAttr, TVirtualMeta)

 public:
  explicit TVAttr(TMetaConstructor* constructor);
  TVAttr(TMetaConstructor* constructor, bool isNew);

  // The existing attribute of the address (taken over); TypeAddr is a copy of its type
  // part. Refreshed when asked.
  static std::unique_ptr<TVAttr> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                              std::unique_ptr<TAttrAddr> addr);
  // A new attribute of the owner type (its address taken over) with the name, physics,
  // value type (nil: none) and precision; applied at once when asked.
  static std::unique_ptr<TVAttr> CreateNew(TMetaConstructor* constructor, bool applyNow,
                                           int16_t precision, const TType* valueType,
                                           uint8_t physic, std::string_view name,
                                           std::unique_ptr<TTypeAddr> ownerType);

  void ReadFromMeta() override;
  void WriteToMeta() override;
  void RemoveFromMeta() override;
  void Check() override;

  // The attribute of AttrAddr; nil while new.
  TAttr* GetAttr() const;
  void SetAttrAddr(std::unique_ptr<TAttrAddr> addr) { AttrAddr = std::move(addr); }
  void SetTypeAddr(std::unique_ptr<TTypeAddr> addr) { TypeAddr = std::move(addr); }
  void SetProps(std::unique_ptr<TAttrProps> props) { Props = std::move(props); }

  // The first four bytes of the edited reference description; a write keeps the others.
  uint8_t GetRefCount() const { return RequireProps().X1.RefCount; }
  uint8_t GetRefKind() const { return RequireProps().X1.RefKind; }
  bool GetRefInverse() const { return RequireProps().X1.RefInverse != 0; }
  uint8_t GetRefRole() const { return RequireProps().X1.RefRole; }
  void SetRefCount(uint8_t value) { RequireProps().X1.RefCount = value; }
  void SetRefKind(uint8_t value) { RequireProps().X1.RefKind = value; }
  void SetRefInverse(bool value) { RequireProps().X1.RefInverse = value ? 1 : 0; }
  void SetRefRole(uint8_t value) { RequireProps().X1.RefRole = value; }
  // Some byte of the eight is not 0.
  bool IsReference() const;
  bool IsSortingRole() const { return GetRefRole() == rrSorting; }
  // The three triggers of Props := the table defaults for (RefKind, RefInverse).
  void SetDefaultTriggers();

  std::unique_ptr<TAttrAddr> AttrAddr;  // nil while new
  std::unique_ptr<TTypeAddr> TypeAddr;  // the owner type
  std::unique_ptr<TAttrProps> Props = std::make_unique<TAttrProps>();

 private:
  TAttrProps& RequireProps() const;
  TType& OwnerType() const;
  void CheckAgainstStored(const TType& owner, const TAttr& attr, const TAttrProps& props) const;
  void CheckTriggers(const TAttrProps& props) const;
};

// --- TVSocket ----------------------------------------------------------------------

class TVSocket : public TVirtualMeta {
  ZN_CLASS(TVSocket, TVirtualMeta)

 public:
  explicit TVSocket(TMetaConstructor* constructor);
  TVSocket(TMetaConstructor* constructor, bool isNew);

  // The existing socket of the address (taken over, see Bind).
  static std::unique_ptr<TVSocket> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                std::unique_ptr<TSocketAddr> addr);

  void ReadFromMeta() override;
  void WriteToMeta() override;
  void RemoveFromMeta() override;

  // Takes the address over, sets AttrAddr to a copy of its attribute part and makes the
  // object an existing one; then refreshes when asked.
  void Bind(std::unique_ptr<TSocketAddr> addr, bool refresh);
  // Nil while new; otherwise the socket of SocketAddr.
  TSocket* GetSocket() const;
  void SetSocketAddr(std::unique_ptr<TSocketAddr> addr) { SocketAddr = std::move(addr); }
  void SetAttrAddr(std::unique_ptr<TAttrAddr> addr) { AttrAddr = std::move(addr); }
  void SetProps(std::unique_ptr<TSocketProps> props) { Props = std::move(props); }

  std::unique_ptr<TSocketProps> Props = std::make_unique<TSocketProps>();
  std::unique_ptr<TSocketAddr> SocketAddr;  // nil while new
  std::unique_ptr<TAttrAddr> AttrAddr;      // the attribute that carries the socket

 private:
  TSocketProps& RequireProps() const;
  // AttrAddr, which must be set.
  const TAttrAddr& RequireAttrAddr() const;
};

// --- TVRole ------------------------------------------------------------------------

class TVRole : public TVirtualMeta {
  ZN_CLASS(TVRole, TVirtualMeta)

 public:
  explicit TVRole(TMetaConstructor* constructor);
  TVRole(TMetaConstructor* constructor, bool isNew);

  void ReadFromMeta() override;
  void WriteToMeta() override;
  void RemoveFromMeta() override;
  void Check() override;

  // The role of RoleAddr; nil while new.
  TRoleEntity* GetRole() const;
  void SetRoleAddr(std::unique_ptr<TRoleAddr> addr) { RoleAddr = std::move(addr); }
  void SetProps(std::unique_ptr<TRoleProps> props) { Props = std::move(props); }

  std::unique_ptr<TRoleProps> Props = std::make_unique<TRoleProps>();
  std::unique_ptr<TRoleAddr> RoleAddr;  // nil while new

 private:
  TRoleProps& RequireProps() const;
  int32_t RoleID() const;
};

}  // namespace zn
