// The actions of the attribute part: which are shown in which state, recalculation, going
// to the referenced object, the text filter of Locate, and the date choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_DSFilter.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

Strings Visible(const TDPAttr& part) {
  Strings names;
  for (int32_t i = 0; i < part.Actions().Count(); ++i)
    if (part.Actions().GetAction(i)->Visible()) names.push_back(part.Actions().GetAction(i)->Name());
  return names;
}

class AttrPartActionsTest : public AttrPartTest {
 protected:
  void TearDown() override {
    TDPAttr::SetDateChooser(nullptr);
    AttrPartTest::TearDown();
  }
  // The part's actions as the source's editability and the part's state leave them.
  Strings VisibleNow(TDPAttr& part) {
    part.UpdateActions();
    return Visible(part);
  }
};

TEST_F(AttrPartActionsTest, TheSixActionsInOrder) {
  TDPAttr& part = Part(Addr(*name_));
  Strings names;
  for (int32_t i = 0; i < part.Actions().Count(); ++i) names.push_back(part.Actions().GetAction(i)->Name());
  EXPECT_EQ(names, (Strings{"Select", "Go", "Clear", "Calc", "CalcRef", "SelectDate"}));
  EXPECT_TRUE(part.ActionNamed("Select").Selected);
  EXPECT_TRUE(part.ActionNamed("Select").Blocking);
  EXPECT_EQ(part.ActionNamed("CalcRef").Caption(), "Пересчитать значение редактируемой ссылки"_cp);
}

TEST_F(AttrPartActionsTest, TheActionsShownFollowModeEditabilityLockAndValue) {
  TDPAttr& ref = Part(OwnerAddr(*ownerName_), dpaeSelect);
  TDPAttr& date = Part(Addr(*date_));
  Store(thing_, *thingT_, *date_, *TAtomDate::CreatePacked(TPackedDate{20, 8, 3, 5}));
  source_->Requery(false);
  ASSERT_TRUE(ref.GetCanEdit());
  ASSERT_TRUE(date.GetCanEdit());
  EXPECT_EQ(VisibleNow(ref), (Strings{"Select", "Go", "Clear", "Calc", "CalcRef"}));
  const Strings dateShown = VisibleNow(date);
  EXPECT_EQ(std::count(dateShown.begin(), dateShown.end(), "SelectDate"), 1);
  EXPECT_EQ(std::count(dateShown.begin(), dateShown.end(), "Calc"), 1);
  EXPECT_TRUE(date.ActionNamed("SelectDate").Enabled());

  ref.SetEditMode(dpemAlwaysOff);
  EXPECT_EQ(VisibleNow(ref), (Strings{"Go", "CalcRef"}));
  ref.SetEditMode(dpemAuto);
  ref.SetLocked(true);
  EXPECT_EQ(VisibleNow(ref), (Strings{"Go"}));
  ref.SetLocked(false);

  session_->SetDesignMode(true);
  EXPECT_EQ(VisibleNow(ref), (Strings{"Select", "Go"}));
  EXPECT_EQ(VisibleNow(date), (Strings{"Go", "SelectDate"}));
  EXPECT_FALSE(date.ActionNamed("SelectDate").Enabled());
  session_->SetDesignMode(false);

  Store(thing_, *thingT_, *ownerRef_, TAtomDataAddr());
  source_->Requery(false);
  EXPECT_EQ(VisibleNow(ref), (Strings{"Select", "Go", "Calc", "CalcRef"}));
}

TEST_F(AttrPartActionsTest, TheValueIsReadOncePerSelection) {
  TDPAttr& part = Part(Addr(*name_));
  ASSERT_EQ(Shown(part), "Вещь"_cp);
  // Changed behind the part's back: the selection it read stays what it shows.
  part.PeekValue()->Clear();
  part.UpdateValue();
  part.UpdateValue();
  EXPECT_EQ(part.PeekValue()->GetDisplayText(), "");
  part.ElementChanged();
  part.UpdateValue();
  EXPECT_EQ(part.PeekValue()->GetDisplayText(), "Вещь"_cp);
}

