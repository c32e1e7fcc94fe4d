// References to struct values: TDObjRef, through which the session context keeps its
// current object, either owning the value or only borrowing it.
//
// A reference belongs to the thread of its session context. An owning reference frees
// its value when it is given another one and when it is destroyed; the owns flag stays
// with the reference whatever value it holds.
#pragma once

#include <memory>

#include "objectmodel/engine/StructValues.h"

namespace zn {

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
