// Tree items, item lists, values and columns against a recording tree: the tree's side
// is a small host that keeps the settings the items read and counts what they tell it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

using testing::PanelTestOn;

// TColor keeps red in its low byte, so the opaque red 0xFFFF0000 that SetUp draws as frame 0 reads
// back from the canvas as 0x0000FF, and the blue 0xFF0000FF of frame 1 as 0xFF0000.
constexpr TColor kFrame0 = 0x0000FF;
constexpr TColor kFrame1 = 0xFF0000;

// The tree's side: settings, columns, a canvas of its own and counts of the calls.
class TRecordingTree : public TObject, public IZnTreeHost {
 public:
  // Four bytes a pixel give a row stride of 300 * 4 = 1200 bytes, and the 0xFF fill makes the
  // canvas start opaque white. Pixel checks therefore read clWhite wherever nothing was painted.
  TRecordingTree() : pixels_(kWidth * kHeight * 4, 0xFF), canvas_(pixels_.data(), kWidth, kHeight, kWidth * 4) {
    status_.SetImageName("tree_status");
  }
  ~TRecordingTree() override {
    // The flag must be set before the list goes, because the items report their end through
    // ItemDeleting. Resetting root_ here, not leaving it to member destruction, frees the items
    // while the canvas and the status images still exist and the host's overrides can still be
    // called.
    destroying = true;
    root_.reset();
  }

  static constexpr int32_t kWidth = 300;
  static constexpr int32_t kHeight = 200;

  TZnTreeItemList& RootItems() override { return *root_; }
  int32_t GetColumnCount() const override { return static_cast<int32_t>(columns.size()); }
  TZnTreeColumn& GetColumn(int32_t index) const override { return *columns[static_cast<size_t>(index)]; }
  // Lays the columns out from left to right without gaps under a header 20 pixels high: widths of
  // 150 and 80 give {0, 0, 150, 20} and {150, 0, 230, 20}.
  void LayoutColumns() override {
    int32_t x = 0;
    for (auto& column : columns) {
      column->SetHeaderRect(TRect{x, 0, x + column->Width(), 20});
      x += column->Width();
    }
  }
  TZnTreeColumn& AddColumn(int32_t width) {
    // The column joins the list before it gets its width, so a layout made during SetWidth already
    // includes it. The list holds pointers, so a returned reference stays good when later columns
    // are added.
    columns.push_back(std::make_unique<TZnTreeColumn>(*this));
    columns.back()->SetWidth(width);
    return *columns.back();
  }

  int32_t Indent() const override { return indent; }
  bool ShowButtons() const override { return showButtons; }
  bool ShowLines() const override { return showLines; }
  bool RowSelect() const override { return rowSelect; }
  bool StripedRows() const override { return striped; }
  int32_t ImageSize() const override { return 24; }
  TColor TreeColor() const override { return color; }
  int32_t HorizPosition() const override { return sx; }
  TRect RowsRect() const override { return TRect{0, 0, kWidth, kHeight}; }
  bool HasKeyboardFocus() const override { return focusedTree; }
  TZnCustomTreeItem* FocusedItem() const override { return focused; }
  TZnCustomTreeItem* FirstSelectedItem() const override { return selection.empty() ? nullptr : selection.front(); }
  TZnImageContainer& StatusImages() override { return status_; }
  // Measuring runs at once and on the same canvas the tests paint on, so a test can measure a text
  // itself and compare the result with the item's size.
  void WithMeasureCanvas(const std::function<void(TCanvas&)>& step) override { step(canvas_); }
  // The two offsets differ, so a mix-up of X and Y would show in the result.
  TPoint ClientToScreen(const TPoint& point) const override { return TPoint{point.X + 1000, point.Y + 2000}; }

  void ItemInserted(TZnCustomTreeItem& item) override {
    ++inserted;
    insertedTree = item.Tree();
  }
  // Drops the tree's plain pointers to the dying item, so that neither focused nor selection is
  // left pointing at freed memory. While the tree itself is going, neither these nor the counts
  // matter any more.
  void ItemDeleting(TZnCustomTreeItem& item) override {
    if (destroying) return;
    ++deleting;
    if (focused == &item) focused = nullptr;
    std::erase(selection, &item);
  }
  void ItemChanged(TZnCustomTreeItem&) override { ++changed; }
  // The flag is passed by reference as the state about to be taken; clearing it is how the tree
  // turns an expansion down.
  void Expanding(TZnCustomTreeItem&, bool& expanded) override {
    if (refuseExpand) expanded = false;
  }
  void ItemExpanded(TZnCustomTreeItem&) override { ++expandedCalls; }
  void Selecting(TZnCustomTreeItem&, bool&) override { ++selecting; }
  // Erasing before adding keeps an item in the list at most once and puts a newly selected one at
  // the end. It reads Selected() from the item, so it relies on being called after the state has
  // changed.
  void SelectionItemChanged(TZnCustomTreeItem& item) override {
    ++selectionChanges;
    std::erase(selection, &item);
    if (item.Selected()) selection.push_back(&item);
  }
  // Records the width the column reports during the call. The column tests expect the old width
  // here, so the notice comes before the new one is stored.
  void ColumnWidthChanged(TZnTreeColumn& column) override { widthsSeen.push_back(column.Width()); }
  void ColumnChanged(TZnTreeColumn&) override { ++columnChanges; }
  void SortList(TZnTreeItemList&, bool refresh) override { sorts.push_back(refresh); }
  // Holds the current nesting depth, not a total: a value of 0 after an operation means that every
  // BeginChange met its EndChange.
  void BeginChange() override { ++brackets; }
  void EndChange() override { --brackets; }
  // Moves the focus first and then selects the item through its own setter, which comes back
  // through Selecting and SelectionItemChanged. Null only clears the focus, and items selected
  // earlier stay selected.
  void SetSelected(TZnCustomTreeItem* item) override {
    focused = item;
    if (item != nullptr) item->SetSelected(true);
  }

