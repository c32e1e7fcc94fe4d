// Interactive sizing and the design selection: border zones and cursors, border sizing,
// selecting in design mode, size editors, dragging with them, the arrow keys and the
// rubber band.
#include <gtest/gtest.h>

#include "controls/forms/tests/FormFixture.h"
#include "controls/platform/WindowLayer.h"

namespace zn::testing {
namespace {

// Drives panels and their size editors with queued mouse and key input on a form that SetUp builds
// anew for each test, then checks bounds, capture, cursors, selection and screen pixels. Design
// puts a panel on the form, and Down, Move and Up each turn a client point into a screen point,
// queue it and pump, so the checks that follow see the input already handled. Two ways of resizing
// are covered: a panel dragged by its own border, and a panel dragged through the editor window
// laid over it. The selection is the list of editors held by the shared SizeEditors(), which
// Selection reads back as panels; looped cases must therefore clear it or delete their panel
// before the next round.
class SizingTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form_ = MakeForm<TZnSimpleForm>(TRect{0, 0, 700, 500});
    form_->Show();
    Pump();
  }
  TZnSimpleForm& Form() { return *form_; }
  // A design panel on the form (or the parent) with options added.
  TZnPanel* Design(const TRect& r, uint32_t options, TWinControl* parent = nullptr) {
    auto* p = new TZnPanel();
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    // The options are OR-ed in so that whatever the constructor set stays on; a plain
    // SetOptions(options) would drop it.
    p->SetOptions(p->Options() | options);
    // The parent comes last, so the panel joins the form with its bounds and options already in
    // place.
    p->SetParent(parent != nullptr ? parent : form_);
    return p;
  }
  // Returns the edited panels in the index order of SizeEditors(). Tests compare whole vectors
  // with it, so the order counts as well as the members.
  std::vector<TZnCustomPanel*> Selection() {
    std::vector<TZnCustomPanel*> out;
    for (int32_t i = 0; i < SizeEditors()->Count(); ++i) out.push_back(SizeEditors()->GetEditor(i)->EditedControl());
    return out;
  }
  // The point is converted with the position c has at the moment of the call. If c itself moves
  // while it is dragged, the same x and y name another screen point afterwards, which is why the
  // live border drags below give their points relative to Form() instead.
  void Move(TWinControl& c, int32_t x, int32_t y, uint8_t shift = 0) {
    Backend().QueueMouseMove(ScreenOf(c, x, y), shift);
    Pump();
  }
  void Down(TWinControl& c, int32_t x, int32_t y, uint8_t shift = 0) {
    Backend().QueueMouseDown(ScreenOf(c, x, y), 0, shift);
    Pump();
  }
  void Up(TWinControl& c, int32_t x, int32_t y, uint8_t shift = 0) {
    Backend().QueueMouseUp(ScreenOf(c, x, y), 0, shift);
    Pump();
  }

 private:
  // Valid only once SetUp has run; Design falls back to it when no parent is given.
  TZnSimpleForm* form_ = nullptr;
};

// Pins the width of the zones. On a 100 x 50 panel x = 96 is in the right zone and x = 95 is not,
// so an edge zone is 4 pixels deep. Corners reach further along the edge: (97, 8) still counts as
// right and top. On a panel 6 high the two zones would overlap, so they meet in the middle, with y
// = 2 at the top and y = 3 at the bottom.
TEST_F(SizingTest, BorderZonesAndTheirCursors) {
  struct TCase {
    TSize Size;
    TSkinBoxSides Sides;
    TPoint Point;
    TSkinBoxSides Expected;
    uint8_t Cursor;
  };
  const TCase cases[] = {
      {{100, 50}, kAllSides, {96, 25}, fsRight, 4},
      {{100, 50}, kAllSides, {95, 25}, 0, 0},
      {{100, 50}, kAllSides, {97, 8}, fsRight | fsTop, 7},
      {{100, 50}, kAllSides, {2, 2}, fsLeft | fsTop, 6},
      {{100, 50}, kAllSides, {50, 1}, fsTop, 5},
      {{100, 50}, kAllSides, {98, 48}, fsRight | fsBottom, 6},
      {{100, 6}, kAllSides, {50, 2}, fsTop, 5},
      {{100, 6}, kAllSides, {50, 3}, fsBottom, 5},
      {{100, 50}, fsLeft | fsTop | fsBottom, {97, 25}, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size.cx << "x" << c.Size.cy << " at " << c.Point.X << "," << c.Point.Y);
    TZnPanel* p = Design(TRect{10, 10, 10 + c.Size.cx, 10 + c.Size.cy}, opBorderSizing);
    // A side the panel does not have gives no zone: in the last case (97, 25) lies at the right
    // edge, but fsRight is missing, so neither sides nor a sizing cursor result.
    p->SetSides(c.Sides);
    EXPECT_EQ(p->GetSizingSides(c.Point), c.Expected);
    Move(*p, c.Point.X, c.Point.Y);
    EXPECT_EQ(p->Cursor().Kind(), c.Cursor);
    // Each case uses the same spot on the form, so the panel must go before the next one is placed
    // there.
    delete p;
  }
}

