// Start-up of the DB script unit: the cortege reader unit's single-value reader
// (TCachedReader) becomes the cached reader of the script environments that data
// start-up, data sources and script functionals build, since the DB functions read
// through it. The
// program then puts the unit into the DB slot of the root script context
// (SetRootUnitSlot(TRootUnitSlot::DB, &CreateFuncUnitDB)), which lies above this layer.
// Programs call InitializeScriptDB after the script language's start-up and
// FinalizeScriptDB before its shutdown.
#pragma once

namespace zn {

void InitializeScriptDB();
void FinalizeScriptDB();

}  // namespace zn
