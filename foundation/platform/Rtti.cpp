/*
 * Answers ancestry by following the Parent links up to the root and comparing addresses, and makes
 * objects through the stored factory; TObject's own info ends each chain.
 */
#include "foundation/platform/Rtti.h"

namespace zn {

bool TClassInfo::InheritsFrom(const TClassInfo& base) const {
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
    if (c == &base) return true;
  return false;
}

std::unique_ptr<TObject> TClassInfo::CreateInstance() const {
  return std::unique_ptr<TObject>(Factory != nullptr ? Factory() : nullptr);
}

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo info("TObject", nullptr, detail::DefaultFactoryOf<TObject>());
  return info;
}

}  // namespace zn
