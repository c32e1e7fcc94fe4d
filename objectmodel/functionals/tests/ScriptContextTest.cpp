// The context of a script functional's run and what it holds of the thread's session:
// a reference to the session's shared script memory, without owning it, so that a script
// can leave a value there for a later script of the same session; a thread without a
// session context has none. The units are a builder of the test's, which adds none.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Signals.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "script/values/ScriptValues.h"

namespace zn::test {
namespace {

class ScriptContextTest : public RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    SetScriptUnitsBuilder([](TContext&, const TDeclaration*) {});
  }
  void TearDown() override {
    SetScriptUnitsBuilder(nullptr);
    RegistryWaveTest::TearDown();
  }
  static TObject* SharedMemoryOf(const TContext& context) {
    return RefObjOf(dynamic_cast<TRefObjCustom*>(context.FindValue("funcs/shmem/ctx")));
  }
};

TEST_F(ScriptContextTest, ARunFindsTheSharedMemoryOfItsSession) {
  EXPECT_EQ(CreateScriptContext(nullptr)->FindValue("funcs/shmem/ctx"), nullptr) << "no session";
  Read([&] {
    TContext& memory = Context().ScriptContext();
    memory.SetValue("vars/X", std::make_unique<TObject>(), true);
    for (int run = 0; run < 2; ++run) {
      std::unique_ptr<TContext> context = CreateScriptContext(nullptr);
      ASSERT_NE(context->FindValue("funcs/shmem/ctx"), nullptr) << run;
      EXPECT_EQ(SharedMemoryOf(*context), &memory) << run;
    }
    // The runs' contexts are gone; the session's memory and what it holds are not.
    EXPECT_NE(memory.FindValue("vars/X"), nullptr);
  });
}

}  // namespace
}  // namespace zn::test
