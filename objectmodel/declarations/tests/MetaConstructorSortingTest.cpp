// The meta constructor's sortings: created by attribute numbers, found by their key and
// filter as attributes or attribute paths, listed per base list, the key of a sorted
// list; unique classes and the automatic groupings between related classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/MetaConstructorTypesFixture.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::ErrorOf;
using namespace test::sources;

// "Склад" (32), "Товар" (33), the stock "Остаток" (34) with its quantity "Количество" and
// single references "->Склад" and "->Товар", and "Документ" (35) with single references
// to all three. The store's list of its stocks "/Остаток/" is the base of the sortings.
class MetaConstructorSortingTest : public SourcesTest {
 protected:
  // The classes are made in the order that gives them the numbers 32 to 35, and the attribute
  // pointers can be looked up only after both relations exist. The document has no references yet:
  // each test relates it to just the classes its case needs, since a missing reference is one of
  // the cases.
  void SetUp() override {
    SourcesTest::SetUp();
    store_ = NewClass("Склад"_cp);
    goods_ = NewClass("Товар"_cp);
    stock_ = NewClass("Остаток"_cp);
    doc_ = NewClass("Документ"_cp);
    quantity_ = AddAttr(*stock_, "Количество"_cp, decl_.GetType(kNumberIDT));
    Relate(stock_, store_);
    Relate(stock_, goods_);
    stockStore_ = stock_->FindAttr("->Склад"_cp);
    stockGoods_ = stock_->FindAttr("->Товар"_cp);
    list_ = store_->FindAttr("/Остаток/"_cp);
  }

