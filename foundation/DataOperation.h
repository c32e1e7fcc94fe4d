// Operations on stored data points.
#pragma once

#include <cstdint>

namespace zn {

// The presence kind of an item: 1 when it is present (not nil), 2 when it is absent.
constexpr uint8_t PresenceKind(const void* item) {
  return item != nullptr ? 1 : 2;
}

}  // namespace zn
