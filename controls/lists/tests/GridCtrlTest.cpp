// The second grid and its cell grid on the headless backend: geometry, column layouts,
// horizontal scrolling, the focused cell, stored keys, rows moved, cell values, cell
// buttons and the hint of cut texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/lists/ZnGridCtrl.h"
#include "controls/platform/Control.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

using namespace zn::ZnGridCtrl;

// The fill of a focused cell that has no colour of its own, as read back from the painted pixels.
constexpr TColor kMark = 0xE06828;

// Builds grids with an exact client size and drives them through the headless backend. Grid makes
// and lays out a grid, Px repaints before it reads a pixel, and Mouse sends input at client panel
// coordinates. With the default header and row height, row r starts at y = 20 + 20 * r, which the
// coordinates in the tests rely on.
class GridTest : public PanelTest {
 protected:
  // A grid of the class whose client panel is width x height, with columns of the widths.
  template <typename T = TZnCellGrid>
  T* Grid(int32_t width, int32_t height, const std::vector<int32_t>& columns) {
    // Made at 100 x 100 first, only to measure how much the frame takes from the client area.
    auto* g = Make<T>(TRect{0, 0, 100, 100});
    Pump();
    const TRect inner = g->GetInnerRect();
    // The frame is 100 minus the inner size and is added to the wanted size. With an inner width
    // of 96, a client width of 300 needs 300 + 100 - 96 = 304.
    g->SetBounds(0, 0, width + 100 - (inner.Right - inner.Left), height + 100 - (inner.Bottom - inner.Top));
    g->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      TGridColumn* c = g->Column(static_cast<int32_t>(i));
      c->SetBounds(c->Left(), c->Top(), columns[i], c->Height());
      // The base width is set along with the current one, because the shared-width layout computes
      // from the base.
      c->BaseWidth = columns[i];
    }
    // The widths were set on the columns directly, so their positions and the scroll range have to
    // be brought up to date here.
    g->ArrangeColumns();
    g->UpdateScrollBars();
    Pump();
    return g;
  }
  TColor Px(TZnCustomGrid2& g, int32_t x, int32_t y) {
    // Without the repaint the pixel could still show the state before the last change.
    g.ClientPanel().Invalidate();
    Pump();
    return At(g.ClientPanel(), x, y);
  }
  void Mouse(uint32_t kind, TZnCustomGrid2& g, int32_t x, int32_t y) {
    const TPoint p = ScreenOf(g.ClientPanel(), x, y);
    // Kinds: 0 presses, 1 moves with the button held, 2 releases, 3 moves with no button.
    if (kind == 0) Backend().QueueMouseDown(p);
    if (kind == 1) Backend().QueueMouseMove(p, 1);
    if (kind == 2) Backend().QueueMouseUp(p);
    if (kind == 3) Backend().QueueMouseMove(p);
    Pump();
  }
};