  // Both ends are named after the classes, and the tests find them by these names: relating the
  // stock to the store gives the stock "->Склад" and the store "/Остаток/". Renaming either
  // pattern would turn the lookups in SetUp into nulls.
  void Relate(TType* from, TType* to) {
    constructor_->CreateRelation(false, from, 0, 0, 0, 0, 1, false, rkSingle, "/" + from->Name + "/",
                                 "->" + to->Name, to);
  }
  // A sorting of the store's stocks keyed by the attribute of the stock.
  TAttr* SortStocks(const TAttr* key, bool unique, const TAttr* filter = nullptr) {
    // Without a filter the filter attribute's number is passed as 0. The name is left empty, so
    // the constructor makes one from the key, such as "sort_by_Количество".
    std::unique_ptr<TSorting> sorting = constructor_->NewSortingByIds(
        true, "", 0, 0, filter != nullptr ? filter->IDA : 0, 0, key->IDA, unique, list_->IDA,
        store_->IDT);
    // The TSorting object dies on return while the tests go on using the attribute, which belongs
    // to the store class and not to this object.
    return sorting->GetSortAttr();
  }
  // The argument is the log's size taken just before the call under test, so lines written by the
  // set-up cannot satisfy or spoil an expectation.
  std::vector<std::string> LogSince(size_t from) {
    std::vector<std::string> lines = Log();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TType* store_ = nullptr;
  TType* goods_ = nullptr;
  TType* stock_ = nullptr;
  TType* doc_ = nullptr;
  TAttr* quantity_ = nullptr;
  TAttr* stockStore_ = nullptr;
  TAttr* stockGoods_ = nullptr;
  TAttr* list_ = nullptr;
};

// Three sortings are made over one base list, differing in key or filter, and each must then be
// found by exactly its own pair, once through attributes and once through paths.
TEST_F(MetaConstructorSortingTest, ASortingByIdsHasOneUnitRoutesAndIsFoundByThem) {
  ASSERT_TRUE(TMetaConstructor::isBaseListRefAttr(list_));
  std::unique_ptr<TSorting> byIds = constructor_->NewSortingByIds(
      true, "по товару"_cp, 0, 0, 0, 0, stockGoods_->IDA, true, list_->IDA, store_->IDT);
  ASSERT_NE(byIds, nullptr);
  EXPECT_EQ(byIds->Name, "по товару"_cp);
  EXPECT_TRUE(byIds->KeyUnique);
  EXPECT_EQ(byIds->LockerRoute, nullptr) << "no filter attribute, no filter route";
  ASSERT_NE(byIds->KeyRoute, nullptr);
  // The key is an attribute of the stock itself, so the route has no intermediate step, only its
  // last unit.
  EXPECT_EQ(byIds->KeyRoute->Path().Count(), 0);
  EXPECT_EQ(byIds->KeyRoute->Last().IDA, stockGoods_->IDA);
  TAttr* byGoods = byIds->GetSortAttr();
  TAttr* filtered = SortStocks(stockGoods_, false, quantity_);
  // With the first argument false the result is null, yet the sorting is still made: the next
  // lines find its attribute in the store by the generated name.
  EXPECT_EQ(constructor_->NewSortingByIds(false, "", 0, 0, 0, 0, quantity_->IDA, false, list_->IDA,
                                          store_->IDT),
            nullptr)
      << "kept only when asked";
  TAttr* byQuantity = store_->FindAttr("sort_by_Количество"_cp);
  ASSERT_NE(byQuantity, nullptr);

  // A null filter or key means that part is not asked for; a null result means no sorting may
  // match.
  struct Case {
    const char* Name;
    const TAttr* Filter;
    const TAttr* Key;
    const TAttr* Found;
  };
  // The first two rows share a key, so a lookup that ignored the filter would confuse them. The
  // fourth asks for the filter alone, which must not match the sorting that has this filter
  // together with a key.
  const std::vector<Case> cases = {
      {"the key alone", nullptr, stockGoods_, byGoods},
      {"key and filter", quantity_, stockGoods_, filtered},
      {"another key", nullptr, quantity_, byQuantity},
      {"a filter no sorting has alone", quantity_, nullptr, nullptr},
      {"a key no sorting has", nullptr, stockStore_, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(constructor_->FindSortingByAttrs(store_, list_, c.Filter, c.Key), c.Found);
    // Turns an attribute into a path of one unit with element 0 and keeps null as null, so both
    // lookups are given the same question.
    auto path = [](const TAttr* attr) {
      return attr != nullptr ? MakeAtomPath({static_cast<uint16_t>(attr->IDA)}, {0}) : nullptr;
    };
    std::unique_ptr<TAtomPath> filter = path(c.Filter);
    std::unique_ptr<TAtomPath> key = path(c.Key);
    EXPECT_EQ(constructor_->FindSortingByPaths(store_, list_, filter.get(), key.get()), c.Found);
  }
  // Asking with neither key nor filter is an error, unlike a search that merely finds nothing and
  // returns null.
  EXPECT_EQ(ErrorOf([&] { constructor_->FindSortingByAttrs(store_, list_, nullptr, nullptr); }),
            "(KeyAttr = nil) and (FilterAttr = nil)");
  EXPECT_EQ(ErrorOf([&] { constructor_->FindSortingByPaths(store_, list_, nullptr, nullptr); }),
            "(KeyPath = nil) and (FilterPath = nil)");
  // The goods class has a list of the same name, but it is another attribute; the base is matched
  // by the list itself, not by its name.
  EXPECT_EQ(constructor_->FindSortingByAttrs(store_, goods_->FindAttr("/Остаток/"_cp), nullptr,
                                             stockGoods_),
            nullptr)
      << "a sorting of another base";

  std::unique_ptr<TIndexList> ofBase = constructor_->GetSortingsOfBase(store_, list_);
  std::vector<int32_t> idas;
  // Items are counted from 1, and the expected numbers stand in the order in which the sortings
  // were made.
  for (int32_t n = 1; n <= ofBase->Count(); ++n) idas.push_back(ItemToInt(ofBase->GetItem(n)));
  EXPECT_EQ(idas, (std::vector<int32_t>{byGoods->IDA, filtered->IDA, byQuantity->IDA}));
  // A proper base list without sortings gives an empty list, while an attribute that cannot be a
  // base, here a single reference, raises an error.
  EXPECT_EQ(constructor_->GetSortingsOfBase(goods_, goods_->FindAttr("/Остаток/"_cp))->Count(), 0);
  EXPECT_EQ(ErrorOf([&] { constructor_->GetSortingsOfBase(stock_, stockStore_); }),
            "атрибут не является базовым для сортировок"_cp);
}

// Two ways to a key are checked: a sorting answers with the last attribute and unit of its key
// route, and a plain keyed list answers with the primary attribute of the listed class.
TEST_F(MetaConstructorSortingTest, TheKeyOfASortedListIsItsKeyRouteOrTheClassName) {
  std::unique_ptr<TSorting> sorting = constructor_->NewSortingByIds(
      true, "", 0, 0, 0, 3, quantity_->IDA, false, list_->IDA, store_->IDT);
  // Starts at a value that neither call may leave, so the checks prove that the unit is written.
  int32_t unit = -1;
  EXPECT_EQ(constructor_->GetSortingKeyTarget(store_, sorting->GetSortAttr()->IDA, unit), quantity_);
  EXPECT_EQ(unit, 3);

  // The list itself is now the one asked about, with no sorting involved. It needs both a primary
  // attribute in the stock and a key type on the list; the unit is then 0.
  stock_->PrimaryAttr = quantity_;
  list_->KeyType = decl_.GetType(kNumberIDT);
  EXPECT_EQ(constructor_->GetSortingKeyTarget(store_, list_->IDA, unit), quantity_);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(constructor_->GetSortingKeyTarget(stock_, quantity_->IDA, unit), nullptr)
      << "no keyed reference list";
  // The primary attribute stays set, so the null result comes from the missing key type alone.
  list_->KeyType = nullptr;
  EXPECT_EQ(constructor_->GetSortingKeyTarget(store_, list_->IDA, unit), nullptr) << "no key type";
}

TEST_F(MetaConstructorSortingTest, AClassIsUniqueWhenAUniqueSortingByAReferenceHoldsIt) {
  EXPECT_FALSE(constructor_->IsUniqueClass(stock_)) << "no sorting";
  // Each of these two sortings meets half of the condition: the first is keyed by a reference but
  // is not unique, the second is unique but keyed by a number.
  SortStocks(stockGoods_, false);
  SortStocks(quantity_, true);
  EXPECT_FALSE(constructor_->IsUniqueClass(stock_))
      << "neither a unique sorting by a reference nor a reference key that is unique";

  TAttr* sorting = SortStocks(stockGoods_, true);
  TAttr* refA = nullptr;
  TAttr* refC = nullptr;
  std::unique_ptr<TAttrAddr> addr;
  // The parts of the answer belong together: refA leads from the stock to the class that owns the
  // sorting, addr names the sorting's attribute there, and refC is the reference that serves as
  // its key.
  ASSERT_TRUE(constructor_->GetUniqueClassInfo(stock_, refA, addr, refC));
  EXPECT_EQ(refA, stockStore_);
  EXPECT_EQ(refC, stockGoods_);
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->IDT, store_->IDT);
  EXPECT_EQ(addr->IDA, sorting->IDA);
  // Owning the sorting does not make the store unique; only the class whose objects the sorting
  // lists becomes so.
  EXPECT_FALSE(constructor_->IsUniqueClass(store_));
}

// The document knows a store and goods, and a stock is unique for that pair, so the document's
// stock can be looked up. The sorting and all three references must exist before the call, as each
// is a condition for the grouping.
TEST_F(MetaConstructorSortingTest, GroupingsAreMadeOnceBetweenADocumentAndAUniqueClass) {
  SortStocks(stockGoods_, true);
  Relate(doc_, stock_);
  Relate(doc_, store_);
  Relate(doc_, goods_);
  TAttr* docStock = doc_->FindAttr("->Остаток"_cp);
  ASSERT_NE(docStock, nullptr);

  // The grouping's connection unsets and resets along its steps and passes the list; the
  // back connection joins the stock's other sources.
  registry_.InDecl(kInDirect).acceptsUnsetSource = true;
  for (int32_t param : {3, 5}) registry_.InDecl(kInDirect).params.Param(param)->acceptsSeveral = true;
  const size_t before = Log().size();
  constructor_->AutoCreateGroupings(doc_, stock_);
  const std::vector<std::string> first = LogSince(before);
  const std::string p = "autoCreateGroupings: ";
  // Only the presence of the lines is checked, not their order. The last two tell that the store
  // and the goods are not unique themselves; here they do not stop the creation, though the same
  // line is the reason for refusal when such a class is the opposite one.
  for (const std::string& line :
       {p + "================== AutoCreateGroupings ===================",
        p + "AThisType:Документ"_cp, p + "AOppType:Остаток"_cp,
        p + "refA:Склад / "_cp + IntToStr(stockStore_->IDA) + " / ->Склад"_cp,
        p + "refC:Товар / "_cp + IntToStr(stockGoods_->IDA) + " / ->Товар"_cp,
        p + "typeA: Склад"_cp, p + "typeC: Товар"_cp, p + "creating...",
        p + "Склад is not isUniqueClass()"_cp, p + "Товар is not isUniqueClass()"_cp})
    EXPECT_TRUE(Has(first, line)) << line;
  TSocket* grouping = constructor_->FindSocket(docStock, skMain, -1, 5, 1);
  ASSERT_NE(grouping, nullptr);
  auto source = constructor_->GetSource(TSocketAddr(doc_->IDT, docStock->IDA, grouping->IDS));
  // This pointer is borrowed from the source object and is valid only while that lives.
  auto* read = dynamic_cast<TGrouping*>(source.get());
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->ListRoute, nullptr);
  // The lookup goes from the document through "->Склад" to the store's sorted list, and there
  // takes the entry whose key equals the document's "->Товар".
  ASSERT_EQ(read->ListRoute->Path().Count(), 1);
  EXPECT_EQ(read->ListRoute->Path().GetUnit(1)->IDA, doc_->FindAttr("->Склад"_cp)->IDA);
  EXPECT_EQ(read->ListRoute->Path().GetUnit(1)->GetElement, 0) << "no transfer grouping";
  ASSERT_NE(read->KeyRoute, nullptr);
  EXPECT_EQ(read->KeyRoute->Last().IDA, doc_->FindAttr("->Товар"_cp)->IDA);

