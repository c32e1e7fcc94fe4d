// A selection list of functional declarations (incoming or outgoing), numbered from 1,
// as the meta constructor fills it for the designer. It refers to the registry's
// declarations and owns none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncDecl.h"

namespace zn {

class TInFuncDeclList {
 public:
  // Appends; answers the position.
  int32_t Add(const TFuncDecl* decl) {
    items_.push_back(decl);
    return Count();
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Item n, 1 .. Count; outside the list the runtime's list index error.
  const TFuncDecl* GetItem(int32_t n) const {
    if (n < 1 || n > Count()) throw EListError(Format("List index out of bounds (%d)", {n}));
    return items_[static_cast<size_t>(n - 1)];
  }

 private:
  std::vector<const TFuncDecl*> items_;
};

}  // namespace zn
