// Scroll bars (layout, range and position, auto-repeat), scroll panels (construction,
// scroll messages, the wheel, deferred range updates, painting), the client panels'
// forwarding and the scroll box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/platform/SystemValues.h"

namespace zn::testing {
namespace {

struct TSeenScroll {
  uint8_t Code;
  int32_t Position;
};

// A scroll panel that records what it is told.
class TRecordingScrollPanel : public TZnScrollPanel {
 public:
  using TZnScrollPanel::TZnScrollPanel;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override {
    // Scrolled runs before the bar takes the new value, so bar.Position() is still the old one
    // while position holds the proposed one.
    scrolled.push_back({&bar, bar.Position(), position});
  }
  void UpdateScrollBars() override { ++updates; }
  void PaintClient(TCanvas& canvas) override {
    canvas.FillRect(TRect{0, 0, 10, 10}, 0x0000FF);
    ++paints;
  }
  struct TSeen {
    TZnCustomScrollBar* Bar;
    int32_t Old;
    int32_t New;
  };
  std::vector<TSeen> scrolled;
  int updates = 0;
  int paints = 0;
};

// A panel that records the mouse and key messages it is handed.
class TRecordingPanel : public TZnCustomPanel {
 public:
  using TZnCustomPanel::TZnCustomPanel;
  void WndProc(TMessage& m) override {
    // Recorded before the base handles it, so the message is seen whatever the base does with it.
    // Painting and cursor messages are left out, because pumping can bring them in and the
    // forwarding test needs the message it sent to be the first entry.
    if (m.Msg != WM_PAINT && m.Msg != WM_ERASEBKGND && m.Msg != WM_SETCURSOR) seen.push_back(m);
    TZnCustomPanel::WndProc(m);
  }
  bool Saw(uint32_t msg) const {
    for (const TMessage& m : seen)
      if (m.Msg == msg) return true;
    return false;
  }
  std::vector<TMessage> seen;
};

class ScrollBarTest : public PanelTestOn<test::ImageTest> {
 protected:
  // Records each OnScroll call in scrolls_. A test that assigns its own OnScroll replaces the
  // recorder, and scrolls_ then stays as it was. A SetPosition used as preparation is recorded
  // too, so clear scrolls_ just before the step to be checked.
  TZnCustomScrollBar* Bar(const TRect& r, TWinControl* parent = nullptr) {
    TZnCustomScrollBar* bar = Make<TZnCustomScrollBar>(r, parent);
    bar->OnScroll = [this](TObject*, uint8_t code, int32_t& position) { scrolls_.push_back({code, position}); };
    Pump();
    return bar;
  }
  // Pumped at once, so the press has been handled, and a repeat timer started, by the time this
  // returns. The point is converted to the screen when called: after the control has moved, the
  // same x means another place.
  void Down(TWinControl& c, int32_t x, int32_t y, uint8_t button = 0) {
    Backend().QueueMouseDown(ScreenOf(c, x, y), button);
    Pump();
  }
  void Up(TWinControl& c, int32_t x, int32_t y, uint8_t button = 0) {
    Backend().QueueMouseUp(ScreenOf(c, x, y), button);
    Pump();
  }
  void Advance(uint32_t ms) {
    Backend().Advance(ms);
    Pump();
  }

