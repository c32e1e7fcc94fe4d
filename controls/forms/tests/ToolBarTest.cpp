// The tool bar: its square flat buttons in a row or a column, the button styles, action
// and hint buttons, and what it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/tests/ExtCtrlsFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Provides a host panel with a column layout and a picture named tool16. Tests add buttons to a
// bar in that host and call Arrange before they look at positions or pixels.
class ToolBarTest : public ExtCtrlsTest {
 protected:
  void SetUp() override {
    ExtCtrlsTest::SetUp();
    // A solid colour makes the picture easy to find in a screenshot. Red 0x20, green 0x40 and blue
    // 0xC0 are read back as 0xC04020, since the screen colour keeps red in its low byte.
    TCellPtr still(test::SolidCell(16, 16, 0xFF2040C0));
    Put(2, "tool16", still.get());
    // The host lays the tool bar out as a dialog would: a row at the top.
    host_ = Make<TZnCustomPanel>(TRect{0, 0, 300, 200});
    hostLayout_ = TZnLayout::CreateFor(host_, false, lkColumn);
    // With no margin the bar starts at the host's edge and can take its full width of 300.
    hostLayout_->SetMargin(0);
  }
  TZnToolBar* MakeBar(uint8_t orientation = 0) {
    auto* bar = new TZnToolBar(host_);
    bar->SetParent(host_);
    bar->SetLayout(hostLayout_);
    bar->SetOrientation(orientation);
    return bar;
  }
  // Lays the host out again, as showing a dialog does.
  void Arrange() {
    // Buttons get their final rectangles only when the layouts are realigned, so this must come
    // before any check of bounds.
    RealignLayoutsBelow(*host_);
    Pump();
  }

  TZnCustomPanel* host_ = nullptr;
  TZnLayout* hostLayout_ = nullptr;
};

TEST_F(ToolBarTest, ButtonsAreFlatSquaresInARowThatNeverTakeTheFocus) {
  TZnToolBar* bar = MakeBar();
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkRow);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 4);
  EXPECT_EQ(bar->OwnLayout()->Spacing(), 4);
  EXPECT_EQ(bar->FrameWidth(), 0);
  EXPECT_EQ(bar->WidthMode(), 0);
  EXPECT_EQ(bar->HeightMode(), 1);
  int32_t clicks = 0;
  TZnButton* a = bar->AddButton("tool16", "Открыть"_cp, [&](TObject*, const TZnClickRecord&) { ++clicks; });
  TZnButton* b = bar->AddButton("tool16", "", nullptr);
  Arrange();
  for (TZnButton* x : {a, b}) {
    EXPECT_EQ(x->Width(), 30);
    EXPECT_EQ(x->Height(), 30);
    EXPECT_TRUE(x->Flat());
    EXPECT_TRUE(x->ParentColor());
    EXPECT_EQ(x->Options() & opFocusable, 0u);
    EXPECT_EQ(x->Image().Border(), 3);
    EXPECT_EQ(x->Image().Style(), 9);
    EXPECT_EQ(x->Parent(), bar);
    EXPECT_TRUE(x->Visible());
  }
  // The margin of 4 puts the first button at 4 to 34, and the spacing of 4 puts the second at 38
  // to 68. The height is 4 + 30 + 4 = 38.
  EXPECT_EQ(a->BoundsRect(), (TRect{4, 4, 34, 34}));
  EXPECT_EQ(b->BoundsRect(), (TRect{38, 4, 68, 34}));
  EXPECT_EQ(bar->Height(), 38) << "the bar fits its height to the buttons";
  EXPECT_EQ(bar->Width(), 300) << "and takes the host's width";
  EXPECT_TRUE(a->ShowHint());
  EXPECT_EQ(a->Hint(), "Открыть"_cp);
  EXPECT_FALSE(b->ShowHint()) << "an empty hint leaves ShowHint off";

  auto* edit = Make<TZnEdit>(TRect{10, 150, 100, 171});
  // The edit takes the focus first, so the click on the button has something to steal.
  edit->SetFocus();
  Pump();
  Click(*a, 10, 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(edit->Focused()) << "a tool button leaves the focus where it is";
}

