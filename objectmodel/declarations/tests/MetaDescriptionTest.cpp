// The property catalogues of types and attributes and the settings file that overrides
// their propagation modes.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaDescription.h"
#include "store/local/IndexKeeper.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ErrorOfClass;

using TModes = std::vector<std::pair<int, int>>;

// Collects the two modes of each property for comparison as a whole. Properties count from 1 and
// the vector from 0, so property n is found at index n - 1.
TModes ModesOf(const TMeta& meta) {
  TModes modes;
  for (int32_t n = 1; n <= meta.Count(); ++n)
    modes.emplace_back(meta.GetProp(n)->GetMode(0), meta.GetProp(n)->GetMode(1));
  return modes;
}

std::vector<std::string> NamesOf(const TMeta& meta) {
  std::vector<std::string> names;
  for (int32_t n = 1; n <= meta.Count(); ++n) names.push_back(meta.GetProp(n)->Name);
  return names;
}

// Pins the order of both catalogues. The settings file addresses a property only by its place in
// the list, so inserting or moving one would silently apply existing settings to another property.
TEST(MetaDescriptionTest, TheCataloguesKeepTheOrderTheSettingsFileCountsIn) {
  TPropMan man;
  EXPECT_EQ(NamesOf(man.MetaType()),
            (std::vector<std::string>{"name", "kind", "Exactness", "Ancestors", "PriorAnc", "Attrs",
                                      "Icon", "NameAttr", "FormCreate", "FormModify", "FormList",
                                      "FormSelect", "IOMask", "Task", "Resources", "GUID",
                                      "PrimaryAttr"}));
  EXPECT_EQ(NamesOf(man.MetaAttribute()),
            (std::vector<std::string>{
                "Name",       "Physic",       "AType",        "Exactness",  "isDynamic",
                "isAutoFill", "isLateFill",   "InitFunc",     "CalcFunc",   "LimitFunc",
                "ElementCount", "ElementNames", "KeyType",    "KeyComplex", "KeyEtn",
                "KeyUnique",  "Sockets",      "X1",           "VTL_LEGAL",  "VTL_TABOO",
                "DelTrigger", "RstrDelTrgr",  "RstrLackTrgr", "IOMask",     "Store",
                "EVisibility", "isObjHEntry", "isHidden",     "GUID"}));
  // Mode 0 first, as the settings file stores them.
  EXPECT_EQ(man.MetaType().Exactness->GetMode(0), 1);
  EXPECT_EQ(man.MetaType().Exactness->GetMode(1), 3);
  // Index 15 is property 16 of the type list, GUID in the order checked above.
  EXPECT_EQ(ModesOf(man.MetaType())[15], std::make_pair(2, 2)) << "GUID";
  EXPECT_EQ(man.MetaAttribute().Physic->GetMode(0), 1);
  EXPECT_EQ(man.MetaAttribute().Physic->GetMode(1), 1);
  EXPECT_EQ(man.MetaAttribute().Name->Caption, "имя"_cp);
  EXPECT_EQ(man.MetaAttribute().VTL_TABOO->Caption, "информирование ... запрещенные типы "_cp);
  EXPECT_EQ(man.MetaAttribute().X1->Caption, "X1");
  // Modes exist for indexes 0 and 1 only; the next one raises instead of returning a default.
  EXPECT_EQ(ErrorOf([&] { man.MetaType().name->GetMode(2); }), "CASE OUT OF RANGE: Index");
}

