// The object-model tree manager over the model of TreeFixture.h: what the options list
// and expand, element items, captions, placed entities, the selection, and refills that
// keep the items that stay.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "designer/trees/tests/TreeFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// Fills trees from a small order model through the manager and checks the resulting items against
// literal expectations. The usual path is to build an option set, let FillOrder fill tree_, fetch
// an item by its attribute number with Top, expand it so that its children come into being, and
// read the address that the item carries. Filters and address lists are set on manager_ as plain
// pointers to objects of the test, and they take effect at the next fill or expansion. Selecting
// items in the tree leads to SelectedAddrs and OnSelectionChanged, which the selection tests read
// back.
TOMTreeOptions Bits(std::initializer_list<TOMTreeOption> options) {
  TOMTreeOptions set = 0;
  for (TOMTreeOption option : options) set |= OptionBit(option);
  return set;
}

TEST_F(TreeManagerTest, OptionsChooseTheAttributesOfAType) {
  struct Case {
    // The set is printed as a number when a row fails, which is how the failing row is found.
    TOMTreeOptions Options;
    std::vector<int32_t> Idas;
  };
  // Some bits work only together with others. otClassAttrs alone lists nothing, but beside
  // otRefAttrs it adds kCustomer, which otAtomAttrs lists too. otSortingAttrs needs otServiceAttrs
  // before kSorting appears. An embedded bit counts only next to its own kind, so otListAttrs with
  // otEmbeddedRefs still gives kLines alone.
  const std::vector<Case> cases = {
      {0, {}},
      {Bits({otAtomAttrs}), {kNumber, kPrices, kCustomer}},
      {Bits({otRefAttrs}), {kBuyer}},
      {Bits({otListAttrs}), {kLines}},
      {Bits({otRefAttrs, otClassAttrs}), {kBuyer, kCustomer}},
      {Bits({otClassAttrs}), {}},
      {Bits({otAtomAttrs, otServiceAttrs}), {kNumber, kPrices, kHidden, kSorting, kCustomer}},
      {Bits({otSortingAttrs}), {}},
      {Bits({otSortingAttrs, otServiceAttrs}), {kSorting}},
      {Bits({otAtomAttrs, otStandardAttrs}), {1, 2, 3, kNumber, kPrices, kCustomer}},
      {Bits({otRefAttrs, otSuperClassRefs}), {kSuper, kBuyer}},
      {Bits({otRefAttrs, otEmbeddedRefs}), {kBuyer, kDelivery}},
      {Bits({otListAttrs, otEmbeddedLists}), {kLines, kAddresses}},
      {Bits({otListAttrs, otEmbeddedRefs}), {kLines}},
  };
  // The rows share one tree, so an item left over from the preceding options would break the next
  // comparison.
  for (const Case& c : cases) {
    FillOrder(c.Options);
    EXPECT_EQ(Ids(&tree_->Items()), c.Idas) << c.Options;
  }
}

TEST_F(TreeManagerTest, ATypeWithoutAttributeBitsHasNoButtonAndTheUnusedBitsChangeNothing) {
  // None of these bits lists an attribute by itself, so the type has nothing to show below it.
  manager_->Options = Bits({otElements, otClassAttrs, otExpandRefs, otExpandLists});
  manager_->Refresh(nullptr);
  // Type numbers start at 1 and no type is deleted here, so the type numbered n stands at index n
  // - 1.
  TZnCustomTreeItem* order = tree_->Items().GetItem(kOrderIDT - 1);
  ASSERT_EQ(Caption(order), "Заказ"_cp);
  EXPECT_FALSE(order->GetHasChildren());
  // Expanding in spite of the missing button must not create children either.
  order->SetExpanded(true);
  EXPECT_EQ(order->GetCount(), 0);

  // Every row of a new fill expanded three levels deep (lists and their elements lead
  // back to the order, so the tree itself has no end).
  auto shape = [&](TOMTreeOptions options) {
    // Each call has its own tree and manager, so nothing expanded for one option set can show up
    // in the other. The tree is declared first and therefore outlives the manager that points to
    // it.
    TZnTree fresh;
    fresh.SetParent(&Root());
    TOMTreeManager manager(nullptr, global_.get());
    manager.SetTree(&fresh);
    manager.Options = options;
    manager.SetRootAddr(TypeAddr(kOrderIDT));
    manager.Refresh(nullptr);
    std::vector<std::string> rows;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(TZnTreeItemList*, int32_t)> walk = [&](TZnTreeItemList* list, int32_t level) {
      for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        TZnCustomTreeItem* item = list->GetItem(i);
        // An unselectable item captioned X one level down gives the row "1 X -", so a change of
        // depth, caption or selectability shows in the comparison.
        rows.push_back(std::to_string(level) + " " + Caption(item) + (item->IsUnselectable() ? " -" : ""));
        // Items of levels 0 to 2 are expanded, so the rows reach down to level 3 and the walk
        // ends.
        if (level < 3 && item->GetHasChildren()) {
          item->SetExpanded(true);
          walk(item->ChildrenOrNil(), level + 1);
        }
      }
    };
    walk(&fresh.Items(), 0);
    return rows;
  };
  const std::vector<std::string> plain = shape(kSelectEntityOptions);
  // Guards the comparison below, which two nearly empty trees would pass as well.
  EXPECT_GT(plain.size(), 20u);
  // The added bits are bit 11 and bits 17 to 31; setting them all must give the same rows as
  // leaving them out.
  EXPECT_EQ(shape(kSelectEntityOptions | 0x800 | 0xFFFE0000u), plain);
}

