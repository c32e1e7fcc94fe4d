// Correction #2 of the scenario run: for every configuration at version 1, the items of
// each overriding form move to the ancestor form's GUID (the override map,
// ScenarioCorrectCommon.h), form declarations get their order, and form addresses inside
// the resources follow the moved forms; the configuration is saved at version 2 and its
// store packed.
//
// A moved form's old items are deleted only after the walk over every type of the
// configuration, so that nothing the walk still lists disappears under it.
#pragma once

namespace zn {

// Over every configuration of the run (ForEachFormConfiguration), under a long job.
void CorrectScenario2();

// Start-up of the unit: the log channel "ScenarioCorrect2".
void RegisterScenarioCorrect2();
void UnregisterScenarioCorrect2();

}  // namespace zn
