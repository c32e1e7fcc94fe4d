// The base panel: construction, options, painting on exact pixels, invalidation, sizes
// and lifetime.
#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn::testing {
namespace {

// Checks the base panel from construction to release by setting properties and then reading back
// bounds, states, painted pixels and update regions. Painting and deferred release happen while
// messages are processed, so those tests pump before they look. Errors thrown by refused calls are
// turned into their text here, which lets a test compare the message. Rectangles hold left, top,
// right and bottom, whereas SetBounds takes left, top, width and height. A panel declared as a
// local has no parent and no window, and many tests use one to check the windowless case.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A panel that counts what the invalidation walk does to its own window and what the
// option changes were.
class TCountingPanel : public TZnCustomPanel {
 public:
  int32_t OwnInvalidations = 0;
  std::vector<uint32_t> OptionSteps;
  // One call may carry several bits. They are recorded in the order of this list, so the recorded
  // order speaks for the panel only where the bits arrive in separate calls. The base method still
  // has to run, since it carries out the change.
  void OptionsChanged(uint32_t changed) override {
    for (uint32_t bit : {opTransparent, opAutoSize, opFocusable, opSizeEditor, opAlwaysFocused})
      if ((changed & bit) != 0) OptionSteps.push_back(bit);
    TZnCustomPanel::OptionsChanged(changed);
  }

