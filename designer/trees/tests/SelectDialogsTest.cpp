// The selection dialogs and the place-entity dialog over the model of TreeFixture.h, run
// modally on the headless backend and driven by synthetic input, with a registry of their
// own for the stored placement.
#include <gtest/gtest.h>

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

constexpr uint8_t kCtrl = 4;

class SelectDialogsTest : public testing::DialogTestOn<testing::StoredFormTest> {
 protected:
  void SetUp() override {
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
    auto* d = new T(nullptr, Global());
    d->SetParent(&Desktop());
    return d;
  }
  // The screen point in the middle of the item's row.
  TPoint RowPoint(TZnCustomTree& tree, TZnCustomTreeItem* item) {
    const TRect r = tree.GetItemRect(item);
    return ScreenOf(tree.ClientPanel(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void ClickRow(TZnCustomTree& tree, TZnCustomTreeItem* item, uint8_t shift = 0) {
    Backend().Advance(1000);  // no double click with the previous one
    Backend().QueueClick(RowPoint(tree, item), 0, shift);
    Pump();
  }
  void DoubleClickRow(TZnCustomTree& tree, TZnCustomTreeItem* item) {
    Backend().Advance(1000);
    Backend().QueueClick(RowPoint(tree, item));
    Backend().QueueClick(RowPoint(tree, item));
  }
  // The first item in pre-order whose caption is the text; nil when none.
  static TZnCustomTreeItem* Find(TZnCustomTree& tree, const std::string& caption) {
    for (TZnCustomTreeItem* item : tree.GetAllItems())
      if (Caption(item) == caption) return item;
    return nullptr;
  }

  OrderModelHolder model_;
};

// What each dialog shows and how its tree is found and given something to select.
struct TDialogCase {
  const char* Name;
  std::function<TZnCustomDialog*(SelectDialogsTest&)> Make;
  std::function<TZnCustomTree&(TZnCustomDialog&)> TreeOf;
  std::string Caption;
  std::string Image;
  bool DoubleClickCloses;
};

class SelectDialogsCases : public SelectDialogsTest {
 protected:
  void SetUp() override {
    SelectDialogsTest::SetUp();
    // A class of two direct ancestors.
    branch_ = AddClass(model_.Decl(), "Филиал"_cp, kClientIDT);
    branch_->Ancestors().AddByIDT(model_.Decl(), kAddressIDT);
  }

  std::vector<TDialogCase> Cases() {
    auto list = [](TZnCustomDialog& d) -> TZnCustomTree& { return dynamic_cast<TZnCustomListDialog&>(d).List(); };
    entities_ = std::make_unique<TValueList>();
    entities_->Add(AsItem(AttrAddr(kPrices).release()));
    entities_->Add(AsItem(AttrAddr(kNumber).release()));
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
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      Dump(*d, c.Name);
      ASSERT_GT(tree.Items().Count(), 0);
      tree.SetSelected(tree.Items().GetItem(0));
      enabled.push_back(d->OkAction().Enabled());
      tree.ClearSelection();
      enabled.push_back(d->OkAction().Enabled());
      // A click on another row selects that.
      ClickRow(tree, tree.GetVisibleRows().at(1));
      enabled.push_back(d->OkAction().Enabled());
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
    int32_t afterDoubleClick = -1;
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      DoubleClickRow(tree, tree.GetVisibleRows().at(1));
      Pump();
      afterDoubleClick = d->ModalResult();
      if (afterDoubleClick == mrNone) d->SetModalResult(mrCancel);
    });
    d->ShowModal();
    EXPECT_EQ(afterDoubleClick, c.DoubleClickCloses ? mrOk : mrNone);
    delete d;
  }
  // Enter with the tree focused.
  for (const TDialogCase& c : Cases()) {
    if (!c.DoubleClickCloses) continue;
    SCOPED_TRACE(c.Name);
    TZnCustomDialog* d = c.Make(*this);
    During([&] {
      TZnCustomTree& tree = c.TreeOf(*d);
      tree.SetSelected(tree.GetVisibleRows().at(1));
      tree.SetFocus();
      Pump();
      Backend().QueueKey(VK_RETURN);
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    delete d;
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

TEST_F(SelectDialogsTest, TheListDialogOffersItsAddressesSortedAndAnswersACopy) {
  TValueList entities;
  entities.Add(AsItem(AttrAddr(kPrices).release()));
  entities.Add(AsItem(AttrAddr(kNumber).release()));
  auto* d = MakeDialog<TOMSelectDialog>();
  d->Entities = &entities;
  EXPECT_EQ(d->Width(), 300);
  std::vector<std::string> captions;
  std::string selected;
  During([&] {
    captions = Captions(&d->List().Items());
    selected = Caption(d->List().GetSelected());
    ClickButton(d->OkButton());
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_EQ(captions.size(), 2u);
  EXPECT_EQ(selected, captions.front()) << "the first shown is selected";
  ASSERT_NE(d->Result(), nullptr);
  EXPECT_TRUE(SameAs(d->Result(), entities.GetItem(1)));
  EXPECT_NE(d->Result(), entities.GetItem(1)) << "a copy";
  delete d;
}

}  // namespace
}  // namespace zn::test
