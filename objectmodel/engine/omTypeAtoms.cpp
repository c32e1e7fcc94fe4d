/*
 * Finds the atom class of a declaration's type and makes atoms of it. The public makers reduce
 * their input to a type, a complex flag and optional data, then meet in CreateAtomOf, which gets
 * the class from AtomClassOf. Nothing is kept between calls, and the caller owns the atom
 * returned.
 */
#include "objectmodel/engine/omTypeAtoms.h"

#include "foundation/Errors.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

const TAtomClass* AtomClassOf(const TType* type) {
  if (type == nullptr) return nullptr;
  // The class the type carries wins even for a class type; the data address is only the fallback.
  if (type->AtomClass() != nullptr) return type->AtomClass();
  return type->isClass() ? &TAtomDataAddr::StaticClass() : nullptr;
}

std::unique_ptr<TAtomValue> CreateAtomOf(const TType* type, uint8_t complex, int32_t size,
                                         const void* data) {
  const TAtomClass* atomClass = AtomClassOf(type);
  if (atomClass == nullptr) RaiseError("AtomValueClass = nil");
  switch (complex) {
    case 0:
      return TAtomValue::CreateWithData(*atomClass, data, size);
    case 1: {
      // The raw data goes in through SetData, which checks it against the size given.
      std::unique_ptr<TAtomRange> range = TAtomRange::CreateOfClass(*atomClass);
      if (data != nullptr) range->SetData(data, size);
      return range;
    }
    default:
      CaseOutOfRange("AComplex");
  }
}

}  // namespace

const TAtomClass* ListedAtomClass(const TType& type) {
  const TDeclaration* declaration = type.Declaration();
  if (declaration == nullptr || type.AtomClass() == nullptr) return nullptr;
  // HasIDT is asked first, so GetType is reached only with a listed IDT. The addresses are
  // compared, so an equal copy of the type gets nil.
  if (!declaration->Types().HasIDT(type.IDT) || declaration->GetType(type.IDT) != &type)
    return nullptr;
  return type.AtomClass();
}

const TAtomClass* GetAtomValueClass(const TDeclaration& declaration, int32_t idt) {
  return AtomClassOf(declaration.TypeOrNil(idt));
}

std::unique_ptr<TAtomValue> CreateAtomOfType(const TDeclaration& declaration, int32_t idt,
                                             uint8_t complex, int32_t size, const void* data) {
  return CreateAtomOf(declaration.TypeOrNil(idt), complex, size, data);
}

std::unique_ptr<TAtomValue> CreateAtomForAttr(const TAttr& attr) {
  // Size 0 and nil data leave the atom null; for an interval attribute the range is made without
  // calling SetData.
  return CreateAtomOf(attr.AType, attr.isInterval() ? 1 : 0, 0, nullptr);
}

std::unique_ptr<TAtomValue> CreateKeyAtomForAttr(const TAttr& attr) {
  return CreateAtomOf(attr.KeyType, attr.KeyComplex, 0, nullptr);
}

}  // namespace zn
