// Docking: hosts and the dock manager, docking and floating, dragging with Shift between
// hosts and floating windows, and auto-hide, on a main panel 1000 x 700 holding a column
// of a top host, a client panel and a bottom host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnDocking.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Menus.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Drives docking on a simulated desktop: panels are docked into host strips, floated into windows,
// dragged with Shift and collapsed by auto-hide, and the resulting bounds, pixels and links are
// checked. The base fixture stacks a top strip, a client panel and a bottom strip, so room that a
// strip takes or gives up shows in the client panel's bounds. A second fixture builds on it and
// starts with a window already in mid-drag. Input is queued at the backend and delivered by
// Pump(), while the periodic checks for drop targets and auto-hide need the backend's clock
// advanced. Hosts are looked up through DockMan(), so the order in which they are created matters
// to the expected indices.
constexpr uint8_t kShift = kShiftBit;

class DockingTest : public FormTest {
 protected:
  // Matches the main panel, which sits at the origin, so bounds of the main panel's children equal
  // their screen bounds and both kinds can be compared with the same numbers.
  TSize DesktopSize() const override { return TSize{1000, 700}; }

  void SetUp() override {
    FormTest::SetUp();
    main_ = new TZnCustomPanel();
    main_->SetBounds(0, 0, 1000, 700);
    main_->SetParent(&Desktop());
    // Float() throws while no main panel is set, and floating windows become children of this one.
    SetMainPanel(main_);
    column_ = TZnLayout::CreateFor(main_, false, lkColumn);
    // With no margin or spacing the expected rectangles are plain sums: a strip 40 high puts the
    // client panel at exactly y 40.
    column_->SetMargin(0);
    column_->SetSpacing(0);
    // The creation order fixes two sets of indices used below: top, client and bottom are 0, 1 and
    // 2 in the column, while top and bottom are hosts 0 and 1 in the manager.
    top_ = MakeHost("top");
    client_ = new TZnPanel();
    client_->SetColor(clWhite);
    client_->SetParent(main_);
    client_->SetLayout(column_);
    bottom_ = MakeHost("bottom");
    Pump();
  }

  // Appends a strip to the end of the column. Height mode 1 fits it to its content, so it is 0
  // high when empty and 40 high with one test panel. Names need not be unique; a second "top" is
  // made on purpose in one test.
  TDockHostPanel* MakeHost(const std::string& name) {
    auto* host = new TDockHostPanel();
    host->HostName = name;
    host->SetOrientation(0);
    host->SetHeightMode(1);
    host->SetParent(main_);
    host->SetLayout(column_);
    return host;
  }

  // A docking panel 200 x 40 of fixed layout size (a layout takes its size), without parent.
  TDockingPanel* MakePanel(TColor color = 0x00FF00) {
    auto* p = new TDockingPanel();
    p->SetColor(color);
    p->SetBounds(0, 0, 200, 40);
    p->SetWidthMode(2);
    p->SetHeightMode(2);
    return p;
  }

  // Pumps before returning, so the caller can read final bounds at once.
  TDockingPanel* DockedIn(TDockHostPanel& host, TColor color = 0x00FF00) {
    TDockingPanel* p = MakePanel(color);
    p->Dock(host);
    Pump();
    return p;
  }

  // Takes a new snapshot on each call, so pending layout and painting must be pumped first.
  TColor ScreenPixel(int32_t x, int32_t y) { return PixelAt(Backend().ScreenSnapshot(), x, y); }

  // Shift is held by default because dragging between hosts needs it; the auto-hide tests pass 0.
  void MouseTo(const TPoint& p, uint8_t shift = kShift) {
    Backend().QueueMouseMove(p, shift);
    Pump();
  }

  TZnCustomPanel* main_ = nullptr;
  TZnLayout* column_ = nullptr;
  TDockHostPanel* top_ = nullptr;
  TZnPanel* client_ = nullptr;
  TDockHostPanel* bottom_ = nullptr;
};

