// The functionals' own registry for the tests, made in a unit of its own so that the
// dialog tests see only the declarations' interface of it.
#pragma once

#include <memory>

#include "objectmodel/declarations/omFuncs.h"

namespace zn::test {

std::unique_ptr<TFuncManager> MakeFunctionalRegistry();

}  // namespace zn::test
