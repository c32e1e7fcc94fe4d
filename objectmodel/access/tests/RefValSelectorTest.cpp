// The reference-value selector over the route model of RefValSelectorFixture.h: the
// level a choice starts at, the moves down and up the route and within a hierarchy,
// whether a choice is possible, the filters it builds, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/tests/RefValSelectorFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using namespace test;

// --- The first level -------------------------------------------------------------------

TEST_F(RefValSelectorTest, TheFirstLevelFollowsTheValueTheRouteAndTheObjectsOwnReferences) {
  // The data forms one chain, inTown in town in north, plus a shop without a city. The rows can
  // therefore start from a value whose city is known or from one whose city is empty.
  const uint32_t north = New(*region_);
  const uint32_t town = New(*city_, [&](TStructValImpl& c) { c.WriteValue(kCityRegion, 0, RefNode(north).get()); });
  const uint32_t inTown = New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(town).get()); });
  const uint32_t homeless = New(*shop_);
  // The rows are filled by position, so the order of these fields must match the tables below. The
  // city and region sit in the middle and are spelled out in each row despite their defaults,
  // because the expected results follow them.
  struct TCase {
    const char* what;
    uint32_t value;      // the order's shop (0: none)
    bool direction;
    bool route;          // with the route Shop.City, City.Region
    uint32_t city = 0;   // the order's calculated City and Region
    uint32_t region = 0;
    int32_t level;
    uint32_t owner;      // 1: the root object
    std::string path;
    uint32_t cursor;
  };
  // Levels count from the reference outwards: with the route Shop.City, City.Region, level 1 lists
  // shops, level 2 cities and level 3 regions. With direction false the start descends from 3
  // while the order's own references are known: north alone gives level 2 with north's cities, and
  // north with town gives level 1 with town's shops. A gap at the region stops it at 3 even if the
  // city is set.
  const TCase cases[] = {
      {"no route, a value: the root list with the value under the cursor", inTown, true, false, 0, 0,
       1, kRootObjectIdo, StepText(RootListOf(*shop_)), inTown},
      {"a route, a value: the shops of the value's city", inTown, true, true, 0, 0, 1, town,
       StepText(kCityShops), 0},
      {"a route, a value without a city: the root list of its class", homeless, true, true, 0, 0, 1,
       kRootObjectIdo, StepText(RootListOf(*shop_)), 0},
      {"a route, no value: the top of the route", 0, true, true, 0, 0, 3, kRootObjectIdo,
       StepText(RootListOf(*region_)), 0},
      {"direction false: the top, though there is a value", inTown, false, true, 0, 0, 3,
       kRootObjectIdo, StepText(RootListOf(*region_)), 0},
      {"direction false, the region known: the region's cities", inTown, false, true, 0, north, 2,
       north, StepText(kRegionCities), 0},
      {"direction false, region and city known: the city's shops", inTown, false, true, town, north,
       1, town, StepText(kCityShops), 0},
      {"direction false, only the city known: the descent stops at the top", 0, false, true, town, 0,
       3, kRootObjectIdo, StepText(RootListOf(*region_)), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A zero id writes nothing, so that attribute stays empty on the new order. Each row gets an
    // order of its own, and no value of an earlier row can influence the start.
    const uint32_t order = New(*order_, [&](TStructValImpl& o) {
      if (c.value != 0) o.WriteValue(kOrderShop, 0, RefNode(c.value).get());
      if (c.city != 0) o.WriteValue(kOrderCity, 0, RefNode(c.city).get());
      if (c.region != 0) o.WriteValue(kOrderRegion, 0, RefNode(c.region).get());
    });
    auto selector = Selector(order, kOrderShop, c.direction, c.route ? Route() : nullptr);
    selector->Exec_Begin();
    EXPECT_EQ(selector->CurCallPos, c.level);
    EXPECT_EQ(Ido(selector->ListOwner.get()), c.owner);
    EXPECT_EQ(PathText(selector->ListPath.get()), c.path);
    EXPECT_EQ(Ido(selector->PosObject.get()), c.cursor);
    // This has to be an ASSERT, since the next lines dereference the filters.
    ASSERT_NE(selector->Filters, nullptr);
    // The filters hold a level and a call path of their own. They must agree with the selector's
    // after the start, or candidates would be filtered for another level than the one listed.
    EXPECT_EQ(selector->Filters->CurCallPos, c.level);
    EXPECT_EQ(PathText(selector->Filters->GetCallPath()), PathText(selector->CallPath.get()));
  }
}