TEST_F(DockingTest, AHostIsAGreyRegisteredStripWithTheAutoHideMenuAndNestedColumns) {
  auto* fresh = new TDockHostPanel();
  EXPECT_EQ(fresh->Color(), 0xC0C0C0u);
  // The fixture's two hosts come first, so the new one is at index 2. It has no parent and no name
  // yet, so registration depends on neither.
  ASSERT_EQ(DockMan()->GetHostCount(), 3);
  EXPECT_EQ(DockMan()->GetHost(2), fresh);

  auto* menu = dynamic_cast<TPopupMenu*>(fresh->PopupMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(fresh->SlotPanel().PopupMenu(), menu);
  ASSERT_EQ(menu->Items().Count(), 1);
  EXPECT_EQ(menu->Items().Items(0)->Action(), &fresh->AutoHideAction());
  EXPECT_EQ(fresh->AutoHideAction().Caption(), "Автоскрытие панели"_cp);
  EXPECT_EQ(fresh->AutoHideAction().ImageName(), "res>ctl_checkbox#0");

  TZnLayout* own = fresh->OwnLayout();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Kind(), lkColumn);
  EXPECT_EQ(own->Margin(), 0);
  EXPECT_EQ(own->IndexOf(&fresh->SlotPanel()), 0);
  EXPECT_EQ(fresh->SlotPanel().Host(), fresh);
  TZnLayout* slots = fresh->SlotsLayout();
  EXPECT_EQ(slots, fresh->SlotPanel().OwnLayout());
  EXPECT_EQ(slots->Kind(), lkColumn) << "a new host's slots stand in a column until the orientation is set";
  EXPECT_EQ(slots->Margin(), 0);
  EXPECT_EQ(slots->Spacing(), 0);

  // The slots already stand in a column, so this step alone shows no switch; the following 0 and 1
  // turn them into a row and back.
  fresh->SetOrientation(2);
  EXPECT_EQ(fresh->Orientation(), 2);
  EXPECT_EQ(slots->Kind(), lkColumn);
  fresh->SetOrientation(0);
  EXPECT_EQ(slots->Kind(), lkRow);
  fresh->SetOrientation(1);
  EXPECT_EQ(slots->Kind(), lkColumn);

  delete fresh;
  EXPECT_EQ(DockMan()->GetHostCount(), 2) << "a freed host leaves the manager";
  EXPECT_EQ(DockMan()->GetHost(1), bottom_);
}

TEST_F(DockingTest, OnlyTheAutoHideFlagIsStoredBesideThePanelKeys) {
  auto* host = new TDockHostPanel();
  // Name and orientation are given values first, so their missing keys below mean that they are
  // not stored, not that they were unset.
  host->HostName = "named";
  host->SetOrientation(1);
  auto maker = TObjMaker::CreateNew();
  host->SaveProps(*maker);
  ASSERT_NE(TComponentSaver::FindValue(*maker, "Color"), nullptr);
  PCell flag = TComponentSaver::FindValue(*maker, "AutoHide");
  ASSERT_NE(flag, nullptr);
  EXPECT_FALSE(CellToBool(flag, true));
  EXPECT_EQ(TComponentSaver::FindValue(*maker, "HostName"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*maker, "Orientation"), nullptr);

  // Loads from a maker holding this single key, so the flag must be read without the panel's other
  // keys being present.
  auto on = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*on, "AutoHide", BoolToCell(-1));
  auto* loaded = new TDockHostPanel();
  loaded->LoadProps(*on);
  EXPECT_TRUE(loaded->AutoHide());
  delete loaded;
  delete host;
}

