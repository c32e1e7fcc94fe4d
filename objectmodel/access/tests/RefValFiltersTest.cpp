// The candidate filters of the reference-value selector: activity by call position,
// the checks on candidate objects of the route model, their texts and copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/tests/RefValSelectorFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using namespace test;

// Checks the filters that decide whether an object may be offered as a reference value. A
// TRVSFilters list carries the call position and call path. Activate asks each filter whether it
// applies there and stores the answer in Active, and only active filters can reject a candidate in
// PassesAll. Activate therefore has to run after filters are added and again after CurCallPos
// changes.
class RefValFiltersTest : public RefValSelectorTest {
 protected:
  // Filters at the position, with the call path.
  static std::unique_ptr<TRVSFilters> At(int32_t position, std::unique_ptr<TAtomPath> callPath = nullptr) {
    auto filters = std::make_unique<TRVSFilters>();
    filters->CurCallPos = position;
    filters->SetCallPath(std::move(callPath));
    return filters;
  }
  static void Activate(TRVSFilters& filters) {
    // Items are numbered from 1 to Count inclusive.
    for (int32_t i = 1; i <= filters.Count(); ++i)
      filters.Item(i)->Active = filters.Item(i)->IsActiveAt(filters);
  }
  static bool PassesAll(const TRVSFilters& filters, uint32_t candidate) {
    return filters.PassesAll(*TStructValImpl::CreateByIdo(candidate));
  }
  static std::unique_ptr<TRVSFilterConcreteObject> Concrete(uint32_t ido, bool equal) {
    auto filter = std::make_unique<TRVSFilterConcreteObject>();
    filter->SetObj(Addr(ido));
    // True admits only this object, false admits everything but it.
    filter->Equal = equal;
    return filter;
  }
};

TEST_F(RefValFiltersTest, EmptyAndInactiveListsPassAndALockerRejectsEverywhere) {
  const uint32_t shop = New(*shop_);
  EXPECT_TRUE(PassesAll(*At(1), shop));
  EXPECT_FALSE(TRVSFilters::HasAny(nullptr));
  EXPECT_FALSE(TRVSFilters::HasAny(At(1).get()));

  // Only filters inactive above position 1.
  std::unique_ptr<TRVSFilters> inactive = At(2);
  // Active, this filter would reject a shop, since it demands a city. The pass below is therefore
  // due to its being inactive.
  auto redefined = std::make_unique<TRVSFilterRedefinedReference>();
  redefined->RedefinedType = city_;
  inactive->Add(std::move(redefined));
  inactive->Add(std::make_unique<TRVSFilterListKeyRestriction>());
  Activate(*inactive);
  // HasAny looks at presence, not activity: both filters are off here and it still answers true.
  EXPECT_TRUE(TRVSFilters::HasAny(inactive.get()));
  EXPECT_TRUE(PassesAll(*inactive, shop));

  for (int32_t position : {1, 2, 3}) {
    SCOPED_TRACE(position);
    std::unique_ptr<TRVSFilters> locked = At(position);
    locked->Add(std::make_unique<TRVSFilterLocker>());
    Activate(*locked);
    EXPECT_TRUE(locked->Item(1)->Active);
    EXPECT_FALSE(PassesAll(*locked, shop));
  }
}

