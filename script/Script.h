// Start-up of the script language core: the parser joins the run entry below it, so that
// every layer that parses scripts (data start-up's scripts among them) reaches it.
#pragma once

namespace zn {

// Installs the parser hook, opens the readers' log channel "omDataReader" and installs
// the units of script functionals' runs (SYSTEM, OMPARAMS and the builder of their unit
// managers); run once by the program's start-up.
void InitializeScript();
// Removes it again.
void FinalizeScript();

}  // namespace zn
