/*
 * Brings up and tears down the attribute functionals as two mirrored sequences.
 * InitializeFunctionals opens log channels, runs the registrations and creates the registry last;
 * FinalizeFunctionals frees the registry first and undoes the other steps in exactly the reverse
 * order. A step added to one sequence needs its counterpart at the mirrored place in the other.
 */
#include "objectmodel/functionals/Functionals.h"

#include "objectmodel/functionals/Padeg.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncDetalization.h"
#include "objectmodel/functionals/omInFunc_AdditiveAnalytic.h"
#include "objectmodel/functionals/omInFunc_Blob.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omIncomingTimeFunctionals.h"
#include "objectmodel/functionals/omLimitFunc_TextFormula.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/omOutFunc_AutoInc.h"
#include "objectmodel/functionals/omOutFunc_Interleaving.h"
#include "objectmodel/functionals/omOutFunc_NumInWords.h"
#include "objectmodel/functionals/omOutFunc_Recalc.h"
#include "objectmodel/functionals/omOutFunc_StrTemplate.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

void InitializeFunctionals() {
  gIncomingFuncsLog.Open();
  RegisterInFuncSimplest();
  gInFuncBlobLog.Open();
  gOutgoingFuncsLog.Open();
  gOutFuncSimplestLog.Open();
  gLimitFuncTextFormulaLog.Open();
  gAdditiveAnalyticLog.Open();
  // A library that is absent or does not load does not stop the start-up; the name calls raise
  // later instead.
  RegisterPadeg();
  RegisterOutFuncAutoInc();
  RegisterOutFuncRecalc();
  RegisterOutFuncInterleaving();
  RegisterOutFuncStrTemplate();
  RegisterOutFuncNumInWords();
  RegisterIncomingTimeFunctionals();
  RegisterInFuncDetalization();
  // Before any metadata is read: the metadata creates its functionals here.
  detail::CreateFunctionalRegistry();
}

void FinalizeFunctionals() {
  // Goes first, while the registrations and log channels that were set up before the registry are
  // still in place.
  detail::FreeFunctionalRegistry();
  UnregisterInFuncDetalization();
  UnregisterIncomingTimeFunctionals();
  UnregisterOutFuncNumInWords();
  UnregisterOutFuncStrTemplate();
  UnregisterOutFuncInterleaving();
  UnregisterOutFuncRecalc();
  UnregisterOutFuncAutoInc();
  UnregisterPadeg();
  gAdditiveAnalyticLog.Close();
  gLimitFuncTextFormulaLog.Close();
  gOutFuncSimplestLog.Close();
  gOutgoingFuncsLog.Close();
  gInFuncBlobLog.Close();
  UnregisterInFuncSimplest();
  gIncomingFuncsLog.Close();
}

}  // namespace zn
