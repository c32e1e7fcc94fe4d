// The class hierarchy and ancestors managers and the precision combo box over the model
// of TreeFixture.h, with "ВИП" under "Клиент" and "Филиал" under both "Клиент" and
// "Адрес".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "designer/trees/tests/TreeFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// Puts the hierarchy manager on the tree that the base fixture's manager_ is already attached to.
// "Филиал" has two ancestors, so the unfiltered hierarchy shows it twice, once under each parent.
class TypeTreesTest : public TreeManagerTest {
 protected:
  // The base goes first, since it creates the model, global_ and tree_ that the rest of the set-up
  // uses.
  void SetUp() override {
    TreeManagerTest::SetUp();
    vip_ = AddClass(decl_, "ВИП"_cp, kClientIDT);
    branch_ = AddClass(decl_, "Филиал"_cp, kClientIDT);
    // The second ancestor is added to the one given to AddClass, which makes the hierarchy a graph
    // rather than a plain tree.
    branch_->Ancestors().AddByIDT(decl_, kAddressIDT);
    hierarchy_ = std::make_unique<TOMTypeHierarchyTreeManager>(nullptr, global_.get());
    hierarchy_->SetTree(tree_);
  }
  void TearDown() override {
    // hierarchy_ was built on global_ and attached to tree_, so it goes before the base takes them
    // down.
    hierarchy_.reset();
    TreeManagerTest::TearDown();
  }

  // "caption" per item in pre-order, indented by two spaces per level.
  std::vector<std::string> Outline() {
    std::vector<std::string> rows;
    // The level becomes the indent: "Филиал" under "Клиент" is at level 2 and gets four spaces.
    // One comparison of the rows thus checks captions, order and nesting together.
    for (TZnCustomTreeItem* item : tree_->GetAllItems())
      rows.push_back(std::string(static_cast<size_t>(item->GetLevel()) * 2, ' ') + Caption(item));
    return rows;
  }

  TType* vip_ = nullptr;
  TType* branch_ = nullptr;
  std::unique_ptr<TOMTypeHierarchyTreeManager> hierarchy_;
};

// Refreshes the same manager three times with different settings, so each pass also shows that the
// rows of the previous one were replaced, not added to.
TEST_F(TypeTreesTest, TheHierarchyOfAClassIsBuiltWhole) {
  hierarchy_->Refresh(nullptr);
  const std::vector<std::string> whole = {
      "Суперкласс"_cp, "Стандартный класс"_cp, "  Заказ"_cp,  "  Клиент"_cp, "    ВИП"_cp,
      "    Филиал"_cp, "  Строка"_cp,          "  Адрес"_cp, "    Филиал"_cp};
  EXPECT_EQ(Outline(), whole);
  EXPECT_TRUE(SameAs(GetControlEntityAddr(tree_->Items().GetItem(0)), &Type(30).CreateAddr()));

  // With the root shown, "Класс" becomes the single top item above the same nine rows, giving ten.
  hierarchy_->ShowRoot = true;
  hierarchy_->Refresh(nullptr);
  ASSERT_EQ(tree_->Items().Count(), 1);
  EXPECT_EQ(Caption(tree_->Items().GetItem(0)), "Класс"_cp);
  EXPECT_EQ(tree_->GetAllItems().size(), whole.size() + 1);

  hierarchy_->ShowRoot = false;
  // Refusing "Клиент" also drops everything below it, "ВИП" and one "Филиал", so nine rows become
  // six. The "Филиал" under "Адрес" stays, because that path does not pass through the refused
  // class.
  hierarchy_->OnFilter = [](TOMTypeHierarchyTreeManager&, TOMType& type) { return type.Id != kClientIDT; };
  hierarchy_->Refresh(nullptr);
  EXPECT_EQ(Outline(), (std::vector<std::string>{"Суперкласс"_cp, "Стандартный класс"_cp, "  Заказ"_cp,
                                                 "  Строка"_cp, "  Адрес"_cp, "    Филиал"_cp}));
}

