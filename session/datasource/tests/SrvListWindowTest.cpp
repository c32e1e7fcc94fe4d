// The window of a server list source and its moves over 100 objects numbered 0..99 in
// the root's list: the rows around the current object and the edges without filters, and
// the moves and scrolls of a window filtered to the even numbers by an external filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListWindow.h"
#include "session/datasource/tests/SrvListStoreFixture.h"

namespace zn {
namespace {

// Lets the objects with an even number pass; or none.
class TEvenFilter : public TObject {
 public:
  explicit TEvenFilter(int32_t numIda) : numIda_(numIda) {}
  void Check(TObject*, intptr_t param) {
    auto& check = *reinterpret_cast<TCheckObjectParam*>(param);
    ++Checks;
    if (check.Object == nullptr || RejectAll) {
      check.Pass = false;
      return;
    }
    std::unique_ptr<TCustomVal> value = check.Object->GetAttrVal(numIda_, 0);
    const int64_t n = static_cast<int64_t>(value->AsAtomNode()->GetAtom()->GetAsFloat());
    if (n % 2 != 0) check.Pass = false;
  }
  bool RejectAll = false;
  int32_t Checks = 0;

 private:
  int32_t numIda_;
};

class SrvListWindowTest : public test::SrvListStoreTest {
 protected:
  void SetUp() override {
    SrvListStoreTest::SetUp();
    window_ = std::make_unique<TSrvListWindow>(source_->List(), *source_);
  }
  void TearDown() override {
    window_.reset();
    SrvListStoreTest::TearDown();
  }
  // The 100 objects, the link to the root and, with even, the filter; inside the body's
  // transaction.
  void Run(bool even, const std::function<void()>& body) {
    Modify([&] {
      std::vector<int32_t> numbers;
      for (int32_t n = 0; n < 100; ++n) numbers.push_back(n);
      idos_ = MakeThings(numbers);
      LinkToRoot(*source_);
      if (even) {
        source_->List().OnCheckObject().Connect(SignalMethod<&TEvenFilter::Check>(&even_));
        source_->List().ForgetFilters();
      }
      body();
    });
  }
  int32_t NumberOf(const TOMDObjAddr* addr) const {
    if (!TOMAddr::IsValid(addr)) return -1;
    const uint32_t ido = const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo();
    for (size_t i = 0; i < idos_.size(); ++i)
      if (idos_[i] == ido) return static_cast<int32_t>(i);
    return -2;
  }
  int32_t Current() const { return NumberOf(source_->GetCurrentObject()); }
  // The window for the current object n and the index, as a selection build makes it
  // (from the scroll map a move left, with keepMap), kept as the previous window; answers
  // the numbers of its rows.
  std::vector<int32_t> Build(int32_t n, int32_t index, bool keepMap = false) {
    const int32_t rowCount = 10;
    window_->StartBuild();
    source_->SetCurrentObject(TOMDObjAddr::CreateByID(idos_.at(static_cast<size_t>(n))));
    TDSSelection& selection = source_->WindowSelection();
    if (!keepMap) selection.SetScrollMap(nullptr);
    selection.BlockRowCount = rowCount;
    selection.CurrentIndex = index;
    source_->Rows = window_->BuildWindow(selection);
    return Numbers();
  }
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> numbers;
    for (const auto& row : source_->Rows) numbers.push_back(NumberOf(row.get()));
    return numbers;
  }
  static std::vector<int32_t> Series(int32_t from, int32_t to, int32_t step = 1) {
    std::vector<int32_t> r;
    for (int32_t i = from; step > 0 ? i <= to : i >= to; i += step) r.push_back(i);
    return r;
  }
  TDSSelection& Selection() { return *source_->Selection; }

