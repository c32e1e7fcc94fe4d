// Start-up of the blob stores: their log channels and the blob stores that data start-up
// builds through its factory slot. Programs call InitializeStoreBlobs after the engine's
// start-up and FinalizeStoreBlobs before the engine's shutdown.
#pragma once

namespace zn {

class TStarterBlobStores;

void InitializeStoreBlobs();
void FinalizeStoreBlobs();
// The stores InitializeStoreBlobs gives data start-up.
TStarterBlobStores& BlobStoresOfStarter();

}  // namespace zn
