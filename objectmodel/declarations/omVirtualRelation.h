// Relations: a pair of reference attributes, one in each class, kept in step by a
// back-reference connection (omVirtualSources.h). A relation is no metadata entity of its
// own: everything a new relation builds (both attributes and all their sockets) shares
// one conglomerate, so deleting either attribute deletes the whole relation.
//
// `TRelation` creates, changes, re-reads and deletes such a pair. Its kind decides the
// physics of both sides, their main functionals, their triggers and the connections:
//
//   kind           RefCount  direct side (array dim.)  inverse side (array dim.)  symmetric
//   rkSingle       1         U/S/O/S (0)               U/EL/O/S (0)
//   rkEmbedding    kept      A/S/I/S (RefCount)        U/S/O/S (0)
//   rkAccordance   1         U/S/O/S (0)               U/S/O/S (0)                yes
//   rkChain        1         U/S/O/S (0)               U/S/O/S (0)                yes
//   rkChaotic      1         U/EL/O/S (1)              U/EL/O/S (1)               yes
//   rkEnumeration  kept      A/S/O/S (RefCount)        U/EL/O/S (1)
//   rkInternal     1         U/S/O/S (0)               U/EL/O/S (0)
//   rkTransfer     2         A/S/O/S (2)               U/EL/O/S (1)
//   rkSingleInv    1         U/EL/O/S (0)              U/S/O/S (0)
//
// The attribute in TypeA is named Name, refers to TypeB, is the direct side and is keyed
// by KeyB; the attribute in TypeB is named BackName, refers to TypeA, is the inverse side
// and is keyed by KeyA. The first side (AttrAddr) is made in TypeB when Inverse is set,
// else in TypeA; the back-reference connection is built on the second side from the
// first, and symmetric kinds get a second connection the other way.
//
// A relation read from an attribute (ReadFromMeta) has TypeA the attribute's class and
// TypeB its value type, and Inverse the attribute's side; a relation created with Inverse
// set takes its types that way too once it is written, so that what follows the write
// sees the same relation a re-read would give.
//
// `TUniqueRelationClass` builds a link class between two classes whose objects are
// related at most once per key, with a unique sorting over the links.
//
// Both are used by one thread inside the meta constructor's open modification session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualMeta.h"

namespace zn {

// One row of the kind table: the physics and array dimension of each side (0 direct,
// 1 inverse), the forced multiplicity (0: kept) and whether the kind is symmetric.
struct TRelKindRow {
  uint8_t Physics[2];
  int32_t Dimension[2];  // -1: RefCount
  int32_t ForcedCount;   // 0: the given RefCount is kept
  bool Symmetric;
};

// The row of kinds 1 to 9; nil for any other.
const TRelKindRow* RelKindRow(uint8_t kind);

// --- TRelation -----------------------------------------------------------------------

class TRelation : public TVirtualMeta {
  ZN_CLASS(TRelation, TVirtualMeta)

