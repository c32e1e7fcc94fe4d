// Fixed-width little-endian reads and writes over byte pointers.
//
// Every byte that goes to a file, a socket or a cell is written through these helpers,
// so no other file packs bytes by hand. They use memcpy, so any alignment is fine.
//
// The extended float of the system is the 80-bit x87 value: `long double` on x86-64
// (16 bytes in memory, of which the first 10 hold the value). Stored forms keep exactly
// those 10 bytes: sign and 15-bit exponent in the last two, the 64-bit mantissa with its
// explicit integer bit in the first eight.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace zn {

// The stored formats are little-endian, and so are the hosts the system runs on; the
// helpers rely on it.
static_assert(std::endian::native == std::endian::little, "a little-endian host is required");

namespace detail {

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace detail

inline uint8_t GetU8(const uint8_t* p) {
  return *p;
}
inline uint16_t GetU16(const uint8_t* p) {
  return detail::Load<uint16_t>(p);
}
inline uint32_t GetU32(const uint8_t* p) {
  return detail::Load<uint32_t>(p);
}
inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(GetU32(p));
}
inline uint64_t GetU64(const uint8_t* p) {
  return detail::Load<uint64_t>(p);
}
inline int64_t GetI64(const uint8_t* p) {
  return static_cast<int64_t>(GetU64(p));
}

inline void PutU8(uint8_t* p, uint8_t v) {
  *p = v;
}
inline void PutU16(uint8_t* p, uint16_t v) {
  detail::Store(p, v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  detail::Store(p, v);
}
inline void PutI32(uint8_t* p, int32_t v) {
  PutU32(p, static_cast<uint32_t>(v));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  detail::Store(p, v);
}
inline void PutI64(uint8_t* p, int64_t v) {
  PutU64(p, static_cast<uint64_t>(v));
}

// The 10-byte extended value.
inline constexpr int kFloat80Size = 10;
static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 80-bit format");

inline long double GetFloat80(const uint8_t* p) {
  long double v = 0;
  std::memcpy(&v, p, kFloat80Size);
  return v;
}

inline void PutFloat80(uint8_t* p, long double v) {
  std::memcpy(p, &v, kFloat80Size);
}

// Whether two extended values have the same 10 bytes, read as a 64-bit and a 16-bit
// word each (a byte compare of this size is a library call).
inline bool SameFloat80(const void* a, const void* b) {
  static_assert(kFloat80Size == sizeof(uint64_t) + sizeof(uint16_t));
  uint64_t lowA = 0;
  uint64_t lowB = 0;
  uint16_t highA = 0;
  uint16_t highB = 0;
  std::memcpy(&lowA, a, sizeof lowA);
  std::memcpy(&lowB, b, sizeof lowB);
  std::memcpy(&highA, static_cast<const uint8_t*>(a) + sizeof lowA, sizeof highA);
  std::memcpy(&highB, static_cast<const uint8_t*>(b) + sizeof lowB, sizeof highB);
  return lowA == lowB && highA == highB;
}

}  // namespace zn