TEST_F(TreeManagerTest, ElementsOfAnArrayAndOfAList) {
  FillOrder(Bits({otAtomAttrs, otListAttrs, otElements}));
  TZnCustomTreeItem* prices = Top(kPrices);
  ASSERT_TRUE(prices->GetHasChildren());
  prices->SetExpanded(true);
  EXPECT_EQ(Captions(prices->ChildrenOrNil()), (std::vector<std::string>{"<1>", "<2>", "<3>"}));
  for (int32_t k = 0; k < 3; ++k) {
    TZnCustomTreeItem* element = prices->ChildrenOrNil()->GetItem(k);
    // Elements count from 1 while the item index counts from 0: the item at index 0 is captioned
    // "<1>" and carries Elem 1.
    EXPECT_EQ(AttrOf(element)->Elem, k + 1);
    EXPECT_EQ(Std(element).GetImage().GetImage(), nullptr);
    EXPECT_FALSE(element->GetHasChildren());
  }
  TZnCustomTreeItem* lines = Top(kLines);
  lines->SetExpanded(true);
  // Elements of this list are captioned with their own names, where those of the array show their
  // numbers.
  EXPECT_EQ(Captions(lines->ChildrenOrNil()), (std::vector<std::string>{"первый"_cp, "второй"_cp}));

  // With the flip element first.
  auto flip = ListOf(AttrAddr(kPrices));
  // The flip element is one more child at the head, with Elem -1, ahead of the elements 1 to 3.
  manager_->FlipElementAddrs = flip.get();
  // A refill keeps items that stay, so the tree is emptied first to have the array's children
  // built anew.
  ClearTree();
  FillOrder(Bits({otAtomAttrs, otListAttrs, otElements}));
  prices = Top(kPrices);
  prices->SetExpanded(true);
  EXPECT_EQ(Captions(prices->ChildrenOrNil()),
            (std::vector<std::string>{"[ Элемент-перевёртыш ]"_cp, "<1>", "<2>", "<3>"}));
  std::vector<int32_t> elems;
  for (int32_t i = 0; i < prices->GetCount(); ++i) elems.push_back(AttrOf(prices->ChildrenOrNil()->GetItem(i))->Elem);
  EXPECT_EQ(elems, (std::vector<int32_t>{-1, 1, 2, 3}));

  // An attribute whose elements are never listed, named by another address object.
  auto none = ListOf(AttrAddr(kPrices));
  // The list holds a new address object equal to that of the array, so the match has to go by
  // content and not by pointer.
  manager_->NoElementAttrs = none.get();
  // Refilled without ClearTree while the array stands expanded: the button has to go even though
  // elements were already listed.
  manager_->Refresh(nullptr);
  EXPECT_FALSE(Top(kPrices)->GetHasChildren());
  EXPECT_TRUE(Top(kLines)->GetHasChildren());
}

