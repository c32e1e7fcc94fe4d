// The self-tests run with the layers of the data side started as a program starts them,
// and the test units registered in their order.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/plugins/uAutoTestList.h"
#include "shell/plugins/uAutoTest_GroupingByKey.h"
#include "shell/plugins/uAutoTest_GroupingByRef.h"
#include "shell/plugins/uAutoTest_GroupingByRefKeyIsArray.h"
#include "shell/plugins/uAutoTest_GroupingByRefTransportIsArray.h"
#include "shell/plugins/uAutoTest_GroupingOfDouble.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn {
namespace {

// The initializer of gEnvironment below registers an instance during static initialization.
// Googletest then owns and deletes it, and calls SetUp once before the first test and TearDown
// once after the last, so the tests share a single start of the layers.
class SelfTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeFunctionals();
    InitializeStoreBlobs();
    InitializeScript();
    InitializeAccess();
    InitializeSession();
    // The units are registered once the layers are up. Their order fixes their places in the test
    // list, which other tests address by index: grouping by key is 0, grouping of double is 4. A
    // new unit put in between would shift those indexes.
    RegisterAutoTestList();
    RegisterAutoTestGroupingByKey();
    RegisterAutoTestGroupingByRef();
    RegisterAutoTestGroupingByRefKeyIsArray();
    RegisterAutoTestGroupingByRefTransportIsArray();
    RegisterAutoTestGroupingOfDouble();
  }
  // Undoes SetUp in exactly the reverse order, so no layer is finalized before those started after
  // it. A layer added to SetUp needs its counterpart at the mirrored place here.
  void TearDown() override {
    UnregisterAutoTestGroupingOfDouble();
    UnregisterAutoTestGroupingByRefTransportIsArray();
    UnregisterAutoTestGroupingByRefKeyIsArray();
    UnregisterAutoTestGroupingByRef();
    UnregisterAutoTestGroupingByKey();
    UnregisterAutoTestList();
    FinalizeSession();
    FinalizeAccess();
    FinalizeScript();
    FinalizeStoreBlobs();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SelfTestEnvironment);

}  // namespace
}  // namespace zn