TEST_F(SizingTest, DraggingABorderResizesWithinTheContentSizeAndTheLimit) {
  TZnPanel* p = Design(TRect{100, 100, 300, 200}, opBorderSizing);
  TZnPanel* child = new TZnPanel();
  // The child makes the content 120 wide, which becomes the smallest width the panel can be
  // dragged to.
  child->SetBounds(0, 0, 120, 30);
  child->SetParent(p);
  int32_t starts = 0;
  int32_t ends = 0;
  p->OnSizingStart = [&](TZnCustomPanel&) { ++starts; };
  p->OnSizingEnd = [&](TZnCustomPanel&) { ++ends; };
  Down(*p, 0, 50);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(p->InternalState() & isSizing, isSizing);
  EXPECT_EQ(GetCapture(), p->Handle());
  // The press was at form x = 100, so x = 150 moves the left edge by 50.
  Backend().QueueMouseMove(ScreenOf(Form(), 150, 150));
  Pump();
  EXPECT_EQ(p->BoundsRect(), (TRect{150, 100, 300, 200})) << "live, without SimpleDrag";
  // x = 250 would leave a width of 50. The content needs 120, so the left edge stops at 300 - 120
  // = 180.
  Backend().QueueMouseMove(ScreenOf(Form(), 250, 150));
  Pump();
  EXPECT_EQ(p->BoundsRect(), (TRect{180, 100, 300, 200})) << "stops at the content size, the right edge fixed";
  Backend().QueueMouseUp(ScreenOf(Form(), 250, 150));
  Pump();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(p->InternalState() & isSizing, 0);
  EXPECT_NE(GetCapture(), p->Handle());

  // A limit shifts the rectangle inside it; a lost capture ends like a release.
  p->BeginSizing(kAllSides, TRect{0, 0, 320, 400});
  Backend().QueueMouseMove(TPoint{GetCursorPos().X + 100, GetCursorPos().Y});
  Pump();
  EXPECT_EQ(p->BoundsRect(), (TRect{200, 100, 320, 200}));
  // There is no Pump before the checks: losing the capture has to end the sizing within this call.
  ReleaseCapture();
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(p->Sizing(), nullptr);
  EXPECT_FALSE(p->EndSizing()) << "nothing runs any more";
  EXPECT_EQ(ends, 2) << "once";
}

