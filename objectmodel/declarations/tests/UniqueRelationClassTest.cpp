// The unique relation class: the link class it makes or takes, the link class's references
// to the two related classes, the unique sorting of the links by the second class, all in
// one conglomerate; and what it refuses before anything is made.
#include <gtest/gtest.h>

#include <cstdint>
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

namespace zn {
namespace {

using test::ErrorOf;

// "Склад" and "Товар", made by the constructor under the standard class, in metadata whose
// standard classes the constructor made too.
class UniqueRelationClassTest : public test::TypesFixture {
 protected:
  void SetUp() override {
    TypesFixture::SetUp();
    store_ = MC().NewTypeDecl("Склад"_cp, tkClass, 31);
    goods_ = MC().NewTypeDecl("Товар"_cp, tkClass, 31);
  }

  std::unique_ptr<TUniqueRelationClass> NewUnique(const TType* a, const TType* c,
                                                  const TType* link = nullptr) {
    auto unique = std::make_unique<TUniqueRelationClass>(&MC(), true);
    if (a != nullptr) unique->SetTypeA(std::make_unique<TTypeAddr>(a->IDT));
    if (c != nullptr) unique->SetTypeC(std::make_unique<TTypeAddr>(c->IDT));
    if (link != nullptr) unique->SetTypeB(std::make_unique<TTypeAddr>(link->IDT));
    return unique;
  }
  TAttr* AttrOf(const TAttrAddr* addr) {
    return addr != nullptr ? addr->GetAttr(decl_) : nullptr;
  }

  // The link's reference is a base single reference of a plain relation to the class,
  // whose opposite is the class's list of links.
  void ExpectLinkReference(const TType* link, const TAttr* ref, const TType* target) {
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(link->HasIDA(ref->IDA));
    EXPECT_EQ(link->Attrs()->GetAttr(ref->IDA), ref);
    EXPECT_EQ(ref->AType, target);
    EXPECT_TRUE(TMetaConstructor::isBaseRefAttr(ref));
    EXPECT_EQ(ref->Physic, PhysOuter);
    std::unique_ptr<TRelation> read =
        TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(link->IDT, ref->IDA));
    EXPECT_EQ(read->Kind, rkSingle);
    EXPECT_EQ(read->RefCount, 1);
    EXPECT_FALSE(read->Inverse);
    ASSERT_NE(read->TypeB, nullptr);
    EXPECT_EQ(read->TypeB->IDT, target->IDT);
    TType* listType = nullptr;
    TAttr* list = read->GetOppositeAttr(&listType);
    EXPECT_EQ(listType, target);
    EXPECT_TRUE(TMetaConstructor::isBaseListRefAttr(list));
    EXPECT_EQ(list->AType, link);
  }

  // The unique relation's two references in the link, distinct, each as above, and the
  // constructor's unique-class test finding the link class held through them.
  void ExpectLinks(const TUniqueRelationClass& unique, TType* link, const TType* a,
                   const TType* c, TAttr*& refA, TAttr*& refC,
                   std::unique_ptr<TAttrAddr>& sortingAddr) {
    refA = AttrOf(unique.AttrA.get());
    refC = AttrOf(unique.AttrC.get());
    ASSERT_NE(refA, nullptr);
    ASSERT_NE(refC, nullptr);
    EXPECT_NE(refA, refC);
    EXPECT_EQ(unique.AttrA->IDT, link->IDT);
    EXPECT_EQ(unique.AttrC->IDT, link->IDT);
    ExpectLinkReference(link, refA, a);
    ExpectLinkReference(link, refC, c);
    TAttr* infoA = nullptr;
    TAttr* infoC = nullptr;
    ASSERT_TRUE(MC().GetUniqueClassInfo(link, infoA, sortingAddr, infoC));
    EXPECT_EQ(infoA, refA);
    EXPECT_EQ(infoC, refC);
    ASSERT_NE(sortingAddr, nullptr);
    EXPECT_EQ(sortingAddr->IDT, a->IDT);
  }

  TType* store_ = nullptr;
  TType* goods_ = nullptr;
};

TEST_F(UniqueRelationClassTest, WithoutALinkClassOneIsMadeAndItsLinksAreSortedUniquely) {
  const int32_t types = decl_.Types().Count();
  const int32_t storeAttrs = store_->AttrCount();
  const int32_t goodsAttrs = goods_->AttrCount();
  const int32_t cidsBefore = decl_.MaxCID();
  std::unique_ptr<TUniqueRelationClass> unique = NewUnique(store_, goods_);
  unique->SetKeyType(std::make_unique<TTypeAddr>(10));
  unique->Apply();
  EXPECT_FALSE(MC().Alteration->InConglomerate());

  // The link class: named after both classes with nothing added, a class under the
  // standard class, recorded as TypeB.
  ASSERT_EQ(decl_.Types().Count(), types + 1) << "one new class";
  TType* link = decl_.GetType(types + 1);
  EXPECT_EQ(link->Name, "Склад<-- -->Товар"_cp);
  EXPECT_EQ(link->Kind, tkClass);
  ASSERT_EQ(link->Ancestors().Count(), 1);
  EXPECT_TRUE(link->HasAncestor(T(31)));
  ASSERT_NE(unique->TypeB, nullptr);
  EXPECT_EQ(unique->GetTypeB(), link);

  // Its references to both classes; each class gets only its list of links (and the
  // store the sorting).
  TAttr* refA = nullptr;
  TAttr* refC = nullptr;
  std::unique_ptr<TAttrAddr> infoSorting;
  ExpectLinks(*unique, link, store_, goods_, refA, refC, infoSorting);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MC().FindRefAttrTo(link, store_), refA);
  EXPECT_EQ(MC().FindRefAttrTo(link, goods_), refC);
  EXPECT_EQ(store_->AttrCount(), storeAttrs + 2) << "the list of links and the sorting";
  EXPECT_EQ(goods_->AttrCount(), goodsAttrs + 1) << "the list of links";
  EXPECT_EQ(unique->GetKeyType(), T(10)) << "the key type is only reported";