TEST_F(TreeManagerTest, WhichAttributesExpand) {
  struct Case {
    int32_t Ida;
    TOMTreeOptions Options;
    bool Expands;
  };
  // Lists every kind of attribute used below but sets no expand bit and no otElements, so Top
  // finds each item, and a button can come only from the bits that a row adds.
  const TOMTreeOptions all = Bits({otAtomAttrs, otRefAttrs, otListAttrs, otEmbeddedRefs, otEmbeddedLists});
  // A plain reference expands by otExpandRefs or by otClassAttrs, and kCustomer by otClassAttrs
  // alone. Embedded attributes need two bits, the one of their kind and the embedded one:
  // kAddresses stays closed with otExpandLists and opens once otExpandEmbeddedLists joins it. The
  // embedded bit of the other kind does not help.
  const std::vector<Case> cases = {
      {kBuyer, all, false},
      {kBuyer, all | Bits({otExpandRefs}), true},
      {kBuyer, all | Bits({otClassAttrs}), true},
      {kBuyer, all | Bits({otExpandLists}), false},
      {kCustomer, all | Bits({otClassAttrs}), true},
      {kCustomer, all | Bits({otExpandRefs}), false},
      {kLines, all | Bits({otExpandRefs}), false},
      {kLines, all | Bits({otExpandLists}), true},
      {kDelivery, all | Bits({otExpandRefs}), false},
      {kDelivery, all | Bits({otExpandRefs, otExpandEmbeddedRefs}), true},
      {kAddresses, all | Bits({otExpandLists}), false},
      {kAddresses, all | Bits({otExpandLists, otExpandEmbeddedLists}), true},
      {kAddresses, all | Bits({otExpandLists, otExpandEmbeddedRefs}), false},
      {kNumber, all | Bits({otExpandRefs, otExpandLists, otClassAttrs}), false},
  };
  for (const Case& c : cases) {
    FillOrder(c.Options);
    TZnCustomTreeItem* item = Top(c.Ida);
    ASSERT_NE(item, nullptr) << c.Ida;
    EXPECT_EQ(item->GetHasChildren(), c.Expands) << c.Ida << " " << c.Options;
  }
}

TEST_F(TreeManagerTest, ChildrenOfAReferenceAndOfAListElementCarryThePath) {
  FillOrder(Bits({otAtomAttrs, otRefAttrs, otListAttrs, otElements, otExpandRefs, otExpandLists}));
  TZnCustomTreeItem* buyer = Top(kBuyer);
  buyer->SetExpanded(true);
  ASSERT_EQ(Ids(buyer->ChildrenOrNil()), (std::vector<int32_t>{kClientName}));
  const TOMAttrAddr& name = *AttrOf(buyer->ChildrenOrNil()->GetItem(0));
  // The child's address still starts at the order and not at the client type. The way there is
  // kept as a step, here kBuyer with Elem 0, since a reference has no element number.
  EXPECT_EQ(name.IDT, kOrderIDT);
  ASSERT_EQ(name.StepCount(), 1);
  EXPECT_EQ(name.GetStep(1).IDA, kBuyer);
  EXPECT_EQ(name.GetStep(1).Elem, 0);
  EXPECT_EQ(name.Elem, 0);
  EXPECT_EQ(Caption(buyer->ChildrenOrNil()->GetItem(0)), "Имя"_cp);

  TZnCustomTreeItem* lines = Top(kLines);
  lines->SetExpanded(true);
  // Index 1 is the second element, so the step below reads {kLines, 2}.
  TZnCustomTreeItem* second = lines->ChildrenOrNil()->GetItem(1);
  second->SetExpanded(true);
  // The array side back to the order is a reference; with the atom bit "Кол" shows.
  ASSERT_EQ(Ids(second->ChildrenOrNil()), (std::vector<int32_t>{kLineOrder, kLineQty}));
  const TOMAttrAddr& qty = *AttrOf(second->ChildrenOrNil()->GetItem(1));
  // The whole address reads order, then element 2 of kLines, then kLineQty. The element number
  // belongs to the step.
  ASSERT_EQ(qty.StepCount(), 1);
  EXPECT_TRUE(SameStep(qty.GetStep(1), TOMAddrStep{kLines, 2}));
  EXPECT_EQ(qty.IDA, kLineQty);
}

