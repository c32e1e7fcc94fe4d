// A new object made on the fixture's client source: the create starts and the source
// reads the new object back.
#include <gtest/gtest.h>

#include <string>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

TEST_F(AttrPartTest, ACreateOnTheSourceReadsTheNewObjectBack) {
  TDPAttr& part = Part(Addr(*name_));
  EXPECT_EQ(ErrorOf([&] { source_->BeginModify(kDSModifyCreate, nullptr, false); }), "<no error>");
  EXPECT_TRUE(source_->IsModifying());
  EXPECT_EQ(ErrorOf([&] { source_->Requery(false); }), "<no error>");
  EXPECT_EQ(Shown(part), "");
}

}  // namespace
}  // namespace zn::test
