// The filters of a server list source over a keyed list of the test's own (no store):
// which positions pass, the key range that comparisons of the list key narrow to, which
// comparisons are still evaluated per element, the order of the checks, and the value
// provider. The list holds 100 elements keyed N = 0..99; their data are the IDOs 1000 + N.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/SC_SrvListCursor.h"
#include "session/datasource/SC_SrvListFilters.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/datasource/tests/SrvListTestSupport.h"

namespace zn {
namespace {

// IDAs of the class.
enum : int32_t { kName = 1, kN = 2 };

// A list source of the model's class whose access object is the test's.
class TModelSource : public TCustomDataSource {
 public:
  explicit TModelSource(TOMGlobal& global) : global_(global) {}
  TOMGlobal* AccessObject() const override { return &global_; }

 private:
  TOMGlobal& global_;
};

class TListHost : public TSrvFilterHost {
 public:
  explicit TListHost(TCustomDataSource& source) : source_(source) {}
  TCustomDataSource& FilterSource() override { return source_; }
  TDSLink* FilterListLink() override { return nullptr; }
  TListVal* FilterList() override { return List; }
  const TAtomPath* FilterKeyPath() override { return KeyPath.get(); }
  int32_t DynamicFilterCount() override { return static_cast<int32_t>(Dynamic.size()); }
  TDSFilter* DynamicFilter(int32_t k) override { return Dynamic.at(static_cast<size_t>(k - 1)).get(); }
  bool HasCheckObjectHandler() override { return static_cast<bool>(OnCheck); }
  void CheckObject(TStructValImpl* object, bool& pass) override { OnCheck(object, pass); }

  TListVal* List = nullptr;
  std::unique_ptr<TAtomPath> KeyPath = MakeAtomPath({kN}, {0});
  std::function<void(TStructValImpl*, bool&)> OnCheck;
  std::vector<std::unique_ptr<TDSFilter>> Dynamic;

 private:
  TCustomDataSource& source_;
};

class SrvListFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    class_ = test::AddType(decl, "Вещь"_cp, tkClass, {31});
    test::AddAttr(*class_, "Имя"_cp, decl.GetType(test::kStringIdt));
    test::AddAttr(*class_, "N", decl.GetType(test::kNumberIdt));
    global_ = std::make_unique<test::TModelGlobal>(decl);
    source_ = std::make_unique<TModelSource>(*global_);
    source_->SetClassAddr(std::make_unique<TOMTypeAddr>(class_->IDT));
    source_->SetIsList(true);
    list_ = TInnerListValImpl::CreateEmpty();
    list_->SetType(class_);
    list_->SetKeyType(decl.GetType(test::kNumberIdt));
    for (int32_t n = 99; n >= 0; --n)
      list_->Add(TAtomFloat::CreateValue(n).get(), TAtomDataAddr::CreateIdo(1000 + n).get());
    host_ = std::make_unique<TListHost>(*source_);
    host_->List = list_.get();
    filters_ = std::make_unique<TSrvListFilters>(*host_);
  }

  // The text as the user filter of node 8, switched on.
  void SetUserFilter(const std::string& text) {
    test::WriteUserFilter(*source_, *global_, class_->IDT, text);
    filters_->DropUserFilter();
    filters_->InvalidateFilters();
  }
  // Opens as the list does: narrowing, then the key-only decision; the filter's reads of
  // attribute operands are counted from then on.
  void Open() {
    list_->SetPosition(50);
    filters_->NarrowKeyRange();
    filters_->DecideKeyOnly();
    TDSFilter* user = filters_->UserFilter();
    ASSERT_NE(user, nullptr);
    auto inner = user->OnGetValue;
    user->OnGetValue = [this, inner](TDataFormulaItem& item) {
      ++reads_;
      return inner(item);
    };
  }
  // The positions whose element passes, walking the whole list.
  std::vector<int32_t> Passing() {
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < list_->Count(); ++i) {
      list_->SetPosition(i);
      if (filters_->PassesFilters(nullptr)) positions.push_back(i);
    }
    return positions;
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> r;
    for (int32_t i = from; i < to; ++i) r.push_back(i);
    return r;
  }

  test::TValueModelScope model_;
  TType* class_ = nullptr;
  std::unique_ptr<test::TModelGlobal> global_;
  std::unique_ptr<TModelSource> source_;
  std::unique_ptr<TInnerListValImpl> list_;
  std::unique_ptr<TListHost> host_;
  std::unique_ptr<TSrvListFilters> filters_;
  int32_t reads_ = 0;
};