TEST_F(DockingTest, HostsAreFoundByExactNameFirstRegisteredFirst) {
  // Registers as the third host, behind the fixture's "top", which therefore has to win the
  // lookup.
  auto* twin = MakeHost("top");
  struct Case {
    const char* name;
    TDockHostPanel* host;
  } cases[] = {{"top", top_}, {"bottom", bottom_}, {"Top", nullptr}, {"", nullptr}, {"left", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(DockMan()->FindHost(c.name), c.host) << c.name;
  delete top_;
  // The member would otherwise keep pointing at the freed host.
  top_ = nullptr;
  EXPECT_EQ(DockMan()->FindHost("top"), twin) << "the freed first host no longer answers";
  // The list closes up after a removal: bottom moves from index 1 to 0 and the twin from 2 to 1,
  // which leaves 2 out of range.
  EXPECT_EQ(DockMan()->GetHost(0), bottom_);
  EXPECT_THROW(DockMan()->GetHost(2), EZnException);
}

TEST_F(DockingTest, DockPutsThePanelIntoTheSlotsWithTheHostsOrientation) {
  TDockingPanel* p = MakePanel();
  // Deliberately differs from the host's 0, so the later check proves that Dock() replaces the
  // panel's own orientation.
  p->SetOrientation(1);
  int32_t changes = 0;
  p->OnDockChange = [&](TObject* sender, intptr_t) {
    EXPECT_EQ(sender, p);
    ++changes;
  };
  EXPECT_FALSE(p->IsDocked());
  EXPECT_EQ(p->GetHost(), nullptr);
  p->Dock(*top_);
  Pump();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->Parent(), &top_->SlotPanel());
  EXPECT_EQ(p->Layout(), top_->SlotsLayout());
  EXPECT_EQ(p->Orientation(), 0);
  EXPECT_EQ(p->GetHost(), top_);
  EXPECT_TRUE(p->IsDocked());

  TDockingPanel* q = DockedIn(*top_, 0x0000FF);
  EXPECT_EQ(top_->BoundsRect(), (TRect{0, 0, 1000, 40})) << "the strip fits its content";
  EXPECT_EQ(p->GetScreenBounds(), (TRect{0, 0, 200, 40}));
  EXPECT_EQ(q->GetScreenBounds(), (TRect{200, 0, 400, 40})) << "the slots form a row";
  EXPECT_EQ(client_->BoundsRect(), (TRect{0, 40, 1000, 700})) << "the empty bottom strip takes no room";
  EXPECT_EQ(ScreenPixel(100, 20), 0x00FF00u);
  EXPECT_EQ(ScreenPixel(300, 20), 0x0000FFu);
  Dump(Desktop(), "docking-docked");

  // Moves straight from one host to another without floating in between, and reports one change,
  // not one for leaving and one for arriving. The bottom strip opens to 40, so it starts at 700 -
  // 40 = 660, and the remaining panel slides from x 200 to 0.
  p->Dock(*bottom_);
  Pump();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(top_->SlotsLayout()->IndexOf(p), -1) << "leaving the slot panel leaves its layout";
  EXPECT_EQ(p->GetScreenBounds(), (TRect{0, 660, 200, 700}));
  EXPECT_EQ(q->GetScreenBounds(), (TRect{0, 0, 200, 40}));
  EXPECT_EQ(client_->BoundsRect(), (TRect{0, 40, 1000, 660}));

  delete q;
  Pump();
  EXPECT_EQ(top_->Height(), 0) << "a freed panel leaves its strip";
  EXPECT_EQ(client_->BoundsRect(), (TRect{0, 0, 1000, 660}));
}

TEST_F(DockingTest, FloatMovesADockedPanelIntoAShownWindowAboveAndLeftOfIt) {
  // Keeps the top strip open, so the collapse checked at the end concerns the bottom strip alone.
  DockedIn(*top_);
  TDockingPanel* p = DockedIn(*bottom_);
  EXPECT_EQ(p->GetScreenBounds(), (TRect{0, 660, 200, 700}));
  int32_t changes = 0;
  p->OnDockChange = [&](TObject*, intptr_t) { ++changes; };
  p->SetCaption("Инструменты"_cp);
  TDockWindow* w = p->Float();
  Pump();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->FloatingWindow(), w);
  EXPECT_EQ(w->DockingPanel(), p);
  EXPECT_EQ(w->Parent(), main_);
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(p->Parent(), &w->ClientPanel());
  EXPECT_EQ(p->Layout(), w->ColumnLayout());
  EXPECT_FALSE(p->IsDocked());
  // The window's corner goes 4 left of and 24 above the panel's former corner (0, 660), giving
  // (-4, 636). It is not pushed back when that lies outside the desktop.
  EXPECT_EQ(w->GetScreenBounds().Left, -4);
  EXPECT_EQ(w->GetScreenBounds().Top, 660 - 24);
  EXPECT_EQ(w->GetCaption()->Text(), "Инструменты"_cp);
  EXPECT_EQ(p->Width(), 200);
  EXPECT_EQ(p->Height(), 40);
  EXPECT_EQ(bottom_->Height(), 0) << "the empty strip collapses";

  // A second Float() must change nothing: it returns null, keeps the window and its bounds, and
  // reports no change.
  const TRect before = w->BoundsRect();
  EXPECT_EQ(p->Float(), nullptr) << "a floating panel floats already";
  EXPECT_EQ(p->FloatingWindow(), w);
  EXPECT_EQ(w->BoundsRect(), before);
  EXPECT_EQ(changes, 1);
}