TEST_F(RefValFiltersTest, ADirectFilterFollowsTheCallPathAndChecksFromThePositionOn) {
  // inTown reaches north in two steps. The path from inVillage ends at the village's empty Region,
  // and the one from homeless already at its empty City, so a break at either depth is covered.
  const uint32_t north = New(*region_);
  const uint32_t town = New(*city_, [&](TStructValImpl& c) { c.WriteValue(kCityRegion, 0, RefNode(north).get()); });
  const uint32_t village = New(*city_);
  const uint32_t inTown = New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(town).get()); });
  const uint32_t inVillage = New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(village).get()); });
  const uint32_t homeless = New(*shop_);
  // Shop -> City -> Region must be north.
  auto along = std::make_unique<TRVSFilterDirect>(Path({kShopCity, kCityRegion}), Addr(north));
  // The list takes ownership in Add, so the raw pointer is kept to inspect the filter later. It
  // stays valid as long as the list does.
  TRVSFilterDirect* direct = along.get();
  auto elsewhere = std::make_unique<TRVSFilterDirect>(Path({kShopOrders, kCityRegion}), Addr(north));
  TRVSFilterDirect* other = elsewhere.get();

  // At position 1 both are active and the whole path is walked from a shop.
  std::unique_ptr<TRVSFilters> first = At(1, Path({kShopCity}));
  first->Add(std::move(along));
  Activate(*first);
  EXPECT_TRUE(direct->Active);
  struct TCase {
    uint32_t candidate;
    bool passes;
  };
  for (const TCase& c : {TCase{inTown, true}, TCase{inVillage, false}, TCase{homeless, false}}) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(PassesAll(*first, c.candidate), c.passes);
  }

  // At position 2 over the route (Shop.City): the first filter's path runs along it and
  // is checked from its second step on a city; the other's does not.
  std::unique_ptr<TRVSFilters> second = At(2, Path({kShopCity}));
  second->Assign(*first);
  // The filters came from a list at position 1, so the position is set again before Activate reads
  // it.
  second->CurCallPos = 2;
  second->Add(std::move(elsewhere));
  Activate(*second);
  EXPECT_TRUE(second->Item(1)->Active);
  EXPECT_FALSE(other->Active);
  // Candidates at position 2 are cities, so the Shop.City step is skipped and only City.Region is
  // compared: town has north, village has nothing.
  EXPECT_TRUE(PassesAll(*second, town));
  EXPECT_FALSE(PassesAll(*second, village));
  EXPECT_EQ(other->GetText().rfind("TRVSFilterDirect (off): Path=", 0), 0u);
  EXPECT_EQ(second->Item(1)->GetText(),
            "TRVSFilterDirect: Path=" + Path({kShopCity, kCityRegion})->GetAsString() +
                ", Value=" + Addr(north)->GetAsString());

  // A step the candidate's class lacks lets it pass.
  auto missing = std::make_unique<TRVSFilterDirect>(Path({40}), Addr(north));
  std::unique_ptr<TRVSFilters> lacking = At(1);
  lacking->Add(std::move(missing));
  Activate(*lacking);
  // Compare homeless above: an attribute that exists but is empty rejects, while attribute 40,
  // which a shop does not have, lets the candidate pass.
  EXPECT_TRUE(PassesAll(*lacking, inVillage));

  // Position 0 is logged and leaves the filter inactive.
  std::unique_ptr<TRVSFilters> none = At(0);
  // Asked directly instead of through Activate, so the Active flag stored in the filter stays as
  // it was.
  EXPECT_FALSE(direct->IsActiveAt(*none));
  EXPECT_TRUE(Logged("omRefValSelector",
                     "ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной"));
}

