// The group box, the spacer, the progress bar, the memo, the split button and the tool
// sizer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/tests/ExtCtrlsFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Exceptions.h"

namespace zn::testing {
namespace {

// Checks a set of small widgets through their sizes, states and painted pixels. The spacer tests
// build a panel with a row or column layout through Host and fill it through Item, in the order
// the items stand in the layout. Sizes given by a layout and painted colours are read only after
// Pump. Host puts each new panel in host_, so Item adds to the latest one, and tests that loop
// delete that panel before the next round.
class SmallPanelsTest : public ExtCtrlsTest {
 protected:
  // A panel holding a layout of the kind (margin and spacing 0).
  TZnLayout* Host(uint8_t kind, const TRect& r = TRect{0, 0, 300, 200}) {
    host_ = Make(r);
    TZnLayout* layout = TZnLayout::CreateFor(host_, false, kind);
    layout->SetMargin(0);
    layout->SetSpacing(0);
    return layout;
  }
  template <typename T = TZnCustomPanel>
  T* Item(TZnLayout* layout, bool visible = true) {
    auto* p = new T();
    p->SetBounds(0, 0, 40, 40);
    p->SetVisible(visible);
    // The parent is the panel from the latest Host call, so the layout passed in must belong to
    // that same call.
    p->SetParent(host_);
    p->SetLayout(layout);
    return p;
  }

