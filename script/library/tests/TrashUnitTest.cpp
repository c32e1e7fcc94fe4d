// The DBTRASH unit over a transaction engine on the memory store whose model has the
// recycle bin: counting, releasing from the front, a count of 0 that does not touch the
// bin, a negative count that empties it, and the error without a session context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// The superclass (30) with the bin "Корзина" at IDA 3 and the class "Doc"; the root
// object exists from the start.
class TrashUnitTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    TransactionActionList()->Register(TDisappearObj::StaticClass());
    auto decl = std::make_unique<TDeclaration>();
    AddStandardTypes(*decl);
    decl->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    TType* logic = decl->GetType(4);
    TType* number = decl->GetType(15);
    TType* super = decl->GetType(30);
    AddAttr(*super, "Класс"_cp, number);
    AddAttr(*super, "Удален"_cp, logic);
    AddAttr(*super, "Корзина"_cp, decl->GetType(29), 0x28)->GUID = metastd::kRecycleBinGUID;
    doc_ = AddType(*decl, "Doc", tkClass, {31});
    AddAttr(*doc_, "Класс"_cp, number);
    AddAttr(*doc_, "Удален"_cp, logic);
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
    Engine().BeginModify(0, false, 0.0);
    TStructValImpl::CreateNewObject(*super, kRootObjectIdo);
    Commit();
  }

  void Commit() {
    TTestAction action("commit", scratch_++, 1);
    action.Create = true;
    Context().ExecuteAction(action);
    Engine().EndModify(true);
  }
  // Deleted objects ido .. ido + count - 1 put into the bin.
  void PutDeleted(uint32_t ido, int32_t count) {
    TDObjTrash& bin = *Engine().DataEngine().Trash();
    bin.Open();
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*doc_, ido + static_cast<uint32_t>(i));
      dynamic_cast<HDSPServiceImpl&>(*object->Point()).RecordForWrite().SetFlag(kObjRecDeleted, 1);
      bin.Put(*object);
    }
    bin.Close();
  }
  std::string Of(const std::string& text) { return OutcomeIn(base_, "USE DBTRASH; " + text); }

  TLibraryRoot root_;
  TContext base_{GetRootContext()};
  TType* doc_ = nullptr;
  uint32_t scratch_ = 900;
};

TEST_F(TrashUnitTest, CountsAndReleasesFromTheFrontOfTheBin) {
  Engine().BeginModify(0, false, 0.0);
  PutDeleted(30, 2);
  EXPECT_EQ(Of("DBTRASH::OBJCOUNT()"), "result 2");
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: 0)"), "result 0");
  EXPECT_EQ(Of("DBTRASH::OBJCOUNT()"), "result 2");
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: 3)"), "result 2");
  EXPECT_EQ(Of("DBTRASH::OBJCOUNT()"), "result 0");
  PutDeleted(40, 3);
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: 1.4)"), "result 1");
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: -1)"), "result 2");
  EXPECT_EQ(Of("DBTRASH::OBJCOUNT()"), "result 0");
  Commit();
}

TEST_F(TrashUnitTest, WithoutASessionContextOnlyACountOfZeroAnswers) {
  ASSERT_EQ(CurrentSessionContext(), nullptr);
  const std::string internal = "EScript " + "Внутренняя ошибка скрипта"_cp;
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: 0)"), "result 0");
  EXPECT_EQ(Of("DBTRASH::RELEASE()"), "result 0");
  EXPECT_EQ(Of("DBTRASH::RELEASE(COUNT: 1)"), internal);
  EXPECT_EQ(Of("DBTRASH::OBJCOUNT()"), internal);
}

}  // namespace
}  // namespace zn::test