// A selected item must also be visible, so SelectType has to expand the parents of "ВИП", which
// sits at level 2.
TEST_F(TypeTreesTest, SelectTypeOpensTheWayToTheItem) {
  hierarchy_->Refresh(nullptr);
  TOMTypeAddr vip(vip_->IDT);
  hierarchy_->SelectType(&vip);
  TZnCustomTreeItem* selected = tree_->GetSelected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(Caption(selected), "ВИП"_cp);
  EXPECT_TRUE(selected->IsShown());
  EXPECT_TRUE(SameAs(hierarchy_->GetSelectedTypeAddr(), &vip));

  // The number type has no item in this hierarchy. Selecting it clears the earlier selection
  // instead of leaving "ВИП" chosen.
  TOMTypeAddr number(15);
  hierarchy_->SelectType(&number);
  EXPECT_EQ(tree_->GetSelected(), nullptr);
  EXPECT_EQ(hierarchy_->GetSelectedTypeAddr(), nullptr);
}

// Here the tree grows upwards: children of an item are its ancestors, and the type itself gets no
// row. An ancestor reached by two ways is repeated under both, so the two parents with four rows
// each give ten rows.
TEST_F(TypeTreesTest, AncestorsOfAType) {
  TOMAncestorsTreeManager ancestors(nullptr, global_.get());
  ancestors.SetTree(tree_);
  ancestors.SetTypeAddr(std::make_unique<TOMTypeAddr>(branch_->IDT));
  ancestors.Refresh(nullptr);
  // The captions carry their indent already, starting at level 1, so the same chain can be
  // appended after either parent.
  const std::vector<std::string> up = {"  Стандартный класс"_cp, "    Класс"_cp, "      Структура"_cp,
                                       "        Типы данных"_cp};
  std::vector<std::string> expected = {"Клиент"_cp};
  expected.insert(expected.end(), up.begin(), up.end());
  expected.push_back("Адрес"_cp);
  expected.insert(expected.end(), up.begin(), up.end());
  EXPECT_EQ(Outline(), expected);

  // Type 1 yields no ancestors, and the refresh must also remove the ten rows left from before.
  ancestors.SetTypeAddr(std::make_unique<TOMTypeAddr>(1));
  ancestors.Refresh(nullptr);
  EXPECT_EQ(tree_->Items().Count(), 0);
  // This manager refreshes only the whole tree; a non-null item raises.
  TZnTreeItem* item = TZnTreeItem::Create(tree_, "x", "");
  EXPECT_EQ(ErrorOf([&] { ancestors.Refresh(item); }), "Item <> nil");
}

TEST_F(TypeTreesTest, PrecisionsByType) {
  // A type derived from the number must offer the same precisions as the number itself, though its
  // own IDT differs.
  TType* amount = AddType(decl_, "Сумма"_cp, tkUnbounded, {15});
  const std::vector<std::string> numbers = {"Без ограничения"_cp, "0,0001", "0,001", "0,01", "0,1",
                                            "1", "10", "100", "1000"};
  // For numbers the data is the count of decimals: 4 goes with "0,0001", 0 with "1" and -3 with
  // "1000". The value 10 marks the row without a limit.
  const std::vector<intptr_t> numberData = {10, 4, 3, 2, 1, 0, -1, -2, -3};
  struct Case {
    int32_t Idt;
    std::vector<std::string> Captions;
    std::vector<intptr_t> Data;
  };
  const std::vector<Case> cases = {
      {15, numbers, numberData},
      {amount->IDT, numbers, numberData},
      {11, {"До дня"_cp, "До месяца"_cp, "До года"_cp, "До столетия"_cp}, {3, 2, 1, 0}},
      {12, {"До секунды"_cp, "До минуты"_cp, "До часа"_cp}, {6, 5, 4}},
      {13,
       {"До секунды"_cp, "До минуты"_cp, "До часа"_cp, "До дня"_cp, "До месяца"_cp, "До года"_cp,
        "До столетия"_cp},
       {6, 5, 4, 3, 2, 1, 0}},
      {10, {}, {}},
  };
  auto* combo = new TExactnessCombo(nullptr, global_.get());
  combo->SetBounds(0, 0, 150, 22);
  combo->SetParent(&Root());
  // One combo box serves all the cases, so Fill has to clear the earlier rows; the last case
  // expects none after the seven of type 13.
  for (const Case& c : cases) {
    combo->TypeId = c.Idt;
    combo->Fill();
    std::vector<std::string> captions;
    combo->GetStrings(captions);
    EXPECT_EQ(captions, c.Captions) << c.Idt;
    std::vector<intptr_t> data;
    for (int32_t i = 0; i < combo->Items().Count(); ++i) {
      // The data is read through the selection, so each row is selected in turn.
      combo->SetItemIndex(i);
      data.push_back(combo->SelectedData());
    }
    EXPECT_EQ(data, c.Data) << c.Idt;
  }
  combo->TypeId = 15;
  combo->Fill();
  // -2 is the data of the row at index 7, whose caption is "100".
  combo->SetExactness(-2);
  EXPECT_EQ(combo->GetText(), "100");
  EXPECT_EQ(combo->Exactness(), -2);
}

