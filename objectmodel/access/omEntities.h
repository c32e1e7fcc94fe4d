// Types, attributes and sockets of the current model as entities.
//
// An entity wraps one record of the declaration (not owned) and knows its identifier,
// its owner and its address. Entities are made by the caches of the access object
// (omGlobal.h): a type by TOMGlobal::GetType, an attribute by TOMType::GetAttr, a socket
// by TOMAttr::GetSocket; the same identifier gives the same object until the caches are
// emptied. They are handed out as shared references: an emptied cache lets go of its
// entities, and each is freed when its last holder lets go, so a reader on another
// thread keeps a usable object (pointing at the declaration records it was made over).
//
// Invariants: an attribute holds its owner and its target type, a socket its attribute,
// so a held entity keeps what it refers to alive. The caches below a type (attributes)
// and an attribute (sockets) are filled and emptied under the access object's lock;
// emptying the type cache empties them first, which breaks the owner links' cycles.
//
// Replaced declarations. The access object's declaration is replaced as a whole when the
// metadata is reloaded and when a refused change is rolled back; the old one is freed. An
// entity keeps, beside its record, the serial of the declaration the record is in
// (TDeclaration::Serial, never reused), and reads its record only through Decl(): while
// the access object's declaration has that serial the record is the one kept; otherwise
// the record with the entity's identifiers (IDT, IDA, IDS) in the current declaration is
// found again and kept. An entity whose record the current declaration does not have
// answers IsDeleted and refuses everything else with an error naming its identifiers.
// Record and serial are atomic: readers on several threads may find a record again at
// once, and all find the same one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Guid.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn {

class TAtomCustomPath;
class TAttr;
class TFuncPnt;
class TObjMaker;
class TOMAddr;
class TOMGlobal;
class TSocket;
class TType;
class TAttrAddr;
class TSocketAddr;

class TOMEntity : public TObject, public std::enable_shared_from_this<TOMEntity> {
  ZN_CLASS(TOMEntity, TObject)

 public:
  ~TOMEntity() override;

  // The entity's address, kept by the entity (callers clone it to keep it).
  virtual TOMAddr& CreateAddr() = 0;
  virtual bool IsDeleted() const { return false; }
  virtual bool IsHidden() const { return false; }
  // The entity's published properties as named values.
  virtual void SaveToMaker(TObjMaker& maker);
  virtual void LoadFromMaker(TObjMaker& maker);
  // The debug text; the class name here.
  virtual std::string GetText() const;
  // Re-reads the declaration record after a metadata change.
  virtual void Refresh() {}
  // Puts a new entity into the model.
  virtual void Apply() {}
  // Removes the entity from the model; the caller holds a metadata change open.
  virtual void Delete() {}

  int32_t Id = 0;
  bool IsNew = false;

 protected:
  // Addr once made (the first CreateAddr).
  std::unique_ptr<TOMAddr> Addr;
};

// "[nil]" for nothing, else the entity's GetText.
std::string EntityText(const TOMEntity* entity);
inline bool SameOMEntity(const TOMEntity* a, const TOMEntity* b) { return a == b; }

class TOMAttr;
class TOMForm;
class TOMSocket;
class TFormTypeDecl;

class TOMType : public TOMEntity {
  ZN_CLASS(TOMType, TOMEntity)

 public:
  TOMType(TOMGlobal& global, TType* decl, int32_t idt);

  TOMAddr& CreateAddr() override;
  bool IsDeleted() const override;
  bool IsHidden() const override;
  // "Type=%s(%d)": name, IDT.
  std::string GetText() const override;
  // Points at the current declaration's type and refreshes the cached attributes.
  void Refresh() override;
  // Deletes the type through a virtual type of the meta constructor.
  void Delete() override;

  // The type record in the current declaration (see the head of the file); a type that
  // it does not have raises "Тип IDT=%d отсутствует в текущих метаданных".
  TType* Decl() const;
  // Nothing for a hole or an IDA beyond the slots.
  std::shared_ptr<TOMAttr> GetAttr(int32_t ida);
  int32_t AttrCount() const;
  // Attribute slots after the current one that are neither holes nor deleted; nil
  // starts, false (the variable nil) at the end.
  bool NextAttr(std::shared_ptr<TOMAttr>& attr);

