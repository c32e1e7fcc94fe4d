// The tree control on the headless backend: geometry and scroll ranges, keys, mouse,
// focus, selection and expansion, painting, sorting, view state and stored widths, and
// the quick search.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/lists/ZnTree.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {
namespace {

using testing::PanelTestOn;

constexpr TColor kFrame0 = 0x0000FF;
constexpr TColor kFrame1 = 0xFF0000;
constexpr uint8_t kShift = 1;
constexpr uint8_t kCtrl = 4;

// A tree that counts its notifications.
class TCountingTree : public TZnTree {
 public:
  using TZnTree::TZnTree;
  void ItemsChanged() override { ++itemsChanged; }
  int32_t itemsChanged = 0;
};

class TreeCtrlTest : public PanelTestOn<test::ImageTest> {
 protected:
  void SetUp() override {
    PanelTestOn<test::ImageTest>::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    // Two frames each: red when off, blue when on; "view" one green frame.
    for (const char* name : {"tree_status", "radio"}) {
      auto picture = test::MakePicture(16, 16, 2, 0, [](int32_t f, int32_t, int32_t) {
        return f == 0 ? 0xFFFF0000u : 0xFF0000FFu;
      });
      TCellPtr cell(picture->SaveToCell());
      Put(2, name, cell.get());
    }
    auto view = test::MakePicture(16, 16, 1, 0, [](int32_t, int32_t, int32_t) { return 0xFF00FF00u; });
    TCellPtr cell(view->SaveToCell());
    Put(2, "view", cell.get());
    ResetPrompts();
    tree_ = Make<TCountingTree>(TRect{0, 0, 300, 200});
    tree_->OnSelectionChange = [this](TZnCustomTree&) { ++selectionChanges_; };
    Pump();
  }
  void TearDown() override {
    ResetPrompts();
    PanelTestOn<test::ImageTest>::TearDown();
  }

  TCountingTree& Tree() { return *tree_; }
  TZnScrollClientPanel& Client() { return tree_->ClientPanel(); }
  TZnTreeItem* Add(TObject* owner, std::string_view text) { return TZnTreeItem::Create(owner, text, ""); }
  std::vector<TZnTreeItem*> AddRows(int32_t count) {
    std::vector<TZnTreeItem*> rows;
    for (int32_t i = 0; i < count; ++i) rows.push_back(Add(tree_, Format("Строка %d"_cp, {i})));
    Pump();
    return rows;
  }
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
  void ClickAt(int32_t x, int32_t y, uint8_t shift = 0) {
    Backend().Advance(1000);  // no double click with the previous one
    Backend().QueueClick(ScreenOf(Client(), x, y), 0, shift);
    Pump();
  }
  TColor Px(int32_t x, int32_t y) {
    Client().Invalidate();
    Pump();
    return At(Client(), x, y);
  }
  // The indexes of the selected rows, in row order.
  std::vector<int32_t> SelectedRows(const std::vector<TZnTreeItem*>& rows) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->Selected()) out.push_back(static_cast<int32_t>(i));
    return out;
  }
  int32_t RowOf(const std::vector<TZnTreeItem*>& rows, TZnCustomTreeItem* item) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == item) return static_cast<int32_t>(i);
    return -1;
  }
  // The text of the notice popup showing now (the control set shows notices there);
  // nothing while none shows.
  std::vector<std::string> Notices() {
    TZnPopupWindow* popup = TZnPopupWindow::Current();
    if (popup == nullptr || !popup->Visible()) return {};
    return {popup->TextLabel().Text().Text()};
  }

  TCountingTree* tree_ = nullptr;
  int32_t selectionChanges_ = 0;
};

TEST_F(TreeCtrlTest, RowsStartAtTheTopUntilColumnsBringTheHeader) {
  auto rows = AddRows(3);
  const TRect inner = Client().GetInnerRect();
  EXPECT_EQ(Tree().GetItemsRect(), inner);
  EXPECT_EQ(Tree().GetItemRect(rows[0]).Top, inner.Top);
  EXPECT_EQ(Tree().GetItemRect(rows[1]).Top, inner.Top + 24);
  EXPECT_EQ(rows[0]->GetSize().cy, 24);

  Tree().AddColumn("Имя"_cp, "", 150);
  EXPECT_EQ(Tree().GetItemsRect().Top, inner.Top + 20);
  EXPECT_EQ(Tree().GetItemRect(rows[0]).Top, inner.Top + 20);
  EXPECT_EQ(Tree().GetColumn(0).GetRect(), (TRect{0, 0, 150, 20}));
  // A column without a width keeps 100.
  Tree().AddColumn("", "", 0);
  EXPECT_EQ(Tree().GetColumn(1).Width(), 100);
  // With columns a row is as high as value 0.
  rows[0]->GetValue(1).GetText().SetText("x\r\ny\r\nz");
  EXPECT_EQ(rows[0]->GetSize().cy, 24);
  Tree().SetShowHeader(false);
  EXPECT_EQ(Tree().GetItemsRect().Top, inner.Top);
}