 protected:
  // Passes the call on after counting, so the window really gets its update region and tests can
  // examine both.
  void InvalidateOwnWindow(const TRect& rect) override {
    ++OwnInvalidations;
    TZnCustomPanel::InvalidateOwnWindow(rect);
  }
};

TEST_F(PanelTest, ANewPanelHasTheDefaultsAndIsLive) {
  // A local panel without parent: everything below must hold before any window exists, including
  // its place in the list of live panels.
  TZnCustomPanel panel;
  EXPECT_EQ(panel.BoundsRect(), (TRect{0, 0, 40, 40}));
  EXPECT_EQ(panel.Font().Name(), "Tahoma");
  EXPECT_EQ(panel.Font().Color(), clBlack);
  EXPECT_EQ(panel.Frame(), fsSolid);
  EXPECT_EQ(panel.Sides(), kAllSides);
  EXPECT_EQ(panel.FrameColor1(), 0u);
  EXPECT_EQ(panel.FrameColor2(), 0xFFFFFFu);
  EXPECT_EQ(panel.FrameWidth(), 0);
  EXPECT_EQ(panel.SkinType(), skPanel);
  EXPECT_EQ(panel.PressPoint, (TPoint{-1, -1}));
  EXPECT_EQ(panel.Options(), 0u);
  EXPECT_EQ(panel.InternalState(), 0);
  EXPECT_EQ(panel.VisualState(), 0);
  EXPECT_EQ(panel.BlockCount(), 0);
  EXPECT_EQ(panel.Cursor().Name(), "arrow");
  EXPECT_EQ(panel.Layout(), nullptr);
  EXPECT_EQ(panel.OwnLayout(), nullptr);
  EXPECT_EQ(panel.ControlStyle() & csClickEvents, 0u) << "clicks only by DoClick";
  EXPECT_TRUE(panel.Properties().GetVisible());
  EXPECT_FALSE(panel.HandleAllocated());
  const auto& live = LivePanels();
  EXPECT_NE(std::find(live.begin(), live.end(), &panel), live.end());
}

TEST_F(PanelTest, OptionsAreSetByBitAndChangesRunInTheirOrder) {
  TCountingPanel* p = Make<TCountingPanel>(TRect{10, 10, 50, 50});
  // SetOption takes the number of the bit, not its mask: bit 11 is 0x800, which is opFocusable.
  p->SetOption(11, true);
  EXPECT_TRUE(p->HasOption(11));
  EXPECT_EQ(p->Options(), opFocusable);
  p->OptionSteps.clear();
  // SetOptions replaces the whole set. opFocusable is missing from the new one, so it is switched
  // off and appears among the five changes.
  p->SetOptions(opAlwaysFocused | opSizeEditor | opAutoSize | opTransparent);
  EXPECT_EQ(p->OptionSteps,
            (std::vector<uint32_t>{opTransparent, opAutoSize, opFocusable, opSizeEditor, opAlwaysFocused}));
  EXPECT_TRUE(p->HasInternalState(9));
  EXPECT_TRUE(p->HasInternalState(10));
  EXPECT_FALSE(p->HasInternalState(4));
  // Nobody called SetFocus; opAlwaysFocused alone makes the panel report the focus.
  EXPECT_TRUE(p->Focused());
  EXPECT_EQ(p->VisualState() & vsFocused, vsFocused) << "option 0x80000 shows the focused look";
}

TEST_F(PanelTest, BecomingTransparentIsAFrameChangeOfTheSameWindow) {
  TZnCustomPanel* below = Make(TRect{0, 0, 100, 100});
  TZnCustomPanel* p = Make(TRect{10, 10, 50, 50});
  // A sibling above the panel puts it in the middle of the z-order, so a window that was made anew
  // or moved to an end would change the order compared below.
  Make(TRect{60, 60, 90, 90});
  // Paints everything outstanding, so that the update region found later can come only from the
  // option change.
  Pump();
  const TWindowHandle h = p->Handle();
  const std::vector<TWindowHandle> order = GetChildren(Root().Handle());
  p->SetOption(1, true);
  EXPECT_EQ(p->HandleOrZero(), h) << "no new window";
  EXPECT_NE(GetWindowExStyle(h) & WS_EX_TRANSPARENT, 0u);
  EXPECT_EQ(GetWindowBounds(h), (TRect{10, 10, 50, 50}));
  EXPECT_EQ(GetChildren(Root().Handle()), order) << "the z-order is kept";
  TRegion update;
  EXPECT_TRUE(GetUpdateRgn(h, update)) << "invalidated";
  (void)below;
  p->SetFrameWidth(5);
  EXPECT_EQ(p->GetInnerRect(), p->ClientRect()) << "transparent: the client at any frame";
  p->SetOption(1, false);
  EXPECT_EQ(GetWindowExStyle(h) & WS_EX_TRANSPARENT, 0u);
}

// The painted pixels of a 40 x 40 panel, colour 0x808080, frame colour 0, width 2, solid.
class PanelPaintTest : public PanelTest {
 protected:
  TZnCustomPanel* Framed() {
    TZnCustomPanel* p = Make(TRect{20, 20, 60, 60});
    p->SetColor(0x808080);
    p->SetFrameWidth(2);
    Pump();
    return p;
  }
};

TEST_F(PanelPaintTest, FrameAndBackgroundFollowTheVisualState) {
  struct Case {
    TVisualState State;
    TColor Frame;
    TColor Inner;
  };
  // The hot state adds 0x14 to each channel of both colours: 0x00 becomes 0x14 and 0x80 becomes
  // 0x94. The focused state changes the frame and leaves the background alone.
  const Case cases[] = {
      {0, 0x000000, 0x808080},
      {vsHot, 0x141414, 0x949494},
      {vsFocused, 0xAF511F, 0x808080},
      {vsBlocked, 0x4B4B4B, 0x999999},
  };
  TZnCustomPanel* p = Framed();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.State));
    p->SetVisualState(c.State);
    Pump();
    const TPixelSurface shot = Shot(*p);
    // With width 2 the frame takes rows and columns 0, 1, 38 and 39. The points lie on its corner,
    // right, bottom and top; the inner ones start at (2, 2) and end at (37, 37).
    for (TPoint at : {TPoint{0, 0}, TPoint{39, 20}, TPoint{1, 39}, TPoint{20, 1}})
      EXPECT_EQ(PixelAt(shot, at.X, at.Y), c.Frame) << at.X << "," << at.Y;
    for (TPoint at : {TPoint{2, 2}, TPoint{37, 37}, TPoint{20, 20}})
      EXPECT_EQ(PixelAt(shot, at.X, at.Y), c.Inner) << at.X << "," << at.Y;
    Dump(*p, "state-" + std::to_string(c.State));
  }
}