TEST_F(DockingTest, APanelWithoutParentFloatsCentredOnTheWorkArea) {
  TDockingPanel* p = MakePanel();
  TDockWindow* w = p->Float();
  Pump();
  ASSERT_NE(w, nullptr);
  // The centred corner is (540, 472), which puts the middle of a 200 x 40 panel at (640, 492) and
  // not at the main panel's middle (500, 350). The work area is thus not the main panel's area.
  // The window then stands 4 left and 24 up, at (536, 448).
  EXPECT_EQ(w->GetScreenBounds().Left, 540 - 4);
  EXPECT_EQ(w->GetScreenBounds().Top, 472 - 24);
  const TRect r = p->GetScreenBounds();
  EXPECT_EQ(r.Right - r.Left, 200);
  EXPECT_EQ(r.Bottom - r.Top, 40);
  const TRect header = w->Header().GetScreenBounds();
  // The panel starts right below the header. The window's bottom is taken from the panel further
  // down, so the header's height is not fixed in the test.
  EXPECT_EQ(r.Top, header.Bottom);
  EXPECT_EQ(w->GetScreenBounds(), (TRect{536, 448, 736, r.Bottom})) << "fitted to the header and the panel";
  EXPECT_EQ(ScreenPixel(r.Left + 100, r.Top + 20), 0x00FF00u);
  Dump(Desktop(), "docking-floating");
}

TEST_F(DockingTest, WithoutAMainPanelNothingFloats) {
  TDockingPanel* p = DockedIn(*top_);
  SetMainPanel(nullptr);
  // Caught by hand because the message is compared too; ADD_FAILURE is reached only when Float()
  // returns without throwing.
  try {
    p->Float();
    ADD_FAILURE() << "no error";
  } catch (const EZnException& e) {
    EXPECT_STREQ(e.what(), "Главная панель приложения не задана"_cp.c_str());
  }
  // Host, window and layout are all checked, since a failed Float() must leave the panel as it was
  // and not half undocked.
  EXPECT_EQ(p->GetHost(), top_) << "the panel stays docked";
  EXPECT_EQ(p->FloatingWindow(), nullptr);
  EXPECT_EQ(p->Layout(), top_->SlotsLayout());
}

TEST_F(DockingTest, TheWindowFollowsThePanelsVisibilityEnablingAndCaption) {
  TDockingPanel* p = MakePanel();
  TDockWindow* w = p->Float();
  Pump();
  ASSERT_NE(w, nullptr);
  Click(w->Header().CloseButton(), 5, 5);
  EXPECT_FALSE(p->Visible()) << "closing through the header hides the panel";
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(p->FloatingWindow(), w) << "the window stays";
  // Showing the panel brings back the same window, which was hidden and not released.
  p->Show();
  Pump();
  EXPECT_TRUE(w->Visible());

  p->SetEnabled(false);
  EXPECT_FALSE(w->GetEnabled());
  p->SetEnabled(true);
  EXPECT_TRUE(w->GetEnabled());

  p->SetCaption("Правка"_cp);
  EXPECT_EQ(w->GetCaption()->Text(), "Правка"_cp);

  // The rectangle is meant for the panel, not for the window around it: the panel itself must end
  // up at (300, 200) with size 260 x 50.
  const TRect wanted{300, 200, 560, 250};
  p->SetFloatingBounds(wanted);
  Pump();
  EXPECT_EQ(p->GetScreenBounds(), wanted);

  TDockingPanel* docked = DockedIn(*top_);
  const TRect kept = docked->GetScreenBounds();
  docked->SetFloatingBounds(wanted);
  Pump();
  EXPECT_EQ(docked->GetScreenBounds(), kept) << "a docked panel keeps its place";
}