TEST_F(TreeCtrlTest, TheListStyleHasNoButtonsLinesOrIndentAndFramesTheVisibleWidth) {
  auto rows = AddRows(2);
  Tree().SetListStyle();
  EXPECT_FALSE(Tree().ShowButtons());
  EXPECT_FALSE(Tree().ShowLines());
  EXPECT_EQ(Tree().Indent(), 0);
  EXPECT_TRUE(Tree().RowSelect());
  EXPECT_NE(Client().Options() & opFullRepaint, 0u);
  const TRect r = Tree().GetItemRect(rows[1]);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Right, Tree().GetItemsRect().Right);

  // The centre a popup takes is the first selected row's, else the panel's.
  const TPoint panelCentre = Tree().TZnCustomScrollPanel::GetCenter();
  EXPECT_EQ(Tree().GetCenter(), panelCentre);
  Tree().SetSelected(rows[1]);
  EXPECT_EQ(Tree().GetCenter(), (TPoint{Client().Left() + r.Right / 2, Client().Top() + (r.Top + r.Bottom) / 2}));
}

TEST_F(TreeCtrlTest, ScrollRangesAreTheRowsHeightsAndTheContentWidth) {
  Tree().BeginUpdate();
  AddRows(1000);
  Tree().EndUpdate();
  Pump();
  const TRect rows = Tree().GetItemsRect();
  EXPECT_EQ(Tree().VertScroll().Max(), 24000);
  EXPECT_EQ(Tree().VertScroll().PageSize(), rows.Bottom - rows.Top);
  EXPECT_TRUE(Tree().VertScroll().Visible());
  EXPECT_FALSE(Tree().HorizScroll().Visible());

  // Far down the list a row is found from the sums of the heights.
  Tree().VertScroll().SetPosition(24 * 700 + 5);
  Pump();
  const auto& inView = Tree().GetRowsInView();
  ASSERT_FALSE(inView.empty());
  EXPECT_EQ(inView.front()->ShownIndex, 700);
  EXPECT_EQ(inView.front()->RowRect.Top, rows.Top - 5);
  EXPECT_EQ(Tree().ItemAt(TPoint{30, rows.Top + 24}), Tree().GetVisibleRows()[701]);

  // Content wider than the rows shows the horizontal bar.
  Tree().AddColumn("", "", 200);
  Tree().AddColumn("", "", 200);
  Pump();
  EXPECT_TRUE(Tree().HorizScroll().Visible());
  EXPECT_EQ(Tree().HorizScroll().Max(), 400);
}

TEST_F(TreeCtrlTest, KeysMoveTheFocusAndTheSelection) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> keys;
    int32_t focused;
    std::vector<int32_t> selected;
    int32_t changes;
  };
  const Case cases[] = {
      {"Down", {{VK_DOWN, 0}}, 4, {4}, 1},
      {"Shift+Down", {{VK_DOWN, kShift}}, 4, {3, 4}, 1},
      {"Ctrl+Down", {{VK_DOWN, kCtrl}}, 4, {3}, 0},
      {"Space", {{VK_SPACE, 0}}, 3, {3}, 0},
      {"Ctrl+Space", {{VK_SPACE, kCtrl}}, 3, {}, 1},
      {"Home", {{VK_HOME, 0}}, 0, {0}, 1},
      {"End", {{VK_END, 0}}, 9, {9}, 1},
      {"Up", {{VK_UP, 0}}, 2, {2}, 1},
      {"Ctrl+A", {{'A', kCtrl}}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree().Items().Clear();
    auto rows = AddRows(10);
    // A collapsed branch under row 9: Ctrl+A selects it too.
    rows.push_back(Add(rows[9], "inner"));
    Tree().SetFocus();
    Pump();
    Tree().SetSelected(rows[3]);
    selectionChanges_ = 0;
    for (auto [key, shift] : c.keys) Key(key, shift);
    EXPECT_EQ(RowOf(rows, Tree().FocusedItem()), c.focused);
    EXPECT_EQ(SelectedRows(rows), c.selected);
    EXPECT_EQ(selectionChanges_, c.changes);
  }
}