TEST_F(RefValSelectorTest, AListReferenceListsOnThePrimeObjectAndBuildsNoFilters) {
  const uint32_t order = New(*order_);
  // A route is passed on purpose: for a list reference it must not lift the start above level 1,
  // where a single reference without a value would start at level 3.
  auto selector = Selector(order, kOrderItems, true, Route());
  selector->Exec_Begin();
  EXPECT_EQ(selector->CurCallPos, 1);
  EXPECT_EQ(Ido(selector->ListOwner.get()), order);
  EXPECT_EQ(PathText(selector->ListPath.get()), StepText(kOrderItems));
  EXPECT_EQ(selector->PosObject, nullptr);
  EXPECT_EQ(selector->Filters, nullptr);
  // Going up from a list is never possible, nor down below its level.
  EXPECT_FALSE(selector->Up_Avail(*Addr(order), 1));
  // The move is asked for directly, without Select_Avail before it. Select_Exec must refuse by
  // itself and leave the level at 1.
  EXPECT_FALSE(selector->Select_Exec(*Addr(order), 1));
  EXPECT_EQ(selector->CurCallPos, 1);
}

TEST_F(RefValSelectorTest, AOneToOneReferenceStartsAtTheTopAndOffersOnlyUnpairedObjects) {
  const uint32_t taken = New(*shop_);
  const uint32_t free = New(*shop_);
  const uint32_t other = New(*order_);
  // This makes taken a paired shop, as its own partner reference is now filled, while free keeps
  // an empty one. The filter tells the two apart by that alone.
  SetRef(taken, kShopPartner, other);
  const uint32_t order = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderPartner, 0, RefNode(taken).get()); });
  auto selector = Selector(order, kOrderPartner, true);
  selector->Exec_Begin();
  // The value does not decide the start: no cursor on it.
  EXPECT_EQ(selector->CurCallPos, 1);
  EXPECT_EQ(PathText(selector->ListPath.get()), StepText(RootListOf(*shop_)));
  EXPECT_EQ(selector->PosObject, nullptr);
  // The class name is checked with ASSERT first because the static_cast below is valid only for a
  // TRVSFilterDirect. Filter items count from 1.
  ASSERT_EQ(FilterClasses(selector->Filters.get()), std::vector<std::string>{"TRVSFilterDirect"});
  const auto& direct = static_cast<const TRVSFilterDirect&>(*selector->Filters->Item(1));
  EXPECT_EQ(PathText(direct.Path.get()), StepText(kShopPartner));
  // The filter compares the candidate's partner reference with an empty value. So free, whose
  // partner is empty, passes, and taken fails although it is the order's present value.
  EXPECT_TRUE(TAtomValue::IsNullOrEmpty(direct.Value.get()));
  EXPECT_TRUE(Passes(*selector, free));
  EXPECT_FALSE(Passes(*selector, taken));
}

