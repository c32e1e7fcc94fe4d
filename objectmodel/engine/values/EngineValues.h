// Start-up and shutdown of the engine's values library: the atoms' shared constants,
// value lists and patterns, and the data engine's per-thread work counters. Programs
// call it after the foundation's start-up, on the starting thread, and finalize in the
// reverse order.
#pragma once

namespace zn {

void InitializeEngineValues();
void FinalizeEngineValues();

}  // namespace zn