  std::vector<TSeenScroll> scrolls_;
};

TEST_F(ScrollBarTest, ConstructionAndHorizontalLayout) {
  TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
  EXPECT_EQ(bar->Color(), 0xA8A8A8u);
  EXPECT_EQ(bar->SkinType(), skScrollBar);
  EXPECT_EQ(bar->FrameWidth(), 0);
  EXPECT_EQ(bar->Height(), 17);
  EXPECT_EQ(bar->Thickness(), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(bar->Max(), 100);
  EXPECT_EQ(bar->PageSize(), 10);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->LineStep, 1);
  EXPECT_EQ(bar->Kind(), sbHorizontal);
  EXPECT_EQ(bar->RepeatCode(), scEnd);
  EXPECT_FALSE(bar->RepeatTimer()->Enabled());
  EXPECT_EQ(bar->GetContentSize(), (TSize{0, 17}));
  for (TZnButton* part : {&bar->BackButton(), &bar->ForwardButton(), static_cast<TZnButton*>(&bar->Thumb())}) {
    EXPECT_EQ(part->Align(), alCustom);
    EXPECT_FALSE(part->PressTracking);
    EXPECT_FALSE(part->TabStop());
    EXPECT_EQ(part->Options() & opFocusable, 0u);
    EXPECT_EQ(part->Image().Border(), 0);
  }
  EXPECT_EQ(bar->BackButton().Image().Style(), isShrink | isProportional);
  EXPECT_EQ(bar->Thumb().Image().Style(), isHide);
  EXPECT_EQ(bar->BackButton().Image().ImageName(), "res>ctl_scroll_left");
  EXPECT_EQ(bar->ForwardButton().Image().ImageName(), "res>ctl_scroll_right");
  EXPECT_EQ(bar->Thumb().Image().ImageName(), "res>ctl_scroll_thumb_horiz");

  EXPECT_EQ(bar->BackButton().BoundsRect(), (TRect{0, 0, 17, 17}));
  EXPECT_EQ(bar->ForwardButton().BoundsRect(), (TRect{183, 0, 200, 17}));
  EXPECT_EQ(bar->TrackRect(), (TRect{17, 0, 183, 17}));
  // The track is 183 - 17 = 166 long. The thumb covers 10 of 100, 16.6 rounded to 17, which leaves
  // 149 pixels for positions 0 to Max - PageSize = 90. Position 30 gives 149 * 30 / 90 = 49.7,
  // rounded to 50, so the thumb starts at 17 + 50 = 67. Position 90 puts its end exactly at 183.
  const std::vector<std::pair<int32_t, TRect>> thumbs = {
      {0, TRect{17, 0, 34, 17}}, {30, TRect{67, 0, 84, 17}}, {90, TRect{166, 0, 183, 17}}};
  for (const auto& [position, rect] : thumbs) {
    bar->SetPosition(position);
    EXPECT_EQ(bar->Thumb().BoundsRect(), rect) << position;
    EXPECT_TRUE(bar->Thumb().Visible());
  }
}

TEST_F(ScrollBarTest, ShortBarsEmptyRangesAndTheVerticalKind) {
  TZnCustomScrollBar* bar = Bar(TRect{0, 0, 30, 17});
  // With 30 pixels for two buttons of 17, each gets half, 15. No track remains, so the thumb is
  // hidden, and moving the position does not bring it back; a longer bar does.
  EXPECT_EQ(bar->BackButton().BoundsRect(), (TRect{0, 0, 15, 17}));
  EXPECT_EQ(bar->ForwardButton().BoundsRect(), (TRect{15, 0, 30, 17}));
  EXPECT_FALSE(bar->Thumb().Visible());
  bar->SetPosition(50);
  EXPECT_FALSE(bar->Thumb().Visible());
  bar->SetBounds(0, 0, 200, 17);
  Pump();
  EXPECT_TRUE(bar->Thumb().Visible());

  TZnCustomScrollBar* empty = Bar(TRect{0, 20, 200, 37});
  // Max 0 pulls the page size down to 0 as well. The thumb falls back to a length of 10 at the
  // start of the track.
  empty->SetMax(0);
  EXPECT_EQ(empty->PageSize(), 0);
  EXPECT_EQ(empty->Thumb().BoundsRect(), (TRect{17, 0, 27, 17}));
  scrolls_.clear();
  // 5, -5 and 100 are all clamped to the one possible position, 0. The bar already stands there,
  // so the handler is not called.
  for (int32_t v : {5, -5, 100}) empty->ScrollTo(scPosition, v);
  EXPECT_TRUE(scrolls_.empty());
  EXPECT_EQ(empty->Position(), 0);

  TZnCustomScrollBar* vert = Bar(TRect{250, 0, 267, 200});
  vert->SetKind(sbVertical);
  EXPECT_EQ(vert->GetContentSize(), (TSize{17, 0}));
  EXPECT_EQ(vert->BackButton().Image().ImageName(), "res>ctl_scroll_up");
  EXPECT_EQ(vert->ForwardButton().Image().ImageName(), "res>ctl_scroll_down");
  EXPECT_EQ(vert->Thumb().Image().ImageName(), "res>ctl_scroll_thumb_vert");
  EXPECT_EQ(vert->BackButton().BoundsRect(), (TRect{0, 0, 17, 17}));
  EXPECT_EQ(vert->ForwardButton().BoundsRect(), (TRect{0, 183, 17, 200}));
  vert->SetPosition(30);
  EXPECT_EQ(vert->Thumb().BoundsRect(), (TRect{0, 67, 17, 84}));
  vert->SetThickness(20);
  EXPECT_EQ(vert->Width(), 20);
  vert->SetKind(sbHorizontal);
  EXPECT_EQ(vert->Thumb().Image().ImageName(), "res>ctl_scroll_thumb_horiz");
}

TEST_F(ScrollBarTest, RangeAndPositionSetters) {
  struct TCase {
    const char* Name;
    std::function<void(TZnCustomScrollBar&)> Act;
    int32_t Max, Page, Position;
    std::vector<uint8_t> Codes;
  };
  // The page size is kept between 0 and Max, and the position between 0 and Max - PageSize.
  // SetMax(5) first cuts the page from 10 to 5, which leaves 5 - 5 = 0 as the last position, so 40
  // becomes 0. Such a forced move is reported with code 4 like a requested one, hence two codes
  // where the position was set first. A request that ends at the present position reports nothing:
  // -9 is clamped to 0.
  const std::vector<TCase> cases = {
      {"max below the page", [](TZnCustomScrollBar& b) { b.SetPosition(40); b.SetMax(5); }, 5, 5, 0, {4, 4}},
      {"max below the end", [](TZnCustomScrollBar& b) { b.SetPosition(80); b.SetMax(50); }, 50, 10, 40, {4, 4}},
      {"page clamped to max", [](TZnCustomScrollBar& b) { b.SetPageSize(200); }, 100, 100, 0, {}},
      {"page moves the position", [](TZnCustomScrollBar& b) { b.SetPosition(90); b.SetPageSize(20); }, 100, 20, 80, {4, 4}},
      {"negative page", [](TZnCustomScrollBar& b) { b.SetPageSize(-3); }, 100, 0, 0, {}},
      {"same position fires nothing", [](TZnCustomScrollBar& b) { b.ScrollTo(4, 0); b.ScrollTo(4, -9); }, 100, 10, 0, {}},
      {"scroll to past the end", [](TZnCustomScrollBar& b) { b.ScrollTo(4, 500); }, 100, 10, 90, {4}},
  };
  for (const TCase& c : cases) {
    TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
    scrolls_.clear();
    c.Act(*bar);
    EXPECT_EQ(bar->Max(), c.Max) << c.Name;
    EXPECT_EQ(bar->PageSize(), c.Page) << c.Name;
    EXPECT_EQ(bar->Position(), c.Position) << c.Name;
    std::vector<uint8_t> codes;
    for (const TSeenScroll& s : scrolls_) codes.push_back(s.Code);
    EXPECT_EQ(codes, c.Codes) << c.Name;
    delete bar;
  }
}

TEST_F(ScrollBarTest, HandlersDecideTheStoredPosition) {
  TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
  bar->OnScroll = [](TObject*, uint8_t, int32_t& position) { position = 7; };
  bar->SetPosition(50);
  EXPECT_EQ(bar->Position(), 7);
  bar->OnScroll = [](TObject*, uint8_t, int32_t& position) { position = 500; };
  // 8 rather than 7, because a request for the present position would not reach the handler. What
  // the handler writes is not clamped on this path: 500 is stored although the last position is
  // 90.
  bar->SetPosition(8);
  EXPECT_EQ(bar->Position(), 500) << "the handler's value is stored as it is";

  bar->OnScroll = nullptr;
  bar->SetPosition(0);
  int32_t seenDelta = 0;
  bar->OnScrollBy = [&](TObject*, int32_t& delta) {
    seenDelta = delta;
    delta *= 2;
  };
  bar->ScrollBy(5);
  EXPECT_EQ(seenDelta, 5);
  EXPECT_EQ(bar->Position(), 10);
}

TEST_F(ScrollBarTest, ScrollStepCodes) {
  struct TCase {
    uint8_t Code;
    int32_t Expected;
  };
  // From position 50, line step 3, page 10.
  const std::vector<TCase> cases = {{0, 47}, {1, 53}, {2, 40}, {3, 60}, {6, 0}, {7, 90}, {4, 50}, {5, 50}, {8, 50}};
  // Codes 0 and 1 move by a line, 50 - 3 and 50 + 3; 2 and 3 by a page, 50 - 10 and 50 + 10; 6 and
  // 7 go to the ends, 0 and 100 - 10 = 90. Codes 4, 5 and 8 describe no step, so ScrollStep leaves
  // the position alone and calls no handler.
  for (const TCase& c : cases) {
    TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
    bar->LineStep = 3;
    bar->SetPosition(50);
    scrolls_.clear();
    bar->ScrollStep(c.Code);
    EXPECT_EQ(bar->Position(), c.Expected) << int(c.Code);
    if (c.Expected != 50) {
      ASSERT_EQ(scrolls_.size(), 1u);
      EXPECT_EQ(scrolls_[0].Code, c.Code);
    } else {
      EXPECT_TRUE(scrolls_.empty()) << int(c.Code);
    }
    delete bar;
  }
}

TEST_F(ScrollBarTest, HeldArrowRepeatsAfter400ThenEvery50) {
  TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
  bar->SetPosition(50);
  // The press itself moves one step at once, 50 to 49. The first repeat follows after 400 ms and
  // the later ones every 50 ms; the check at 399 pins the edge.
  Down(bar->BackButton(), 5, 5);
  EXPECT_EQ(bar->Position(), 49);
  Advance(399);
  EXPECT_EQ(bar->Position(), 49);
  Advance(1);
  EXPECT_EQ(bar->Position(), 48);
  Advance(50);
  EXPECT_EQ(bar->Position(), 47);
  Advance(50);
  EXPECT_EQ(bar->Position(), 46);
  Up(bar->BackButton(), 5, 5);
  EXPECT_FALSE(bar->RepeatTimer()->Enabled());
  Advance(500);
  EXPECT_EQ(bar->Position(), 46);

  Down(bar->ForwardButton(), 5, 5);
  EXPECT_EQ(bar->Position(), 47);
  Up(bar->ForwardButton(), 5, 5);
  for (uint8_t button : {1, 2}) {
    Down(bar->BackButton(), 5, 5, button);
    Up(bar->BackButton(), 5, 5, button);
  }
  Advance(500);
  EXPECT_EQ(bar->Position(), 47) << "other buttons do nothing on the arrows";
}

TEST_F(ScrollBarTest, TrackPressPagesAndShowsThePressedPart) {
  TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
  bar->SetPosition(50);  // thumb at 100 .. 117
  const TRect thumb = bar->Thumb().BoundsRect();
  // x = 40 lies between the back button and the thumb, so the press pages back: 50 - 10 = 40. The
  // thumb moves to 83 .. 100 and is still beyond x = 40, so holding the button pages again after
  // 400 ms, to 30.
  Down(*bar, 40, 8);
  EXPECT_EQ(bar->Position(), 40);
  EXPECT_EQ(bar->RepeatCode(), scPageBack);
  Pump();
  // Read again because the page step has moved the thumb. The track is darkened from the back
  // button up to the thumb's new edge, while the track beyond the thumb keeps its normal colour.
  const TRect pressedThumb = bar->Thumb().BoundsRect();
  EXPECT_EQ(At(*bar, 20, 8), 0x9E9E9Eu);
  EXPECT_EQ(At(*bar, pressedThumb.Left - 1, 8), 0x9E9E9Eu);
  EXPECT_EQ(At(*bar, pressedThumb.Right + 5, 8), 0xA8A8A8u);
  Dump(*bar, "scrollbar-pressed");
  Advance(400);
  EXPECT_EQ(bar->Position(), 30);
  Up(*bar, 40, 8);
  EXPECT_EQ(bar->RepeatCode(), scEnd);
  Pump();
  EXPECT_EQ(At(*bar, 20, 8), 0xA8A8A8u);
  Advance(500);
  EXPECT_EQ(bar->Position(), 30);

  // x = 173 is past the thumb, which ends at 84 for position 30, and still short of the forward
  // button at 183. Button 1 works here, unlike on the arrows.
  Down(*bar, 190 - 17, 8, 1);  // after the thumb, any button
  EXPECT_EQ(bar->Position(), 40);
  EXPECT_EQ(bar->RepeatCode(), scPageForward);
  Pump();
  EXPECT_EQ(At(*bar, 170, 8), 0x9E9E9Eu);
  Up(*bar, 190 - 17, 8, 1);
  (void)thumb;
}

TEST_F(ScrollBarTest, ThumbDragReportsTrackPositionsAndAnEndCode) {
  struct TCase {
    const char* Name;
    int32_t Start;
    int32_t By;
    int32_t Tracked;
    uint8_t EndCode;
  };
  // Fifty pixels are 50 * 90 / 149 = 30.2 positions, stored as 30. Drags past either end stop
  // there. The release code tells where the drag ended: scTop at 0, scBottom at 90, scEnd in
  // between. A drag that goes nowhere still sends its end code.
  const std::vector<TCase> cases = {
      {"to the middle", 0, 50, 30, scEnd},
      {"to the start", 30, -200, 0, scTop},
      {"to the end", 0, 400, 90, scBottom},
      {"back where it began", 30, 0, 30, scEnd},
  };
  for (const TCase& c : cases) {
    TZnCustomScrollBar* bar = Bar(TRect{0, 0, 200, 17});
    bar->SetPosition(c.Start);
    scrolls_.clear();
    TZnThumbButton& thumb = bar->Thumb();
    const int32_t left = thumb.Left();
    Down(thumb, 5, 8);
    // Both points are worked out before the pump, while the thumb is still at its start, so they
    // are distances from the press.
    Backend().QueueMouseMove(ScreenOf(thumb, 5 + c.By / 2, 8));
    Backend().QueueMouseMove(ScreenOf(thumb, 5 + c.By, 8));
    Pump();
    EXPECT_EQ(bar->Position(), c.Tracked) << c.Name;
    EXPECT_EQ(thumb.Top(), 0) << c.Name << ": the thumb moves along the track only";
    EXPECT_GE(thumb.Left(), bar->TrackRect().Left) << c.Name;
    EXPECT_LE(thumb.BoundsRect().Right, bar->TrackRect().Right) << c.Name;
    if (c.By == 50) {
      EXPECT_EQ(thumb.Left(), left + 50) << c.Name;
    }
    for (const TSeenScroll& s : scrolls_) EXPECT_EQ(s.Code, scTrack) << c.Name;
    scrolls_.clear();
    // Measured from the thumb where it now is, so after a move the release lies farther on than
    // the last drag point. The position must still be the last tracked one: releasing does not
    // drag.
    Up(thumb, 5 + c.By, 8);
    ASSERT_EQ(scrolls_.size(), 1u) << c.Name;
    EXPECT_EQ(scrolls_[0].Code, c.EndCode) << c.Name;
    EXPECT_EQ(scrolls_[0].Position, c.Tracked) << c.Name;
    delete bar;
  }

  // The end is clamped after the handler, and a scroll panel hears it through OnScroll
  // only.
  auto* panel = Make<TRecordingScrollPanel>(TRect{0, 20, 200, 60});
  TZnPanelScroll& bar = panel->HorizScroll();
  bar.SetVisible(true);
  bar.SetMax(100);
  bar.SetPageSize(10);
  Pump();
  std::vector<uint8_t> codes;
  bar.OnScroll = [&](TObject*, uint8_t code, int32_t& position) {
    codes.push_back(code);
    // An out-of-range value written at scEnd is cut to 100 - 10 = 90. This differs from
    // SetPosition, which stores what its handler wrote.
    if (code == scEnd) position = 1000;
  };
  Down(bar.Thumb(), 5, 8);
  Backend().QueueMouseMove(ScreenOf(bar.Thumb(), 25, 8));
  Pump();
  const size_t scrolledWhileDragging = panel->scrolled.size();
  EXPECT_GT(scrolledWhileDragging, 0u);
  Up(bar.Thumb(), 25, 8);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), scEnd);
  EXPECT_EQ(bar.Position(), 90) << "clamped after the handler";
  EXPECT_EQ(panel->scrolled.size(), scrolledWhileDragging) << "no Scrolled for the end";
}