TEST_F(RefValFiltersTest, KeyRestrictionsRejectOnlyCandidatesHoldingTheKey) {
  const uint32_t keyed = New(*shop_, [&](TStructValImpl& s) {
    // The list node is fetched, extended and written back with WriteValue, the same sequence as
    // AddRefs in the fixture.
    std::unique_ptr<TCustomVal> node = s.GetAttrVal(kShopKeys, 0);
    auto& keys = dynamic_cast<TListVal&>(*node);
    keys.Add(TAtomFloat::CreateValue(5).get(), TAtomString::CreateValue("five").get());
    s.WriteValue(kShopKeys, 0, &keys);
  });
  const uint32_t unkeyed = New(*shop_);
  const uint32_t town = New(*city_);
  // A fresh filter for each list, because Add takes ownership.
  auto make = [&] {
    auto filter = std::make_unique<TRVSFilterListKeyRestriction>();
    filter->ListIDA = kShopKeys;
    filter->SetKeyVal(TAtomFloat::CreateValue(5));
    filter->DObjType = shop_;
    return filter;
  };
  std::unique_ptr<TRVSFilters> first = At(1);
  first->Add(make());
  Activate(*first);
  // Key 5 is in the Keys list of keyed, so it is refused. The Keys list of unkeyed has no such
  // entry.
  EXPECT_FALSE(PassesAll(*first, keyed));
  EXPECT_TRUE(PassesAll(*first, unkeyed));
  EXPECT_TRUE(PassesAll(*first, town));  // not a shop
  EXPECT_EQ(first->Item(1)->GetText(),
            Format("TRVSFilterListKeyRestriction: ListIDA=%d, ListElem=0, KeyVal=%s, DObjType=Shop(%d)",
                   {static_cast<int32_t>(kShopKeys), TAtomFloat::CreateValue(5)->GetAsString(), shop_->IDT}));
  std::unique_ptr<TRVSFilters> above = At(2);
  above->Add(make());
  Activate(*above);
  EXPECT_FALSE(above->Item(1)->Active);
  // The same candidate was rejected at position 1. The restriction does not apply higher up.
  EXPECT_TRUE(PassesAll(*above, keyed));

  // The list of one object keyed by the candidate: the town's list keyed by shops.
  std::unique_ptr<TStructValImpl> owner = TStructValImpl::CreateByIdo(town);
  std::unique_ptr<TCustomVal> node = owner->GetAttrVal(kCityByShop, 0);
  auto& byShop = dynamic_cast<TListVal&>(*node);
  // Roles are turned round here: the list belongs to one fixed object and the candidate is looked
  // up as a key. Only keyed is entered, so unkeyed still passes.
  byShop.Add(Addr(keyed).get(), TAtomString::CreateValue("taken").get());
  owner->WriteValue(kCityByShop, 0, &byShop);
  auto second = std::make_unique<TRVSFilterListKeyRestriction2>();
  second->SetListObj(Addr(town));
  second->ListIDA = kCityByShop;
  std::unique_ptr<TRVSFilters> byObject = At(1);
  byObject->Add(std::move(second));
  Activate(*byObject);
  EXPECT_FALSE(PassesAll(*byObject, keyed));
  EXPECT_TRUE(PassesAll(*byObject, unkeyed));
  EXPECT_EQ(byObject->Item(1)->GetText(),
            Format("TRVSFilterListKeyRestriction2: ListObj=%s, ListIDA=%d, ListElem=0",
                   {Addr(town)->GetAsString(), static_cast<int32_t>(kCityByShop)}));
  // Active holds the answer for the old position until Activate runs again.
  byObject->CurCallPos = 2;
  Activate(*byObject);
  EXPECT_TRUE(PassesAll(*byObject, keyed));
}