TEST_F(RefValSelectorTest, AClosedContextListsTheContextObjectsListInItsRelation) {
  const uint32_t town = New(*city_);
  const uint32_t shop = New(*shop_);
  // The context city and the shop are both set on the order. The city becomes the owner of the
  // list and the shop only places the cursor, which is why the shop needs no city of its own here.
  const uint32_t order = New(*order_, [&](TStructValImpl& o) {
    o.WriteValue(kOrderCtxCity, 0, RefNode(town).get());
    o.WriteValue(kOrderCtxShop, 0, RefNode(shop).get());
  });
  auto selector = Selector(order, kOrderCtxShop, true);
  selector->Exec_Begin();
  EXPECT_EQ(selector->CurCallPos, 1);
  EXPECT_EQ(Ido(selector->ListOwner.get()), town);
  EXPECT_EQ(PathText(selector->ListPath.get()), StepText(kCityShops));
  EXPECT_EQ(Ido(selector->PosObject.get()), shop);
  ASSERT_EQ(FilterClasses(selector->Filters.get()), std::vector<std::string>{"TRVSFilterRelNum"});
  EXPECT_TRUE(selector->Filters->Item(1)->Active);
  EXPECT_EQ(selector->ExtraFilters->Count(), 0);
  // Only the shop taken in relation 2 passes.
  std::unique_ptr<TAtomDataAddr> layered = Addr(shop);
  // The relation travels in the layer of the address, not in the object. The same shop passes when
  // its address carries layer 2 and fails through the plain address that Passes is given by its
  // id.
  layered->SetLayer(2);
  EXPECT_TRUE(selector->Filters->PassesAll(*TStructValImpl::CreateByAddr(*layered)));
  EXPECT_FALSE(Passes(*selector, shop));

  // Without a context object the socket gives nothing: the plain start.
  const uint32_t loose = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderCtxShop, 0, RefNode(shop).get()); });
  auto plain = Selector(loose, kOrderCtxShop, true);
  plain->Exec_Begin();
  EXPECT_EQ(Ido(plain->ListOwner.get()), kRootObjectIdo);
  EXPECT_EQ(FilterClasses(plain->Filters.get()), std::vector<std::string>{});
}

TEST_F(RefValSelectorTest, AValueFixedThroughADirectFunctionalFiltersAndStartsAtItsLevel) {
  const uint32_t town = New(*city_);
  const uint32_t village = New(*city_);
  const uint32_t inTown = New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(town).get()); });
  const uint32_t inVillage =
      New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(village).get()); });
  // FixCity has two sources, the city of the order's shop and FixSource. With FixSource set to
  // town, the shop's city is bound to be town as well, and that becomes a condition on the
  // candidates.
  const uint32_t order = New(*order_, [&](TStructValImpl& o) {
    o.WriteValue(kOrderShop, 0, RefNode(inTown).get());
    o.WriteValue(kOrderFixCity, 0, RefNode(town).get());
    o.WriteValue(kOrderFixSource, 0, RefNode(town).get());
  });
  // Started at the top, the filter's one-step path brings the choice to level 1.
  auto selector = Selector(order, kOrderShop, false, Route());
  // Direction false with a route and no known region would start at level 3 without a cursor. The
  // fixed city overrides this: the start is level 1, in the root list of shops rather than in
  // town's own list, with the cursor on the present value. The filter does the narrowing that the
  // list owner does elsewhere.
  selector->Exec_Begin();
  ASSERT_EQ(FilterClasses(selector->Filters.get()), std::vector<std::string>{"TRVSFilterDirect"});
  const auto& direct = static_cast<const TRVSFilterDirect&>(*selector->Filters->Item(1));
  EXPECT_EQ(PathText(direct.Path.get()), StepText(kShopCity));
  EXPECT_EQ(Ido(dynamic_cast<const TAtomDataAddr*>(direct.Value.get())), town);
  EXPECT_EQ(selector->CurCallPos, 1);
  EXPECT_EQ(PathText(selector->ListPath.get()), StepText(RootListOf(*shop_)));
  EXPECT_EQ(Ido(selector->PosObject.get()), inTown);
  EXPECT_TRUE(Passes(*selector, inTown));
  EXPECT_FALSE(Passes(*selector, inVillage));

  // Without the second source only the reference itself feeds FixCity: nothing is fixed.
  const uint32_t unfixed = New(*order_, [&](TStructValImpl& o) {
    o.WriteValue(kOrderShop, 0, RefNode(inTown).get());
    o.WriteValue(kOrderFixCity, 0, RefNode(town).get());
  });
  // This order differs from the first one only in the missing FixSource, so the missing filter and
  // the start at level 3 both come from that one attribute.
  auto free = Selector(unfixed, kOrderShop, false, Route());
  free->Exec_Begin();
  EXPECT_EQ(FilterClasses(free->Filters.get()), std::vector<std::string>{});
  EXPECT_EQ(free->CurCallPos, 3);
}

