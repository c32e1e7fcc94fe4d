// Small helpers shared by the constructor's type and attribute operations.
#pragma once

#include <cstdint>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn::metaslots {

// The attribute of slot IDA; nil when the type has no such slot or it is a hole.
inline TAttr* LiveAttr(const TType* type, int32_t ida) {
  return type != nullptr && type->HasIDA(ida) && !type->Attrs()->isHole(ida)
             ? type->Attrs()->GetAttr(ida)
             : nullptr;
}

// Appends the type and all its descendants, each once.
inline void CollectSubtree(TType* type, TTypeList& list) {
  if (list.Contains(type)) return;
  list.Add(type);
  TType* child = nullptr;
  while (type->NextChild(child)) CollectSubtree(child, list);
}

// Type IDT of the constructor's declaration; "тип не найден: " and the IDT otherwise.
inline TType& RequireType(TMetaConstructor& mc, int32_t idt) {
  TTypes& types = mc.GetTypes();
  TType* type = types.HasIDT(idt) ? types.GetType(idt) : nullptr;
  if (type == nullptr) RaiseErrorFmt("тип не найден: %d"_cp, {idt});
  return *type;
}

}  // namespace zn::metaslots
