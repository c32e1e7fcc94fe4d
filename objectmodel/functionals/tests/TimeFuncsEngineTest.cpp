// The time functionals driven by the data engine: a shift written back into its source.
#include <gtest/gtest.h>

#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Over the real registry: the shift is incoming 54.
using TimeEngineTest = test::RegistryWaveTest;

TEST_F(TimeEngineTest, AShiftWrittenBackChangesItsValueSource) {
  TAttr& value = Attr("A");
  TAttr& hours = Attr("H");
  TAttr& shifted = Attr("R", 54);
  Feed(value, shifted, 1, true);
  Feed(hours, shifted, 5);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, value, 5);
  Set(object, hours, 2);
  EXPECT_EQ(Get(object, shifted), 205);
  Set(object, shifted, 508);
  EXPECT_EQ(Get(object, value), 308);
  EXPECT_EQ(Get(object, shifted), 508);
}

}  // namespace
}  // namespace zn
