// The engine program's layers as it starts them: its root script context holds every
// script unit, in the root table's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "script/FuncDecl.h"
#include "script/values/ScriptRun.h"
#include "zenbar/EngineLayers.h"

namespace zn {
namespace {

// The layers start once for the suite, not once per test; the tests only read the root context, so
// they can run in any order. The foundation has to be up before the layers and end after them.
class EngineLayersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeFoundation();
    InitializeEngineLayers();
  }
  static void TearDownTestSuite() {
    FinalizeEngineLayers();
    FinalizeFoundation();
  }
};

// Compares the whole list, so a missing, added or moved unit fails. A new script unit needs its
// name at its place here.
TEST_F(EngineLayersTest, TheRootContextHoldsEveryUnit) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  TStringList units;
  manager->ListUnits(units);
  std::vector<std::string> names;
  for (int i = 0; i < units.Count(); ++i) names.emplace_back(units[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"SYSTEM", "STR", "DB", "OM", "LIST", "DEBUG", "REGEXP", "FILE", "DS",
                                             "DIALOGS", "FR", "SHTRIHMFRK", "MAIL", "SHMEM", "DATE", "EXTERNALDB", "DBTRASH",
                                             "ERRORS", "LONGJOB", "STRPARSER", "CPMORION", "MATH", "XML",
                                             "EAN13", "DSCL"}));
}

// Looks units up by name instead of by position. The lower-case "dialogs" and "dscl" must find the
// units listed as "DIALOGS" and "DSCL", so Find has to ignore letter case.
TEST_F(EngineLayersTest, TheDeviceUnitsAreThere) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  for (const char* unit : {"FR", "SHTRIHMFRK", "CPMORION"}) EXPECT_NE(manager->Find(unit), nullptr) << unit;
  for (const char* unit : {"dialogs", "dscl"}) EXPECT_NE(manager->Find(unit), nullptr) << unit;
}

}  // namespace
}  // namespace zn
