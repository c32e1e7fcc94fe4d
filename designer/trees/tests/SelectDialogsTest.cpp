// The selection dialogs and the place-entity dialog over the model of TreeFixture.h, run
// modally on the headless backend and driven by synthetic input, with a registry of their
// own for the stored placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "designer/trees/tests/TreeFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn::test {
namespace {

// Runs the dialogs through ShowModal and acts as the user from inside the modal loop. Each test
// first hands During a callback, then calls ShowModal; the callback reads the tree, sends clicks
// and keys, and ends the loop through OK or SetModalResult. What it captured is checked after
// ShowModal returns, and the test then deletes the dialog. SelectDialogsTest holds the model and
// the input helpers, while SelectDialogsCases adds a table of dialogs so that shared behaviour is
// checked on each of them.
constexpr uint8_t kCtrl = 4;

class SelectDialogsTest : public testing::DialogTestOn<testing::StoredFormTest> {
 protected:
  void SetUp() override {
    // The model starts before the base fixture and stops after it, so it is there for as long as a
    // dialog may read it.
    model_.Start();
    DialogTestOn::SetUp();
    // The group box of the place dialog asks the skin for its frame.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  }
  void TearDown() override {
    DialogTestOn::TearDown();
    model_.Stop();
  }

  TOMGlobal* Global() { return &model_.Global(); }
  template <typename T>
  T* MakeDialog() {
    // Created without an owner, so the calling test has to delete it.
    auto* d = new T(nullptr, Global());
    d->SetParent(&Desktop());
    return d;
  }
  // The screen point in the middle of the item's row.
  TPoint RowPoint(TZnCustomTree& tree, TZnCustomTreeItem* item) {
    // The row's rectangle is taken as relative to the tree's client panel and turned into screen
    // coordinates, since the synthetic mouse works on the screen. A row from 0 to 100 is hit at
    // 50.
    const TRect r = tree.GetItemRect(item);
    return ScreenOf(tree.ClientPanel(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void ClickRow(TZnCustomTree& tree, TZnCustomTreeItem* item, uint8_t shift = 0) {
    Backend().Advance(1000);  // no double click with the previous one
    Backend().QueueClick(RowPoint(tree, item), 0, shift);
    // Handles the queued click before returning, so callers can read the new selection at once.
    Pump();
  }
  // No time passes between the two clicks, which makes them a double click. Unlike ClickRow it
  // does not pump, so the caller has to do so before looking at the result.
  void DoubleClickRow(TZnCustomTree& tree, TZnCustomTreeItem* item) {
    Backend().Advance(1000);
    Backend().QueueClick(RowPoint(tree, item));
    Backend().QueueClick(RowPoint(tree, item));
  }
  // The first item in pre-order whose caption is the text; nil when none.
  static TZnCustomTreeItem* Find(TZnCustomTree& tree, const std::string& caption) {
    // Nothing is expanded here, so children that come into being only on expansion are not found
    // until their parent has been opened.
    for (TZnCustomTreeItem* item : tree.GetAllItems())
      if (Caption(item) == caption) return item;
    return nullptr;
  }

  OrderModelHolder model_;
};

// What each dialog shows and how its tree is found and given something to select.
struct TDialogCase {
  const char* Name;
  // Makes a new dialog at each call; a test that goes through the table twice gets fresh ones.
  std::function<TZnCustomDialog*(SelectDialogsTest&)> Make;
  std::function<TZnCustomTree&(TZnCustomDialog&)> TreeOf;
  std::string Caption;
  std::string Image;
  // A double click and Enter in the tree run OK.
  bool DoubleClickCloses;
};

class SelectDialogsCases : public SelectDialogsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the class below is added to the running model.
    SelectDialogsTest::SetUp();
    // A class of two direct ancestors.
    branch_ = AddClass(model_.Decl(), "Филиал"_cp, kClientIDT);
    // Clicks in the shared tests go to the second visible row, which is why the ancestor dialog is
    // given a class with more than one ancestor to show.
    branch_->Ancestors().AddByIDT(model_.Decl(), kAddressIDT);
  }

  std::vector<TDialogCase> Cases() {
    // The list dialogs share a base class with List(); the place dialog is reached through its own
    // Tree() instead. A wrong dialog type makes the reference cast throw.
    auto list = [](TZnCustomDialog& d) -> TZnCustomTree& { return dynamic_cast<TZnCustomListDialog&>(d).List(); };
    // Kept in the fixture because the list dialog gets only a plain pointer. A new call of Cases
    // replaces the list, so dialogs of the previous table must be gone by then.
    entities_ = std::make_unique<TValueList>();
    entities_->Add(AsItem(AttrAddr(kPrices).release()));
    entities_->Add(AsItem(AttrAddr(kNumber).release()));
    // An untouched base dialog supplies the caption and image expected of the ancestor dialog.
    // Both are copied into strings, as this object ends with the function.
    TZnCustomListDialog plain;
    return {
        {"list",
         [this](SelectDialogsTest&) {
           auto* d = MakeDialog<TOMSelectDialog>();
           d->Entities = entities_.get();
           return d;
         },
         list, "Выбор"_cp, "view", true},
        {"entity", [this](SelectDialogsTest&) { return MakeDialog<TOMSelectEntityDialog>(); }, list,
         "Выбор сущности"_cp, "view", true},
        {"class", [this](SelectDialogsTest&) { return MakeDialog<TZnTypeHierarchySelectDialog>(); }, list,
         "Выбор класса"_cp, "view", true},
        {"ancestor",
         [this](SelectDialogsTest&) {
           auto* d = MakeDialog<TOMTypeAncestorSelectDialog>();
           d->SetTypeAddr(std::make_unique<TOMTypeAddr>(branch_->IDT));
           return d;
         },
         list, plain.GetCaption()->Text(), std::string(plain.GetIcon()->ImageName()), false},
        {"place",
         [this](SelectDialogsTest&) {
           auto* d = MakeDialog<TOMPlaceEntityDialog>();
           d->SetOwnType(std::make_unique<TOMTypeAddr>(kOrderIDT));
           d->SetOwnTypeOnly(true);
           return d;
         },
         [](TZnCustomDialog& d) -> TZnCustomTree& { return dynamic_cast<TOMPlaceEntityDialog&>(d).Tree(); },
         "Размещение сущности"_cp, "place", true},
    };
  }

  TType* branch_ = nullptr;
  std::unique_ptr<TValueList> entities_;
};

TEST_F(SelectDialogsCases, CaptionsImagesAndOkFollowTheSelection) {
  for (const TDialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TZnCustomDialog* d = c.Make(*this);
    EXPECT_EQ(d->GetCaption()->Text(), c.Caption);
    EXPECT_EQ(d->GetIcon()->ImageName(), c.Image);
    EXPECT_TRUE(d->StorePlacement);
    std::vector<bool> enabled;
    // Must be set up before ShowModal, which does not return until the callback has set a modal
    // result.
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      Dump(*d, c.Name);
      ASSERT_GT(tree.Items().Count(), 0);
      tree.SetSelected(tree.Items().GetItem(0));
      // The OK action is read right after each change of selection: on with the first item, off
      // with none, on again after the click.
      enabled.push_back(d->OkAction().Enabled());
      tree.ClearSelection();
      enabled.push_back(d->OkAction().Enabled());
      // A click on another row selects that.
      ClickRow(tree, tree.GetVisibleRows().at(1));
      enabled.push_back(d->OkAction().Enabled());
      // Ends the loop; without a result ShowModal would go on waiting.
      d->SetModalResult(mrCancel);
    });
    d->ShowModal();
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Errors, std::vector<std::string>{});
    delete d;
  }
}