TEST_F(TreeManagerTest, AnExpansionThatFindsNothingDropsTheButton) {
  FillOrder(Bits({otAtomAttrs, otRefAttrs, otExpandRefs}));
  TZnCustomTreeItem* buyer = Top(kBuyer);
  ASSERT_TRUE(buyer->GetHasChildren());
  // Set only after the fill, so the button is already there when the filter begins to refuse. Top
  // items have no steps and would pass; the buyer's child has one step and is refused.
  manager_->OnFilter = [](TOMTreeManager&, const TOMAddr& addr) {
    return dynamic_cast<const TOMPathAddr&>(addr).StepCount() == 0;
  };
  buyer->SetExpanded(true);
  EXPECT_EQ(buyer->GetCount(), 0);
  // The button is given before the children are known, so an expansion that yields none has to
  // take it back.
  EXPECT_FALSE(buyer->GetHasChildren());
}

TEST_F(TreeManagerTest, SameTypeOnlyComparesTheRootObjectItselfSoNothingExpands) {
  manager_->SameTypeOnly = true;
  // Sets the bits that give kBuyer and kCustomer a button in WhichAttributesExpand, so their
  // absence here comes from SameTypeOnly.
  FillOrder(Bits({otAtomAttrs, otRefAttrs, otListAttrs, otElements, otClassAttrs, otExpandRefs, otExpandLists}));
  EXPECT_FALSE(Top(kBuyer)->GetHasChildren());
  EXPECT_FALSE(Top(kCustomer)->GetHasChildren());
  // Elements are no expansion into a type: they stay.
  EXPECT_TRUE(Top(kLines)->GetHasChildren());
}

TEST_F(TreeManagerTest, CaptionsImagesAndRelationDetails) {
  // Before FillOrder the top level shows the types, which is how the item of the order type itself
  // is reached.
  manager_->Refresh(nullptr);
  TZnCustomTreeItem* order = tree_->Items().GetItem(kOrderIDT - 1);
  EXPECT_EQ(Caption(order), "Заказ"_cp);
  EXPECT_TRUE(SameAs(GetControlEntityAddr(order), &Type(kOrderIDT).CreateAddr()));
  // Compares pointers: the item must carry an equal address in an object of its own.
  EXPECT_NE(GetControlEntityAddr(order), &Type(kOrderIDT).CreateAddr()) << "a copy";

  FillOrder(Bits({otRefAttrs, otListAttrs}));
  EXPECT_EQ(Caption(Top(kBuyer)), "Клиент_Покупатель"_cp);
  // The second image slot is filled only with otRelationDetails.
  EXPECT_EQ(Std(Top(kBuyer)).GetFirstValue().ImageOrNil(1), nullptr);

  FillOrder(Bits({otRefAttrs, otListAttrs, otRelationDetails}));
  EXPECT_EQ(Caption(Top(kBuyer)), "Клиент_Покупатель <rkSingle-[level:0 SVC:0 кратн:1]>"_cp);
  EXPECT_EQ(Std(Top(kBuyer)).GetFirstValue().GetImage(1).ImageName(), "link2");
  const TAttr* lines = order_->Attrs()->GetAttr(kLines);
  // The SVC number is taken from the model's ElementCount, so the expectation follows the fixture
  // if the model changes.
  EXPECT_EQ(Caption(Top(kLines)), Format("Строка_Строки <rkEnumeration-[level:0 SVC:%d кратн:2]>"_cp,
                                         {lines->ElementCount}));
  // The image tells the multiplicity too: "link2" for the single reference, "link1" for the list.
  EXPECT_EQ(Std(Top(kLines)).GetFirstValue().GetImage(1).ImageName(), "link1");
}

TEST_F(TreeManagerTest, PlacedEntitiesAreLeftOutOrUnselectable) {
  // A placed attribute with nothing below it disappears from the tree.
  auto placed = ListOf(AttrAddr(kNumber));
  manager_->PlacedAddrs = placed.get();
  FillOrder(Bits({otAtomAttrs}));
  EXPECT_EQ(Ids(&tree_->Items()), (std::vector<int32_t>{kPrices, kCustomer}));

  auto buyer = ListOf(AttrAddr(kBuyer));
  manager_->PlacedAddrs = buyer.get();
  // kBuyer is placed as well, but with otExpandRefs it can be opened, so it stays as an item that
  // cannot be chosen. kNumber is listed again because the new list no longer names it.
  FillOrder(Bits({otAtomAttrs, otRefAttrs, otExpandRefs}));
  TZnCustomTreeItem* item = Top(kBuyer);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsUnselectable());
  EXPECT_FALSE(Top(kNumber)->IsUnselectable());
  // Selecting it from code is refused silently, as the next line checks.
  item->SetSelected(true);
  EXPECT_FALSE(item->Selected());
}