TEST_F(GridTest, ANewGridAndItsGeometry) {
  auto* g = Grid<TZnCustomGrid2>(300, 100, {100, 100, 100});
  EXPECT_EQ(g->RowCount(), 20);
  EXPECT_EQ(g->RowHeight(), 20);
  EXPECT_EQ(g->HeaderHeight(), 20);
  EXPECT_EQ(g->FixedColumnCount(), 1);
  EXPECT_TRUE(g->DrawLines());
  EXPECT_EQ(g->FocusedCell(), (TPoint{0, 0}));
  EXPECT_EQ(g->Font().Name(), "Tahoma");
  EXPECT_EQ(g->HorizScroll().LineStep, 10);
  EXPECT_NE(g->Options() & opFocusedInside, 0u);

  // Column lines and row lines in the line colour; the fixed column in the button face.
  g->SetFocusedCell(TPoint{-1, -1});
  // Lines take the last pixel of a cell: x = 99 ends column 0, and y = 39 ends row 0, which spans
  // 20 to 39.
  EXPECT_EQ(Px(*g, 99, 30), 0xC0C0C0u);
  EXPECT_EQ(Px(*g, 150, 39), 0xC0C0C0u);
  EXPECT_EQ(Px(*g, 150, 30), 0xFFFFFFu) << "scrollable cells are not filled";
  EXPECT_EQ(Px(*g, 50, 30), 0xC0C0C0u) << "the base skin's button face";
  Dump(g->ClientPanel(), "grid2-new");

  // Column 1 starts at 100, and row 2 starts at 20 + 2 * 20 = 60. Cells outside the grid give an
  // empty rectangle instead of an exception.
  EXPECT_EQ(g->GetCellRect(TPoint{1, 2}), (TRect{100, 60, 200, 80}));
  EXPECT_EQ(g->GetCellRect(TPoint{3, 0}), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(g->GetCellRect(TPoint{-1, 0}), (TRect{0, 0, 0, 0}));
  // (45 - 20) / 20 gives row 1. x = 350 lies right of the last column, which ends at 300, so no
  // cell is hit.
  EXPECT_EQ(g->CellPointAt(TPoint{150, 45}), (TPoint{1, 1}));
  EXPECT_EQ(g->CellPointAt(TPoint{350, 45}), (TPoint{-1, -1}));

  struct TRows {
    int32_t Height;
    bool Header;
    int32_t Visible;
  };
  // Only whole rows count: (79 - 20) / 20 gives 2, 59 / 20 gives 2 and 100 / 20 gives 5. At height
  // 10 the header alone is taller than the panel, and the count stops at 0 instead of going
  // negative.
  for (const TRows& c : {TRows{79, true, 2}, TRows{59, false, 2}, TRows{10, true, 0}, TRows{100, false, 5}}) {
    auto* h = Grid<TZnCustomGrid2>(300, c.Height, {100});
    h->SetHeaderVisible(c.Header);
    EXPECT_EQ(h->GetVisibleRowCount(), c.Visible) << c.Height;
    // The rectangle must not turn inside out when the header leaves no room for rows.
    EXPECT_GE(h->GetRowsRect().Bottom, h->GetRowsRect().Top);
  }
}

TEST_F(GridTest, TheFocusedCellMovesThroughTheChangingHandler) {
  auto* g = Grid<TZnCustomGrid2>(300, 100, {100, 100, 100});
  int changed = 0;
  g->OnFocusedCellChanged = [&](TZnCustomGrid2&) { ++changed; };
  // The queued keys below reach the grid only while it has the keyboard focus.
  g->SetFocus();
  Pump();
  g->SetFocusedCell(TPoint{1, 0});
  EXPECT_EQ(changed, 1);
  g->SetFocusedCell(TPoint{1, 0});
  EXPECT_EQ(changed, 1) << "no move, no event";

  // Up without a handler leaves the rows: no cell is marked.
  Backend().QueueKey(VK_UP);
  Pump();
  // Only the row leaves the grid; the column is kept.
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, -1}));
  EXPECT_EQ(Px(*g, 150, 30), 0xFFFFFFu);

  struct TKey {
    TPoint From;
    uint16_t Key;
    TPoint To;
  };
  // Left stops at column 1, because column 0 is fixed and the keys do not enter it. Right stops at
  // column 2, the last one.
  for (const TKey& k : {TKey{{1, 2}, VK_LEFT, {1, 2}}, TKey{{2, 2}, VK_LEFT, {1, 2}}, TKey{{2, 2}, VK_RIGHT, {2, 2}},
                        TKey{{1, 2}, VK_RIGHT, {2, 2}}, TKey{{1, 2}, VK_DOWN, {1, 3}}}) {
    g->SetFocusedCell(k.From);
    Backend().QueueKey(k.Key);
    Pump();
    EXPECT_EQ(g->FocusedCell(), k.To) << k.Key;
  }

  // The focused cell is marked with the focus state.
  g->SetFocusedCell(TPoint{1, 1});
  EXPECT_EQ(Px(*g, 150, 50), kMark);

  // A handler that rewrites the target to the current cell stops the move.
  const int before = changed;
  // The target is passed by reference. Once it equals the current cell the move counts as none, so
  // the changed event stays silent too.
  g->OnCellChanging = [](TZnCustomGrid2& grid, TPoint& cell) {
    if (cell.Y < 0) cell = grid.FocusedCell();
  };
  g->SetFocusedCell(TPoint{1, -1});
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 1}));
  EXPECT_EQ(changed, before);

  // A press on a cell focuses it; one outside the cells does nothing.
  Mouse(0, *g, 250, 70);
  Mouse(2, *g, 250, 70);
  // x = 250 lies in column 2, and (70 - 20) / 20 gives row 2.
  EXPECT_EQ(g->FocusedCell(), (TPoint{2, 2}));
  // Three rows end at 20 + 3 * 20 = 80, so a press at y = 90 is inside the panel but on no cell.
  g->SetRowCount(3);
  Mouse(0, *g, 150, 90);
  Mouse(2, *g, 150, 90);
  EXPECT_EQ(g->FocusedCell(), (TPoint{2, 2})) << "below the rows";
}

