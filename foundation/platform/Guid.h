// The GUID: 16 bytes in the standard layout (a 32-bit, two 16-bit words, 8 bytes), each
// word little-endian where it is stored. Text forms come with the text helpers.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/platform/Coding.h"

namespace zn {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID& a, const TGUID& b) {
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
  }
};

inline constexpr int kGuidSize = 16;

inline TGUID GetGUID(const uint8_t* p) {
  TGUID g;
  g.D1 = GetU32(p);
  g.D2 = GetU16(p + 4);
  g.D3 = GetU16(p + 6);
  std::memcpy(g.D4, p + 8, 8);
  return g;
}

inline void PutGUID(uint8_t* p, const TGUID& g) {
  PutU32(p, g.D1);
  PutU16(p + 4, g.D2);
  PutU16(p + 6, g.D3);
  std::memcpy(p + 8, g.D4, 8);
}

}  // namespace zn