TEST_F(TreeManagerTest, SelectedAddressesAreCopiesInSelectionOrder) {
  FillOrder(Bits({otAtomAttrs, otElements}));
  // With nothing selected the single getter answers null and the list is empty; neither raises an
  // error.
  EXPECT_EQ(manager_->GetSelectedAddr(), nullptr);
  EXPECT_EQ(manager_->SelectedAddrs().Count(), 0);
  auto flip = ListOf(AttrAddr(kPrices));
  // Set after the fill and still in time, because the elements are made when the array is
  // expanded.
  manager_->FlipElementAddrs = flip.get();
  TZnCustomTreeItem* prices = Top(kPrices);
  prices->SetExpanded(true);
  TZnCustomTreeItem* flipItem = prices->ChildrenOrNil()->GetItem(0);
  int32_t changes = 0;
  manager_->OnSelectionChanged = [&](TOMTreeManager&) { ++changes; };
  // The bracket joins both selections into one notice. Without it the count below could not be
  // relied on to be 1.
  tree_->BeginUpdate();
  Top(kNumber)->SetSelected(true);
  flipItem->SetSelected(true);
  tree_->EndUpdate();
  EXPECT_EQ(changes, 1);
  const TValueList& chosen = manager_->SelectedAddrs();
  ASSERT_EQ(chosen.Count(), 2);
  EXPECT_TRUE(SameAs(chosen.GetItem(0), AttrAddr(kNumber).get()));
  // The item carries Elem -1, but the address handed out has Elem 0 and so equals that of the
  // array as a whole.
  EXPECT_TRUE(SameAs(chosen.GetItem(1), AttrAddr(kPrices).get())) << "the flip element reads element 0";
  EXPECT_NE(chosen.GetItem(0), GetControlEntityAddr(Top(kNumber)));
  // The single getter returns the very object at index 0 of the list, not another copy.
  EXPECT_EQ(manager_->GetSelectedAddr(), chosen.GetItem(0));

  // A flip element in a path reads element 0 too.
  FillOrder(Bits({otAtomAttrs, otListAttrs, otElements, otExpandLists}));
  auto lineFlip = ListOf(AttrAddr(kLines));
  manager_->FlipElementAddrs = lineFlip.get();
  TZnCustomTreeItem* lines = Top(kLines);
  lines->SetExpanded(true);
  TZnCustomTreeItem* lineFlipItem = lines->ChildrenOrNil()->GetItem(0);
  ASSERT_EQ(AttrOf(lineFlipItem)->Elem, -1);
  lineFlipItem->SetExpanded(true);
  // The chosen item lies below the flip element, so its own path holds the step {kLines, -1},
  // while the address handed out must read {kLines, 0}.
  tree_->SetSelected(ItemOf(lineFlipItem->ChildrenOrNil(), kLineQty));
  const auto& qty = dynamic_cast<const TOMAttrAddr&>(*manager_->GetSelectedAddr());
  EXPECT_TRUE(SameStep(qty.GetStep(1), TOMAddrStep{kLines, 0}));
  EXPECT_EQ(AttrOf(tree_->GetSelected())->GetStep(1).Elem, -1) << "the item keeps its own";
}

TEST_F(TreeManagerTest, AnotherTreeStopsTheOldOnesNotices) {
  FillOrder(Bits({otAtomAttrs}));
  tree_->SetSelected(Top(kNumber));
  // Reading the list now makes it hold kNumber. If SetTree or the later selection did not renew
  // it, the check at the end would still find kNumber.
  const TValueList* cached = &manager_->SelectedAddrs();
  ASSERT_EQ(cached->Count(), 1);
  int32_t changes = 0;
  manager_->OnSelectionChanged = [&](TOMTreeManager&) { ++changes; };
  auto* other = Make<TZnTree>(TRect{0, 0, 100, 100});
  manager_->SetTree(other);
  // The old tree is still alive and still changes its selection, but the manager must no longer
  // hear of it.
  tree_->SetSelected(Top(kPrices));
  EXPECT_EQ(changes, 0);
  // Options and root stay with the manager, so the new tree receives the same items.
  manager_->Refresh(nullptr);
  other->SetSelected(ItemOf(&other->Items(), kPrices));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(manager_->SelectedAddrs().Count(), 1);
  EXPECT_TRUE(SameAs(manager_->SelectedAddrs().GetItem(0), AttrAddr(kPrices).get()));
}

