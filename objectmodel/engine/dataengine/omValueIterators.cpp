// The values iterators and the object iterator (see the head of omValueIterators.h).
#include "objectmodel/engine/dataengine/omValueIterators.h"

#include "foundation/Errors.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

// --- TValueValsIterator --------------------------------------------------------------

TCustomVal* TValueValsIterator::Current() { return current_; }

// Raises when the list no longer stands where the iterator left it. The position is compared too,
// so code run between two steps must not move the list, even if it changes nothing. The change
// stamp is compared for outer lists; for other lists count and position are the whole test.
void TValueValsIterator::CheckUnchanged(TListVal& list) const {
  const auto* outer = dynamic_cast<const TOuterListVal*>(&list);
  if (list.Count() != count_ || list.GetPosition() != index_ ||
      (outer != nullptr && outer->GetChangeStamp() != stamp_)) {
    RaiseError("список изменен во время перебора: "_cp + list.GetCaption());
  }
}

// A value that is not a list is its own single item, borrowed from the caller; a list gives a
// fresh node per position, owned here and replaced by the next step. Nil and an empty list give
// nothing.
bool TValueValsIterator::Next() {
  auto* list = dynamic_cast<TListVal*>(value_);
  if (!started_) {
    started_ = true;
    if (list == nullptr) {
      current_ = value_;
      return value_ != nullptr;
    }
    // Count, stamp and position are recorded together as the state that CheckUnchanged compares
    // against on the later steps.
    count_ = list->Count();
    if (count_ <= 0) return false;
    if (const auto* outer = dynamic_cast<const TOuterListVal*>(list)) {
      stamp_ = outer->GetChangeStamp();
    }
    list->First();
    index_ = 0;
  } else {
    if (list == nullptr || current_ == nullptr) {
      current_ = nullptr;
      return false;
    }
    CheckUnchanged(*list);
    // With count_ 3 the indexes 0, 1 and 2 are given; at index 2 the test 2 + 1 >= 3 ends the
    // walk.
    if (index_ + 1 >= count_) {
      current_ = nullptr;
      owned_.reset();
      return false;
    }
    list->SetPosition(++index_);
  }
  // The second check, after the move, makes sure the list really stands at index_ before a node is
  // made from its current position.
  CheckUnchanged(*list);
  owned_ = CreateValueNode(*list, true);
  current_ = owned_.get();
  return true;
}

// --- TAttrElmValsIterator ------------------------------------------------------------

TAttrElmValsIterator::TAttrElmValsIterator(TStructValImpl& object, int32_t ida)
    : object_(object), attr_(object.GetAttr(ida)) {}

// An array is walked from element 1 to ElementCount, any other attribute once as element 0. An
// element without a value still counts as a step: Next answers true and the value is nil.
bool TAttrElmValsIterator::Next() {
  const bool array = attr_->isArray();
  if (!started_) {
    started_ = true;
    element_ = array ? 1 : 0;
    if (array && attr_->ElementCount <= 0) return false;
  } else {
    if (!array || element_ >= attr_->ElementCount) {
      value_.reset();
      return false;
    }
    ++element_;
  }
  value_ = TDataEngineImpl::ReadValue(object_, *attr_, nullptr, nullptr, element_);
  return true;
}

// --- TAllAttrValsIterator ------------------------------------------------------------

TCustomVal* TAllAttrValsIterator::Current() {
  return values_ != nullptr ? values_->Current() : nullptr;
}

// Two nested walks: the elements of the attribute outside, the values of one element inside. An
// element with a nil value or an empty list gives an inner walk without items, and the loop moves
// on to the next element.
bool TAllAttrValsIterator::Next() {
  started_ = true;
  while (true) {
    if (values_ != nullptr && values_->Next()) return true;
    // The inner walk borrows the element's value, so it goes before elements_ steps on and
    // replaces that value.
    values_.reset();
    if (!elements_.Next()) return false;
    values_ = std::make_unique<TValueValsIterator>(elements_.Value());
  }
}

// --- TDObjIterator -------------------------------------------------------------------

