#include "objectmodel/functionals/Functionals.h"

#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

void InitializeFunctionals() {
  gIncomingFuncsLog.Open();
  gInFuncSimplestLog.Open();
}

void FinalizeFunctionals() {
  gInFuncSimplestLog.Close();
  gIncomingFuncsLog.Close();
}

}  // namespace zn
