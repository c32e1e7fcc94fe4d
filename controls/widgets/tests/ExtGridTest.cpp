// The first grid and its cell grid on the headless backend with the standard skin:
// geometry, painting, the focused, hot and pressed cells, horizontal scrolling and the
// cell objects that move with the rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/widgets/ZnExtGrid.h"
#include "controls/widgets/tests/ExtCtrlsFixture.h"

namespace zn::testing {
namespace {

using namespace zn::ZnExtCtrls;

// The colour expected of the line in the last pixel column and the last pixel row of a cell.
constexpr TColor kGrey = 0x808080;

// Grids are built to an exact client size, so the tests can name pixels directly: the header takes
// y 0 .. 19 and row r starts at 20 + 20 * r. Px looks at a full repaint, while Shot shows what is
// on the panel already; the scrolling tests depend on that difference.
class ExtGridTest : public ExtCtrlsTest {
 protected:
  void SetUp() override {
    ExtCtrlsTest::SetUp();
    // Large enough to hold a grid of 300 pixels with its frame and bars.
    Root().SetBounds(0, 0, 700, 500);
    Pump();
  }

  // A grid of the class whose client panel is width x height (without a horizontal bar),
  // with columns of the widths.
  template <typename T = TZnCellGrid>
  T* Grid(int32_t width, int32_t height, const std::vector<int32_t>& columns) {
    auto* g = Make<T>(TRect{0, 0, 200, 200});
    g->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) g->Column(static_cast<int32_t>(i)).SetWidth(columns[i]);
    // The bars and the frame take what they take: the size is corrected until the
    // client panel has the size asked for.
    for (int32_t i = 0; i < 3; ++i) {
      Pump();
      // The difference between the wanted and the measured inner size is added to the grid: if 200
      // is wanted and a width of 200 leaves 180, the grid becomes 220 wide. A new size can show or
      // hide a bar, which changes the room again, hence the repeats, each after a Pump that lays
      // the grid out.
      const TRect inner = g->ClientPanel().GetInnerRect();
      g->SetBounds(0, 0, g->Width() + width - (inner.Right - inner.Left), g->Height() + height - (inner.Bottom - inner.Top));
    }
    Pump();
    return g;
  }
  TColor Px(TZnCustomGrid& g, int32_t x, int32_t y) {
    // Repaints the whole client panel before reading. Call it after taking the shots meant to show
    // what a scroll left, or they show the repaint instead.
    g.ClientPanel().Invalidate();
    Pump();
    return At(g.ClientPanel(), x, y);
  }
  // The colour a tool of the current skin fills the rectangle with in a state, at a point
  // (faces may run in gradients).
  static TColor ToolFace(uint8_t kind, TVisualState state, const TRect& rect, int32_t x, int32_t y) {
    TPixelSurface surface;
    // The surface reaches to the rectangle's right and bottom edge, so the rectangle keeps its
    // grid coordinates and a gradient gives the same colour at the same point.
    surface.Width = rect.Right;
    surface.Height = rect.Bottom;
    surface.Pixels.assign(static_cast<size_t>(rect.Right * rect.Bottom * 4), 0);
    TCanvas canvas(surface);
    PaintWithTool(kind, canvas, [&](TSkinToolCustom& tool) { tool.PaintBackground(rect, state); });
    return PixelAt(surface, x, y);
  }
  // The owner's part: the vertical bar moves the rows.
  static void FollowBar(TZnCustomGrid& g) {
    // The handler sees the old position in the bar and the new one in the argument. Going from 0
    // to 3 gives ScrollRows(-3), which moves the rows up by three.
    g.VertScroll().OnScroll = [&g](TObject*, uint8_t, int32_t& position) {
      g.ScrollRows(g.VertScroll().Position() - position);
    };
  }
  static std::string Texts(TZnCellGrid& g, int32_t column) {
    std::string s;
    // Adds the text of each row, or a dot for a cell without one, and an exclamation mark if the
    // cell does not know its own place. A clean result such as \"..ab\" thus checks texts and
    // positions together.
    for (int32_t r = 0; r < g.RowCount(); ++r) {
      TGridCell* cell = g.GetCell(column, r);
      s += cell->HasText() ? cell->Text().Text() : ".";
      s += cell->Position() == TPoint{column, r} ? "" : "!";
    }
    return s;
  }
};

TEST_F(ExtGridTest, ANewGridAndItsCellGeometry) {
  auto* g = Grid<TZnCustomGrid>(200, 205, {50, 100, 100});
  EXPECT_EQ(g->RowHeight(), 20);
  EXPECT_EQ(g->RowCount(), 20);
  EXPECT_TRUE(g->FixedColumn());
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 0}));
  EXPECT_EQ(g->HotCell(), kNoCell);
  EXPECT_EQ(g->Font().Name(), "Tahoma");
  EXPECT_EQ(g->HorizScroll().LineStep, 10);
  EXPECT_EQ(g->ClientPanel().Color(), 0xFFFFFFu);
  // The header takes 20 of the 205 pixels; the remaining 185 hold nine whole rows of 20.
  EXPECT_EQ(g->VisibleRowCount(), 9);

  // 250 pixels of columns in 200: the bar shows, over the total, a page of the width.
  ASSERT_TRUE(g->HorizScroll().Visible());
  EXPECT_EQ(g->HorizScroll().Max(), 250);
  EXPECT_EQ(g->HorizScroll().PageSize(), 200);
  g->HorizScroll().SetPosition(30);
  Pump();
  struct Case {
    int32_t column, row;
    TRect rect;
  };
  // Scrolled by 30, column 1 starts at 50 - 30 = 20 and runs partly under the fixed column, and
  // column 2 runs to 220, past the panel's 200: rectangles are not clipped. Row -1 is the header,
  // and a column that does not exist gives an empty rectangle.
  for (const Case& c : std::vector<Case>{{0, 0, {0, 20, 50, 40}},
                                         {1, 0, {20, 20, 120, 40}},
                                         {2, 2, {120, 60, 220, 80}},
                                         {0, -1, {0, 0, 50, 20}},
                                         {3, 0, {0, 0, 0, 0}}})
    EXPECT_EQ(g->CellRect(c.column, c.row), c.rect) << c.column << "," << c.row;
  // At x = 25 the fixed column and the scrolled column 1 overlap; the fixed one lies on top and
  // has to win.
  EXPECT_EQ(g->CellAt(TPoint{25, 45}), (TPoint{0, 1}));
  EXPECT_EQ(g->CellAt(TPoint{25, 5}), (TPoint{0, -1}));
  EXPECT_EQ(g->CellAt(TPoint{60, 45}), (TPoint{1, 1}));
  EXPECT_EQ(g->CellAt(TPoint{230, 45}), kNoCell) << "right of the last column";
  const TPoint middle = g->GetCenter();
  // Cell (1, 1) covers 20 .. 120 by 40 .. 60, so its middle is (70, 50) within the client panel;
  // GetCenter adds the panel's own offset.
  g->CenterCell = TPoint{1, 1};
  EXPECT_EQ(g->GetCenter(), (TPoint{g->ClientPanel().Left() + 70, g->ClientPanel().Top() + 50}));
  g->CenterCell = kNoCell;
  EXPECT_EQ(g->GetCenter(), middle);

  // Without fixing the first column scrolls as well.
  g->SetFixedColumn(false);
  EXPECT_EQ(g->CellRect(0, 0), (TRect{-30, 20, 20, 40}));

  // Room for every column: no bar.
  auto* wide = Grid<TZnCustomGrid>(300, 100, {50, 100, 100});
  EXPECT_FALSE(wide->HorizScroll().Visible());
}