TEST_F(TreeCtrlTest, PagesBranchesEnterAndShortcuts) {
  auto rows = AddRows(30);
  Tree().SetFocus();
  Tree().SetSelected(rows[0]);
  Pump();
  // The page holds PageSize / 24 rows (rounded down); Page Down stops before the row that
  // would fill it.
  const int32_t page = Tree().VertScroll().PageSize();
  int32_t steps = 0;
  for (int32_t sum = 0; sum + 24 < page; sum += 24) ++steps;
  Key(VK_NEXT);
  EXPECT_EQ(RowOf(rows, Tree().FocusedItem()), steps);
  Key(VK_PRIOR);
  EXPECT_EQ(RowOf(rows, Tree().FocusedItem()), 0);

  // Right expands, Left collapses, Left on a child goes to the parent.
  TZnTreeItem* child = Add(rows[0], "child");
  Key(VK_RIGHT);
  EXPECT_TRUE(rows[0]->Expanded());
  Key(VK_DOWN);
  EXPECT_EQ(Tree().FocusedItem(), child);
  Key(VK_LEFT);
  EXPECT_EQ(Tree().FocusedItem(), rows[0]);
  EXPECT_TRUE(rows[0]->Selected());
  Key(VK_LEFT);
  EXPECT_FALSE(rows[0]->Expanded());
  // The has-children mark makes an item expandable before it has children.
  Tree().SetSelected(rows[1]);
  rows[1]->SetHasChildren(true);
  Key(VK_RIGHT);
  EXPECT_TRUE(rows[1]->Expanded());

  // Enter runs the default action.
  int32_t runs = 0;
  TZnAction* action = TZnAction::CreateShortCut(&Tree(), "go", "", 0, [&](TObject*) { ++runs; });
  Tree().DefaultAction = action;
  Key(VK_RETURN);
  EXPECT_EQ(runs, 1);

  // A shortcut of the tree's action list runs its action and nothing else.
  int32_t shortcuts = 0;
  TZnAction* down = TZnAction::CreateShortCut(&Tree(), "down", "", ShortCut(VK_DOWN, 0), [&](TObject*) { ++shortcuts; });
  Tree().GetActionList().Add(down);
  TZnCustomTreeItem* before = Tree().FocusedItem();
  Key(VK_DOWN);
  EXPECT_EQ(shortcuts, 1);
  EXPECT_EQ(Tree().FocusedItem(), before);

  // The arrow keys are not offered to the parent.
  for (uint16_t key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) EXPECT_EQ(Tree().Perform(CM_CHILDKEY, key, 0), 0);
}

TEST_F(TreeCtrlTest, TheMouseSelectsTogglesAndResizesColumns) {
  auto rows = AddRows(5);
  Add(rows[1], "child");
  const TRect area = Tree().GetItemsRect();
  const int32_t y1 = area.Top + 24 + 12;
  ClickAt(60, area.Top + 12);
  EXPECT_EQ(Tree().FocusedItem(), rows[0]);
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{0}));

  // The button cell toggles and selects nothing.
  selectionChanges_ = 0;
  ClickAt(5, y1);
  EXPECT_TRUE(rows[1]->Expanded());
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{0}));
  EXPECT_EQ(selectionChanges_, 0);
  ClickAt(5, y1);
  EXPECT_FALSE(rows[1]->Expanded());

  // Shift+click toggles a row's selection.
  ClickAt(60, area.Top + 2 * 24 + 12, kShift);
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{0, 2}));
  ClickAt(60, area.Top + 2 * 24 + 12, kShift);
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{0}));

  // Below the last row: no focus, no selection.
  ClickAt(60, area.Top + 5 * 24 + 30);
  EXPECT_EQ(Tree().FocusedItem(), nullptr);
  EXPECT_TRUE(SelectedRows(rows).empty());

  // A double click runs the action for the first selected item, not in the button cell.
  std::vector<TObject*> targets;
  TZnAction* action = TZnAction::CreateShortCut(&Tree(), "open", "", 0, [&](TObject* sender) {
    targets.push_back(dynamic_cast<TZnCustomAction*>(sender)->Target);
  });
  Tree().DblClickAction = action;
  Backend().Advance(1000);
  Backend().QueueClick(ScreenOf(Client(), 5, y1));
  Backend().QueueClick(ScreenOf(Client(), 5, y1));
  Pump();
  EXPECT_TRUE(targets.empty());
  Backend().Advance(1000);
  Backend().QueueClick(ScreenOf(Client(), 60, area.Top + 3 * 24 + 12));
  Backend().QueueClick(ScreenOf(Client(), 60, area.Top + 3 * 24 + 12));
  Pump();
  EXPECT_EQ(targets, (std::vector<TObject*>{rows[3]}));

  // A column's right edge drags its width, not below 4; the cursor shows the zone.
  TZnTreeColumn& column = Tree().AddColumn("a", "", 50);
  Pump();
  MoveTo(Client(), 53, 10);
  EXPECT_EQ(Client().Cursor().Name(), "sizew");
  MoveTo(Client(), 80, 10);
  EXPECT_EQ(Client().Cursor().Name(), "arrow");
  Down(Client(), 52, 10);
  Backend().QueueMouseMove(ScreenOf(Client(), 62, 10), 0);
  Pump();
  EXPECT_EQ(column.Width(), 60);
  Backend().QueueMouseMove(ScreenOf(Client(), 0, 10), 0);
  Pump();
  EXPECT_EQ(column.Width(), 4);
  Up(Client(), 0, 10);
  MoveTo(Client(), 30, 10);
  EXPECT_EQ(column.Width(), 4);
}