// --- Scroll panels ---

class ScrollPanelTest : public ScrollBarTest {
 protected:
  TRecordingScrollPanel* Panel(const TRect& r = TRect{10, 10, 210, 160}) {
    auto* p = Make<TRecordingScrollPanel>(r);
    Pump();
    return p;
  }
};

TEST_F(ScrollPanelTest, ConstructionAndLayoutOfTheParts) {
  TRecordingScrollPanel* p = Panel();
  EXPECT_EQ(p->Frame(), fsSunken);
  EXPECT_EQ(p->Color(), 0xFFFFFFu);
  EXPECT_TRUE(p->TabStop());
  for (TZnPanelScroll* bar : {&p->HorizScroll(), &p->VertScroll()}) {
    EXPECT_FALSE(bar->Visible());
    EXPECT_EQ(bar->Max(), 0);
    EXPECT_EQ(bar->PageSize(), 0);
    EXPECT_EQ(bar->Parent(), p);
  }
  EXPECT_EQ(p->HorizScroll().Kind(), sbHorizontal);
  EXPECT_EQ(p->VertScroll().Kind(), sbVertical);
  EXPECT_EQ(p->GetClientPanel(), &p->ClientPanel());
  EXPECT_EQ(p->ClientPanel().FrameWidth(), 0);
  const TRect inner = p->GetInnerRect();
  EXPECT_EQ(p->ClientPanel().BoundsRect(), inner);

  // The bars appear one at a time to show how they share the corner. Alone, the vertical bar runs
  // the full inner height; once the horizontal bar is there, that one takes the whole width and
  // the vertical one ends 17 pixels higher. The client panel gets what is left.
  p->VertScroll().SetVisible(true);
  Pump();
  EXPECT_EQ(p->VertScroll().BoundsRect(), (TRect{inner.Right - 17, inner.Top, inner.Right, inner.Bottom}));
  EXPECT_EQ(p->ClientPanel().BoundsRect(), (TRect{inner.Left, inner.Top, inner.Right - 17, inner.Bottom}));
  p->HorizScroll().SetVisible(true);
  Pump();
  EXPECT_EQ(p->HorizScroll().BoundsRect(), (TRect{inner.Left, inner.Bottom - 17, inner.Right, inner.Bottom}));
  EXPECT_EQ(p->ClientPanel().BoundsRect(), (TRect{inner.Left, inner.Top, inner.Right - 17, inner.Bottom - 17}));
  EXPECT_EQ(p->VertScroll().BoundsRect(), (TRect{inner.Right - 17, inner.Top, inner.Right, inner.Bottom - 17}));

  // A layout made for the panel arranges the client panel's children.
  TZnLayout* layout = TZnLayout::CreateFor(p, false, lkRow);
  // Children belong in GetClientPanel(), where the layout arranges them and FreeControls removes
  // them. That call empties the client panel and leaves the scroll panel's own three children.
  EXPECT_EQ(layout->LayoutOwner(), &p->ClientPanel());
  auto* child = Make<TZnCustomPanel>(TRect{0, 0, 20, 20}, p->GetClientPanel());
  EXPECT_EQ(child->Parent(), &p->ClientPanel());
  p->FreeControls();
  EXPECT_EQ(p->ClientPanel().ControlCount(), 0);
  EXPECT_EQ(p->ControlCount(), 3) << "the bars and the client panel stay";
}