TEST_F(ExtGridTest, LinesFixedCellsAndTheFocusedCellArePainted) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100, 100});
  g->VertScroll().SetMax(100);
  // The cell is 50 x 20 at y = 20, but its last pixel column and row are lines, so the face is
  // painted into 0 .. 49 by 20 .. 39.
  const TColor button = ToolFace(skButton, 0, TRect{0, 20, 49, 39}, 20, 30);
  EXPECT_EQ(Px(*g, 49, 30), kGrey) << "the right pixel column of a cell";
  EXPECT_EQ(Px(*g, 149, 30), kGrey);
  EXPECT_EQ(Px(*g, 120, 39), kGrey) << "the last pixel row of a row";
  EXPECT_EQ(Px(*g, 120, 59), kGrey);
  EXPECT_EQ(Px(*g, 20, 30), button) << "a fixed cell has the button face";
  EXPECT_EQ(Px(*g, 180, 50), 0xFFFFFFu) << "a plain cell is not filled";
  EXPECT_EQ(Px(*g, 260, 30), 0xFFFFFFu) << "right of the columns";

  // The focused cell: state 2 with the focus, 1 without.
  EXPECT_EQ(Px(*g, 100, 30), ToolFace(skItem, 1, TRect{50, 20, 149, 39}, 100, 30));
  // The cell at (1, 0) is focused from the start; what changes here is the grid's own focus, and
  // with it the state passed to the skin.
  Focus(*g);
  EXPECT_EQ(Px(*g, 100, 30), ToolFace(skItem, 2, TRect{50, 20, 149, 39}, 100, 30));
  Dump(g->ClientPanel(), "extgrid-focused");

  // The pointer on a fixed cell makes it hot; on a plain cell it is none.
  MoveTo(g->ClientPanel(), 20, 50);
  EXPECT_EQ(g->HotCell(), (TPoint{0, 1}));
  EXPECT_EQ(Px(*g, 20, 50), ToolFace(skButton, vsHot, TRect{0, 40, 49, 59}, 20, 50));
  // Only the cell under the pointer turns hot; the fixed cell one row above keeps its plain face.
  EXPECT_EQ(Px(*g, 20, 30), button);
  MoveTo(g->ClientPanel(), 120, 50);
  EXPECT_EQ(g->HotCell(), kNoCell);
  EXPECT_EQ(Px(*g, 20, 50), ToolFace(skButton, 0, TRect{0, 40, 49, 59}, 20, 50));
  MoveTo(g->ClientPanel(), 120, 10);
  EXPECT_EQ(g->HotCell(), (TPoint{1, -1})) << "a header cell is hot too";
}

