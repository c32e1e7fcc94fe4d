// Start-up and shutdown of the control set, in a fixed order: the image manager with its
// resource store and the image services (seeding the system pictures into the registry),
// the skin manager with the log channel "SkinTools", the list of live panels, the text
// container's font properties, the registry of action classes, the caption editor (which
// the end frees when one is still open), the form manager, the dialogs (the notice hook
// and the message hook), the list of size editors (the design selection) and the dock
// manager; finalization in the reverse order. Programs call InitializeControls after the
// registry start-up and the window layer have started and FinalizeControls before they
// end; the shutdown does nothing for a start-up that did not run. Main thread only.
#pragma once

namespace zn {

void InitializeControls();
void FinalizeControls();

}  // namespace zn