  TCanvas& Canvas() { return canvas_; }
  // Writes straight to the buffer the canvas draws into, which turns it white again without going
  // through any drawing call.
  void ClearCanvas() { std::fill(pixels_.begin(), pixels_.end(), 0xFF); }

  // Settings.
  int32_t indent = 19;
  bool showButtons = true;
  bool showLines = false;
  bool rowSelect = false;
  bool striped = false;
  bool focusedTree = false;
  bool refuseExpand = false;
  TColor color = clWhite;
  int32_t sx = 0;
  // Not owned: items belong to their lists, and ItemDeleting clears this pointer when its item
  // goes.
  TZnCustomTreeItem* focused = nullptr;
  // Also not owned; kept in the order of selection, so its front is what FirstSelectedItem
  // returns.
  std::vector<TZnCustomTreeItem*> selection;
  std::vector<std::unique_ptr<TZnTreeColumn>> columns;

  // Counts.
  int32_t inserted = 0;
  int32_t deleting = 0;
  int32_t changed = 0;
  int32_t expandedCalls = 0;
  int32_t selecting = 0;
  int32_t selectionChanges = 0;
  int32_t columnChanges = 0;
  int32_t brackets = 0;
  IZnTreeHost* insertedTree = nullptr;
  std::vector<int32_t> widthsSeen;
  std::vector<bool> sorts;
  bool destroying = false;

 private:
  std::unique_ptr<TZnTreeItemList> root_ = std::make_unique<TZnTreeItemList>(this);
  // Must stay declared before canvas_, which is built on this buffer's address, and must not be
  // resized afterwards.
  std::vector<uint8_t> pixels_;
  TCanvas canvas_;
  TZnImageContainer status_;
};

// A value of a fixed size that counts its clicks and its end.
class TFixedValue : public TZnCustomItemValue {
 public:
  // The counter is optional and not owned. When given, it must outlive the value, since the
  // destructor writes to it.
  TFixedValue(TSize size, int32_t* freed = nullptr) : size_(size), freed_(freed) {}
  ~TFixedValue() override {
    if (freed_ != nullptr) ++*freed_;
  }
  // Draws nothing, so that pixels read inside the cell show only what the row itself painted.
  void Paint(TCanvas&, const TRect&) override {}
  void Measure(TCanvas&, TSize& size) override { size = size_; }
  // Keeps the point as the item passes it on, which lets a test check the conversion to cell
  // coordinates.
  void Click(const TZnTreeClickRecord& record) override { clicks.push_back(record.Point); }
  std::vector<TPoint> clicks;

 private:
  TSize size_;
  int32_t* freed_;
};

class TreeItemTest : public PanelTestOn<test::ImageTest> {
 protected:
  void SetUp() override {
    PanelTestOn<test::ImageTest>::SetUp();
    // Two frames each: red when off, blue when on.
    for (const char* name : {"tree_status", "radio"}) {
      // The first argument of the callback is the frame number. Each frame is one flat colour, so
      // a single pixel read anywhere inside the picture tells which frame was drawn.
      auto picture = test::MakePicture(16, 16, 2, 0, [](int32_t f, int32_t, int32_t) {
        return f == 0 ? 0xFFFF0000u : 0xFF0000FFu;
      });
      TCellPtr cell(picture->SaveToCell());
      Put(2, name, cell.get());
    }
    // Made after the pictures are in place, as its constructor names one of them.
    tree_ = std::make_unique<TRecordingTree>();
  }
  void TearDown() override {
    // The reverse of SetUp: the tree and its items go while everything the base fixture prepared
    // is still there.
    tree_.reset();
    PanelTestOn<test::ImageTest>::TearDown();
  }

  // The returned pointer is not the caller's to keep alive: the owner's list frees the item, in
  // the root list for a tree and in the child list for an item. A test may still delete an item
  // early, and the item then leaves its list.
  TZnTreeItem* Add(TObject* owner, std::string_view text) { return TZnTreeItem::Create(owner, text, ""); }
  TRecordingTree& Tree() { return *tree_; }

  std::unique_ptr<TRecordingTree> tree_;
};

TEST_F(TreeItemTest, OwnersThatAreNoTreeOrItemAreRefusedAndChangeNothing) {
  TZnTreeItem* item = Add(&Tree(), "a");
  // Selected beforehand so that the test can tell a refusal made up front from one made halfway:
  // the item must still be in its list and still be selected afterwards.
  item->SetSelected(true);
  TZnCustomPanel* panel = Make(TRect{0, 0, 10, 10});
  try {
    item->SetOwner(panel);
    // FAIL() returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL() << "SetOwner took a panel";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Указанный родитель не является деревом или итемом"_cp);
  }
  EXPECT_EQ(item->OwnerList(), &Tree().RootItems());
  EXPECT_TRUE(item->Selected());
  try {
    TreeOf(panel);
    FAIL() << "TreeOf took a panel";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Из переданного объекта нельзя получить дерево"_cp);
  }
  // A refused new item is freed, not left over.
  EXPECT_THROW(CreateTreeItem<TZnTreeItem>(panel), EZnException);
  EXPECT_EQ(Tree().RootItems().Count(), 1);

  EXPECT_EQ(TreeOf(item), &Tree());
  EXPECT_EQ(TreeOf(&Tree()), &Tree());
  EXPECT_EQ(ItemListOf(&Tree()), &Tree().RootItems());
  // An item without children answers null here although it is a valid item, so callers have to
  // expect null. Once b is added, the same call gives the child list.
  EXPECT_EQ(ItemListOf(item), nullptr);
  EXPECT_EQ(ItemListOf(panel), nullptr);
  TZnTreeItem* child = Add(item, "b");
  EXPECT_EQ(ItemListOf(item), &item->Children());
  EXPECT_EQ(TreeOf(&item->Children()), &Tree());
  EXPECT_EQ(child->Tree(), &Tree());
}