TEST_F(ExtGridTest, ScrollingMovesEveryColumnButTheFrozenOne) {
  auto* g = Grid<TZnCellGrid>(200, 100, {50, 100, 100});
  g->VertScroll().SetMax(100);
  g->Column(0).Caption().SetText("#");
  g->Column(1).Caption().SetText("Name");
  // The focused cell has a filled face, which gives column 2 a colour that can be followed through
  // the scroll.
  g->SetFocusedCell(TPoint{2, 0});
  Pump();
  // Point 160 lies in column 2, which spans 150 .. 249 before the scroll. Point 105, checked
  // afterwards, was at 155 in the same cell and the same pixel row.
  const TColor mark = Px(*g, 160, 30);
  ASSERT_NE(mark, 0xFFFFFFu);
  const TPixelSurface before = Shot(g->ClientPanel());
  // 250 pixels of columns in a width of 200 make 50 the furthest position.
  g->HorizScroll().SetPosition(50);
  Pump();
  // Taken before Px is called again, so it holds what the scroll itself left on the panel.
  const TPixelSurface after = Shot(g->ClientPanel());
  for (int32_t y = 0; y < 100; y += 3)
    for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(PixelAt(after, x, y), PixelAt(before, x, y)) << x << "," << y;
  // The focused cell of column 2 moved 50 pixels left, from 150 .. 249 to 100 .. 199;
  // column 1 slid under the frozen column.
  EXPECT_EQ(PixelAt(after, 105, 30), mark);
  // Column 2's right line moves from 249 to 199, the last visible pixel column.
  EXPECT_EQ(PixelAt(after, 199, 30), kGrey) << "its right line came into view";
  EXPECT_EQ(PixelAt(after, 99, 30), kGrey) << "column 1's right line";
  // What a scroll leaves must be what a full repaint paints.
  EXPECT_EQ(Px(*g, 105, 30), mark);
  // Px has just repainted the whole panel. Any difference from the earlier shot would be pixels
  // the scroll left stale.
  const TPixelSurface repainted = Shot(g->ClientPanel());
  for (int32_t y = 0; y < 100; y += 3)
    for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(PixelAt(after, x, y), PixelAt(repainted, x, y)) << x << "," << y;
  Dump(g->ClientPanel(), "extgrid-scrolled");
}