TEST_F(RefValSelectorTest, ANarrowedTargetAndATiedObjectRestrictTheCandidates) {
  const uint32_t small = New(*shop_);
  const uint32_t big = New(*bigShop_);
  const uint32_t order = New(*order_);
  // The reference asks for a narrower type than its list holds, so the root list may show both
  // shops and the filter has to drop the one that is not of the narrower type.
  auto narrow = Selector(order, kOrderNarrow, true);
  narrow->Exec_Begin();
  ASSERT_EQ(FilterClasses(narrow->Filters.get()), std::vector<std::string>{"TRVSFilterRedefinedReference"});
  EXPECT_TRUE(Passes(*narrow, big));
  EXPECT_FALSE(Passes(*narrow, small));

  // TiedCopy takes Tied's object and TiedSource's: once TiedSource names a shop, Tied may
  // only be that shop, and once Tied is set it is no choice any more.
  SetRef(order, kOrderTiedSource, big);
  auto tied = Selector(order, kOrderTied, true);
  tied->Exec_Begin();
  ASSERT_EQ(FilterClasses(tied->Filters.get()), std::vector<std::string>{"TRVSFilterConcreteObject"});
  EXPECT_TRUE(Passes(*tied, big));
  EXPECT_FALSE(Passes(*tied, small));
  SetRef(order, kOrderTied, big);
  // Exec_Begin runs again on the same selector after the data has changed. It must build the
  // filters anew from the current values, without keeping or doubling those of the earlier run.
  tied->Exec_Begin();
  // The vectors are compared in order, so the locker must come before the concrete object. The
  // outer parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(FilterClasses(tied->Filters.get()),
            (std::vector<std::string>{"TRVSFilterLocker", "TRVSFilterConcreteObject"}));
  // Without TiedSource nothing ties it.
  SetRef(order, kOrderTiedSource, 0);
  // Tied still holds big at this point. A filled reference alone is thus no reason for a locker;
  // it takes the second source as well.
  tied->Exec_Begin();
  EXPECT_EQ(FilterClasses(tied->Filters.get()), std::vector<std::string>{});

  // A tie fixed by a value that names no object leaves the object unknown: refused, with
  // the state logged. Without the value nothing ties it.
  auto odd = Selector(order, kOrderOdd, true);
  EXPECT_NO_THROW(odd->Exec_Begin());
  EXPECT_EQ(FilterClasses(odd->Filters.get()), std::vector<std::string>{});
  // The number 3 is a set value but not an object address. The selector can tell that the
  // reference is fixed, yet not to which object, and that is the state it refuses.
  TStructValImpl::CreateByIdo(order)->WriteValue(
      kOrderOddNumber, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(3), number_).get());
  EXPECT_EQ(ErrorOf([&] { odd->Exec_Begin(); }), "FixedIDO = ni");
  EXPECT_TRUE(Logged("omRefValSelector", "Exec_Begin"));
}

// --- Whether a choice is possible --------------------------------------------------------