  TZnCustomPanel* host_ = nullptr;
};

// --- Group box -----------------------------------------------------------------------------

TEST_F(SmallPanelsTest, AGroupBoxLeavesRoomForItsCaption) {
  auto* box = Make<TZnGroupBox>(TRect{10, 10, 210, 110});
  EXPECT_EQ(box->SkinType(), skGroupBox);
  EXPECT_EQ(box->FrameColor1(), 0x808080u);
  EXPECT_EQ(box->HeightMode(), 1);
  box->SetHeightMode(0);  // keeps the 200 x 100 box for the geometry below
  // SetBounds takes a width and a height, while the rectangle above gives right and bottom edges.
  // Both describe the same box of 200 x 100.
  box->SetBounds(10, 10, 200, 100);
  EXPECT_EQ(box->GetInnerRect(), (TRect{2, 2, 198, 98})) << "no caption";

  box->Caption().SetText("Параметры"_cp);
  TPixelSurface surface;
  surface.Width = 1;
  surface.Height = 1;
  // A single pixel will do, since the canvas is used only to measure the caption.
  surface.Pixels.assign(4, 0xFF);
  TCanvas canvas(surface);
  const TSize caption = box->Caption().GetPreferredSize(canvas, TRect{0, 0, 0, 0});
  // The caption must be taller than the plain inset of 2, or the next check could not tell the two
  // cases apart.
  ASSERT_GT(caption.cy, 2);
  // Only the top edge moves, from 2 to the caption's height. A caption 16 high gives (2, 16, 198,
  // 98).
  EXPECT_EQ(box->GetInnerRect(), (TRect{2, caption.cy, 198, 98}));
  // The content is never narrower than the caption with its offsets, less the frame.
  EXPECT_GE(box->GetContentSize().cx, caption.cx + 2 * 10 - 4);
  Pump();
  Dump(Root(), "group-box");
  EXPECT_EQ(At(*box, 0, 60), 0x808080u) << "the frame line in frame colour 1";
  EXPECT_EQ(At(*box, 100, 0), ResolveColor(box->Color())) << "the band above the line";

  box->SetGroupStyle(true);
  EXPECT_EQ(box->SkinType(), skGroupBoxLight);
  EXPECT_TRUE(box->IsGroupStyle2());
  Pump();
  Dump(Root(), "group-box-light");
  box->SetGroupStyle(false);
  EXPECT_FALSE(box->IsGroupStyle2());

  // Any other tool is a class mismatch.
  SkinManager().CurrentSkin()->SetTool(skGroupBox, std::make_unique<TNewPanelSkin>());
  EXPECT_THROW(box->GetContentSize(), EInvalidCast);
  EXPECT_THROW(box->GetInnerRect(), EInvalidCast);
  delete box;
}


// --- Caption panel ------------------------------------------------------------------------------

TEST_F(SmallPanelsTest, ACaptionPanelHasAHeaderOverTheClientPanelThatTakesItsControls) {
  auto* panel = Make<TZnCaptionPanel>(TRect{10, 10, 210, 160});
  panel->Caption().SetText("Заголовок"_cp);
  TZnFormHeader& header = panel->Header();
  EXPECT_EQ(header.LineCount(), 1);
  EXPECT_NE(panel->Caption().Font()->Style() & fsBold, 0);
  EXPECT_FALSE(header.CloseButton().Visible());
  EXPECT_FALSE(header.DragFlag);
  EXPECT_EQ(header.HeightMode(), 1);
  EXPECT_EQ(panel->ClientPanel().FrameWidth(), 0);
  ASSERT_NE(panel->OwnLayout(), nullptr);
  EXPECT_EQ(panel->OwnLayout()->Kind(), lkColumn);

  EXPECT_EQ(panel->GetClientPanel(), &panel->ClientPanel());
  // The layout is requested for the caption panel but must end up owned by the client panel, or
  // its items would share the space with the header.
  TZnLayout* inner = TZnLayout::CreateFor(panel, false, lkRow);
  EXPECT_EQ(inner->LayoutOwner(), &panel->ClientPanel()) << "a layout put in lands in the client panel";
  auto* field = Make(TRect{5, 5, 60, 25}, panel->GetClientPanel());
  field->SetLayout(inner);
  Pump();
  EXPECT_EQ(header.Top(), 0);
  // The column puts the client panel straight under the header and gives it the rest. With 150
  // pixels of height and a header of 24, it starts at 24 and is 126 high.
  EXPECT_EQ(panel->ClientPanel().Top(), header.Height());
  EXPECT_EQ(panel->ClientPanel().Height(), panel->ClientRect().Bottom - header.Height());
  Dump(Root(), "caption-panel");

  std::vector<TObject*> senders;
  // Records the sender, because a click that lands on the client panel must be reported as coming
  // from the caption panel.
  panel->Properties().OnClick = [&](TObject* sender, const TZnClickRecord&) { senders.push_back(sender); };
  Click(panel->ClientPanel(), 3, 3);  // in the layout's margin, beside the field
  EXPECT_EQ(senders, (std::vector<TObject*>{panel})) << "a click on the client panel";
  TZnClickRecord record;
  record.Panel = &panel->ClientPanel();
  // Calls the client panel's click directly, without mouse input, and the caption panel must
  // report this one as well.
  panel->ClientPanel().Click(record);
  EXPECT_EQ(senders, (std::vector<TObject*>{panel, panel})) << "the client panel's own click event";

  panel->SetVisualState(vsFocused | vsHot);
  EXPECT_EQ(header.VisualState(), vsFocused | vsHot) << "the header takes the whole state";
  // Only the hot bit changes here, so the header keeps its old state with the hot bit still set.
  // The step to 0 clears the focused bit, and then the whole state is passed on again.
  panel->SetVisualState(vsFocused);
  EXPECT_EQ(header.VisualState(), vsFocused | vsHot) << "a change without the focused bit is not passed on";
  panel->SetVisualState(0);
  EXPECT_EQ(header.VisualState(), 0);
}

// --- Spacer ----------------------------------------------------------------------------------

TEST_F(SmallPanelsTest, ASpacerShowsOnlyBetweenVisibleItems) {
  TZnLayout* row = Host(lkRow);
  // The row reads spacer, visible, spacer, hidden, spacer, visible, spacer, hidden. A spacer needs
  // a visible item somewhere on both sides, not just next to it.
  auto* first = Item<TZnSpacer>(row);
  Item(row);
  auto* between = Item<TZnSpacer>(row);
  Item(row, false);
  auto* beforeHidden = Item<TZnSpacer>(row);
  Item(row);
  auto* onlyHiddenAfter = Item<TZnSpacer>(row);
  Item(row, false);
  Pump();
  EXPECT_FALSE(first->Visible()) << "first item";
  EXPECT_TRUE(between->Visible());
  EXPECT_TRUE(beforeHidden->Visible()) << "a visible item stands further on";
  EXPECT_FALSE(onlyHiddenAfter->Visible()) << "only hidden items after it";

  TZnSpacer* alone = Make<TZnSpacer>(TRect{0, 0, 5, 5});
  EXPECT_TRUE(alone->Visible()) << "outside a layout nothing changes";
}

TEST_F(SmallPanelsTest, TheSpacerTakesItsLayoutsOrientationAndItsSizableLook) {
  struct TCase {
    uint8_t Kind;
    bool Sizable;
    const char* Cursor;
    uint8_t WidthMode;
    uint8_t HeightMode;
    TSkinBoxSides Sides;
  };
  // The layout's kind decides the modes and sides, which swap between row and column. The sizable
  // flag decides the cursor, skin, frame and minimum size, and the direction shows only in the
  // cursor's name.
  const TCase cases[] = {
      {lkRow, true, "sizew", 1, 0, fsLeft | fsRight},
      {lkRow, false, "arrow", 1, 0, fsLeft | fsRight},
      {lkColumn, true, "sizeh", 0, 1, fsTop | fsBottom},
      {lkColumn, false, "arrow", 0, 1, fsTop | fsBottom},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.Kind == lkRow ? "row" : "column") + (tc.Sizable ? " sizable" : ""));
    TZnLayout* layout = Host(tc.Kind);
    // The spacer gets an item on each side, so it stands between visible items as it would in use.
    Item(layout);
    auto* s = Item<TZnSpacer>(layout);
    Item(layout);
    s->SetSizable(tc.Sizable);
    EXPECT_EQ(s->Cursor().Name(), tc.Cursor);
    EXPECT_EQ(s->WidthMode(), tc.WidthMode);
    EXPECT_EQ(s->HeightMode(), tc.HeightMode);
    EXPECT_EQ(s->Sides(), tc.Sides);
    EXPECT_EQ(s->SkinType(), tc.Sizable ? skSplitter : skPanel);
    EXPECT_EQ(s->Frame(), tc.Sizable ? fsSolid : fsSunken);
    // A sizable spacer has the minimum of 6 in both directions, whichever way its layout runs.
    EXPECT_EQ(s->Constraints().MinWidth(), tc.Sizable ? 6 : 0);
    EXPECT_EQ(s->Constraints().MinHeight(), tc.Sizable ? 6 : 0);
    // Removes this case's panel before Host overwrites the pointer to it.
    delete host_;
  }
}

