// The propagation wave over the test model: changes reaching dependents, the change test,
// the traps and the wave's bound, calculation, reverse writes and parameter values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::Seen;

class PropagationTest : public test::WaveTest {};

TEST_F(PropagationTest, AChangeReachesEveryDependentOnce) {
  TAttr& a = Attr("A");
  TAttr& s1 = Attr("S1", 1);
  TAttr& s2 = Attr("S2", 1);
  TAttr& t = Attr("T", 1);
  Connect(a, s1);
  Connect(s1, s2);
  Connect(a, t);
  Install();
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Set(object, a, 5));
  EXPECT_EQ(Get(object, a), 5);
  EXPECT_EQ(Get(object, s1), 5);
  EXPECT_EQ(Get(object, s2), 5);
  EXPECT_EQ(Get(object, t), 5);
  EXPECT_TRUE(Set(object, a, 7));
  EXPECT_EQ(Get(object, s2), 7);
  EXPECT_EQ(Get(object, t), 7);
  EXPECT_EQ(a.ModifyCount(), 2);
  EXPECT_EQ(a.ApplyCount(), 2);

  // The same value again: nothing propagates and the flag stays false.
  Seen().clear();
  EXPECT_FALSE(Set(object, a, 7));
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(a.ModifyCount(), 3);
  EXPECT_EQ(a.ApplyCount(), 2);
  Engine().EndModify(true);
}

}  // namespace
}  // namespace zn
