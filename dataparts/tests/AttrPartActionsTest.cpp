// The actions of the attribute part: which are shown in which state, recalculation, going
// to the referenced object (also opening its form), the search and the text filter of
// Locate, the date choice, and the long jobs the operations announce.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "dataparts/tests/JobRecorder.h"
#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/StartDir.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_DSBase.h"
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
  uint32_t second_ = 0;  // a second thing, where a test makes one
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

TEST_F(AttrPartActionsTest, LocateWithoutAMaskAnswersTheServersSearch) {
  // The server searches a list that is the inverse of a reference.
  things_->RefDescr.RefRole = rrBase;
  things_->RefDescr.RefInverse = 1;
  global_->ClearCaches();
  Modify([&] {
    second_ = Create(*thingT_);
  });
  Store(second_, *thingT_, *name_, *TAtomString::CreateValue("Стол"_cp));
  source_->Requery(false);
  TDPAttr& part = Part(Addr(*name_));
  ASSERT_EQ(Shown(part), "Вещь"_cp);
  const std::string search = "13 " + Addr(*name_)->GetText() + " ";
  struct TCase {
    std::string Text;
    bool Answer;
    // What the part shows afterwards: the object found, or the one it stood on.
    std::string Shown;
  };
  // The server answers that it searched, also when nothing matched.
  const TCase cases[] = {{"Стол"_cp, true, "Стол"_cp}, {"Вещь"_cp, true, "Вещь"_cp}, {"Шкаф"_cp, true, "Вещь"_cp}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Commands.clear();
    EXPECT_EQ(part.Locate(c.Text), c.Answer);
    EXPECT_EQ(Shown(part), c.Shown);
    const Strings sent = TakeCommands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), search + c.Text);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), search + c.Text), 1);
    // A search sets no filter.
    EXPECT_FALSE(part.HasFilter());
    EXPECT_TRUE(source_->DynamicFilters().empty());
  }
}

// --- Going to the object with its form --------------------------------------------------------

// Hands out a form entity with one source of its own for every form the session is asked
// to open, and keeps what it was asked.
class TFormHandOut : public TObject {
  ZN_CLASS(TFormHandOut, TObject)

 public:
  // The form's own source comes from the group.
  class TForm : public TCustomScenarioEntity {
   public:
    explicit TForm(TDSClGroup& group) : group_(group) {}
    std::unique_ptr<TCustomDataSource> CreateDataSource() override {
      return std::unique_ptr<TCustomDataSource>(group_.AddSource());
    }

   private:
    TDSClGroup& group_;
  };

  // Its source shows objects of the class.
  TFormHandOut(TDSClGroup& group, int32_t classIdt) : group_(group), classIdt_(classIdt) {}
  void Load(TObject*, intptr_t param) {
    auto& params = *reinterpret_cast<TFormLoadParams*>(param);
    Asked.push_back(params.FormAddr() != nullptr ? params.FormAddr()->GUID : TGUID{});
    Actions.push_back(params.Action);
    Anchors.push_back(params.AnchorControl);
    Form = std::make_unique<TForm>(group_);
    Form->SetDSDirectory(std::make_unique<TDSDirectory>());
    Source = dynamic_cast<zn::TClDataSource*>(Form->CreateOwnDataSource(true));
    Source->SetClassAddr(std::make_unique<TOMTypeAddr>(classIdt_));
    params.FormEntity = Form.get();
  }

  std::vector<TGUID> Asked;
  std::vector<TZnCustomAction*> Actions;
  std::vector<TObject*> Anchors;
  std::unique_ptr<TForm> Form;
  zn::TClDataSource* Source = nullptr;  // the form's

 private:
  TDSClGroup& group_;
  int32_t classIdt_;
};

// The part's access object is opened as the designer's over a start folder of its own,
// where the form configurations keep an object form of "Владелец".
class AttrPartGoTest : public AttrPartTest {
 protected:
  // The owner is reached through an object reference, from which a linked source takes
  // its object.
  void ExtendModel(TDeclaration& decl) override {
    AttrPartTest::ExtendModel(decl);
    ownerRef_->RefDescr.RefRole = rrBase;
  }
  void SetUp() override {
    AttrPartTest::SetUp();
    designer_ = std::make_unique<TDesignerAccess>(*model_, group());
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(designer_->Global());
    modifier->TypeId = owner_->IDT;
    modifier->Decl().Caption = "Карточка владельца"_cp;
    modifier->Decl().FormType = ftClass;
    modifier->Decl().FormKind = fkObject;
    modifier->Apply();
    form_ = modifier->GetAddr().GUID;
  }
  void TearDown() override {
    designer_.reset();
    AttrPartTest::TearDown();
  }

