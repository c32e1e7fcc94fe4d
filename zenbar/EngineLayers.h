// The engine program's layers: every subsystem's start-up in the order of the
// subsystems, from the engine's values to the root script context, and the shutdowns in
// the reverse order. The program runs the foundation and its registry start-up before
// InitializeEngineLayers and ends the foundation after FinalizeEngineLayers; the
// shutdowns do nothing when their start-up did not run.
#pragma once

namespace zn {

void InitializeEngineLayers();
void FinalizeEngineLayers();

}  // namespace zn
