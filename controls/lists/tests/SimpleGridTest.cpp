// The simple grid: its defaults, fitted rows, the cell matrix and the picture cells drawn
// over the focus mark.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/lists/ZnSimpleGrid.h"

namespace zn::testing {
namespace {

using namespace zn::ZnSimpleGrid;

// Counts its drawings and its destruction.
class TCountingCell : public TSimpleCell {
 public:
  TCountingCell(int* draws, int* freed) : draws_(draws), freed_(freed) {}
  ~TCountingCell() override {
    // A null counter turns the counting of destruction off, which the cells outside the grid use.
    if (freed_ != nullptr) ++*freed_;
  }
  void Draw(const TGridCellPaint&) override { ++*draws_; }

 private:
  // Both counters belong to the test and are only borrowed here, so they must outlive the cell.
  int* draws_;
  int* freed_;
};

// The image fixture gives the system pictures' store.
class SimpleGridTest : public PanelTestOn<test::ImageTest> {
 protected:
  // A grid whose inner rectangle is width x height.
  TZnSimpleGrid* Grid(int32_t width, int32_t height) {
    auto* g = Make<TZnSimpleGrid>(TRect{0, 0, 100, 100});
    Pump();
    const TRect inner = g->GetInnerRect();
    // The space the frame takes is measured on a 100 x 100 grid and added to the wanted size. If
    // the inner width came out as 96, a request for 90 would set 90 + 100 - 96 = 94.
    g->SetBounds(0, 0, width + 100 - (inner.Right - inner.Left), height + 100 - (inner.Bottom - inner.Top));
    Pump();
    return g;
  }
};

TEST_F(SimpleGridTest, DefaultsAndFittedRows) {
  TZnSimpleGrid* g = Grid(90, 100);
  EXPECT_FALSE(g->HeaderVisible());
  EXPECT_EQ(g->FixedColumnCount(), 0);
  EXPECT_EQ(g->LayoutMode(), 1);
  EXPECT_TRUE(g->FitRows());
  EXPECT_EQ(g->RowCount(), 20);
  // 100 pixels shared by 20 rows.
  EXPECT_EQ(g->RowHeight(), 5);

  g->SetRowCount(3);
  EXPECT_EQ(g->RowHeight(), 5) << "fitted at the next resize only";
  // Growing by one pixel and shrinking back forces a resize yet ends at the inner height of 100,
  // so the fit gives 100 / 3 = 33, rounded down.
  g->SetBounds(g->Left(), g->Top(), g->Width(), g->Height() + 1);
  g->SetBounds(g->Left(), g->Top(), g->Width(), g->Height() - 1);
  Pump();
  EXPECT_EQ(g->RowHeight(), 33);

  // Without rows the height stays; more rows than pixels never give a zero height.
  g->SetRowCount(0);
  g->FitRowHeight();
  EXPECT_EQ(g->RowHeight(), 33);
  // 100 / 500 rounds down to 0, and the height is held at 1, so 100 of the 500 rows fit in view.
  g->SetRowCount(500);
  g->FitRowHeight();
  EXPECT_EQ(g->RowHeight(), 1);
  EXPECT_EQ(g->GetVisibleRowCount(), 100);

  // Columns share the width.
  g->SetColumnCount(3);
  Pump();
  EXPECT_EQ(g->Column(0)->Width() + g->Column(1)->Width() + g->Column(2)->Width(), 90);
}

TEST_F(SimpleGridTest, TheMatrixOwnsItsCellsAndPaintsOnlyThoseInTheGrid) {
  TZnSimpleGrid* g = Grid(90, 90);
  g->SetColumnCount(3);
  g->SetRowCount(3);
  g->FitRowHeight();
  int draws = 0;
  int freed = 0;
  g->SetCell(1, 1, std::make_unique<TCountingCell>(&draws, &freed));
  // Filling an occupied slot destroys its previous cell at once, before the grid itself goes.
  g->SetCell(1, 1, std::make_unique<TCountingCell>(&draws, &freed));
  EXPECT_EQ(freed, 1) << "the first cell of the slot is freed";
  int outsideDraws = 0;
  // Column 5 and row 7 lie beyond the 3 x 3 grid: the matrix stores such cells, but painting must
  // skip them.
  g->SetCell(5, 1, std::make_unique<TCountingCell>(&outsideDraws, nullptr));
  g->SetCell(0, 7, std::make_unique<TCountingCell>(&outsideDraws, nullptr));
  EXPECT_NE(g->GetCell(5, 1), nullptr) << "kept outside the columns";
  // Negative indexes, an empty slot inside the grid and a position beyond all stored cells each
  // give null.
  EXPECT_EQ(g->GetCell(-1, 1), nullptr);
  EXPECT_EQ(g->GetCell(1, -1), nullptr);
  EXPECT_EQ(g->GetCell(2, 2), nullptr);
  EXPECT_EQ(g->GetCell(9, 9), nullptr);
  g->ClientPanel().Invalidate();
  Pump();
  EXPECT_GT(draws, 0);
  EXPECT_EQ(outsideDraws, 0);
  g->SetFocusedCell(TPoint{1, 1});
  EXPECT_EQ(g->GetFocusedCell(), g->GetCell(1, 1));
  // Deleting the grid here lets the count be checked while the counters still exist: the replaced
  // cell plus the one still held make 2.
  delete g;
  EXPECT_EQ(freed, 2);
}

TEST_F(SimpleGridTest, TheAlignmentPickerDrawsItsPictureOverTheFocusMark) {
  TZnSimpleGrid* g = Grid(90, 90);
  g->SetColumnCount(3);
  g->SetRowCount(3);
  g->FitRowHeight();
  const std::vector<std::string> names = {"format-up-left", "format-up-center", "format-up-right",
                                          "format-left",    "format-center",    "format-right",
                                          "format-down-left", "format-down-center", "format-down-right"};
  // The names run row by row: index 4 lands in column 1, row 1 as "format-center", and the index
  // is kept as the cell's value.
  for (int32_t i = 0; i < 9; ++i) g->SetCell(i % 3, i / 3, std::make_unique<TIconCell>(names[static_cast<size_t>(i)], i));
  auto* centre = dynamic_cast<TIconCell*>(g->GetCell(1, 1));
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->Value, 4);
  EXPECT_EQ(centre->Image().ImageName(), "format-center");
  EXPECT_EQ(centre->Image().Border(), 1);
  g->SetFocusedCell(TPoint{1, 1});
  g->ClientPanel().Invalidate();
  Pump();
  const TPixelSurface shot = Shot(g->ClientPanel());
  // The mark fills the cell; the picture covers part of it.
  EXPECT_EQ(PixelAt(shot, 31, 31), 0xE06828u);
  bool pictureSeen = false;
  // Each cell is 30 pixels square, so the centre one spans 30 to 59 both ways. The scan stays two
  // pixels inside its edges and stops at the first pixel that differs from the mark.
  for (int32_t y = 32; y < 58 && !pictureSeen; ++y)
    for (int32_t x = 32; x < 58 && !pictureSeen; ++x) pictureSeen = PixelAt(shot, x, y) != 0xE06828u;
  // An empty image must leave the mark unbroken, so the check holds with or without a picture in
  // the store.
  EXPECT_EQ(pictureSeen, !centre->Image().IsEmpty());
  Dump(g->ClientPanel(), "simplegrid-picker");
}

}  // namespace
}  // namespace zn::testing
