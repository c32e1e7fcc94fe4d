// Start-up of the script function library: every unit module of the library registers
// itself, in a fixed order, into its slot of the root script context and, for the units
// a script functional's run holds, into the entry of the functional's unit table. The
// programs call InitializeScriptLibrary after InitializeScriptDB and before
// InitRootScriptContext, and FinalizeScriptLibrary, which empties the same places in the
// reverse order, after the root context is freed.
#pragma once

namespace zn {

void InitializeScriptLibrary();
void FinalizeScriptLibrary();

}  // namespace zn