// No fill is requested here: SelectTypeAddr alone must lead to a built, expanded hierarchy with
// the class selected.
TEST_F(TypeTreesTest, TheHierarchyComboShowsTheChosenClass) {
  auto* combo = new TZnTypeHierarchyCombo(nullptr, global_.get());
  combo->SetBounds(0, 0, 200, 22);
  combo->SetParent(&Root());
  EXPECT_EQ(combo->SelectedTypeAddr(), nullptr);
  TOMTypeAddr client(kClientIDT);
  combo->SelectTypeAddr(&client);
  ASSERT_NE(combo->Selected(), nullptr);
  EXPECT_TRUE(SameAs(combo->SelectedTypeAddr(), &client));
  EXPECT_EQ(combo->GetText(), "Клиент"_cp);
  // Compares only whether an image is present on both sides, so the test holds with or without
  // images.
  EXPECT_EQ(combo->Image().GetImage() != nullptr, combo->Selected()->GetImage().GetImage() != nullptr);
  EXPECT_TRUE(combo->Selected()->IsShown()) << "the hierarchy is expanded";
  // Sorted by caption at every level.
  TZnTreeItemList& standard = combo->Items().GetItem(0)->Children();
  ASSERT_EQ(Caption(combo->Items().GetItem(0)), "Стандартный класс"_cp);
  EXPECT_EQ(Captions(&standard),
            (std::vector<std::string>{"Адрес"_cp, "Заказ"_cp, "Клиент"_cp, "Строка"_cp}));
  // A type outside the hierarchy empties the selection rather than keeping "Клиент".
  TOMTypeAddr number(15);
  combo->SelectTypeAddr(&number);
  EXPECT_EQ(combo->Selected(), nullptr);
  EXPECT_EQ(combo->SelectedTypeAddr(), nullptr);
}

// Checks the short list of value types first, then switches to the full list through the check box
// in the popup.
TEST_F(TypeTreesTest, TheTypesComboListsTheValueTypesOrAll) {
  auto* combo = new TOMTypesCombo(nullptr, global_.get());
  combo->SetBounds(0, 0, 200, 22);
  combo->SetParent(&Root());
  combo->Refill();
  EXPECT_EQ(Captions(&combo->Items()),
            (std::vector<std::string>{"Дата"_cp, "Логика"_cp, "строка"_cp, "Число"_cp}));
  // Items without children are let through, since there is nothing to expand in them.
  for (TZnCustomTreeItem* item : combo->List().GetAllItems()) {
    EXPECT_TRUE(item->GetCount() == 0 || item->Expanded()) << Caption(item);
  }
  TSize size{0, 0};
  combo->GetPopupSize(size);
  EXPECT_EQ(size.cy, 200);

  TOMTypeAddr date(11);
  combo->SelectTypeAddr(&date);
  ASSERT_NE(combo->SelectedTypeAddr(), nullptr);
  // The check box is clicked in the popup, so the list has to be open and its messages handled
  // before the click.
  combo->DropDown();
  Pump();
  TZnCheckBox& all = combo->ShowAllBox();
  ASSERT_TRUE(all.Visible());
  Dump(combo->Popup(), "types_combo");
  Click(all, 10, all.Height() / 2);
  EXPECT_EQ(all.Checked(), 1);
  // Switching the list drops the selection made before, here the date.
  EXPECT_EQ(combo->SelectedTypeAddr(), nullptr);
  std::vector<std::string> top = Captions(&combo->Items());
  // The subclasses of "Атомарные" ("Перечисления", "Неограниченные") and of "Класс"
  // ("Суперкласс", "Стандартный класс"), sorted.
  EXPECT_EQ(top, (std::vector<std::string>{"Неограниченные"_cp, "Перечисления"_cp, "Стандартный класс"_cp,
                                           "Суперкласс"_cp}));
  combo->CloseUp();
}

}  // namespace
}  // namespace zn::test