TEST_F(RefValFiltersTest, ConcreteObjectsRelationNumbersAndRedefinedTypes) {
  const uint32_t one = New(*shop_);
  const uint32_t two = New(*shop_);
  const uint32_t town = New(*city_);
  // Position 3 shows that a concrete-object filter, unlike the key restrictions, also works above
  // the first level.
  std::unique_ptr<TRVSFilters> notOne = At(3);
  notOne->Add(Concrete(one, false));
  Activate(*notOne);
  EXPECT_FALSE(PassesAll(*notOne, one));
  EXPECT_TRUE(PassesAll(*notOne, two));
  EXPECT_EQ(notOne->Item(1)->GetText(),
            "TRVSFilterConcreteObject: Obj <> " + Addr(one)->GetAsString() + " ");
  std::unique_ptr<TRVSFilters> onlyOne = At(1);
  onlyOne->Add(Concrete(one, true));
  Activate(*onlyOne);
  EXPECT_TRUE(PassesAll(*onlyOne, one));
  EXPECT_FALSE(PassesAll(*onlyOne, two));
  EXPECT_EQ(onlyOne->Item(1)->GetText(), "TRVSFilterConcreteObject: Obj = " + Addr(one)->GetAsString() + " ");

  // Used without a list, so Active is set by hand. Here it only decides whether the text carries
  // "(off)".
  TRVSFilterRelNum relation(2);
  relation.Active = true;
  // The text is produced in code page 1251, while the expected literal is UTF-8, hence the
  // conversion.
  EXPECT_EQ(Cp1251ToUtf8(relation.GetText()), "TRVSFilterRelNum: разрешена реляция=2 ");
  relation.Active = false;
  EXPECT_EQ(Cp1251ToUtf8(relation.GetText()), "TRVSFilterRelNum (off): разрешена реляция=2 ");
  std::unique_ptr<TAtomDataAddr> layered = Addr(one);
  // The relation number is compared with the layer of the candidate's address. Layer 2 matches
  // relation 2, and the same object opened by its plain ido is refused.
  layered->SetLayer(2);
  EXPECT_TRUE(relation.Check(*TStructValImpl::CreateByAddr(*layered), *At(1)));
  EXPECT_FALSE(relation.Check(*TStructValImpl::CreateByIdo(one), *At(1)));

  TRVSFilterRedefinedReference redefined;
  redefined.RedefinedType = shop_;
  redefined.Active = true;
  EXPECT_TRUE(redefined.Check(*TStructValImpl::CreateByIdo(one), *At(1)));
  EXPECT_FALSE(redefined.Check(*TStructValImpl::CreateByIdo(town), *At(1)));
  EXPECT_EQ(redefined.GetText(), Format("TRVSFilterRedefinedReference: RedefinedType=Shop(%d)", {shop_->IDT}));
  // A missing type is printed as nil, so the text can be taken before a type is set.
  redefined.RedefinedType = nullptr;
  EXPECT_EQ(redefined.GetText(), "TRVSFilterRedefinedReference: RedefinedType=nil");
  EXPECT_EQ(TRVSFilterLocker().GetText(), "TRVSFilterLocker (off): false");
}

TEST_F(RefValFiltersTest, CopiesKeepEverythingAndRefuseAnotherClass) {
  std::unique_ptr<TRVSFilters> filters = At(2, Path({kShopCity}));
  // Idos 7 and 9 are only carried and printed. No candidate is checked in this test, so no objects
  // are created for them.
  filters->Add(std::make_unique<TRVSFilterDirect>(Path({kShopCity, kCityRegion}), Addr(7)));
  filters->Add(Concrete(9, true));
  filters->Add(std::make_unique<TRVSFilterRelNum>(3));
  Activate(*filters);
  std::unique_ptr<TRVSFilters> copy = TRVSFilters::Copy(filters.get());
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_EQ(copy->CurCallPos, 2);
  EXPECT_EQ(copy->GetCallPath()->GetAsString(), filters->GetCallPath()->GetAsString());
  // The copy has a call path of its own with equal content, so neither list depends on the other's
  // lifetime.
  EXPECT_NE(copy->GetCallPath(), filters->GetCallPath());
  for (int32_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(copy->Item(i), filters->Item(i));
    EXPECT_EQ(copy->Item(i)->ClassName(), filters->Item(i)->ClassName());
    EXPECT_EQ(copy->Item(i)->GetText(), filters->Item(i)->GetText());
    // The flag travels with the copy, so the copy needs no Activate of its own while position and
    // path stay the same.
    EXPECT_EQ(copy->Item(i)->Active, filters->Item(i)->Active);
  }
  EXPECT_EQ(TRVSFilters::Copy(nullptr), nullptr);
  EXPECT_EQ(TRVSFilterCustom::Clone(nullptr), nullptr);
  TRVSFilterLocker locker;
  // Assign accepts only a source of a matching class. A relation filter into a locker and a locker
  // into a direct filter both raise EInvalidCast.
  EXPECT_EQ(test::ErrorOfClass<EInvalidCast>([&] { locker.Assign(*filters->Item(3)); }), "Invalid class typecast");
  EXPECT_THROW(copy->Item(1)->Assign(locker), EInvalidCast);
  copy->Clear();
  EXPECT_EQ(copy->Count(), 0);
}

}  // namespace
}  // namespace zn