TEST_F(SizingTest, WithSimpleDragTheBoundsWaitForTheReleaseAndTheOutlineGoes) {
  TZnPanel* p = Design(TRect{100, 100, 300, 200}, opBorderSizing);
  SetSimpleDrag(true);
  Pump();
  // Taken before the press as the reference picture, both for the outline and for the check that
  // nothing of it stays behind.
  const TPixelSurface before = Backend().ScreenSnapshot();
  Down(*p, 199, 50);
  // The press was at form x = 299, so this is a move by 50 and the right edge goes from 300 to
  // 350.
  Backend().QueueMouseMove(ScreenOf(Form(), 349, 150));
  Pump();
  EXPECT_EQ(p->BoundsRect(), (TRect{100, 100, 300, 200})) << "the bounds stay";
  ASSERT_NE(p->Sizing(), nullptr);
  EXPECT_EQ(p->Sizing()->CurrentRect, (TRect{100, 100, 350, 200}));
  const TPixelSurface during = Backend().ScreenSnapshot();
  EXPECT_NE(during.Pixels, before.Pixels) << "the outline shows";
  // Three nested focus rectangles: the outline's corner and the two inside it.
  const TPoint o = ScreenOf(Form(), 100, 100);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NE(PixelAt(during, o.X + i, o.Y + i), PixelAt(before, o.X + i, o.Y + i)) << "ring " << i;
  EXPECT_EQ(PixelAt(during, o.X + 3, o.Y + 3), PixelAt(before, o.X + 3, o.Y + 3));
  Backend().QueueMouseUp(ScreenOf(Form(), 349, 150));
  Pump();
  EXPECT_EQ(p->BoundsRect(), (TRect{100, 100, 350, 200}));
  // The panel goes back to its first bounds; otherwise its new width alone would make the picture
  // differ from the reference.
  p->SetBounds(100, 100, 200, 100);
  Pump();
  EXPECT_EQ(Backend().ScreenSnapshot().Pixels, before.Pixels) << "the overlay is clean afterwards";
}

TEST_F(SizingTest, APanelInALayoutTakesTheSizeAsItsLayoutSize) {
  TZnLayout* row = TZnLayout::CreateFor(&Form(), false, lkRow);
  TZnPanel* p = Design(TRect{0, 0, 100, 50}, opBorderSizing);
  p->SetLayout(row);
  Pump();
  const int32_t width = p->Width();
  // Shows that the row has stretched the panel beyond its 100 pixels, so the laid-out width is the
  // starting point, not the one set in Design.
  ASSERT_GT(width, 100);
  // The start point is given directly, without a press. Moving from 0 to 40 with the left side
  // held makes the panel 40 narrower, and the result is read from the layout size because the
  // layout decides the bounds.
  p->BeginSizingAt(fsLeft, TPoint{0, 0});
  Backend().QueueMouseMove(TPoint{40, 0});
  Pump();
  EXPECT_EQ(p->GetLayoutSize().cx, width - 40);
  p->EndSizing();
}

// --- Design selection ---------------------------------------------------------------------

TEST_F(SizingTest, SelectInDesign) {
  struct TCase {
    const char* Name;
    bool Left;
    bool Shift;
    bool Editable;
    bool HasEditor;
    bool Answer;
    bool SelectedAfter;
    bool OtherAfter;
  };
  const TCase cases[] = {
      {"shift on a plain one", true, true, false, false, false, false, true},
      {"shift adds", true, true, true, false, true, true, true},
      {"shift removes", true, true, true, true, true, false, true},
      {"left on a selected one", true, false, true, true, false, true, true},
      {"left selects alone", true, false, true, false, true, true, false},
      {"left on a plain one clears", true, false, false, false, false, false, false},
      {"right on a selected one", false, false, true, true, false, true, true},
      {"right selects alone", false, false, true, false, false, true, false},
      {"right on a plain one clears", false, false, false, false, false, false, false},
  };
  TZnPanel* other = Design(TRect{300, 10, 350, 50}, opDesign | opSizeEditor);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnPanel* p = Design(TRect{10, 10, 90, 22}, opDesign | (c.Editable ? opSizeEditor : 0));
    // Each case starts with other selected, and p as well if HasEditor is set. Passing false to
    // ShowSizeEditor adds an editor beside those already there.
    SizeEditors()->Clear();
    other->ShowSizeEditor(false);
    if (c.HasEditor) p->ShowSizeEditor(false);
    EXPECT_EQ(p->SelectInDesign(c.Left, c.Shift), c.Answer);
    const std::vector<TZnCustomPanel*> sel = Selection();
    EXPECT_EQ(std::find(sel.begin(), sel.end(), p) != sel.end(), c.SelectedAfter);
    EXPECT_EQ(std::find(sel.begin(), sel.end(), other) != sel.end(), c.OtherAfter);
    delete p;
  }
  TZnPanel* outside = Design(TRect{10, 100, 50, 120}, opSizeEditor);
  EXPECT_FALSE(outside->SelectInDesign(true, false)) << "no option 0x20";
  EXPECT_EQ(outside->SizeEditor(), nullptr);
}