TEST_F(RefValSelectorTest, AComputedReferenceIsNoChoiceAndItsFiltersHoldALocker) {
  const uint32_t shop = New(*shop_);
  const uint32_t computed = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderSource, 0, RefNode(shop).get()); });
  const uint32_t uncomputed = New(*order_);
  const uint32_t inNode = New(*order_);
  // The paths are held by unique_ptr, so a row cannot be copied. The loop below takes rows by
  // reference and hands the selector a clone of the path, which leaves the row intact.
  const struct {
    const char* what;
    uint32_t order;
    std::unique_ptr<TAtomPath> path;
    bool available;
  } cases[] = {
      {"computed by a set source", computed, Path({kOrderComputed}), false},
      {"its source empty", uncomputed, Path({kOrderComputed}), true},
      {"a free reference", computed, Path({kOrderShop}), true},
      // The first step (Order.Node) holds no object: the reference is not reached.
      {"behind an empty reference", inNode, Path({kOrderNode, kNodeParent}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A bare selector, as the column marks make it.
    TRefValSelector marks;
    marks.SetPrimeObject(Addr(c.order));
    marks.SetPrimeRefPath(CloneAsPath(c.path.get()));
    EXPECT_EQ(marks.IsChoiceAvailable(), c.available);
  }
  auto selector = Selector(computed, kOrderComputed, true);
  selector->Exec_Begin();
  EXPECT_EQ(FilterClasses(selector->Filters.get()), std::vector<std::string>{"TRVSFilterLocker"});
  // The locker turns away even the shop that the source supplies, so a computed reference offers
  // no candidate at all.
  EXPECT_FALSE(Passes(*selector, shop));
}

TEST_F(RefValSelectorTest, AClosedContextOfTheWrongTypeOrStillToComeIsNoChoice) {
  const uint32_t town = New(*city_);
  // This socket belongs to the model that all orders of the test share. Setting its Mst changes
  // the metadata, not one order, so each row sets it before asking, and it is cleared after the
  // loop to keep the last row's requirement out of the checks that follow.
  TSocket* partner = AttrOf(*order_, kOrderCtxShop).Sockets()->GetSocket(1)->GetS;
  const struct {
    const char* what;
    TType* required;  // the type the context asks of the context object
    bool withContext;
    bool available;
  } cases[] = {
      {"no requirement", nullptr, true, true},
      {"the context object is of the type", city_, true, true},
      {"the context object is of another type", region_, true, false},
      {"no context object: nothing wrong", region_, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    partner->Mst = c.required;
    const uint32_t order = New(*order_, [&](TStructValImpl& o) {
      if (c.withContext) o.WriteValue(kOrderCtxCity, 0, RefNode(town).get());
    });
    EXPECT_EQ(Selector(order, kOrderCtxShop, true)->IsChoiceAvailable(), c.available);
  }
  partner->Mst = nullptr;
  // The empty context will be computed from FixSource: not known yet, no choice.
  Feed(AttrOf(*order_, kOrderFixSource), AttrOf(*order_, kOrderCtxCity));
  const uint32_t pending = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderFixSource, 0, RefNode(town).get()); });
  const uint32_t unfed = New(*order_);
  // Both orders have an empty context city. Only pending has a filled FixSource, so its context is
  // still to come, while for unfed nothing will arrive and the choice stays open.
  EXPECT_FALSE(Selector(pending, kOrderCtxShop, true)->IsChoiceAvailable());
  EXPECT_TRUE(Selector(unfed, kOrderCtxShop, true)->IsChoiceAvailable());
}

TEST_F(RefValSelectorTest, FixedByCountCountsSetSourcesAndRefusesOtherCounts) {
  const uint32_t shop = New(*shop_);
  const uint32_t order = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderSource, 0, RefNode(shop).get()); });
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(order);
  const TAttr& computed = AttrOf(*order_, kOrderComputed);
  uint32_t ido = 0;
  // The call reports success through its result and the object through ido, which starts at 0 so
  // that the next check proves it was written. The refused calls below are judged by their result
  // alone.
  EXPECT_TRUE(TRefValSelector::FixedByCount(1, *object, computed, 0, ido, nullptr, ifkCalculate, 0));
  EXPECT_EQ(ido, shop);
  // One source is not two; at the depth limit nothing is fixed; another kind has none.
  EXPECT_FALSE(TRefValSelector::FixedByCount(2, *object, computed, 0, ido, nullptr, ifkCalculate, 0));
  EXPECT_FALSE(TRefValSelector::FixedByCount(1, *object, computed, 15, ido, nullptr, ifkCalculate, 0));
  EXPECT_FALSE(TRefValSelector::FixedByCount(1, *object, computed, 0, ido, nullptr, ifkLimit, 0));
  // 0 and 3 lie directly outside the accepted range on either side. Such a count is an error and
  // must throw, unlike a count of 2 that is merely not reached, which returns false.
  for (int32_t count : {0, 3})
    EXPECT_EQ(ErrorOf([&] {
                TRefValSelector::FixedByCount(count, *object, computed, 0, ido, nullptr, ifkCalculate, 0);
              }),
              "not (AFixByCount in [1, 2])");
}