TEST_F(TreeManagerTest, SameTypeOnlyRefusesASecondItemOfAnAddressAlreadyChosen) {
  manager_->SameTypeOnly = true;
  auto flip = ListOf(AttrAddr(kPrices));
  manager_->FlipElementAddrs = flip.get();
  FillOrder(Bits({otAtomAttrs, otElements}));
  TZnCustomTreeItem* prices = Top(kPrices);
  prices->SetExpanded(true);
  // The order matters: the flip element comes first, and its address, read with element 0, equals
  // that of the array item tried next.
  prices->ChildrenOrNil()->GetItem(0)->SetSelected(true);
  prices->SetSelected(true);
  EXPECT_FALSE(prices->Selected()) << "the flip element already stands for the whole array";
  // Another address is still accepted, so two are chosen in the end: the flip element and kNumber.
  Top(kNumber)->SetSelected(true);
  EXPECT_TRUE(Top(kNumber)->Selected());
  EXPECT_EQ(manager_->SelectedAddrs().Count(), 2);
}

TEST_F(TreeManagerTest, RefreshNeedsATreeAndClosesTheBracketOnFailure) {
  // This manager never gets a tree, so Refresh has to report that with its own message.
  TOMTreeManager alone(nullptr, global_.get());
  EXPECT_EQ(ErrorOf([&] { alone.Refresh(nullptr); }), "Не указано дерево"_cp);

  manager_->OnFilter = [](TOMTreeManager&, const TOMAddr&) -> bool { throw std::runtime_error("фильтр"); };
  // The filter throws in the middle of the fill. The exception must come through, and the tree's
  // update must be closed on the way out.
  EXPECT_THROW(FillOrder(Bits({otAtomAttrs})), std::runtime_error);
  manager_->OnFilter = nullptr;
  FillOrder(Bits({otAtomAttrs}));
  // A selection change is delivered at once: no bracket stayed open.
  int32_t changes = 0;
  manager_->OnSelectionChanged = [&](TOMTreeManager&) { ++changes; };
  tree_->SetSelected(Top(kNumber));
  EXPECT_EQ(changes, 1);
}

TEST_F(TreeManagerTest, ARefillKeepsTheItemsThatStay) {
  FillOrder(Bits({otAtomAttrs, otRefAttrs, otExpandRefs}));
  TZnCustomTreeItem* buyer = Top(kBuyer);
  buyer->SetExpanded(true);
  ASSERT_EQ(buyer->GetCount(), 1);
  // Pointers are kept because the test is about identity: an equal item made anew would lose its
  // expansion and selection.
  TZnCustomTreeItem* name = buyer->ChildrenOrNil()->GetItem(0);
  std::vector<TZnCustomTreeItem*> before;
  for (int32_t i = 0; i < tree_->Items().Count(); ++i) before.push_back(tree_->Items().GetItem(i));

  TAttr* added = AddAttr(*order_, "Новый"_cp, decl_.GetType(15));
  // One attribute goes and one comes in the same refill. The items were number, prices, buyer,
  // customer; afterwards they are prices, buyer, customer and the added one.
  order_->Attrs()->GetAttr(kNumber)->isDeleted = true;
  manager_->Refresh(nullptr);
  std::vector<int32_t> expected = {kPrices, kBuyer, kCustomer, added->IDA};
  ASSERT_EQ(Ids(&tree_->Items()), expected);
  std::vector<TZnCustomTreeItem*> after;
  // Only the first three can be compared with earlier items, at indexes 1 to 3 of before; the
  // fourth is new.
  for (int32_t i = 0; i < 3; ++i) after.push_back(tree_->Items().GetItem(i));
  EXPECT_EQ(after, (std::vector<TZnCustomTreeItem*>{before[1], before[2], before[3]}));
  EXPECT_TRUE(buyer->Expanded());
  ASSERT_EQ(buyer->GetCount(), 1);
  EXPECT_EQ(buyer->ChildrenOrNil()->GetItem(0), name);
}