// The first click finds the panel unselected, so SelectInDesign answers true and OnClick stays
// silent. The second finds it selected, gets false and goes through, which makes one click in
// total.
TEST_F(SizingTest, APressTakenByTheSelectionSuppressesTheClick) {
  SetControlsDesignMode(true);
  TZnPanel* p = Design(TRect{10, 10, 90, 50}, opDesign | opSizeEditor);
  int32_t clicks = 0;
  p->OnClick = [&](TControl&) { ++clicks; };
  Click(*p, 20, 20);
  EXPECT_EQ(Selection(), (std::vector<TZnCustomPanel*>{p}));
  EXPECT_EQ(clicks, 0);
  Click(*p, 20, 20);
  EXPECT_EQ(clicks, 1) << "a press on the selected panel goes on as usual";
}

// The editor reaches 4 pixels beyond its panel on each side, so 80 x 12 becomes 88 x 20. Its 8 x 8
// grips are numbered clockwise from the top left corner. A middle grip appears only if that side
// is longer than three grips: 88 is above 24 and gives grips 2 and 6 at (88 - 8) / 2 = 40, while
// 20 is not, so 4 and 8 are empty.
TEST_F(SizingTest, TheEditorsGripsRegionColoursAndTracking) {
  TZnPanel* p = Design(TRect{20, 30, 100, 42}, opDesign | opSizeEditor);
  TZnPanel* q = Design(TRect{200, 30, 260, 90}, opDesign | opSizeEditor);
  TZnPanel* offForm = new TZnPanel();
  offForm->SetOptions(opDesign | opSizeEditor);
  offForm->ShowSizeEditor(false);
  EXPECT_EQ(offForm->SizeEditor(), nullptr) << "only on a form";
  delete offForm;
  p->ShowSizeEditor(true);
  q->ShowSizeEditor(false);
  TSizeEditor* e = p->SizeEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Parent(), Form().GetClientPanel());
  EXPECT_EQ(e->BoundsRect(), (TRect{16, 26, 104, 46})) << "88 x 20";
  EXPECT_TRUE(e->Primary());
  EXPECT_FALSE(q->SizeEditor()->Primary());
  const TRect none{0, 0, 0, 0};
  EXPECT_EQ(e->HandleRect(1), (TRect{0, 0, 8, 8}));
  EXPECT_EQ(e->HandleRect(3), (TRect{80, 0, 88, 8}));
  EXPECT_EQ(e->HandleRect(5), (TRect{80, 12, 88, 20}));
  EXPECT_EQ(e->HandleRect(7), (TRect{0, 12, 8, 20}));
  EXPECT_EQ(e->HandleRect(2), (TRect{40, 0, 48, 8}));
  EXPECT_EQ(e->HandleRect(6), (TRect{40, 12, 48, 20}));
  EXPECT_EQ(e->HandleRect(4), none) << "20 is not above 3 x 8";
  EXPECT_EQ(e->HandleRect(8), none);
  TRegion region;
  ASSERT_TRUE(GetWindowRgn(e->Handle(), region));
  EXPECT_TRUE(region.Contains(4, 4));
  EXPECT_FALSE(region.Contains(20, 4)) << "between the grips";
  // The point is (24, 6) in the editor, level with the upper grips but between grip 1, which ends
  // at 8, and grip 2, which starts at 40. The window region leaves it out, so the hit test falls
  // through to the panel.
  EXPECT_EQ(WindowFromPoint(ScreenOf(*p, 20, 2)), p->Handle()) << "a click between the grips reaches the panel";
  Pump();
  Dump(Form(), "size_editors");
  const TPixelSurface shot = Backend().Snapshot(Form().Handle());
  EXPECT_EQ(PixelAt(shot, 16 + 3, 26 + 3), TColor{0x00FF00});
  EXPECT_EQ(PixelAt(shot, 196 + 3, 26 + 3), TColor{0xA0A0A0}) << "a second editor is grey";
  EXPECT_EQ(q->SizeEditor()->HandleSides(5), 0) << "and cannot resize";
  EXPECT_EQ(e->HandleSides(5), fsRight | fsBottom);

  // The editor follows its panel within 50 ms.
  p->SetBounds(40, 60, 80, 12);
  // The editor follows on a timer, so the test clock has to pass the 50 ms before the new place
  // can be checked.
  Backend().Advance(60);
  EXPECT_EQ(e->BoundsRect(), (TRect{36, 56, 124, 76}));
  // Bringing the panel to the front brings the editor along, over it.
  p->BringToFront();
  const std::vector<TWindowHandle> order = GetChildren(Form().Handle());
  ASSERT_GE(order.size(), 2u);
  // The last child is the topmost one. The clock is not advanced here, so the editor must come up
  // together with the panel and not at its next timer step.
  EXPECT_EQ(order.back(), e->Handle());
  // Clearing option 0x8 removes the editor.
  p->SetOptions(p->Options() & ~opSizeEditor);
  EXPECT_EQ(p->SizeEditor(), nullptr);
  EXPECT_EQ(Selection(), (std::vector<TZnCustomPanel*>{q}));
}