TEST_F(RefValSelectorTest, DirectSourcesAreCollectedOnceAlongTheirChains) {
  // FixCity takes Order.Shop (through Shop.City) and FixSource; a cycle back from
  // FixSource to FixCity is followed only once.
  TAttr& fixSource = AttrOf(*order_, kOrderFixSource);
  // FixSource needs a direct functional before it can be fed. Feeding it from FixCity closes the
  // loop FixCity, FixSource, FixCity, so a collection without a memory of visited attributes would
  // not end.
  fixSource.SetCalcFunc(std::make_unique<TInFunc_Direct>());
  Feed(AttrOf(*order_, kOrderFixCity), fixSource);
  std::unique_ptr<TIndexList> sources =
      TRefValSelector::CollectDirectSources(*decl_, order_, 0, kOrderFixCity);
  std::vector<std::string> texts;
  // The index list counts from 1 up to and including Count().
  for (int32_t i = 1; i <= sources->Count(); ++i)
    texts.push_back(ItemAs<TAtomPath>(sources->GetItem(i))->GetAsString());
  // Both sides are sorted because the test fixes which sources are found and that none is
  // repeated, not their order. FixCity itself belongs to the result, as it is reached through
  // FixSource.
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected = {StepText(kOrderShop), StepText(kOrderFixCity),
                                       StepText(kOrderFixSource)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
  // An attribute without sources gives an empty list, not a null pointer, so callers may ask for
  // its count directly.
  EXPECT_EQ(TRefValSelector::CollectDirectSources(*decl_, order_, 0, kOrderShop)->Count(), 0);
}

// --- Moves --------------------------------------------------------------------------------

TEST_F(RefValSelectorTest, MovesDownAndUpTheRoute) {
  const uint32_t north = New(*region_);
  const uint32_t town = New(*city_, [&](TStructValImpl& c) { c.WriteValue(kCityRegion, 0, RefNode(north).get()); });
  const uint32_t village = New(*city_);
  const uint32_t inTown = New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(town).get()); });
  const uint32_t inVillage =
      New(*shop_, [&](TStructValImpl& s) { s.WriteValue(kShopCity, 0, RefNode(village).get()); });
  const uint32_t homeless = New(*shop_);
  const uint32_t order = New(*order_);
  // The defaults from level onwards serve the refused rows, which leave them out. The loop skips
  // to the next row before it would read them.
  struct TCase {
    const char* what;
    bool up;
    uint32_t object;
    int32_t position;
    bool result;
    int32_t level = 0;
    uint32_t owner = 0;
    std::string path = "nil";
    uint32_t cursor = 0;
  };
  // The position is the level at which the object is shown, and a move changes it by one: north at
  // 3 opens level 2 with north as owner, and inTown at 1 goes up to level 2 with its city town
  // under the cursor. The owner of an upper list is the next object on the route, if known, and
  // otherwise the root object.
  const TCase cases[] = {
      {"down from a region: its cities", false, north, 3, true, 2, north, StepText(kRegionCities)},
      {"down from a city: its shops", false, town, 2, true, 1, town, StepText(kCityShops)},
      {"down from a shop: no level below the reference", false, inTown, 1, false},
      {"up from a shop: its city among the region's cities", true, inTown, 1, true, 2, north,
       StepText(kRegionCities), town},
      {"up from a shop whose city has no region: the city in the root list", true, inVillage, 1, true,
       2, kRootObjectIdo, StepText(RootListOf(*city_)), village},
      {"up from a shop without a city: the root list of cities", true, homeless, 1, true, 2,
       kRootObjectIdo, StepText(RootListOf(*city_)), 0},
      {"up from a city: the region among all regions", true, town, 2, true, 3, kRootObjectIdo,
       StepText(RootListOf(*region_)), north},
      {"up from a region: the route ends", true, north, 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a fresh selector at the top, whatever position it passes. The moves
    // must work from the object and position they are given, not from the level currently shown.
    auto selector = Selector(order, kOrderShop, false, Route());
    selector->Exec_Begin();
    const int32_t before = selector->CurCallPos;
    // The availability question comes first and must leave the level alone. Its answer has to
    // match what the real move then returns.
    const bool avail = c.up ? selector->Up_Avail(*Addr(c.object), c.position)
                            : selector->Select_Avail(*Addr(c.object), c.position);
    EXPECT_EQ(avail, c.result);
    EXPECT_EQ(selector->CurCallPos, before);
    const bool moved = c.up ? selector->Up_Exec(*Addr(c.object), c.position)
                            : selector->Select_Exec(*Addr(c.object), c.position);
    ASSERT_EQ(moved, c.result);
    if (!moved) {
      // A refused move leaves the level shown.
      EXPECT_EQ(selector->CurCallPos, before);
      EXPECT_EQ(Ido(selector->ListOwner.get()), kRootObjectIdo);
      continue;
    }
    EXPECT_EQ(selector->CurCallPos, c.level);
    EXPECT_EQ(Ido(selector->ListOwner.get()), c.owner);
    EXPECT_EQ(PathText(selector->ListPath.get()), c.path);
    EXPECT_EQ(Ido(selector->PosObject.get()), c.cursor);
    EXPECT_EQ(selector->Filters->CurCallPos, c.level);
  }
}