TEST_F(ScrollPanelTest, PaintClientPaintsTheClientPanel) {
  TRecordingScrollPanel* p = Panel();
  p->VertScroll().SetMax(100);
  p->VertScroll().SetPageSize(20);
  p->VertScroll().SetVisible(true);
  p->ClientPanel().Invalidate();
  Pump();
  EXPECT_GT(p->paints, 0);
  EXPECT_EQ(At(p->ClientPanel(), 5, 5), 0x0000FFu);
  Dump(*p, "scrollpanel");
}

TEST_F(ScrollPanelTest, ScrolledSeesTheOldPositionAndScrollMessages) {
  TRecordingScrollPanel* p = Panel();
  TZnPanelScroll& v = p->VertScroll();
  v.SetMax(100);
  v.SetPageSize(10);
  std::vector<std::pair<uint8_t, int32_t>> events;
  v.OnScroll = [&](TObject*, uint8_t code, int32_t& position) { events.push_back({code, position}); };
  v.SetPosition(30);
  ASSERT_EQ(p->scrolled.size(), 1u);
  EXPECT_EQ(p->scrolled[0].Bar, &v);
  EXPECT_EQ(p->scrolled[0].Old, 0);
  EXPECT_EQ(p->scrolled[0].New, 30);
  ASSERT_EQ(events.size(), 1u) << "OnScroll comes first";

  struct TCase {
    uintptr_t Code;
    int32_t Expected;
  };
  // Unlike the ScrollStep table, one bar runs through all the rows, so each result is the next
  // start: 30, 29, 30, 20, 30, 0, 90, with the default line step of 1. Codes 4, 5 and 8 leave it
  // at 90. Reordering the rows changes the expected values.
  const std::vector<TCase> cases = {{0, 29}, {1, 30}, {2, 20}, {3, 30}, {6, 0}, {7, 90}, {4, 90}, {5, 90}, {8, 90}};
  for (const TCase& c : cases) {
    p->Perform(WM_VSCROLL, c.Code);
    EXPECT_EQ(v.Position(), c.Expected) << c.Code;
  }
  p->HorizScroll().SetMax(50);
  p->HorizScroll().SetPageSize(5);
  p->Perform(WM_HSCROLL, 1);
  EXPECT_EQ(p->HorizScroll().Position(), 1);
  EXPECT_EQ(v.Position(), 90);
}

