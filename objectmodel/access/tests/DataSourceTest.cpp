// The data sources' common part over an access object of the test's own: caption, class
// type and picture; and the query the column stand-in builds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omDataSource.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::TTestGlobal;

// Sets up a TColumnsDataSource over a TTestGlobal and checks what the source reports about its
// class and the query it builds from its columns. SetUp runs the base first because the access
// object is made from *ctor_, and the source keeps just a plain pointer to it, so global_ has to
// outlive any call on source_. TearDown goes the other way round: columns, access object, then the
// base. AddColumn appends in call order, and that order matters, since the position of a column
// turns up again as a tag in the query.
class DataSourceTest : public test::MetaConstructorTest {
 protected:
  void SetUp() override {
    MetaConstructorTest::SetUp();
    global_ = std::make_unique<TTestGlobal>(*ctor_);
    source_.Global = global_.get();
  }
  void TearDown() override {
    source_.Columns.clear();
    global_.reset();
    MetaConstructorTest::TearDown();
  }
  static std::unique_ptr<TCustomVal> Number(long double value) {
    return TAtomValImpl::Create(TAtomFloat::CreateValue(value), nullptr);
  }
  void AddColumn(uint16_t ida, int32_t outFunc, std::unique_ptr<TCustomVal> source,
                 std::unique_ptr<TCustomVal> target) {
    // The path has a single step, so columns with the same ida land on the same query element as
    // further functions. The column takes over both values; null means that the column has none.
    TDataSourceColumn column;
    column.Path = TAtomPath::CreateSteps({ida}, {});
    column.OutFunc = outFunc;
    column.SourceValue = std::move(source);
    column.TargetValue = std::move(target);
    source_.Columns.push_back(std::move(column));
  }

  std::unique_ptr<TTestGlobal> global_;
  TColumnsDataSource source_;
};

TEST_F(DataSourceTest, CaptionTypeAndPictureComeFromTheClass) {
  EXPECT_EQ(source_.GetClassType(), nullptr);
  EXPECT_EQ(source_.GetCaption(), "");
  EXPECT_EQ(source_.GetClassImage(), nullptr);

  // Type 32 is a class that the base fixture's model already holds. Until an address is set, the
  // class type, the caption and the picture all come out empty instead of failing.
  source_.ClassAddr = std::make_unique<TOMTypeAddr>(32);
  EXPECT_EQ(source_.GetClassType(), global_->GetType(32));
  EXPECT_EQ(source_.GetCaption(), "Товар"_cp);
  EXPECT_EQ(source_.GetClassImage(), nullptr) << "the class has no picture";
  Decl().GetType(32)->SetIcon(StrToCell("picture"));
  TCellPtr image(source_.GetClassImage());
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image.get(), Decl().GetType(32)->Icon()) << "a copy";
  EXPECT_TRUE(CellEqual(image.get(), Decl().GetType(32)->Icon()));
  // A name of its own takes precedence over the class name, although ClassAddr is still set.
  source_.Name = "ds";
  EXPECT_EQ(source_.GetCaption(), "ds");
  source_.IsList = true;
  EXPECT_TRUE(source_.GetIsList());
}

TEST_F(DataSourceTest, ColumnsMakeTheQuery) {
  AddColumn(1, 0, nullptr, nullptr);
  AddColumn(2, 3, Number(5), nullptr);
  AddColumn(2, 3, nullptr, Number(6));
  AddColumn(2, 3, Number(7), nullptr);
  // A value without an atom value counts as none; a number 0 is a value.
  std::unique_ptr<TAtomValue> null = TAtomFloat::CreateValue(1);
  TAtomValue::SetNull(null.get());
  AddColumn(2, 4, TAtomValImpl::Create(std::move(null), nullptr), nullptr);
  AddColumn(2, 4, Number(0), nullptr);
  source_.TransferRefPath = TAtomPath::CreateSteps({1}, {});
  std::unique_ptr<TCQuery> query = source_.BuildQuery();

  TCElem* first = query->FindElem(*TAtomPath::CreateSteps({1}, {}), false);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Funcs().Count(), 1);
  EXPECT_EQ(first->Funcs().IndexOf(0, 0), 1);
  EXPECT_TRUE(first->CurrentElement) << "the transfer link's reference path";

  TCElem* second = query->FindElem(*TAtomPath::CreateSteps({2}, {}), false);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->CurrentElement);
  ASSERT_EQ(second->Funcs().Count(), 5);
  // The wanted functions of element 2 in column order. A column with a value is tagged with its
  // position counted from one: the column at index 1 gets 2, the one at index 5 gets 6. The column
  // at index 4 holds a null atom, so its tag is 0, as for a column without values.
  const struct {
    int32_t id, tag;
    long double source, target;  // -1: none
  } funcs[] = {{3, 2, 5, -1}, {3, 3, -1, 6}, {3, 4, 7, -1}, {4, 0, -1, -1}, {4, 6, 0, -1}};
  for (int32_t j = 1; j <= 5; ++j) {
    const auto& want = funcs[j - 1];
    const TCFunc& func = second->Funcs().Get(j);
    EXPECT_EQ(func.Id, want.id) << j;
    EXPECT_EQ(func.Tag, want.tag) << j;
    if (want.source >= 0) {
      ASSERT_NE(func.SourceValue, nullptr) << j;
      // Index j fits both sides because the column at index 0 went to the other element, so
      // function j of this one comes from Columns[j].
      EXPECT_NE(func.SourceValue.get(), source_.Columns[j].SourceValue.get()) << "a copy";
      EXPECT_EQ(ValAsFloat(func.SourceValue.get(), 0), want.source) << j;
    }
    if (want.target >= 0) {
      EXPECT_EQ(ValAsFloat(func.TargetValue.get(), 0), want.target) << j;
    }
  }
  // The loop checks just the values that should be there; this adds that a function with a target
  // alone gets no source.
  EXPECT_EQ(second->Funcs().Get(2).SourceValue, nullptr);
}

}  // namespace
}  // namespace zn