TEST_F(DockingTest, DockingAFloatingPanelClosesItsWindow) {
  TDockingPanel* p = MakePanel();
  TDockWindow* w = p->Float();
  Pump();
  ASSERT_NE(w, nullptr);
  int32_t windows = 0;
  // Counts the main panel's window children beforehand, so finding none after docking shows a
  // release and not a window that was never there.
  for (int32_t i = 0; i < main_->ControlCount(); ++i)
    if (dynamic_cast<TDockWindow*>(main_->Controls(i)) != nullptr) ++windows;
  EXPECT_EQ(windows, 1);
  p->Dock(*top_);
  Pump();
  EXPECT_EQ(p->FloatingWindow(), nullptr);
  // Closing through the header hides the panel. Docking closes the window as well, so the panel
  // has to be detached from that reaction first or it would vanish from the strip.
  EXPECT_TRUE(p->Visible()) << "the close query that hides the panel is gone";
  // Searches the children instead of using w, which must not be dereferenced once the window has
  // been released.
  for (int32_t i = 0; i < main_->ControlCount(); ++i)
    EXPECT_EQ(dynamic_cast<TDockWindow*>(main_->Controls(i)), nullptr) << "the window was released";
  EXPECT_EQ(p->GetScreenBounds(), (TRect{0, 0, 200, 40}));
}

// Presses Shift and the left button at a point of the docked panel and drags it out.
TEST_F(DockingTest, ShiftDragMovesAlongTheAxisThenFloatsAndTheWindowFollows) {
  // The panel lies at (0, 0) to (200, 40), so the grab point is the same in panel and screen
  // coordinates.
  TDockingPanel* p = DockedIn(*top_);
  const TPoint grab{50, 20};
  Backend().QueueKeyDown(VK_SHIFT, kShift);
  Backend().QueueMouseDown(grab, 0, kShift);
  Backend().QueueMouseMove(TPoint{60, 20}, kShift);
  // The strip ends at 40, so y 60 is exactly 20 below it and still docked. The limit itself does
  // not tear the panel off; y 61 does.
  Backend().QueueMouseMove(TPoint{80, 60}, kShift);
  Pump();
  ASSERT_NE(p->Sizing(), nullptr) << "the drag started a move";
  EXPECT_EQ(p->Sizing()->Sides, fsLeft | fsRight) << "along the row only";
  EXPECT_TRUE(p->IsDocked()) << "20 pixels below is not yet torn off";
  EXPECT_EQ(p->Top(), 0);

  MouseTo(TPoint{80, 61});
  ASSERT_FALSE(p->IsDocked()) << "more than 20 pixels below floats it";
  TDockWindow* w = p->FloatingWindow();
  ASSERT_NE(w, nullptr);
  // The move is handed over in the middle of the drag: the panel's own sizing ends and the window
  // gets one that is free on all sides, with the button still held.
  EXPECT_EQ(p->Sizing(), nullptr);
  ASSERT_NE(w->Sizing(), nullptr);
  EXPECT_EQ(w->Sizing()->Sides, kAllSides);
  EXPECT_EQ(DockMan()->DragWindow(), w);
  const TPoint at{w->GetScreenBounds().Left, w->GetScreenBounds().Top};
  // Window corner is pointer less grab point less frame offset: 80 - 50 - 4 = 26 across and 61 -
  // 20 - 24 = 17 down.
  EXPECT_EQ(at.X, 80 - grab.X - 4) << "the grabbed point stays under the pointer";
  EXPECT_EQ(at.Y, 61 - grab.Y - 24);

  MouseTo(TPoint{380, 361});
  EXPECT_EQ(w->GetScreenBounds().Left, at.X + 300);
  EXPECT_EQ(w->GetScreenBounds().Top, at.Y + 300);

  Backend().QueueMouseUp(TPoint{380, 361}, 0, kShift);
  Pump();
  EXPECT_EQ(DockMan()->DragWindow(), nullptr);
  EXPECT_EQ(p->FloatingWindow(), w) << "released far from every host it stays floating";
}

TEST_F(DockingTest, AShiftClickWithoutDragIsAClick) {
  TDockingPanel* p = DockedIn(*top_);
  int32_t clicks = 0;
  p->Properties().OnClick = [&](TObject*, const TZnClickRecord&) { ++clicks; };
  Backend().QueueKeyDown(VK_SHIFT, kShift);
  // Press and release without a move between them: waiting for a drag must end and still let the
  // click through.
  Backend().QueueClick(TPoint{50, 20}, 0, kShift);
  Pump();
  EXPECT_EQ(p->Sizing(), nullptr);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(GetCapture(), 0u) << "the release reached the panel";
  EXPECT_TRUE(p->IsDocked());
}

