/*
 * Builds cell objects with fixed-size property records and gives access to a record and its first
 * word.
 */
#include "foundation/omSimplest.h"

#include <cstring>

#include "foundation/platform/Coding.h"

namespace zn {

namespace {

// A non-null source must have at least size readable bytes.
PCell NewObjectWithRecord(const void* source, int32_t size) {
  PCell obj = CellObjAlloc(CELL_OBJECT, size);
  if (source) std::memcpy(CellObjGetProps(obj), source, static_cast<std::size_t>(size));
  return obj;
}

}  // namespace

uint8_t* CellObjProps(PCell obj) {
  return CellObjGetProps(obj);
}

uint8_t* PropsFirstWordPtr(PCell obj) {
  // The property cell sits at byte 8 of the object block (Cells.h).
  return obj && CellGetDataSize(obj + 8) >= 4 ? CellObjGetProps(obj) : nullptr;
}

// Goes through PropsFirstWordPtr, so null objects and records under 4 bytes share one check.
uint32_t PropsFirstWord(PCell obj) {
  const uint8_t* word = PropsFirstWordPtr(obj);
  return word ? GetU32(word) : 0;
}

PCell NewPointObject(const void* source) {
  return NewObjectWithRecord(source, POINT_PROPS_SIZE);
}

PCell NewPointRefObject(const void* source) {
  return NewObjectWithRecord(source, POINT_REF_PROPS_SIZE);
}

}  // namespace zn
