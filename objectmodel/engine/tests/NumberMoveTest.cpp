// A number moved in place: a direct change that only moves a plain stored number by the
// amount its functional gives is done on the cell, with the same values, counts and
// errors as the target's point would give; every other target keeps its point.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn {
namespace {

using test::Seen;
using test::TWaveMove;

// What one run of the source's changes left: the target's values after each change (as
// bytes), the target's open and changed counts, the points the engine counted, and how
// often the target's functional ran itself after the first change.
struct TOutcome {
  std::vector<std::string> Values;
  int32_t Opened = 0;
  int32_t Changed = 0;
  int32_t Points = 0;
  int32_t Runs = 0;
};

class NumberMoveTest : public test::WaveTest {
 protected:
  // A long enough limit for a slow functional's log line keeps every point on the
  // general way and writes nothing.
  void GeneralWayOnly(bool on) { Data().MutableParams().LogInFuncCalcTime = on ? 1 << 30 : 0; }

  std::string Bytes(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    if (atom == nullptr || atom->IsNull()) return "null";
    return std::string(static_cast<const char*>(atom->GetData()), atom->GetDataSize());
  }

  // Sets the source to each value in turn in one transaction, rolled back afterwards;
  // the first value gives the target its first, full calculation.
  TOutcome Run(TAttr& source, TAttr& target, const std::vector<long double>& values,
               const std::function<void(TStructValImpl&)>& prepare = nullptr) {
    TOutcome outcome;
    TStructValImpl& object = Begin();
    if (prepare) prepare(object);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i == 1) {
        Seen().clear();
        outcome.Opened = target.ModifyCount();
        outcome.Changed = target.ApplyCount();
        outcome.Points = Data().ModifyCounter().GetCount();
      }
      Set(object, source, values[i]);
      outcome.Values.push_back(Bytes(object, target));
    }
    outcome.Opened = target.ModifyCount() - outcome.Opened;
    outcome.Changed = target.ApplyCount() - outcome.Changed;
    outcome.Points = Data().ModifyCounter().GetCount() - outcome.Points;
    for (const test::TSeen& seen : Seen()) outcome.Runs += seen.Ida == target.IDA ? 1 : 0;
    Engine().EndModify(false);
    return outcome;
  }
};

// Moves that change the number, leave it as it is, round it, and take it below zero:
// moved in place they give what the point gives.
TEST_F(NumberMoveTest, AMovedNumberEndsAsThePointWouldLeaveIt) {
  struct TCase {
    const char* Name;
    long double Factor;
    uint16_t Exactness;
    std::vector<long double> Values;
  } cases[] = {
      {"changes", 1, 0, {5, 8, 2, 2.5}},
      {"no change", 0, 0, {5, 8, 9}},
      {"rounded", 0.125L, 2, {1, 2, 3.5, 7}},
      {"below zero", -3, 0, {1, 4, 0}},
  };
  TAttr& source = Attr("A");
  TAttr& target = Attr("M", 6);
  Connect(source, target);
  Install();
  for (const TCase& c : cases) {
    TWaveMove::Factor = c.Factor;
    target.Exactness = c.Exactness;
    GeneralWayOnly(true);
    const TOutcome general = Run(source, target, c.Values);
    GeneralWayOnly(false);
    const TOutcome moved = Run(source, target, c.Values);
    EXPECT_EQ(moved.Values, general.Values) << c.Name;
    EXPECT_EQ(moved.Opened, general.Opened) << c.Name;
    EXPECT_EQ(moved.Changed, general.Changed) << c.Name;
    EXPECT_EQ(moved.Points, general.Points) << c.Name;
    EXPECT_EQ(general.Runs, static_cast<int32_t>(c.Values.size()) - 1) << c.Name;
    EXPECT_EQ(moved.Runs, 0) << c.Name;
  }
  // One point per change, and a changed count only where the bytes changed.
  TWaveMove::Factor = 0;
  EXPECT_EQ(Run(source, target, {5, 8, 9}).Changed, 0);
  TWaveMove::Factor = 1;
  const TOutcome moved = Run(source, target, {5, 8, 9});
  EXPECT_EQ(moved.Opened, 2);
  EXPECT_EQ(moved.Changed, 2);
  EXPECT_EQ(moved.Points, 4);
}

// A target whose point could do more than move its number keeps its point, and gets the
// same value.
TEST_F(NumberMoveTest, ATargetThatCouldDoMoreKeepsItsPoint) {
  TAttr& source = Attr("A");
  TAttr& target = Attr("M", 6);
  TAttr& feeding = Attr("F", 6);
  TAttr& fed = Attr("G", 1);
  Connect(source, target);
  Connect(source, feeding);
  Connect(feeding, fed);
  Install();
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<void()> Reset;
  } cases[] = {
      {"a log switch", [&] { Data().MutableParams().LogDataModify = true; },
       [&] { Data().MutableParams().LogDataModify = false; }},
      {"the functional refuses", [] { TWaveMove::Refuse = true; }, [] { TWaveMove::Refuse = false; }},
      {"the functional raises", [] { TWaveMove::Throw = true; }, [] { TWaveMove::Throw = false; }},
  };
  for (const TCase& c : cases) {
    c.Set();
    const TOutcome outcome = Run(source, target, {5, 8});
    c.Reset();
    EXPECT_EQ(outcome.Runs, 1) << c.Name;
    EXPECT_EQ(outcome.Values.back(), Run(source, target, {5, 8}).Values.back()) << c.Name;
  }

  // A target that feeds another.
  const TOutcome feeder = Run(source, feeding, {5, 8});
  EXPECT_EQ(feeder.Runs, 1);
  TStructValImpl& object = Begin();
  Set(object, source, 5);
  Set(object, source, 8);
  EXPECT_EQ(Get(object, fed), 8);
  Engine().EndModify(false);

  // A hidden value.
  const TOutcome hidden = Run(source, target, {5, 8}, [&](TStructValImpl& object) {
    Set(object, source, 1);
    Data().SetValueState(object, target.IDA, dsHidden, 0);
  });
  EXPECT_EQ(hidden.Runs, 1);
}

// The bound of the wave holds for a number moved in place, with the point's error.
TEST_F(NumberMoveTest, TheWaveBoundStopsAMoveAsItStopsAPoint) {
  TAttr& source = Attr("A");
  TAttr& target = Attr("M", 6);
  Connect(source, target);
  Install();
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Set(object, source, 3));
  Data().MutableParams().MaxWaveDepth = 1;
  std::string error;
  try {
    Set(object, source, 4);
  } catch (const ETransactError& e) {
    error = e.BaseMessage();
    EXPECT_EQ(e.Attr(), &target);
  }
  EXPECT_EQ(error, "превышена глубина волны изменений: 2 > 1"_cp);
  EXPECT_EQ(Get(object, target), 3);
  EXPECT_EQ(Context().CurrentBlock().ModifyWaveCount(), 0);
}

}  // namespace
}  // namespace zn
