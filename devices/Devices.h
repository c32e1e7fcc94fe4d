// Start-up and shutdown of the devices: the fiscal register driver, the device adapters
// and the device command client.
//
// `InitializeDevices` runs the registration step of every unit in a fixed order: the
// register facade ("uFRDriver"), the adapter framework with its two registries
// ("znAdapterCustom"), the Shtrih-M adapter with its 30 commands ("znShtrihMFrkAdapter"),
// the command client ("znCmdServer") and the listener's unit ("trdListener");
// `FinalizeDevices` undoes them in the reverse order. Programs call them after the
// foundation and the transport have started, before any script runs, and in the reverse
// order at the end; the registries are filled here and only read afterwards.
#pragma once

namespace zn {

void InitializeDevices();
void FinalizeDevices();

}  // namespace zn