// Each test begins in mid-drag with the button and Shift down. Position the window with
// WindowTo(), advance the clock to have a target chosen, then call Release() where the outcome
// matters.
class DockDragTest : public DockingTest {
 protected:
  // A floating panel whose window is being dragged by its header with Shift held.
  void SetUp() override {
    DockingTest::SetUp();
    // Both strips are filled before the drag begins, because the hosts' places are taken at its
    // start. They give fixed edges to measure from: the top strip ends at 40 and the bottom one
    // starts at 660.
    DockedIn(*top_, 0x0000FF);
    DockedIn(*bottom_, 0x0000FF);
    panel_ = MakePanel();
    window_ = panel_->Float();
    Pump();
    // A fatal failure in SetUp() keeps googletest from running the test body, so the tests can use
    // window_ without checking it.
    ASSERT_NE(window_, nullptr);
    const TPoint header = ScreenOf(window_->Header(), 30, 5);
    Backend().QueueKeyDown(VK_SHIFT, kShift);
    Backend().QueueMouseDown(header, 0, kShift);
    Backend().QueueMouseMove(TPoint{header.X + 10, header.Y}, kShift);
    Pump();
    ASSERT_EQ(DockMan()->DragWindow(), window_);
    // The move starts at the press; the detecting move only told it a drag began.
    grabX_ = header.X - window_->GetScreenBounds().Left;
    grabY_ = header.Y - window_->GetScreenBounds().Top;
  }

  // Moves the pointer so that the window's top-left lands at the point.
  void WindowTo(int32_t left, int32_t top, uint8_t shift = kShift) {
    MouseTo(TPoint{left + grabX_, top + grabY_}, shift);
    // These checks leave only this helper when they fail; the calling test goes on. The clock is
    // not advanced here, so the drop target is still the one from the last tick.
    ASSERT_EQ(window_->GetScreenBounds().Left, left);
    ASSERT_EQ(window_->GetScreenBounds().Top, top);
  }
  // Releases at the point where the pointer already is, so the release adds no movement. The
  // modifier state is read at that moment, which lets a test let go of Shift beforehand.
  void Release() {
    const TRect r = window_->GetScreenBounds();
    Backend().QueueMouseUp(TPoint{r.Left + grabX_, r.Top + grabY_}, 0, GetShiftState());
    Pump();
  }

  TDockingPanel* panel_ = nullptr;
  TDockWindow* window_ = nullptr;
  int32_t grabX_ = 0;
  int32_t grabY_ = 0;
};

TEST_F(DockDragTest, TheNearestHostWithinFiftyBecomesTheTargetEveryTick) {
  const int32_t height = window_->Height();
  // The distance counts one more than the free gap, and 50 is still accepted: a window top at 89
  // leaves 49 below the strip's edge at 40 and counts 50, while 90 counts 51. For the bottom strip
  // the window's lower edge counts, hence the subtracted height. The last case goes directly from
  // one target to the other.
  struct Case {
    int32_t top;
    TDockHostPanel* target;
    const char* what;
  } cases[] = {
      {40 + 49, top_, "a gap of 49 below the top strip: distance 50"},
      {40 + 50, nullptr, "a gap of 50: distance 51"},
      {300, nullptr, "the middle"},
      {660 - height - 49, bottom_, "a gap of 49 above the bottom strip"},
      {20, top_, "overlapping the top strip"},
  };
  for (const Case& c : cases) {
    // At x 400 the window lies within the width of both strips, so only the vertical gap decides.
    WindowTo(400, c.top);
    Backend().Advance(100);
    EXPECT_EQ(DockMan()->Target(), c.target) << c.what;
  }
}

