// The range functionals through the data engine over the real registry: a range
// computed as the intersection of two range attributes follows their changes, a range
// assembled from a number and an offset, and a list of ranges fed by two range
// attributes refuses a value that overlaps the other one, leaving the list as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

constexpr int32_t kRangeIntersection = 51;
constexpr int32_t kRangeAssembly = 50;
constexpr int32_t kNonIntersectingList = 64;

class RangeEngineTest : public test::RegistryWaveTest {
 protected:
  // A range of numbers; with a functional number, calculated by it.
  TAttr& RangeAttr(std::string_view name, int32_t calc = 0) {
    TAttr& attr = *test::AddAttr(*type_, name, number_, PhysBit2);
    if (calc != 0) attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return attr;
  }
  static std::unique_ptr<TAtomRange> RangeAtom(long double first, long double second) {
    std::unique_ptr<TAtomRange> range = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
    range->Low()->SetAsFloat(first);
    range->High()->SetAsFloat(second);
    return range;
  }
  void SetRange(TStructValImpl& object, TAttr& attr, long double first, long double second) {
    std::unique_ptr<TAtomRange> range = RangeAtom(first, second);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, range.get(), 0);
  }
  // "first..second" of the element; "<none>" without a value, "<null>" for a null one.
  static std::string Text(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    if (atom == nullptr) return "<none>";
    return atom->IsNull() ? "<null>" : Cp1251ToUtf8(atom->GetAsString());
  }
  // The list's elements as texts, in the list's order.
  static std::vector<std::string> Elements(TStructValImpl& object, const TAttr& list) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
    std::vector<std::string> items;
    if (auto* elements = dynamic_cast<TListVal*>(value.get()))
      for (int32_t i = 0; i < elements->Count(); ++i) {
        elements->SetPosition(i);
        items.push_back(Cp1251ToUtf8(elements->GetValueAtom()->GetAsString()));
      }
    std::sort(items.begin(), items.end());
    return items;
  }
};

TEST_F(RangeEngineTest, AnIntersectionFollowsItsSources) {
  TAttr& a = RangeAttr("A");
  TAttr& b = RangeAttr("B");
  TAttr& common = RangeAttr("C", kRangeIntersection);
  Feed(a, common, 1);
  Feed(b, common, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetRange(object, a, 1, 5);
  EXPECT_EQ(Text(object, common), "1..5");
  SetRange(object, b, 3, 9);
  EXPECT_EQ(Text(object, common), "3..5");
  SetRange(object, a, 10, 12);
  EXPECT_EQ(Text(object, common), "<null>");
  SetRange(object, b, 0, 20);
  EXPECT_EQ(Text(object, common), "10..12");
}

TEST_F(RangeEngineTest, AnAssemblyTakesItsBaseAndOffset) {
  TAttr& base = RangeAttr("Base");
  TAttr& offset = Attr("Offset");
  TAttr& assembled = RangeAttr("R", kRangeAssembly);
  Feed(base, assembled, 3);
  Feed(offset, assembled, 5);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetRange(object, base, 1, 5);
  EXPECT_EQ(Text(object, assembled), "1..5");
  Set(object, offset, 10);
  EXPECT_EQ(Text(object, assembled), "11..15");
}

TEST_F(RangeEngineTest, AListOfRangesRefusesAnOverlap) {
  TAttr& a = RangeAttr("A");
  TAttr& b = RangeAttr("B");
  TAttr& list = *test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, true));
  list.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kNonIntersectingList));
  Feed(a, list, 1);
  Feed(b, list, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetRange(object, a, 1, 5);
  SetRange(object, b, 6, 9);
  EXPECT_EQ(Elements(object, list), (std::vector<std::string>{"1..5", "6..9"}));
  std::optional<ETransactError> error = test::TransactErrorOf([&] { SetRange(object, b, 5, 6); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(Cp1251ToUtf8(error->what()), "Атрибут " + Cp1251ToUtf8(list.GetFullName()) + ": интервалы пересекаются");
  EXPECT_EQ(error->Attr(), &list);
  EXPECT_EQ(Text(object, b), "6..9") << "the refused value is not written";
  EXPECT_EQ(Elements(object, list), (std::vector<std::string>{"1..5", "6..9"})) << "nor listed";
}

}  // namespace
}  // namespace zn