  // The sorting: over the store's list of links, keyed by the link's goods without steps,
  // unique, no filter.
  TType* oppositeType = nullptr;
  TAttr* links = MC().GetOppositeAttr(link, refA->IDA, oppositeType);
  EXPECT_EQ(oppositeType, store_);
  TAttr* goodsLinks = MC().GetOppositeAttr(link, refC->IDA, oppositeType);
  EXPECT_EQ(oppositeType, goods_);
  std::unique_ptr<TIndexList> sortings = MC().GetSortingsOfBase(store_, links);
  ASSERT_EQ(sortings->Count(), 1);
  const int32_t sortIDA = ItemToInt(sortings->GetItem(1));
  TAttr* sortAttr = store_->Attrs()->GetAttr(sortIDA);
  EXPECT_EQ(sortAttr->Name, "сортировка"_cp);
  EXPECT_TRUE(sortAttr->HasOption(TAttr::KeyUnique));
  std::unique_ptr<TSorting> sorting =
      TSorting::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(store_->IDT, sortIDA));
  EXPECT_EQ(sorting->Name, "сортировка"_cp);
  EXPECT_TRUE(sorting->KeyUnique);
  EXPECT_EQ(sorting->GetBaseAttr(), links);
  EXPECT_EQ(sorting->GetRefType(), link);
  ASSERT_NE(sorting->KeyRoute, nullptr);
  EXPECT_EQ(sorting->KeyRoute->Path().Count(), 0);
  EXPECT_EQ(sorting->KeyRoute->Last().IDA, refC->IDA);
  EXPECT_EQ(sorting->KeyRoute->Last().Element, 0);
  EXPECT_EQ(sorting->LockerRoute, nullptr);
  EXPECT_EQ(sorting->SetElem, 0);
  EXPECT_EQ(sorting->GetKeyAttr(), refC);
  int32_t unit = -1;
  EXPECT_EQ(MC().GetSortingKeyTarget(store_, sortIDA, unit), refC);
  EXPECT_EQ(unit, 0);

  // The sorting the constructor's unique-class test finds.
  EXPECT_EQ(infoSorting->IDA, sortIDA);
  EXPECT_FALSE(MC().IsUniqueClass(store_));
  EXPECT_FALSE(MC().IsUniqueClass(goods_));

  // One conglomerate, new to the metadata, holds all of it.
  const int32_t cid = link->CID;
  EXPECT_GT(cid, cidsBefore);
  for (const TAttr* attr : {refA, refC, links, goodsLinks, sortAttr})
    EXPECT_EQ(attr->CID, cid) << attr->Name;
  EXPECT_FALSE(decl_.isPropCalced) << "the cache is recomputed, not marked valid";

  // Made once and freed: it is neither re-read nor deleted.
  EXPECT_FALSE(unique->IsNew);
  EXPECT_NE(ErrorOf([&] { unique->Refresh(); }), "");
  EXPECT_NE(ErrorOf([&] { unique->Delete(); }), "");
  EXPECT_EQ(decl_.Types().Count(), types + 1);
  EXPECT_FALSE(link->isDeleted);
}