TEST_F(TreeCtrlTest, CollapsingAnAncestorOfTheFocusFocusesIt) {
  TZnTreeItem* a = Add(&Tree(), "a");
  TZnTreeItem* b = Add(a, "b");
  TZnTreeItem* c = Add(b, "c");
  c->MakeVisible();
  Tree().SetSelected(c);
  selectionChanges_ = 0;
  a->SetExpanded(false);
  EXPECT_EQ(Tree().FocusedItem(), a);
  EXPECT_EQ(Tree().GetSelectedCount(), 1);
  EXPECT_EQ(Tree().GetSelected(), a);
  EXPECT_FALSE(c->Selected());
  EXPECT_EQ(selectionChanges_, 1);
}

TEST_F(TreeCtrlTest, FreeingTheFocusedItemFocusesItsNeighbour) {
  TZnTreeItem* p = Add(&Tree(), "p");
  TZnTreeItem* a = Add(p, "a");
  TZnTreeItem* b = Add(p, "b");
  TZnTreeItem* c = Add(p, "c");
  p->SetExpanded(true);
  Tree().SetSelected(b);
  delete b;
  EXPECT_EQ(Tree().FocusedItem(), c);
  EXPECT_EQ(Tree().GetSelected(), c);
  EXPECT_EQ(Tree().GetSelectedCount(), 1);
  // The last one: the previous sibling; through the list's own deletion as well.
  p->Children().Delete(1);
  EXPECT_EQ(Tree().FocusedItem(), a);
  EXPECT_TRUE(a->Selected());
  // The only one: the parent.
  delete a;
  EXPECT_EQ(Tree().FocusedItem(), p);
  EXPECT_EQ(Tree().GetSelected(), p);
  // A root item alone: nothing.
  delete p;
  EXPECT_EQ(Tree().FocusedItem(), nullptr);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
  // A focused item that is not selected passes the focus and selects nothing.
  auto rows = AddRows(2);
  Tree().SetFocusedItem(rows[0]);
  delete rows[0];
  EXPECT_EQ(Tree().FocusedItem(), rows[1]);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
}

TEST_F(TreeCtrlTest, ExpandingTheLastVisibleItemScrollsItsChildrenIn) {
  auto rows = AddRows(30);
  for (int32_t i = 0; i < 20; ++i) Add(rows[12], "child");
  Pump();
  const TRect area = Tree().GetItemsRect();
  // Row 12 is the last one (partly) in view when the view starts at row 5.
  Tree().VertScroll().SetPosition(5 * 24);
  Pump();
  const TRect before = Tree().GetItemRect(rows[12]);
  ASSERT_LT(before.Top, area.Bottom);
  rows[12]->SetExpanded(true);
  Pump();
  // Scrolled by the item's distance from the top: the item is now the first row.
  EXPECT_EQ(Tree().VertScroll().Position(), 5 * 24 + (before.Top - area.Top));
  EXPECT_EQ(Tree().GetItemRect(rows[12]).Top, area.Top);
}

TEST_F(TreeCtrlTest, BracketsDeliverOneNotificationEach) {
  auto rows = AddRows(5);
  int32_t signals = 0;
  TSignalHandler handler{[](TObject* self, TObject*, intptr_t) { ++*reinterpret_cast<int32_t*>(self); },
                         reinterpret_cast<TObject*>(&signals)};
  Tree().SelectionSignal().Connect(handler);
  Tree().BeginChange();
  Tree().SetSelected(rows[1]);
  Tree().BeginChange();
  rows[2]->SetSelected(true);
  Tree().ClearSelection();
  Tree().EndChange();
  rows[3]->SetSelected(true);
  EXPECT_EQ(selectionChanges_, 0);
  Tree().EndChange();
  EXPECT_EQ(selectionChanges_, 1);
  EXPECT_EQ(signals, 1);
  Tree().SelectAll();
  Tree().ClearSelection();
  EXPECT_EQ(selectionChanges_, 3);
  EXPECT_EQ(signals, 3);
  Tree().SelectionSignal().Disconnect(handler);

  // Insertions inside an update: one ItemsChanged at its end.
  Tree().itemsChanged = 0;
  Tree().BeginUpdate();
  AddRows(50);
  EXPECT_EQ(Tree().itemsChanged, 0);
  Tree().EndUpdate();
  EXPECT_EQ(Tree().itemsChanged, 1);
}