TEST_F(SizingTest, Option8ShowsAnEditorWhenThePanelGetsTheFocus) {
  TZnPanel* p = Design(TRect{20, 30, 100, 60}, opDesign | opSizeEditor | opFocusable);
  p->SetFocus();
  ASSERT_NE(p->SizeEditor(), nullptr);
  EXPECT_EQ(Selection(), (std::vector<TZnCustomPanel*>{p}));
}

// The dead zone is half open: it runs from 5 pixels before the press up to, but not including, 5
// pixels after it. So -5 does not start a drag, while -6 and +5 do.
TEST_F(SizingTest, MovingThroughThePanelStartsBeyondFivePixelsAndSnapsToTheGrid) {
  struct TCase {
    TPoint By;
    bool Starts;
  };
  const TCase cases[] = {{{-5, 0}, false}, {{0, -5}, false}, {{-6, 0}, true},
                         {{5, 0}, true},   {{0, 5}, true},   {{0, -6}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.By.X << "," << c.By.Y);
    TZnPanel* p = Design(TRect{50, 50, 130, 80}, opDesign | opSizeEditor);
    p->ShowSizeEditor(true);
    Down(*p, 20, 10);
    Move(*p, 20 + c.By.X, 10 + c.By.Y);
    EXPECT_EQ(p->SizeEditor()->Dragging() != nullptr, c.Starts);
    Up(*p, 20 + c.By.X, 10 + c.By.Y);
    // Drops any capture still held before the panel is deleted.
    ReleaseCapture();
    delete p;
  }
}