TEST_F(TreeManagerTest, TheTopLevelListsTheTypesWithoutHoles) {
  // Marks a type in the middle as deleted, so from there on an item's index no longer equals its
  // type number less 1.
  address_->isDeleted = true;
  manager_->Refresh(nullptr);
  std::vector<int32_t> idts;
  for (int32_t idt = 1; idt <= global_->TypeCount(); ++idt)
    if (idt != kAddressIDT) idts.push_back(idt);
  EXPECT_EQ(Ids(&tree_->Items()), idts);
  EXPECT_EQ(Caption(tree_->Items().GetItem(0)), "Типы данных"_cp);
}

TEST_F(TreeManagerTest, SelectEntityFindsTheItemOfAnAddress) {
  FillOrder(Bits({otAtomAttrs}));
  auto number = AttrAddr(kNumber);
  manager_->SelectEntity(number.get());
  EXPECT_EQ(tree_->GetSelected(), Top(kNumber));
  // kHidden needs otServiceAttrs and has no item in this fill. Asking for it must clear the
  // earlier selection of kNumber, not keep it.
  auto hidden = AttrAddr(kHidden);
  manager_->SelectEntity(hidden.get());
  EXPECT_EQ(tree_->GetSelected(), nullptr);
  // A plain object is no address of a known kind, which raises an error, unlike an address that is
  // merely not shown.
  TObject other;
  EXPECT_EQ(ErrorOf([&] { manager_->SelectEntity(&other); }), "Неизвестный тип сущности"_cp);
}

TEST_F(TreeManagerTest, ExtraRootsFollowTheRootsChildrenAsAttributeNodes) {
  // Rooted at "Клиент", with the order's reference to its buyer as a further top item,
  // an address naming no attribute and a type address beside it.
  TValueList extras;
  extras.Add(AsItem(AttrAddr(kBuyer).release()));
  extras.Add(AsItem(AttrAddr(99).release()));
  extras.Add(AsItem(TypeAddr(kLineIDT).release()));
  manager_->ExtraRootAddrs = &extras;
  manager_->Options = Bits({otAtomAttrs, otRefAttrs, otExpandRefs});
  manager_->SetRootAddr(TypeAddr(kClientIDT));
  manager_->Refresh(nullptr);
  // Of the three extras only kBuyer becomes an item. The one naming no attribute and the type
  // address are passed over without an error.
  ASSERT_EQ(Ids(&tree_->Items()), (std::vector<int32_t>{kClientName, kBuyer}));
  TZnCustomTreeItem* buyer = Top(kBuyer);
  EXPECT_EQ(Caption(buyer), "Клиент_Покупатель"_cp) << "captioned as an attribute item";
  EXPECT_NE(AttrOf(buyer), extras.GetItem(0)) << "the item carries a copy";
  ASSERT_TRUE(buyer->GetHasChildren());
  buyer->SetExpanded(true);
  ASSERT_EQ(Ids(buyer->ChildrenOrNil()), (std::vector<int32_t>{kClientName}));
  const TOMAttrAddr& name = *AttrOf(buyer->ChildrenOrNil()->GetItem(0));
  // The path starts at the order, the type of the extra address, although the tree is rooted at
  // the client.
  EXPECT_EQ(name.IDT, kOrderIDT);
  ASSERT_EQ(name.StepCount(), 1);
  EXPECT_EQ(name.GetStep(1).IDA, kBuyer);

  // A refill keeps the extra item and what it holds; the filter applies to it too.
  manager_->Refresh(nullptr);
  EXPECT_EQ(Top(kBuyer), buyer);
  EXPECT_EQ(buyer->GetCount(), 1);
  // Addresses that are no attribute address pass, so the filter refuses nothing but kBuyer.
  manager_->OnFilter = [](TOMTreeManager&, const TOMAddr& addr) {
    const auto* attr = dynamic_cast<const TOMAttrAddr*>(&addr);
    return attr == nullptr || attr->IDA != kBuyer;
  };
  manager_->Refresh(nullptr);
  EXPECT_EQ(Ids(&tree_->Items()), (std::vector<int32_t>{kClientName}));
  // extras is a local of this test, so the manager must let go of it before the list is destroyed.
  manager_->ExtraRootAddrs = nullptr;
}

}  // namespace
}  // namespace zn::test