TEST_F(TreeCtrlTest, HandlersMayRefuseExpansionAndSelection) {
  auto rows = AddRows(4);
  Add(rows[0], "child");
  Tree().OnExpanding = [](TZnCustomTreeItem&, bool& expanded) { expanded = false; };
  rows[0]->SetExpanded(true);
  EXPECT_FALSE(rows[0]->Expanded());
  Tree().OnExpanding = nullptr;

  // Row 2 cannot be selected, row 1 cannot be deselected.
  Tree().OnSelecting = [&](TZnCustomTreeItem& item, bool& selected) {
    if (&item == rows[2]) selected = false;
    if (&item == rows[1]) selected = true;
  };
  Tree().SelectAll();
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(Tree().GetSelectedCount(), 4) << "the child of row 0 as well";
  Tree().ClearSelection();
  EXPECT_EQ(SelectedRows(rows), (std::vector<int32_t>{1}));
  EXPECT_EQ(Tree().GetSelectedCount(), 1);
  EXPECT_EQ(Tree().GetSelected(), rows[1]);
}

TEST_F(TreeCtrlTest, ItemsInTheTreeKeepSelectionAndChecks) {
  auto rows = AddRows(3);
  // An unselectable selected item leaves the selection.
  Tree().SetSelected(rows[1]);
  rows[1]->SetUnselectable(true);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
  rows[1]->SetSelected(true);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);

  // Moving the selected item keeps it selected and focused and shows it.
  Tree().SetSelected(rows[2]);
  TZnTreeItem* inner = Add(rows[0], "inner");
  rows[2]->MoveTo(&inner->Children(), 0);
  EXPECT_EQ(Tree().GetSelected(), rows[2]);
  EXPECT_EQ(Tree().FocusedItem(), rows[2]);
  EXPECT_TRUE(rows[0]->Expanded() && inner->Expanded());
  EXPECT_EQ(Tree().GetVisibleRows().size(), 4u);

  // A click into a radio item's check square checks it and unchecks its group only.
  Tree().Items().Clear();
  std::vector<TZnRadioItem*> radios;
  for (int32_t group : {0, 0, 1}) {
    auto* radio = CreateTreeItem<TZnRadioItem>(&Tree());
    radio->GroupIndex = group;
    radio->GetText().SetText("r");
    radio->SetChecked(true);
    radios.push_back(radio);
  }
  Pump();
  EXPECT_FALSE(radios[0]->Checked());
  const TRect r = Tree().GetItemRect(radios[0]);
  ClickAt(r.Left + Tree().Indent() + 5, r.Top + 5);
  EXPECT_TRUE(radios[0]->Checked());
  EXPECT_FALSE(radios[1]->Checked());
  EXPECT_TRUE(radios[2]->Checked());
}

TEST_F(TreeCtrlTest, ButtonsStripesFramesAndLinesInPixels) {
  auto rows = AddRows(4);
  Add(rows[0], "a");
  TZnTreeItem* last = Add(rows[0], "b");
  const TRect area = Tree().GetItemsRect();
  // The button cell: frame 0 collapsed, frame 1 expanded, nothing without children.
  EXPECT_EQ(Px(12, area.Top + 12), kFrame0);
  EXPECT_NE(Px(12, area.Top + 24 + 12), kFrame0);
  rows[1]->SetHasChildren(true);
  EXPECT_EQ(Px(12, area.Top + 24 + 12), kFrame0);
  rows[0]->SetExpanded(true);
  EXPECT_EQ(Px(12, area.Top + 12), kFrame1);
  Dump(Client(), "tree-expanded");

  // Connector lines in the tree colour shifted by -100, ending at the last child's centre.
  const TColor line = ShiftColor(Tree().Color(), -100);
  const TRect lastRow = Tree().GetItemRect(last);
  const int32_t cx = lastRow.Left + Tree().Indent() / 2;
  EXPECT_EQ(Px(cx, lastRow.Top + 2), line);
  EXPECT_EQ(Px(cx + 6, lastRow.Top + 12), line);
  EXPECT_NE(Px(cx, lastRow.Bottom - 3), line);

  // Striped rows: rows 1 and 3 across the rows rectangle.
  rows[0]->SetExpanded(false);
  Tree().SetShowLines(false);
  Tree().SetStripedRows(true);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TColor expected = i % 2 == 1 ? 0xF0F0F0 : 0xFFFFFF;
    EXPECT_EQ(Px(area.Right - 2, area.Top + i * 24 + 12), expected);
  }
  Tree().SetStripedRows(false);

  // The selected and focused row of a focused tree: a one-pixel frame in 0xE06828.
  Tree().SetFocus();
  Tree().SetSelected(rows[2]);
  Pump();
  ASSERT_TRUE(Tree().HasKeyboardFocus());
  const TRect sel = Tree().GetItemRect(rows[2]);
  const int32_t left = sel.Left + Tree().Indent();
  EXPECT_EQ(Px(left, sel.Top + 12), 0xE06828u);
  EXPECT_EQ(Px(left + 10, sel.Top), 0xE06828u);
  EXPECT_EQ(Px(left + 10, sel.Bottom - 1), 0xE06828u);
  EXPECT_EQ(Px(sel.Right - 1, sel.Top + 12), 0xE06828u);
  Dump(Client(), "tree-selected");
}

