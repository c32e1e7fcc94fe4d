// The editing operations and the recalculation of lists in batches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn::test {
namespace {

// Runs the editing operations and RecalcList on the test engine and judges them by their traces:
// values read back, the data engine's call log, journal entries and log lines. StoreTargets has to
// come before RecalcTargets and CalcValues, because it fills targets_ and holder_. It also sets
// journaled_ after its own transaction, so later journal counts leave the set-up out.
class QActionsTest : public AccessTest {
 protected:
  // Committed: count new T objects and a holder whose "Links" refers to them all.
  void StoreTargets(int32_t count) {
    Modify([&] {
      for (int32_t i = 0; i < count; ++i) {
        uint32_t ido = 0;
        ASSERT_TRUE(CreateObjectOfType(*thing_, &ido));
        targets_.push_back(ido);
      }
      // Created after the loop and kept out of targets_, so the holder does not refer to itself.
      ASSERT_TRUE(CreateObjectOfType(*thing_, &holder_));
      AddRefs(*TStructValImpl::CreateByIdo(holder_), kLinks, targets_);
    });
    journaled_ = service_->Journal().size();
  }
  bool RecalcTargets() {
    // The first step names the list on the holder, the second the attribute to recalculate on each
    // object the list refers to.
    return RecalcList(Engine(), *TAtomDataAddr::CreateIdo(holder_),
                      *MakeAttrPath({kLinks, kCalc}, {0, 0}));
  }
  // The Calc values of the targets, 0 for none.
  std::vector<uint32_t> CalcValues() {
    std::vector<uint32_t> values;
    Read([&] {
      // Calc of a recalculated object equals its own ido, so the cast lets the whole result be
      // compared with targets_.
      for (uint32_t ido : targets_) values.push_back(static_cast<uint32_t>(GetObjFloat(ido, kCalc, 0)));
    });
    return values;
  }

  std::vector<uint32_t> targets_;
  uint32_t holder_ = 0;
  size_t journaled_ = 0;
};

TEST_F(QActionsTest, EditingOperationsExecuteOnTheCurrentObject) {
  Engine().BeginModify(0, false, 0.0);
  uint32_t other = 0;
  // Created first so that the second creation leaves ido current. The setters below name no object
  // and write to the current one.
  ASSERT_TRUE(CreateObjectOfType(*thing_, &other));
  uint32_t ido = 0;
  ASSERT_TRUE(CreateObjectOfType(*thing_, &ido));
  EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), ido) << "the new object is current";
  EXPECT_TRUE(SetFloatValue(kNum, 0, 3));
  EXPECT_TRUE(SetStringValue(kText, 0, "текст"_cp));
  EXPECT_TRUE(SetLogicValue(kFlag, 0, true));
  EXPECT_TRUE(SetObjRefValue(kRef, 0, other));
  EXPECT_TRUE(SetEventValue(kWhen, 0, EventToDateTime(MakeEventFromParts(2024, 3, 5, 1, 2, 3))));
  EXPECT_TRUE(RecalcAttr(kCalc, 0));
  EXPECT_EQ(GetObjFloat(ido, kNum, 0), 3);
  EXPECT_EQ(GetObjString(ido, kText, 0), "текст"_cp);
  EXPECT_TRUE(GetObjLogic(ido, kFlag, 0));
  EXPECT_EQ(GetObjRefIdo(ido, kRef, 0), other);
  EXPECT_EQ(EventToText(GetObjEvent(ido, kWhen, 0)), "05.03.2024 1:2:3");
  EXPECT_EQ(GetObjFloat(ido, kCalc, 0), ido);

  struct TDate {
    const char* name;
    std::function<bool()> set;
    TPackedDate expected;
  } dates[] = {
      {"parts", [] { return SetDateFromParts(2024, 2, 29, {kDay}, {0}); }, MakePackedDate(2024, 2, 29)},
      {"text", [] { return SetDateFromText(kDay, "06.03.2024", 0); }, MakePackedDate(2024, 3, 6)},
      {"day number", [] { return SetDateValue(kDay, 0, 5); }, DayNumberToDate(5)},
  };
  // Row order matters: the last row leaves day number 5 in the attribute, and the check after the
  // refused text relies on it.
  for (const TDate& d : dates) {
    EXPECT_TRUE(d.set()) << d.name;
    EXPECT_EQ(GetObjDate(ido, kDay, 0), d.expected) << d.name;
  }
  // Taken just before the bad text, so an equal count afterwards shows that no action was added to
  // the transaction.
  const int32_t recorded = Context().Transaction()->MainList().Count();
  EXPECT_FALSE(SetDateFromText(kDay, "abc", 0));
  EXPECT_EQ(Context().Transaction()->MainList().Count(), recorded) << "nothing executed";
  EXPECT_EQ(GetObjDate(ido, kDay, 0), DayNumberToDate(5));

  EXPECT_TRUE(SetCurrentObject(other));
  EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), other);
  EXPECT_TRUE(DeleteDataObject(other));
  EXPECT_EQ(data_->Calls.back(), "delete " + std::to_string(other) + "  0");
  Engine().EndModify(false);
}