TEST_F(GridTest, SharedWidthGivesTheRemainderToTheFirstColumns) {
  struct TCase {
    int32_t Inner;
    std::vector<int32_t> Base;
    std::vector<int32_t> Widths;
  };
  // Each column gets its share of the inner width in proportion to its base, rounded down, and the
  // pixels left over go one each to the columns from the left. For 299 over three equal bases that
  // is 99 each with 2 left, so 100, 100, 99. Bases that are all zero share the width equally.
  const std::vector<TCase> cases = {
      {301, {100, 100, 100}, {101, 100, 100}},
      {299, {100, 100, 100}, {100, 100, 99}},
      {300, {50, 100, 150}, {50, 100, 150}},
      {10, {1, 1, 1}, {4, 3, 3}},
      {100, {0, 0}, {50, 50}},
  };
  for (const TCase& c : cases) {
    auto* g = Grid<TZnCustomGrid2>(300, 100, c.Base);
    const TRect inner = g->GetInnerRect();
    // Keeps the frame and replaces only the inner width by the one of the case.
    g->SetBounds(0, 0, g->Width() - (inner.Right - inner.Left) + c.Inner, g->Height());
    Pump();
    g->SetLayoutMode(1);
    Pump();
    std::vector<int32_t> widths;
    int32_t x = 0;
    for (int32_t i = 0; i < g->GetColumnCount(); ++i) {
      widths.push_back(g->Column(i)->Width());
      // Every column must start where the one before it ends, so that the shares leave no gap and
      // no overlap.
      EXPECT_EQ(g->Column(i)->Left(), x);
      x += g->Column(i)->Width();
    }
    EXPECT_EQ(widths, c.Widths) << c.Inner;
    delete g;
  }
}

TEST_F(GridTest, HorizontalScrollingSlidesColumnsUnderTheFixedOne) {
  auto* g = Grid<TZnCustomGrid2>(200, 100, {50, 100, 100});
  EXPECT_TRUE(g->HorizScroll().Visible());
  // The columns add up to 50 + 100 + 100 = 250 against 200 visible pixels, so the position can go
  // up to 50.
  EXPECT_EQ(g->HorizScroll().Max(), 250);
  EXPECT_EQ(g->HorizScroll().PageSize(), 200);
  g->SetFocusedCell(TPoint{-1, -1});
  g->Column(2)->Caption().SetText("C");
  Pump();
  // Read before scrolling, to show later that the fixed column did not change.
  const TColor fixedBefore = Px(*g, 25, 30);
  g->HorizScroll().SetPosition(30);
  Pump();
  EXPECT_EQ(g->Column(0)->Left(), 0);
  EXPECT_EQ(g->Column(1)->Left(), 20);
  EXPECT_EQ(g->Column(2)->Left(), 120);
  // Column 1 moved from 50 to 20 and now lies partly under the fixed column. The rectangle is not
  // clipped to the part that can be seen.
  EXPECT_EQ(g->GetCellRect(TPoint{1, 0}), (TRect{20, 20, 120, 40}));
  EXPECT_EQ(g->GetCellRect(TPoint{0, 0}), (TRect{0, 20, 50, 40}));
  EXPECT_EQ(Px(*g, 25, 30), fixedBefore);
  EXPECT_EQ(Px(*g, 49, 30), 0xC0C0C0u) << "the fixed column's line stays";
  EXPECT_EQ(Px(*g, 119, 30), 0xC0C0C0u) << "the line of column 1 moved left by 30";
  // x = 149 held the line of column 1 before the scroll (50 + 100 - 1); an old line left behind
  // would show here.
  EXPECT_EQ(Px(*g, 149, 30), 0xFFFFFFu);
  Dump(g->ClientPanel(), "grid2-scrolled");
  // The caption of column 2 moved with it from 154 to 124 (4 pixels into the column).
  const TPixelSurface shot = Shot(g->ClientPanel());
  int32_t firstDark = -1;
  // Searches the header pixel column by pixel column from the left for the first dark pixel,
  // staying above the header's last row. Only column 2 was given a caption, and the range of ten
  // pixels below allows for the space in front of the glyph.
  for (int32_t x = 0; x < 200 && firstDark < 0; ++x)
    for (int32_t y = 0; y < 19 && firstDark < 0; ++y)
      if ((PixelAt(shot, x, y) & 0xFF) < 0x60) firstDark = x;
  EXPECT_GE(firstDark, 124);
  EXPECT_LT(firstDark, 134);

  // A column wider than the scrollable area, right of it, shows its left edge.
  auto* w = Grid<TZnCustomGrid2>(200, 100, {50, 100, 300});
  w->SetFocusedCell(TPoint{2, 0});
  // Column 2 starts at 150, and 150 - 100 puts its left edge right beside the fixed column at 50.
  // Aligning its right edge instead would need 450 - 200 = 250 and hide its beginning.
  EXPECT_EQ(w->HorizScroll().Position(), 100);
  EXPECT_EQ(w->GetCellRect(TPoint{2, 0}).Left, 50);
  // A narrow one is scrolled just into view at the right.
  auto* n = Grid<TZnCustomGrid2>(200, 100, {50, 100, 100});
  n->SetFocusedCell(TPoint{2, 0});
  // The column ends at 250, so 250 - 200 = 50 is the smallest scroll that shows all of it.
  EXPECT_EQ(n->HorizScroll().Position(), 50);
}

