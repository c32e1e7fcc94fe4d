// Struct values: the value node of a data object or of a structure embedded in one.
//
// A struct value holds a storage point on the object's block, or on the embedded
// structure inside it, and the data address that names that place (the object's IDO,
// the relation word and the steps taken inside it). Every attribute element is read and
// written through the attribute's store functional (storage/omStoreFunctional.h) with
// the value, the IDA and the element index. A step along a path goes into an embedded
// structure (the point's route grows, the address gets the step) or, through a
// reference attribute, to another stored object (the point and the address are replaced
// by the referenced object's).
//
// Invariants: the address is never nil; the point is nil only for a value of no object;
// the header's type is the object's class in the current declaration, the class base
// type ("Класс") when it cannot be told. A struct value belongs to the thread of its
// session context and owns its point and its address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TAtomCustomPath;
class TAttr;
class TDeclaration;
class TModifier;

class TStructValImpl final : public TStructVal {
 public:
  // No object, an empty address.
  TStructValImpl();
  ~TStructValImpl() override;

  // --- Construction: each new value belongs to the caller ---
  static std::unique_ptr<TStructValImpl> CreateByIdo(uint32_t ido);
  static std::unique_ptr<TStructValImpl> CreateByAddr(const TAtomDataAddr& address);
  // The data address held by an atom node.
  static std::unique_ptr<TStructValImpl> CreateByAddrVal(const TCustomVal& node);
  // Over a new owned empty block, taking the address over.
  static std::unique_ptr<TStructValImpl> CreateEmpty(std::unique_ptr<TAtomDataAddr> address,
                                                     TType* type);
  // Takes the point and the address over; the stored class type replaces the given one.
  static std::unique_ptr<TStructValImpl> CreateOver(std::unique_ptr<TAtomDataAddr> address,
                                                    TType* type, std::unique_ptr<THDSPoint> point);
  // A new stored object of the type (IDO 0 draws one).
  static std::unique_ptr<TStructValImpl> CreateNewObject(TType& type, uint32_t ido);
  std::unique_ptr<TStructValImpl> Copy() const;

  // --- Attribute access through the store functionals ---
  std::unique_ptr<TCustomVal> GetAttrVal(int32_t ida, int32_t element);
  // GetAttrVal where the point's FindCellAt(IDA, element) answered the cell and nothing
  // was written since: a standard store reads that cell rather than walking to it again.
  std::unique_ptr<TCustomVal> GetAttrValOfCell(int32_t ida, int32_t element, PCell cell);
  // CheckRefValue, then the store's WriteValue.
  void WriteValue(int32_t ida, int32_t element, TCustomVal* node);
  uint8_t GetState(int32_t ida, int32_t element);
  void SetState(int32_t ida, int32_t element, uint8_t state);
  bool GetValueStateFlag(int32_t ida, int32_t element);
  void SetValueStateFlag(int32_t ida, int32_t element, bool flag);
  bool GetRecalcFlag(int32_t ida, int32_t element);
  void SetRecalcFlag(int32_t ida, int32_t element, bool flag);
  TModifier& GetModifier(int32_t ida, int32_t element);
  void WritePending(int32_t ida, int32_t element, TModifier& modifier);

  // --- Attributes and flags ---
  bool IsAttrEmpty(int32_t ida, int32_t element);
  // The attribute of the value's type with that IDA; raises for one the type lacks.
  TAttr* GetAttr(int32_t ida) const;
  TAttr* AttrOfSameIda(const TAttr* attr) const;
  bool IsRefAttr(int32_t ida) const;
  bool IsEmbeddedAttr(int32_t ida) const;
  // The class stored at IDA 1; nil when absent or unknown.
  TType* ReadStoredType() const;
  bool ReadDeletedFlag() const;
  bool IsDeleted() const { return ReadDeletedFlag(); }
  void ResolveType();
  bool HasPoint() const { return point_ != nullptr; }
  bool HasSteps() const { return addr_->GetCount() > 0; }
  THDSPoint* Point() const { return point_.get(); }
  void SetPoint(std::unique_ptr<THDSPoint> point) { point_ = std::move(point); }
  void SetAddr(std::unique_ptr<TAtomDataAddr> address);
  TAtomDataAddr& Addr() const { return *addr_; }
  const TAtomDataAddr* GetAddr() const override { return addr_.get(); }
  uint32_t GetIdo() const { return addr_->GetIdo(); }

  // --- The object record ---
  void GetObjRecord(TObjRecordBytes& record) const;
  TPointRecord GetRecordPtr() const;
  std::string GetObjRecordText() const;
  std::string GetTitle();
  bool IsHierarchical() const;
  bool HierAttrEmpty();
  bool HierPairEmpty();

  // --- Path stepping ---
  void StepInto(int32_t number, int32_t element, uint8_t flag);
  // The first n steps of the path; more than it has raises "Path.Len < CrossLen".
  void StepAlong(const TAtomCustomPath& path, int32_t n);
  void WalkAddress(const TAtomDataAddr& address);
  void MoveToAddress(const TAtomDataAddr& address);
  // All but the last step; the last step's attribute and element.
  void GoToPathOwner(const TAtomCustomPath& path, TAttr*& attr, int32_t& element);
  std::unique_ptr<TStructValImpl> CreateStepInto(int32_t ida, int32_t element) const;
  std::unique_ptr<TStructValImpl> CreatePathOwner(const TAtomCustomPath& path, TAttr*& attr,
                                                  int32_t& element) const;
  std::unique_ptr<TStructValImpl> CreateOwnerOf() const;
  bool CanStepInto(int32_t number, int32_t element, uint8_t flag);
  // The first n steps of the address (all for 0).
  bool CanWalk(const TAtomDataAddr& address, int32_t n) const;

  // --- The node's slots ---
  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  void WriteToPoint(THDSPoint& point) override;
  std::string GetText() const override;
  void Detach() override { point_.reset(); }
  bool IsEmpty() const override;
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewInstance() const override;

 private:
  // The attribute and its store, for the operations that work through it.
  TAttr& AttrOrRaise(int32_t ida) const;
  // The atom of a standard attribute (class, deleted) read straight from the point;
  // false when the element is absent or null.
  bool ReadStandardAtom(int32_t ida, TAtomValue& atom) const;
  // A reference single attribute whose pair is a list: the relation word goes.
  void CheckRefValue(const TAttr& attr, TCustomVal* node);
  // GetAttrVal, with the cell of GetAttrValOfCell when given.
  std::unique_ptr<TCustomVal> ReadAttrVal(int32_t ida, int32_t element, const PCell* found);

  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> addr_;
};

// CreateByIdo and CanWalk over every step; on false or any failure no value.
bool TryCreateByAddr(const TAtomDataAddr& address, std::unique_ptr<TStructValImpl>& value);

// ETransactError with the message, code 0 and nothing else.
[[noreturn]] void RaiseTransactError(std::string_view message);

// The current declaration of the thread's session context; nil without either.
TDeclaration* ThreadDeclaration();

// Start-up installs the reader of object type names of the transaction errors;
// shutdown removes it.
void RegisterStructValues();
void UnregisterStructValues();

}  // namespace zn