TEST_F(SelectDialogsCases, ADoubleClickAndEnterInTheTreeRunOk) {
  for (const TDialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TZnCustomDialog* d = c.Make(*this);
    // Stays -1 if the callback never runs, which matches neither expected result.
    int32_t afterDoubleClick = -1;
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      DoubleClickRow(tree, tree.GetVisibleRows().at(1));
      // DoubleClickRow only queues the clicks, so they are handled here before the result is read.
      Pump();
      afterDoubleClick = d->ModalResult();
      // The ancestor dialog does not close on a double click, so its loop has to be ended by hand.
      if (afterDoubleClick == mrNone) d->SetModalResult(mrCancel);
    });
    d->ShowModal();
    EXPECT_EQ(afterDoubleClick, c.DoubleClickCloses ? mrOk : mrNone);
    delete d;
  }
  // Enter with the tree focused.
  for (const TDialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TZnCustomDialog* d = c.Make(*this);
    int32_t afterEnter = -1;
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      // Something has to be selected first, because OK is disabled with an empty selection and
      // Enter would then have nothing to run.
      tree.SetSelected(tree.GetVisibleRows().at(1));
      tree.SetFocus();
      // Lets the focus change take effect, so that the key reaches the tree.
      Pump();
      Backend().QueueKey(VK_RETURN);
      Pump();
      afterEnter = d->ModalResult();
      if (afterEnter == mrNone) d->SetModalResult(mrCancel);
    });
    d->ShowModal();
    EXPECT_EQ(afterEnter, c.DoubleClickCloses ? mrOk : mrNone);
    delete d;
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

