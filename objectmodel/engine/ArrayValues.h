// Array values: the value node of an array attribute, a sequence of elements, element i
// (from 1) built as its own node from child i of the array's storage point.
//
// The array holds the point on the attribute's container, the description its elements
// are built with (list kind, key type, key complex flag, key-unique flag) and the data
// address of the attribute: the owner's address with the step (IDA, 0). A copy (Assign)
// takes the header, the element description, the point (a copy of the block when deep,
// a clone otherwise) and the address, so that it holds the elements. An array belongs
// to the thread of its session.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TArrayVal final : public TCustomVal {
  ZN_CLASS(TArrayVal, TCustomVal)

 public:
  TArrayVal() = default;
  ~TArrayVal() override;
  // Over the point (taken over), or over a clone of it.
  static std::unique_ptr<TArrayVal> CreateOver(std::unique_ptr<THDSPoint> point);
  // Over a clone of the point moved to the child at the attribute's position.
  static std::unique_ptr<TArrayVal> CreateAt(const THDSPoint& point, int32_t position);

  void SetPoint(std::unique_ptr<THDSPoint> point) { point_ = std::move(point); }
  THDSPoint* Point() const { return point_.get(); }
  void SetAddr(std::unique_ptr<TAtomDataAddr> address) { addr_ = std::move(address); }
  const TAtomDataAddr* Addr() const { return addr_.get(); }
  // The children at the point's route; 0 without a point.
  int32_t Count() const;
  // A new node of element i, the caller's; nil for an element that holds nothing.
  std::unique_ptr<TCustomVal> GetElement(int32_t i) const;

  uint8_t ListKind = 0;
  TType* KeyType = nullptr;
  uint8_t KeyComplex = 0;
  bool KeyUnique = false;

  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  // Element i into child i of the point, for i from 1 to Count.
  void WriteToPoint(THDSPoint& point) override;
  void Detach() override { point_.reset(); }
  std::string GetText() const override;
  void AssignHeader(const TCustomVal& source) override;
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewInstance() const override;

 private:
  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> addr_;
};

}  // namespace zn