TEST_F(GridTest, ColumnsJoinOnceAndClickWhenReleasedInside) {
  auto* g = Grid<TZnCustomGrid2>(300, 100, {100, 100});
  TGridColumn* c = g->Column(1);
  EXPECT_EQ(c->Grid(), g);
  EXPECT_EQ(c->GetIndex(), 1);
  EXPECT_EQ(c->BaseWidth, 100);
  // Repeats the notice that a control has joined, for a column the grid already holds. The cast to
  // TControl* comes before the one to an integer, because a base pointer may differ from the
  // pointer to the derived object.
  TMessage twice{CM_CONTROLCHANGE, reinterpret_cast<uintptr_t>(static_cast<TControl*>(c)), 1, 0};
  try {
    g->WndProc(twice);
    FAIL() << "a second join is refused";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Колонка повторно пытается добавиться в список"_cp);
  }
  // The refused join must leave the list as it was.
  EXPECT_EQ(g->GetColumnCount(), 2);

  c->SetIndex(0);
  EXPECT_EQ(g->Column(0), c);
  EXPECT_EQ(c->Left(), 0);

  int clicks = 0;
  c->Properties().OnClick = [&](TObject*, const TZnClickRecord&) { ++clicks; };
  c->SetClickable(true);
  // The icon is fetched before the press, so that the test can follow its pressed style along with
  // the caption's.
  TZnImageContainer& icon = c->LeftIcons().GetIcon(0);
  Pump();
  Backend().QueueMouseDown(ScreenOf(*c, 10, 10));
  Pump();
  EXPECT_TRUE(c->Pressed());
  EXPECT_NE(c->Caption().TextStyle() & tsActive, 0);
  EXPECT_NE(icon.Style() & isPressed, 0);
  // y = 200 is far below the header. The press is only suspended there: coming back with the
  // button held shows it again, and only a release inside counts as a click.
  Backend().QueueMouseMove(ScreenOf(*c, 10, 200), 1);
  Pump();
  EXPECT_FALSE(c->Pressed()) << "held outside";
  Backend().QueueMouseMove(ScreenOf(*c, 10, 10), 1);
  Pump();
  EXPECT_TRUE(c->Pressed());
  Backend().QueueMouseUp(ScreenOf(*c, 10, 10));
  Pump();
  EXPECT_FALSE(c->Pressed());
  EXPECT_EQ(icon.Style() & isPressed, 0);
  EXPECT_EQ(clicks, 1);

  g->SetColumnCount(1);
  EXPECT_EQ(g->GetColumnCount(), 1);
}

