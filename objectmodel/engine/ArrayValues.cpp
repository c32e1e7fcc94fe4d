/*
 * Presents an array held under a storage point as a value node whose elements are built on
 * request. A factory method, SetPoint or ReadFromPoint supplies the point, while the element
 * description and the address are set separately and handed on by GetElement. WriteToPoint and
 * GetText both walk from 1 to Count through GetElement, so without a point they handle no
 * elements.
 */
#include "objectmodel/engine/ArrayValues.h"

#include <utility>

#include "foundation/ScopeExit.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

TArrayVal::~TArrayVal() = default;

std::unique_ptr<TArrayVal> TArrayVal::CreateOver(std::unique_ptr<THDSPoint> point) {
  auto array = std::make_unique<TArrayVal>();
  array->point_ = std::move(point);
  return array;
}

std::unique_ptr<TArrayVal> TArrayVal::CreateAt(const THDSPoint& point, int32_t position) {
  return CreateOver(point.CloneAt(position, 0));
}

int32_t TArrayVal::Count() const {
  return point_ != nullptr ? point_->ChildCount() : 0;
}

std::unique_ptr<TCustomVal> TArrayVal::GetElement(int32_t i) const {
  if (point_ == nullptr) return nullptr;
  std::unique_ptr<THDSPoint> element = point_->CloneAt(i, 0);
  // The last step of the array's address is the attribute itself: its attribute number goes to the
  // element as the IDA, 0 without an address. The step is then cut from a clone, which leaves the
  // owner's address and keeps addr_ whole.
  const int32_t ida = addr_ != nullptr && addr_->GetCount() > 0 ? addr_->GetLastAttr() : 0;
  std::unique_ptr<TAtomDataAddr> owner = CloneAsDataAddr(addr_.get());
  if (owner != nullptr && owner->GetCount() > 0) owner->SetCount(owner->GetCount() - 1);
  return TDataEngineImpl::CreateElementValue(owner.get(), *element, KeyUnique, KeyComplex, KeyType,
                                             GetMethod(), GetComplex(), GetType(), ListKind, i,
                                             ida);
}

void TArrayVal::ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) {
  if (take != nullptr && take->get() == &point)
    point_ = std::move(*take);
  else
    point_ = point.Clone();
}

void TArrayVal::WriteToPoint(THDSPoint& point) {
  const int32_t count = Count();
  for (int32_t i = 1; i <= count; ++i) {
    std::unique_ptr<TCustomVal> element = GetElement(i);
    // The element writes at the point's current route, so the route enters child i first. The
    // scope exit leaves it again even when the write throws.
    point.Push(i);
    TScopeExit pop([&point] { point.Pop(); });
    if (element != nullptr)
      element->WriteToPoint(point);
    else
      point.WriteRawState(nullptr, 0, vsEmpty);
  }
}

std::string TArrayVal::GetText() const {
  std::string text;
  const int32_t count = Count();
  for (int32_t i = 1; i <= count; ++i) {
    std::unique_ptr<TCustomVal> element = GetElement(i);
    // The separator also precedes the first element: "a" and "b" give "; a; b".
    text += "; " + (element != nullptr ? element->GetText() : std::string());
  }
  return text;
}

void TArrayVal::AssignHeader(const TCustomVal& source) {
  TCustomVal::AssignHeader(source);
  if (const auto* array = dynamic_cast<const TArrayVal*>(&source)) {
    ListKind = array->ListKind;
    KeyType = array->KeyType;
    KeyComplex = array->KeyComplex;
    KeyUnique = array->KeyUnique;
  }
}

void TArrayVal::Assign(const TCustomVal& source, bool deep) {
  const auto& other = CheckedCast<TArrayVal>(source);
  AssignHeader(source);
  point_ = CopyOfPoint(other.point_.get(), deep);
  addr_ = CloneAsDataAddr(other.addr_.get());
}

std::unique_ptr<TCustomVal> TArrayVal::NewInstance() const {
  return std::make_unique<TArrayVal>();
}

}  // namespace zn