  std::unique_ptr<TSrvListWindow> window_;
  std::vector<uint32_t> idos_;
  TEvenFilter even_{test::kNum};
};

TEST_F(SrvListWindowTest, AnUnfilteredWindowStandsAroundTheCurrentObject) {
  struct TCase {
    const char* name;
    int32_t direction;
    int32_t current, index;
    std::vector<int32_t> rows;
    int32_t currentIndex, listPosition;
    uint8_t edges;  // bits 0 and 1
  };
  const TCase cases[] = {
      {"in the middle", 1, 50, 5, Series(45, 54), 5, 50, 0x03},
      {"at the end", 1, 99, 5, Series(90, 99), 9, 99, 0x01},
      {"near the start", 1, 3, 5, Series(0, 9), 3, 3, 0x03},
      {"at the start", 1, 0, 5, Series(0, 9), 0, 0, 0x02},
      {"inverted", -1, 50, 5, Series(55, 46, -1), 5, 49, 0x03},
  };
  Run(false, [&] {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      source_->List().SetDirection(c.direction);
      EXPECT_EQ(Build(c.current, c.index), c.rows);
      EXPECT_EQ(Selection().CurrentIndex, c.currentIndex);
      EXPECT_EQ(Selection().BlockRowCount, 10);
      EXPECT_EQ(Selection().ListPosition, c.listPosition);
      EXPECT_EQ(Selection().ListLength, 100);
      EXPECT_EQ(window_->EdgeFlags() & 0x03, c.edges);
      EXPECT_EQ(source_->List().OpenCount(), 0) << "the list is closed again";
    }
    // Inverted, the end is list position 0.
    window_->MoveToEnd(true);
    EXPECT_EQ(Current(), 0);
  });
}

TEST_F(SrvListWindowTest, AnEmptyListGivesAnEmptyWindow) {
  Modify([&] {
    LinkToRoot(*source_);
    TDSSelection& selection = source_->WindowSelection();
    selection.BlockRowCount = 10;
    selection.CurrentIndex = 5;
    EXPECT_TRUE(window_->BuildWindow(selection).empty());
    EXPECT_EQ(selection.ListLength, 0);
    EXPECT_EQ(selection.CurrentIndex, 0);
    EXPECT_EQ(selection.BlockRowCount, 0);
    EXPECT_EQ(window_->EdgeFlags(), 0);
    EXPECT_FALSE(window_->HasItems());
  });
}

TEST_F(SrvListWindowTest, MovesOfAFilteredWindow) {
  Run(true, [&] {
    // Down by one from the last row at the end: the last passing object stays, and the
    // kept rows do not move.
    ASSERT_EQ(Build(98, 9), Series(80, 98, 2));
    EXPECT_EQ(Selection().CurrentIndex, 9);
    EXPECT_EQ(window_->EdgeFlags() & 0x03, 0x01);
    window_->MoveRows(1, true);
    EXPECT_EQ(Current(), 98);
    EXPECT_EQ(Selection().CurrentIndex, 9);
    ASSERT_NE(Selection().ScrollMap(), nullptr);
    EXPECT_EQ(Selection().ScrollMap()->Shift, 0);

    // Up by 5 from the first row with only two passing objects before it.
    ASSERT_EQ(Build(4, 0), Series(4, 22, 2));
    window_->MoveRows(-5, true);
    EXPECT_EQ(Current(), 0) << "the farther of the two";
    EXPECT_EQ(Selection().CurrentIndex, 0);
    EXPECT_EQ(Selection().ScrollMap()->Shift, 2);
    // The next window takes the kept rows and adds the two before them.
    EXPECT_EQ(Build(0, 0, true), Series(0, 18, 2));
    EXPECT_EQ(window_->EdgeFlags() & 0x01, 0) << "nothing passes before 0";

    // A scroll by 3 that finds one further passing object moves the window by one.
    ASSERT_EQ(Build(88, 5), Series(78, 96, 2));
    window_->ScrollWindow(3);
    EXPECT_EQ(Current(), 88) << "still shown";
    EXPECT_EQ(Selection().CurrentIndex, 4);
    EXPECT_EQ(Selection().ScrollMap()->Shift, -1);
    EXPECT_EQ(window_->EdgeFlags() & 0x02, 0);
    EXPECT_EQ(window_->EdgeFlags() & 0x01, 0x01);
    EXPECT_EQ(Build(88, 4, true), Series(80, 98, 2));

    // A scroll by one while the current row stays visible.
    ASSERT_EQ(Build(50, 5), Series(40, 58, 2));
    window_->ScrollWindow(1);
    EXPECT_EQ(Current(), 50);
    EXPECT_EQ(Selection().CurrentIndex, 4);
    // A scroll by 0 changes nothing, not even the map.
    Selection().SetScrollMap(nullptr);
    window_->ScrollWindow(0);
    EXPECT_EQ(Selection().ScrollMap(), nullptr);
    EXPECT_EQ(Selection().CurrentIndex, 4);

    // While modifying, the modified object is shown although it fails the filters.
    source_->Mode = 1;
    EXPECT_EQ(Build(51, 5), (std::vector<int32_t>{42, 44, 46, 48, 50, 51, 52, 54, 56, 58}));
    EXPECT_EQ(Selection().CurrentIndex, 5);
    source_->Mode = 0;
    EXPECT_EQ(Build(51, 5), Series(42, 60, 2)) << "not once the modification ended";

    // Command 29 answers whether anything passes.
    EXPECT_TRUE(window_->HasItems());
    even_.RejectAll = true;
    EXPECT_FALSE(window_->HasItems());
    EXPECT_EQ(Selection().CurrentIndex, 0);
    even_.RejectAll = false;
  });
}