  // Nil without a direct ancestor; else the declared prior ancestor, or the first direct
  // ancestor when none is declared.
  std::shared_ptr<TOMType> GetMainParent();
  // The live types that list this type as a direct ancestor, in IDT order; nil starts,
  // false (the variable nil) at the end.
  bool NextDescendant(std::shared_ptr<TOMType>& type);
  bool HasDescendants();
  // Some live attribute has element visibility 1.
  bool HasEVisibilityAttr();
  // The first live object attribute (no sorting) whose target the given type is or
  // inherits from: the attribute through which this type's objects hold such objects.
  std::shared_ptr<TOMAttr> FindHolderAttr(const TOMType& type);
  // The first live object attribute (reference or list, no sorting) whose target type is
  // the given type or inherits from it; nil when none.
  std::shared_ptr<TOMAttr> FindAttrReferringTo(const TOMType& type);
  // The super-object attribute (IDA 4); nil for the superclass and types without one.
  std::shared_ptr<TOMAttr> GetSuperObjectAttr();
  // An unbounded scalar that is not the string type nor one of its descendants.
  bool IsNonStringScalar() const;

  // --- Forms (omForms.h); none without the access object's form configurations ---
  // The sorted form list, built on first use; a snapshot that stays whole while the
  // list is reset.
  std::vector<std::shared_ptr<TOMForm>> Forms();
  int32_t FormCount();
  // From 1; nothing outside the list.
  std::shared_ptr<TOMForm> GetFormByIndex(int32_t index);
  // The forms after the current one that are not deleted; nil starts, false (the
  // variable nil) at the end.
  bool NextForm(std::shared_ptr<TOMForm>& form);
  // The first form whose declaration has the GUID, deleted forms included.
  std::shared_ptr<TOMForm> FindFormByGUID(const TGUID& guid);
  // Drops the form list and the default-form record; both are read again on next use.
  void ResetForms();
  // A copy of the default-form record of the current configuration chain, read on
  // first use.
  TFormTypeDecl LoadFormTypeDecl();
  // The default forms: nothing when the record's GUID is empty, names no form or a
  // deleted one.
  std::shared_ptr<TOMForm> CreateObjectForm();
  std::shared_ptr<TOMForm> ModifyObjectForm();
  std::shared_ptr<TOMForm> ObjectListForm();
  std::shared_ptr<TOMForm> SelectObjectForm();
  TOMGlobal& Global() const { return global_; }

 private:
  friend class TOMGlobal;
  friend class TOMAttr;
  friend class TOMSocket;
  // Lets go of the cached attributes (and their sockets) and the forms; the access
  // object's lock is held.
  void DropCachesLocked();
  // Appends the forms declared for type idt (its configuration chain, then its direct
  // ancestors) that the list does not hold yet, as forms of this type.
  void CollectForms(int32_t idt, std::vector<std::shared_ptr<TOMForm>>& list);
  // The default form of purpose 0 create, 1 modify, 2 list, 3 select.
  std::shared_ptr<TOMForm> DefaultForm(int32_t purpose);
  // The record of the current declaration, found again when the declaration was
  // replaced; nil when the current declaration does not have it (or there is none).
  TType* Bound() const;

  TOMGlobal& global_;
  mutable std::atomic<TType*> decl_;      // not owned
  mutable std::atomic<uint64_t> serial_;  // of the declaration decl_ is in
  // Guarded by the access object's lock:
  std::vector<std::shared_ptr<TOMAttr>> attrCache_;  // slot IDA-1
  std::shared_ptr<const std::vector<std::shared_ptr<TOMForm>>> forms_;  // nil until built
  std::shared_ptr<const TFormTypeDecl> formTypeDecl_;                   // nil until read
};

class TOMAttr : public TOMEntity {
  ZN_CLASS(TOMAttr, TOMEntity)

 public:
  TOMAttr(TAttr* decl, int32_t ida, std::shared_ptr<TOMType> owner,
          std::shared_ptr<TOMType> target);

  TOMAddr& CreateAddr() override;
  bool IsDeleted() const override;
  // The record's flag, or a sorting attribute.
  bool IsHidden() const override;
  // "Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]".
  std::string GetText() const override;
  // Points at record IDA of the owner's current type and refreshes the cached sockets;
  // Target stays.
  void Refresh() override;
  // Deletes the attribute through a virtual attribute of the meta constructor.
  void Delete() override;

