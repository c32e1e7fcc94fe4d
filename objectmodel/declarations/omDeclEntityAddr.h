// Entity addresses: how code outside the declaration names types, attributes, elements,
// sockets and roles.
//
// The modification session may copy, renumber or free declaration entities at any time,
// so other code never keeps pointers to them; it keeps addresses, which hold only the
// slot numbers of an entity and resolve them against a declaration when asked:
//
//   TTypeAddr    IDT, and a path (TMetaPath) for a type reached from it
//   TAttrAddr    + IDA                 TElemAddr   + Element (0: the whole attribute)
//   TSocketAddr  + IDS (of TAttrAddr)  TRoleAddr   the role's number in the roles
//
// A path step either switches to another type (its IDT is not 0) or follows the
// attribute IDA of the current type to that attribute's value type (IDT 0).
//
// Resolution is direct slot indexing, without search or caching: a number outside its
// table raises the owning list's index error, a hole resolves to nil, and a number 0
// (no type, no attribute) resolves to nil. IsEqual compares numbers only and never reads
// a declaration; SameEntity resolves both addresses. The comparisons and assignments
// that need an address of their own kind raise EInvalidCast for another kind.
//
// Addresses are plain values: made, copied and freed by their owner or by the list that
// holds them, and used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Lists.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

// --- Meta paths --------------------------------------------------------------------

class TMetaPathElem : public TObject {
  ZN_CLASS(TMetaPathElem, TObject)

 public:
  TMetaPathElem() = default;
  TMetaPathElem(int32_t ida, int32_t idt) : IDA(ida), IDT(idt) {}

  void Assign(const TMetaPathElem& source);
  std::unique_ptr<TMetaPathElem> Clone() const;
  bool operator==(const TMetaPathElem& other) const { return IDA == other.IDA && IDT == other.IDT; }

  int32_t IDA = 0;
  int32_t IDT = 0;  // 0: follow IDA to its value type
};

class TMetaPath : public TObject {
  ZN_CLASS(TMetaPath, TObject)

 public:
  TMetaPath() = default;
  TMetaPath(const TMetaPath&) = delete;
  TMetaPath& operator=(const TMetaPath&) = delete;

  // Clears, then appends copies of the source's steps.
  void Assign(const TMetaPath& source);
  // Nil for nil.
  static std::unique_ptr<TMetaPath> Clone(const TMetaPath* path);
  // Takes the step over; answers its position (from 1).
  int32_t Add(std::unique_ptr<TMetaPathElem> elem);
  int32_t AddStep(int32_t ida, int32_t idt);
  TMetaPathElem* GetItem(int32_t i) const { return ItemAs<TMetaPathElem>(steps_.GetItem(i)); }
  int32_t Count() const { return steps_.Count(); }
  // 0 for a nil path.
  static int32_t Count(const TMetaPath* path) { return path != nullptr ? path->Count() : 0; }
  // Equal step counts and every step equal in both numbers; nil counts as no steps.
  static bool Same(const TMetaPath* a, const TMetaPath* b);

 private:
  TIndexList steps_{freeObject};
};

// --- Addresses ---------------------------------------------------------------------

class TDeclEntityAddr : public TObject {
  ZN_CLASS(TDeclEntityAddr, TObject)

 public:
  TDeclEntityAddr() = default;
  TDeclEntityAddr(const TDeclEntityAddr&) = delete;
  TDeclEntityAddr& operator=(const TDeclEntityAddr&) = delete;

  // --- Virtual operations, in slot order ---

  // The display text; empty in the base.
  virtual std::string GetText(const TDeclaration& declaration) const;
  // Copies the fields of the source.
  virtual void Assign(const TDeclEntityAddr& source) = 0;
  // The same numbers.
  virtual bool IsEqual(const TDeclEntityAddr& other) const = 0;
  // The entity the address names; nil when it resolves to none.
  virtual TDeclEntity* GetEntity(const TDeclaration& declaration) const = 0;
  // Both addresses name the same entity; IsEqual in the base.
  virtual bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const;
  // A new address of this one's own class, assigned from it.
  std::unique_ptr<TDeclEntityAddr> Clone() const;
};

class TTypeAddr : public TDeclEntityAddr {
  ZN_CLASS(TTypeAddr, TDeclEntityAddr)

