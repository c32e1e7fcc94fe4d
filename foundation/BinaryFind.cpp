/*
 * Connects the shared search template to the virtual GetCount and Compare, and raises the error
 * for an unknown mode.
 */
#include "foundation/BinaryFind.h"

#include "foundation/Errors.h"

namespace zn {

void detail::BadBinaryFindMode(uint8_t mode) {
  CaseOutOfRange("Mode = " + IntToStr(mode));
}

bool TCustomBinaryFind::Find(const void* key, int32_t& index) {
  return detail::BinaryFind(GetCount(), Mode, index,
                            [this, key](int32_t i) { return Compare(key, i); });
}

}  // namespace zn
