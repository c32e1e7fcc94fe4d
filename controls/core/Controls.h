// Start-up and shutdown of the control set's core, in a fixed order: the skin manager
// with the log channel "SkinTools", then the list of live panels; finalization in the
// reverse order. Programs call InitializeControls after the window layer has started and
// FinalizeControls before it ends; the shutdown does nothing for a start-up that did not
// run. Main thread only.
#pragma once

namespace zn {

void InitializeControls();
void FinalizeControls();

}  // namespace zn
