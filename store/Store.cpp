#include "store/Store.h"

#include "store/local/TracedValues.h"
#include "store/standard/ZnsCommunicator.h"

namespace zn {

void InitializeStore() {
  // The standard store's files: their log channel and the bank-open critical section.
  RegisterStoreFiles();
  // The root group of the traced values.
  RegisterTracedValues();
}

void FinalizeStore() {
  UnregisterTracedValues();
  UnregisterStoreFiles();
}

}  // namespace zn