TEST_F(GridTest, StoredKeysAndARefusedRowHeight) {
  auto* g = Grid<TZnCustomGrid2>(300, 100, {100, 100});
  // The values set here differ from the defaults of a new grid (lines on, 20, 1 and 20), so a load
  // that did nothing could not pass.
  g->SetDrawLines(false);
  g->SetHeaderHeight(24);
  g->SetFixedColumnCount(0);
  g->SetRowHeight(18);
  auto maker = TObjMaker::CreateNew();
  g->SaveProps(*maker);
  for (const char* key : {"DrawLines", "HeaderVisible", "HeaderHeight", "DefaultColumnCount", "RowHeight"})
    EXPECT_NE(TComponentSaver::FindValue(*maker, key), nullptr) << key;

  auto* h = Grid<TZnCustomGrid2>(300, 100, {100});
  h->LoadProps(*maker);
  EXPECT_FALSE(h->DrawLines());
  EXPECT_TRUE(h->HeaderVisible());
  EXPECT_EQ(h->HeaderHeight(), 24);
  EXPECT_EQ(h->FixedColumnCount(), 0);
  EXPECT_EQ(h->RowHeight(), 18);

  // A refused height leaves the last good one in place, so the visible row count still has a
  // usable height to work with.
  for (int32_t bad : {0, -5}) {
    auto block = TObjMaker::CreateNew();
    TComponentSaver::StoreValue(*block, "RowHeight", IntToCell(bad));
    h->LoadProps(*block);
    EXPECT_EQ(h->RowHeight(), 18) << bad;
    EXPECT_GE(h->GetVisibleRowCount(), 0);
  }

  // A column stores its caption only after a change, its image only once modified.
  TGridColumn* c = g->Column(0);
  auto plain = TObjMaker::CreateNew();
  c->SaveProps(*plain);
  EXPECT_EQ(TComponentSaver::FindValue(*plain, "Caption"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*plain, "Image"), nullptr);
  c->Caption().SetText("Name");
  // Marks the caption as modified explicitly instead of relying on SetText to do it.
  c->Caption().SetModifyFlags(kTextModified);
  c->LeftIcons().GetIcon(0).SetBorder(3);
  c->LeftIcons().GetIcon(0).SetModifyFlags(0x04);  // the border is stored
  auto changed = TObjMaker::CreateNew();
  c->SaveProps(*changed);
  EXPECT_NE(TComponentSaver::FindValue(*changed, "Caption"), nullptr);
  EXPECT_NE(TComponentSaver::FindValue(*changed, "Image"), nullptr);
  TGridColumn* d = h->Column(0);
  // IconOrNil only looks and makes nothing, so this shows that the column starts without an icon
  // and that loading must create it.
  EXPECT_EQ(d->LeftIcons().IconOrNil(0), nullptr);
  d->LoadProps(*changed);
  EXPECT_EQ(d->Caption().Text(), "Name");
  ASSERT_NE(d->LeftIcons().IconOrNil(0), nullptr) << "made when missing";
  EXPECT_EQ(d->LeftIcons().IconOrNil(0)->Border(), 3);

  // A caption or an image stored as another type than a cell object is refused: it would
  // be walked as if it held an object's references.
  for (const char* key : {"Caption", "Image"}) {
    auto wrong = TObjMaker::CreateNew();
    TComponentSaver::StoreValue(*wrong, key, IntToCell(-7));
    // The exception must also leave the column as the earlier load made it, hence the checks of
    // both values after each refusal.
    EXPECT_THROW(d->LoadProps(*wrong), EZnException) << key;
    EXPECT_EQ(d->Caption().Text(), "Name") << key;
    EXPECT_EQ(d->LeftIcons().IconOrNil(0)->Border(), 3) << key;
  }
}

// --- The cell grid ---

