// The unique-key filters the reference-value selector builds from the sortings of a model
// the meta constructor made: a line ("Строка") is held by a store ("Склад") through
// "->Склад", whose inverse "/Строка/" is the store's base list, sorted uniquely by the
// line's "Код" and by its "Товар". A store whose sorting already holds the line's key is
// no candidate for "->Склад"; a product already listed in the line's store is none for
// "Товар", which is read in the context of the store (an equality in context over the
// base reference).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

class RefValUniqueKeysTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TDeclaration& decl = *declaration_;
    TType* root = decl.GetType(30);
    StandardAttrs(*root);
    line_ = type_;
    line_->Name = "Строка"_cp;
    TAttr* self = line_->Attrs()->GetAttr(3);
    self->AType = line_;
    self->Physic = PhysOuter;
    store_ = test::AddType(decl, "Склад"_cp, tkClass, {31});
    StandardAttrs(*store_);
    product_ = test::AddType(decl, "Товар"_cp, tkClass, {31});
    StandardAttrs(*product_);
    code_ = test::AddAttr(*line_, "Код"_cp, number_);
    goods_ = test::AddAttr(*line_, "Товар"_cp, product_, PhysOuter);
    BuildModel();
  }
  void TearDown() override {
    constructor_.reset();
    RegistryWaveTest::TearDown();
  }
  void StandardAttrs(TType& type) {
    test::AddAttr(type, "Тип"_cp, number_);
    test::AddAttr(type, "Удален"_cp, declaration_->GetType(4));
    test::AddAttr(type, "Сам"_cp, &type, PhysOuter);
  }
  void BuildModel() {
    constructor_ = BeginModelAlteration();
    constructor_->CreateRelation(false, line_, 0, 0, 0, 0, 1, false, rkSingle, "/Строка/"_cp,
                                 "->Склад"_cp, store_);
    lines_ = store_->FindAttr("/Строка/"_cp);
    holder_ = line_->FindAttr("->Склад"_cp);
    ASSERT_NE(lines_, nullptr);
    ASSERT_NE(holder_, nullptr);
    byCode_ = Sorting("по коду", *code_);
    byGoods_ = Sorting("по товару", *goods_);
    EndModelAlteration(*constructor_);
    // "Товар" is read in the context of the store: a socket of it whose partner is an
    // equality in context on the base reference.
    TSocket* context = test::AddSocket(*goods_);
    context->Vector = svIn;
    context->Kind = skMain;
    context->InFuncKind = ifkCloseCtx;
    TSocket* equality = test::AddSocket(*holder_);
    equality->Vector = svOut;
    equality->Kind = skMain;
    equality->SetFunc(std::make_unique<TOutFunc_AtomEqualContext>());
    context->GetA = holder_;
    context->GetS = equality;
    Install();
    Engine().BeginModify(0, false, 0.0);
  }
  TAttr* Sorting(std::string_view name, const TAttr& key) {
    std::unique_ptr<TSorting> sorting = constructor_->NewSortingByIds(
        true, name, 0, 0, 0, 0, key.IDA, true, lines_->IDA, store_->IDT);
    EXPECT_NE(sorting, nullptr);
    return sorting != nullptr ? sorting->GetSortAttr() : nullptr;
  }

  // A new object of the type; the body fills it.
  static uint32_t New(TType& type, const std::function<void(TStructValImpl&)>& fill = {}) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(type, 0);
    if (fill) fill(*object);
    return object->GetIdo();
  }
  // A store whose sorting already lists a line under the key.
  uint32_t StoreListing(const TAttr& sorting, std::unique_ptr<TAtomValue> key) {
    const uint32_t listed = New(*line_);
    return New(*store_, [&](TStructValImpl& store) {
      std::unique_ptr<TCustomVal> node = store.GetAttrVal(sorting.IDA, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      list.Add(key.get(), TAtomDataAddr::CreateIdo(listed).get());
      store.WriteValue(sorting.IDA, 0, &list);
    });
  }
  static std::unique_ptr<TAtomValImpl> RefNode(uint32_t ido) {
    auto node = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(ido), nullptr);
    node->SetMethod(vmOutside);
    return node;
  }
  // The selector of the line's reference, its filters built for the position.
  std::unique_ptr<TRefValSelector> FiltersOf(uint32_t line, const TAttr& reference, int32_t position) {
    auto selector = std::make_unique<TRefValSelector>(TAtomDataAddr::CreateIdo(line), true, nullptr,
                                                      AtomPathFromArrays({reference.IDA}, {0}));
    selector->Constructor = constructor_.get();
    selector->BuildFilters();
    selector->CurCallPos = position;
    selector->UpdateActivity();
    return selector;
  }
  static bool Passes(const TRefValSelector& selector, uint32_t candidate) {
    return selector.Filters->PassesAll(*TStructValImpl::CreateByIdo(candidate));
  }
  static std::vector<std::string> Texts(const TRVSFilters& filters) {
    std::vector<std::string> texts;
    for (int32_t i = 1; i <= filters.Count(); ++i) texts.push_back(filters.Item(i)->GetText());
    return texts;
  }

  TType* line_ = nullptr;
  TType* store_ = nullptr;
  TType* product_ = nullptr;
  TAttr* code_ = nullptr;
  TAttr* goods_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* holder_ = nullptr;
  TAttr* byCode_ = nullptr;
  TAttr* byGoods_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
};