TEST_F(ScrollPanelTest, WheelPicksTheScrollableBar) {
  struct TCase {
    const char* Name;
    int32_t VMax, VPage, HMax, HPage;
    int32_t Delta;
    int32_t VExpected, HExpected;
  };
  // A notch of -120 moves three lines, 3 * 2 = 6 with the line step of 2, and two notches give 12.
  // Half a notch on its own moves nothing. A vertical bar whose page covers its whole range, 10 of
  // 10, cannot scroll, and the wheel then goes to the horizontal one. The test never shows the
  // bars, so the choice rests on their ranges.
  const std::vector<TCase> cases = {
      {"vertical first", 100, 10, 100, 10, -120, 6, 0},
      {"vertical up", 100, 10, 100, 10, 120, 0, 0},
      {"horizontal when the vertical cannot", 10, 10, 100, 10, -120, 0, 6},
      {"neither", 10, 10, 0, 0, -120, 0, 0},
      {"half a notch", 100, 10, 100, 10, -60, 0, 0},
      {"two notches", 100, 10, 100, 10, -240, 12, 0},
  };
  for (const TCase& c : cases) {
    TRecordingScrollPanel* p = Panel();
    p->VertScroll().SetMax(c.VMax);
    p->VertScroll().SetPageSize(c.VPage);
    p->HorizScroll().SetMax(c.HMax);
    p->HorizScroll().SetPageSize(c.HPage);
    p->VertScroll().LineStep = 2;
    p->HorizScroll().LineStep = 2;
    Backend().QueueWheel(ScreenOf(p->ClientPanel(), 20, 20), c.Delta);
    Pump();
    EXPECT_EQ(p->VertScroll().Position(), c.VExpected) << c.Name;
    EXPECT_EQ(p->HorizScroll().Position(), c.HExpected) << c.Name;
    delete p;
  }
}