TEST_F(PanelPaintTest, PatternedFramesSidesAndWidthZero) {
  TZnCustomPanel* p = Framed();
  p->SetFrame(fsDot);
  p->SetFrameWidth(3);
  Pump();
  TPixelSurface shot = Shot(*p);
  // Dots are as long as the frame is wide: pixels 0 to 2 are dark, 3 to 5 show the background, 6
  // to 8 are dark again.
  for (int32_t x = 0; x < 37; ++x)  // the right side's line from 37 on
    EXPECT_EQ(PixelAt(shot, x, 1), (x / 3) % 2 == 0 ? 0x000000u : 0x808080u) << x;
  Dump(*p, "dot3");

  struct Case {
    TFrameStyle Style;
    const char* Steps;
  };
  // Each string is one period of eight pixels at width 1, with 1 for a frame pixel. For fsDash, x
  // = 3 is dark, x = 4 is background and x = 8 starts over. Column 39 is left out because it
  // belongs to the right side.
  for (const Case& c : {Case{fsDash, "11110000"}, Case{fsLongDash, "11111100"}, Case{fsDashDot, "11110110"}}) {
    p->SetFrame(c.Style);
    p->SetFrameWidth(1);
    Pump();
    shot = Shot(*p);
    for (int32_t x = 0; x < 39; ++x)
      EXPECT_EQ(PixelAt(shot, x, 0), c.Steps[x % 8] == '1' ? 0x000000u : 0x808080u) << c.Steps << " " << x;
  }

  p->SetFrameWidth(0);
  Pump();
  p->SetFrame(fsSunken);
  p->SetFrameWidth(2);
  Pump();
  EXPECT_EQ(CountColor(Shot(*p), 0x000000), 0) << "no frame from the base tool";

  p->SetFrame(fsSolid);
  // Without the top side the inner rectangle starts at 0, but the left side now runs up to the
  // corner, so (0, 0) stays dark.
  p->SetSides(kAllSides & ~fsTop);
  Pump();
  shot = Shot(*p);
  EXPECT_EQ(PixelAt(shot, 20, 0), 0x808080u) << "no top line: the background";
  EXPECT_EQ(p->GetInnerRect().Top, 0);
  EXPECT_EQ(PixelAt(shot, 0, 0), 0x000000u);

  p->SetSides(kAllSides);
  p->SetFrameWidth(0);
  Pump();
  EXPECT_TRUE(SamePixels(Shot(*p), MakeSurface(40, 40, 0x808080)));
}

TEST_F(PanelPaintTest, OptionsLeaveOutTheBackgroundTheFrameOrBoth) {
  // Green appears nowhere in the panel, so any green pixel in its picture must come from the
  // parent.
  Root().SetColor(0x00FF00);
  Pump();
  TZnCustomPanel* p = Framed();
  p->SetOptions(opNoBackground);
  Root().Invalidate();
  Pump();
  TPixelSurface shot = Shot(*p);
  EXPECT_EQ(PixelAt(shot, 0, 0), 0x000000u);
  EXPECT_EQ(PixelAt(shot, 20, 20), 0x808080u) << "what was there before stays: no background";

  p->SetOptions(opNoFrame);
  Pump();
  shot = Shot(*p);
  EXPECT_EQ(PixelAt(shot, 20, 20), 0x808080u);
  EXPECT_EQ(PixelAt(shot, 2, 2), 0x808080u);

  // Neither frame nor background is painted now, though the frame width is still 2.
  p->SetOptions(opTransparent);
  Root().Invalidate();
  Pump();
  EXPECT_TRUE(SamePixels(Shot(*p), MakeSurface(40, 40, 0x00FF00))) << "the parent shows through";
  EXPECT_EQ(p->GetInnerRect(), p->ClientRect());
}

TEST_F(PanelPaintTest, TheDesignGridAndOutlineShowOnlyInDesignMode) {
  TZnCustomPanel* p = Framed();
  p->SetOptions(opDesignGrid);
  Pump();
  EXPECT_EQ(CountColor(Shot(*p), 0x626262), 0) << "not in design mode";
  SetControlsDesignMode(true);
  p->Invalidate();
  Pump();
  TPixelSurface shot = Shot(*p);
  Dump(*p, "grid");
  // The grid starts at the inner corner (2, 2) and repeats every 5 pixels: (7, 2) is a dot and (8,
  // 2) is not. ASSERT ends the test at the first wrong pixel rather than reporting up to 1296 of
  // them.
  for (int32_t y = 2; y < 38; ++y)
    for (int32_t x = 2; x < 38; ++x) {
      const bool dot = (x - 2) % 5 == 0 && (y - 2) % 5 == 0;
      ASSERT_EQ(PixelAt(shot, x, y), dot ? 0x626262u : 0x808080u) << x << "," << y;
    }

  // The outline: design mode, option 0x20 and a frameless solid panel with 0x40000, or a
  // transparent one.
  TZnCustomPanel* q = Make(TRect{100, 20, 140, 60});
  q->SetColor(0x808080);
  q->SetOptions(opDesign | opDesignOutline);
  Pump();
  shot = Shot(*q);
  Dump(*q, "outline");
  // The expected picture is drawn with the same canvas calls, so the test does not depend on the
  // exact pattern of the dot pen. The clear brush is needed because Rectangle would otherwise fill
  // the inside.
  TPixelSurface expected = MakeSurface(40, 40, 0x808080);
  {
    TCanvas canvas(expected);
    canvas.Pen.Style = TPenStyle::psDot;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Rectangle(0, 0, 40, 40);
  }
  EXPECT_TRUE(SamePixels(shot, expected)) << "the dot pen's outline, no fill";
  q->SetFrameWidth(1);
  Pump();
  EXPECT_EQ(PixelAt(Shot(*q), 3, 0), 0x000000u) << "a frame instead";
  // Without a frame the outline could show again, so its absence below is due to design mode
  // alone.
  q->SetFrameWidth(0);
  SetControlsDesignMode(false);
  Pump();
  EXPECT_TRUE(SamePixels(Shot(*q), MakeSurface(40, 40, 0x808080))) << "gone outside design mode";
}