TEST_F(ExtGridTest, TheMouseAndTheKeysNeverFocusTheFirstColumn) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100, 100});
  // The row count of 5 and the bar's page of 4 differ on purpose, so the positions below tell
  // which of them each path uses.
  g->SetRowCount(5);
  g->VertScroll().SetMax(30);
  g->VertScroll().SetPageSize(4);
  FollowBar(*g);
  Focus(*g);
  // The point lies in column 1, 50 .. 149, and in row (50 - 20) / 20 = 1.
  Click(g->ClientPanel(), 100, 50);
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 1}));
  Click(g->ClientPanel(), 20, 70);
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 1})) << "a click on column 0 leaves the focus";
  Key(VK_LEFT);
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 1})) << "Left stops at column 1";
  Key(VK_RIGHT);
  Key(VK_RIGHT);
  EXPECT_EQ(g->FocusedCell(), (TPoint{2, 1})) << "Right stops at the last column";
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(g->FocusedCell(), (TPoint{2, 0}));

  // Down runs to the bar's Max - 1 and keeps the row in view by the bar's page.
  g->SetFocusedCell(TPoint{2, 27});
  // Row 27 becomes the last of five rows: 27 - 5 + 1 = 23.
  EXPECT_EQ(g->VertScroll().Position(), 23) << "RowCount is the page of SetFocusedCell";
  Key(VK_DOWN);
  Key(VK_DOWN);
  // The first two presses reach row 29, which is Max - 1, and the third has nowhere to go. With
  // the bar's page of 4 the position becomes 29 - 4 + 1 = 26, which puts the row on screen row 3.
  Key(VK_DOWN);
  EXPECT_EQ(g->FocusedCell(), (TPoint{2, 29}));
  EXPECT_EQ(g->VertScroll().Position(), 26);
  EXPECT_EQ(g->DataToScreen(g->FocusedCell()), (TPoint{2, 3}));
  g->SetFocusedCell(TPoint{1, 500});
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 29})) << "rows past the bar's range are clamped";

  // A click selects the data row under the screen row.
  Click(g->ClientPanel(), 100, 30);
  // The click hits screen row 0, and with the bar at 26 that is data row 26.
  EXPECT_EQ(g->FocusedCell(), (TPoint{1, 26}));
}

TEST_F(ExtGridTest, AHeaderPressedAndReleasedOverAnotherIsReleased) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100, 100});
  TZnImageContainer& icon = g->Column(1).LeftIcons().Add();
  EXPECT_EQ(icon.Style(), 9u);
  Down(g->ClientPanel(), 100, 10);
  EXPECT_TRUE(g->Column(1).Pressed());
  EXPECT_NE(g->Column(1).Caption().TextStyle() & tsActive, 0u);
  // Pressing adds the 0x40 bit to the icon's style and keeps the rest; the release has to take it
  // away again.
  EXPECT_EQ(icon.Style(), 9u | 0x40u);
  Backend().QueueMouseMove(ScreenOf(g->ClientPanel(), 200, 10), 1);
  Pump();
  // The pressed cell follows the pointer to column 2, while column 1 is the one that was set to
  // pressed. The release has to clear both, or column 1 would stay down.
  EXPECT_EQ(g->PressedCell(), (TPoint{2, -1}));
  Up(g->ClientPanel(), 200, 10);
  EXPECT_FALSE(g->Column(1).Pressed());
  EXPECT_FALSE(g->Column(2).Pressed());
  EXPECT_EQ(g->Column(1).Caption().TextStyle() & tsActive, 0u);
  EXPECT_EQ(icon.Style(), 9u);
  EXPECT_EQ(g->PressedCell(), kNoCell);
}