TEST_F(ToolBarTest, AButtonStyleSizesOnlyTheButtonsThatFollow) {
  TZnToolBar* bar = MakeBar();
  TZnButton* first = bar->NewButton();
  TZnButton* second = bar->NewButton();
  // The new style is set between two buttons to show that the ones already made keep their size.
  bar->SetButtonStyle(1);
  TZnButton* third = bar->NewButton();
  Arrange();
  EXPECT_EQ(first->Width(), 30);
  EXPECT_EQ(second->Height(), 30);
  EXPECT_EQ(third->Width(), 20);
  EXPECT_EQ(third->Height(), 20);

  const struct {
    uint8_t Style;
    int32_t Size;
  } cases[] = {{2, 25}, {3, 35}, {0, 30}, {9, 30}, {1, 20}, {200, 20}};
  // The order of the cases matters: an unknown style keeps the size in force, so 9 gives 30 after
  // style 0 and 200 gives 20 after style 1. The style number itself is stored as given.
  for (const auto& c : cases) {
    bar->SetButtonStyle(c.Style);
    EXPECT_EQ(bar->ButtonStyle(), c.Style);
    EXPECT_EQ(bar->ButtonSize(), c.Size) << int(c.Style);
    EXPECT_EQ(bar->NewButton()->Width(), c.Size) << int(c.Style);
  }
}

TEST_F(ToolBarTest, AVerticalBarStacksItsButtonsAndFitsItsWidth) {
  // In a row the bar stretches over the host's height of 200, while its width fits the buttons: 4
  // + 30 + 4 = 38.
  hostLayout_->SetKind(lkRow);
  TZnToolBar* bar = MakeBar(1);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkColumn);
  EXPECT_EQ(bar->WidthMode(), 1);
  EXPECT_EQ(bar->HeightMode(), 0);
  TZnButton* a = bar->NewButton();
  TZnButton* b = bar->NewButton();
  Arrange();
  EXPECT_EQ(a->BoundsRect(), (TRect{4, 4, 34, 34}));
  EXPECT_EQ(b->BoundsRect(), (TRect{4, 38, 34, 68}));
  EXPECT_EQ(bar->Width(), 38);
  EXPECT_EQ(bar->Height(), 200);

  bar->SetOrientation(7);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkNone) << "another orientation arranges nothing";
  EXPECT_EQ(bar->WidthMode(), 1) << "and keeps the modes";
  bar->SetOrientation(0);
  EXPECT_EQ(bar->OwnLayout()->Kind(), lkRow);
  EXPECT_EQ(bar->WidthMode(), 0);
  EXPECT_EQ(bar->HeightMode(), 1);
}

TEST_F(ToolBarTest, ActionButtonsShowTheActionsPictureAloneAndControlsJoinTheRow) {
  TZnToolBar* bar = MakeBar();
  int32_t runs = 0;
  TZnAction* action = TZnAction::CreateShortCut(bar, "Сохранить"_cp, "tool16", 0, [&](TObject*) { ++runs; });
  TZnButton* b = bar->AddActionButton(action);
  EXPECT_EQ(b->Action(), action);
  EXPECT_EQ(b->Image().ImageName(), "tool16");
  EXPECT_EQ(b->Text().Text(), "") << "the picture only";
  TZnSpacer* spacer = bar->AddSpacer();
  EXPECT_EQ(spacer->Layout(), bar->OwnLayout());
  EXPECT_EQ(spacer->Parent(), bar);
  auto* edit = new TZnEdit(bar);
  bar->AddControl(*edit);
  EXPECT_EQ(edit->Parent(), bar);
  // The button has index 0 and the spacer 1, so the edit follows them at 2.
  EXPECT_EQ(bar->OwnLayout()->IndexOf(edit), 2);
  Arrange();
  Click(*b, 10, 10);
  EXPECT_EQ(runs, 1);
}

TEST_F(ToolBarTest, TheBarPaintsItsButtonsPictures) {
  TZnToolBar* bar = MakeBar();
  bar->SetColor(clWhite);
  bar->AddButton("tool16", "", nullptr);
  bar->AddButton("tool16", "", nullptr);
  Arrange();
  Dump(*host_, "tool_bar");
  // Each 30 x 30 button shows its 16 x 16 picture in the middle, on the bar's colour.
  for (int32_t left : {4, 38}) {
    // The 16-pixel picture starts 7 pixels inside the button, so left + 15 falls on it and left +
    // 2 beside it. Row 19 is the button's middle, 4 + 15.
    EXPECT_EQ(At(*bar, left + 15, 19), 0xC04020u) << left;
    EXPECT_EQ(At(*bar, left + 2, 19), clWhite) << left;
  }
  EXPECT_EQ(At(*bar, 36, 19), clWhite) << "the spacing between the buttons";
}

}  // namespace
}  // namespace zn::testing