 public:
  TTypeAddr() = default;
  explicit TTypeAddr(int32_t idt) : IDT(idt) {}

  // The type's name; "[тип не задан]" for IDT 0.
  std::string GetText(const TDeclaration& declaration) const override;
  // The source must be a type address: IDT and a copy of its path.
  void Assign(const TDeclEntityAddr& source) override;
  // The other must be a type address: equal IDT and paths.
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* GetEntity(const TDeclaration& declaration) const override;
  // The other must be a type address; both resolve to the same type object.
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;

  int32_t GetIDT() const { return IDT; }
  // GetIDT; 0 for nil.
  static int32_t GetIDTOf(const TTypeAddr* addr) { return addr != nullptr ? addr->IDT : 0; }
  // The type IDT, then along the path; nil for IDT 0 and when a step finds no type.
  TType* GetType(const TDeclaration& declaration) const;
  // GetType; nil for nil.
  static TType* GetTypeOf(const TTypeAddr* addr, const TDeclaration& declaration) {
    return addr != nullptr ? addr->GetType(declaration) : nullptr;
  }
  // The IDT of the resolved type (differs from IDT when there is a path); 0 for none.
  int32_t ResolveIDT(const TDeclaration& declaration) const;
  TMetaPath* GetPath() const { return Path.get(); }
  // Frees the old path.
  void SetPath(std::unique_ptr<TMetaPath> path) { Path = std::move(path); }
  // A new plain type address assigned from this address, whatever its class.
  std::unique_ptr<TTypeAddr> CopyAsTypeAddr() const;

  int32_t IDT = 0;
  std::unique_ptr<TMetaPath> Path;  // nil for a plain type
};

class TAttrAddr : public TTypeAddr {
  ZN_CLASS(TAttrAddr, TTypeAddr)

 public:
  TAttrAddr() = default;
  TAttrAddr(int32_t idt, int32_t ida) : TTypeAddr(idt), IDA(ida) {}
  // IDT and a copy of the path of the type address.
  TAttrAddr(const TTypeAddr& typeAddr, int32_t ida);

  // "[тип не задан]" for IDT 0; else the type text, "." and the attribute's name, or
  // ".[атрибут не занан]" for IDA 0.
  std::string GetText(const TDeclaration& declaration) const override;
  // As the type address, plus IDA when the source is an attribute address (otherwise
  // IDA stays).
  void Assign(const TDeclEntityAddr& source) override;
  // The other must be an attribute address.
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* GetEntity(const TDeclaration& declaration) const override;
  // The other must be an attribute address: the same type object and equal IDA.
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;

  // Slot IDA of the resolved type; nil for no type, IDA 0 and a hole.
  TAttr* GetAttr(const TDeclaration& declaration) const;

  int32_t IDA = 0;
};

class TElemAddr : public TAttrAddr {
  ZN_CLASS(TElemAddr, TAttrAddr)

 public:
  TElemAddr() = default;
  TElemAddr(int32_t idt, int32_t ida, int32_t element) : TAttrAddr(idt, ida), Element(element) {}
  TElemAddr(const TAttrAddr& attrAddr, int32_t element);

  // Plus Element when the source is an element address.
  void Assign(const TDeclEntityAddr& source) override;
  // The other must be an element address.
  bool IsEqual(const TDeclEntityAddr& other) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;

  // Element 0 of an array attribute.
  bool isWholeArray(const TDeclaration& declaration) const;

  int32_t Element = 0;  // 0: the whole attribute
};

class TSocketAddr : public TAttrAddr {
  ZN_CLASS(TSocketAddr, TAttrAddr)

 public:
  TSocketAddr() = default;
  TSocketAddr(int32_t idt, int32_t ida, int32_t ids) : TAttrAddr(idt, ida), IDS(ids) {}
  TSocketAddr(const TAttrAddr& attrAddr, int32_t ids);

  // Plus IDS when the source is a socket address.
  void Assign(const TDeclEntityAddr& source) override;
  // The other must be a socket address.
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* GetEntity(const TDeclaration& declaration) const override;
  bool SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const override;

  // Socket IDS of the resolved attribute; nil for none, IDS 0 and a hole.
  TSocket* GetSocket(const TDeclaration& declaration) const;

  int32_t IDS = 0;
};

class TRoleAddr : public TDeclEntityAddr {
  ZN_CLASS(TRoleAddr, TDeclEntityAddr)