TEST_F(ExtGridTest, ScrollRowsMovesThePixelsOfTheRowsAreaOnly) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100, 100});
  g->VertScroll().SetMax(100);
  g->SetRowCount(4);
  // Puts a filled face into row 0, so the pixel comparison covers more than texts and lines.
  g->SetFocusedCell(TPoint{2, 0});
  g->Column(1).Caption().SetText("Name");
  // Row r gets r + 1 letters, so a row that landed in the wrong place would differ.
  for (int32_t r = 0; r < 4; ++r) g->GetCell(1, r)->Text().SetText(std::string(static_cast<size_t>(r + 1), 'W'));
  Px(*g, 0, 0);
  const TPixelSurface before = Shot(g->ClientPanel());
  // A positive count moves the rows down. The pixels of y 20 .. 79 reappear 20 lower, at 40 .. 99,
  // the bottom one of the four rows drops out, and the header stays.
  g->ScrollRows(1);
  Pump();
  const TPixelSurface after = Shot(g->ClientPanel());
  for (int32_t x = 0; x < 300; ++x) {
    for (int32_t y = 0; y < 20; ++y) ASSERT_EQ(PixelAt(after, x, y), PixelAt(before, x, y)) << "header " << x << "," << y;
    for (int32_t y = 20; y < 80; ++y)
      ASSERT_EQ(PixelAt(after, x, y + 20), PixelAt(before, x, y)) << "row pixels " << x << "," << y;
  }
  // The row that came into view is painted as its fresh, empty cells are.
  EXPECT_EQ(PixelAt(after, 120, 30), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(after, 149, 30), kGrey);
}

TEST_F(ExtGridTest, ScrollRowsKeepsTheCellsOfTheRowsThatStay) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100});
  ASSERT_EQ(g->RowCount(), 20);
  for (int32_t r = 0; r < 20; ++r) {
    // Rows 0 .. 19 get the letters a .. t and the tags 1 .. 20, so each row can be recognised
    // after it moves.
    g->GetCell(1, r)->Text().SetText(std::string(1, static_cast<char>('a' + r)));
    g->SetRowTag(r, r + 1);
  }
  TGridCell* kept = g->GetCell(1, 0);
  g->ScrollRows(3);
  // Three fresh rows come in at the top, and r, s and t drop out at the bottom.
  EXPECT_EQ(Texts(*g, 1), "...abcdefghijklmnopq");
  EXPECT_EQ(Texts(*g, 0), "....................");
  // The very same object moves with its row, so a pointer to a cell stays good while the row is
  // kept, but its position changes.
  EXPECT_EQ(g->GetCell(1, 3), kept);
  std::vector<int32_t> tags;
  for (int32_t r = 0; r < 20; ++r) tags.push_back(g->GetRowTag(r));
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));

  g->ScrollRows(-2);
  // Two of the three empty rows leave at the top and two new ones come in at the bottom. Rows r, s
  // and t do not return: once scrolled out, their contents are gone.
  EXPECT_EQ(Texts(*g, 1), ".abcdefghijklmnopq..");
  EXPECT_EQ(g->GetRowTag(0), 0);
  EXPECT_EQ(g->GetRowTag(1), 1);
  EXPECT_EQ(g->GetRowTag(19), 0);

  // More than the 20 rows there are, so none is kept, and the tags are cleared along with the
  // cells.
  g->ScrollRows(-25);
  EXPECT_EQ(Texts(*g, 1), "....................");
  for (int32_t r = 0; r < 20; ++r) EXPECT_EQ(g->GetRowTag(r), 0);
}