TEST_F(TreeItemTest, NavigationWalksTheTreeInPreOrder) {
  // a (b (c), d), e
  TZnTreeItem* a = Add(&Tree(), "a");
  TZnTreeItem* b = Add(a, "b");
  TZnTreeItem* c = Add(b, "c");
  TZnTreeItem* d = Add(a, "d");
  TZnTreeItem* e = Add(&Tree(), "e");
  std::vector<TZnCustomTreeItem*> order;
  // Nothing has been made visible yet, and c is still reported as not shown further down, but the
  // walk reaches it. GetNextShown therefore goes into collapsed items too.
  for (TZnCustomTreeItem* i = a; i != nullptr; i = i->GetNextShown()) order.push_back(i);
  EXPECT_EQ(order, (std::vector<TZnCustomTreeItem*>{a, b, c, d, e}));
  order.clear();
  // Going back from d leads to the deepest last descendant of its previous sibling, which is c,
  // and only then to b itself.
  for (TZnCustomTreeItem* i = e; i != nullptr; i = i->GetPrevShown()) order.push_back(i);
  EXPECT_EQ(order, (std::vector<TZnCustomTreeItem*>{e, d, c, b, a}));

  EXPECT_EQ(c->GetLevel(), 2);
  EXPECT_EQ(c->GetParentItem(), b);
  EXPECT_EQ(a->GetParentItem(), nullptr);
  // A root item has no parent item, but its parent object is the tree, so the two calls differ
  // exactly at level 0.
  EXPECT_EQ(a->GetParentObject(), &Tree());
  EXPECT_EQ(b->GetNextSibling(), d);
  EXPECT_EQ(d->GetPrevSibling(), b);
  EXPECT_EQ(b->GetPrevSibling(), nullptr);
  EXPECT_TRUE(d->IsLast());
  EXPECT_FALSE(b->IsLast());
  // Counts direct children only: b and d, but not c below b.
  EXPECT_EQ(a->GetCount(), 2);
  EXPECT_EQ(c->GetCount(), 0);
  EXPECT_EQ(e->GetIndex(), 1);

  EXPECT_FALSE(c->IsShown());
  // Opens the ancestors a and b, which is what brings c into view.
  c->MakeVisible();
  EXPECT_TRUE(a->Expanded() && b->Expanded());
  EXPECT_TRUE(c->IsShown());
  // The shown descendants of a: b, c and d, 24 pixels each; a collapsed b hides c.
  EXPECT_EQ(a->GetExpandedHeight(), 72);
  // With b closed only b and d remain below a: 2 * 24 = 48. Hiding d as well leaves 24.
  b->SetExpanded(false);
  EXPECT_EQ(a->GetExpandedHeight(), 48);
  d->SetVisible(false);
  EXPECT_EQ(a->GetExpandedHeight(), 24);

  a->TagObject = 7;
  e->TagObject = 7;
  // Both a and e carry the 7, and the first in list order wins.
  EXPECT_EQ(Tree().RootItems().FindByData(7), a);
  EXPECT_EQ(Tree().RootItems().FindByData(8), nullptr);
}

TEST_F(TreeItemTest, FreeingAnItemFreesItsSubtreeAndTellsTheTreeOfEach) {
  TZnTreeItem* a = Add(&Tree(), "a");
  TZnTreeItem* b = Add(a, "b");
  Add(b, "c");
  Add(a, "d");
  TZnTreeItem* e = Add(&Tree(), "e");
  EXPECT_EQ(Tree().inserted, 5);

  // Takes a, b, c and d with it, hence four notices. The item also removes itself from the root
  // list, so e moves up to index 0.
  delete a;
  EXPECT_EQ(Tree().deleting, 4);
  ASSERT_EQ(Tree().RootItems().Count(), 1);
  EXPECT_EQ(Tree().RootItems().GetItem(0), e);

  // Deletion through the list frees the item as well.
  Add(e, "f");
  // Frees e together with its new child f, which brings the count from 4 to 6.
  Tree().RootItems().Delete(0);
  EXPECT_EQ(Tree().deleting, 6);
  EXPECT_EQ(Tree().RootItems().Count(), 0);
}

TEST_F(TreeItemTest, MovingTheSelectedItemKeepsItSelectedAndFocusedAndShowsIt) {
  TZnTreeItem* a = Add(&Tree(), "a");
  TZnTreeItem* b = Add(&Tree(), "b");
  TZnTreeItem* c = Add(&Tree(), "c");
  Tree().SetSelected(c);

  // The order becomes c, a, b. A move takes the item out of its list and puts it back, and neither
  // the selection nor the focus may get lost on the way.
  c->SetIndex(0);
  EXPECT_EQ(c->GetIndex(), 0);
  EXPECT_EQ(a->GetIndex(), 1);
  EXPECT_TRUE(c->Selected());
  EXPECT_EQ(Tree().focused, c);
  EXPECT_EQ(Tree().brackets, 0);

  TZnTreeItem* inner = Add(b, "inner");
  // The target is the list of an item that has no children yet. The moved item is selected, so b
  // and inner are opened to keep it in view.
  c->MoveTo(&inner->Children(), 0);
  EXPECT_EQ(c->GetParentItem(), inner);
  EXPECT_TRUE(b->Expanded() && inner->Expanded());
  EXPECT_TRUE(c->Selected());
  EXPECT_EQ(Tree().focused, c);

  // The same place changes nothing; an index past the end appends.
  const int32_t changes = Tree().selectionChanges;
  // The item is already at index 0 of this list, so it must not be deselected and selected again,
  // which would raise the count.
  c->MoveTo(&inner->Children(), 0);
  EXPECT_EQ(Tree().selectionChanges, changes);
  // With c gone the root list holds a and b, so index 10 is past the end and the order becomes b,
  // a.
  a->SetIndex(10);
  EXPECT_TRUE(a->IsLast());
}