// The header tool, counting the filler right of the last column.
class TCountingHeaderTool : public TSkinToolCustom {
 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override {
    if (sides == fsBottom) fillers.push_back(rect);
    TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
  }
  std::vector<TRect> fillers;
};

TEST_F(TreeCtrlTest, TheHeaderFillerIsPaintedOnceWithABottomLine) {
  auto owned = std::make_unique<TCountingHeaderTool>();
  TCountingHeaderTool& tool = *owned;
  SkinManager().CurrentSkin()->SetTool(9, std::move(owned));
  AddRows(2);
  Tree().AddColumn("a", "", 100);
  Tree().AddColumn("b", "", 50);
  Pump();
  tool.fillers.clear();
  Client().Invalidate();
  Pump();
  const TRect inner = Client().GetInnerRect();
  EXPECT_EQ(tool.fillers, (std::vector<TRect>{{150, inner.Top, inner.Right, inner.Top + 20}}));
  const TColor frame = tool.StateColor(tool.FrameColor, 0, 0);
  EXPECT_EQ(At(Client(), 200, inner.Top + 19), frame);
  Dump(Client(), "tree-header");
}

TEST_F(TreeCtrlTest, SortedListsFollowCyrillicOrderIgnoringCase) {
  Tree().SetSorted(true);
  std::vector<TZnTreeItem*> items;
  for (const char* text : {"яблоко", "Ёж", "ЖУК", "Абрикос", "ель"}) items.push_back(Add(&Tree(), Utf8ToCp1251(text)));
  auto order = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Tree().Items().Count(); ++i)
      out.push_back(Cp1251ToUtf8(dynamic_cast<TZnTreeItem*>(Tree().Items().GetItem(i))->GetText().Text()));
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"Абрикос", "ель", "Ёж", "ЖУК", "яблоко"}));
  items[4]->GetText().SetText("Ящик"_cp);
  EXPECT_EQ(order(), (std::vector<std::string>{"Абрикос", "Ёж", "ЖУК", "яблоко", "Ящик"}));
  // Items of another class cannot be sorted by caption: the insertion is refused.
  EXPECT_THROW(CreateTreeItem<TZnCustomTreeItem>(&Tree()), EInvalidCast);
  EXPECT_EQ(Tree().Items().Count(), 5);
  Tree().SetSorted(false);
  Add(&Tree(), "Б"_cp);
  items[0]->GetText().SetText("а"_cp);
  EXPECT_EQ(order(), (std::vector<std::string>{"Абрикос", "Ёж", "ЖУК", "а", "Ящик", "Б"}));
}

TEST_F(TreeCtrlTest, TheViewStateReopensTheSameBranches) {
  auto build = [&] {
    Tree().Items().Clear();
    for (int32_t i = 0; i < 3; ++i) {
      TZnTreeItem* top = Add(&Tree(), "top");
      Add(Add(top, "mid"), "leaf");
    }
  };
  build();
  // Items in pre-order: top0 0, mid0 1, leaf0 2, top1 3, mid1 4, ...
  auto all = Tree().GetAllItems();
  all[0]->SetExpanded(true);
  all[4]->SetExpanded(true);
  Tree().SaveViewState();
  build();
  Tree().RestoreViewState();
  all = Tree().GetAllItems();
  std::vector<size_t> expanded;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->Expanded()) expanded.push_back(i);
  EXPECT_EQ(expanded, (std::vector<size_t>{0, 4}));

  // Indexes no longer valid are skipped; a restored state is gone.
  all[7]->SetExpanded(true);
  Tree().SaveViewState();
  Tree().Items().Clear();
  Add(Add(&Tree(), "one"), "two");
  Tree().RestoreViewState();
  EXPECT_TRUE(Tree().GetAllItems()[0]->Expanded());
  EXPECT_FALSE(Tree().GetAllItems()[1]->Expanded());
  Tree().GetAllItems()[0]->SetExpanded(false);
  Tree().RestoreViewState();
  EXPECT_FALSE(Tree().GetAllItems()[0]->Expanded());
}

