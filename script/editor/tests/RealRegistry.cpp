/*
 * Builds a new functional registry on each call and hands its ownership over.
 */
#include "script/editor/tests/RealRegistry.h"

#include "objectmodel/functionals/omFuncRegistry.h"

namespace zn::test {

std::unique_ptr<TFuncManager> MakeFunctionalRegistry() { return std::make_unique<TFuncManagerImpl>(); }

}  // namespace zn::test
