/*
 * Supplies the blob stores that data start-up asks for and fills the document store from the older
 * folder store when that one holds more. InitializeStoreBlobs registers the store kinds and then
 * puts one static factory object into the starter's slot; FinalizeStoreBlobs undoes both in the
 * opposite order. A flag shared by the two makes repeated calls do nothing.
 */
#include "store/blobs/StoreBlobs.h"

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "store/blobs/ZnBlobStore.h"
#include "store/blobs/ZnBlobStoreDoc.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn {

namespace {

constinit TUnitLog gStarterLog("DataStarter");

void ImportOldStore(TZnBlobStoreDoc& store, std::string_view blobsFolder);

// The stores data start-up asks for: the document store in "znbdoc" of the blobs folder,
// into which the old folder store of the blobs folder is imported while it holds more
// blobs; a failing import is logged and the document store is given anyway.
class TBlobStoresOfStarter : public TStarterBlobStores {
 public:
  std::unique_ptr<TObject> CreateBlobStore(std::string_view blobsFolder) override {
    auto store = std::make_unique<TZnBlobStoreDoc>();
    store->SetRootPath(ConcatPath(blobsFolder, "znbdoc"));
    store->Start();
    // The import needs a started target, so it comes after Start. It keeps its standard exceptions
    // to itself, so such a failure still leaves a usable store to return.
    ImportOldStore(*store, blobsFolder);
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
    // A store that is not running is left alone, so stopping it here cannot fail on that account.
    if (local->Started()) local->Stop();
  }
};

void ImportOldStore(TZnBlobStoreDoc& store, std::string_view blobsFolder) {
  try {
    TZnFileBlobStore old;
    old.SetRootPath(blobsFolder);
    old.Start();
    try {
      // Only the counts are compared: 5 old blobs against 3 new ones start an import, while 5
      // against 5 do not, which keeps later starts from importing again.
      if (store.BlobCount() < old.BlobCount()) {
        gStarterLog.WriteOrByName("Импорт блобов из старого хранилища."_cp);
        store.ImportFrom(old);
      }
    } catch (...) {
      // The old store is stopped on the failing path too, before the outer handler logs the error.
      old.Stop();
      throw;
    }
    old.Stop();
  } catch (const std::exception& e) {
    gStarterLog.WriteOrByName("Ошибка при попытке импорта блобов из старого хранилища в новое."_cp);
    gStarterLog.WriteOrByName(e.what());
  }
}

TBlobStoresOfStarter gStarterStores;
bool gInitialized = false;

}  // namespace

TStarterBlobStores& BlobStoresOfStarter() { return gStarterStores; }

void InitializeStoreBlobs() {
  if (gInitialized) return;
  RegisterZnBlobStore();
  RegisterZnFileBlobStore();
  RegisterZnBlobStoreDoc();
  SetStarterBlobStores(&gStarterStores);
  // Set last, so an exception from a registration leaves the flag false and a later call tries
  // again.
  gInitialized = true;
}

void FinalizeStoreBlobs() {
  if (!gInitialized) return;
  // The slot is emptied first, so start-up can no longer reach the factory while its store kinds
  // are being unregistered.
  SetStarterBlobStores(nullptr);
  UnregisterZnBlobStoreDoc();
  UnregisterZnFileBlobStore();
  UnregisterZnBlobStore();
  gInitialized = false;
}

}  // namespace zn