TEST_F(AttrPartActionsTest, RecalculationAppliesFirstAndRefreshesEverySource) {
  struct TCase {
    const char* Name;
    bool Column;
    bool Modifying;
    Strings Commands;
  };
  const TCase cases[] = {
      {"a field", false, false, {"19 kind 1", "104", "102"}},
      {"a grid column", true, false, {"19 kind 2", "104", "102"}},
      {"with a modification open", false, true, {"17", "9 apply", "102", "19 kind 1", "104", "102"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr& part = Part(Addr(*name_));
    part.SetActive(c.Column);
    if (c.Modifying) source_->BeginModify(kDSModifyEdit, nullptr, false);
    Commands.clear();
    EXPECT_EQ(ErrorOf([&] { part.ActionNamed("Calc").Execute(); }), "<no error>");
    EXPECT_EQ(TakeCommands(), c.Commands);
    EXPECT_FALSE(source_->IsModifying());
  }
}

TEST_F(AttrPartActionsTest, GoingToTheObjectAsksItsTypeAndNeedsAForm) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  // The owner's class has no form.
  EXPECT_EQ(ErrorOf([&] { part.ActionNamed("Go").Execute(); }), "Не удалось получить форму объекта"_cp);
  EXPECT_EQ(TakeCommands(), Strings{"22"});
  // A type number that names no type of the model opens nothing either.
  Store(owner1_, *owner_, *owner_->Attrs()->GetAttr(1), *TAtomFloat::CreateValue(999));
  EXPECT_EQ(ErrorOf([&] { part.ActionNamed("Go").Execute(); }), "Не удалось получить форму объекта"_cp);
  EXPECT_EQ(TakeCommands(), Strings{"22"});
  // Through an empty reference the server has no value: nothing opens, nothing fails.
  Store(thing_, *thingT_, *ownerRef_, TAtomDataAddr());
  source_->Requery(false);
  Commands.clear();
  EXPECT_EQ(ErrorOf([&] { part.ActionNamed("Go").Execute(); }), "<no error>");
  EXPECT_EQ(TakeCommands(), Strings{"22"});
}

TEST_F(AttrPartActionsTest, LocateSearchesFiltersAndDropsTheFilter) {
  source_->SetLoopBack(wire_.Transport);
  TDPAttr& part = Part(Addr(*name_));
  // "Вещь" holds no piece of the mask: the filtered selection is empty.
  EXPECT_FALSE(part.Locate("ab\"c*"));
  EXPECT_EQ(source_->Selection().RowCount(), 0);
  ASSERT_EQ(source_->DynamicFilters().size(), 1u);
  ASSERT_NE(part.Filter(), nullptr);
  EXPECT_EQ(part.Filter()->Text, "%{Имя}>=\"ab\\22c*\""_cp);
  // A second mask updates the part's slot.
  EXPECT_TRUE(part.Locate("ЕЩ*"_cp));
  EXPECT_EQ(source_->DynamicFilters().size(), 1u);
  EXPECT_EQ(part.Filter()->Text, "%{Имя}>=\"ЕЩ*\""_cp);
  EXPECT_EQ(Shown(part), "Вещь"_cp);

  TDPAttr& number = Part(Addr(*numberAttr_));
  EXPECT_EQ(ErrorOf([&] { number.Locate("1*"); }), "Фильтрация возможна только в текстовых полях"_cp);
  EXPECT_FALSE(number.HasFilter());

  Commands.clear();
  EXPECT_TRUE(part.Locate(""));
  EXPECT_FALSE(part.HasFilter());
  EXPECT_EQ(source_->DynamicFilters()[0], nullptr);
  EXPECT_EQ(TakeCommands(), Strings{});
  wire_.Deliver();
  EXPECT_EQ(TakeCommands(), Strings{"102"});

  // A new source takes the filter off the old one.
  part.Locate("x*");
  ASSERT_TRUE(part.HasFilter());
  zn::TClDataSource* other = group().AddSource();
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
  part.SetDataSource(other);
  EXPECT_FALSE(part.HasFilter());
  EXPECT_EQ(source_->DynamicFilters()[0], nullptr);
  part.SetDataSource(nullptr);
  delete other;
}

TEST_F(AttrPartActionsTest, TheChosenDateIsTypedAndTheCalendarsClearClears) {
  TDPAttr& part = Part(Addr(*date_));
  std::vector<double> shown;
  double answer = EncodeDate(2008, 3, 5);
  TDPAttr::SetDateChooser([&](TDPAttr&, TControl*, double& date) {
    shown.push_back(date);
    date = answer;
    return true;
  });
  std::vector<std::string> typed;
  part.OnAfterApply = [&](TCustomDataPart* sender) { typed.push_back(sender->GetText()); };
  part.ActionNamed("SelectDate").Execute();
  const Strings written = TakeCommands();
  EXPECT_NE(std::find(written.begin(), written.end(), "4"), written.end());
  ASSERT_EQ(typed.size(), 1u);
  answer = 0;
  part.ActionNamed("SelectDate").Execute();
  const Strings cleared = TakeCommands();
  EXPECT_NE(std::find(cleared.begin(), cleared.end(), "18"), cleared.end());
  EXPECT_EQ(std::find(cleared.begin(), cleared.end(), "4"), cleared.end());
  ASSERT_EQ(shown.size(), 2u);
  // An empty value opens the calendar on no date (it shows today then).
  EXPECT_EQ(shown[0], 0);
  EXPECT_NE(shown[1], 0);
}

}  // namespace
}  // namespace zn::test