  // The socket count is compared as well as the log, so a repeated call that added a socket
  // silently would also fail.
  const int32_t sockets = docStock->SocketCount();
  const size_t again = Log().size();
  constructor_->AutoCreateGroupings(doc_, stock_);
  const std::vector<std::string> second = LogSince(again);
  EXPECT_TRUE(Has(second, p + "grouping already exist"));
  EXPECT_FALSE(Has(second, p + "creating..."));
  EXPECT_EQ(docStock->SocketCount(), sockets) << "nothing is made";
}

// The reference from the document to the goods is left out on purpose: the third case depends on
// it. Each case must end with its own reason and without reaching the creation step.
TEST_F(MetaConstructorSortingTest, AGroupingThatCannotBeMadeOnlyLogsWhy) {
  SortStocks(stockGoods_, true);
  Relate(doc_, stock_);
  Relate(doc_, store_);
  struct Case {
    const char* Name;
    TType* This;
    TType* Opp;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {"no reference to the opposite class", goods_, doc_, "rThisOppType = nil"},
      {"the opposite class is not unique", doc_, store_, "Склад is not isUniqueClass()"_cp},
      {"no reference to the key's class", doc_, stock_, "((rThisA = nil) or (rThisC = nil))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t before = Log().size();
    constructor_->AutoCreateGroupings(c.This, c.Opp);
    const std::vector<std::string> lines = LogSince(before);
    EXPECT_TRUE(Has(lines, "autoCreateGroupings: " + c.Reason));
    EXPECT_FALSE(Has(lines, "autoCreateGroupings: creating..."));
    // A search from position 0 that returns 0 means the line starts with the prefix, so nothing
    // else may log during a refused call.
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind("autoCreateGroupings: ", 0), 0u) << line;
  }
  // Checked once after all the cases, for the one reference on which a grouping could have
  // appeared.
  EXPECT_EQ(constructor_->FindSocket(doc_->FindAttr("->Остаток"_cp), skMain, -1, 5, 1), nullptr);
}