 public:
  TRoleAddr() = default;
  explicit TRoleAddr(int32_t roleID) : RoleID(roleID) {}

  // The role's name.
  std::string GetText(const TDeclaration& declaration) const override;
  // RoleID when the source is a role address; otherwise nothing.
  void Assign(const TDeclEntityAddr& source) override;
  // The other must be a role address.
  bool IsEqual(const TDeclEntityAddr& other) const override;
  TDeclEntity* GetEntity(const TDeclaration& declaration) const override;

  // The role with that number; nil for 0.
  TRoleEntity* GetRole(const TDeclaration& declaration) const;

  int32_t RoleID = 0;
};

// New addresses of the class assigned from any type address (the fields the source
// lacks are 0); nil for nil.
std::unique_ptr<TAttrAddr> CopyAsAttrAddr(const TTypeAddr* addr);
std::unique_ptr<TElemAddr> CopyAsElemAddr(const TTypeAddr* addr);
std::unique_ptr<TSocketAddr> CopyAsSocketAddr(const TTypeAddr* addr);

// --- Address lists -----------------------------------------------------------------

// An owning list of addresses of any kind, positions from 1.
class TAddrList : public TObject {
  ZN_CLASS(TAddrList, TObject)

 public:
  TAddrList() = default;
  TAddrList(const TAddrList&) = delete;
  TAddrList& operator=(const TAddrList&) = delete;

  // Takes the address over; answers its position.
  int32_t Add(std::unique_ptr<TDeclEntityAddr> addr);
  // When no item IsEqual to the address, appends it (the variable is left empty) and
  // answers true; otherwise false and the caller keeps it.
  bool AddUnique(std::unique_ptr<TDeclEntityAddr>& addr);
  void Delete(int32_t i) { items_.Delete(i); }
  int32_t Count() const { return items_.Count(); }
  TDeclEntityAddr* GetItem(int32_t i) const { return ItemAs<TDeclEntityAddr>(items_.GetItem(i)); }
  // The first item, in order, IsEqual to the address.
  bool IndexOf(const TDeclEntityAddr& addr, int32_t& index) const;
  // From the last item to the first, the first whose resolved entity has the UID.
  bool FindByUID(const TDeclaration& declaration, int32_t uid, int32_t& index) const;

 private:
  TIndexList items_{freeObject};
};

// An owning list of type addresses, positions from 1.
class TTypeAddrL : public TObject {
  ZN_CLASS(TTypeAddrL, TObject)

 public:
  TTypeAddrL() = default;
  TTypeAddrL(const TTypeAddrL&) = delete;
  TTypeAddrL& operator=(const TTypeAddrL&) = delete;

  // Takes the address over; answers its position.
  int32_t Add(std::unique_ptr<TTypeAddr> addr);
  // Nothing for IDT 0.
  void AddIDT(int32_t idt);
  // Nothing for nil.
  void AddType(const TType* type);
  // Clears, then appends clones of the source's items.
  void Assign(const TTypeAddrL& source);
  // A new list of this one's class, assigned from it.
  std::unique_ptr<TTypeAddrL> Clone() const;
  void Clear() { items_.Clear(); }
  void Delete(int32_t i) { items_.Delete(i); }
  // Deletes the first item with the IDT; when there is none and mustExist, raises "тип
  // в списке не найден".
  void Remove(int32_t idt, bool mustExist);
  // Nil for an empty list.
  TTypeAddr* First() const { return ItemAs<TTypeAddr>(items_.First()); }
  // Clears, then one address per type of the list, in order (nil: left empty).
  void LoadFrom(const TTypeList* list);
  int32_t Count() const { return items_.Count(); }
  TTypeAddr* GetItem(int32_t i) const { return ItemAs<TTypeAddr>(items_.GetItem(i)); }
  // The position of the first item with the IDT; 0 when none.
  int32_t IndexOfIDT(int32_t idt) const;
  // Equal counts, and every item resolves (against the declaration of the list's types)
  // to a type the list contains; order does not matter. Two empty lists are the same.
  bool SameAs(const TTypeList& list) const;
  // Clears the type list and appends the type of every item's IDT, in order.
  void ApplyTo(const TDeclaration& declaration, TTypeList& list) const;

 private:
  TIndexList items_{freeObject};
};

}  // namespace zn
