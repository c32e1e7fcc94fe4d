// Cursors over the values of one object, and references to struct values.
//
// TValueValsIterator walks the atoms of one value (every element of a list, or the value
// itself), TAttrElmValsIterator the elements of an attribute (1 .. ElementCount of an
// array, else element 0), TAllAttrValsIterator every atom of every element, and
// TDObjIterator the data objects the atoms of a values iterator refer to. TDObjRef is
// the reference through which the session context keeps its current object, either
// owning the value or only borrowing it.
//
// Invariants: an iterator belongs to the thread of its session context and keeps no
// state outside itself, so threads each with their own context iterate at once. A list
// is walked through its own cursor; the iterator remembers the count (and, for a stored
// list, the change stamp) it started with and the place it expects the cursor at, and a
// list changed meanwhile ends the walk with "список изменен во время перебора" instead
// of reading past its end or repeating elements. The walk takes at most the starting
// count of steps. Values handed out by Current/Value stay valid until the next Next.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/engine/StructValues.h"

namespace zn {

class TAttr;
class TListVal;

// The base of the values iterators.
class TValsIteratorCustom {
 public:
  TValsIteratorCustom() = default;
  TValsIteratorCustom(const TValsIteratorCustom&) = delete;
  TValsIteratorCustom& operator=(const TValsIteratorCustom&) = delete;
  virtual ~TValsIteratorCustom() = default;

  // The current value; nil before the first Next and after the end.
  virtual TCustomVal* Current() = 0;
  // Advances; true while there is a value.
  virtual bool Next() = 0;

 protected:
  bool started_ = false;
};

// The atoms of one value: each element of a list as an atom node of its own, anything
// else once as it is. The value is not owned and must outlive the iterator.
class TValueValsIterator final : public TValsIteratorCustom {
 public:
  explicit TValueValsIterator(TCustomVal* value) : value_(value) {}

  TCustomVal* Current() override;
  bool Next() override;

 private:
  // Raises when the list is not as the walk left it.
  void CheckUnchanged(TListVal& list) const;

  TCustomVal* value_;
  TCustomVal* current_ = nullptr;
  std::unique_ptr<TCustomVal> owned_;  // the node of the current list element
  int32_t count_ = 0;                  // the list's count at the start
  int32_t index_ = 0;                  // the cursor's expected place
  uint32_t stamp_ = 0;                 // a stored list's change stamp at the start
};

// The elements of an attribute of an object, each read without a socket. The object is
// not owned and must outlive the iterator.
class TAttrElmValsIterator {
 public:
  // Raises for an attribute the object's type lacks.
  TAttrElmValsIterator(TStructValImpl& object, int32_t ida);
  TAttrElmValsIterator(const TAttrElmValsIterator&) = delete;
  TAttrElmValsIterator& operator=(const TAttrElmValsIterator&) = delete;

  bool Next();
  // The current element's value node; nil for an empty element.
  TCustomVal* Value() const { return value_.get(); }
  const TAttr& Attr() const { return *attr_; }
  int32_t Element() const { return element_; }

 private:
  std::unique_ptr<TCustomVal> value_;
  int32_t element_ = 0;
  TStructValImpl& object_;
  TAttr* attr_;
  bool started_ = false;
};

// Every atom of every element of an attribute of an object.
class TAllAttrValsIterator final : public TValsIteratorCustom {
 public:
  TAllAttrValsIterator(TStructValImpl& object, int32_t ida) : elements_(object, ida) {}

  TCustomVal* Current() override;
  bool Next() override;

 private:
  TAttrElmValsIterator elements_;
  std::unique_ptr<TValueValsIterator> values_;
};

// The data objects the values of an iterator refer to: a struct value as it is, an atom
// as the object of its data address (IDO 0 passed over). The walk ends with the values
// or at the first nil value; a value that is neither raises.
class TDObjIterator {
 public:
  explicit TDObjIterator(std::unique_ptr<TValsIteratorCustom> values)
      : values_(std::move(values)) {}
  TDObjIterator(const TDObjIterator&) = delete;
  TDObjIterator& operator=(const TDObjIterator&) = delete;

  bool Next();
  // The current object; nil before the first Next and after the end.
  TStructValImpl* Current() const { return current_; }
  int32_t Count() const { return count_; }

 private:
  std::unique_ptr<TValsIteratorCustom> values_;
  TStructValImpl* current_ = nullptr;
  std::unique_ptr<TStructValImpl> owned_;  // reused from object to object
  int32_t count_ = 0;
};

// An element a path reaches, to be recalculated or cleared.
struct TRecalcElem {
  std::unique_ptr<TAtomDataAddr> Address;  // the object's
  int32_t Element = 0;
  int32_t Ida = 0;
};

class TDObjRef {
 public:
  TDObjRef() = default;
  TDObjRef(TStructValImpl* value, bool owns) : value_(value), owns_(owns) {}
  // An owning reference to the value.
  explicit TDObjRef(std::unique_ptr<TStructValImpl> value) : value_(value.release()), owns_(true) {}
  TDObjRef(const TDObjRef&) = delete;
  TDObjRef& operator=(const TDObjRef&) = delete;
  ~TDObjRef() { SetVal(nullptr); }

  TStructValImpl* GetVal() const { return value_; }
  // The value of a reference; nil for nil.
  static TStructValImpl* GetVal(const TDObjRef* ref) {
    return ref != nullptr ? ref->value_ : nullptr;
  }
  bool Owns() const { return owns_; }
  void SetOwns(bool owns) { owns_ = owns; }
  // Frees the old value when owned, then holds the new one; the flag stays.
  void SetVal(TStructValImpl* value) {
    if (value == value_) return;
    TStructValImpl* old = value_;
    value_ = value;
    if (owns_) delete old;
  }
  // An owning reference gives its value to the caller and is left empty and not owning;
  // a borrowing one answers nil and stays as it is.
  std::unique_ptr<TStructValImpl> Take() {
    if (!owns_) return nullptr;
    std::unique_ptr<TStructValImpl> taken(value_);
    value_ = nullptr;
    owns_ = false;
    return taken;
  }

 private:
  TStructValImpl* value_ = nullptr;
  bool owns_ = false;
};

}  // namespace zn
