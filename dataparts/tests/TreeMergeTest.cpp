// Merging a level's new selection into its rows: kept rows move with their expanded state
// and children, new objects get rows, vanished rows go, the selection follows.
#include "dataparts/tests/TreeFixture.h"

namespace zn::test {
namespace {

class TreeMergeTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    deptC_ = NewDept("Отдел В"_cp);
    deptD_ = NewDept("Отдел Г"_cp);
    letters_ = {{deptA_, 'A'}, {deptB_, 'B'}, {deptC_, 'C'}, {deptD_, 'D'}};
    auto root = std::make_unique<TDPTreeItemRoot>();
    auto depts = ListKind(1, *thingT_, *name_);
    deptKind_ = depts.get();
    root->AddChild(std::move(depts));
    tree_->SetRootItem(std::move(root));
    Open();
  }
  uint32_t Ido(char letter) const {
    for (const auto& [ido, l] : letters_)
      if (l == letter) return ido;
    return 0;
  }
  char Letter(TZnCustomTreeItem* row) const {
    TDSListItemRec* record = RecordOfRow(row);
    if (record == nullptr || !record->ObjAddr) return '?';
    const uint32_t ido = record->ObjAddr->GetDataAddr().GetIdo();
    for (const auto& [i, l] : letters_)
      if (i == ido) return l;
    return '?';
  }
  std::string Letters() const {
    std::string text;
    for (int32_t i = 0; i < control_->Items().Count(); ++i) text += Letter(control_->Items().GetItem(i));
    return text;
  }
  // The level's group source brings a selection of the objects, in order.
  void Bring(std::string_view letters) {
    auto* groups = dynamic_cast<TDSListGroups*>(control_->Items().Groups());
    ASSERT_NE(groups, nullptr);
    zn::TClDataSource* source = groups->FindByKind(deptKind_)->Source();
    TDSSelection& selection = source->Selection();
    selection.SetRowCount(static_cast<int32_t>(letters.size()));
    for (size_t i = 0; i < letters.size(); ++i)
      selection.GetRow(static_cast<int32_t>(i)).Main().SetObjAddr(TOMDObjAddr::CreateByID(Ido(letters[i])));
    deptKind_->RefreshGroup(source, 0);
  }
  TZnCustomTreeItem* Row(char letter) {
    for (int32_t i = 0; i < control_->Items().Count(); ++i)
      if (Letter(control_->Items().GetItem(i)) == letter) return control_->Items().GetItem(i);
    return nullptr;
  }

  std::vector<std::pair<uint32_t, char>> letters_;
};

TEST_F(TreeMergeTest, KeptRowsMoveNewOnesComeVanishedOnesGoAndTheSelectionFollows) {
  struct TCase {
    const char* Before;
    char Selected;  // ' ': none
    const char* After;
    const char* Rows;
    char NowSelected;
  };
  const std::vector<TCase> cases = {
      {"ABC", 'A', "CAB", "CAB", 'A'},   // kept rows move, the selected one stays selected
      {"AB", 'A', "DAB", "DAB", 'A'},    // a new object in front: still one row per object
      {"ABC", 'B', "ADC", "ADC", 'D'},   // the selected row vanished: the row at its place
      {"ABC", 'C', "AB", "AB", 'B'},     // ... or the last row
      {"A", 'A', "", "", ' '},           // an empty level selects nothing
      {"", ' ', "BC", "BC", 'B'},        // the first merge selects its first new row
      {"AB", ' ', "ABC", "ABC", 'C'},    // a new row is selected when nothing is
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + " -> " + c.After);
    Bring(c.Before);
    control_->ClearSelection();
    if (c.Selected != ' ') control_->SetSelected(Row(c.Selected));
    std::vector<TZnCustomTreeItem*> kept;
    for (char letter : std::string(c.After))
      if (TZnCustomTreeItem* row = Row(letter)) kept.push_back(row);
    Bring(c.After);
    EXPECT_EQ(Letters(), c.Rows);
    for (TZnCustomTreeItem* row : kept) {
      bool present = false;
      for (int32_t i = 0; i < control_->Items().Count(); ++i) present = present || control_->Items().GetItem(i) == row;
      EXPECT_TRUE(present) << "a kept object keeps its row";
    }
    TZnCustomTreeItem* selected = control_->GetSelected();
    EXPECT_EQ(selected != nullptr ? Letter(selected) : ' ', c.NowSelected);
  }
}

