// Identifiers of stored objects and lists.
//
// An identifier is a 32-bit unsigned value of one of two kinds, each numbered by a
// 1-based slot:
//   kind 1, object (IDO): identifier = slot, counting up from 1;
//   kind 0, list (IDL):   identifier = 0x80000000 - slot, so slot 1 is 0x7FFFFFFF and
//                         identifiers count down.
// Values below 0x3FFFFFFF are objects, 0x3FFFFFFF and above lists; 0 is none. Stores and
// descriptor tables index both kinds by their slot.
#pragma once

#include <cstdint>

#include "foundation/Errors.h"

namespace zn {

enum : int32_t { idtList = 0, idtObject = 1 };

inline constexpr uint32_t IDO_LIST_BASE = 0x80000000u;
inline constexpr uint32_t IDO_LIST_FIRST = 0x7FFFFFFFu;
inline constexpr uint32_t IDO_OBJECT_LIMIT = 0x3FFFFFFFu;

inline bool IdoIsObject(uint32_t id) {
  return id < IDO_OBJECT_LIMIT;
}

inline uint32_t IdoMake(int32_t kind, uint32_t slot) {
  switch (kind) {
    case idtList: return IDO_LIST_BASE - slot;
    case idtObject: return slot;
    default: CaseOutOfRange("AType");
  }
}

// The slot of an identifier of the given kind.
inline uint32_t IdoSlotOf(int32_t kind, uint32_t id) {
  switch (kind) {
    case idtList: return (id > IDO_LIST_FIRST ? id - IDO_LIST_FIRST : IDO_LIST_FIRST - id) + 1;
    case idtObject: return id;
    default: CaseOutOfRange("IDO2_gType(AIDO)");
  }
}

inline int32_t IdoKind(uint32_t id) {
  return IdoIsObject(id) ? idtObject : idtList;
}

inline uint32_t IdoSlot(uint32_t id) {
  return IdoSlotOf(IdoKind(id), id);
}

inline uint32_t IdoNext(int32_t kind, uint32_t id) {
  return IdoMake(kind, IdoSlotOf(kind, id) + 1);
}

// The first identifier of a kind gives 0 for objects and 0x80000000 for lists.
inline uint32_t IdoPrev(int32_t kind, uint32_t id) {
  return IdoMake(kind, IdoSlotOf(kind, id) - 1);
}

}  // namespace zn