TEST_F(DockDragTest, TheTargetShowsAPlaceholderOfThePanelsSize) {
  WindowTo(400, 80);
  EXPECT_EQ(DockMan()->Target(), nullptr) << "no target before the tick";
  Backend().Advance(100);
  ASSERT_EQ(DockMan()->Target(), top_);
  TZnPanel* ph = top_->Placeholder();
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(top_->PreviewSource(), window_);
  EXPECT_EQ(ph->Parent(), &top_->SlotPanel());
  EXPECT_EQ(ph->Layout(), top_->SlotsLayout());
  EXPECT_EQ(ph->Color(), 0xFF0000u);
  EXPECT_EQ(ph->WidthMode(), 2);
  EXPECT_EQ(ph->HeightMode(), 2);
  Pump();
  // The docked panel fills x 0 to 200, so the placeholder takes the next slot of the row, exactly
  // where a dropped panel would land.
  EXPECT_EQ(ph->GetScreenBounds(), (TRect{200, 0, 400, 40})) << "after the docked panel";
  EXPECT_EQ(ScreenPixel(300, 20), 0xFF0000u);
  EXPECT_EQ(bottom_->Placeholder(), nullptr);
  Dump(Desktop(), "docking-preview");

  // Leaves a gap of 10 above the bottom strip; the switch must clear the old preview as well as
  // create the new one.
  WindowTo(400, 660 - window_->Height() - 10);
  Backend().Advance(100);
  EXPECT_EQ(DockMan()->Target(), bottom_);
  EXPECT_EQ(top_->Placeholder(), nullptr) << "the former target's preview ends";
  ASSERT_NE(bottom_->Placeholder(), nullptr);
  Pump();
  EXPECT_EQ(bottom_->Placeholder()->GetScreenBounds(), (TRect{200, 660, 400, 700}));

  Release();
  EXPECT_EQ(panel_->GetHost(), bottom_) << "released over the target it docks there";
  EXPECT_EQ(bottom_->Placeholder(), nullptr);
  EXPECT_EQ(DockMan()->Target(), nullptr);
  EXPECT_EQ(DockMan()->DragWindow(), nullptr);
  EXPECT_EQ(panel_->FloatingWindow(), nullptr);
  Pump();
  // The panel lands on the rectangle that the placeholder showed before the release.
  EXPECT_EQ(panel_->GetScreenBounds(), (TRect{200, 660, 400, 700}));
  for (int32_t i = 0; i < main_->ControlCount(); ++i)
    EXPECT_EQ(dynamic_cast<TDockWindow*>(main_->Controls(i)), nullptr) << "the window was closed";
}

TEST_F(DockDragTest, ThePlaceholderIsAtLeastTheContentSizeOfThePanel) {
  // A child larger than the 200 x 40 panel. The placeholder takes the larger value in each
  // direction, 260 and 50, while the panel itself keeps its size.
  auto* wide = new TZnPanel();
  wide->SetBounds(0, 0, 260, 50);
  wide->SetParent(panel_);
  Pump();
  ASSERT_EQ(panel_->Width(), 200) << "the layout keeps the panel's own size";
  WindowTo(400, 80);
  Backend().Advance(100);
  ASSERT_NE(top_->Placeholder(), nullptr);
  EXPECT_EQ(top_->Placeholder()->Width(), 260);
  EXPECT_EQ(top_->Placeholder()->Height(), 50);
}

TEST_F(DockDragTest, ReleasingShiftFirstRemovesThePlaceholderAndLeavesThePanelFloating) {
  WindowTo(400, 80);
  Backend().Advance(100);
  ASSERT_NE(top_->Placeholder(), nullptr);
  // The order matters: Shift goes up while the button is still down, the next tick drops the
  // target, and only then is the button released, so there is nothing to dock into.
  Backend().QueueKeyUp(VK_SHIFT, 0);
  Pump();
  Backend().Advance(100);
  EXPECT_EQ(DockMan()->Target(), nullptr);
  EXPECT_EQ(top_->Placeholder(), nullptr);
  Release();
  EXPECT_EQ(panel_->FloatingWindow(), window_);
  EXPECT_FALSE(panel_->IsDocked());
  Pump();
  EXPECT_TRUE(window_->Visible());
}

TEST_F(DockDragTest, ATieGoesToTheFirstRegisteredHost) {
  // A host registered later over the same place as the top strip.
  auto* twin = new TDockHostPanel();
  twin->SetParent(main_);
  // Placed by hand without a layout, over the same 1000 x 40 area as the top strip.
  twin->SetBounds(0, 0, 1000, 40);
  Pump();
  DockMan()->BeginDrag(*window_);  // the hosts' places are taken again
  WindowTo(400, 80);
  Backend().Advance(100);
  // Both hosts are 41 away from a window top at 80, so distance cannot decide and registration
  // order does.
  EXPECT_EQ(DockMan()->Target(), top_);
  delete twin;
}