TEST_F(SelectDialogsTest, TheListDialogOffersItsAddressesSortedAndAnswersACopy) {
  TValueList entities;
  entities.Add(AsItem(AttrAddr(kPrices).release()));
  entities.Add(AsItem(AttrAddr(kNumber).release()));
  auto* d = MakeDialog<TOMSelectDialog>();
  // The dialog gets a pointer to the test's own list, which outlives it.
  d->Entities = &entities;
  EXPECT_EQ(d->Width(), 300);
  std::vector<std::string> captions;
  std::string selected;
  During([&] {
    captions = Captions(&d->List().Items());
    // Read before any click, so it shows what the dialog selects by itself on opening.
    selected = Caption(d->List().GetSelected());
    ClickButton(d->OkButton());
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_EQ(captions.size(), 2u);
  EXPECT_EQ(selected, captions.front()) << "the first shown is selected";
  ASSERT_NE(d->Result(), nullptr);
  // kNumber was added second but comes back as the first item shown, so the dialog sorts and does
  // not keep the order of the list.
  EXPECT_TRUE(SameAs(d->Result(), entities.GetItem(1)));
  EXPECT_NE(d->Result(), entities.GetItem(1)) << "a copy";
  delete d;
}

TEST_F(SelectDialogsTest, TheEntityDialogListsTheModelAndRefusesAWholeArray) {
  auto* d = MakeDialog<TOMSelectEntityDialog>();
  // The options are in place as soon as the dialog is made, which lets a caller replace them
  // before showing it.
  EXPECT_EQ(d->Manager().Options, kSelectEntityOptions);
  TZnTree& tree = d->List();
  std::vector<bool> selectable;
  bool focused = false;
  During([&] {
    focused = d->ActiveControl() == &tree;
    EXPECT_EQ(tree.GetSelected(), tree.GetVisibleRows().at(0)) << "the first item is selected";
    TZnCustomTreeItem* order = Find(tree, "Заказ"_cp);
    ASSERT_NE(order, nullptr);
    // The attributes are made on expansion, so the order must be opened before its prices can be
    // looked up, and likewise the prices before their elements.
    order->SetExpanded(true);
    TZnCustomTreeItem* prices = ItemOf(order->ChildrenOrNil(), kPrices);
    ASSERT_NE(prices, nullptr);
    prices->SetExpanded(true);
    ASSERT_EQ(prices->GetCount(), 3);
    TZnCustomTreeItem* element = prices->ChildrenOrNil()->GetItem(1);
    // Taken in the order type, whole array, one element, plain attribute. Only the whole array is
    // refused.
    for (TZnCustomTreeItem* item : {order, prices, element, ItemOf(order->ChildrenOrNil(), kNumber)})
      selectable.push_back(!item->IsUnselectable());
    tree.SetSelected(element);
    ClickButton(d->OkButton());
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_TRUE(focused);
  EXPECT_EQ(selectable, (std::vector<bool>{true, false, true, true}));
  // The item at index 1 is the element numbered 2.
  std::unique_ptr<TOMAttrAddr> second = AttrAddr(kPrices, 2);
  EXPECT_TRUE(SameAs(d->Result(), second.get()));
  delete d;

  // Options the caller sets stay.
  d = MakeDialog<TOMSelectEntityDialog>();
  // Set between creation and ShowModal: the loading must not put the defaults back, so the order
  // shows kBuyer alone.
  d->Manager().Options = OptionBit(otRefAttrs);
  std::vector<int32_t> ids;
  During([&] {
    TZnCustomTreeItem* order = Find(d->List(), "Заказ"_cp);
    ASSERT_NE(order, nullptr);
    order->SetExpanded(true);
    ids = Ids(order->ChildrenOrNil());
    d->SetModalResult(mrCancel);
  });
  d->ShowModal();
  EXPECT_EQ(d->Manager().Options, OptionBit(otRefAttrs));
  EXPECT_EQ(ids, (std::vector<int32_t>{kBuyer}));
  delete d;
}

TEST_F(SelectDialogsTest, TheClassDialogPresetWithASubclassOpensOnIt) {
  TType* vip = AddClass(model_.Decl(), "ВИП"_cp, kClientIDT);
  auto* d = MakeDialog<TZnTypeHierarchySelectDialog>();
  TOMTypeAddr addr(vip->IDT);
  // Fills and selects before the dialog is shown, so the checks that follow need no modal loop.
  d->SelectType(&addr);
  TZnCustomTreeItem* selected = d->List().GetSelected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(Caption(selected), "ВИП"_cp);
  // A subclass lies below its parent, which has to be opened for the selection to be visible.
  EXPECT_TRUE(selected->GetParentItem()->Expanded());
  EXPECT_TRUE(SameAs(d->Result(), &addr));
  bool okEnabled = false;
  During([&] {
    okEnabled = d->OkAction().Enabled();
    // Ctrl+Enter runs OK with no click on a row, so the result can come only from the preset.
    Backend().QueueKey(VK_RETURN, kCtrl);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_TRUE(okEnabled);
  EXPECT_TRUE(SameAs(d->Result(), &addr)) << "the preset selection survives the loading";

  // A type the tree does not show selects nothing.
  TOMTypeAddr number(15);
  d->SelectType(&number);
  // The earlier selection is dropped as well; otherwise the dialog would still answer the
  // subclass.
  EXPECT_EQ(d->Result(), nullptr);
  delete d;

  // Unpreset, the loading fills the tree.
  d = MakeDialog<TZnTypeHierarchySelectDialog>();
  int32_t shown = 0;
  During([&] {
    shown = d->List().Items().Count();
    d->SetModalResult(mrCancel);
  });
  d->ShowModal();
  EXPECT_GT(shown, 0);
  delete d;
}

TEST_F(SelectDialogsTest, OwnTypeModeHidesTheSourcesAndListsACopyOfTheType) {
  auto placed = ListOf(AttrAddr(kNumber));
  auto* d = MakeDialog<TOMPlaceEntityDialog>();
  d->SetOwnType(std::make_unique<TOMTypeAddr>(kOrderIDT));
  d->SetOwnTypeOnly(true);
  d->SetPlacedAddrs(placed.get());
  // SetOwnTypeOnly passes the restriction on to the tree manager.
  EXPECT_TRUE(d->Manager().SameTypeOnly);
  TZnTree& tree = d->Tree();
  std::vector<int32_t> ids;
  During([&] {
    Dump(*d, "place_own_type");
    EXPECT_FALSE(d->SourceCombo().Visible());
    EXPECT_FALSE(CaptionLabelOf(d->SourceCombo())->Visible());
    ASSERT_NE(d->Manager().RootAddr(), nullptr);
    EXPECT_TRUE(SameAs(d->Manager().RootAddr(), d->OwnType()));
    EXPECT_NE(d->Manager().RootAddr(), d->OwnType()) << "a copy";
    EXPECT_EQ(d->Manager().Options, kPlaceEntityOptions);
    EXPECT_EQ(d->Manager().PlacedAddrs, placed.get());
    ids = Ids(&tree.Items());
    // Two more rows join the first one, selected as the tree lists them.
    ClickRow(tree, ItemOf(&tree.Items(), kBuyer));
    // With Ctrl this click adds a third row. The click before it had no Ctrl and still kept the
    // first row, so here a plain click adds to the selection too.
    ClickRow(tree, ItemOf(&tree.Items(), kPrices), kCtrl);
    ClickButton(d->OkButton());
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  std::vector<int32_t> sorted = ids;
  // The tree shows its items in an order of its own, so the numbers are sorted before being
  // compared as a set.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{kPrices, kBuyer, kLines, kDelivery, kAddresses, kCustomer}))
      << "the placed one is not listed";
  const TValueList& chosen = d->SelectedAddrs();
  // The first is the item selected on opening, followed by the two clicked rows in the order of
  // the clicks.
  ASSERT_EQ(chosen.Count(), 3);
  EXPECT_TRUE(SameAs(chosen.GetItem(0), GetControlEntityAddr(tree.Items().GetItem(0))));
  EXPECT_TRUE(SameAs(chosen.GetItem(1), AttrAddr(kBuyer).get()));
  EXPECT_TRUE(SameAs(chosen.GetItem(2), AttrAddr(kPrices).get()));
  delete d;
}

TEST_F(SelectDialogsTest, TheSourceComboOffersTheSourcesAndRefillsTheTree) {
  TCustomDataSource orders;
  orders.SetName("Заказы"_cp);
  TCustomDataSource clients;
  clients.SetName("Клиенты"_cp);
  // The list refers to the two sources above by pointer; all three are declared before the dialog
  // is made and are still there when it is deleted.
  TDSList sources;
  sources.Add(&orders);
  sources.Add(&clients);
  auto* d = MakeDialog<TOMPlaceEntityDialog>();
  d->SetDataSources(&sources);
  // No own type is given here, so the root is set on the manager directly.
  d->Manager().SetRootAddr(TypeAddr(kClientIDT));
  std::vector<std::string> offered;
  TCustomDataSource* first = nullptr;
  std::vector<int32_t> before, after;
  During([&] {
    Dump(*d, "place_sources");
    EXPECT_TRUE(d->SourceCombo().Visible());
    d->SourceCombo().GetStrings(offered);
    first = d->SelectedSource();
    before = Ids(&d->Tree().Items());
    // Another source runs the refill, here over another root.
    d->Manager().SetRootAddr(TypeAddr(kLineIDT));
    // The root was changed just before without a refill. Picking the second source is what brings
    // the new root into the tree.
    d->SourceCombo().SetSelected(dynamic_cast<TZnTreeItem*>(d->SourceCombo().Items().GetItem(1)));
    // Read with no pump in between, so the refill has to happen within the selection itself.
    after = Ids(&d->Tree().Items());
    d->SetModalResult(mrCancel);
  });
  d->ShowModal();
  EXPECT_EQ(offered, (std::vector<std::string>{"Заказы"_cp, "Клиенты"_cp}));
  // The first source is chosen without any input.
  EXPECT_EQ(first, &orders);
  EXPECT_EQ(d->SelectedSource(), &clients);
  EXPECT_EQ(before, (std::vector<int32_t>{kClientName}));
  EXPECT_EQ(after, (std::vector<int32_t>{kLineOrder, kLineQty}));
  delete d;
}

TEST_F(SelectDialogsTest, TheButtonOrPanelChoiceIsKeptWithThePlacement) {
  // Opens the dialog once and answers the state of both buttons: two values as found on opening,
  // and two more after the panel button was clicked.
  auto open = [this](bool clickPanel) {
    auto* d = MakeDialog<TOMPlaceEntityDialog>();
    d->SetOwnType(std::make_unique<TOMTypeAddr>(kOrderIDT));
    d->SetOwnTypeOnly(true);
    std::vector<bool> downs;
    During([&] {
      downs = {d->AsButtonButton().Down(), d->AsPanelButton().Down()};
      if (clickPanel) {
        ClickButton(d->AsPanelButton());
        downs.push_back(d->AsButtonButton().Down());
        downs.push_back(d->AsPanelButton().Down());
        Dump(*d, "place_as_panel");
      }
      ClickButton(d->OkButton());
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    delete d;
    return downs;
  };
  // Opens with the button choice, then the click moves it to the panel: the two buttons exclude
  // each other.
  EXPECT_EQ(open(true), (std::vector<bool>{true, false, false, true}));
  {
    TConfigStore store("TOMPlaceEntityDialog");
    PCell cell = store.ReadCell("AsButton");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(CellGetType(cell), CELL_BOOL);
    // The fallback is true, so a false answer can only come from the stored value.
    EXPECT_FALSE(CellToBool(cell, true));
  }
  // A new dialog opens with the panel choice that the previous one left.
  EXPECT_EQ(open(false), (std::vector<bool>{false, true}));
}

TEST_F(SelectDialogsCases, EachDialogStoresItsPlacementUnderItsClassOrGivenName) {
  for (const TDialogCase& c : Cases()) {
    // An empty name makes the dialog store under its class name, any other name is used as it
    // stands.
    for (const std::string& name : {std::string(), "Выбор поля"_cp}) {
      SCOPED_TRACE(std::string(c.Name) + " " + name);
      TZnCustomDialog* d = c.Make(*this);
      d->SetName(name);
      const std::string store = name.empty() ? std::string(d->ClassName()) : name;
      // The width of 333 is the value followed from here on, first into the store and then into
      // the next dialog.
      d->SetBounds(10, 10, 333, 222);
      During([&] { d->SetModalResult(mrCancel); });
      d->ShowModal();
      // The dialog is gone before the store is read, so the rectangle comes from the store and not
      // from a living window.
      delete d;
      TConfigStore stored(store);
      PCell rect = stored.ReadCell("Rect");
      ASSERT_NE(rect, nullptr);
      EXPECT_EQ(CellToRect(rect).Right - CellToRect(rect).Left, 333);
      // The next one of the class and name opens at that size.
      d = c.Make(*this);
      // The name decides which stored placement is read, so it is set before the dialog is shown.
      d->SetName(name);
      During([&] { d->SetModalResult(mrCancel); });
      d->ShowModal();
      // This dialog never had its bounds set, so the width can only come from what the first one
      // stored.
      EXPECT_EQ(d->Width(), 333);
      delete d;
    }
  }
}

}  // namespace
}  // namespace zn::test