bool TDObjIterator::Next() {
  // A structure is given as it is; a data address is opened as an object. Any other value raises
  // an error, and a nil one ends the walk.
  current_ = nullptr;
  while (values_->Next()) {
    TCustomVal* value = values_->Current();
    if (value == nullptr) return false;
    if (auto* object = dynamic_cast<TStructValImpl*>(value)) {
      current_ = object;
    } else {
      auto* atom = dynamic_cast<TAtomVal*>(value);
      const auto* address =
          atom != nullptr ? dynamic_cast<const TAtomDataAddr*>(atom->GetAtom()) : nullptr;
      if (address == nullptr) RaiseError("значение не является ссылкой на объект: "_cp + value->GetText());
      // An address with Ido 0 refers to no object; it is passed over and not counted.
      if (address->GetIdo() == 0) continue;
      if (owned_ != nullptr) {
        // One object is moved from address to address, so what Current gave for a reference is
        // valid until the next step.
        owned_->MoveToAddress(*address);
      } else {
        owned_ = TStructValImpl::CreateByAddr(*address);
      }
      current_ = owned_.get();
    }
    ++count_;
    return true;
  }
  return false;
}

// --- Path elements --------------------------------------------------------------------

namespace {

// Adds the elements the path reaches from the object at the depth (1-based step).
void CollectFrom(TStructValImpl& object, const TAtomPath& path, int32_t depth, TType* filter,
                 std::vector<std::unique_ptr<TRecalcElem>>& elems) {
  // For a path (5, 0), (8, 1) depth 1 reads attribute 5 of the start object, and each object it
  // refers to is entered at depth 2, where element 1 of attribute 8 is recorded without being
  // read. The type filter applies to these last objects alone. An object reached by two branches
  // is recorded twice.
  const TPathStep step = path.GetStep(depth);
  if (depth == path.GetCount()) {
    TType* type = object.GetType();
    if (filter != nullptr && (type == nullptr || !type->GetISA(filter))) return;
    auto elem = std::make_unique<TRecalcElem>();
    // The address is cloned because the object may be the iterator's reused one, which moves on
    // after this call.
    elem->Address = CloneAsDataAddr(&object.Addr());
    elem->Element = step.Elem;
    elem->Ida = step.Attr;
    elems.push_back(std::move(elem));
    return;
  }
  TAttr* attr = object.GetAttr(step.Attr);
  // The value stays in this frame while the iterator below walks it, since the iterator gets a
  // bare pointer.
  std::unique_ptr<TCustomVal> value =
      TDataEngineImpl::ReadValue(object, *attr, nullptr, nullptr, step.Elem);
  if (value == nullptr) return;
  TDObjIterator objects(std::make_unique<TValueValsIterator>(value.get()));
  while (objects.Next()) CollectFrom(*objects.Current(), path, depth + 1, filter, elems);
}

}  // namespace

std::vector<std::unique_ptr<TRecalcElem>> TDataEngineImpl::CollectPathElems(
    const TAtomDataAddr& address, const TAtomPath& path, int32_t idt) {
  std::vector<std::unique_ptr<TRecalcElem>> elems;
  if (path.GetCount() == 0) return elems;
  TType* filter = nullptr;
  // An idt of 0 means no filter; an unknown one raises, so that a wrong type cannot widen the
  // result to all objects.
  if (idt != 0) {
    TDeclaration* decl = GetDeclaration();
    filter = decl != nullptr ? decl->GetType(idt) : nullptr;
    if (filter == nullptr) RaiseError("тип не найден: idt="_cp + std::to_string(idt));
  }
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  CollectFrom(*object, path, 1, filter, elems);
  return elems;
}

std::vector<std::unique_ptr<TRecalcElem>> TDataEngineImpl::CollectPathTargets(
    const TAtomDataAddr& address, const TAtomPath& path) {
  return CollectPathElems(address, path, 0);
}

// The whole list is collected before the first recalculation, so references changed by a
// recalculation do not alter which elements are visited.
void TDataEngineImpl::RecalcPathElems(const TAtomDataAddr& address, const TAtomPath& path,
                                      int32_t idt) {
  for (const std::unique_ptr<TRecalcElem>& elem : CollectPathElems(address, path, idt)) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*elem->Address);
    Recalc(*object, *object->GetAttr(elem->Ida), elem->Element);
  }
}

// The elements are collected first here too: clearing one cannot cut the path to those still to
// come.
void TDataEngineImpl::ClearPathElems(const TAtomDataAddr& address, const TAtomPath& path,
                                     int32_t idt) {
  for (const std::unique_ptr<TRecalcElem>& elem : CollectPathElems(address, path, idt)) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*elem->Address);
    ClearValue(*object, *object->GetAttr(elem->Ida), 1, elem->Element);
  }
}

}  // namespace zn