TEST_F(TreeItemTest, SelectionAndExpansionGoThroughTheTree) {
  TZnTreeItem* a = Add(&Tree(), "a");
  a->SetSelected(true);
  EXPECT_EQ(Tree().selecting, 1);
  EXPECT_EQ(Tree().selection, (std::vector<TZnCustomTreeItem*>{a}));

  // An unselectable selected item leaves the selection without Selecting.
  a->SetUnselectable(true);
  // The second selection change is this removal. The tree is told of it but not asked, which is
  // why Selecting stays at 1; the later attempt to select the item again is ignored without any
  // notice.
  EXPECT_FALSE(a->Selected());
  EXPECT_TRUE(Tree().selection.empty());
  EXPECT_EQ(Tree().selecting, 1);
  EXPECT_EQ(Tree().selectionChanges, 2);
  a->SetSelected(true);
  EXPECT_FALSE(a->Selected());
  EXPECT_EQ(Tree().selectionChanges, 2);

  // The tree may refuse an expansion.
  Tree().refuseExpand = true;
  a->SetExpanded(true);
  EXPECT_FALSE(a->Expanded());
  Tree().refuseExpand = false;
  a->SetExpanded(true);
  EXPECT_TRUE(a->Expanded());
  a->SetExpanded(true);
  // Three calls were made since the refusal was switched on, and two of them are to reach
  // ItemExpanded.
  EXPECT_EQ(Tree().expandedCalls, 2);
  // The button toggles the state, so the expanded item closes, even though it has no children.
  a->ButtonClick(TZnTreeClickRecord{});
  EXPECT_FALSE(a->Expanded());

  // A selected item put elsewhere is selected again there.
  TZnTreeItem* b = Add(&Tree(), "b");
  b->SetSelected(true);
  // The item leaves the root list for the child list of a; its selection must survive the change
  // of list, as it does in MoveTo.
  b->SetOwner(a);
  EXPECT_TRUE(b->Selected());
  EXPECT_EQ(b->GetParentItem(), a);
}

TEST_F(TreeItemTest, ValueSlotsGrowAndFreeWhatTheyReplace) {
  TZnTreeItem* item = Add(&Tree(), "a");
  EXPECT_EQ(item->GetValueCount(), 1);
  EXPECT_EQ(item->FindValue(1), nullptr);
  EXPECT_EQ(item->FindValue(-1), nullptr);

  // A new item has slot 0 only. Asking for slot 3 grows the list to four slots but creates a value
  // just for slot 3; slots 1 and 2 stay empty, and FindValue answers null for them without
  // creating anything.
  TZnItemValue& third = item->GetValue(3);
  EXPECT_EQ(item->GetValueCount(), 4);
  EXPECT_EQ(item->FindValue(1), nullptr);
  EXPECT_EQ(item->FindValue(2), nullptr);
  EXPECT_EQ(item->FindValue(3), &third);
  EXPECT_EQ(third.Item(), item);
  EXPECT_EQ(&item->GetValue(3), &third);

  int32_t freed = 0;
  item->SetValue(1, std::make_unique<TFixedValue>(TSize{10, 10}, &freed));
  item->SetValue(1, std::make_unique<TFixedValue>(TSize{10, 10}, &freed));
  EXPECT_EQ(freed, 1);
  // Slot 1 holds a value of another class. GetValue throws instead of replacing it, so the value
  // there survives and the count of freed values stays at 1.
  EXPECT_THROW(item->GetValue(1), EInvalidCast);
  EXPECT_EQ(freed, 1);
  delete item;
  EXPECT_EQ(freed, 2);
}

TEST_F(TreeItemTest, RowsMeasureFromTheirValuesAndDropTheSizeOnEveryChange) {
  TZnTreeItem* item = Add(&Tree(), "Строка"_cp);
  const TSize text = item->GetText().MeasureSize(Tree().Canvas());
  // Makes sure that the minimum height of 24 decides and not the text with its margin of 8; with a
  // taller font the expected size below would not hold.
  ASSERT_LT(text.cy + 8, 24);
  EXPECT_EQ(item->GetSize(), (TSize{text.cx + 8, 24}));

  // Values side by side without columns: widths add up, the tallest counts.
  const int32_t changes = Tree().changed;
  item->SetValue(1, std::make_unique<TFixedValue>(TSize{30, 40}));
  // The width grows by the 30 of the second value, while the height is the larger of 24 and 40.
  EXPECT_EQ(item->GetSize(), (TSize{text.cx + 8 + 30, 40}));
  EXPECT_GT(Tree().changed, changes);

  // An empty text still leaves its margin of 8 in the width.
  item->GetText().SetText("");
  EXPECT_EQ(item->GetSize(), (TSize{8 + 30, 40}));

  // With columns only value 0 counts.
  Tree().AddColumn(150);
  Tree().AddColumn(80);
  item->GetText().SetText("x");
  // Value 1 is 40 pixels high but no longer counts, so the row falls back to 24.
  EXPECT_EQ(item->GetSize().cy, 24);
  // An item without any value measures to nothing; the minimum height comes from the text value,
  // not from the item.
  TZnCustomTreeItem* bare = CreateTreeItem<TZnCustomTreeItem>(&Tree());
  EXPECT_EQ(bare->GetSize(), (TSize{0, 0}));
}