TEST_F(SrvListFiltersTest, ComparisonsOfTheKeyUnderAndNarrowTheListAndAreNotEvaluatedAgain) {
  struct TCase {
    std::string text;
    bool narrowed;
    int32_t low, high;  // the range when narrowed
    std::vector<int32_t> passing;
    int32_t reads;   // of attribute operands, walking the whole list
    int32_t cursor;  // where the cursor stands after opening at 50
  };
  std::vector<int32_t> ends = Range(0, 10);
  for (int32_t i = 90; i < 100; ++i) ends.push_back(i);
  const TCase cases[] = {
      {"%{N} >= 10 and %{N} < 20", true, 10, 20, Range(10, 20), 0, 19},
      {"10 <= %{N} and %{N} < 20", true, 10, 20, Range(10, 20), 0, 19},
      {"%{N} > 10 and %{N} <= 20", true, 11, 21, Range(11, 21), 0, 20},
      {"%{N} >= 45.5 and 60 > %{N}", true, 46, 60, Range(46, 60), 0, 50},
      {"%{N} < 0 and %{N} >= 10", true, 10, 10, {}, 0, 50},
      {"%{N} < 0", true, 0, 0, {}, 0, 50},
      {"%{N} >= 200", true, 100, 100, {}, 0, 50},
      // Under "or" or "not" nothing is narrowed; the key is read from the list.
      {"%{N} < 10 or %{N} >= 90", false, 0, 0, ends, 200, 50},
      {"not (%{N} >= 10 and %{N} < 90)", false, 0, 0, ends, 200, 50},
      // Only the comparison under "and" narrows; the other half is evaluated, and only
      // inside the range.
      {"%{N} >= 80 and (%{N} < 5 or %{N} > 95)", true, 80, 100, Range(96, 100), 40, 80},
      {"%{N} = 7", false, 0, 0, {7}, 100, 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    SetUserFilter(c.text);
    reads_ = 0;
    Open();
    EXPECT_EQ(list_->GetPosition(), c.cursor);
    EXPECT_EQ(filters_->HasKeyRange(), c.narrowed);
    if (c.narrowed) {
      EXPECT_EQ(filters_->KeyLow(), c.low);
      EXPECT_EQ(filters_->KeyHigh(), c.high);
    }
    EXPECT_EQ(Passing(), c.passing);
    EXPECT_EQ(reads_, c.reads);
  }
}

TEST_F(SrvListFiltersTest, AnOpeningWithoutRangeSwitchesTheComparisonsOnAgain) {
  auto allActive = [this] {
    bool active = true;
    std::vector<TCustomFormulaItem*> stack{filters_->UserFilter()->Root.get()};
    while (!stack.empty()) {
      TCustomFormulaItem* item = stack.back();
      stack.pop_back();
      if (item == nullptr) continue;
      active = active && AsDataItem(*item).Active;
      stack.push_back(item->Left.get());
      stack.push_back(item->Right.get());
    }
    return active;
  };
  SetUserFilter("%{N} >= 10 and %{N} < 20");
  Open();
  ASSERT_TRUE(filters_->HasKeyRange());
  ASSERT_FALSE(allActive());
  // Later openings that find no range, because the list is empty or no key is known,
  // must not leave the comparisons switched off: every element would pass them.
  auto empty = TInnerListValImpl::CreateEmpty();
  empty->SetKeyType(list_->GetKeyType());
  struct TCase {
    const char* name;
    TListVal* list;
    bool noKey;
  };
  const TCase cases[] = {{"an empty list", empty.get(), false}, {"no key", list_.get(), true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_->List = c.list;
    host_->KeyPath = c.noKey ? nullptr : MakeAtomPath({kN}, {0});
    filters_->NarrowKeyRange();
    EXPECT_FALSE(filters_->HasKeyRange());
    EXPECT_TRUE(allActive());
    host_->List = list_.get();
    host_->KeyPath = MakeAtomPath({kN}, {0});
    filters_->NarrowKeyRange();
    EXPECT_TRUE(filters_->HasKeyRange());
  }
  // Forgetting the filters forgets the range with its switched-off comparisons.
  filters_->InvalidateFilters();
  EXPECT_TRUE(allActive());
}

TEST_F(SrvListFiltersTest, FlagsKeyOnlyAndTheExternalFilter) {
  // A single-object source has no filter.
  source_->SetIsList(false);
  SetUserFilter("%{N} = 1");
  EXPECT_FALSE(filters_->FiltersActive());
  source_->SetIsList(true);
  filters_->InvalidateFilters();
  EXPECT_EQ(filters_->Flags(), kSrvFilterUser);
  // The switch off: the filter is not counted.
  source_->SetUserFilterUsed(false);
  filters_->InvalidateFilters();
  EXPECT_EQ(filters_->Flags(), 0u);
  source_->SetUserFilterUsed(true);

  // Reading the key alone is key-only; another attribute is not.
  struct TCase {
    std::string text;
    bool keyOnly;
  };
  const TCase cases[] = {
      {"%{N} = 1", true},
      {"%{N} = 1 or %{Имя} = \"a\""_cp, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    SetUserFilter(c.text);
    Open();
    EXPECT_EQ(filters_->KeyOnly(), c.keyOnly);
  }

  // An external filter makes the filters no longer key-only, and its refusal and its
  // failure both end the check; a user filter that fails comes first.
  SetUserFilter("%{N} >= 10 and %{N} < 20");
  std::vector<int32_t> asked;
  host_->OnCheck = [&](TStructValImpl*, bool& pass) {
    const int32_t position = list_->GetPosition();
    asked.push_back(position);
    if (position == 15) RaiseError("сбой проверки"_cp);
    pass = position % 2 == 0;
  };
  filters_->InvalidateFilters();
  Open();
  EXPECT_EQ(filters_->Flags(), kSrvFilterUser | kSrvFilterExternal | kSrvFilterKeyRange);
  EXPECT_FALSE(filters_->KeyOnly());
  list_->SetPosition(5);
  EXPECT_FALSE(filters_->PassesFilters(nullptr));
  list_->SetPosition(12);
  EXPECT_TRUE(filters_->PassesFilters(nullptr));
  list_->SetPosition(13);
  EXPECT_FALSE(filters_->PassesFilters(nullptr));
  list_->SetPosition(15);
  EXPECT_THROW(filters_->PassesFilters(nullptr), Exception);
  EXPECT_EQ(asked, (std::vector<int32_t>{12, 13, 15})) << "outside the range it is not asked";
}

TEST_F(SrvListFiltersTest, AUserFilterThatRaisesDoesNotPass) {
  // Comparing the number key with a text raises while evaluating.
  SetUserFilter("%{N} = 1 or %{Имя} = \"a\""_cp);
  filters_->UserFilter()->OnGetValue = [](TDataFormulaItem&) -> std::unique_ptr<TAtomValue> {
    RaiseError("сбой чтения"_cp);
  };
  list_->SetPosition(1);
  EXPECT_FALSE(filters_->PassesFilters(nullptr));
}

TEST_F(SrvListFiltersTest, TheValueProviderReadsTheKeyOfTheListsCurrentElement) {
  SetUserFilter("%{N} = 3");
  Open();
  TDataFormulaItem* key = nullptr;
  std::vector<TCustomFormulaItem*> stack{filters_->UserFilter()->Root.get()};
  while (!stack.empty()) {
    TCustomFormulaItem* item = stack.back();
    stack.pop_back();
    if (item == nullptr) continue;
    if (AsDataItem(*item).Addr != nullptr) key = &AsDataItem(*item);
    stack.push_back(item->Left.get());
    stack.push_back(item->Right.get());
  }
  ASSERT_NE(key, nullptr);
  list_->SetPosition(42);
  std::unique_ptr<TAtomValue> value = filters_->FilterValue(*key);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetAsFloat(), 42);
  // Past the end there is no current element.
  list_->SetPosition(list_->Count());
  EXPECT_EQ(filters_->FilterValue(*key), nullptr);
  // An item without an address, and an attribute item without a checked object: nil.
  TDataFormulaItem constant;
  EXPECT_EQ(filters_->FilterValue(constant), nullptr);
  TDataFormulaItem other;
  other.SetAddr(std::make_unique<TOMAttrAddr>(class_->IDT, 0, kName));
  EXPECT_EQ(filters_->FilterValue(other), nullptr);
}

TEST_F(SrvListFiltersTest, DynamicFiltersCheckTheirClassUnlessKeyOnly) {
  // Slot 2 holds a filter of the key, over another class with the same attributes; slot 1
  // is empty. Key-only, the filter's class is not asked of the element.
  TDeclaration& decl = model_.Decl();
  TType* other = test::AddType(decl, "Другая"_cp, tkClass, {31});
  test::AddAttr(*other, "Имя"_cp, decl.GetType(test::kStringIdt));
  test::AddAttr(*other, "N", decl.GetType(test::kNumberIdt));
  auto filter = std::make_unique<TDSFilter>();
  filter->Global = global_.get();
  filter->SetClassAddr(std::make_unique<TOMTypeAddr>(other->IDT));
  filter->SetText("%{N} < 3");
  host_->Dynamic.push_back(nullptr);
  host_->Dynamic.push_back(std::move(filter));
  EXPECT_EQ(filters_->Flags(), kSrvFilterDynamic);
  filters_->DecideKeyOnly();
  EXPECT_TRUE(filters_->KeyOnly());
  EXPECT_EQ(Passing(), (std::vector<int32_t>{0, 1, 2})) << "its operands read the list key";
  host_->Dynamic.clear();
  filters_->InvalidateFilters();
  EXPECT_EQ(filters_->Flags(), 0u);
}

TEST(SrvListCursorTest, LocateModesOnAKeyedAndASimpleList) {
  auto list = TInnerListValImpl::CreateEmpty();
  test::TValueModelScope model;
  list->SetKeyType(model.Decl().GetType(test::kNumberIdt));
  // Keys 10, 20, 20, 30 with the IDOs 1..4.
  const int32_t keys[] = {10, 20, 20, 30};
  for (int32_t i = 0; i < 4; ++i)
    list->Add(TAtomFloat::CreateValue(keys[i]).get(), TAtomDataAddr::CreateIdo(i + 1).get());
  struct TCase {
    uint8_t mode;
    double key;
    uint32_t data;  // 0: none
    bool found;
    int32_t position;
  };
  const TCase cases[] = {
      {0, 20, 0, true, 1},  {0, 15, 0, true, 1},  {0, 35, 0, false, 3},
      {0, 20, 3, true, 2},  {0, 20, 4, false, 3}, {1, 20, 0, true, 2},
      {1, 5, 0, false, 3},  {2, 20, 0, true, 0},  {2, 10, 0, false, 3},
      {3, 20, 0, true, 3},  {3, 30, 0, false, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " key " << c.key);
    list->SetPosition(3);
    std::unique_ptr<TAtomValue> key = TAtomFloat::CreateValue(c.key);
    std::unique_ptr<TAtomValue> data = c.data != 0 ? TAtomDataAddr::CreateIdo(c.data) : nullptr;
    EXPECT_EQ(ListLocate(*list, c.mode, key.get(), data.get()), c.found);
    EXPECT_EQ(list->GetPosition(), c.position);
  }
  // A list without keys is walked for the data.
  auto simple = TInnerListValImpl::CreateEmpty();
  for (uint32_t ido : {7u, 8u, 9u}) simple->Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
  std::unique_ptr<TAtomValue> eight = TAtomDataAddr::CreateIdo(8);
  ASSERT_TRUE(ListLocate(*simple, 0, nullptr, eight.get()));
  EXPECT_EQ(static_cast<TAtomDataAddr*>(simple->GetValueAtom())->GetIdo(), 8u);
  std::unique_ptr<TAtomValue> none = TAtomDataAddr::CreateIdo(6);
  EXPECT_FALSE(ListLocate(*simple, 0, nullptr, none.get()));
}

}  // namespace
}  // namespace zn