// A given link class keeps the references it has to either class; only the missing ones
// are made.
TEST_F(UniqueRelationClassTest, AGivenLinkClassKeepsTheReferencesItHas) {
  struct Case {
    const char* Name;
    bool HasA, HasC;
  };
  const std::vector<Case> cases = {
      {"no reference", false, false},
      {"a reference to the first class", true, false},
      {"a reference to the second class", false, true},
      {"both references", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TType* link = MC().NewTypeDecl(c.Name, tkClass, 31);
    TAttr* oldA = c.HasA ? MC().CreateRelationAttr(link, store_, 0, 0, 0, 0, 1, false, rkSingle)
                         : nullptr;
    TAttr* oldC = c.HasC ? MC().CreateRelationAttr(link, goods_, 0, 0, 0, 0, 1, false, rkSingle)
                         : nullptr;
    const int32_t types = decl_.Types().Count();
    const int32_t linkAttrs = link->AttrCount();
    std::unique_ptr<TUniqueRelationClass> unique = NewUnique(store_, goods_, link);
    unique->Apply();
    EXPECT_EQ(decl_.Types().Count(), types) << "no class is made";
    EXPECT_EQ(unique->GetTypeB(), link);
    TAttr* refA = nullptr;
    TAttr* refC = nullptr;
    std::unique_ptr<TAttrAddr> sorting;
    ExpectLinks(*unique, link, store_, goods_, refA, refC, sorting);
    if (c.HasA) {
      EXPECT_EQ(refA, oldA);
    }
    if (c.HasC) {
      EXPECT_EQ(refC, oldC);
    }
    EXPECT_EQ(link->AttrCount(), linkAttrs + (c.HasA ? 0 : 1) + (c.HasC ? 0 : 1));
  }
}

// Objects of one class related with each other: the link needs a reference for each end,
// or the sorting would key the links by the object that holds them, one link per object.
TEST_F(UniqueRelationClassTest, AClassRelatedWithItselfGetsTwoReferencesInTheLink) {
  std::unique_ptr<TUniqueRelationClass> unique = NewUnique(store_, store_);
  unique->Apply();
  TType* link = unique->GetTypeB();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Name, "Склад<-- -->Склад"_cp);
  TAttr* refA = nullptr;
  TAttr* refC = nullptr;
  std::unique_ptr<TAttrAddr> sorting;
  ExpectLinks(*unique, link, store_, store_, refA, refC, sorting);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MC().FindRefAttrTo(link, store_), refA) << "the first reference is the holder's";

  // A given link with a single reference to the class gets the second one; one with two
  // keeps both, in their order.
  TType* given = MC().NewTypeDecl("Связь"_cp, tkClass, 31);
  TAttr* first = MC().CreateRelationAttr(given, store_, 0, 0, 0, 0, 1, false, rkSingle);
  std::unique_ptr<TUniqueRelationClass> again = NewUnique(store_, store_, given);
  again->Apply();
  TAttr* second = nullptr;
  ExpectLinks(*again, given, store_, store_, refA, second, sorting);
  EXPECT_EQ(refA, first);
  const int32_t givenAttrs = given->AttrCount();
  NewUnique(store_, store_, given)->Apply();
  EXPECT_EQ(given->AttrCount(), givenAttrs) << "both references are there";
}

// Without either class nothing is made and no conglomerate is left open.
TEST_F(UniqueRelationClassTest, WithoutEitherClassNothingIsMade) {
  struct Case {
    const char* Name;
    int32_t A, C;  // IDT; 0: no address
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"no first class", 0, 33, "Класс А не получен"_cp},
      {"no second class", 32, 0, "Класс C не получен"_cp},
      {"neither", 0, 0, "Класс А не получен"_cp},
  };
  ASSERT_EQ(store_->IDT, 32);
  ASSERT_EQ(goods_->IDT, 33);
  const int32_t types = decl_.Types().Count();
  const int32_t storeAttrs = store_->AttrCount();
  const int32_t goodsAttrs = goods_->AttrCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto unique = std::make_unique<TUniqueRelationClass>(&MC(), true);
    if (c.A != 0) unique->SetTypeA(std::make_unique<TTypeAddr>(c.A));
    if (c.C != 0) unique->SetTypeC(std::make_unique<TTypeAddr>(c.C));
    EXPECT_EQ(ErrorOf([&] { unique->Apply(); }), c.Error);
    EXPECT_EQ(ErrorOf([&] { unique->WriteToMeta(); }), c.Error) << "also when not checked first";
    EXPECT_TRUE(unique->IsNew);
    EXPECT_EQ(unique->TypeB, nullptr);
    EXPECT_EQ(unique->AttrA, nullptr);
    EXPECT_EQ(unique->AttrC, nullptr);
    EXPECT_FALSE(MC().Alteration->InConglomerate());
  }
  EXPECT_EQ(decl_.Types().Count(), types);
  EXPECT_EQ(store_->AttrCount(), storeAttrs);
  EXPECT_EQ(goods_->AttrCount(), goodsAttrs);
}

// A refusal met inside, here the session's for a link that is no class, passes to the
// caller with the conglomerate closed and the given type untouched.
TEST_F(UniqueRelationClassTest, ARefusalInsideClosesTheConglomerate) {
  TType* text = T(10);
  const int32_t textAttrs = text->AttrCount();
  const int32_t types = decl_.Types().Count();
  std::unique_ptr<TUniqueRelationClass> unique = NewUnique(store_, goods_, text);
  EXPECT_EQ(ErrorOf([&] { unique->Apply(); }), "атрибут может быть создан только в классе"_cp);
  EXPECT_FALSE(MC().Alteration->InConglomerate());
  EXPECT_TRUE(unique->IsNew);
  EXPECT_EQ(unique->AttrA, nullptr);
  EXPECT_EQ(text->AttrCount(), textAttrs);
  EXPECT_EQ(decl_.Types().Count(), types);
}

}  // namespace
}  // namespace zn