TEST_F(RefValUniqueKeysTest, AStoreWhoseUniqueSortingHoldsTheLinesKeyIsNoCandidate) {
  ASSERT_NE(byCode_, nullptr);
  ASSERT_NE(byGoods_, nullptr);
  const uint32_t product = New(*product_);
  const uint32_t codeTaken = StoreListing(*byCode_, TAtomFloat::CreateValue(5));
  const uint32_t otherCode = StoreListing(*byCode_, TAtomFloat::CreateValue(7));
  const uint32_t productTaken = StoreListing(*byGoods_, TAtomDataAddr::CreateIdo(product));
  const uint32_t line = New(*line_, [&](TStructValImpl& l) {
    l.WriteValue(code_->IDA, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(5), number_).get());
    l.WriteValue(goods_->IDA, 0, RefNode(product).get());
  });

  // One filter per unique sorting of the store's base list whose key the line holds.
  std::unique_ptr<TRefValSelector> first = FiltersOf(line, *holder_, 1);
  const std::string store = Format("Склад(%d)"_cp, {store_->IDT});
  EXPECT_EQ(Texts(*first->Filters),
            (std::vector<std::string>{
                Format("TRVSFilterListKeyRestriction: ListIDA=%d, ListElem=0, KeyVal=%s, DObjType=%s",
                       {static_cast<int32_t>(byCode_->IDA), TAtomFloat::CreateValue(5)->GetAsString(), store}),
                Format("TRVSFilterListKeyRestriction: ListIDA=%d, ListElem=0, KeyVal=%s, DObjType=%s",
                       {static_cast<int32_t>(byGoods_->IDA), TAtomDataAddr::CreateIdo(product)->GetAsString(), store})}));

  std::unique_ptr<TRefValSelector> above = FiltersOf(line, *holder_, 2);
  const struct {
    const char* what;
    uint32_t candidate;
    bool atFirst;
  } cases[] = {
      {"its code taken", codeTaken, false},
      {"another code", otherCode, true},
      {"its product taken", productTaken, false},
      {"an empty store", New(*store_), true},
      {"an object of an unrelated type", product, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Passes(*first, c.candidate), c.atFirst);
    EXPECT_TRUE(Passes(*above, c.candidate)) << "inactive above position 1";
  }

  // A line without a key value is restricted by nothing.
  const uint32_t bare = New(*line_);
  EXPECT_EQ(FiltersOf(bare, *holder_, 1)->Filters->Count(), 0);
}

TEST_F(RefValUniqueKeysTest, AProductListedInTheLinesStoreIsNoCandidateInItsContext) {
  ASSERT_NE(byGoods_, nullptr);
  const uint32_t listed = New(*product_);
  const uint32_t chosen = New(*product_);
  const uint32_t free = New(*product_);
  const uint32_t store = StoreListing(*byGoods_, TAtomDataAddr::CreateIdo(listed));
  // No code: only the sorting by product restricts; the product is already chosen.
  const uint32_t line = New(*line_, [&](TStructValImpl& l) {
    l.WriteValue(holder_->IDA, 0, RefNode(store).get());
    l.WriteValue(goods_->IDA, 0, RefNode(chosen).get());
  });

  std::unique_ptr<TRefValSelector> first = FiltersOf(line, *goods_, 1);
  EXPECT_EQ(Texts(*first->Filters),
            std::vector<std::string>{Format("TRVSFilterListKeyRestriction2: ListObj=%s, ListIDA=%d, ListElem=0",
                                            {TAtomDataAddr::CreateIdo(store)->GetAsString(), static_cast<int32_t>(byGoods_->IDA)})});
  EXPECT_FALSE(Passes(*first, listed));
  EXPECT_TRUE(Passes(*first, chosen));
  EXPECT_TRUE(Passes(*first, free));
  EXPECT_TRUE(Passes(*FiltersOf(line, *goods_, 2), listed)) << "inactive above position 1";
}

}  // namespace
}  // namespace zn
