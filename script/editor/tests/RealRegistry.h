// The functionals' own registry for the tests. It is made in a unit of its own: the
// registry's header and the meta constructor's list header both name a TInFuncDeclList.
#pragma once

#include <memory>

#include "objectmodel/declarations/omFuncs.h"

namespace zn::test {

std::unique_ptr<TFuncManager> MakeFunctionalRegistry();

}  // namespace zn::test
