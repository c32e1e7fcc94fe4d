// Correction #3 of the scenario run: for every configuration at version 2, the default
// forms of each class that name an overriding form name the ancestor form instead (the
// override map, ScenarioCorrectCommon.h); the configuration is saved at version 3.
// Every corrected class is logged under the channel name "ScenarioCorrect3".
#pragma once

namespace zn {

// Over every configuration of the run (ForEachFormConfiguration), under a long job.
void CorrectScenario3();

}  // namespace zn