TEST_F(ScrollPanelTest, APressFocusesThePanel) {
  TRecordingScrollPanel* p = Panel();
  p->SetOption(11, true);
  auto* other = Make<TZnCustomPanel>(TRect{220, 10, 260, 40});
  other->SetOption(11, true);
  other->SetTabStop(true);
  // The focus is put elsewhere first, so finding it on the panel proves that the press moved it.
  // The press lands on the client panel, yet the outer panel takes the focus.
  other->SetFocus();
  Pump();
  ASSERT_TRUE(other->Focused());
  Click(p->ClientPanel(), 20, 20);
  EXPECT_TRUE(p->Focused());
}

TEST_F(ScrollPanelTest, DeferredRangeUpdatesPostOnceOrWaitForTheUnlock) {
  TRecordingScrollPanel* p = Panel();
  p->updates = 0;
  // The first request leaves an update pending and the second adds nothing to it, so one update
  // runs, and only once the messages are pumped.
  p->RequestScrollUpdate();
  p->RequestScrollUpdate();
  EXPECT_TRUE(p->ScrollUpdatePending());
  EXPECT_EQ(p->updates, 0);
  Pump();
  EXPECT_EQ(p->updates, 1);
  EXPECT_FALSE(p->ScrollUpdatePending());
  p->Perform(WM_ZN_SCROLLUPDATE, 0);
  EXPECT_EQ(p->updates, 1) << "only parameter 1 runs the update";

  // While locked, requests are remembered without posting. Unlocking runs the remembered update
  // directly, so the count is 2 before any pump and stays 2 after it.
  p->LockUpdate(true, false);
  EXPECT_NE(p->ClientPanel().InternalState() & isUpdateLocked, 0);
  EXPECT_EQ(p->InternalState() & isUpdateLocked, 0) << "the client panel is locked, not the panel";
  p->RequestScrollUpdate();
  p->RequestScrollUpdate();
  Pump();
  EXPECT_EQ(p->updates, 1) << "nothing posted while locked";
  p->LockUpdate(false, false);
  EXPECT_EQ(p->updates, 2) << "the unlock runs it at once";
  EXPECT_FALSE(p->ScrollUpdatePending());
  Pump();
  EXPECT_EQ(p->updates, 2);

  // No parent is given, hence no window to post to. A request kept here would leave the flag set
  // with no message to clear it.
  auto* unshown = new TRecordingScrollPanel();
  unshown->RequestScrollUpdate();
  EXPECT_FALSE(unshown->ScrollUpdatePending()) << "no window, no request";
  delete unshown;
}