TEST_F(PanelTest, DesignModeReachesEveryLivePanelOncePerChange) {
  class TDesignPanel : public TZnCustomPanel {
   public:
    int32_t Calls = 0;
    void DesignModeChanged() override {
      ++Calls;
      TZnCustomPanel::DesignModeChanged();
    }
  };
  auto* a = Make<TDesignPanel>(TRect{0, 0, 10, 10});
  TDesignPanel loose;
  SetControlsDesignMode(true);
  // Setting the same value again is no change and must not call the panels a second time.
  SetControlsDesignMode(true);
  EXPECT_EQ(a->Calls, 1);
  EXPECT_EQ(loose.Calls, 1) << "also a panel without window";
  SetControlsDesignMode(false);
  EXPECT_EQ(a->Calls, 2);
  EXPECT_TRUE(!ControlsDesignMode());
}

TEST_F(PanelTest, InvalidationNeedsAWindowAndNoLock) {
  TCountingPanel loose;
  loose.Invalidate();
  EXPECT_EQ(loose.OwnInvalidations, 0);
  TCountingPanel* p = Make<TCountingPanel>(TRect{10, 10, 50, 50});
  Pump();
  // Locks are counted. After two of them the first unlock leaves the panel locked with a count of
  // 1 and nothing is invalidated; the second brings the count to 0 and invalidates.
  p->LockUpdate(true, false);
  p->LockUpdate(true, false);
  p->Invalidate();
  p->LockUpdate(false, true);
  EXPECT_EQ(p->OwnInvalidations, 0);
  EXPECT_EQ(p->InternalState() & isUpdateLocked, isUpdateLocked);
  p->LockUpdate(false, true);
  EXPECT_EQ(p->OwnInvalidations, 1) << "once, at the last unlock";
  EXPECT_EQ(p->LockCount(), 0);
  // One unlock too many leaves the count at 0. A negative count would swallow the next lock.
  p->LockUpdate(false, true);
  EXPECT_EQ(p->LockCount(), 0);
}

TEST_F(PanelTest, AGrownPanelRepaintsItsFrameAndTheNewArea) {
  TZnCustomPanel* p = Make(TRect{10, 10, 50, 50});
  p->SetFrameWidth(2);
  p->SetBounds(10, 10, 100, 50);  // the resize that keeps the inner rectangle
  Pump();
  p->SetBounds(10, 10, 120, 50);
  Pump();
  // The panel was 100 x 50 with a frame of 2, so its old inner rectangle (2, 2, 98, 48) is still
  // valid and is cut out of the new area. The old right frame at 98 to 100 is repainted, since it
  // now lies inside.
  TRegion expected(TRect{0, 0, 120, 50});
  expected.Subtract(TRect{2, 2, 98, 48});
  EXPECT_TRUE(p->UpdateRegion() == expected);
  EXPECT_EQ(p->GetUpdateBounds(), (TRect{0, 0, 120, 50}));
  EXPECT_FALSE(p->UpdateRegion().Contains(50, 25));

  p->SetOptions(opFullRepaint);
  p->SetBounds(10, 10, 130, 50);
  Pump();
  // With opFullRepaint nothing of the old picture is kept, not even the part that did not change.
  EXPECT_TRUE(p->UpdateRegion() == TRegion(TRect{0, 0, 130, 50}));

  p->SetOptions(opDesign | opDesignOutline);
  p->SetFrameWidth(0);
  SetControlsDesignMode(true);
  p->SetBounds(10, 10, 100, 50);  // inner (1, 1, 99, 49) under the outline
  Pump();
  p->SetBounds(10, 10, 110, 50);
  Pump();
  // The outline is one pixel wide, so the part kept from the 100 x 50 panel is larger than under
  // the frame of 2.
  TRegion outlined(TRect{0, 0, 110, 50});
  outlined.Subtract(TRect{1, 1, 99, 49});
  EXPECT_TRUE(p->UpdateRegion() == outlined);
}

