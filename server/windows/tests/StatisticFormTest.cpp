// The statistics window: the traced values as a tree that keeps its expanded and
// selected places across refreshes, its interval edit, its timer and its end.
#include "server/windows/StatisticForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/platform/Messages.h"
#include "server/windows/tests/ServerWindowsFixture.h"
#include "store/local/TracedValues.h"

namespace zn::testing {
namespace {

// A value that counts its refreshes into its text.
class TCountingValue : public TNamedTracedValue {
 public:
  using TNamedTracedValue::TNamedTracedValue;
  void GetText(std::string& text) const override { text = std::to_string(refreshes_); }
  void Refresh() override { ++refreshes_; }

 private:
  int32_t refreshes_ = 0;
};

class StatisticFormTest : public ServerWindowsTest {
 protected:
  void SetUp() override {
    ServerWindowsTest::SetUp();
    TTracedValueGroup& global = GlobalTracedGroup();
    group_ = static_cast<TTracedValueGroup*>(
        global.Add(std::make_unique<TTracedValueGroup>("Тестовая группа"_cp)));
    group_->AddInteger("a", 1);
    group_->AddInteger("b", 2);
    counter_ = static_cast<TCountingValue*>(global.Add(std::make_unique<TCountingValue>("Счёт"_cp)));
  }
  void TearDown() override {
    GlobalTracedGroup().Remove(group_);
    GlobalTracedGroup().Remove(counter_);
    ServerWindowsTest::TearDown();
  }
  // The texts of the tree in its order, children indented by two blanks.
  static void Texts(const TZnTreeItemList& list, const std::string& indent,
                    std::vector<std::string>& into) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TZnCustomTreeItem* item = list.GetItem(i);
      into.push_back(indent + static_cast<TZnTreeItem*>(item)->GetText().Text());
      if (item->ChildrenOrNil() != nullptr) Texts(*item->ChildrenOrNil(), indent + "  ", into);
    }
  }
  // The node of the text at the top level, nil when none.
  static TZnCustomTreeItem* TopNode(TfrmStatistic& form, std::string_view text) {
    TZnTreeItemList& roots = form.Tree().Items();
    for (int32_t i = 0; i < roots.Count(); ++i)
      if (static_cast<TZnTreeItem*>(roots.GetItem(i))->GetText().Text() == text)
        return roots.GetItem(i);
    return nullptr;
  }

  TTracedValueGroup* group_ = nullptr;
  TCountingValue* counter_ = nullptr;
};

TEST_F(StatisticFormTest, TheTreeShowsTheTracedValuesAndKeepsItsPlacesAcrossRefreshes) {
  auto* form = new TfrmStatistic();
  EXPECT_EQ(form->Caption(), "Статистика"_cp);
  form->Show();  // the first refresh
  const THeadlessBackend::TTopLevelState* top = Backend().TopLevelState(form->Handle());
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top->ExStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(top->Bounds.Left + top->Bounds.Right, 1280);
  std::vector<std::string> texts;
  Texts(form->Tree().Items(), "", texts);
  // The members of the global group before the test's come first.
  ASSERT_GE(texts.size(), 4u);
  const std::vector<std::string> tail(texts.end() - 4, texts.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"G: Тестовая группа"_cp, "  a: 1", "  b: 2",
                                            "Счёт: 1"_cp}));
  TZnCustomTreeItem* group = TopNode(*form, "G: Тестовая группа"_cp);
  ASSERT_NE(group, nullptr);
  group->SetExpanded(true);
  form->Tree().SetSelected(group->Children().GetItem(1));

  form->RefreshAction().Execute();
  Pump();
  Dump(*form, "server_statistic_form");
  group = TopNode(*form, "G: Тестовая группа"_cp);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->Expanded());
  ASSERT_NE(form->Tree().GetSelected(), nullptr);
  EXPECT_EQ(static_cast<TZnTreeItem*>(form->Tree().GetSelected())->GetText().Text(), "b: 2");
  EXPECT_NE(TopNode(*form, "Счёт: 2"_cp), nullptr);

  // The selected place goes: it is skipped.
  group_->Remove(&group_->Items(2));
  group_->Remove(&group_->Items(1));
  GlobalTracedGroup().Remove(counter_);
  counter_ = nullptr;
  form->RefreshAction().Execute();
  EXPECT_TRUE(TopNode(*form, "G: Тестовая группа"_cp)->Expanded());
  EXPECT_EQ(form->Tree().GetSelected(), nullptr);
  delete form;
}

TEST_F(StatisticFormTest, TheTimerRefreshesEveryFiveSecondsAndEscapeFreesTheWindow) {
  auto* form = new TfrmStatistic();
  EXPECT_EQ(form->Interval().Value, 5000);
  EXPECT_EQ(form->Interval().MaxValue, 20000);
  EXPECT_EQ(form->Interval().Increment, 100);
  EXPECT_EQ(form->Interval().Hint(), "Автообновление (мсек)"_cp);
  EXPECT_EQ(form->UpdateTimer().Interval(), 5000u);
  form->Show();
  ASSERT_NE(TopNode(*form, "Счёт: 1"_cp), nullptr);
  Backend().Advance(4999);
  EXPECT_NE(TopNode(*form, "Счёт: 1"_cp), nullptr);
  Backend().Advance(1);
  EXPECT_NE(TopNode(*form, "Счёт: 2"_cp), nullptr);
  // Escape closes it, and the closed window is freed.
  const TWindowHandle window = form->Handle();
  form->Tree().SetFocus();
  Key(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace zn::testing