TEST_F(SmallPanelsTest, ThePositionSplitsTheNeighboursWithinZeroToTenThousand) {
  TZnLayout* row = Host(lkRow);
  // The spacers at the two ends have a neighbour on one side only and serve the checks at the end
  // of the test.
  auto* edgeFirst = Item<TZnSpacer>(row);
  auto* a = Item(row);
  auto* s = Item<TZnSpacer>(row);
  auto* b = Item(row);
  auto* edgeLast = Item<TZnSpacer>(row);
  EXPECT_EQ(s->PrevItem(), a);
  EXPECT_EQ(s->NextItem(), b);
  EXPECT_EQ(edgeFirst->PrevItem(), nullptr);
  EXPECT_EQ(edgeLast->NextItem(), nullptr);

  struct TCase {
    int32_t Set;
    int32_t Before;
    int32_t After;
    int32_t Position;
  };
  // The position is the share of the item before the spacer, and the item after it gets the rest
  // of 10000, so 2500 leaves 7500. Values outside are clamped: 20000 becomes 10000 and 0, and -5
  // becomes 0 and 10000.
  const TCase cases[] = {
      {2500, 2500, 7500, 2500}, {8000, 8000, 2000, 8000}, {20000, 10000, 0, 10000}, {-5, 0, 10000, 0}};
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Set);
    s->SetPosition(tc.Set);
    EXPECT_EQ(a->GetLayoutSize().cx, tc.Before);
    EXPECT_EQ(b->GetLayoutSize().cx, tc.After);
    EXPECT_EQ(s->GetPosition(), tc.Position);
  }
  // The last case left the first item with nothing, so a plain split is set again before the
  // widths are compared.
  s->SetPosition(2500);
  Pump();
  EXPECT_LT(a->Width(), b->Width()) << "the shares divide the free length";

  // With no item before it a spacer answers 0, and with none after it the full 10000.
  EXPECT_EQ(edgeFirst->GetPosition(), 0);
  EXPECT_EQ(edgeLast->GetPosition(), 10000);
  const TSize before = a->GetLayoutSize();
  edgeFirst->SetPosition(5000);
  edgeLast->SetPosition(5000);
  EXPECT_EQ(a->GetLayoutSize(), before) << "a spacer at an end changes nothing";
}

