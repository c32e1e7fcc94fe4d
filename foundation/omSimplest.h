// The fixed property records of the stores' cell objects (object type 100).
//
// A data point's object carries a record of 32 bytes, a data-point reference's one of
// 20 bytes (five 32-bit words). The first 32-bit word of a record (little-endian) is
// read on its own by the stores.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"

namespace zn {

inline constexpr int32_t POINT_PROPS_SIZE = 32;
inline constexpr int32_t POINT_REF_PROPS_SIZE = 20;

// The property record of the object (also read as a text); nil for nil and for an
// object without a record.
uint8_t* CellObjProps(PCell obj);
// The first word of the record; 0 for nil and for a record shorter than a word.
uint32_t PropsFirstWord(PCell obj);
// The first word as a pointer to it; nil for nil and for a record shorter than a word.
uint8_t* PropsFirstWordPtr(PCell obj);
// A new cell object of type 100 with a 32-byte (20-byte) record copied from source, or
// zero-filled when source is nil.
PCell NewPointObject(const void* source);
PCell NewPointRefObject(const void* source);

}  // namespace zn
