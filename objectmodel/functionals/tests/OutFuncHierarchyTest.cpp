// The value at the top of an object hierarchy, read by the data engine over linked
// objects: the top's value, the object's own value without hierarchy, and a cyclic link
// refused instead of climbed for ever.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

class OutFuncHierarchyTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    up_ = test::AddAttr(*type_, "Up", type_, PhysOuter);
    n_ = &Attr("N");
    Install();
    Engine().BeginModify(0, false, 0.0);
  }
  uint32_t New(long double value) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*type_, 0);
    Set(*object, *n_, value);
    return object->GetIdo();
  }
  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  void Link(uint32_t from, uint32_t to) {
    Obj(from)->WriteValue(up_->IDA, 0, TAtomValImpl::Create(TAtomDataAddr::CreateIdo(to), type_).get());
  }
  // N read at the object through the functional.
  long double Read(uint32_t ido) {
    std::unique_ptr<TFuncEx> made = FunctionalRegistry()->CreateFuncByName(fkOutgoing, "TOutFunc_ObjHierTopVal");
    auto& func = dynamic_cast<TOutgoingFunc&>(*made);
    std::unique_ptr<TStructValImpl> object = Obj(ido);
    std::unique_ptr<TCustomVal> stored = object->GetAttrVal(n_->IDA, 0);
    TWavePnt point(object.get(), ifkNone, 0, n_->IDA);
    TOutCallRec call;
    call.Point = &point;
    call.Value = stored.get();
    std::unique_ptr<TOutResult> result = func.Calculate(call);
    return test::Num(result != nullptr ? TValRef::GetVal(result->Value.get()) : nullptr);
  }

  TAttr* up_ = nullptr;
  TAttr* n_ = nullptr;
};

TEST_F(OutFuncHierarchyTest, ReadsTheTopOfTheHierarchyAndRefusesACycle) {
  const uint32_t top = New(1);
  const uint32_t middle = New(2);
  const uint32_t low = New(3);
  // Without a hierarchy every object gives its own value.
  EXPECT_EQ(Read(low), 3);

  type_->ObjHierAttr = up_;
  Link(middle, top);
  Link(low, middle);
  EXPECT_EQ(Read(low), 1);
  EXPECT_EQ(Read(middle), 1);
  EXPECT_EQ(Read(top), 1);

  Link(top, low);
  try {
    Read(middle);
    ADD_FAILURE() << "a cyclic hierarchy was climbed";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Attr(), up_);
    ASSERT_NE(e.Object(), nullptr);
    const std::string message = Cp1251ToUtf8(e.Message());
    EXPECT_EQ(message.rfind("Циклическая ссылка в объектной иерархии: объект [", 0), 0u) << message;
    EXPECT_NE(message.find("] встречен повторно по атрибуту [Up]"), std::string::npos) << message;
  }
  type_->ObjHierAttr = nullptr;
}

}  // namespace
}  // namespace zn
