// Start-up of the script language core: the parser joins the run entry below it, so that
// every layer that parses scripts (data start-up's scripts among them) reaches it.
#pragma once

namespace zn {

// Installs the parser hook and opens the readers' log channel "omDataReader"; run once
// by the program's start-up.
void InitializeScript();
// Removes it again.
void FinalizeScript();

}  // namespace zn
