// Fixed-width little-endian encoding over byte pointers.
//
// Every integer that goes to a file, a socket or a value block is packed and unpacked
// here, so no other code depends on the machine's byte order or on the alignment of the
// bytes it reads: the copies go through memcpy, which is valid at any address.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zn {

namespace detail {

template <typename T>
constexpr T ToLittleEndian(T v) {
  if constexpr (std::endian::native == std::endian::little) {
    return v;
  } else {
    T r = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFF));
    return r;
  }
}

template <typename T>
inline T GetLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return ToLittleEndian(v);
}

template <typename T>
inline void PutLE(uint8_t* p, T v) {
  v = ToLittleEndian(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace detail

inline uint16_t GetU16(const uint8_t* p) { return detail::GetLE<uint16_t>(p); }
inline uint32_t GetU32(const uint8_t* p) { return detail::GetLE<uint32_t>(p); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline uint64_t GetU64(const uint8_t* p) { return detail::GetLE<uint64_t>(p); }

inline void PutU16(uint8_t* p, uint16_t v) { detail::PutLE(p, v); }
inline void PutU32(uint8_t* p, uint32_t v) { detail::PutLE(p, v); }
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutU64(uint8_t* p, uint64_t v) { detail::PutLE(p, v); }

}  // namespace zn