 public:
  explicit TRelation(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
  TRelation(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

  // The existing relation of one of its attributes (the address taken over), refreshed
  // when asked.
  static std::unique_ptr<TRelation> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                 std::unique_ptr<TAttrAddr> addr);

  void ReadFromMeta() override;
  // New: both sides, the back-reference connection(s) and the initialisation connection.
  // Existing: the multiplicity, kind and array dimensions of both sides, the condition
  // and the functional of the base reference connection.
  void WriteToMeta() override;
  // The session's DeleteAttr of AttrAddr, which deletes the whole conglomerate.
  void RemoveFromMeta() override;
  void Check() override;
  // Keys the list sides by the class-name attribute of the class they hold.
  void AfterApply() override;

  // The attribute of AttrAddr; nil while new.
  TAttr* GetAttr() const;
  // Its opposite attribute (and type); raises when there is none.
  TAttr* GetOppositeAttr(TType** oppositeType = nullptr) const;
  TType* GetValueType() const;
  // Attribute ConditionAttr of the first side's class; nil for none.
  TAttr* GetConditionAttr() const;
  // The attribute that carries the base reference connection: GetAttr when Inverse,
  // else its opposite.
  TAttr* GetBaseAttr() const;

  // The two sides: the first is made in TypeB when Inverse is set, else in TypeA.
  const TTypeAddr* GetFirstTypeAddr() const { return Inverse ? TypeB.get() : TypeA.get(); }
  const TTypeAddr* GetSecondTypeAddr() const { return Inverse ? TypeA.get() : TypeB.get(); }
  TType* GetFirstType() const;
  TType* GetSecondType() const;
  const std::string& GetFirstName() const { return Inverse ? BackName : Name; }
  const std::string& GetSecondName() const { return Inverse ? Name : BackName; }
  // The attribute in TypeA takes KeyB, the one in TypeB takes KeyA.
  const TElemAddr* GetFirstKey() const { return Inverse ? KeyA.get() : KeyB.get(); }
  const TElemAddr* GetSecondKey() const { return Inverse ? KeyB.get() : KeyA.get(); }
  // RefInverse of each side.
  bool GetFirstInverse() const { return Inverse; }
  bool GetSecondInverse() const { return !Inverse; }

  void SetAttrAddr(std::unique_ptr<TAttrAddr> addr) { AttrAddr = std::move(addr); }
  void SetTypeA(std::unique_ptr<TTypeAddr> addr) { TypeA = std::move(addr); }
  void SetTypeB(std::unique_ptr<TTypeAddr> addr) { TypeB = std::move(addr); }
  void SetKeyA(std::unique_ptr<TElemAddr> addr) { KeyA = std::move(addr); }
  void SetKeyB(std::unique_ptr<TElemAddr> addr) { KeyB = std::move(addr); }

  // Fields in declared order.
  int32_t RefCount = 0;
  std::string Name;      // the attribute in TypeA
  std::string BackName;  // the attribute in TypeB
  TRelKind Kind = rkBUNG;
  bool Inverse = false;
  std::unique_ptr<TAttrAddr> AttrAddr;  // the first side; nil while new
  std::unique_ptr<TTypeAddr> TypeA;
  std::unique_ptr<TTypeAddr> TypeB;
  std::unique_ptr<TElemAddr> KeyA;  // nil: none
  std::unique_ptr<TElemAddr> KeyB;  // nil: none
  int32_t ConditionAttr = 0;        // IDA of a logical attribute; 0 none

 private:
  TType& RequireType(const TTypeAddr* addr) const;
  void WriteNew();
  void WriteExisting();
  // A side: a new attribute of the class (or, for the inverse side of an embedding, the
  // class's mount point), applied.
  std::unique_ptr<TVAttr> MakeSide(TType& type, const std::string& name, TType& valueType,
                                   bool inverse, const TElemAddr* key);
  // The back-reference connection on target from source.
  void BuildConnection(const TVAttr& target, const TVAttr& source, const TElemAddr* key);
  // The connection that initialises the first side from the super-objects.
  void BuildInitConnection(TVAttr& first, TType& secondType);
  // The route of the condition; nil without one.
  std::unique_ptr<TMetaRoute> ConditionRoute() const;
};

// --- TUniqueRelationClass ------------------------------------------------------------

class TUniqueRelationClass : public TVirtualMeta {
  ZN_CLASS(TUniqueRelationClass, TVirtualMeta)

 public:
  explicit TUniqueRelationClass(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
  TUniqueRelationClass(TMetaConstructor* constructor, bool isNew)
      : TVirtualMeta(constructor, isNew) {}

  // Made new, applied once and freed: re-reading and deleting raise.
  void ReadFromMeta() override;
  void RemoveFromMeta() override;
  // Logs what is built; "Класс А не получен" without TypeA, "Класс C не получен" without
  // TypeC.
  void Check() override;
  // The link class (TypeB, or a new one), its references to TypeA and TypeC (two distinct
  // ones when the two are one class), and the unique sorting of TypeA's links by the
  // reference to TypeC.
  void WriteToMeta() override;

  // The resolved addresses; nil for a nil address.
  TType* GetTypeA() const;
  TType* GetTypeB() const;
  TType* GetTypeC() const;
  TType* GetKeyType() const;
  void SetTypeA(std::unique_ptr<TTypeAddr> addr) { TypeA = std::move(addr); }
  void SetTypeB(std::unique_ptr<TTypeAddr> addr) { TypeB = std::move(addr); }
  void SetTypeC(std::unique_ptr<TTypeAddr> addr) { TypeC = std::move(addr); }
  void SetKeyType(std::unique_ptr<TTypeAddr> addr) { KeyType = std::move(addr); }
  void SetAttrC(std::unique_ptr<TAttrAddr> addr) { AttrC = std::move(addr); }
  void SetAttrA(std::unique_ptr<TAttrAddr> addr) { AttrA = std::move(addr); }

  // Fields in declared order.
  std::unique_ptr<TTypeAddr> TypeA;
  std::unique_ptr<TTypeAddr> TypeB;  // the link class; nil: made by WriteToMeta
  std::unique_ptr<TTypeAddr> TypeC;
  std::unique_ptr<TTypeAddr> KeyType;  // only reported
  std::unique_ptr<TAttrAddr> AttrC;    // the link class's reference to TypeC
  std::unique_ptr<TAttrAddr> AttrA;    // the link class's reference to TypeA
};

}  // namespace zn