TEST_F(TreeItemTest, RowAndValueRectangles) {
  // The row starts at level * indent = 19 and the first cell at 2 * 19 = 38. Plain rows add up
  // their values: 19 + 19 + 30 + 40 = 108. With columns the row ends after value 0, at 19 + 19 +
  // 30 = 68, while the cells follow the column edges 150 and 230. Scrolling shifts cells to the
  // left: with sx = 10 the first one starts at 28 and ends at 140.
  struct Case {
    const char* name;
    int32_t columns;
    bool buttons;
    bool rowSelect;
    int32_t sx;
    TRect row;
    TRect value0;
    TRect value1;
  };
  // A child (level 1) whose values are 30 and 40 pixels wide; indent 19; rows rectangle
  // 300 wide; columns of 150 and 80.
  const Case cases[] = {
      {"plain", 0, true, false, 0, {19, 0, 19 + 70 + 19, 24}, {38, 0, 68, 24}, {68, 0, 108, 24}},
      {"no buttons", 0, false, false, 0, {19, 0, 89, 24}, {38, 0, 68, 24}, {68, 0, 108, 24}},
      {"row select", 0, true, true, 5, {19, 0, 305, 24}, {33, 0, 63, 24}, {63, 0, 103, 24}},
      {"columns", 2, true, false, 0, {19, 0, 68, 24}, {38, 0, 150, 24}, {150, 0, 230, 24}},
      {"columns, row select", 2, true, true, 10, {19, 0, 230, 24}, {28, 0, 140, 24}, {140, 0, 220, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing the tree frees the previous one with its items and columns, so each case starts
    // from the default settings.
    tree_ = std::make_unique<TRecordingTree>();
    for (int32_t i = 0; i < c.columns; ++i) Tree().AddColumn(i == 0 ? 150 : 80);
    Tree().showButtons = c.buttons;
    Tree().rowSelect = c.rowSelect;
    Tree().sx = c.sx;
    TZnTreeItem* parent = Add(&Tree(), "p");
    auto* item = CreateTreeItem<TZnCustomTreeItem>(parent);
    item->SetValue(0, std::make_unique<TFixedValue>(TSize{30, 24}));
    item->SetValue(1, std::make_unique<TFixedValue>(TSize{40, 20}));
    TRect r{};
    item->GetRowRect(r);
    EXPECT_EQ(r, c.row);
    // The cells are worked out from the painted row rectangle, which a test without a real tree
    // control has to set itself.
    item->RowRect = TRect{0, 0, 300, 24};
    item->GetValueRect(0, r);
    EXPECT_EQ(r, c.value0);
    item->GetValueRect(1, r);
    EXPECT_EQ(r, c.value1);
    // Beyond the values: the last cell without columns, nothing with them.
    item->GetValueRect(5, r);
    EXPECT_EQ(r, c.columns > 0 ? TRect{} : c.value1);
  }
}

TEST_F(TreeItemTest, ClicksReachTheValueUnderThePointInItsCellsCoordinates) {
  Tree().indent = 0;
  auto* item = CreateTreeItem<TZnCustomTreeItem>(&Tree());
  auto* first = new TFixedValue(TSize{30, 24});
  auto* second = new TFixedValue(TSize{40, 24});
  // The item takes ownership; the plain pointers stay usable for the checks as long as the item
  // lives.
  item->SetValue(0, std::unique_ptr<TZnCustomItemValue>(first));
  item->SetValue(2, std::unique_ptr<TZnCustomItemValue>(second));
  item->RowRect = TRect{0, 48, 300, 72};
  TZnTreeClickRecord click;
  click.Point = TPoint{35, 50};
  item->Click(click);
  EXPECT_TRUE(first->clicks.empty());
  // Slot 1 is empty and takes no width, so the second value covers x 30 to 70 of a row that starts
  // at y 48: (35, 50) becomes (35 - 30, 50 - 48) = (5, 2). The click at x = 80 lies past both
  // values and reaches neither.
  EXPECT_EQ(second->clicks, (std::vector<TPoint>{{5, 2}}));
  click.Point = TPoint{80, 50};
  item->Click(click);
  EXPECT_EQ(second->clicks.size(), 1u);

  item->RowRect = TRect{0, 0, 300, 24};
  // The answers are 0 outside the row, 1 on the button cell and 2 elsewhere in the row. With no
  // indent there is no button cell; with an indent of 19 it covers x 0 to 19, unless the tree
  // shows no buttons.
  EXPECT_EQ(item->HitTest(TPoint{5, 5}), 2);
  Tree().indent = 19;
  EXPECT_EQ(item->HitTest(TPoint{5, 5}), 1);
  EXPECT_EQ(item->HitTest(TPoint{20, 5}), 2);
  EXPECT_EQ(item->HitTest(TPoint{5, 30}), 0);
  Tree().showButtons = false;
  EXPECT_EQ(item->HitTest(TPoint{5, 5}), 2);
  // The middle of the row is (150, 12), and the tree's ClientToScreen adds 1000 and 2000.
  EXPECT_EQ(item->GetScreenCenter(), (TPoint{1150, 2012}));
}

TEST_F(TreeItemTest, RadioItemsUncheckTheirGroupOnly) {
  Tree().indent = 0;
  std::vector<TZnRadioItem*> radios;
  for (int32_t group : {0, 0, 1}) {
    auto* radio = CreateTreeItem<TZnRadioItem>(&Tree());
    radio->GroupIndex = group;
    radio->GetText().SetText("r");
    radios.push_back(radio);
  }
  auto* plain = CreateTreeItem<TZnCustomLogicItem>(&Tree());
  int32_t changes = 0;
  radios[0]->OnChange = [&](TZnCustomLogicItem&) { ++changes; };
  plain->SetChecked(true);
  radios[2]->SetChecked(true);
  // Leaves radios[0] unchecked, so the click below has both something to check and a neighbour to
  // uncheck.
  radios[1]->SetChecked(true);
  EXPECT_EQ(radios[0]->GetImage().ImageName(), "radio");
  EXPECT_EQ(radios[1]->GetImage().Frame(), 1);

  // A click outside the check square does nothing; inside checks the item.
  const int32_t height = radios[0]->GetSize().cy;
  // The check square is as wide as the row is high and sits at its left end, so x = height + 2 is
  // just outside and x = 3 inside.
  radios[0]->RowRect = TRect{0, 0, 300, height};
  TZnTreeClickRecord click;
  click.Point = TPoint{height + 2, 3};
  radios[0]->Click(click);
  EXPECT_FALSE(radios[0]->Checked());
  click.Point = TPoint{3, 3};
  radios[0]->Click(click);
  EXPECT_TRUE(radios[0]->Checked());
  // Checking radios[1] earlier did not count, because radios[0] was already unchecked and nothing
  // changed for it.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(radios[0]->GetImage().Frame(), 1);
  EXPECT_FALSE(radios[1]->Checked());
  EXPECT_EQ(radios[1]->GetImage().Frame(), 0);
  EXPECT_TRUE(radios[2]->Checked());
  EXPECT_TRUE(plain->Checked());
}

TEST_F(TreeItemTest, ButtonsShowTheStatusFrameOfTheItem) {
  TZnTreeItem* parent = Add(&Tree(), "p");
  TZnTreeItem* leaf = Add(&Tree(), "l");
  Add(parent, "c");
  const TRect cell{0, 0, 19, 24};
  // Clears the canvas first, so that a frame from an earlier call cannot pass for a new one, and
  // reads the middle of the 19 by 24 cell.
  auto centre = [&](TZnCustomTreeItem* item) {
    Tree().ClearCanvas();
    item->PaintButton(Tree().Canvas(), cell);
    return Tree().Canvas().GetPixel(9, 12);
  };
  EXPECT_EQ(centre(parent), kFrame0);
  parent->SetExpanded(true);
  EXPECT_EQ(centre(parent), kFrame1);
  EXPECT_EQ(centre(leaf), clWhite);
  // The flag alone brings the button, without any real child, as a list filled only on expansion
  // needs.
  leaf->SetHasChildren(true);
  EXPECT_EQ(centre(leaf), kFrame0);
}

TEST_F(TreeItemTest, RowsPaintStripesAndTheSelectionFrame) {
  Tree().striped = true;
  Tree().showButtons = false;
  Tree().indent = 0;
  std::vector<TZnTreeItem*> rows;
  for (int32_t i = 0; i < 4; ++i) rows.push_back(Add(&Tree(), ""));
  TZnTreePaintRecord record;
  record.Canvas = &Tree().Canvas();
  record.ClipBox = TRect{0, 0, 300, 200};
  for (int32_t i = 0; i < 4; ++i) {
    // The stripe follows the index in the record, so rows 1 and 3 are grey.
    record.RowIndex = i;
    record.RowRect = TRect{0, i * 24, 300, i * 24 + 24};
    rows[static_cast<size_t>(i)]->Paint(record);
  }
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TColor expected = i % 2 == 1 ? 0xF0F0F0 : clWhite;
    EXPECT_EQ(Tree().Canvas().GetPixel(150, i * 24 + 12), expected);
    // The last pixel of the row shows that the stripe covers the full row width, not just the
    // values.
    EXPECT_EQ(Tree().Canvas().GetPixel(299, i * 24 + 12), expected);
  }

  // A selected row of a tree without the focus: a one-pixel frame and the background
  // inside, both in the selection colour as the item tool shows it selected.
  Tree().ClearCanvas();
  Tree().striped = false;
  TZnTreeItem* row = rows[0];
  // With no indent the frame covers x 0 to 60 and y 0 to 24, right and bottom excluded. Its edge
  // pixels are therefore 0 and 59 across and 0 and 23 down, and x = 60 must stay white.
  row->SetValue(0, std::make_unique<TFixedValue>(TSize{60, 24}));
  row->SetSelected(true);
  record.RowIndex = 0;
  record.RowRect = TRect{0, 0, 300, 24};
  record.Selected = true;
  row->Paint(record);
  const TColor selection = SkinManager().GetTool(7)->StateColor(0xE06828, vsDown, 0);
  for (const TPoint& p : {TPoint{0, 12}, TPoint{59, 12}, TPoint{30, 0}, TPoint{30, 23}, TPoint{30, 12}})
    EXPECT_EQ(Tree().Canvas().GetPixel(p.X, p.Y), selection) << p.X << "," << p.Y;
  EXPECT_EQ(Tree().Canvas().GetPixel(60, 12), clWhite);
}

// The item tool of the skin, recording what the rows ask of it.
class TRecordingItemTool : public TSkinToolCustom {
 public:
  // Checks the arguments and the colours set beforehand, then hands on to the base class so that
  // the real painting still happens.
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override {
    frames.push_back(rect);
    frameStates.push_back(state);
    EXPECT_EQ(style, fsSolid);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(sides, kAllSides);
    EXPECT_EQ(FrameColor, 0xE06828u);
    EXPECT_EQ(BackgroundColor, 0xE06828u);
    TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
  }
  void PaintBackground(const TRect& rect, TVisualState state) override {
    backgrounds.push_back(state);
    TSkinToolCustom::PaintBackground(rect, state);
  }
  std::vector<TRect> frames;
  std::vector<TVisualState> frameStates;
  std::vector<TVisualState> backgrounds;
};

TEST_F(TreeItemTest, TheSelectionFrameShowsFocusAndSelection) {
  auto owned = std::make_unique<TRecordingItemTool>();
  TRecordingItemTool& tool = *owned;
  // The skin owns the tool from here on; the reference taken before the move keeps giving access
  // to its records.
  SkinManager().CurrentSkin()->SetTool(7, std::move(owned));
  struct Case {
    bool selected, focusedItem, focusedTree;
    TVisualState state;
  };
  // The state adds 1 for a selected row and 2 for the focused item of a tree that has the keyboard
  // focus, so both give 3. A focused item in a tree without the focus adds nothing.
  const Case cases[] = {
      {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 0},
      {false, true, true, 2},   {true, true, true, 3},   {true, false, true, 1},
  };
  Tree().indent = 19;
  TZnTreeItem* row = Add(&Tree(), "");
  row->SetValue(0, std::make_unique<TFixedValue>(TSize{60, 24}));
  TZnTreePaintRecord record;
  record.Canvas = &Tree().Canvas();
  record.ClipBox = TRect{0, 0, 300, 200};
  record.RowRect = TRect{0, 48, 300, 72};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selected << c.focusedItem << c.focusedTree);
    tool.frames.clear();
    tool.frameStates.clear();
    tool.backgrounds.clear();
    row->SetSelected(c.selected);
    // Set directly and not through the tree's SetSelected, which would select the row too and make
    // the focus-only cases impossible.
    Tree().focused = c.focusedItem ? row : nullptr;
    Tree().focusedTree = c.focusedTree;
    row->Paint(record);
    // The row rectangle at the row's top, less the button cell.
    EXPECT_EQ(tool.frames, (std::vector<TRect>{{19, 48, 19 + 60, 72}}));
    EXPECT_EQ(tool.frameStates, (std::vector<TVisualState>{c.state}));
    // The frame is asked for in every case, even with state 0, but the background only for a
    // selected row.
    EXPECT_EQ(tool.backgrounds, c.selected ? std::vector<TVisualState>{c.state} : std::vector<TVisualState>{});
  }
  // A row outside the clip box asks for no frame.
  tool.frames.clear();
  // The clip box ends at y = 40 and the row starts at 48, so they do not meet.
  record.ClipBox = TRect{0, 0, 300, 40};
  row->Paint(record);
  EXPECT_TRUE(tool.frames.empty());
}