TEST_F(SizingTest, DraggingWithTheEditorSnapsLimitsAndReportsOnce) {
  TZnPanel* p = Design(TRect{50, 50, 130, 80}, opDesign | opSizeEditor);
  TZnPanel* child = new TZnPanel();
  child->SetBounds(0, 0, 60, 20);
  child->SetParent(p);
  p->ShowSizeEditor(true);
  TSizeEditor* e = p->SizeEditor();
  int32_t moved = 0;
  struct TMoved : TObject {
    int32_t* Count = nullptr;
    void Seen(TObject*, intptr_t) { ++*Count; }
  } log;
  log.Count = &moved;
  SizeEditors()->OnMoved().Connect(SignalMethod<&TMoved::Seen>(&log));
  // The body: moved by (13, 7) snaps the corner to (65, 55).
  e->StartSizing(15, TPoint{30, 10});
  EXPECT_EQ(p->InternalState() & isMoving, isMoving);
  EXPECT_EQ(e->CursorKind(), 3);
  Move(*e, 43, 17);
  EXPECT_EQ(e->Dragging()->CurrentRect, (TRect{65, 55, 145, 85}));
  // The same client point again gives the same distance of (13, 7), because the editor window
  // stays where it is during the drag; only CurrentRect changes.
  Move(*e, 43, 17, kAltBit);
  EXPECT_EQ(e->Dragging()->CurrentRect, (TRect{63, 57, 143, 87})) << "Alt: no snapping";
  EXPECT_EQ(p->BoundsRect(), (TRect{50, 50, 130, 80})) << "the panel waits for the release";
  Up(*e, 43, 17, kAltBit);
  EXPECT_EQ(p->BoundsRect(), (TRect{63, 57, 143, 87}));
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(p->InternalState() & isMoving, 0);
  EXPECT_EQ(e->BoundsRect(), (TRect{59, 53, 147, 91})) << "placed over it again";

  // The left grip: the width stays at least the content size; far to the left the
  // form's inner area ends it.
  ASSERT_FALSE(IsRectEmpty(e->HandleRect(8)));
  const TPoint grip{2, 19};
  // The first argument is a set of sides, not a grip number: 1 is the left side, whose grip is
  // number 8. That is why the point (2, 19) lies within HandleRect(8).
  e->StartSizing(1, grip);
  // Moving by 40 would leave 80 - 40 = 40 pixels. The content needs 60, so the left edge stops at
  // 143 - 60 = 83.
  Move(*e, grip.X + 40, grip.Y);
  EXPECT_EQ(e->Dragging()->CurrentRect.Right - e->Dragging()->CurrentRect.Left, 60);
  EXPECT_EQ(e->Dragging()->CurrentRect.Right, 143) << "the right edge stays";
  Move(*e, grip.X - 200, grip.Y);
  EXPECT_EQ(e->Dragging()->CurrentRect.Left, 0) << "not beyond the parent's inner area";
  ReleaseCapture();
  EXPECT_EQ(moved, 2) << "a lost capture ends the drag too";
  EXPECT_EQ(e->Dragging(), nullptr);
  // The shared signal outlives this test while log is a local object, so the connection must be
  // undone before log goes out of scope.
  SizeEditors()->OnMoved().Disconnect(SignalMethod<&TMoved::Seen>(&log));
}

TEST_F(SizingTest, GripCursors) {
  TZnPanel* p = Design(TRect{50, 50, 130, 120}, opDesign | opSizeEditor);
  p->ShowSizeEditor(true);
  TSizeEditor* e = p->SizeEditor();
  // Indexed by grip number. Entry 0 is the cursor for moving the body and is not read by the loop,
  // which starts at 1. Opposite grips share a cursor, such as 1 and 5.
  const uint8_t expected[9] = {3, 6, 5, 7, 4, 6, 5, 7, 4};
  for (int32_t h = 1; h <= 8; ++h) {
    const TRect r = e->HandleRect(h);
    Move(*e, r.Left + 2, r.Top + 2);
    EXPECT_EQ(e->CursorKind(), expected[h]) << "grip " << h;
  }
  // Grip 5 pulls right and bottom. With only the left side allowed nothing is left for it to do,
  // so it shows the default cursor.
  e->SetSizeSides(fsLeft);
  const TRect r = e->HandleRect(5);
  Move(*e, r.Left + 2, r.Top + 2);
  EXPECT_EQ(e->CursorKind(), 0) << "a grip without allowed sides";
}

TEST_F(SizingTest, ArrowKeysMoveAndResizeTheSelection) {
  TZnPanel* p = Design(TRect{50, 50, 130, 80}, opDesign | opSizeEditor | opFocusable);
  TZnPanel* q = Design(TRect{200, 50, 240, 80}, opDesign | opSizeEditor);
  // The focus gives p its editor, and q is then added to it. The keys go to p alone, yet both
  // panels must follow.
  p->SetFocus();
  q->ShowSizeEditor(false);
  ASSERT_EQ(Selection().size(), 2u);
  struct TStep {
    uint16_t Key;
    uint8_t Shift;
    TRect P;
    TRect Q;
  };
  // The steps build on each other. A plain arrow moves by 5 and Alt makes it 1; Shift moves the
  // right or lower edge instead, so Left takes the right edge of p from 135 to 130. Ctrl leaves
  // both panels alone.
  const TStep steps[] = {
      {VK_RIGHT, 0, {55, 50, 135, 80}, {205, 50, 245, 80}},
      {VK_UP, kAltBit, {55, 49, 135, 79}, {205, 49, 245, 79}},
      {VK_LEFT, kShiftBit, {55, 49, 130, 79}, {205, 49, 240, 79}},
      {VK_DOWN, kShiftBit | kAltBit, {55, 49, 130, 80}, {205, 49, 240, 80}},
      {VK_RIGHT, kCtrlBit, {55, 49, 130, 80}, {205, 49, 240, 80}},
  };
  for (const TStep& s : steps) {
    Key(s.Key, s.Shift);
    EXPECT_EQ(p->BoundsRect(), s.P) << "key " << s.Key << " shift " << int(s.Shift);
    EXPECT_EQ(q->BoundsRect(), s.Q);
  }
}