TEST_F(RefValSelectorTest, WithinAHierarchyMovesGoThroughParentsAndChildren) {
  // The chain is top, middle, leaf, with top as a root. It gives a node with a parent and
  // children, one without children, and one whose parent has no parent.
  const uint32_t top = NewNode(0);
  const uint32_t middle = NewNode(top);
  const uint32_t leaf = NewNode(middle);
  const uint32_t order = New(*order_);
  struct TCase {
    const char* what;
    bool hierarchy;  // ObjHierAvail
    bool up;
    uint32_t object;
    bool result;
    uint32_t owner = 0;
    std::string path = "nil";
    uint32_t cursor = 0;
  };
  const TCase cases[] = {
      {"down into a node with children", true, false, middle, true, middle, StepText(kNodeChildren)},
      {"down into a leaf: nothing below", true, false, leaf, false},
      {"up from a leaf: the parent among its siblings", true, true, leaf, true, top,
       StepText(kNodeChildren), middle},
      {"up from a child of a root: the root in the root list", true, true, middle, true, kRootObjectIdo,
       StepText(RootListOf(*node_)), top},
      {"without the hierarchy: the children are not shown", false, false, middle, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto selector = Selector(order, kOrderNode, true);
    // The flag is set before Exec_Begin, so the start already runs with it. Without it the same
    // node, children included, refuses the move down.
    selector->ObjHierAvail = c.hierarchy;
    selector->Exec_Begin();
    const bool moved = c.up ? selector->Up_Exec(*Addr(c.object), 1) : selector->Select_Exec(*Addr(c.object), 1);
    ASSERT_EQ(moved, c.result);
    if (!moved) continue;
    // Moves within a hierarchy change the owner and the list but not the level, which stays 1
    // because there is no route. For leaf the parent middle is shown in the list of top; for
    // middle the parent top has no parent and is shown in the root list.
    EXPECT_EQ(selector->CurCallPos, 1);
    EXPECT_EQ(Ido(selector->ListOwner.get()), c.owner);
    EXPECT_EQ(PathText(selector->ListPath.get()), c.path);
    EXPECT_EQ(Ido(selector->PosObject.get()), c.cursor);
  }
}

// --- Transfers and failures -------------------------------------------------------------

TEST_F(RefValSelectorTest, ATransferNeverJoinsAnObjectToItselfAndNeedsAnElement) {
  const uint32_t from = New(*shop_);
  const uint32_t to = New(*shop_);
  // Only element 1 of the transfer is filled. A choice for element 2 has to look at element 1, and
  // a choice for element 1 finds element 2 empty.
  const uint32_t order = New(*order_, [&](TStructValImpl& o) { o.WriteValue(kOrderMove, 1, RefNode(from).get()); });
  auto second = Selector(order, kOrderMove, true, nullptr, 2);
  second->Exec_Begin();
  ASSERT_EQ(FilterClasses(second->Filters.get()), std::vector<std::string>{"TRVSFilterConcreteObject"});
  // Here the concrete-object filter works as an exclusion: the named object is the one that fails.
  // For a tied reference the same class lets only the named object pass.
  EXPECT_FALSE(Passes(*second, from));
  EXPECT_TRUE(Passes(*second, to));
  // The first element's other side is empty: nothing to keep out.
  auto first = Selector(order, kOrderMove, true, nullptr, 1);
  first->Exec_Begin();
  EXPECT_EQ(FilterClasses(first->Filters.get()), std::vector<std::string>{});

  // Element 0 stands for no element. The start does not fail on it; it only logs a line and leaves
  // the filters empty, since it cannot tell which side is the other one.
  auto whole = Selector(order, kOrderMove, true, nullptr, 0);
  whole->Exec_Begin();
  EXPECT_EQ(FilterClasses(whole->Filters.get()), std::vector<std::string>{});
  EXPECT_TRUE(Logged("omRefValSelector", "ссылка передаточная, а элемент не указан !!!"));
}

TEST_F(RefValSelectorTest, AFailingStepLogsTheStateAndPassesTheErrorOn) {
  const uint32_t order = New(*order_);
  auto selector = Selector(order, kOrderLoose, true, nullptr);
  selector->ObjHierAvail = true;
  // The error text is compared in code page 1251, whereas the log lines below are compared in
  // UTF-8, hence the conversion of the address text.
  EXPECT_EQ(ErrorOf([&] { selector->Exec_Begin(); }), "Оппозитный атрибут не получен"_cp);
  const std::vector<std::string> expected = {
      "================ TRefValSelector ======================= ",
      "Exec_Begin",
      "PrimeObjAddr: " + Cp1251ToUtf8(Addr(order)->GetAsString()),
      "PrimeRefPath: " + StepText(kOrderLoose),
      "CallPath: ",
      "Direction: 1",
      "ObjHierAvail: 1",
  };
  // The whole channel is compared, not just searched, so the failed start must log these lines
  // once, in this order, and nothing else may have logged there before.
  EXPECT_EQ(LogLines("omRefValSelector"), expected);

  // A move names its object and position: a route through a plain list has no opposite.
  const uint32_t shop = New(*shop_);
  // Exec_Begin is not called on this selector. The moves fail while looking for the opposite
  // attribute, and the level is still 0 at the end, so a failed move has not set it.
  auto moving = Selector(order, kOrderShop, false, Path({kShopKeys}));
  for (const bool exec : {false, true}) {
    EXPECT_EQ(ErrorOf([&] {
                exec ? moving->Select_Exec(*Addr(shop), 2) : moving->Select_Avail(*Addr(shop), 2);
              }),
              "Оппозитный атрибут не получен"_cp);
    const std::string name = exec ? "Select_Exec" : "Select_Avail";
    EXPECT_TRUE(Logged("omRefValSelector", name + " ACurOA=" + Addr(shop)->GetAsString() + " ACurPos=2"));
  }
  EXPECT_TRUE(Logged("omRefValSelector", "Direction: 0"));
  EXPECT_EQ(moving->CurCallPos, 0);
}

}  // namespace
}  // namespace zn