TEST_F(SrvListWindowTest, UnfilteredScrollsAndEnds) {
  Run(false, [&] {
    struct TCase {
      const char* name;
      int32_t current, index, amount;
      int32_t newCurrent, newIndex, shift;
    };
    const TCase cases[] = {
        {"down, the current row stays", 50, 5, 3, 50, 2, -3},
        {"down past the current row", 50, 5, 7, 52, 0, -7},
        {"past the end moves by what is left", 92, 5, 20, 92, 2, -3},
        {"up past the start moves by what is left", 7, 5, -20, 7, 7, 2},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      Build(c.current, c.index);
      window_->ScrollWindow(c.amount);
      EXPECT_EQ(Current(), c.newCurrent);
      EXPECT_EQ(Selection().CurrentIndex, c.newIndex);
      EXPECT_EQ(Selection().ScrollMap()->Shift, c.shift);
    }
    window_->MoveToEnd(false);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(window_->EdgeFlags() & 0x03, 0x02);
    EXPECT_TRUE(window_->CurrentMoved());
    window_->Move(2, 1, false);
    EXPECT_EQ(Current(), 99);
    EXPECT_EQ(window_->EdgeFlags() & 0x03, 0x01);
    // Pages of the last window's rows.
    Build(50, 5);
    window_->Move(1, 1, false);
    EXPECT_EQ(Current(), 60);
    // Going to an object: both edges unknown and set.
    window_->GoTo(*TOMDObjAddr::CreateByID(idos_[10]));
    EXPECT_EQ(Current(), 10);
    EXPECT_EQ(window_->KnownMarks(), 0);
    EXPECT_EQ(window_->EdgeFlags() & 0x03, 0x03);
  });
}

TEST_F(SrvListWindowTest, Refusals) {
  Run(true, [&] {
    Build(50, 5);
    // A scroll from a row whose object left the list.
    source_->Rows.back() = TOMDObjAddr::CreateByID(NewThing());
    EXPECT_EQ(test::ErrorOfClass<Exception>([&] { window_->ScrollWindow(2); }),
              "Не удалось спозиционироваться на объекте"_cp);
    EXPECT_NE(Selection().ScrollMap(), nullptr) << "the new map stays";
    EXPECT_EQ(Current(), 50);
    EXPECT_EQ(source_->List().OpenCount(), 0);
    source_->Mode = 1;
    EXPECT_EQ(test::ErrorOfClass<Exception>([&] { window_->Move(0, 1, false); }),
              "Перемещение при модификации недопустимо"_cp);
    source_->Mode = 0;
  });
  auto single = MakeSource(false);
  TSrvListWindow window(single->List(), *single);
  EXPECT_EQ(test::ErrorOfClass<Exception>([&] { window.HasItems(); }), "not IsList");
}

}  // namespace
}  // namespace zn
