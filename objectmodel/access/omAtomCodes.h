// Atom class codes: every transferable atom kind has a fixed number, so that an atom can
// travel as a block of bytes between client and server, in settings and in formulas and
// be rebuilt on the other side. The numbers are shared by both sides and by stored
// blocks, so they never change:
//
//   1 TAtomLogic   2 TAtomDayOfWeek   3 TAtomMonthOfYear   4 TAtomString   5 TAtomFloat
//   6 TAtomDate    7 TAtomTime        8 TAtomPath          9 TAtomDataAddr 10 TAtomExternal
//
// Code 0 stays free. A kind without a code (an event, a range, a descendant of a coded
// kind) packs with the code -1, and such a block is refused on unpacking.
//
// Transfer block: a cell of type 0 (raw data) whose data is
//   offset 0, 4 bytes   the class code of the atom's exact kind, 32-bit little-endian
//   offset 4, n bytes   the atom's raw data (none for a null atom)
//
// The table is filled at start-up and only read afterwards; a lock keeps a late
// registration safe all the same.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Cells.h"

namespace zn {

class TAtomClass;
class TAtomValue;
class TAttr;

// The code of an atom kind that has none.
inline constexpr int32_t kNoAtomClassCode = -1;

// Grows the table to code + 1 entries when it is shorter and stores the kind; an entry
// that holds a kind already raises "Класс уже зарегистрирован под переданной
// константой" and keeps it. A negative code raises "CASE OUT OF RANGE: AtomClassCode".
void RegisterAtomClass(const TAtomClass& atomClass, int32_t code);
// The kind of the entry; nil for a free entry and a code outside the table.
const TAtomClass* AtomClassByCode(int32_t code);
// The lowest code whose entry is exactly the kind (a descendant does not match its
// ancestor's code); kNoAtomClassCode when none.
int32_t AtomClassCode(const TAtomClass& atomClass);

// A new transfer block of the atom.
TCellPtr PackAtomValue(const TAtomValue& atom);
// A new atom of the block's kind holding the data after the code (none: a null atom).
// A code with no kind (-1, a free entry, beyond the table) raises "CASE OUT OF RANGE:
// AtomClassCode"; a block shorter than the code, or nil, "передан некорректный размер
// данных"; data the kind cannot take raises the kind's error.
std::unique_ptr<TAtomValue> UnpackAtomValue(PCell block);
// The data step of UnpackAtomValue on an existing atom; the code is not checked.
void LoadAtomData(TAtomValue& atom, PCell block);
// A new empty atom of the kind the attribute needs, then LoadAtomData.
std::unique_ptr<TAtomValue> UnpackAtomValueForAttr(const TAttr& attr, PCell block);

// Start-up: codes 1 to 10 in the order above. The end empties the table.
void RegisterAtomCodes();
void UnregisterAtomCodes();

}  // namespace zn
