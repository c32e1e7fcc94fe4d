#include "store/blobs/StoreBlobs.h"

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "store/blobs/ZnBlobStore.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn {

namespace {

// The stores data start-up asks for. Until the document base runs over an engine stack
// of its own, the blob store of the data layer is the folder store of the blobs folder.
class TBlobStoresOfStarter : public TStarterBlobStores {
 public:
  std::unique_ptr<TObject> CreateBlobStore(std::string_view blobsFolder) override {
    auto store = std::make_unique<TZnFileBlobStore>();
    store->SetRootPath(blobsFolder);
    store->Start();
    return store;
  }
  std::unique_ptr<TObject> CreateLocalBlobStore(std::string_view localFolder) override {
    auto store = std::make_unique<TZnFileLocalBlobStore>(std::string(localFolder));
    store->Start();
    return store;
  }
  void StopLocalBlobStore(TObject& store) override {
    auto* local = dynamic_cast<TZnLocalBlobStoreCustom*>(&store);
    if (local == nullptr) RaiseError("StopLocalBlobStore: не локальное хранилище блобов"_cp);
    if (local->Started()) local->Stop();
  }
};

TBlobStoresOfStarter gStarterStores;
bool gInitialized = false;

}  // namespace

void InitializeStoreBlobs() {
  if (gInitialized) return;
  RegisterZnBlobStore();
  RegisterZnFileBlobStore();
  SetStarterBlobStores(&gStarterStores);
  gInitialized = true;
}

void FinalizeStoreBlobs() {
  if (!gInitialized) return;
  SetStarterBlobStores(nullptr);
  UnregisterZnFileBlobStore();
  UnregisterZnBlobStore();
  gInitialized = false;
}

}  // namespace zn
