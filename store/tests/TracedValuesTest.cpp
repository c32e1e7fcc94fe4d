// Traced values: the text of a group, removal, refreshing a tree, and the root group.
#include "store/local/TracedValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "store/Store.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

// A value that mirrors a live counter: Refresh copies the counter in.
class Mirror : public TIntegerTracedValue {
 public:
  Mirror(std::string_view name, const int32_t& source)
      : TIntegerTracedValue(name, 0), source_(source) {}
  void Refresh() override { Value = source_; }

 private:
  const int32_t& source_;
};

TEST(TracedValues, GroupTextIsNameAndTextPerLine) {
  TTracedValueGroup group("g");
  std::string text = "x";
  group.GetText(text);
  EXPECT_EQ(text, "");
  group.AddInteger("A", 1);
  TIntegerTracedValue* b = group.AddInteger("B", 20);
  group.GetText(text);
  EXPECT_EQ(text, "A1\r\nB20\r\n");

  group.Remove(nullptr);
  EXPECT_EQ(group.Count(), 2);
  TIntegerTracedValue stranger("C", 3);
  group.Remove(&stranger);
  EXPECT_EQ(group.Count(), 2);
  group.Remove(b);
  EXPECT_EQ(group.Count(), 1);
  group.GetText(text);
  EXPECT_EQ(text, "A1\r\n");

  std::string name;
  group.Items(1).GetName(name);
  EXPECT_EQ(name, "A");
  EXPECT_THROW(group.Items(2), EListError);
  EXPECT_THROW(group.Items(0), EListError);
}

TEST(TracedValues, RefreshReachesEveryNestedGroup) {
  int32_t live = 7;
  TTracedValueGroup root("root");
  auto inner = std::make_unique<TTracedValueGroup>("inner");
  inner->Add(std::make_unique<Mirror>("m", live));
  root.Add(std::move(inner));
  root.AddInteger("n", 1);

  std::string text;
  root.GetText(text);
  EXPECT_EQ(text, "innerm0\r\n\r\nn1\r\n");
  root.Refresh();
  root.GetText(text);
  EXPECT_EQ(text, "innerm7\r\n\r\nn1\r\n");
}

// The root group is made by the store's start-up and freed by its finalisation.
class TracedRoot : public ::testing::Test {
 protected:
  void SetUp() override { InitializeStore(); }
  void TearDown() override { FinalizeStore(); }
};

TEST_F(TracedRoot, TheRootGroupLivesWithTheStore) {
  TTracedValueGroup& root = GlobalTracedGroup();
  std::string name;
  root.GetName(name);
  EXPECT_EQ(name, "Глобальная группа"_cp);
  TIntegerTracedValue* added = root.AddInteger("probe", 1);
  EXPECT_EQ(&root.Items(root.Count()), added);
  root.Remove(added);
}

}  // namespace
}  // namespace zn