TEST_F(SizingTest, TheRubberBandSelectsEveryChildInsideIt) {
  SetControlsDesignMode(true);
  TZnPanel* box = Design(TRect{10, 10, 500, 400}, opDesign | opRubberBand);
  std::vector<TZnPanel*> inside;
  // The five panels are 40 wide and 50 apart, so they cover 20 to 260 inside the box. The band
  // ends at x = 310 and encloses them, but it only cuts through across, which runs from 280 to
  // 420.
  for (int32_t i = 0; i < 5; ++i) inside.push_back(Design(TRect{20 + 50 * i, 20, 60 + 50 * i, 50}, opDesign | opSizeEditor, box));
  TZnPanel* across = Design(TRect{280, 20, 420, 50}, opDesign | opSizeEditor, box);
  Pump();
  const TPixelSurface before = Backend().ScreenSnapshot();
  // The press and the first move together: the drag detection reads the move.
  Backend().QueueMouseDown(ScreenOf(*box, 5, 5));
  Backend().QueueMouseMove(ScreenOf(*box, 300, 100));
  Pump();
  Move(*box, 310, 120);
  EXPECT_TRUE(box->HasFrameSelector());
  EXPECT_NE(Backend().ScreenSnapshot().Pixels, before.Pixels) << "the band shows";
  Up(*box, 310, 120);
  EXPECT_FALSE(box->HasFrameSelector());
  std::vector<TZnCustomPanel*> expected(inside.begin(), inside.end());
  const std::vector<TZnCustomPanel*> selected = Selection();
  EXPECT_EQ(selected, expected) << "all five, not only the last";
  EXPECT_EQ(std::find(selected.begin(), selected.end(), across), selected.end());
  // The grips of the selected panels would show up in the picture, so they go before it is
  // compared with the reference.
  SizeEditors()->Clear();
  Pump();
  EXPECT_EQ(Backend().ScreenSnapshot().Pixels, before.Pixels) << "the band is gone";
  for (TZnPanel* p : inside) p->ShowSizeEditor(false);
  Backend().Advance(1000);  // no double click

  // With Shift the band toggles what it encloses and keeps the rest.
  Backend().QueueMouseDown(ScreenOf(*box, 5, 5), 0, kShiftBit);
  // The band now ends at x = 120. It encloses panels 0 (20 to 60) and 1 (70 to 110), which were
  // selected and drop out, while panel 2 starts at 120 and stays.
  Backend().QueueMouseMove(ScreenOf(*box, 120, 100), kShiftBit);
  Pump();
  EXPECT_TRUE(box->HasFrameSelector());
  Up(*box, 120, 100, kShiftBit);
  EXPECT_EQ(Selection(), (std::vector<TZnCustomPanel*>{inside[2], inside[3], inside[4]}));
}

TEST_F(SizingTest, APressOnTheRubberBandPanelWithoutDragStillClicks) {
  SetControlsDesignMode(true);
  // The box has no opSizeEditor, so SelectInDesign does not use up the press and a click can still
  // follow.
  TZnPanel* box = Design(TRect{10, 10, 500, 400}, opDesign | opRubberBand);
  int32_t clicks = 0;
  box->OnClick = [&](TControl&) { ++clicks; };
  Click(*box, 50, 50);
  EXPECT_EQ(clicks, 1) << "the release that the drag detection took comes back";
}

}  // namespace
}  // namespace zn::testing
