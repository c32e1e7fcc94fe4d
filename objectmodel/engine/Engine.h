// Start-up and shutdown of the engine: the registration step of each engine unit, in a
// fixed order (the value tree's log channel; the struct values' reader of object types
// for the transaction errors; the five store functionals; the data engine's channel and
// reserved addresses; the session context's channel; the transaction engine's commit
// lock and periodic timer; the data statistics' group slot, emptied at shutdown; the
// value stores' channels; the data starter), and last the engine's factory for the
// declarations. Programs call InitializeEngine after the store's start-up and
// FinalizeEngine before the store's shutdown; the shutdown does nothing for a start-up
// that did not run.
#pragma once

namespace zn {

void InitializeEngine();
void FinalizeEngine();

}  // namespace zn