TEST_F(GridTest, RowsKeepTheirCellsWhenRowsComeAndGo) {
  auto* g = Grid(300, 100, {100, 100});
  g->AutoCreateCells = true;
  g->SetRowCount(5);
  g->ClearCells();
  std::vector<TGridCell*> cells;
  for (int32_t r = 0; r < 5; ++r) cells.push_back(g->GetCell(TPoint{0, r}));
  // A negative count removes rows: rows 1 and 2 go, and rows 3 and 4 move up to 1 and 2 with their
  // cell objects.
  g->RowsInserted(1, -2);
  EXPECT_EQ(g->GetCell(TPoint{0, 0}), cells[0]);
  EXPECT_EQ(g->GetCell(TPoint{0, 1}), cells[3]);
  EXPECT_EQ(g->GetCell(TPoint{0, 2}), cells[4]);
  EXPECT_EQ(g->GetRow(1).Index, 1);
  // A moved cell must learn its new row, or its own coordinates would no longer match its place in
  // the grid.
  EXPECT_EQ(cells[4]->Coord, (TPoint{0, 2}));
  ASSERT_NE(g->GetCell(TPoint{0, 4}), nullptr) << "RowCount stays: fresh rows at the end";
  // cells[4] still lives in row 2, so a new cell cannot share its address and comparing the
  // pointers is meaningful.
  EXPECT_NE(g->GetCell(TPoint{0, 4}), cells[4]);
  EXPECT_EQ(g->GetCell(TPoint{0, 4})->Coord, (TPoint{0, 4}));

  // Shrinks before the setting changes, so that rows 3 and 4 are made anew under it; rows that
  // already exist would prove nothing.
  g->SetRowCount(3);
  g->AutoCreateCells = false;
  g->SetRowCount(5);
  EXPECT_EQ(g->GetCell(TPoint{1, 4}), nullptr);
  g->SetRowCount(3);
  g->AutoCreateCells = true;
  g->SetRowCount(5);
  for (int32_t r = 3; r < 5; ++r) {
    for (int32_t c = 0; c < 2; ++c) {
      ASSERT_NE(g->GetCell(TPoint{c, r}), nullptr);
      EXPECT_EQ(g->GetCell(TPoint{c, r})->Coord, (TPoint{c, r}));
      EXPECT_EQ(g->GetCell(TPoint{c, r})->Grid(), g);
    }
  }
  // Row access outside the range throws, while asking for a cell in a missing column gives null.
  EXPECT_THROW(g->RowsInserted(9, 2), EListError);
  EXPECT_THROW(g->GetRow(5), EListError);
  EXPECT_EQ(g->GetCell(TPoint{2, 0}), nullptr);
  // A focus position outside the grid is allowed and simply means that no cell is focused.
  g->SetFocusedCell(TPoint{-3, -1});
  EXPECT_EQ(g->GetFocusedCell(), nullptr);

  // A row's slot holds one cell: another put there frees the first.
  TGridRow& row = g->GetRow(0);
  // The row takes over the new cell and gives it its coordinates; the caller must not delete it.
  row.SetCell(1, new TGridCell());
  EXPECT_EQ(g->GetCell(TPoint{1, 0})->Coord, (TPoint{1, 0}));
  // A slot past the row's columns gives null, not an error.
  EXPECT_EQ(CellAt(&row, 7), nullptr);
}

TEST_F(GridTest, InsertedRowsMoveThePaintedRowsAndKeepTheFocus) {
  auto* g = Grid(300, 140, {100, 100});
  g->AutoCreateCells = true;
  g->SetRowCount(6);
  // Each row gets a grey of its own, so a moved row can be recognised. Row 3 has 3 * 20 + 40 = 100
  // in every channel.
  for (int32_t r = 0; r < 6; ++r) g->GetCell(TPoint{1, r})->SetColor(0x010101 * static_cast<TColor>(r * 20 + 40));
  g->SetFocusedCell(TPoint{0, 0});
  Pump();
  // Five pixels into row 3, away from the row lines.
  const TColor row3 = Px(*g, 150, 20 + 3 * 20 + 5);
  g->SetFocusedCell(TPoint{1, 1});
  // Only the scroll is looked at: the repaint of the rows is held back.
  g->LockUpdate(true, false);
  g->LockUpdate(false, false);
  // The qualified call runs only the base grid's part, which moves what is painted, and not the
  // cell grid's override.
  g->TZnCustomGrid2::RowsInserted(3, 2);
  // Row 3 now shows two rows lower, at y = 125. At reads the pixel as it is; Px would repaint and
  // overwrite the moved rows.
  EXPECT_EQ(At(g->ClientPanel(), 150, 20 + 5 * 20 + 5), row3);
  // The focused row 1 lies above the insertion at row 3, so it keeps its number.
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 1}));
}