TEST_F(QActionsTest, ARefusedCreationRaisesWhereAValueIsExpected) {
  Engine().BeginModify(0, true, 0.0);  // a tolerant context reports a failure as false
  data_->FailCreateAt = 1;
  try {
    CreateObjectValue(*thing_);
    ADD_FAILURE() << "no error";
  } catch (const EZnException& e) {
    EXPECT_STREQ(e.what(), "not DoAction_CreateObject");
  }
  // Created counts the creations so far, so adding one makes the very next creation fail. Unlike
  // CreateObjectValue, CreateObjectById answers the refusal with 0.
  data_->FailCreateAt = data_->Created + 1;
  EXPECT_EQ(CreateObjectById(thing_->IDT), 0u);
  data_->FailCreateAt = 0;
  std::unique_ptr<TStructValImpl> made = CreateObjectValue(*thing_);
  EXPECT_EQ(made->GetType(), thing_);
  Engine().EndModify(false);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(QActionsTest, AListIsRecalculatedTenTargetsPerTransaction) {
  StoreTargets(25);
  EXPECT_TRUE(RecalcTargets());
  EXPECT_EQ(JournaledActionCounts(journaled_), (std::vector<int32_t>{10, 10, 5}));
  EXPECT_EQ(CalcValues(), targets_);
  EXPECT_EQ(LogLines("omQActions").size(), 0u);
}

TEST_F(QActionsTest, AFailingTargetCostsOnlyItselfAfterTheSwitchToOneByOne) {
  // With target 14 failing, 1 to 10 commit as a batch, the batch 11 to 20 is dropped, and 11 to 25
  // without 14 give 14 single transactions. With target 3 the first batch already fails, leaving
  // 24 singles. The two warnings are one for the batch and one for the target on its own.
  struct TCase {
    int32_t failing;  // 1-based target
    std::vector<int32_t> transactions;
    int32_t warnings;
  } cases[] = {
      {14, {10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2},
      {3, std::vector<int32_t>(24, 1), 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.failing);
    // StoreTargets appends, so targets of the previous case would otherwise be linked again.
    targets_.clear();
    StoreTargets(25);
    rec_.Reset();
    TFailingCalc::FailIdos = {targets_[static_cast<size_t>(c.failing - 1)]};
    EXPECT_TRUE(RecalcTargets());
    EXPECT_EQ(JournaledActionCounts(journaled_), c.transactions);
    std::vector<uint32_t> expected = targets_;
    expected[static_cast<size_t>(c.failing - 1)] = 0;
    EXPECT_EQ(CalcValues(), expected);
    EXPECT_EQ(LinesOf("omQActions", "Внимание! При пересчете произошла ошибка."), c.warnings);
    EXPECT_EQ(LinesOf("omQActions", "Изменен режим пересчета. Теперь по-одному объекту."), 1);
    // The set is static and would outlive this case.
    TFailingCalc::FailIdos.clear();
  }
}

TEST_F(QActionsTest, APathOfOneStepIsRecalculatedInOneTransaction) {
  StoreTargets(1);
  // With no list step there is nothing to batch: the path goes to the data engine as one call on
  // the holder itself.
  EXPECT_TRUE(RecalcList(Engine(), *TAtomDataAddr::CreateIdo(holder_), *MakeAttrPath({kCalc}, {0})));
  EXPECT_EQ(data_->Calls.back(), "recalcpath " + std::to_string(holder_) + "  " +
                                     std::to_string(kCalc) + " 0");
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

}  // namespace
}  // namespace zn::test
