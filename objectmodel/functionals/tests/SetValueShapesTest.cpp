// Values set through the default outgoing functional into attributes whose node is not
// a plain atom of an atomic type: one element of an array, and external data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/ValuePhysic.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn::test {
namespace {

class SetValueShapesTest : public RegistryWaveTest {};

// Each element is written through the same attribute and object, with the element number as the
// last argument, so only that number keeps the three values apart.
TEST_F(SetValueShapesTest, EachArrayElementIsSetOnItsOwn) {
  TAttr& array = *AddAttr(*type_, "Arr", number_, MakePhysics(true, 0, false, false));
  array.ElementCount = 3;
  Install();
  TStructValImpl& object = Begin();
  for (int32_t n = 1; n <= 3; ++n) {
    // The flag is reset for each element, so a true left by the previous write cannot satisfy the
    // check.
    bool changed = false;
    const std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(n * 10);
    Data().SetValue(object, array, &changed, 0, 0, nullptr, atom.get(), n);
    EXPECT_TRUE(changed) << n;
  }
  // Reading starts only after the third write. Elements 1, 2 and 3 must then hold 10, 20 and 30,
  // so a write that spilled into a neighbour shows up here.
  for (int32_t n = 1; n <= 3; ++n)
    EXPECT_EQ(Num(object.GetAttrVal(array.IDA, n).get()), n * 10) << n;
}

TEST_F(SetValueShapesTest, ExternalDataIsHeldInAnAtom) {
  TDeclaration& decl = *declaration_;
  TType* external = AddType(decl, "Внешние"_cp, tkExternal, {2});
  external->SetAtomClass(&TAtomExternal::StaticClass());
  TAttr& blob = *AddAttr(*type_, "Blob", external);
  Install();
  TStructValImpl& object = Begin();
  TAtomExternal atom;
  atom.LoadData("abc", 3);
  // Element 0 stands for an attribute that is no array, and the changed flag may be null when the
  // caller does not need it.
  Data().SetValue(object, blob, nullptr, 0, 0, nullptr, &atom, 0);
  const std::unique_ptr<TCustomVal> read = object.GetAttrVal(blob.IDA, 0);
  const auto* held = dynamic_cast<const TAtomExternal*>(GetAtomOfOrNil(read.get()));
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->GetSize(), 3);
  EXPECT_EQ(std::string(static_cast<const char*>(held->GetData()), 3), "abc");
}

}  // namespace
}  // namespace zn::test