TEST_F(TreeMergeTest, AKeptRowKeepsItsExpandedStateAndChildren) {
  Bring("ABC");
  TZnCustomTreeItem* b = Row('B');
  TZnTreeItem::Create(b, "x", "");
  b->SetExpanded(true);
  Bring("CBA");
  ASSERT_EQ(Row('B'), b);
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_TRUE(b->Expanded());
  EXPECT_EQ(b->Children().Count(), 1);
}

// Many rows out of place are put in order at once; the level is the same as one moved
// row by row would be.
TEST_F(TreeMergeTest, AReorderedLevelKeepsItsRowsAndTheTreeShowsTheNewOrder) {
  // A kind without fields, and without the entity's control the merge selects nothing:
  // the objects need not exist.
  auto root = std::make_unique<TDPTreeItemRoot>();
  auto list = std::make_unique<TDPTreeItemDSList>();
  list->DSIndex = 1;
  deptKind_ = list.get();
  root->AddChild(std::move(list));
  tree_->SetRootItem(std::move(root));
  Open();
  tree_->AttachTree(nullptr);
  TZnTreeItemList& rows = control_->Items();
  const std::vector<uint32_t> idos = [] {
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < 40; ++i) list.push_back(5000 + i);
    return list;
  }();
  auto bring = [&](const std::vector<uint32_t>& order) {
    zn::TClDataSource* source = dynamic_cast<TDSListGroups*>(rows.Groups())->FindByKind(deptKind_)->Source();
    TDSSelection& selection = source->Selection();
    selection.SetRowCount(static_cast<int32_t>(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
      selection.GetRow(static_cast<int32_t>(i)).Main().SetObjAddr(TOMDObjAddr::CreateByID(order[i]));
    deptKind_->RefreshGroup(source, 0);
  };
  auto idoAt = [&](int32_t i) { return RecordOfRow(rows.GetItem(i))->ObjAddr->GetDataAddr().GetIdo(); };
  bring(idos);
  ASSERT_EQ(rows.Count(), 40);
  std::vector<TZnCustomTreeItem*> before;
  for (int32_t i = 0; i < rows.Count(); ++i) before.push_back(rows.GetItem(i));
  TZnTreeItem::Create(before[3], "x", "");
  before[3]->SetExpanded(true);
  EXPECT_EQ(control_->GetVisibleRows().size(), 41u);
  std::vector<uint32_t> reversed(idos.rbegin(), idos.rend());
  reversed.erase(reversed.begin() + 5);  // one object vanished
  bring(reversed);
  ASSERT_EQ(rows.Count(), 39);
  for (int32_t i = 0; i < rows.Count(); ++i) EXPECT_EQ(idoAt(i), reversed[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(rows.GetItem(0), before[39]) << "rows are kept, not made anew";
  EXPECT_EQ(rows.GetItem(38), before[0]);
  EXPECT_TRUE(before[3]->Expanded());
  EXPECT_EQ(before[3]->Children().Count(), 1);
  const std::vector<TZnCustomTreeItem*>& shown = control_->GetVisibleRows();
  ASSERT_EQ(shown.size(), 40u) << "the tree lists the level anew";
  EXPECT_EQ(shown.front(), before[39]);
  EXPECT_EQ(shown.back(), before[0]);
}

TEST_F(TreeMergeTest, FindObjectItemAnswersTheFirstRowAtOrAfterTheIndex) {
  Bring("ABC");
  TZnTreeItemList& rows = control_->Items();
  auto find = [&](int32_t start, char letter) {
    return Letter(TDPTreeItemDSListCustom::FindObjectItem(rows, start, *TOMDObjAddr::CreateByID(Ido(letter))));
  };
  EXPECT_EQ(find(0, 'B'), 'B');
  EXPECT_EQ(find(1, 'B'), 'B');
  EXPECT_EQ(TDPTreeItemDSListCustom::FindObjectItem(rows, 2, *TOMDObjAddr::CreateByID(Ido('B'))), nullptr);
  EXPECT_EQ(TDPTreeItemDSListCustom::FindObjectItem(rows, 0, *TOMDObjAddr::CreateByID(Ido('D'))), nullptr);
}

// Rows of another kind first in a level keep a list kind from filling it; a list kind
// before a label fills the level and the label's row follows.
TEST_F(TreeTest, ALevelStartingWithAnotherKindsRowIsNotTouched) {
  struct TCase {
    const char* Name;
    std::function<void(TDPTreeItemRoot&)> Kinds;
    std::string Rows;
  };
  const std::vector<TCase> cases = {
      {"two list kinds side by side",
       [this](TDPTreeItemRoot& root) {
         root.AddChild(ListKind(1, *thingT_, *name_));
         root.AddChild(ListKind(2, *employeeT_, *empName_));
       },
       "Отдел А, Отдел Б"_cp},
      {"a label before a list",
       [this](TDPTreeItemRoot& root) {
         auto label = std::make_unique<TDPTreeItemLabel>();
         label->Text = "Метка"_cp;
         root.AddChild(std::move(label));
         root.AddChild(ListKind(1, *thingT_, *name_));
       },
       "Метка"_cp},
      {"a list before a label",
       [this](TDPTreeItemRoot& root) {
         root.AddChild(ListKind(1, *thingT_, *name_));
         auto label = std::make_unique<TDPTreeItemLabel>();
         label->Text = "Метка"_cp;
         root.AddChild(std::move(label));
       },
       "Отдел А, Отдел Б, Метка"_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto root = std::make_unique<TDPTreeItemRoot>();
    c.Kinds(*root);
    tree_->SetRootItem(std::move(root));
    Open();
    // Rebuilt once the kinds have data: each kind fills the level in its turn.
    tree_->Rebuild();
    EXPECT_EQ(Texts(TopRows()), c.Rows);
  }
}

TEST_F(TreeTest, AnEmptyLevelClearsTheExpandMarkOfAnObjectRowButNotOfALabel) {
  auto root = std::make_unique<TDPTreeItemRoot>();
  auto label = std::make_unique<TDPTreeItemLabel>();
  label->Text = "Метка"_cp;
  label->AddChild(ListKind(1, *thingT_, *name_));
  auto depts = ListKind(1, *thingT_, *name_);
  depts->AddChild(ListKind(2, *employeeT_, *empName_));
  TDPTreeItemDSList* deptUnderLabel = dynamic_cast<TDPTreeItemDSList*>(label->GetItem(0));
  deptKind_ = depts.get();
  root->AddChild(std::move(depts));
  root->AddChild(std::move(label));
  tree_->SetRootItem(std::move(root));
  Open();
  tree_->Rebuild();
  empKind_ = dynamic_cast<TDPTreeItemDSList*>(deptKind_->GetItem(0));
  auto empty = [](TZnTreeItemList& list, TDPTreeItemDSListCustom* kind) {
    zn::TClDataSource* source = dynamic_cast<TDSListGroups*>(list.Groups())->FindByKind(kind)->Source();
    source->Selection().SetRowCount(0);
    kind->RefreshGroup(source, 0);
  };
  TZnCustomTreeItem* a = RowNamed(TopRows(), "Отдел А"_cp);
  ASSERT_NE(a, nullptr);
  a->SetExpanded(true);
  ASSERT_EQ(a->Children().Count(), 3);
  empty(a->Children(), empKind_);
  EXPECT_EQ(a->Children().Count(), 0);
  EXPECT_FALSE(a->GetHasChildren());
  TZnCustomTreeItem* mark = RowNamed(TopRows(), "Метка"_cp);
  ASSERT_NE(mark, nullptr);
  mark->SetExpanded(true);
  ASSERT_EQ(mark->Children().Count(), 2);
  empty(mark->Children(), deptUnderLabel);
  EXPECT_EQ(mark->Children().Count(), 0);
  EXPECT_TRUE(mark->GetHasChildren());
}

}  // namespace
}  // namespace zn::test