TEST_F(TreeItemTest, ConnectorLinesEndAtTheLastChildsCentre) {
  Tree().color = 0xC8C8C8;
  Tree().indent = 20;
  Tree().showButtons = false;
  TZnTreeItem* parent = Add(&Tree(), "p");
  TZnTreeItem* first = Add(parent, "a");
  TZnTreeItem* last = Add(parent, "b");
  TZnTreePaintRecord record;
  record.Canvas = &Tree().Canvas();
  record.ClipBox = TRect{0, 0, 300, 200};
  // Level 1 rows: their own cell is x 20..40, the parent's 0..20.
  record.RowRect = TRect{20, 0, 300, 24};
  // PaintLines is called directly and draws although showLines is off, so the choice of calling it
  // is left to the caller.
  first->PaintLines(record);
  record.RowRect = TRect{20, 24, 300, 48};
  last->PaintLines(record);
  // Half of each channel of the tree colour: 0xC8 = 200 gives 100 = 0x64.
  const TColor line = 0x646464;
  TCanvas& canvas = Tree().Canvas();
  // The line runs down the middle of the cell, at x = 30, and branches to the right at the row's
  // middle: y = 12 for the first row and 36 for the second.
  EXPECT_EQ(canvas.GetPixel(30, 2), line);
  EXPECT_EQ(canvas.GetPixel(30, 22), line);  // the first child's line runs on down
  EXPECT_EQ(canvas.GetPixel(35, 12), line);
  EXPECT_EQ(canvas.GetPixel(30, 26), line);
  EXPECT_EQ(canvas.GetPixel(35, 36), line);
  EXPECT_EQ(canvas.GetPixel(30, 44), clWhite);  // the last one's stops at its centre
  // The root item is the last of its list: no line in its cell.
  EXPECT_EQ(canvas.GetPixel(10, 12), clWhite);
}

