// The grouping self-tests run on a prepared store: each returns true and leaves the model
// and the store as it found them; a spoiled grouping makes the check fail, and a failed
// run leaves no class of its own behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/web/tests/WebFixture.h"
#include "shell/plugins/uAutoTestList.h"

namespace zn::test {
namespace {

using TTypeRow = std::tuple<int32_t, std::string, std::string>;

class SelfTestsTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    folder_ = std::make_unique<TWebFolder>("");
    folder_->Start();
    SetAutoTestSeed(20070601);
  }
  void TearDown() override {
    SetAutoTestHooks({});
    folder_.reset();
    SysLogTest::TearDown();
  }

  // The live types with their names and GUIDs.
  static std::vector<TTypeRow> LiveTypes() {
    std::vector<TTypeRow> rows;
    TType* type = nullptr;
    while (GetCurrentDeclaration()->NextType(type)) rows.emplace_back(type->IDT, type->Name, type->GUID);
    return rows;
  }
  // The objects of every class listed on the super object.
  static int32_t ObjectCount() {
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginRead(0, 0);
    int32_t count = 0;
    try {
      TType* type = nullptr;
      while (GetCurrentDeclaration()->NextType(type)) {
        const std::unique_ptr<TCustomVal> list = TypeObjectList(*type);
        if (auto* l = dynamic_cast<TListVal*>(list.get())) count += l->Count();
      }
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return count;
  }
  static bool HasTestClass() {
    for (const char* name : {"A", "B", "C", "D"})
      if (GetCurrentDeclaration()->Types().FindByName(name) != nullptr) return true;
    return false;
  }
  static std::unique_ptr<TOMAutoTestCustom> Make(std::size_t n) {
    std::unique_ptr<TOMAutoTestCustom> test = AutoTestList().at(n).Create();
    test->SetMetaConstructor(GetMetaConstructor());
    return test;
  }

  std::unique_ptr<TWebFolder> folder_;
};

TEST_F(SelfTestsTest, TheListHoldsTheTestsInTheirOrderWithTheirCaptions) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TOMAutoTestGroupingByKey", "Группировка по ключу"_cp},
  };
  ASSERT_EQ(AutoTestList().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(AutoTestList()[i].ClassName, expected[i].first);
    std::unique_ptr<TOMAutoTestCustom> test = AutoTestList()[i].Create();
    EXPECT_EQ(test->GetCaption(), expected[i].second);
    EXPECT_EQ(test->GetDescription(), expected[i].second);
    EXPECT_EQ(test->GetDeclaration(), nullptr) << "no constructor given yet";
    EXPECT_TRUE(test->CheckBefore(nullptr));
    EXPECT_TRUE(test->CheckAfter(nullptr));
  }
}

// A failure between the data step and the check (the hook raises) rolls the modify
// transaction back, deletes the classes of the model, and passes the first error on.
TEST_F(SelfTestsTest, AFailedRunRollsBackAndLeavesNoClass) {
  const std::vector<TTypeRow> types = LiveTypes();
  const int32_t objects = ObjectCount();
  TAutoTestState seen;
  SetAutoTestHooks({[&](const TAutoTestState& s) {
    seen = s;
    RaiseError("сбой между данными и проверкой"_cp);
  }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(0);
  std::string error;
  try {
    test->Run(nullptr);
  } catch (const EZnException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "сбой между данными и проверкой"_cp);
  EXPECT_EQ(seen.Elements.size(), 270u) << "the data step made its elements";
  EXPECT_EQ(seen.Owners.size(), 10u);
  EXPECT_NE(seen.A, 0);
  EXPECT_FALSE(HasTestClass());
  EXPECT_EQ(LiveTypes(), types);
  EXPECT_EQ(ObjectCount(), objects) << "the modify transaction was rolled back";
}

}  // namespace
}  // namespace zn::test