TEST_F(SmallPanelsTest, DraggingNeverShrinksANeighbourBelowItsFittedSize) {
  // Both ways of dragging must end with the same sizes; they differ only in what happens before
  // the release.
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "simple drag" : "live drag");
    SetSimpleDrag(simple);
    TZnLayout* row = Host(lkRow);
    auto* a = Item(row);
    // This minimum gives the first item a fitted width of 40, the limit that the long drag below
    // runs into.
    a->Constraints().SetMinWidth(40);
    auto* s = Item<TZnSpacer>(row);
    s->SetSizable(true);
    auto* b = Item(row);
    s->SetPosition(5000);
    Pump();
    const int32_t aStart = a->Width();
    const int32_t bStart = b->Width();
    // Leaves room for the first move: more than 100 less 30 is still well above the minimum of 40,
    // so that step is not limited.
    ASSERT_GT(aStart, 100);

    // Screen points taken once: a live drag moves the spacer under the pointer.
    const TPoint start = ScreenOf(*s, 2, 50);
    Backend().QueueMouseDown(start);
    Pump();
    EXPECT_EQ(s->DragOutline() != nullptr, simple) << "the outline lives only during a simple drag";
    Backend().QueueMouseMove(TPoint{start.X - 30, start.Y});
    Pump();
    if (simple) {
      EXPECT_EQ(a->Width(), aStart) << "the sizes wait for the release";
      EXPECT_EQ(b->Width(), bStart);
      // In a simple drag only the outline follows the pointer, by the same 30 pixels.
      EXPECT_EQ(s->DragOutline()->Left(), s->Left() - 30);
    } else {
      // A live drag writes the new widths into the layout sizes at once, in pixels.
      EXPECT_EQ(a->GetLayoutSize().cx, aStart - 30);
      EXPECT_EQ(b->GetLayoutSize().cx, bStart + 30);
    }
    // Goes far past the first item's limit. The offset counts from the start point, not from the
    // earlier move.
    Backend().QueueMouseMove(TPoint{start.X - 500, start.Y});
    Backend().QueueMouseUp(TPoint{start.X - 500, start.Y});
    Pump();
    EXPECT_EQ(s->DragOutline(), nullptr);
    EXPECT_FALSE(s->Dragging());
    EXPECT_EQ(a->GetLayoutSize().cx, a->CalcAutoSize().cx) << "the fitted size, never less";
    // Only the shrinking side is limited, and the other takes the full distance. If both start at
    // 140, the first ends at 40 and the second holds 640. These are layout sizes, and the layout
    // turns them into real widths at the next Pump.
    EXPECT_EQ(b->GetLayoutSize().cx, bStart + 500);
    Pump();
    EXPECT_EQ(a->Width(), 40);
    Dump(Root(), simple ? "spacer-simple" : "spacer");
    delete host_;
  }
}

// --- Progress bar ------------------------------------------------------------------------------

class ProgressBarTest : public SmallPanelsTest {
 protected:
  // A bar whose inner width is 100.
  TZnProgressBar* Bar() {
    auto* bar = Make<TZnProgressBar>(TRect{10, 10, 210, 33});
    const TRect r = bar->GetInnerRect();
    // Makes up for the frame: if a width of 200 leaves 196 inside, the bar is set to 200 + 100 -
    // 196 = 104, which leaves exactly 100. Positions then turn into round pixel counts.
    bar->SetBounds(10, 10, 200 + 100 - (r.Right - r.Left), 23);
    Pump();
    return bar;
  }
};

TEST_F(ProgressBarTest, ConstructionAndTheTextOfEachMode) {
  TZnProgressBar* bar = Bar();
  EXPECT_EQ(bar->SkinType(), skEditor);
  EXPECT_EQ(bar->Frame(), fsSunken);
  EXPECT_EQ(bar->Color(), 0xFFFFFFu);
  EXPECT_EQ(bar->Height(), 23);
  EXPECT_EQ(bar->HeightMode(), 2);
  EXPECT_TRUE(bar->Font().Bold());
  EXPECT_EQ(bar->Text().Text(), "0 %");

  struct TCase {
    int32_t Max;
    int32_t Position;
    uint8_t Mode;
    const char* Text;
  };
  // Mode 1 shows the percentage, mode 2 the bare position, and modes 0 and 3 no text. A maximum of
  // 0 gives 0 % instead of a division by zero, and the percentage may pass 100: 15 of 10 is 150 %.
  const TCase cases[] = {{10, 5, 1, "50 %"}, {10, 5, 2, "5"}, {10, 5, 0, ""}, {10, 5, 3, ""},
                         {0, 5, 1, "0 %"},   {10, 15, 1, "150 %"}, {200, 90, 1, "45 %"}};
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Text);
    bar->SetMax(tc.Max);
    bar->SetPosition(tc.Position);
    bar->SetTextMode(tc.Mode);
    EXPECT_EQ(bar->Text().Text(), tc.Text);
  }
  bar->SetMax(10);
  bar->SetPosition(5);
  // 5 of 10 on an inner width of 100 fills 50 pixels.
  EXPECT_EQ(bar->BarLength(), 50);

  bar->SetTextMode(2);
  // A refused mode must throw before anything changes, so the bar goes on in mode 2 and the next
  // position shows as plain text.
  try {
    bar->SetTextMode(4);
    ADD_FAILURE() << "mode 4 is refused";
  } catch (const EZnException& e) {
    EXPECT_STREQ(e.what(), "case");
  }
  EXPECT_EQ(bar->TextMode(), 2) << "the bar keeps its mode";
  bar->SetPosition(6);
  EXPECT_EQ(bar->Text().Text(), "6") << "later updates still work";
  Pump();
}