TEST_F(TreeCtrlTest, ColumnWidthsAreStoredInChildOne) {
  Tree().AddColumn("a", "", 150);
  Tree().AddColumn("b", "", 80);
  TCellPtr cell(Tree().SaveStoredState());
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell.get(), false);
  EXPECT_EQ(maker->ChildCount(1), 2);
  maker->Enter(1);
  EXPECT_EQ(maker->ReadInt(1), 150);
  EXPECT_EQ(maker->ReadInt(2), 80);
  maker->Leave();

  // Loading gives them back, skipping widths of 0 or below.
  Tree().GetColumn(0).SetWidth(10);
  Tree().GetColumn(1).SetWidth(20);
  Tree().LoadStoredState(cell.get());
  EXPECT_EQ(Tree().GetColumn(0).Width(), 150);
  EXPECT_EQ(Tree().GetColumn(1).Width(), 80);
  maker->Enter(1);
  maker->WriteInt(1, 0);
  maker->WriteInt(2, -5);
  maker->Leave();
  Tree().LoadStoredState(maker->Obj());
  EXPECT_EQ(Tree().GetColumn(0).Width(), 150);
  EXPECT_EQ(Tree().GetColumn(1).Width(), 80);
}

// --- The quick search ------------------------------------------------------------------------

class QuickSearchTest : public TreeCtrlTest {
 protected:
  void SetUp() override {
    TreeCtrlTest::SetUp();
    RegisterEditCtrls();
  }
  void TearDown() override {
    UnregisterEditCtrls();
    TreeCtrlTest::TearDown();
  }
  void Type(std::string_view utf8) {
    Backend().QueueUtf8Text(utf8);
    Pump();
  }
  std::string EditorText() {
    return Tree().SearchEditor() != nullptr ? Cp1251ToUtf8(Tree().SearchEditor()->Text().Text()) : "<none>";
  }
};

TEST_F(QuickSearchTest, TheTreesActionsAndTheirShortcuts) {
  TZnAction& search = Tree().QuickSearchAction();
  TZnAction& next = Tree().FindNextActionItem();
  EXPECT_EQ(search.Caption(), "Быстрый поиск"_cp);
  EXPECT_EQ(search.GetShortCut(), 0x4046);
  EXPECT_EQ(search.ImageName(), "view");
  EXPECT_EQ(next.Caption(), "Искать дальше"_cp);
  EXPECT_EQ(next.GetShortCut(), 0x0072);
  EXPECT_EQ(next.ImageName(), "view");
  EXPECT_EQ(Tree().GetActionList().Count(), 2);
}

TEST_F(QuickSearchTest, CtrlFOpensTheEditorAndEnterSelectsTheFirstMatch) {
  Add(&Tree(), "Слива"_cp);
  TZnTreeItem* second = Add(&Tree(), "Груша"_cp);
  second->GetValue(2).GetText().SetText("сорт БЛИЗКИЙ"_cp);
  Add(&Tree(), "облако"_cp);
  Tree().SetFocus();
  Pump();
  Key('F', kCtrl);
  ASSERT_NE(Tree().SearchEditor(), nullptr);
  // Over the top strip of the client area, ImageSize high.
  const TRect bounds = Tree().SearchEditor()->GetScreenBounds();
  const TPoint origin = Client().ClientToScreen(TPoint{0, 0});
  EXPECT_EQ(bounds.Top, origin.Y);
  EXPECT_EQ(bounds.Left, origin.X);
  EXPECT_EQ(bounds.Bottom - bounds.Top, Tree().ImageSize());
  EXPECT_EQ(bounds.Right - bounds.Left, Client().ClientWidth());
  Type("бл");
  EXPECT_EQ(EditorText(), "бл");
  Key(VK_RETURN);
  Pump();
  // "бл" or "БЛ" in any value: the second row's third value comes first.
  EXPECT_EQ(Tree().GetSelected(), second);
  EXPECT_EQ(Tree().FocusedItem(), second);
  EXPECT_EQ(Tree().GetSelectedCount(), 1);
  EXPECT_EQ(Tree().SearchEditor(), nullptr);
  EXPECT_TRUE(Tree().HasKeyboardFocus());
}

TEST_F(QuickSearchTest, TypingIntoTheTreeOpensTheEditorWithTheCharacter) {
  auto rows = AddRows(3);
  Tree().SetFocus();
  Tree().SetSelected(rows[1]);
  Pump();
  Type("я");
  ASSERT_NE(Tree().SearchEditor(), nullptr);
  EXPECT_EQ(EditorText(), "я");
  // Over the selected row, as wide as the client area.
  const TRect row = Tree().GetItemRect(rows[1]);
  const TRect bounds = Tree().SearchEditor()->GetScreenBounds();
  EXPECT_EQ(bounds.Top, Client().ClientToScreen(TPoint{0, row.Top}).Y);
  EXPECT_EQ(bounds.Bottom - bounds.Top, row.Bottom - row.Top);
  // Escape closes it without a search.
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(Tree().SearchEditor(), nullptr);
  EXPECT_EQ(Tree().GetSelected(), rows[1]);
  EXPECT_TRUE(Tree().SearchText().empty());
}

