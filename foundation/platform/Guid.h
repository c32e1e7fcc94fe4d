// The platform's 16-byte identifier: a 32-bit field, two 16-bit fields and 8 bytes.
// Where it is stored or sent, the numeric fields go least significant byte first.
#pragma once

#include <cstdint>

namespace zn {

struct TGUID {
  uint32_t D1;
  uint16_t D2, D3;
  uint8_t D4[8];
};

inline bool operator==(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.D4[i] != b.D4[i]) return false;
  return true;
}

inline bool operator!=(const TGUID& a, const TGUID& b) { return !(a == b); }

}  // namespace zn
