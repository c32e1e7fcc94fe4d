// The access layer's start-up gives the DB script unit its recalculation and keyed-list
// read.
#include <gtest/gtest.h>

#include <memory>

#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/access/omDObjValues.h"
#include "script/db/DBServices.h"

namespace zn::test {
namespace {

using ScriptDBServicesTest = AccessTest;

TEST_F(ScriptDBServicesTest, TheStartUpInstallsTheKeyReadAndTheRecalculation) {
  TDBAccessServices* services = DBAccessServices();
  ASSERT_NE(services, nullptr);
  // The object is made, read and recalculated inside one modify transaction. The pointer check
  // stands before it, so a missing service ends the test with no transaction open.
  Engine().BeginModify(0, false, 0.0);
  const uint32_t ido = NewThing([&](TStructValImpl& o) {
    // The list is changed in the fetched node and then written back to the attribute under the key
    // 3.
    std::unique_ptr<TCustomVal> node = o.GetAttrVal(kTags, 0);
    auto& tags = dynamic_cast<TListVal&>(*node);
    tags.Add(TAtomFloat::CreateValue(3).get(), TAtomString::CreateValue("c").get());
    o.WriteValue(kTags, 0, &tags);
  });
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
  EXPECT_EQ(services->GetListValueByKey(*object, kTags, 0, *TAtomFloat::CreateValue(3))->GetAsString(), "c");
  // A key that is not in the list, here 9, gives a null pointer instead of an error.
  EXPECT_EQ(services->GetListValueByKey(*object, kTags, 0, *TAtomFloat::CreateValue(9)), nullptr);
  services->RecalcObjectAttr(*TAtomDataAddr::CreateIdo(ido), *MakeAttrPath({kCalc}, {0}));
  // The calculated attribute yields the object's own id, so the expected number shows that the
  // recalculation ran for this object.
  EXPECT_EQ(GetObjFloat(ido, kCalc, 0), ido);
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn::test