TEST_F(ExtGridTest, EveryRowHasACellPerColumnAfterEveryCountChange) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100});
  struct Step {
    int32_t rows, columns;
  };
  // The rows change before the columns. The steps grow and shrink both and pass through zero of
  // each, where cells for a later count could easily be missed.
  for (const Step s : std::vector<Step>{{5, 2}, {5, 4}, {8, 4}, {3, 1}, {0, 3}, {4, 0}, {6, 3}}) {
    g->SetRowCount(s.rows);
    g->SetColumnCount(s.columns);
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.columns; ++c) {
        TGridCell* cell = g->GetCell(c, r);
        ASSERT_NE(cell, nullptr) << s.rows << "x" << s.columns << " at " << c << "," << r;
        EXPECT_EQ(cell->Position(), (TPoint{c, r}));
      }
    EXPECT_EQ(g->GetCell(s.columns, 0), nullptr);
    EXPECT_EQ(g->GetCell(0, s.rows), nullptr);
    EXPECT_EQ(g->GetCell(-1, 0), nullptr);
    EXPECT_EQ(g->GetCell(0, -1), nullptr);
    // Reading a tag past the end gives 0, while writing one below throws.
    EXPECT_EQ(g->GetRowTag(s.rows), 0);
  }
  // The last step left 6 rows, so index 6 is the first one past the end.
  EXPECT_THROW(g->SetRowTag(6, 1), EListError);
}

TEST_F(ExtGridTest, AutoFitWidensColumnsToTheirTextsButNeverNarrows) {
  auto* g = Grid<TZnCellGrid>(300, 100, {30, 30, 300});
  g->SetRowCount(3);
  const std::string longText = "a rather long text of a cell";
  for (int32_t c = 0; c < 3; ++c) g->GetCell(c, 1)->Text().SetText(longText);
  TGridCell& cell = *g->GetCell(1, 1);
  TPixelSurface surface;
  // One pixel is enough, because the canvas is only needed for measuring.
  surface.Width = 1;
  surface.Height = 1;
  surface.Pixels.assign(4, 0xFF);
  TCanvas canvas(surface);
  // Measures the text on its own, with the grid's font and borders of 4 pixels left and right, to
  // get a width that does not come from the cell's own calculation.
  TZnTextContainer plain;
  plain.SetFont(new TZnFont(g->Font().Value()));
  plain.FontOwned = true;
  plain.SetBorders(TRect{4, 0, 4, 0});
  plain.SetText(longText);
  const int32_t natural = plain.GetPreferredSize(canvas, TRect{0, 0, 30, 20}).cx;
  ASSERT_GT(natural, 30);
  // The extra pixel makes up for the line in the last pixel column, so the body of the cell is as
  // wide as the text needs.
  EXPECT_EQ(cell.TextWidth(), natural + 1);
  EXPECT_EQ(cell.Text().TextStyle(), tsVertAlignCenter | tsEllipsis) << "the style comes back";
  EXPECT_EQ(g->GetCell(1, 0)->TextWidth(), 0);

  g->AutoFitColumns();
  // Column 0 holds the same long text and is only 30 wide, so it would have grown if it were
  // included.
  EXPECT_EQ(g->Column(0).Width(), 30) << "column 0 is left alone";
  EXPECT_EQ(g->Column(1).Width(), natural + 1);
  EXPECT_EQ(g->Column(2).Width(), 300) << "never narrower";
  g->SetRowCount(0);
  // With no rows there is no text to measure, and the column's present width is the answer.
  EXPECT_EQ(g->ColumnFitWidth(2), 300);
}