// Links of a store with itself through a two-unit transfer relation, held in a unique
// sorting of the store keyed by the link's second unit, as the designer's transfer class
// makes them.
TEST_F(MetaConstructorSortingTest, ATransferGroupingNeedsTwoUnitTransferReferences) {
  registry_.InDecl(kInDirect).acceptsUnsetSource = true;
  for (int32_t param : {3, 5}) registry_.InDecl(kInDirect).params.Param(param)->acceptsSeveral = true;
  TType* link = NewClass("Перемещение"_cp);
  std::unique_ptr<TRelation> transfer =
      constructor_->CreateRelation(true, link, 0, 0, 0, 0, 2, false, rkTransfer, "", "", store_);
  // The opposite end of the transfer relation is the store's list of links, which becomes the base
  // of the sorting below.
  TType* listType = nullptr;
  TAttr* list = transfer->GetOppositeAttr(&listType);
  ASSERT_EQ(listType, store_);
  // The route ends in unit 2 of the link's reference, and the sorting is unique, which is what
  // makes the link class unique.
  constructor_->NewSorting(false, "сортировка"_cp, 1, nullptr,
                           TMetaRoute::CreateTo(transfer->GetAttr()->IDA, false, nullptr, 2), true,
                           list->IDA, store_->IDT);
  ASSERT_TRUE(constructor_->IsUniqueClass(link));

  struct Case {
    const char* Name;
    int32_t Units;
    TRelKind Kind;
    std::string Reason;
  };
  // Only the document's own reference to the store varies. The number of units and the kind are
  // refused separately: the second row has the right two units and fails by kind alone.
  const std::vector<Case> cases = {
      {"a single reference to the store", 1, rkSingle, "need 2 units reference"},
      {"two units of another kind", 2, rkEnumeration, "need rkTransfer reference: 6"},
      {"a two-unit transfer reference", 2, rkTransfer, "creating..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh class for each case keeps references and groupings of an earlier case from affecting
    // the next.
    TType* doc = NewClass(c.Name);
    Relate(doc, link);
    constructor_->CreateRelation(false, doc, 0, 0, 0, 0, c.Units, false, c.Kind, "", "->склад"_cp,
                                 store_);
    const size_t before = Log().size();
    constructor_->AutoCreateGroupings(doc, link);
    const std::vector<std::string> lines = LogSince(before);
    EXPECT_TRUE(Has(lines, "autoCreateGroupings: assumes transfer grouping..."));
    EXPECT_TRUE(Has(lines, "autoCreateGroupings: " + c.Reason));
    TAttr* toLink = doc->FindAttr("->Перемещение"_cp);
    TSocket* grouping = constructor_->FindSocket(toLink, skMain, -1, 5, 1);
    EXPECT_EQ(grouping != nullptr, c.Kind == rkTransfer);
    // The two refused cases have no source to read, so the rest applies to the transfer reference
    // only.
    if (grouping == nullptr) continue;
    auto source = constructor_->GetSource(TSocketAddr(doc->IDT, toLink->IDA, grouping->IDS));
    auto* read = dynamic_cast<TGrouping*>(source.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->ListRoute->Path().Count(), 1);
    // Both units of one reference are used: unit 1 picks the store whose list is read, unit 2
    // gives the key in that list. For a document moving from store X to store Y, this finds the
    // link held by X with key Y.
    EXPECT_EQ(read->ListRoute->Path().GetUnit(1)->GetElement, 1) << "the first unit";
    ASSERT_NE(read->KeyRoute, nullptr);
    EXPECT_EQ(read->KeyRoute->Last().Element, 2) << "keyed by the second unit";
  }
}

// The designer's child class with a transfer relation, in metadata whose classes the
// constructor makes itself.
class MetaConstructorTransferClassTest : public test::TypesFixture {};

TEST_F(MetaConstructorTransferClassTest, ATransferClassComesWithItsRelationsAndOneSorting) {
  TType* store = MC().NewTypeDecl("Склад"_cp, tkClass, 31);
  TType* doc = MC().NewTypeDecl("Документ"_cp, tkClass, 31);
  const int32_t types = decl_.Types().Count();
  const size_t before = Log().size();
  // One call makes the class, its two-unit relation to the store, the document's single reference
  // to it and the unique sorting, then tries the groupings. The checks below follow these parts in
  // turn.
  TType* link = MC().CreateTransferClass(doc, store);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(decl_.Types().Count(), types + 1) << "one new class";
  EXPECT_EQ(link->Name, "<=Новый класс->"_cp);
  EXPECT_EQ(link->Kind, tkClass);
  EXPECT_TRUE(link->HasAncestor(T(31)));

  TAttr* transfer = MC().FindRefAttrTo(link, store);
  ASSERT_NE(transfer, nullptr);
  EXPECT_EQ(TMetaConstructor::GetRefKind(transfer), rkTransfer);
  EXPECT_EQ(TMetaConstructor::GetRefUnits(transfer), 2);
  TAttr* toLink = MC().FindRefAttrTo(doc, link);
  ASSERT_NE(toLink, nullptr);
  EXPECT_EQ(TMetaConstructor::GetRefKind(toLink), rkSingle);

  // The store's end of the transfer relation, the list over which the single sorting must have
  // been made.
  TAttr* links = MC().FindRefAttrTo(store, link);
  ASSERT_NE(links, nullptr);
  std::unique_ptr<TIndexList> sortings = MC().GetSortingsOfBase(store, links);
  ASSERT_EQ(sortings->Count(), 1);
  TAttr* sorting = store->Attrs()->GetAttr(ItemToInt(sortings->GetItem(1)));
  EXPECT_EQ(sorting->Name, "сортировка"_cp);
  EXPECT_TRUE(sorting->HasOption(TAttr::KeyUnique));
  int32_t unit = 0;
  // The key leads back to the very reference found above, so the sorting and the relation are tied
  // together and not merely both present.
  EXPECT_EQ(MC().GetSortingKeyTarget(store, sorting->IDA, unit), transfer);
  EXPECT_EQ(unit, 2) << "keyed by the second unit";
  EXPECT_TRUE(MC().IsUniqueClass(link));

  // The document refers to no store: the grouping step finds nothing to build.
  std::vector<std::string> lines = Log();
  // Drops the lines logged before the call, so the message found must come from the grouping
  // attempt inside it.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "autoCreateGroupings: ((rThisA = nil) or (rThisC = nil))"),
            lines.end());
  // The refusal is not an error: the class and its sorting stay in place, and only the grouping on
  // the document's reference is absent.
  EXPECT_EQ(MC().FindSocket(toLink, skMain, -1, 5, 1), nullptr);
}

}  // namespace
}  // namespace zn
