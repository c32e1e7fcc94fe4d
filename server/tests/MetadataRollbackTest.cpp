// A refused metadata change on a server, whose data start binds no keeper: the change is
// undone all the same, and the access object's entities that were held across it find
// their records again in the restored declaration, or refuse with a clear error when the
// change had made them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/tests/ServerFixture.h"

namespace zn::test {
namespace {

class MetadataRollbackTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    PrepareStore();
    DataStarter()->Start(dsmServer, 0, 3);
    OMGlobal()->Open(TOMGlobal::omServer, "");
  }
  void TearDown() override {
    OMGlobal()->Close();
    ServerFolderTest::TearDown();
  }
  static TOMGlobal& Global() { return *OMGlobal(); }
  static TMetaConstructor& Constructor() { return *GetMetaConstructor(); }
  // A class under the users' class, made in the open change; answers its IDT.
  int32_t MakeClass(std::string_view name) {
    return Constructor().NewTypeDecl(name, tkClass, userClassIdt_)->IDT;
  }
};

TEST_F(MetadataRollbackTest, ARefusedChangeIsUndoneAndHeldEntitiesAreFoundAgainOrRefused) {
  ASSERT_EQ(Constructor().GetKeeper(), nullptr) << "a server keeps its metadata in its data";
  const int32_t typeCount = GetCurrentDeclaration()->Types().Count();
  const uint64_t serialBefore = GetCurrentDeclaration()->Serial();
  std::shared_ptr<TOMType> users = Global().GetType(userClassIdt_);
  std::shared_ptr<TOMType> super = Global().GetType(30);
  ASSERT_TRUE(users && super);
  std::shared_ptr<TOMAttr> usersAttr;
  ASSERT_TRUE(users->NextAttr(usersAttr));
  const std::string usersName = users->Decl()->Name;
  const std::string attrName = usersAttr->Decl()->Name;
  const int32_t superAttrs = super->AttrCount();

  // The change makes a class, which gets its list in the superclass, and then fails.
  std::shared_ptr<TOMType> made;
  std::shared_ptr<TOMAttr> madeList;
  try {
    Global().BeginMetaChange();
    made = Global().GetType(MakeClass("Временный"_cp));
    madeList = super->GetAttr(super->AttrCount());
    ASSERT_TRUE(made && madeList);
    EXPECT_EQ(super->AttrCount(), superAttrs + 1);
    RaiseError("отказ изменения"_cp);
  } catch (const EZnException&) {
    Global().CancelMetaChange();
  }

  // The server's declaration is the one before the change, for the engine as well.
  TDeclaration* restored = GetCurrentDeclaration();
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(restored->Serial(), serialBefore) << "the edited declaration was replaced";
  EXPECT_EQ(restored->Types().Count(), typeCount);
  EXPECT_EQ(restored->Types().FindByName("Временный"_cp), nullptr);
  EXPECT_EQ(GlobalTransactionEngine()->GetDeclaration(), restored);

  // Held across the rollback: the entities of records that are still there read them
  // from the restored declaration.
  EXPECT_EQ(users->Decl(), restored->GetType(userClassIdt_));
  EXPECT_EQ(users->Decl()->Name, usersName);
  EXPECT_EQ(usersAttr->Decl(), restored->GetType(userClassIdt_)->Attrs()->GetAttr(usersAttr->Id));
  EXPECT_EQ(usersAttr->Decl()->Name, attrName);
  EXPECT_EQ(super->AttrCount(), superAttrs);
  EXPECT_FALSE(users->IsDeleted());
  // Those of records the change had made are gone.
  EXPECT_TRUE(made->IsDeleted());
  EXPECT_TRUE(madeList->IsDeleted());
  EXPECT_EQ(ErrorOf([&] { made->Decl(); }),
            Format("Тип IDT=%d отсутствует в текущих метаданных"_cp, {made->Id}));
  EXPECT_EQ(ErrorOf([&] { madeList->GetText(); }),
            Format("Атрибут IDA=%d типа IDT=30 отсутствует в текущих метаданных"_cp,
                   {madeList->Id}));

  // The restored declaration takes the next change.
  Global().BeginMetaChange();
  const int32_t kept = MakeClass("Постоянный"_cp);
  Global().EndMetaChange();
  EXPECT_EQ(GetCurrentDeclaration()->Types().Count(), typeCount + 1);
  EXPECT_EQ(Global().GetType(kept)->Decl()->Name, "Постоянный"_cp);
  EXPECT_EQ(super->AttrCount(), superAttrs + 1);
}

}  // namespace
}  // namespace zn::test