TEST_F(ProgressBarTest, TheBarFillsItsShareAndStopsAtTheEdge) {
  TZnProgressBar* bar = Bar();
  // Without text the sampled pixels can only be bar or background.
  bar->SetTextMode(0);
  const TRect r = bar->GetInnerRect();
  bar->SetPosition(5);
  Pump();
  Dump(Root(), "progress-half");
  EXPECT_EQ(bar->BarRect(), (TRect{r.Left, r.Top, r.Left + 50, r.Bottom}));
  // For half of 100 pixels, offset 49 is the last one of the bar and 50 the first one behind it.
  EXPECT_NE(At(*bar, r.Left + 49, r.Top), 0xFFFFFFu) << "the bar";
  EXPECT_EQ(At(*bar, r.Left + 50, r.Top), 0xFFFFFFu) << "the background";

  // 15 of 10 would be 150 pixels long, so the right edge is held at the inner edge.
  bar->SetPosition(15);
  EXPECT_EQ(bar->BarRect().Right, r.Right);
  // Zero and negative positions both give an empty bar, never one that runs off to the left.
  for (const int32_t position : {0, -3}) {
    bar->SetPosition(position);
    Pump();
    EXPECT_EQ(bar->BarRect().Right, r.Left);
    EXPECT_EQ(At(*bar, r.Left + 1, r.Top + 1), 0xFFFFFFu) << "no bar at " << position;
  }

  // Mode 3 shows a block of fixed width, 20 pixels, that moves with the position. Past the maximum
  // it stops at 79 to 99, one pixel short of the inner edge at 100.
  bar->SetTextMode(3);
  bar->SetPosition(0);
  EXPECT_EQ(bar->BarRect(), (TRect{r.Left, r.Top, r.Left + 20, r.Bottom}));
  bar->SetPosition(15);
  EXPECT_EQ(bar->BarRect(), (TRect{r.Left + 79, r.Top, r.Left + 99, r.Bottom}));

  bar->SetTextMode(1);
  bar->SetPosition(7);
  Pump();
  Dump(Root(), "progress-text");

  bar->SetTextMode(0);
  bar->SetOrientation(1);
  // Turning the bar swaps its sizes, so the inner rectangle must be read again; the one in r no
  // longer fits.
  const TRect v = bar->GetInnerRect();
  bar->SetPosition(15);
  EXPECT_EQ(bar->BarRect().Top, v.Top) << "vertical: no higher than the top";
  bar->SetPosition(5);
  // A vertical bar grows up from the bottom. Half of the height is rounded up, so a height of 101
  // gives 51 pixels.
  EXPECT_EQ(bar->BarRect().Top, v.Bottom - (v.Bottom - v.Top + 1) / 2);
  EXPECT_EQ(bar->BarRect().Bottom, v.Bottom);
}