  // The attribute record in the current declaration; one it does not have raises
  // "Атрибут IDA=%d типа IDT=%d отсутствует в текущих метаданных".
  TAttr* Decl() const;
  TOMType& Owner() const { return *owner_; }
  // The referenced type: the first of the restriction list, else the value type; nil
  // when the declaration has neither.
  TOMType* Target() const { return target_.get(); }

  bool IsObjectAttr() const;
  bool IsAtomAttr() const { return !IsObjectAttr(); }
  bool IsSortingAttr() const;
  bool IsObjectRef() const;
  bool IsObjectList() const;
  bool IsInherited() const;
  std::unique_ptr<TAttrAddr> ToMetaAddr() const;

  TRefRole GetRefRole() const;
  TRelKind GetRelKind() const;
  bool IsInternal() const { return GetRelKind() == rkInternal; }
  // The attribute on Target that points back along the relation; nil when the meta
  // constructor finds none. An atom attribute is refused by the constructor.
  std::shared_ptr<TOMAttr> GetInverseAttr();
  // Nil for an atom attribute, this attribute for an object reference, the inverse one
  // for an object list.
  std::shared_ptr<TOMAttr> GetListSideAttr();
  // The inverse attribute belongs to this attribute's owner.
  bool IsSelfRelation();
  // Target is a class and the physics is a single value without interval.
  bool IsSelectableRef() const;
  // IsSelectableRef and the outer bit.
  bool IsOuterSingleRef() const;
  // Neither SELF, TYPE nor DELETED.
  bool IsOrdinaryAttr() const;
  // SELF, superclass-valued, DELETED or TYPE.
  bool IsServiceAttr() const;
  // Whether the data engine of the thread's session computes the attribute, judged on the
  // attribute alone, without an object: its calculate functional has a socket that feeds
  // it. "Нет контекста сессии" without a session.
  bool IsComputed() const;
  // The attribute's input/output mask, else Target's.
  std::string GetIOMask() const;
  // A new function point of the attribute on its owner's declaration type.
  std::unique_ptr<TFuncPnt> CreateFuncPnt(uint8_t kind, int32_t element) const;

  std::shared_ptr<TOMSocket> GetSocket(int32_t ids);
  int32_t SocketCount() const;
  bool NextSocket(std::shared_ptr<TOMSocket>& socket);

 private:
  friend class TOMType;
  friend class TOMSocket;
  void DropCachesLocked();
  // As TOMType::Bound.
  TAttr* Bound() const;

  mutable std::atomic<TAttr*> decl_;      // not owned
  mutable std::atomic<uint64_t> serial_;  // of the declaration decl_ is in
  std::shared_ptr<TOMType> owner_;
  std::shared_ptr<TOMType> target_;
  // Guarded by the access object's lock:
  std::vector<std::shared_ptr<TOMSocket>> socketCache_;  // slot IDS-1
};

class TOMSocket : public TOMEntity {
  ZN_CLASS(TOMSocket, TOMEntity)

 public:
  TOMSocket(TSocket* decl, int32_t ids, std::shared_ptr<TOMAttr> attr);

  TOMAddr& CreateAddr() override;
  bool IsDeleted() const override;
  bool IsHidden() const override;
  void Refresh() override;
  // An inherited socket is made passive in the owner type and its descendants; an own
  // socket's value source is deleted.
  void Delete() override;

  // The socket record in the current declaration; one it does not have raises
  // "Сокет IDS=%d атрибута IDA=%d типа IDT=%d отсутствует в текущих метаданных".
  TSocket* Decl() const;
  TOMAttr& Attr() const { return *attr_; }
  bool IsInherited() const;
  std::unique_ptr<TSocketAddr> ToMetaAddr() const;

 private:
  // As TOMType::Bound.
  TSocket* Bound() const;

  mutable std::atomic<TSocket*> decl_;    // not owned
  mutable std::atomic<uint64_t> serial_;  // of the declaration decl_ is in
  std::shared_ptr<TOMAttr> attr_;
};

}  // namespace zn
