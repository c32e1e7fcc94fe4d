// The cached properties of a test declaration as the meta constructor computes them
// (the recalculation flags of sockets, the reverse sockets), made before the declaration
// goes to the engine.
#pragma once

#include <memory>

#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn::test {

inline void CalcCachedProps(TDeclaration& decl) {
  decl.MetaConstructorVersion = 16;
  decl.isPropCalced = true;
  TMetaConstructor constructor(std::make_unique<TMetaConstructorParams>(true, false));
  constructor.SetMetaRef(TMetaObjectRef::CreateNew(&decl, true, false));
  decl.isPropCalced = false;
  constructor.CalcCachedProps(true);
}

}  // namespace zn::test