TEST_F(DockingTest, AutoHideCollapsesTheTopStripUntilThePointerComesNear) {
  DockedIn(*top_);
  // The pointer must be far away before auto-hide is switched on, because the first check runs at
  // once and would leave the strip open under a near pointer.
  MouseTo(TPoint{500, 300}, 0);
  top_->SetAutoHide(true);
  Pump();
  EXPECT_EQ(top_->Layout(), nullptr) << "the host left its layout";
  EXPECT_EQ(top_->Align(), alTop);
  EXPECT_EQ(top_->AutoHideAction().ImageName(), "checkbox#1");
  EXPECT_FALSE(top_->SlotPanel().Visible()) << "checked at once";
  EXPECT_EQ(top_->Height(), 0) << "collapsed to the empty slot area";
  EXPECT_EQ(client_->BoundsRect(), (TRect{0, 0, 1000, 700})) << "the client panel takes the room";

  // The steps build on each other, since the distance is measured from the strip's current edge.
  // Open, it ends at 40, so 42 keeps it and 43 closes it; collapsed, it ends at 0, so 2 opens it
  // but 3 does not. The 3 therefore has to follow the closing step.
  struct Step {
    int32_t y;
    bool shown;
    int32_t height;
  } steps[] = {
      {2, true, 40},    // less than 3 pixels from the collapsed strip
      {20, true, 40},   // inside
      {42, true, 40},   // 2 pixels below the open strip
      {43, false, 0},   // 3 pixels below
      {3, false, 0},    // 3 pixels below the collapsed strip
      {0, true, 40},
  };
  for (const Step& s : steps) {
    MouseTo(TPoint{500, s.y}, 0);
    Backend().Advance(100);
    EXPECT_EQ(top_->SlotPanel().Visible(), s.shown) << "y " << s.y;
    EXPECT_EQ(top_->Height(), s.height) << "y " << s.y;
  }
  Pump();
  EXPECT_EQ(ScreenPixel(100, 20), 0x00FF00u) << "the open strip lies over the client panel";
  Dump(Desktop(), "docking-autohide");

  // Moves the pointer away again, so that a check still running after auto-hide is off would hide
  // the strip during the 300 advanced below.
  MouseTo(TPoint{500, 300}, 0);
  top_->SetAutoHide(false);
  Pump();
  EXPECT_EQ(top_->Layout(), column_);
  EXPECT_EQ(top_->GetLayoutIndex(), 0) << "back at its former place";
  EXPECT_EQ(top_->Align(), alNone);
  EXPECT_TRUE(top_->SlotPanel().Visible());
  EXPECT_EQ(top_->AutoHideAction().ImageName(), "res>ctl_checkbox#0");
  EXPECT_EQ(top_->BoundsRect(), (TRect{0, 0, 1000, 40}));
  EXPECT_EQ(client_->BoundsRect(), (TRect{0, 40, 1000, 700}));
  Backend().Advance(300);
  EXPECT_TRUE(top_->SlotPanel().Visible()) << "no timer hides it any more";
}

TEST_F(DockingTest, TheActionTogglesAutoHideAndTheBottomStripAlignsToTheBottom) {
  DockedIn(*bottom_);
  MouseTo(TPoint{500, 300}, 0);
  // The same action is run twice, on and then off, so it must toggle and not merely set the flag.
  bottom_->AutoHideAction().Execute();
  Pump();
  EXPECT_TRUE(bottom_->AutoHide());
  EXPECT_EQ(bottom_->Align(), alBottom);
  EXPECT_EQ(bottom_->Height(), 0);
  // The collapsed strip lies at the lower edge, y 700, so this point is within the opening
  // distance.
  MouseTo(TPoint{500, 699}, 0);
  Backend().Advance(100);
  Pump();
  EXPECT_EQ(bottom_->BoundsRect(), (TRect{0, 660, 1000, 700}));
  bottom_->AutoHideAction().Execute();
  Pump();
  EXPECT_FALSE(bottom_->AutoHide());
  // Back behind the top strip (0) and the client panel (1), not merely appended or put first.
  EXPECT_EQ(bottom_->GetLayoutIndex(), 2);
  EXPECT_EQ(bottom_->BoundsRect(), (TRect{0, 660, 1000, 700}));
}

}  // namespace
}  // namespace zn::testing
