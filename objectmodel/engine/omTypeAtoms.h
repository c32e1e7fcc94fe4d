// The atom for a type or an attribute of the declaration.
//
// A type carries the atom class of its values (cached by the meta constructor); a class
// type, whose values are stored objects, has data addresses as values. These functions
// pick that class and make atoms of it, plain or as ranges for interval attributes. They
// read the declaration and so belong to the engine, not to the values library.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TAttr;
class TDeclaration;
class TType;

// The atom class the type carries when the type is the one its declaration lists at its
// IDT, which is then the class GetAtomValueClass answers for that IDT; nil otherwise (no
// declaration, an IDT outside the table, a copy of a listed type, no class carried). A
// maker of simple atoms that has the type at hand takes it without the lookup.
const TAtomClass* ListedAtomClass(const TType& type);

// The atom class of type IDT: the one the type carries; TAtomDataAddr for a class type
// that carries none; nil otherwise and for IDT 0. An IDT outside the type table raises
// the list index error.
const TAtomClass* GetAtomValueClass(const TDeclaration& declaration, int32_t idt);

// An atom of the type's class. Complex 0 (simple) gives the class's atom with the size
// bytes of data (none for nil), complex 1 (interval) a range over the class with the
// data as its raw data. A type without atom class raises "AtomValueClass = nil", another
// complex "CASE OUT OF RANGE: AComplex".
std::unique_ptr<TAtomValue> CreateAtomOfType(const TDeclaration& declaration, int32_t idt,
                                             uint8_t complex, int32_t size, const void* data);
// A null atom for the attribute's values (its value type, a range for an interval
// attribute), and for the keys of a keyed list attribute (its key type and key complex
// flag).
std::unique_ptr<TAtomValue> CreateAtomForAttr(const TAttr& attr);
std::unique_ptr<TAtomValue> CreateKeyAtomForAttr(const TAttr& attr);

}  // namespace zn
