// The access object's questions about stored objects and computed attributes, over the
// fixture's engine.
#include <gtest/gtest.h>

#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn {
namespace {

// An access object over the data engine's declaration.
class TEngineGlobal : public TOMGlobal {
 public:
  explicit TEngineGlobal(TDeclaration*& declaration) : declaration_(declaration) {}
  TDeclaration* GetDeclaration() const override { return declaration_; }

 private:
  TDeclaration*& declaration_;
};

class OMObjectQueriesTest : public test::AccessTest {
 protected:
  TEngineGlobal global_{decl_};
};

TEST_F(OMObjectQueriesTest, AnObjectsTypeIsItsStoredClass) {
  Modify([&] {
    const uint32_t thing = NewThing();
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(thing);
    EXPECT_EQ(global_.GetObjectTypeId(*address), thing_->IDT);
    std::shared_ptr<TOMType> type = global_.GetObjectType(*address);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Decl(), thing_);
    std::unique_ptr<TAtomDataAddr> root = TAtomDataAddr::CreateIdo(kRootObjectIdo);
    EXPECT_EQ(global_.GetObjectTypeId(*root), super_->IDT);
    // An object that was never made has no type to give.
    std::unique_ptr<TAtomDataAddr> missing = TAtomDataAddr::CreateIdo(thing + 100);
    EXPECT_THROW(global_.GetObjectTypeId(*missing), EZnException);
  });
}

TEST_F(OMObjectQueriesTest, AnAttributeIsComputedWhenASocketFeedsItsCalculation) {
  std::shared_ptr<TOMType> thing = global_.GetType(thing_->IDT);
  ASSERT_NE(thing, nullptr);
  std::shared_ptr<TOMAttr> calc = thing->GetAttr(test::kCalc);
  std::shared_ptr<TOMAttr> num = thing->GetAttr(test::kNum);
  ASSERT_TRUE(calc && num);
  // Without a session there is no engine to ask.
  EXPECT_EQ(test::ErrorOf([&] { (void)num->IsComputed(); }), "Нет контекста сессии"_cp);
  Read([&] {
    EXPECT_FALSE(num->IsComputed());
    // A calculate functional that no socket feeds computes nothing.
    EXPECT_FALSE(calc->IsComputed());
    TSocket* source = test::AddSocket(*calc->Decl());
    source->Kind = skMain;
    source->Vector = svIn;
    source->InFuncKind = ifkCalculate;
    EXPECT_TRUE(calc->IsComputed());
    // A socket bound to another element does not feed element 0 alone.
    source->Element = 2;
    EXPECT_FALSE(calc->IsComputed());
  });
}

}  // namespace
}  // namespace zn