TEST_F(PanelTest, ATransparentPanelInvalidatesBelowAndAboveEachWindowOnce) {
  TCountingPanel* parent = Make<TCountingPanel>(TRect{0, 0, 200, 150});
  TCountingPanel* glass = Make<TCountingPanel>(TRect{10, 10, 110, 110}, parent);
  TCountingPanel* sibling = Make<TCountingPanel>(TRect{50, 50, 150, 140}, parent);
  TCountingPanel* opaque = Make<TCountingPanel>(TRect{0, 0, 20, 20}, parent);
  TCountingPanel* inner = Make<TCountingPanel>(TRect{5, 5, 50, 50}, glass);
  glass->SetTransparent(true);
  sibling->SetTransparent(true);
  inner->SetTransparent(true);
  Pump();
  // Making the panels transparent has invalidated them already, so the counters start again from 0
  // here.
  for (TCountingPanel* c : {parent, glass, sibling, opaque, inner}) c->OwnInvalidations = 0;
  // In the parent this area is (10, 10, 110, 110). It overlaps the sibling at (50, 50) in a 60 x
  // 60 square, which is (0, 0, 60, 60) in the sibling's coordinates. The opaque panel overlaps it
  // too but is left out, as it is not transparent.
  glass->InvalidateRect(TRect{0, 0, 100, 100});
  EXPECT_EQ(parent->OwnInvalidations, 1);
  EXPECT_EQ(glass->OwnInvalidations, 1);
  EXPECT_EQ(sibling->OwnInvalidations, 1) << "a transparent sibling over the area";
  EXPECT_EQ(inner->OwnInvalidations, 1);
  EXPECT_EQ(opaque->OwnInvalidations, 0);
  TRegion update;
  ASSERT_TRUE(GetUpdateRgn(parent->Handle(), update));
  EXPECT_EQ(update.Bounds(), (TRect{10, 10, 110, 110})) << "mapped into the parent";
  ASSERT_TRUE(GetUpdateRgn(sibling->Handle(), update));
  EXPECT_EQ(update.Bounds(), (TRect{0, 0, 60, 60}));
  Pump();
}