TEST_F(TreeItemTest, ColumnsTellTheTreeOfTheirChanges) {
  TZnTreeColumn& column = Tree().AddColumn(150);
  // A new column is 100 wide, and AddColumn(150) reports that old width. Setting the same width
  // again reports nothing.
  EXPECT_EQ(Tree().widthsSeen, (std::vector<int32_t>{100}));
  column.SetWidth(150);
  EXPECT_EQ(Tree().widthsSeen.size(), 1u);
  column.SetWidth(80);
  EXPECT_EQ(Tree().widthsSeen, (std::vector<int32_t>{100, 150}));
  // The new width has reached the header rectangle without a call from the test, so the column has
  // the tree lay out its columns.
  EXPECT_EQ(column.GetRect(), (TRect{0, 0, 80, 20}));
  const int32_t changes = Tree().columnChanges;
  column.Text().SetText("Имя"_cp);
  EXPECT_GT(Tree().columnChanges, changes);
  EXPECT_EQ(column.Text().TextStyle(), tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  EXPECT_EQ(column.Image().Style(), 9);

  Tree().RootItems().Sort(false);
  Tree().RootItems().SortAndRefresh();
  EXPECT_EQ(Tree().sorts, (std::vector<bool>{false, true}));
}

TEST_F(TreeItemTest, ItemsOutOfATreeKeepTheirStateAndTellNobody) {
  TZnTreeItem item;
  item.GetText().SetText("a");
  // There is no tree to ask or tell, so both states are simply taken.
  item.SetSelected(true);
  item.SetExpanded(true);
  TZnTreeItem* child = TZnTreeItem::Create(&item, "b", "");
  EXPECT_TRUE(item.Selected() && item.Expanded());
  EXPECT_EQ(child->Tree(), nullptr);
  EXPECT_EQ(TreeOf(&item.Children()), nullptr);
  EXPECT_EQ(item.GetSize().cy, 24);
  // Takes the child out of the item's list, which would otherwise free it. From here it belongs to
  // the test, which has to delete it.
  child->SetOwner(nullptr);
  EXPECT_EQ(item.GetCount(), 0);
  delete child;
}

// A value that fills more than its cell, so that clipping shows.
class TSpillingValue : public TZnCustomItemValue {
 public:
  explicit TSpillingValue(TColor color) : color_(color) {}
  void Paint(TCanvas& canvas, const TRect& cell) override {
    // Goes 10 pixels past each side: unclipped, the cell 150 to 230 would be painted from 140 to
    // 240.
    canvas.FillRect(TRect{cell.Left - 10, cell.Top - 10, cell.Right + 10, cell.Bottom + 10}, color_);
  }
  void Measure(TCanvas&, TSize& size) override { size = TSize{30, 24}; }

 private:
  TColor color_;
};

TEST_F(TreeItemTest, ColumnsClipEachValueToItsCell) {
  Tree().showButtons = false;
  Tree().indent = 0;
  Tree().AddColumn(150);
  Tree().AddColumn(80);
  auto* item = CreateTreeItem<TZnCustomTreeItem>(&Tree());
  item->SetValue(0, std::make_unique<TSpillingValue>(0x00FF00));
  item->SetValue(1, std::make_unique<TSpillingValue>(0x0000FF));
  TZnTreePaintRecord record;
  record.Canvas = &Tree().Canvas();
  record.ClipBox = TRect{0, 0, 300, 200};
  record.RowRect = TRect{0, 24, 300, 48};
  item->Paint(record);
  TCanvas& canvas = Tree().Canvas();
  // Value 1 is painted after value 0 and would cover this pixel from x = 140 on if it were not
  // clipped. The pixels at 235 and at y = 20 and 50 test the other sides in the same way.
  EXPECT_EQ(canvas.GetPixel(145, 36), 0x00FF00u);
  EXPECT_EQ(canvas.GetPixel(150, 36), 0x0000FFu);
  EXPECT_EQ(canvas.GetPixel(229, 36), 0x0000FFu);
  EXPECT_EQ(canvas.GetPixel(235, 36), clWhite);
  EXPECT_EQ(canvas.GetPixel(200, 20), clWhite);
  EXPECT_EQ(canvas.GetPixel(200, 50), clWhite);
}

TEST_F(TreeItemTest, SelectedTextIsWhiteExceptBesideTheFirstColumn) {
  TZnTreeItem* item = Add(&Tree(), "ШШШШ"_cp);
  TZnItemValue& second = item->GetValue(1);
  second.GetText().SetText("ШШШШ"_cp);
  TCanvas& canvas = Tree().Canvas();
  const TRect cell{0, 0, 120, 24};
  // Text is smoothed: its strokes count as white when every channel is bright.
  auto bright = [](TColor c) { return (c & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c >> 16 & 0xFF) > 0xC0; };
  // Paints on black, so bright pixels can only come from the text. Selected is set on the value
  // itself; the item is not selected.
  auto whitePixels = [&](TZnItemValue& value, bool selected) {
    canvas.FillRect(TRect{0, 0, 300, 200}, clBlack);
    value.Selected = selected;
    value.Paint(canvas, cell);
    int32_t count = 0;
    for (int32_t y = cell.Top; y < cell.Bottom; ++y)
      for (int32_t x = cell.Left; x < cell.Right; ++x) count += bright(canvas.GetPixel(x, y)) ? 1 : 0;
    return count;
  };
  EXPECT_EQ(whitePixels(item->GetFirstValue(), false), 0);
  EXPECT_GT(whitePixels(item->GetFirstValue(), true), 0);
  EXPECT_GT(whitePixels(second, true), 0);
  Tree().AddColumn(120);
  Tree().AddColumn(120);
  EXPECT_GT(whitePixels(item->GetFirstValue(), true), 0);
  // With columns and no row selection only the first column is highlighted, so the second value
  // keeps its normal text colour. Row selection brings the highlight back to it.
  EXPECT_EQ(whitePixels(second, true), 0);
  Tree().rowSelect = true;
  EXPECT_GT(whitePixels(second, true), 0);
  // The highlight is for that paint only.
  EXPECT_FALSE(second.GetText().UseTextColor);
}

TEST_F(TreeItemTest, TheHeaderHasItsFrameOnTheRightAndBottom) {
  TZnTreeColumn& column = Tree().AddColumn(100);
  TCanvas& canvas = Tree().Canvas();
  const TRect rect{10, 10, 110, 30};
  column.PaintHeader(canvas, rect);
  TSkinToolCustom& tool = *SkinManager().GetTool(9);
  const TColor frame = tool.StateColor(tool.FrameColor, 0, 0);
  const TColor background = tool.StateColor(tool.BackgroundColor, 0, 0);
  // Right and bottom are excluded from the rectangle, so its last pixels are x = 109 and y = 29.
  // The left and top edges show plain background, so neighbouring headers are parted by a single
  // line.
  EXPECT_EQ(canvas.GetPixel(109, 20), frame);
  EXPECT_EQ(canvas.GetPixel(60, 29), frame);
  EXPECT_EQ(canvas.GetPixel(10, 20), background);
  EXPECT_EQ(canvas.GetPixel(60, 10), background);
  EXPECT_EQ(canvas.GetPixel(111, 20), clWhite);

  // A caption is drawn over the background inside the frame.
  column.Text().SetText("ШШШШ"_cp);
  // The loops stop before x = 109 and y = 29 to leave out the frame, so that only the caption can
  // differ from the background.
  column.PaintHeader(canvas, rect);
  int32_t other = 0;
  for (int32_t y = 10; y < 29; ++y)
    for (int32_t x = 10; x < 109; ++x) other += canvas.GetPixel(x, y) != background ? 1 : 0;
  EXPECT_GT(other, 0);
}

}  // namespace
}  // namespace zn