  std::unique_ptr<TDesignerAccess> designer_;
  TGUID form_{};
};

TEST_F(AttrPartGoTest, GoOpensTheReferencedObjectsFormLinkedThroughTheReference) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  TFormHandOut handOut(group(), owner_->IDT);
  session_->FormLoadSignal().Connect(SignalMethod<&TFormHandOut::Load>(&handOut));
  Requeried.clear();
  TDPAction& go = part.ActionNamed("Go");
  EXPECT_EQ(ErrorOf([&] { go.ExecuteFor(&part); }), "<no error>");
  session_->FormLoadSignal().Disconnect(SignalMethod<&TFormHandOut::Load>(&handOut));

  ASSERT_EQ(handOut.Asked.size(), 1u);
  EXPECT_EQ(handOut.Asked[0], form_);
  EXPECT_EQ(handOut.Actions[0], &go);
  EXPECT_EQ(handOut.Anchors[0], &part);
  ASSERT_NE(handOut.Source, nullptr);
  EXPECT_EQ(session_->OpenFormCount(), 1);
  // The type asked for, the form's source made on the server, then one re-query of the
  // form's sources.
  EXPECT_EQ(TakeCommands(), (Strings{"22", "100", "102"}));
  EXPECT_EQ(Requeried, (std::vector<std::vector<int32_t>>{{handOut.Source->Number()}}));
  // That re-query put the form's source on the thing's owner.
  ASSERT_NE(handOut.Source->GetCurrentObjAddr(), nullptr);
  EXPECT_EQ(handOut.Source->GetCurrentObjAddr()->GetText(),
            TOMDObjAddr::CreateByID(owner1_)->GetText());
  handOut.Form.reset();
}

// --- Long jobs --------------------------------------------------------------------------------

// The job manager link points at the stand-in manager, which records every block it gets.
class AttrPartJobsTest : public AttrPartTest {
 protected:
  void SetUp() override {
    AttrPartTest::SetUp();
    jobs_.Start();
  }
  void TearDown() override {
    jobs_.Stop();
    AttrPartTest::TearDown();
  }
  // The part's jobs as the manager was told of them (the group's re-query jobs left
  // out). Ends the link.
  Strings PartJobs() { return jobs_.Events(kPartJobs); }
  // Setting a value, choosing an object, clearing, recalculating.
  inline static const Strings kPartJobs = {
      "A3B67F379A1A423A83C3931A33A69E1A", "ED7F7AB0FE5E4BE4921703EE22977670",
      "6F3433B73E0D4263869BECBD34D5827C", "7C0A905B52AF4A568B2FA2AEAE0E19C9"};

  TJobRecorder jobs_;
};

TEST_F(AttrPartJobsTest, EachOperationAnnouncesItsJobAndWithdrawsItAlsoWhenItFails) {
  TDPAttr& name = Part(Addr(*name_));
  TDPAttr& ref = Part(OwnerAddr(*ownerName_), dpaeSelect);
  struct TCase {
    const char* Name;
    int32_t Failing;
    std::function<void()> Run;
    std::string Error;
    Strings Jobs;
  };
  auto job = [](size_t n, const std::string& caption, int kind) {
    return Strings{"+" + kPartJobs[n] + " " + caption + " " + std::to_string(kind), "-" + kPartJobs[n]};
  };
  const Strings apply = job(0, "Установка значения"_cp, 2), select = job(1, "Выбор объекта"_cp, 1),
                clear = job(2, "Очистка значения"_cp, 2), recalc = job(3, "Пересчет"_cp, 2);
  const std::string failed = "Сбой сервера"_cp;
  const TCase cases[] = {
      {"typed", 0, [&] { name.SetText("Стол"_cp); }, "<no error>", apply},
      {"typed, the write failing", kDSCmdSetColumnValue, [&] { name.SetText("Шкаф"_cp); }, failed, apply},
      {"cleared", 0, [&] { name.ActionNamed("Clear").Execute(); }, "<no error>", clear},
      {"recalculated, failing", kDSCmdRecalc, [&] { name.ActionNamed("Calc").Execute(); }, failed, recalc},
      {"a choice ended", 0, [&] { ref.SelectionFinished(nullptr, nullptr); }, "<no error>", select},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FailingCommand = c.Failing;
    EXPECT_EQ(ErrorOf(c.Run), c.Error);
    FailingCommand = 0;
    if (source_->IsModifying()) source_->EndModify(false, false);
    EXPECT_EQ(LiveLongJobCount(), 0);
    EXPECT_EQ(PartJobs(), c.Jobs);
    // A new link and a new record for the next case.
    jobs_.Restart();
  }
}

}  // namespace
}  // namespace zn::test