TEST_F(GridTest, CellValuesShareTheHeightAndShowTheirColours) {
  auto* g = Grid(300, 200, {100, 100});
  g->SetRowHeight(42);  // 41 pixels inside the lines
  g->AutoCreateCells = true;
  g->ClearCells();
  g->SetFocusedCell(TPoint{-1, -1});
  TGridCell* cell = g->GetCell(TPoint{1, 0});
  std::vector<TRect> bands;
  cell->OnDraw = nullptr;
  // Asking for a value creates it when it is missing, so these two calls alone give the cell its
  // two values.
  cell->GetValue(0);
  cell->GetValue(1);
  EXPECT_EQ(cell->GetValueCount(), 2);
  cell->SetColor(0x406080);
  EXPECT_EQ(Px(*g, 150, 25), 0x406080u) << "an unfocused cell is filled";

  // Two values of a 41-pixel cell: bands of 20 and 21 pixels, each with its own buttons
  // ending at the cell's right edge (199): [159, 179) and [179, 199) above, [157, 178)
  // and [178, 199) below.
  cell->SetButtonCount(2);
  // Buttons are squares as high as their band, counted back from 199: 199 - 2 * 20 = 159 above and
  // 199 - 2 * 21 = 157 below. x = 158 therefore lies outside the upper buttons but inside the
  // lower ones.
  EXPECT_EQ(Px(*g, 158, 30), 0x406080u) << "left of the upper band's buttons";
  EXPECT_EQ(Px(*g, 158, 50), 0xE0E0E0u) << "inside the lower band's first button";
  EXPECT_EQ(Px(*g, 161, 30), 0xE0E0E0u) << "inside the upper band's first button";
  EXPECT_EQ(Px(*g, 150, 39), 0x406080u) << "the upper band ends at 40";
  Dump(g->ClientPanel(), "grid2-cellbands");

  // The hit zones are the full row's squares: [60, 80) and [80, 100) in a 100 x 20 cell.
  g->SetRowHeight(20);
  // Button rectangles are relative to the cell: two 20-pixel squares at the end of 100 pixels
  // start at 60 and 80.
  EXPECT_EQ(cell->GetButton(0).GetRect(), (TRect{60, 0, 80, 20}));
  EXPECT_EQ(cell->GetButton(1).GetRect(), (TRect{80, 0, 100, 20}));
  // This one is in client panel coordinates: the cell from 100 to 200 less the 40 pixels of its
  // buttons.
  EXPECT_EQ(cell->GetContentRect(), (TRect{100, 20, 160, 40}));
  cell->SetButtonCount(0);

  // A focused cell with a colour: the halved colour in state 2 over the mark; without
  // one the grid's mark.
  g->SetFocus();
  g->SetFocusedCell(TPoint{1, 0});
  // Each channel is halved: 0x40, 0x60 and 0x80 become 0x20, 0x30 and 0x40.
  EXPECT_EQ(Px(*g, 150, 25), 0x203040u);
  // Colour 0 stands for no colour, not black, so the grid's mark shows again.
  cell->SetColor(0);
  EXPECT_EQ(Px(*g, 150, 25), kMark);
}

TEST_F(GridTest, CellButtonsClickOnceAndForgetPresses) {
  auto* g = Grid(300, 100, {100, 100});
  g->AutoCreateCells = true;
  g->ClearCells();
  TGridCell* cell = g->GetCell(TPoint{1, 0});
  cell->SetButtonCount(2);
  std::vector<std::string> seen;
  TGCButton& b0 = cell->GetButton(0);
  TGCButton& b1 = cell->GetButton(1);
  b0.OnClick = [&](TGCButton&) { seen.push_back("click"); };
  TZnAction action;
  // The target is read while the action runs, which shows that the action can tell which button
  // started it.
  action.OnExecute = [&](TObject*) { seen.push_back(action.Target == &b0 ? "action for b0" : "action"); };
  b0.SetAction(&action);
  EXPECT_EQ(b0.Action(), &action);
  Pump();
  // Cell 1 spans [100, 200) of the client panel; its buttons [160, 180) and [180, 200).
  Mouse(0, *g, 165, 30);
  EXPECT_TRUE(b0.Pressed());
  Mouse(2, *g, 165, 30);
  // The button's own handler runs before its action, and each of them once.
  EXPECT_EQ(seen, (std::vector<std::string>{"click", "action for b0"}));
  EXPECT_FALSE(b0.Pressed());

  seen.clear();
  // A click needs press and release on the same button: pressed at 165 on the first and released
  // at 185 on the second, neither fires.
  Mouse(0, *g, 165, 30);
  Mouse(2, *g, 185, 30);
  EXPECT_TRUE(seen.empty()) << "released over the other button";
  EXPECT_FALSE(b0.Pressed()) << "every button-up clears the pressed state";
  EXPECT_FALSE(b1.Pressed());

  Mouse(0, *g, 185, 30);
  EXPECT_TRUE(b1.Pressed());
  // The point lies below the grid; the release must still reach it, or the button would stay
  // pressed.
  Backend().QueueMouseUp(ScreenOf(Root(), 295, 195));
  Pump();
  EXPECT_FALSE(b1.Pressed()) << "a release outside the grid";
  EXPECT_TRUE(seen.empty());

  // A button's link takes only TGCButton clients.
  TZnAction other;
  // The link refuses the wrong client in its constructor, so no half-made link is left.
  EXPECT_THROW(TGCButtonActionLink link(&other), EInvalidCast);
  // Fewer buttons free the ones cut off.
  cell->SetButtonCount(1);
  // The reference b1 is dead from here on, so the button is looked up again through ButtonOrNil.
  EXPECT_EQ(cell->GetButtonCount(), 1);
  EXPECT_EQ(cell->ButtonOrNil(1), nullptr);
}

