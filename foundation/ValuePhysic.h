// The value physics byte: how an attribute's value is laid out.
//
//   bit 7      array          0 "U" single value, 1 "A" array
//   bits 4..6  list kind      0 "S" no list, 1 "IL" inner list, 2 "EL" external list
//   bit 3      outer          0 "I", 1 "O"
//   bit 2      interval       0 "S", 1 "I" (the value is a range); the fourth part
//   bits 0..1  not part of the physics: cleared by PhysicsClearLowBits, ignored by
//              SamePhysics, kept by the writers
//
// The text form joins the four letters with "/" in the order array, list kind, outer,
// interval ("U/S/I/S", "A/EL/O/S"); "?" stands for a list kind outside the table.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

struct TPhysics {
  bool IsArray = false;
  uint8_t ListKind = 0;  // 0..7
  bool IsOuter = false;
  bool Fourth = false;  // the interval bit
};

namespace detail {

inline constexpr uint8_t kPhysArrayBit = 0x80;
inline constexpr uint8_t kPhysListShift = 4;
inline constexpr uint8_t kPhysListMask = 0x70;
inline constexpr uint8_t kPhysOuterBit = 0x08;
inline constexpr uint8_t kPhysFourthBit = 0x04;
inline constexpr uint8_t kPhysLowBits = 0x03;

constexpr uint8_t SetBit(uint8_t b, uint8_t bit, bool on) {
  return static_cast<uint8_t>(on ? (b | bit) : (b & ~bit));
}

}  // namespace detail

constexpr uint8_t MakePhysics(bool isArray, uint8_t listKind, bool isOuter, bool fourth) {
  return static_cast<uint8_t>((isArray ? detail::kPhysArrayBit : 0) |
                              ((listKind << detail::kPhysListShift) & detail::kPhysListMask) |
                              (isOuter ? detail::kPhysOuterBit : 0) |
                              (fourth ? detail::kPhysFourthBit : 0));
}
constexpr uint8_t PackPhysics(const TPhysics& parts) {
  return MakePhysics(parts.IsArray, parts.ListKind, parts.IsOuter, parts.Fourth);
}

constexpr bool PhysicsIsArray(uint8_t phys) {
  return (phys & detail::kPhysArrayBit) != 0;
}
constexpr uint8_t PhysicsListKind(uint8_t phys) {
  return static_cast<uint8_t>((phys & detail::kPhysListMask) >> detail::kPhysListShift);
}
constexpr bool PhysicsIsOuter(uint8_t phys) {
  return (phys & detail::kPhysOuterBit) != 0;
}
constexpr bool PhysicsFourth(uint8_t phys) {
  return (phys & detail::kPhysFourthBit) != 0;
}
constexpr TPhysics UnpackPhysics(uint8_t phys) {
  return {PhysicsIsArray(phys), PhysicsListKind(phys), PhysicsIsOuter(phys), PhysicsFourth(phys)};
}

// Writers: each clears its part and sets the new value; the other bits stay.
constexpr void SetPhysicsArray(uint8_t& phys, bool isArray) {
  phys = detail::SetBit(phys, detail::kPhysArrayBit, isArray);
}
constexpr void SetPhysicsListKind(uint8_t& phys, uint8_t listKind) {
  phys = static_cast<uint8_t>((phys & ~detail::kPhysListMask) |
                              ((listKind << detail::kPhysListShift) & detail::kPhysListMask));
}
constexpr void SetPhysicsOuter(uint8_t& phys, bool isOuter) {
  phys = detail::SetBit(phys, detail::kPhysOuterBit, isOuter);
}
constexpr void SetPhysicsFourth(uint8_t& phys, bool fourth) {
  phys = detail::SetBit(phys, detail::kPhysFourthBit, fourth);
}

// List kind 1 or 2.
constexpr bool PhysicsIsList(uint8_t phys) {
  return PhysicsListKind(phys) == 1 || PhysicsListKind(phys) == 2;
}
constexpr uint8_t PhysicsClearLowBits(uint8_t phys) {
  return static_cast<uint8_t>(phys & ~detail::kPhysLowBits);
}
constexpr bool SamePhysics(uint8_t a, uint8_t b) {
  return PhysicsClearLowBits(a) == PhysicsClearLowBits(b);
}
std::string PhysicsToText(uint8_t phys);

// The named physics bytes (array, list kind, outer, interval).
inline constexpr uint8_t PhysPlain = MakePhysics(false, 0, false, false);
inline constexpr uint8_t PhysBit2 = MakePhysics(false, 0, false, true);
inline constexpr uint8_t PhysOuter = MakePhysics(false, 0, true, false);
inline constexpr uint8_t PhysArray = MakePhysics(true, 0, false, false);
inline constexpr uint8_t PhysArrayOuter = MakePhysics(true, 0, true, false);
inline constexpr uint8_t PhysInnerList = MakePhysics(false, 1, false, false);
inline constexpr uint8_t PhysExternalList = MakePhysics(false, 2, false, false);
inline constexpr uint8_t PhysExternalListOuter = MakePhysics(false, 2, true, false);
inline constexpr uint8_t PhysArrayExternalListOuter = MakePhysics(true, 2, true, false);

}  // namespace zn
