// Starts the layers below once around all tests of the program, the login unit and the
// two plug-in units on top of them.
#include <gtest/gtest.h>

#include "dataparts/net/DP_BlobStore.h"
#include "dataparts/net/DP_Users.h"
#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/login/DP_Login.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn {
namespace {

// The object is handed to AddGlobalTestEnvironment while the program's globals are set up.
// GoogleTest owns it from then on, so it must not be deleted here.
class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeStoreBlobs();
    InitializeAccess();
    InitializeSession();
    // The plug-in units come last, when the layers they use are running. A new layer belongs
    // before these three calls.
    RegisterDPLogin();
    RegisterDPBlobStore();
    RegisterDPUsers();
  }
  void TearDown() override {
    // Exactly the reverse of SetUp: what was started last goes first, so that no unit loses a
    // layer beneath it while still registered. A line added to one method needs its counterpart at
    // the mirrored place in the other.
    UnregisterDPUsers();
    UnregisterDPBlobStore();
    UnregisterDPLogin();
    FinalizeSession();
    FinalizeAccess();
    FinalizeStoreBlobs();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
}  // namespace zn
