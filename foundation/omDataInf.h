// The data-info byte of a stored data point.
//
//   bits 0..1  DataInfState   0..3
//   bit 2      DataInfBit2
//   bit 3      DataInfBit3
//   bit 4      DataInfBit4
//   bits 5..7  not used; kept as they are by the setters
//
// Each setter clears its field and sets the new value; the other bits stay.
#pragma once

#include <cstdint>

namespace zn {

namespace detail {

inline constexpr uint8_t kDataInfStateMask = 0x03;

constexpr void SetDataInfBit(uint8_t& inf, uint8_t bit, bool on) {
  inf = static_cast<uint8_t>(on ? (inf | bit) : (inf & ~bit));
}

}  // namespace detail

constexpr uint8_t GetDataInfState(uint8_t inf) {
  return inf & detail::kDataInfStateMask;
}
constexpr bool GetDataInfBit2(uint8_t inf) {
  return (inf & 0x04) != 0;
}
constexpr bool GetDataInfBit3(uint8_t inf) {
  return (inf & 0x08) != 0;
}
constexpr bool GetDataInfBit4(uint8_t inf) {
  return (inf & 0x10) != 0;
}

constexpr void SetDataInfState(uint8_t& inf, uint8_t state) {
  inf = static_cast<uint8_t>((inf & ~detail::kDataInfStateMask) |
                             (state & detail::kDataInfStateMask));
}
constexpr void SetDataInfBit2(uint8_t& inf, bool value) {
  detail::SetDataInfBit(inf, 0x04, value);
}
constexpr void SetDataInfBit3(uint8_t& inf, bool value) {
  detail::SetDataInfBit(inf, 0x08, value);
}
constexpr void SetDataInfBit4(uint8_t& inf, bool value) {
  detail::SetDataInfBit(inf, 0x10, value);
}

constexpr uint8_t MakeDataInf(uint8_t state, bool bit2) {
  uint8_t inf = 0;
  SetDataInfState(inf, state);
  SetDataInfBit2(inf, bit2);
  return inf;
}

// The data-info bytes of the states 0..3, each with bit 2 clear.
inline constexpr uint8_t DataInfOfState[4] = {MakeDataInf(0, false), MakeDataInf(1, false),
                                              MakeDataInf(2, false), MakeDataInf(3, false)};

}  // namespace zn