TEST_F(GridTest, AFontChangeDropsTheLayoutsOfTheCellTexts) {
  auto* g = Grid(300, 100, {100, 100});
  g->AutoCreateCells = true;
  g->ClearCells();
  // The second value of a cell is used, so the font change has to reach more than the first one.
  TZnTextContainer& text = g->GetCell(TPoint{1, 1})->GetValue(1).GetText();
  text.SetText("some text");
  TPixelSurface surface = MakeSurface(50, 50, 0xFFFFFF);
  TCanvas canvas(surface);
  // Laying out lines needs a canvas to measure with, so it is bracketed by BeginDraw and EndDraw.
  text.BeginDraw(canvas);
  text.LayoutLines(100, text.TextStyle());
  text.EndDraw();
  // Makes sure that there is a layout to drop; otherwise the null check after the font change
  // would prove nothing.
  ASSERT_NE(text.Lines(), nullptr);
  g->Font().SetSize(14);
  Pump();
  EXPECT_EQ(text.Lines(), nullptr);
  EXPECT_EQ(text.Font()->Size(), 14);
}

TEST_F(GridTest, ACutTextShowsAsTheHintAtTheCellCorner) {
  auto* g = Grid(300, 100, {100, 100});
  g->AutoCreateCells = true;
  g->ClearCells();
  g->SetFocusedCell(TPoint{-1, -1});
  // Two words of 60 letters each are far wider than the 100-pixel cell, and the blank between them
  // is the only place to break.
  const std::string longText(60, 'x');
  g->GetCell(TPoint{1, 0})->GetText().SetText(longText + " " + longText);
  g->GetCell(TPoint{1, 1})->GetText().SetText("ok");
  g->Column(1)->Caption().SetText("Column");
  // Called only for the repaint, so that the cells have drawn their texts before TextCut is read.
  Px(*g, 0, 0);
  Dump(g->ClientPanel(), "grid2-texts");
  EXPECT_TRUE(g->GetCell(TPoint{1, 0})->TextCut);
  EXPECT_FALSE(g->GetCell(TPoint{1, 1})->TextCut);
  Mouse(3, *g, 150, 30);
  EXPECT_EQ(g->HintCell(), g->GetCell(TPoint{1, 0}));
  EXPECT_NE(HintWindow(), 0u);
  // The blank at which the hint wraps is replaced by the line break.
  EXPECT_EQ(HintText(), longText + "\r\n" + longText);
  EXPECT_EQ(g->ClientPanel().Hint(), HintText());
  // The hint's text starts at the cell's left edge, which is x = 100 in the client panel, not at
  // the mouse position of 150.
  EXPECT_EQ(GetWindowRect(HintWindow()).Left, ScreenOf(g->ClientPanel(), 100, 20).X);
  // y = 50 is in row 1, whose short text fits, so moving there must remove the hint.
  Mouse(3, *g, 150, 50);
  EXPECT_EQ(g->HintCell(), nullptr);
  EXPECT_EQ(HintWindow(), 0u);
  EXPECT_EQ(g->ClientPanel().Hint(), "");
}

TEST(HintWrapTest, BreaksAtBlanksAndHyphensKeepingLongWords) {
  struct TCase {
    std::string Text;
    size_t Width;
    std::string Expected;
  };
  // Widths count characters. "aaaa bbbb" fills 9 exactly and the blank at the break is dropped,
  // while a hyphen stays and counts: "aaaa-bbbb-" is 10. A word longer than the width is not split
  // and overruns its line.
  const std::vector<TCase> cases = {
      {"short", 10, "short"},
      {"aaaa bbbb cccc", 9, "aaaa bbbb\r\ncccc"},
      {"aaaa-bbbb-cccc", 10, "aaaa-bbbb-\r\ncccc"},
      {"abcdefghijklmnop qr", 5, "abcdefghijklmnop\r\nqr"},
      {"abcdefghijklmnop", 5, "abcdefghijklmnop"},
      {"", 5, ""},
      {"exactly10!", 10, "exactly10!"},
  };
  for (const TCase& c : cases) EXPECT_EQ(WrapHintText(c.Text, c.Width), c.Expected) << c.Text;
}

}  // namespace
}  // namespace zn::testing