TEST_F(ScrollPanelTest, InvalidatingTheClientWaitsForTheUnlock) {
  TRecordingScrollPanel* p = Panel();
  struct TCase {
    const char* Name;
    std::function<void()> Invalidate;
  };
  const std::vector<TCase> cases = {
      {"whole", [p] { p->InvalidateClient(); }},
      {"rectangle", [p] { p->InvalidateClientRect(TRect{0, 0, 30, 30}); }},
  };
  for (const TCase& c : cases) {
    int before = p->paints;
    c.Invalidate();
    Pump();
    EXPECT_GT(p->paints, before) << c.Name;
    p->LockUpdate(true, false);
    before = p->paints;
    c.Invalidate();
    Pump();
    EXPECT_EQ(p->paints, before) << c.Name << ": nothing while updating";
    p->LockUpdate(false, false);
  }
  auto* unshown = new TRecordingScrollPanel();
  unshown->InvalidateClient();  // no window: nothing, no failure
  delete unshown;
}

TEST_F(ScrollPanelTest, OptionsAndCursorReachTheClientPanel) {
  TRecordingScrollPanel* p = Panel();
  p->SetOption(5, true);
  EXPECT_NE(p->ClientPanel().Options() & opDesign, 0u);
  p->SetOption(5, false);
  EXPECT_EQ(p->ClientPanel().Options() & opDesign, 0u);
  p->Cursor().SetName("hand");
  EXPECT_EQ(p->ClientPanel().Cursor().Name(), "hand");
}

TEST_F(ScrollPanelTest, ScrollClientMovesThePixels) {
  TRecordingScrollPanel* p = Panel();
  Pump();
  ASSERT_EQ(At(p->ClientPanel(), 5, 5), 0x0000FFu);
  const TColor background = At(p->ClientPanel(), 25, 25);
  ASSERT_NE(background, 0x0000FFu);
  const int before = p->paints;
  // Moves by 20 right and down, so the square from 0 .. 10 lands on 20 .. 30 and covers (25, 25).
  // The pixel is read before pumping to separate the move from a repaint, which draws the square
  // at 0 .. 10.
  p->ScrollClient(p->ClientPanel().ClientRect(), 20, 20);
  EXPECT_EQ(At(p->ClientPanel(), 25, 25), 0x0000FFu) << "the pixels moved before any repaint";
  Pump();
  EXPECT_GT(p->paints, before) << "the uncovered strip is repainted";
}

// --- Forwarding ---

TEST_F(ScrollPanelTest, ClientPanelsForwardInputToTheirParent) {
  struct TCase {
    const char* Name;
    bool ScrollClient;
    uint32_t Msg;
    bool Forwarded;
  };
  // Both kinds pass on mouse moves and scroll messages. The key notifications CN_KEYDOWN and
  // CN_KEYUP are passed on by the scroll client but not by the plain one, and WM_CHAR stays with
  // the scroll client.
  const std::vector<TCase> cases = {
      {"mouse move", true, WM_MOUSEMOVE, true},
      {"left press", true, WM_LBUTTONDOWN, true},
      {"key down", true, WM_KEYDOWN, true},
      {"scroll", true, WM_VSCROLL, true},
      {"capture change", true, WM_CAPTURECHANGED, true},
      {"child key", true, CM_CHILDKEY, true},
      {"key notification", true, CN_KEYDOWN, true},
      {"key up notification", true, CN_KEYUP, true},
      {"character", true, WM_CHAR, false},
      {"plain mouse move", false, WM_MOUSEMOVE, true},
      {"plain hscroll", false, WM_HSCROLL, true},
      {"plain key notification", false, CN_KEYDOWN, false},
      {"plain key up notification", false, CN_KEYUP, false},
  };
  for (const TCase& c : cases) {
    auto* host = Make<TRecordingPanel>(TRect{0, 0, 200, 150});
    TZnCustomPanel* client = c.ScrollClient ? static_cast<TZnCustomPanel*>(new TZnScrollClientPanel())
                                            : static_cast<TZnCustomPanel*>(new TZnClientPanel());
    client->SetBounds(7, 9, 100, 100);
    client->SetParent(host);
    Pump();
    host->seen.clear();
    client->Perform(c.Msg, 0, MakePointParam(5, 5));
    EXPECT_EQ(host->Saw(c.Msg), c.Forwarded) << c.Name;
    if (c.Forwarded && c.Msg == WM_MOUSEMOVE) {
      ASSERT_FALSE(host->seen.empty());
      // The client sits at (7, 9), so its point (5, 5) is (5 + 7, 5 + 9) = (12, 14) in the host.
      // Forwarding has to shift the point into the parent's coordinates.
      EXPECT_EQ(ParamX(host->seen.front().LParam), 12) << c.Name;
      EXPECT_EQ(ParamY(host->seen.front().LParam), 14) << c.Name;
    }
    delete host;
  }
  // Without a parent the forwarded messages are dropped.
  TZnScrollClientPanel lone;
  EXPECT_EQ(lone.Perform(WM_LBUTTONDOWN, 0, MakePointParam(1, 1)), 0);
}