// Lets each test use its own temporary folder as the program's start folder, so a settings file
// named without a path is looked up there.
class PropSettingsTest : public test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The old folder is saved before the change, and TearDown returns to it before the base class
    // cleans up, so the process is not left standing in the temporary folder.
    oldDir_ = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
  }
  void TearDown() override {
    SetCurrentDir(oldDir_);
    // The start folder is remembered separately from the current one and has to be refreshed after
    // each change, here as in SetUp.
    RememberStartDir();
    TempFolder::TearDown();
  }
  // The settings file with value v of element n of list l for each (l, n, v, value).
  void WriteSettings(const std::vector<std::tuple<int32_t, int32_t, int32_t, TKeeperValue>>& values,
                     const std::string& name = "PropsReductionSettings.xml") {
    std::unique_ptr<TContainerIndexKeeper> k = CreateEmptyKeeper();
    // A plain value at a place where a list could stand. In tests that write nothing to list 1 it
    // stays, and loading has to pass over it.
    k->WriteValue(1, "not a list");
    for (const auto& [list, n, p, value] : values) {
      // Each value is written inside its own opened child, which is closed again before the next
      // one; the file is then saved from the top level.
      k->OpenChild(list, n);
      k->WriteValue(p, value);
      k->CloseChild();
    }
    k->SaveToFile(Path(name));
  }

  std::string oldDir_;
};

TEST_F(PropSettingsTest, TheSettingsFileChangesOnlyTheModesItHolds) {
  const TPropMan defaults;
  {
    TPropMan man;
    man.LoadSettings();  // no file
    EXPECT_EQ(ModesOf(man.MetaType()), ModesOf(defaults.MetaType()));
    EXPECT_EQ(ModesOf(man.MetaAttribute()), ModesOf(defaults.MetaAttribute()));
  }
  WriteSettings({});  // no lists at all
  {
    TPropMan man;
    man.LoadSettings();
    EXPECT_EQ(ModesOf(man.MetaType()), ModesOf(defaults.MetaType()));
    EXPECT_EQ(ModesOf(man.MetaAttribute()), ModesOf(defaults.MetaAttribute()));
  }
  // List 2 holds the attribute properties, and element 1 is Name. Values 1 and 2 are modes 0 and
  // 1, hence the expected pair {3, 1} at index 0.
  WriteSettings({{2, 1, 1, TKeeperValue(3)}, {2, 1, 2, TKeeperValue(1)}});
  TPropMan man;
  man.LoadSettings("");
  TModes expected = ModesOf(defaults.MetaAttribute());
  expected[0] = {3, 1};
  EXPECT_EQ(ModesOf(man.MetaAttribute()), expected);
  EXPECT_EQ(ModesOf(man.MetaType()), ModesOf(defaults.MetaType()));

  // Element 3 of the type list with mode 1 only: elements 1 and 2 are empty.
  WriteSettings({{1, 3, 2, TKeeperValue(0)}}, "other.zno");
  TPropMan other;
  other.LoadSettings("other.zno");
  expected = ModesOf(defaults.MetaType());
  // Exactness has the default modes 1 and 3. Value 2 replaces mode 1 with 0 and mode 0 is absent
  // from the file, so the pair becomes {1, 0}.
  expected[2] = {1, 0};
  EXPECT_EQ(ModesOf(other.MetaType()), expected);
}

TEST_F(PropSettingsTest, AModeThatIsNoIntegerRaisesAndTheElementIsLeft) {
  WriteSettings({{1, 1, 1, TKeeperValue(true)}});
  // The file is loaded into a keeper owned by the test, which makes it possible to see that the
  // element opened during reading is closed again although the conversion raised.
  std::unique_ptr<TContainerIndexKeeper> k = CreateEmptyKeeper();
  k->LoadFromFile(Path("PropsReductionSettings.xml"));
  TPropMan man;
  EXPECT_EQ(ErrorOfClass<EConvertError>([&] { man.ApplySettings(*k); }),
            "Could not convert variant of type (Boolean) into type (Integer)");
  EXPECT_FALSE(k->IsChildOpen());
  EXPECT_EQ(ErrorOfClass<EConvertError>([&] { man.LoadSettings(); }),
            "Could not convert variant of type (Boolean) into type (Integer)");
}

}  // namespace
}  // namespace zn