TEST_F(ExtGridTest, CellsPaintPictureAndTextWhiteOnTheFocusedCell) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 120, 120});
  g->VertScroll().SetMax(100);
  g->SetRowCount(3);
  for (int32_t c = 1; c < 3; ++c) g->GetCell(c, 0)->Text().SetText("WWWWWW");
  g->SetFocusedCell(TPoint{1, 0});
  Focus(*g);
  g->ClientPanel().Invalidate();
  Pump();
  const TPixelSurface shot = Shot(g->ClientPanel());
  Dump(g->ClientPanel(), "extgrid-texts");
  // Pixels whose every channel is above 0xF0 (light) or below 0x30 (dark).
  auto count = [&](int32_t left, bool light) {
    int32_t n = 0;
    // Rows 21 .. 38 stay inside the first row, and the 110 pixels stay inside a column of 120, so
    // no grey line is counted.
    for (int32_t y = 21; y < 39; ++y)
      for (int32_t x = left; x < left + 110; ++x) {
        const TColor c = PixelAt(shot, x, y);
        bool all = true;
        for (int shift = 0; shift < 24; shift += 8) {
          // The shift is done before the mask, so this takes one channel at a time.
          const uint32_t v = c >> shift & 0xFF;
          all = all && (light ? v > 0xF0 : v < 0x30);
        }
        n += all ? 1 : 0;
      }
    return n;
  };
  // More than a few pixels are asked for, not an exact number, since that depends on how the font
  // is drawn.
  EXPECT_GT(count(50, true), 10) << "the focused cell's text is white";
  EXPECT_EQ(count(50, false), 0);
  EXPECT_GT(count(170, false), 10) << "another cell's text is black";

  // A change of the grid's font reaches the texts of the cells and of the headers.
  g->Font().SetSize(14);
  EXPECT_EQ(g->GetCell(1, 0)->Text().Font()->Size(), 14);
  EXPECT_EQ(g->Column(1).Caption().Font()->Size(), 14);
}

TEST_F(ExtGridTest, APictureTakesTheCellOrTheRoomItNeedsBesideTheText) {
  auto* g = Grid<TZnCellGrid>(300, 100, {50, 100, 100});
  g->SetRowCount(2);
  // Moves the focused cell away from (1, 0), whose filled face would otherwise lie behind the
  // picture and spoil the comparison with a white background.
  g->SetFocusedCell(TPoint{2, 1});
  // Column 1 in row 0 without its line pixels: 99 x 19.
  const TRect body{50, 20, 149, 39};
  TGridCell& cell = *g->GetCell(1, 0);
  cell.Image().SetImageName("res>ctl_checkbox#1");
  ASSERT_TRUE(cell.HasImage());
  EXPECT_EQ(cell.Image().Style(), 9u);
  EXPECT_EQ(cell.Image().Border(), 2);
  // What the picture alone paints into a rectangle of a white surface of the client's size.
  auto expected = [&](const TRect& rect) {
    TPixelSurface surface;
    surface.Width = 300;
    surface.Height = 100;
    // White like the client panel, since a plain cell is not filled and its background shows
    // through.
    surface.Pixels.assign(300 * 100 * 4, 0xFF);
    TCanvas canvas(surface);
    cell.Image().Paint(canvas, rect);
    return surface;
  };
  // Compares inside the rectangle only; the surface from expected has neither lines nor a header.
  auto same = [&](const TPixelSurface& shot, const TPixelSurface& want, const TRect& rect) {
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
      for (int32_t x = rect.Left; x < rect.Right; ++x)
        if (PixelAt(shot, x, y) != PixelAt(want, x, y)) return false;
    return true;
  };
  Px(*g, 0, 0);
  EXPECT_TRUE(same(Shot(g->ClientPanel()), expected(body), body)) << "without a text the whole cell";

  cell.Text().SetText("WWWW");
  const int32_t w = cell.Image().MeasureSize(0, body.Bottom - body.Top).cx;
  ASSERT_GT(w, 0);
  // Keeps the case meaningful: of the body's 99 pixels, at least 39 remain for the text.
  ASSERT_LT(w, 60);
  const TRect picture{body.Left, body.Top, body.Left + w, body.Bottom};
  Px(*g, 0, 0);
  const TPixelSurface shot = Shot(g->ClientPanel());
  Dump(g->ClientPanel(), "extgrid-picture");
  EXPECT_TRUE(same(shot, expected(picture), picture)) << "beside a text the room it needs";
  // Counts pure black pixels right of the picture only, so dark parts of the picture cannot pass
  // for text.
  int32_t dark = 0;
  for (int32_t y = body.Top; y < body.Bottom; ++y)
    for (int32_t x = picture.Right; x < body.Right; ++x) dark += PixelAt(shot, x, y) == clBlack ? 1 : 0;
  EXPECT_GT(dark, 0) << "the text right of the picture";
}

}  // namespace
}  // namespace zn::testing