TEST_F(ScrollPanelTest, APressOnTheClientReachesTheScrollPanelInItsCoordinates) {
  TRecordingScrollPanel* p = Panel();
  TPoint seen{-1, -1};
  p->OnMouseDown = [&](TControl&, TMouseButton, TShiftState, int32_t x, int32_t y) { seen = TPoint{x, y}; };
  Down(p->ClientPanel(), 5, 5);
  EXPECT_EQ(seen, (TPoint{5 + p->ClientPanel().Left(), 5 + p->ClientPanel().Top()}));
  Up(p->ClientPanel(), 5, 5);
}

// --- The scroll box ---

TEST_F(ScrollPanelTest, ScrollBoxMovesItsInnerPanel) {
  auto* box = Make<TZnScrollBox>(TRect{0, 0, 200, 150});
  box->SetFrameWidth(0);
  Pump();
  EXPECT_EQ(box->SkinType(), skEditor);
  EXPECT_TRUE(box->ParentColor());
  TZnScrollBoxPanel& inner = box->InnerPanel();
  EXPECT_EQ(inner.Parent(), &box->ClientPanel());
  EXPECT_EQ(inner.GetScrollBox(), box);
  EXPECT_EQ(inner.WidthMode(), 2);
  EXPECT_EQ(inner.HeightMode(), 2);
  EXPECT_EQ(inner.FrameWidth(), 0);
  EXPECT_FALSE(box->HorizScroll().Visible());
  EXPECT_FALSE(box->VertScroll().Visible());
  ASSERT_EQ(box->ClientPanel().Width(), 200);
  ASSERT_EQ(box->ClientPanel().Height(), 150);

  // 300 is wider than 200, so the horizontal bar appears with range 300 and page 200. Its 17
  // pixels leave 133 of the height, still more than 100, so no vertical bar is needed.
  inner.SetBounds(0, 0, 300, 100);
  box->RequestScrollUpdate();
  Pump();
  EXPECT_TRUE(box->HorizScroll().Visible());
  EXPECT_EQ(box->HorizScroll().Max(), 300);
  EXPECT_EQ(box->HorizScroll().PageSize(), 200);
  EXPECT_FALSE(box->VertScroll().Visible());
  EXPECT_EQ(inner.BoundsRect(), (TRect{0, 0, 300, 100}));

  auto* onInner = Make<TZnCustomPanel>(TRect{50, 10, 90, 40}, &inner);
  onInner->SetColor(0x00FF00);
  Pump();
  ASSERT_EQ(At(box->ClientPanel(), 60, 20), 0x00FF00u);
  // Position 40 shifts the inner panel to -40. The child at 50 .. 90 then shows at 10 .. 50, so
  // (20, 20) takes the colour that was at (60, 20).
  box->HorizScroll().SetPosition(40);
  EXPECT_EQ(box->HorizOffset(), 40);
  EXPECT_EQ(inner.BoundsRect(), (TRect{-40, 0, 260, 100}));
  Pump();
  EXPECT_EQ(At(box->ClientPanel(), 20, 20), 0x00FF00u);
  Dump(*box, "scrollbox");

  // An alignment of the client panel asks for one deferred update.
  box->ClientAligned(nullptr);
  EXPECT_TRUE(box->ScrollUpdatePending());
  Pump();
  EXPECT_FALSE(box->ScrollUpdatePending());

  TZnScrollBoxPanel loose;
  EXPECT_EQ(loose.GetScrollBox(), nullptr);
}

TEST_F(ScrollPanelTest, ScrollBoxSizeModesOfTheInnerPanel) {
  struct TCase {
    uint8_t Mode;
    TSize Expected;
  };
  // Content 120 x 60 (a child at 0, 0 of that size with auto size), client 200 x 150.
  const std::vector<TCase> cases = {{0, TSize{200, 150}}, {1, TSize{120, 60}}, {2, TSize{33, 44}}};
  // 33 x 44 is smaller than both content and client, so each mode gives a different size: 0 fills
  // the client panel, 1 takes the content's size and 2 keeps the size that was set.
  for (const TCase& c : cases) {
    auto* box = Make<TZnScrollBox>(TRect{0, 0, 200, 150});
    box->SetFrameWidth(0);
    TZnScrollBoxPanel& inner = box->InnerPanel();
    auto* child = Make<TZnCustomPanel>(TRect{0, 0, 120, 60}, &inner);
    (void)child;
    inner.SetBounds(0, 0, 33, 44);
    inner.SetWidthMode(c.Mode);
    inner.SetHeightMode(c.Mode);
    Pump();
    box->ArrangeInnerPanel();
    EXPECT_EQ(inner.Width(), c.Expected.cx) << int(c.Mode);
    EXPECT_EQ(inner.Height(), c.Expected.cy) << int(c.Mode);
    delete box;
  }
}

}  // namespace
}  // namespace zn::testing