TEST_F(PanelTest, MovesAndSizesTellTheBoundsChangeAndZOrderDoesNot) {
  TZnCustomPanel* p = Make(TRect{10, 10, 50, 50});
  class TSignalCount : public TObject {
   public:
    void Fired(TObject*, intptr_t) { ++Count; }
    int32_t Count = 0;
  } counter;
  p->BoundsSignal().Connect(SignalMethod<&TSignalCount::Fired>(&counter));
  std::vector<std::string> order;
  // Each entry holds the signal count at that moment. "event 0" means that the signal had not yet
  // fired when the event ran.
  p->OnBoundsChange = [&](TZnCustomPanel&) { order.push_back("event " + std::to_string(counter.Count)); };
  // The first call only moves the panel and the second only widens it, so each kind of change is
  // told once.
  p->SetBounds(20, 10, 40, 40);
  p->SetBounds(20, 10, 60, 40);
  EXPECT_EQ(order, (std::vector<std::string>{"event 0", "event 1"})) << "the event, then the signal";
  EXPECT_EQ(counter.Count, 2);
  // The window gets a new place in the z-order with position and size untouched, which must not
  // count as a change of bounds.
  SetWindowPos(p->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(counter.Count, 2);
  TZnCustomPanel loose;
  loose.BoundsSignal().Connect(SignalMethod<&TSignalCount::Fired>(&counter));
  loose.SetBounds(1, 2, 3, 4);
  EXPECT_EQ(counter.Count, 3) << "without a window at once";
}

TEST_F(PanelTest, ContentAndAutoSizesCountOnlyFreeChildren) {
  TZnCustomPanel* p = Make(TRect{0, 0, 100, 100});
  p->SetFrameWidth(2);
  Make(TRect{10, 10, 40, 30}, p);
  // The child ends at (40, 30) and the inner rectangle starts at (2, 2), which gives 38 x 28. The
  // automatic size adds the frame on both sides: 38 + 4 = 42 and 28 + 4 = 32.
  EXPECT_EQ(p->GetContentSize(), (TSize{38, 28}));
  EXPECT_EQ(p->CalcAutoSize(), (TSize{42, 32}));
  struct Case {
    const char* Name;
    std::function<void(TZnCustomPanel&)> Make;
  };
  // Each case takes the second child out of the count. If it were free, its end at (90, 60) would
  // make the content 88 x 58.
  const Case cases[] = {
      {"right anchor", [](TZnCustomPanel& c) { c.SetAnchors(akTop | akRight); }},
      {"0x4000", [](TZnCustomPanel& c) { c.SetOptions(opNoContentSize); }},
      {"invisible", [](TZnCustomPanel& c) { c.SetVisible(false); }},
      {"aligned", [](TZnCustomPanel& c) { c.SetAlign(alBottom); }},
      {"in a layout", [&](TZnCustomPanel& c) { c.SetLayout(TZnLayout::CreateFor(nullptr, true, lkRow)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnCustomPanel* wide = Make(TRect{10, 10, 90, 60}, p);
    c.Make(*wide);
    TSize content = p->GetContentSize();
    if (std::string(c.Name) == "right anchor") {
      EXPECT_EQ(content, (TSize{38, 58})) << "no width, the height counts";
    } else {
      EXPECT_EQ(content, (TSize{38, 28}));
    }
    // The layout is fetched while the panel still exists and deleted after it. In the cases
    // without a layout the pointer is null, and deleting null does nothing.
    TZnLayout* layout = wide->Layout();
    delete wide;
    delete layout;
  }
  TZnCustomPanel windowless;
  EXPECT_EQ(windowless.GetContentSize(), (TSize{0, 0}));
}

TEST_F(PanelTest, GrowingToContentNeverShrinksBelowIt) {
  TZnCustomPanel* p = Make(TRect{0, 0, 100, 100});
  p->SetFrameWidth(2);
  Make(TRect{10, 10, 40, 30}, p);
  p->SetOptions(opGrowToContent);
  // A request of 20 x 20 is raised to the automatic size, 42 x 32, so the option sets a lower
  // limit and no upper one.
  p->SetBounds(0, 0, 20, 20);
  EXPECT_EQ(p->BoundsRect(), (TRect{0, 0, 42, 32}));
  p->SetBounds(0, 0, 80, 90);
  EXPECT_EQ(p->BoundsRect(), (TRect{0, 0, 80, 90})) << "it may grow";
  p->SetAlign(alTop);  // aligned 300 wide, its own height kept
  EXPECT_EQ(p->Height(), 90);
  TZnCustomPanel* child = Make(TRect{10, 10, 40, 130}, p);
  Root().Realign();
  EXPECT_GE(p->Height(), 130) << "aligning grows it to the new content";
  (void)child;
}

TEST_F(PanelTest, ClampingUsesTheModesAndTheConstraints) {
  TZnCustomPanel* p = Make(TRect{0, 0, 100, 100});
  p->SetFrameWidth(2);
  Make(TRect{10, 10, 40, 30}, p);
  EXPECT_EQ(p->ClampSize(TSize{100, 100}), (TSize{100, 100}));
  // Mode 1 takes the width from the content, whatever is asked for; the height is still free.
  p->SetWidthMode(1);
  EXPECT_EQ(p->ClampSize(TSize{100, 100}), (TSize{42, 100}));
  EXPECT_EQ(p->Width(), 42) << "the size mode applies";
  p->SetWidthMode(0);
  p->Constraints().SetMaxWidth(60);
  p->Constraints().SetMaxHeight(0);
  // Both limits act at once: the width 100 is cut to the maximum 60, and the height 10 is raised
  // to the 32 the content needs.
  EXPECT_EQ(p->ClampSize(TSize{100, 10}), (TSize{60, 32}));
  EXPECT_EQ(p->ClampSize(TSize{10, 500}), (TSize{42, 500})) << "maximum 0 is none";
  // Without a parent no content is considered, so a width of 5 is raised to the minimum 15 and the
  // height of 5 stays.
  TZnCustomPanel loose;
  loose.Constraints().SetMinWidth(15);
  EXPECT_EQ(loose.ClampSize(TSize{5, 5}), (TSize{15, 5})) << "without parent: the constraints";
  loose.SetBounds(0, 0, 5, 5);
  EXPECT_EQ(loose.Width(), 15);
}

TEST_F(PanelTest, AlignClientJoinsTheParentsColumnAndLeavesIt) {
  TZnCustomPanel* parent = Make(TRect{0, 0, 200, 100});
  TZnCustomPanel* c = Make(TRect{0, 0, 10, 10}, parent);
  // The parent has no layout yet, so one is made as its own column. Margin and spacing are 0,
  // which lets the child fill all of the 200 x 100.
  c->SetAlignClient(true);
  ASSERT_NE(parent->OwnLayout(), nullptr);
  EXPECT_EQ(c->Layout(), parent->OwnLayout());
  EXPECT_EQ(parent->OwnLayout()->Kind(), lkColumn);
  EXPECT_EQ(parent->OwnLayout()->Margin(), 0);
  EXPECT_EQ(parent->OwnLayout()->Spacing(), 0);
  EXPECT_EQ(c->BoundsRect(), (TRect{0, 0, 200, 100}));
  c->SetAlignClient(false);
  EXPECT_EQ(c->Layout(), nullptr);
  // Leaving empties the column, but the parent keeps the layout for the next child.
  EXPECT_EQ(parent->OwnLayout()->GetCount(), 0);
  // Under a window that is no panel it aligns to the client area.
  class TPlain : public TCustomControl {};
  auto* plain = new TPlain();
  plain->SetBounds(0, 0, 120, 80);
  plain->SetParent(&Root());
  TZnCustomPanel* d = Make(TRect{0, 0, 10, 10}, plain);
  d->SetAlignClient(true);
  EXPECT_EQ(d->Align(), alClient);
  EXPECT_EQ(d->BoundsRect(), (TRect{0, 0, 120, 80}));
}

TEST_F(PanelTest, LayoutCallsOutsideALayoutAreRefusedAndChangeNothing) {
  TZnCustomPanel* p = Make(TRect{0, 0, 100, 100});
  EXPECT_EQ(ErrorOf([&] { p->GetLayoutIndex(); }), "Не в лайауте!"_cp);
  EXPECT_EQ(ErrorOf([&] { p->SetLayoutIndex(0); }), "Не в лайауте!"_cp);
  EXPECT_EQ(ErrorOf([&] { p->SetLayoutSize(TSize{1, 1}); }), "Layout не назначен"_cp);
  // Unlike the setter, the getter does not throw outside a layout and answers with a zero size.
  EXPECT_EQ(p->GetLayoutSize(), (TSize{0, 0}));
  // CreateFor attaches the new layout to the panel, so any further one must be refused.
  TZnLayout* own = TZnLayout::CreateFor(p, false, lkRow);
  auto* second = new TZnLayout();
  EXPECT_EQ(ErrorOf([&] { p->SetOwnLayout(second); }), "Layout компоненту уже назначен"_cp);
  EXPECT_EQ(ErrorOf([&] { TZnLayout::CreateFor(p, false, lkRow); }), "Layout компоненту уже назначен"_cp);
  EXPECT_EQ(p->OwnLayout(), own);
  // The refused layout was never taken over, so it still belongs to the test and is deleted there.
  EXPECT_EQ(second->LayoutOwner(), nullptr);
  delete second;
}

// Records the order of the notifications. Never is not registered anywhere; it serves to provoke
// the error for an unknown handler.
class TFreeWatcher : public TObject {
 public:
  void First(TObject*, intptr_t) { Calls.push_back("first"); }
  void Second(TObject*, intptr_t) { Calls.push_back("second"); }
  void Never(TObject*, intptr_t) {}
  std::vector<std::string> Calls;
};

TEST_F(PanelTest, ReleaseIsDeferredOnceAndTellsTheNotificationsLastFirst) {
  TZnCustomPanel* p = Make(TRect{0, 0, 10, 10});
  TFreeWatcher watcher;
  EXPECT_EQ(ErrorOf([&] { p->RemoveFreeNotification(SignalMethod<&TFreeWatcher::First>(&watcher)); }), "")
      << "nothing while none was ever added";
  p->AddFreeNotification(SignalMethod<&TFreeWatcher::First>(&watcher));
  p->AddFreeNotification(SignalMethod<&TFreeWatcher::Second>(&watcher));
  // Once notifications exist, removing an unregistered one is an error, whereas it passes silently
  // before the first was added.
  EXPECT_EQ(ErrorOf([&] { p->RemoveFreeNotification(SignalMethod<&TFreeWatcher::Never>(&watcher)); }),
            "Событие не зарегистрировано"_cp);
  int32_t releases = 0;
  p->WndProcHook = [&](TZnCustomPanel&, TMessage& m) -> intptr_t {
    if (m.Msg == WM_ZN_RELEASE) ++releases;
    return 0;
  };
  // Taken as a base, because other messages may already be waiting in the loop.
  const size_t posted = MainLoop().PostedCount();
  p->Release();
  p->Release();
  EXPECT_EQ(MainLoop().PostedCount(), posted + 1) << "one 1025";
  // The notifications run inside Release, before the message is processed. At this point the panel
  // is still alive and still a child of the root.
  EXPECT_EQ(watcher.Calls, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(p->InternalState() & isReleased, isReleased);
  EXPECT_EQ(Root().ControlCount(), 1);
  // Processing the message destroys the panel, so p must not be used from here on. The destructor
  // does not repeat the notifications.
  Pump();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(Root().ControlCount(), 0) << "freed by the message";
  EXPECT_EQ(watcher.Calls.size(), 2u) << "called once";

  // Destruction calls them too.
  TFreeWatcher other;
  auto* q = Make(TRect{0, 0, 10, 10});
  q->AddFreeNotification(SignalMethod<&TFreeWatcher::First>(&other));
  delete q;
  EXPECT_EQ(other.Calls, (std::vector<std::string>{"first"}));
}

TEST_F(PanelTest, APanelMayReleaseItselfInItsOwnClickHandler) {
  TZnCustomPanel* p = Make(TRect{10, 10, 60, 60});
  int32_t clicks = 0;
  p->OnClick = [&](TControl& sender) {
    ++clicks;
    // Release rather than delete: the panel goes away with a later message, so the code that
    // called this handler can still finish on a living object.
    static_cast<TZnCustomPanel&>(sender).Release();
  };
  bool gone = false;
  p->Properties().OnDestroy = [&](TObject*) { gone = true; };
  Click(*p, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(gone);
  EXPECT_EQ(Root().ControlCount(), 0);
}

TEST_F(PanelTest, TargetCentresAndOwnedObjects) {
  TZnCustomPanel* p = Make(TRect{20, 30, 80, 70});
  p->SetFrameWidth(4);
  p->SetSides(fsLeft | fsTop);
  const TPoint origin = ScreenOf(*p, 0, 0);
  // Inner (4, 4, 60, 40): its centre (32, 22).
  EXPECT_EQ(GetTargetScreenCenter(p), (TPoint{origin.X + 32, origin.Y + 22}));
  class TPlain : public TCustomControl {};
  auto* plain = new TPlain();
  plain->SetBounds(100, 100, 40, 20);
  plain->SetParent(&Root());
  const TPoint po = ScreenOf(*plain, 0, 0);
  // A control that is no panel has no frame to leave out, so the centre is that of its whole 40 x
  // 20 area.
  EXPECT_EQ(GetTargetScreenCenter(plain), (TPoint{po.X + 20, po.Y + 10}));
  class TElement : public TZnObject {
   public:
    TPoint GetScreenCenter() const override { return TPoint{7, 8}; }
  } element;
  EXPECT_EQ(GetTargetScreenCenter(&element), (TPoint{7, 8}));
  TZnLayout other;
  // Null and an object of an unsupported type are refused with the same message.
  EXPECT_EQ(ErrorOf([&] { GetTargetScreenCenter(nullptr); }), "Неизвестный компонент target"_cp);
  EXPECT_EQ(ErrorOf([&] { GetTargetScreenCenter(&other); }), "Неизвестный компонент target"_cp);

  class TTracked : public TObject {
   public:
    explicit TTracked(int32_t* alive) : alive_(alive) { ++*alive_; }
    ~TTracked() override { --*alive_; }

   private:
    int32_t* alive_;
  };
  int32_t alive = 0;
  p->SetOwnedObject(std::make_shared<TTracked>(&alive));
  // The second object is created before the first is let go, so the count goes 1, 2, 1.
  p->SetOwnedObject(std::make_shared<TTracked>(&alive));
  EXPECT_EQ(alive, 1) << "the previous one is freed";
  IZnCustomPanel& iface = *p;
  EXPECT_NE(iface.GetOwnedObject(), nullptr);
  delete p;
  EXPECT_EQ(alive, 0) << "freed with the panel";
}

TEST_F(PanelTest, FreeControlsFreesTheLastFirstAndScreenBoundsStayNonNegative) {
  TZnCustomPanel* p = Make(TRect{0, 0, 100, 100});
  std::vector<int32_t> order;
  for (int32_t i = 0; i < 3; ++i) {
    TZnCustomPanel* c = Make(TRect{0, 0, 10, 10}, p);
    // The index is captured by value, since the handler runs after the loop has ended.
    c->Properties().OnDestroy = [&order, i](TObject*) { order.push_back(i); };
  }
  p->FreeControls();
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(p->ControlCount(), 0);

  TZnCustomPanel* c = Make(TRect{0, 0, 10, 10}, p);
  const TPoint o = ScreenOf(*p, 0, 0);
  // Right and bottom lie before left and top. The size becomes 0 instead of negative, and the
  // position (30, 40) is kept.
  c->SetScreenBounds(TRect{o.X + 30, o.Y + 40, o.X + 20, o.Y + 10});
  EXPECT_EQ(c->BoundsRect(), (TRect{30, 40, 30, 40}));
  c->SetScreenBounds(TRect{o.X + 5, o.Y + 6, o.X + 25, o.Y + 36});
  EXPECT_EQ(c->BoundsRect(), (TRect{5, 6, 25, 36}));
  EXPECT_EQ(c->GetScreenBounds(), (TRect{o.X + 5, o.Y + 6, o.X + 25, o.Y + 36}));
  // The child stands at (5, 6) in p, so p's point (10, 10) is (5, 4) in the child.
  EXPECT_EQ(c->MapPointFrom(*p, TPoint{10, 10}), (TPoint{5, 4}));
}

}  // namespace
}  // namespace zn::testing
