#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/library/FunctionRootContext.h"
#include "script/values/ScriptRun.h"

namespace zn {
namespace {

class TStubUnit : public TFuncUnitCustom {
 public:
  TStubUnit() : TFuncUnitCustom("Ean13") {}

 protected:
  void RegisterFunctions(TContext&) override {}
};

std::unique_ptr<TFuncUnitCustom> CreateStub() {
  return std::make_unique<TStubUnit>();
}

// The script language is started by the tests' main; the library's units are not
// registered here, so the root holds SYSTEM and the test's own unit only.
class FunctionRootContextTest : public testing::Test {
 protected:
  void TearDown() override {
    FreeRootContext();
    SetRootUnitSlot(TRootUnitSlot::Ean13, nullptr);
  }
};

TEST_F(FunctionRootContextTest, TheRootHoldsTheUnitsAndSeesSystem) {
  SetRootUnitSlot(TRootUnitSlot::Ean13, &CreateStub);
  InitRootScriptContext();
  TContext* root = GetRootContext();
  ASSERT_NE(root, nullptr);
  TFuncUnitMan* manager = GetUnitManager(*root);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->ThreadSafe());
  TStringList units;
  manager->ListUnits(units);
  ASSERT_EQ(units.Count(), 2);
  // In the slots' order, which is the order of the listing.
  EXPECT_EQ(units[0], "SYSTEM");
  EXPECT_EQ(units[1], "EAN13");
  EXPECT_NE(manager->Find("ean13"), nullptr);
  EXPECT_TRUE(manager->Find("SYSTEM")->ThreadSafe());
  ASSERT_EQ(root->ParentCount(), 1);
  EXPECT_EQ(root->GetParent(0), &manager->Find("SYSTEM")->GetContext());
  EXPECT_TRUE(root->ReadOnly());

  TContext child(root);
  EXPECT_NE(FindFunctionDecl(child, "ADD"), nullptr);
  EXPECT_EQ(FindFunctionDecl(child, "ADD"), FindFunctionDecl(child, "SYSTEM::ADD"));
  TValueRef tree(ParseScript(child, "SYSTEM::ADD(A: 2, B: 3)"));
  TContext run(root);
  TValueRef result(RunScriptValue(run, *tree.Get(), ""));
  EXPECT_EQ(ValueInfoText(result.Get()), "5");
  // Straight on the shared root nothing may be written.
  EXPECT_THROW(TValueRef(ParseScript(*root, "1")), EScript);
}

TEST_F(FunctionRootContextTest, ASecondSetUpFailsAndKeepsTheFirstRoot) {
  InitRootScriptContext();
  TContext* first = GetRootContext();
  try {
    InitRootScriptContext();
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.Message()), "Корневой контекст уже проинициализирован");
  }
  EXPECT_EQ(GetRootContext(), first);
}

}  // namespace
}  // namespace zn