TEST_F(QuickSearchTest, F3FindsTheNextMatchThenSaysTheSearchIsOver) {
  TZnTreeItem* a = Add(&Tree(), "кот"_cp);
  TZnTreeItem* branch = Add(&Tree(), "ветка"_cp);
  TZnTreeItem* inner = Add(branch, "Котёл"_cp);
  Add(&Tree(), "пёс"_cp);
  Tree().SetFocus();
  Pump();
  // Before any search F3 opens the editor.
  Key(VK_F1 + 2);
  ASSERT_NE(Tree().SearchEditor(), nullptr);
  Type("кот");
  Key(VK_RETURN);
  Pump();
  EXPECT_EQ(Tree().GetSelected(), a);
  // The next match lies in a collapsed branch: it is opened.
  Key(VK_F1 + 2);
  EXPECT_EQ(Tree().GetSelected(), inner);
  EXPECT_TRUE(branch->Expanded());
  EXPECT_TRUE(Notices().empty());
  // After the last match: the notice, no selection; then from the top again.
  Key(VK_F1 + 2);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
  EXPECT_EQ(Tree().FocusedItem(), nullptr);
  EXPECT_EQ(Notices(), (std::vector<std::string>{"Поиск завершен"_cp}));
  Key(VK_F1 + 2);
  EXPECT_EQ(Tree().GetSelected(), a);

  // A text no item holds.
  Tree().ClearSelection();
  Tree().SetFocusedItem(nullptr);
  Key('F', kCtrl);
  Type("жираф");
  Key(VK_RETURN);
  Pump();
  EXPECT_EQ(Notices(), (std::vector<std::string>{"Ничего не найдено"_cp}));
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
}

TEST_F(QuickSearchTest, MasksCaptionsAndSearchesThatCreateNothing) {
  TZnTreeItem* ab = Add(&Tree(), "сАлат и хлеБ"_cp);
  TZnTreeItem* dot = Add(&Tree(), "v1.2"_cp);
  TZnTreeItem* space = Add(&Tree(), "два слова"_cp);
  TZnTreeItem* plain = Add(&Tree(), "v142"_cp);
  struct Case {
    const char* text;
    TZnTreeItem* found;
  };
  const Case cases[] = {
      {"а*б", ab},   {"б*а", nullptr}, {"1.2", dot},   {"1*2", dot},
      {"а с", space}, {"a с", nullptr}, {"V14", plain}, {"", ab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tree().FindNextByMask(Utf8ToCp1251(c.text), nullptr), c.found);
  }
  // From after a given item; an item not in the tree starts at the top.
  EXPECT_EQ(Tree().FindNextByMask("v1"_cp, dot), plain);
  TZnTreeItem outside;
  EXPECT_EQ(Tree().FindNextByMask("v1"_cp, &outside), dot);

  Tree().SetSelected(dot);
  Tree().QuickSearch("нет"_cp);
  EXPECT_EQ(Tree().GetSelectedCount(), 0);
  EXPECT_EQ(Tree().SearchText(), "*нет"_cp);
  Tree().QuickSearch("слов"_cp);
  EXPECT_EQ(Tree().GetSelected(), space);

  // The caption matches exactly and with its case.
  EXPECT_EQ(Tree().FindNextByCaption("v1.2"_cp, nullptr), dot);
  EXPECT_EQ(Tree().FindNextByCaption("V1.2"_cp, nullptr), nullptr);
  EXPECT_EQ(Tree().FindNextByCaption("v1"_cp, nullptr), nullptr);
  EXPECT_EQ(Tree().FindNextByCaption("v1.2"_cp, dot), nullptr);

  // Gaps in the value slots stay gaps: the row keeps its size.
  plain->GetValue(3).GetText().SetText("x");
  const TSize size = plain->GetSize();
  EXPECT_EQ(Tree().FindNextByMask("zzz", nullptr), nullptr);
  EXPECT_EQ(plain->FindValue(1), nullptr);
  EXPECT_EQ(plain->FindValue(2), nullptr);
  EXPECT_EQ(plain->GetSize(), size);
  auto* bare = CreateTreeItem<TZnTreeItem>(&Tree());
  EXPECT_EQ(Tree().FindNextByMask("zzz", nullptr), nullptr);
  EXPECT_EQ(bare->GetValueCount(), 0);
}

}  // namespace
}  // namespace zn