TEST_F(ProgressBarTest, SwitchingToVerticalSwapsSizesLayoutSizesAndModes) {
  auto* bar = Make<TZnProgressBar>(TRect{10, 10, 210, 33});
  TZnLayout loose;  // not attached: it arranges nothing
  loose.SetKind(lkColumn);
  bar->SetLayout(&loose);
  // The layout size is given the same values as the bounds, so one turn shows both pairs being
  // swapped.
  bar->SetLayoutSize(TSize{200, 23});
  ASSERT_EQ(bar->WidthMode(), 0);
  ASSERT_EQ(bar->HeightMode(), 2);
  bar->SetOrientation(1);
  EXPECT_EQ(bar->Width(), 23);
  EXPECT_EQ(bar->Height(), 200);
  EXPECT_EQ(bar->GetLayoutSize(), (TSize{23, 200}));
  EXPECT_EQ(bar->WidthMode(), 2);
  EXPECT_EQ(bar->HeightMode(), 0);
  // Setting the same orientation again must not swap a second time, which would turn 23 x 200 back
  // into 200 x 23.
  bar->SetOrientation(1);
  EXPECT_EQ(bar->Width(), 23) << "unchanged: nothing swaps";
  // The layout is a local variable and ends with the test body, so the bar is detached from it
  // first.
  bar->SetLayout(nullptr);
}

// --- Memo, split button, tool sizer -----------------------------------------------------------------

TEST_F(SmallPanelsTest, TheMemoWrapsAndTakesLineBreaks) {
  auto* memo = Make<TZnMemo>(TRect{10, 10, 200, 100});
  EXPECT_EQ(memo->HeightMode(), 0);
  EXPECT_EQ(memo->Text().TextStyle(), tsVertAlignTop | tsHorizAlignLeft | tsWordWrap | tsMultiline);
  EXPECT_EQ(memo->Text().Borders(), (TRect{4, 4, 4, 4}));
  // Focus alone puts the memo into editing, so the text queued next goes straight in.
  Focus(*memo);
  ASSERT_TRUE(memo->IsEditing());
  Backend().QueueText("ab");
  Pump();
  // Enter is stored as a carriage return and a line feed, which is why the expected text holds
  // both.
  Key(VK_RETURN);
  Backend().QueueText("cd");
  Pump();
  EXPECT_TRUE(memo->IsEditing()) << "Enter does not end the edit";
  EXPECT_EQ(memo->Text().Text(), "ab\r\ncd");
  Dump(Root(), "memo");
}

TEST_F(SmallPanelsTest, TheSplitPartTakesASquareAtTheRightWhileVisible) {
  auto* b = Make<TZnSplittedButton>(TRect{10, 10, 130, 40});
  b->Text().SetText("Меню"_cp);
  Pump();
  TZnButton& split = b->SplitPart();
  // Calls the base class method on purpose, to get the inner rectangle before the split part takes
  // its share.
  const TRect base = b->TZnButton::GetInnerRect();
  // The split part is as wide as the inner height. With an inner rectangle of (2, 2, 118, 28) the
  // side is 26, so the text keeps x 2 to 92 and the part takes 92 to 118.
  const int32_t h = base.Bottom - base.Top;
  EXPECT_EQ(b->GetInnerRect(), (TRect{base.Left, base.Top, base.Right - h, base.Bottom}));
  EXPECT_EQ(split.BoundsRect(), (TRect{base.Right - h, base.Top, base.Right, base.Top + h}));
  EXPECT_EQ(split.Sides(), fsLeft);
  // The mask covers both bits but only one is expected, so the split part must not be focusable.
  EXPECT_EQ(split.Options() & (opFocusable | opNoContentSize), opNoContentSize);
  Dump(Root(), "split-button");
  // Once hidden, the part gives its square back to the text.
  split.SetVisible(false);
  EXPECT_EQ(b->GetInnerRect(), base);
}

TEST_F(SmallPanelsTest, TheToolSizerIsAGripWithARowLayout) {
  auto* sizer = Make<TZnToolSizer>(TRect{10, 10, 60, 40});
  EXPECT_EQ(sizer->SkinType(), skSplitter);
  EXPECT_EQ(sizer->Sides(), fsRight);
  // A frame 5 wide on the right side alone forms the grip.
  EXPECT_EQ(sizer->FrameWidth(), 5);
  EXPECT_EQ(sizer->WidthMode(), 2);
  EXPECT_EQ(sizer->Options() & (opNoBackground | opBorderSizing), opNoBackground | opBorderSizing);
  ASSERT_NE(sizer->OwnLayout(), nullptr);
  EXPECT_EQ(sizer->OwnLayout()->Kind(), lkRow);
  // With no margin and no spacing the layout adds no gaps of its own around the tools.
  EXPECT_EQ(sizer->OwnLayout()->Margin(), 0);
  EXPECT_EQ(sizer->OwnLayout()->Spacing(), 0);
  Pump();
  Dump(Root(), "tool-sizer");
}

}  // namespace
}  // namespace zn::testing
