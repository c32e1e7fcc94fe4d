// The pixels of the colour controls, and the drop-down grids of the alignment and colour
// tool-bar editors clicked as a user clicks them.
#include <gtest/gtest.h>

#include "controls/forms/tests/FormFixture.h"
#include "controls/platform/tests/PixelCheck.h"
#include "designer/properties/tests/PropFixture.h"

namespace zn::test {
namespace {

// Counts how often a change signal arrives; the tests below expect exactly one per click.
class TCount : public TObject {
 public:
  void Fired(TObject*, intptr_t) { ++count; }
  int count = 0;
};

class StdPaintTest : public zn::testing::StoredFormTest {
 protected:
  // Takes a new snapshot on each call, so x and y count from the control's own corner and a later
  // call sees later painting.
  TColor At(TWinControl& control, int32_t x, int32_t y) {
    return zn::testing::PixelAt(Backend().Snapshot(control.Handle()), x, y);
  }
  // Puts a tool control on the desktop at (10, 10) and shows it.
  void Place(TControl* control) {
    // ASSERT_NE leaves only Place when the cast fails, not the calling test. The size is kept and
    // only the position is set.
    auto* panel = dynamic_cast<TZnCustomPanel*>(control);
    ASSERT_NE(panel, nullptr);
    panel->SetParent(&Desktop());
    panel->SetBounds(10, 10, panel->Width(), panel->Height());
    panel->Show();
    Pump();
  }
};

// The outline sits 4 pixels in from each edge: left and top at 4, right at 50 - 1 - 4 = 45, bottom
// at 20 - 1 - 4 = 15. The fill therefore runs from (5, 5) to (44, 14).
TEST_F(StdPaintTest, ASwatchOutlinesItsColourFourPixelsIn) {
  TPixelSurface surface = zn::testing::MakeSurface(50, 20);
  {
    TCanvas canvas(surface);
    TColorValue swatch(0x0000FF);
    swatch.Paint(canvas, TRect{0, 0, 50, 20});
  }
  for (const TPoint& p : {TPoint{4, 4}, TPoint{45, 4}, TPoint{4, 15}, TPoint{45, 15}, TPoint{20, 4}})
    EXPECT_EQ(zn::testing::PixelAt(surface, p.X, p.Y), clBlack) << p.X << "," << p.Y;
  // A TColor keeps red in its lowest byte, so 0x0000FF is red and not blue.
  EXPECT_EQ(zn::testing::PixelAt(surface, 5, 5), 0x0000FFu);  // red
  EXPECT_EQ(zn::testing::PixelAt(surface, 44, 14), 0x0000FFu);
  EXPECT_EQ(zn::testing::PixelAt(surface, 3, 3), clWhite);
  EXPECT_EQ(zn::testing::PixelAt(surface, 46, 16), clWhite);
}

TEST_F(StdPaintTest, TheCurrentGridCellIsOutlinedBlackWhiteBlack) {
  TPixelSurface surface = zn::testing::MakeSurface(20, 20);
  {
    TCanvas canvas(surface);
    TColorCell cell(0x00FF00);
    ZnSimpleGrid::TGridCellPaint paint;
    paint.Canvas = &canvas;
    paint.Rect = TRect{0, 0, 20, 20};
    paint.Focused = true;
    cell.Draw(paint);
  }
  // Reading inwards along row 10 gives three rings, each one pixel wide, and the cell's own colour
  // from the fourth pixel on.
  EXPECT_EQ(zn::testing::PixelAt(surface, 0, 10), clBlack);
  EXPECT_EQ(zn::testing::PixelAt(surface, 1, 10), clWhite);
  EXPECT_EQ(zn::testing::PixelAt(surface, 2, 10), clBlack);
  EXPECT_EQ(zn::testing::PixelAt(surface, 3, 10), 0x00FF00u);
  EXPECT_EQ(zn::testing::PixelAt(surface, 19, 19), clBlack);
}

TEST_F(StdPaintTest, TheColourToolButtonFillsInsideAFourPixelMargin) {
  auto colour = TComPropCustom::CreateProp<TCPropColor>(kColourKey, "", "", "c");
  colour->SetValue(0x00FF00);
  auto tool = colour->NewToolBarEditor();
  tool->ShowValue();
  Place(tool->GetControl());
  TColorButton& button = static_cast<TColorTBEditor&>(*tool).Button();
  // The fill covers 4 to 25, which is 22 pixels; with 4 more on either side the button is 30 wide,
  // and (15, 15) in the later tests hits its middle.
  EXPECT_EQ(At(button, 4, 4), 0x00FF00u);
  EXPECT_EQ(At(button, 25, 25), 0x00FF00u);
  EXPECT_NE(At(button, 3, 3), 0x00FF00u);
  EXPECT_NE(At(button, 26, 26), 0x00FF00u);
}

TEST_F(StdPaintTest, AlignmentGridClickStoresThePositionAndClosesTheDropDown) {
  auto align = TComPropCustom::CreateProp<TCPropTextAlign>(kTextKey, "", "", "a");
  TCount counter;
  align->ChangeSignal().Connect(SignalMethod<&TCount::Fired>(&counter));
  auto tool = align->NewToolBarEditor();
  tool->ShowValue();
  auto& editor = static_cast<TTextAlignTBEditor&>(*tool);
  Place(tool->GetControl());
  Click(editor.Button(), 15, 15);
  TZnCtlPopupPanel& popup = editor.Button().Popup();
  ASSERT_TRUE(popup.Visible());
  EXPECT_EQ(popup.Width(), 100);
  EXPECT_EQ(popup.Height(), 100);
  // In thirds of the 100 by 100 popup, x = 50 falls in the middle column and y = 83 in the bottom
  // row, hence the focused cell (1, 2) checked below.
  Click(popup, 50, 83);
  EXPECT_FALSE(popup.Visible());
  EXPECT_EQ(align->Value, 20);
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(editor.Button().Image().ImageName(), "format-down-center");
  EXPECT_EQ(editor.Grid().FocusedCell().X, 1);
  EXPECT_EQ(editor.Grid().FocusedCell().Y, 2);
}

TEST_F(StdPaintTest, ColourGridClickTakesTheCellsColour) {
  auto colour = TComPropCustom::CreateProp<TCPropColor>(kColourKey, "", "", "c");
  TCount counter;
  colour->ChangeSignal().Connect(SignalMethod<&TCount::Fired>(&counter));
  auto tool = colour->NewToolBarEditor();
  tool->ShowValue();
  auto& editor = static_cast<TColorTBEditor&>(*tool);
  Place(tool->GetControl());
  Click(editor.Button(), 15, 15);
  TZnCtlPopupPanel& popup = editor.Button().Popup();
  ASSERT_TRUE(popup.Visible());
  EXPECT_EQ(editor.Grid().GetColumnCount(), 4);
  EXPECT_EQ(editor.Grid().RowCount(), 4);
  // The current colour (black) is the first cell.
  EXPECT_EQ(editor.Grid().FocusedCell().X, 0);
  EXPECT_EQ(editor.Grid().FocusedCell().Y, 0);
  // The cell of column 1, row 2: the palette's tenth colour.
  const TRect cell = editor.Grid().GetCellRect(TPoint{1, 2});
  const TPoint inGrid{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
  // The cell's rectangle is relative to the client panel while the click is relative to the grid,
  // so the panel's offset is added.
  Click(editor.Grid(), inGrid.X + editor.Grid().ClientPanel().Left(), inGrid.Y + editor.Grid().ClientPanel().Top());
  EXPECT_FALSE(popup.Visible());
  EXPECT_EQ(colour->Value, 0x0000FFu);
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(editor.ShownColor(), 0x0000FFu);
}

}  // namespace
}  // namespace zn::test
