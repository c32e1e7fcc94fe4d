// The class library's controls: windows on demand, ownership, alignment and anchors,
// constraints, focus paths, mouse and key handling, fonts and colours, hints and popup
// menus.
#include "controls/platform/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/platform/tests/HeadlessFixture.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// A control that writes what happens to it into a shared log.
class TLogControl : public TCustomControl {
 public:
  // The log is borrowed, not copied: it has to outlive the control, because the destructor still
  // writes its "free" line there. Tests pass the fixture's log_, which lives on past TearDown.
  TLogControl(std::string name, std::vector<std::string>* log, TComponent* owner = nullptr)
      : TCustomControl(owner), name_(std::move(name)), log_(log) {}
  ~TLogControl() override {
    if (log_ != nullptr) log_->push_back("free " + name_);
  }

  // Setting up a control can already run alignment passes, so tests set this to 0 right before the
  // step they measure.
  int32_t Aligns = 0;
  int32_t Resizes = 0;
  // A nonzero answer makes this control take the key; 0 lets the key go on its way.
  intptr_t DialogKeyAnswer = 0;
  intptr_t ChildKeyAnswer = 0;
  bool WantsArrows = false;
  std::vector<uint32_t> DialogKeys;
  // After aligning its children the control grows to this size, as a panel that grows
  // to its content does.
  TSize GrowTo{0, 0};


 protected:
  // The line is written before the base class runs, so the log keeps the order in which the calls
  // arrive even if the base call leads to further events.
  void DoEnter() override {
    log_->push_back("enter " + name_);
    TCustomControl::DoEnter();
  }
  void DoExit() override {
    log_->push_back("exit " + name_);
    TCustomControl::DoExit();
  }
  // The children are aligned first, for the old size, and only then does the control grow, which
  // asks for another pass from inside the running one. Once the size equals GrowTo the strict
  // comparison fails and the growing stops. The default {0, 0} leaves the size alone.
  void AlignControls(TControl* control, TRect& rect) override {
    ++Aligns;
    TCustomControl::AlignControls(control, rect);
    if (GrowTo.cx > Width() || GrowTo.cy > Height()) SetBounds(Left(), Top(), GrowTo.cx, GrowTo.cy);
  }
  void Resize() override {
    ++Resizes;
    TCustomControl::Resize();
  }
  // One flat colour over the whole client area lets a snapshot be compared pixel by pixel with a
  // plain surface.
  void Paint() override { Canvas()->FillRect(ClientRect(), Color()); }
  // Answers the key queries from the public fields so that a test can steer the key path. A dialog
  // key is recorded and answered here without the base class, so DialogKeys shows exactly which
  // keys got this far. A child key goes to the base class as long as ChildKeyAnswer is 0.
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_DIALOGKEY) {
      DialogKeys.push_back(static_cast<uint32_t>(m.WParam));
      m.Result = DialogKeyAnswer;
      return;
    }
    if (m.Msg == CM_CHILDKEY && ChildKeyAnswer != 0) {
      m.Result = ChildKeyAnswer;
      return;
    }
    if (m.Msg == CM_WANTSPECIALKEY) {
      // VK_LEFT to VK_DOWN are the consecutive codes 37 to 40, so the range covers the four
      // arrows. Tab, code 9, gets 0 even when WantsArrows is set.
      m.Result = WantsArrows && m.WParam >= VK_LEFT && m.WParam <= VK_DOWN ? 1 : 0;
      return;
    }
    TCustomControl::WndProc(m);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Stands in for a real menu: it notes the control and the screen point of each opening and returns
// at once, so no menu loop holds up the test. The control pointers are only for comparing and are
// not owned.
class TRecordingMenu : public TPopupMenuBase {
 public:
  void Popup(TControl& control, const TPoint& screen) override {
    Opened.push_back({&control, screen});
  }
  std::vector<std::pair<TControl*, TPoint>> Opened;
};

// Each test gets a visible 300 by 200 top window with root_ filling it. Root_ has to be showing,
// since a child gets its window when it is put under a showing parent.
class ControlTest : public THeadlessTest {
 protected:
  void SetUp() override {
    THeadlessTest::SetUp();
    top_ = MakeFilled(0, TRect{0, 0, 300, 200}, clWhite, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    root_ = new TLogControl("root", &log_);
    root_->SetBounds(0, 0, 300, 200);
    root_->SetParentWindow(top_);
  }
  // The hint goes first, as a test that stops at a failed ASSERT can leave one open. Root_ then
  // frees the children still under it, and the base fixture is taken down last.
  void TearDown() override {
    CancelHint();
    delete root_;
    THeadlessTest::TearDown();
  }

  // Makes a control under root_ or the given parent, which frees it unless the test does so first
  // or takes it out. The rectangle is in parent coordinates with right and bottom exclusive: {10,
  // 10, 60, 40} gives 50 by 30. Bounds are set before the parent, so the window is made at its
  // final place.
  TLogControl* Make(const std::string& name, const TRect& r, TWinControl* parent = nullptr) {
    auto* c = new TLogControl(name, &log_);
    c->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    c->SetParent(parent != nullptr ? parent : root_);
    return c;
  }

  // Turns a point in the control's client area into the screen point the mouse queue takes. The
  // point may lie outside the control, which the capture test uses. Asking for Handle() makes the
  // window if there is none yet.
  TPoint ScreenOf(TWinControl& c, int32_t x, int32_t y) {
    return THeadlessBackend::At(c.Handle(), TPoint{x, y});
  }

  TWindowHandle top_ = 0;
  TLogControl* root_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(ControlTest, TheWindowIsMadeWhenTheControlShowsOrItsHandleIsAsked) {
  TLogControl loose("loose", &log_);
  EXPECT_FALSE(loose.HandleAllocated());
  EXPECT_EQ(loose.ClientRect(), (TRect{0, 0, 0, 0}));
  loose.SetBounds(5, 6, 70, 30);
  EXPECT_EQ(loose.ClientRect(), (TRect{0, 0, 70, 30})) << "windowless: the size at (0, 0)";
  EXPECT_FALSE(loose.HandleAllocated()) << "a control without parent does not show";
  // Handle() makes the window on the spot, even without a parent, so the checks before this line
  // must not call it.
  const TWindowHandle h = loose.Handle();
  EXPECT_TRUE(loose.HandleAllocated());
  EXPECT_FALSE(IsWindowVisible(h)) << "asked for, not shown";
  EXPECT_EQ(TWinControl::FindControl(h), &loose);

  TLogControl* child = Make("child", TRect{10, 10, 60, 40});
  ASSERT_TRUE(child->HandleAllocated()) << "it shows under a showing parent";
  EXPECT_TRUE(child->Showing());
  EXPECT_EQ(GetParent(child->HandleOrZero()), root_->HandleOrZero());
  EXPECT_EQ(GetWindowBounds(child->HandleOrZero()), (TRect{10, 10, 60, 40}));
  EXPECT_EQ(child->ClientRect(), (TRect{0, 0, 50, 30}));

  // Visibility is switched off before the parent is set; the other way round SetParent would
  // already have made the window, as it did for child.
  TLogControl* hidden = new TLogControl("hidden", &log_);
  hidden->SetVisible(false);
  hidden->SetParent(root_);
  EXPECT_FALSE(hidden->HandleAllocated()) << "an invisible control gets no window";
  hidden->SetVisible(true);
  EXPECT_TRUE(hidden->HandleAllocated());
  hidden->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(hidden->HandleOrZero()));

  // Leaving the parent takes the window away; the control stays.
  child->SetParent(nullptr);
  EXPECT_FALSE(child->HandleAllocated());
  EXPECT_FALSE(IsWindow(h + 0) && TWinControl::FindControl(h) != &loose);
  // Without parent or owner nothing else frees this control.
  delete child;
}

// Freeing a control takes it out of both its owner's and its parent's lists, so neither frees it
// again. The owner still holds a, and frees it when it goes out of scope at the end of the test.
TEST_F(ControlTest, OwnersAndParentsFreeTheirControlsTheLastFirst) {
  TComponent owner;
  auto* a = new TLogControl("a", &log_, &owner);
  auto* b = new TLogControl("b", &log_, &owner);
  b->SetParent(root_);
  EXPECT_EQ(owner.ComponentCount(), 2);
  delete b;  // leaves its owner and its parent
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(root_->ControlCount(), 0);
  (void)a;

  TLogControl* p = Make("p", TRect{0, 0, 100, 100});
  Make("x", TRect{0, 0, 10, 10}, p);
  Make("y", TRect{0, 0, 10, 10}, p);
  log_.clear();
  delete p;
  // The parent's line comes first because its destructor body runs before the base destructor,
  // which frees the children from the last to the first.
  EXPECT_EQ(log_, (std::vector<std::string>{"free p", "free y", "free x"}));
}

// Only the part of the focus path that differs is told. From root/A/x to root/B/y the shared root
// stays silent: x and A exit from the inside out, then B and y enter from the outside in. Moving
// on from y to B leaves B inside the path, so it gets no second enter.
TEST_F(ControlTest, FocusMovingBetweenBranchesExitsUpAndEntersDown) {
  TLogControl* a = Make("A", TRect{0, 0, 100, 100});
  TLogControl* x = Make("x", TRect{10, 10, 50, 50}, a);
  TLogControl* b = Make("B", TRect{150, 0, 250, 100});
  TLogControl* y = Make("y", TRect{10, 10, 50, 50}, b);
  x->SetFocus();
  log_.clear();
  y->SetFocus();
  EXPECT_EQ(log_, (std::vector<std::string>{"exit x", "exit A", "enter B", "enter y"}));
  EXPECT_TRUE(y->Focused());
  EXPECT_EQ(TWinControl::FocusedControl(), y);
  log_.clear();
  b->SetFocus();
  EXPECT_EQ(log_, (std::vector<std::string>{"exit y"})) << "to a parent: only the exit";
}

TEST_F(ControlTest, APressOnACaptureControlCapturesAndTheReleaseFrees) {
  TLogControl* c = Make("c", TRect{10, 10, 60, 60});
  int32_t clicks = 0;
  c->OnClick = [&](TControl&) { ++clicks; };
  Backend().QueueMouseDown(ScreenOf(*c, 5, 5));
  Pump();
  EXPECT_EQ(GetCapture(), c->HandleOrZero());
  EXPECT_EQ(MouseCaptureControl(), c);
  // The control is 50 by 50, so (200, 100) lies well outside it. The release still has to reach it
  // through the capture, which ends there, but it counts as no click.
  Backend().QueueMouseUp(ScreenOf(*c, 200, 100));
  Pump();
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(clicks, 0) << "released outside";
  Backend().QueueClick(ScreenOf(*c, 5, 5));
  Pump();
  EXPECT_EQ(clicks, 1);

  // With both styles gone a press and release on the same spot must neither capture nor click, so
  // the count stays at 1.
  c->SetControlStyle(c->ControlStyle() & ~(csCaptureMouse | csClickEvents));
  Backend().QueueMouseDown(ScreenOf(*c, 5, 5));
  Pump();
  EXPECT_EQ(GetCapture(), 0u);
  Backend().QueueMouseUp(ScreenOf(*c, 5, 5));
  Pump();
  EXPECT_EQ(clicks, 1) << "no click events";
}

// The shift state holds the button on the press but no longer on its release: the right press with
// Shift gives ssShift | ssRight, the release only ssShift. All events are queued first and pumped
// once, so the log also proves their order.
TEST_F(ControlTest, MouseEventsCarryButtonShiftAndPointAndDoubleClicksNeedTheStyle) {
  TLogControl* c = Make("c", TRect{10, 10, 60, 60});
  std::vector<std::string> seen;
  c->OnMouseDown = [&](TControl&, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    seen.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + "," +
                   std::to_string(y));
  };
  c->OnMouseUp = [&](TControl&, TMouseButton b, TShiftState s, int32_t, int32_t) {
    seen.push_back("up " + std::to_string(b) + " " + std::to_string(s));
  };
  c->OnDblClick = [&](TControl&) { seen.push_back("dbl"); };
  c->OnMouseEnter = [&](TControl&) { seen.push_back("enter"); };
  c->OnMouseLeave = [&](TControl&) { seen.push_back("leave"); };
  Backend().QueueMouseMove(ScreenOf(*c, 1, 1));
  Backend().QueueMouseDown(ScreenOf(*c, 3, 4), 1, kShiftBit);
  Backend().QueueMouseUp(ScreenOf(*c, 3, 4), 1, kShiftBit);
  Backend().QueueClick(ScreenOf(*c, 3, 4));
  // A second click at the same point makes the double click: "dbl" comes before the press that
  // carries ssDouble, and an ordinary release follows.
  Backend().QueueClick(ScreenOf(*c, 3, 4));
  Backend().QueueMouseMove(ScreenOf(*root_, 290, 190));
  Pump();
  const std::vector<std::string> expected = {
      "enter",
      "down 1 " + std::to_string(ssShift | ssRight) + " 3,4",
      "up 1 " + std::to_string(ssShift),
      "down 0 " + std::to_string(ssLeft) + " 3,4",
      "up 0 0",
      "dbl",
      "down 0 " + std::to_string(ssLeft | ssDouble) + " 3,4",
      "up 0 0",
      "leave"};
  EXPECT_EQ(seen, expected);
  EXPECT_NE(GetClassStyle(c->HandleOrZero()) & CS_DBLCLKS, 0u);
  c->SetControlStyle(c->ControlStyle() & ~csDoubleClicks);
  // The handle is asked for again after the style change, so the check does not depend on the
  // window staying the same one.
  EXPECT_EQ(GetClassStyle(c->HandleOrZero()) & CS_DBLCLKS, 0u);
}

// Top and bottom take the full width first, left and right share the height between them, and the
// client gets the rest. In 300 by 200 with edges of 20, 30, 40 and 50 that leaves {40, 20, 250,
// 170}.
TEST_F(ControlTest, EdgesAndClientShareTheParentInOrder) {
  TLogControl* top = Make("top", TRect{0, 0, 10, 20});
  TLogControl* bottom = Make("bottom", TRect{0, 0, 10, 30});
  TLogControl* left = Make("left", TRect{0, 0, 40, 10});
  TLogControl* right = Make("right", TRect{0, 0, 50, 10});
  TLogControl* client = Make("client", TRect{0, 0, 10, 10});
  top->SetAlign(alTop);
  bottom->SetAlign(alBottom);
  left->SetAlign(alLeft);
  right->SetAlign(alRight);
  client->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 300, 20}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 170, 300, 200}));
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 20, 40, 170}));
  EXPECT_EQ(right->BoundsRect(), (TRect{250, 20, 300, 170}));
  EXPECT_EQ(client->BoundsRect(), (TRect{40, 20, 250, 170}));
  EXPECT_EQ(GetWindowBounds(client->HandleOrZero()), (TRect{40, 20, 250, 170}));

  // The client follows the parent's resize.
  root_->SetBounds(0, 0, 200, 150);
  EXPECT_EQ(client->BoundsRect(), (TRect{40, 20, 150, 120}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 120, 200, 150}));
  top->SetVisible(false);
  EXPECT_EQ(client->BoundsRect(), (TRect{40, 0, 150, 120})) << "a hidden control takes no room";
}

// DisableAlign counts, so two calls need two EnableAlign calls. Both SetAlign and the explicit
// Realign are held back meanwhile and end in a single pass when the count reaches 0. An
// EnableAlign too many must not start a pass.
TEST_F(ControlTest, AlignmentIsCountedOffAndRunsOnceAtTheLastEnable) {
  TLogControl* client = Make("client", TRect{0, 0, 10, 10});
  root_->Aligns = 0;
  root_->DisableAlign();
  root_->DisableAlign();
  client->SetAlign(alClient);
  root_->Realign();
  root_->EnableAlign();
  EXPECT_EQ(root_->Aligns, 0);
  EXPECT_EQ(client->Width(), 10);
  root_->EnableAlign();
  EXPECT_EQ(root_->Aligns, 1);
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 300, 200}));
  root_->EnableAlign();  // not disabled: nothing
  EXPECT_EQ(root_->Aligns, 1);
}

// A pass that changes the control's own size aligns its children again for the size it
// ended with (a dialog fitted to its content showed its parts at the old, tiny size).
TEST_F(ControlTest, APassThatResizesTheControlAlignsItsChildrenForTheNewSize) {
  // The box starts at 50 by 30. The first pass fits the client to that and then grows the box to
  // 200 by 120; the second fits the client to the new size and finds nothing left to grow, which
  // makes two passes.
  TLogControl* box = Make("box", TRect{10, 10, 60, 40});
  TLogControl* client = Make("client", TRect{0, 0, 10, 10}, box);
  box->GrowTo = TSize{200, 120};
  box->Aligns = 0;
  client->SetAlign(alClient);
  EXPECT_EQ(box->BoundsRect(), (TRect{10, 10, 210, 130}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 200, 120}));
  EXPECT_EQ(GetWindowBounds(client->HandleOrZero()), (TRect{0, 0, 200, 120}));
  EXPECT_EQ(box->Aligns, 2) << "one more pass for the new size, then none";
}

// A control anchored to one side moves with it, and one anchored to both opposite sides stretches.
// Each right edge here sits 10 from the parent's, so at a width of 400 it lands at 390; stretch
// keeps its left at 10 and becomes 380 wide.
TEST_F(ControlTest, AnchorsKeepTheDistanceToTheirEdges) {
  TLogControl* right = Make("right", TRect{250, 10, 290, 30});
  right->SetAnchors(akTop | akRight);
  TLogControl* stretch = Make("stretch", TRect{10, 50, 290, 70});
  stretch->SetAnchors(akLeft | akTop | akRight);
  TLogControl* corner = Make("corner", TRect{250, 170, 290, 190});
  corner->SetAnchors(akRight | akBottom);
  TLogControl* plain = Make("plain", TRect{10, 100, 50, 120});
  root_->SetBounds(0, 0, 400, 250);
  EXPECT_EQ(right->BoundsRect(), (TRect{350, 10, 390, 30}));
  EXPECT_EQ(stretch->BoundsRect(), (TRect{10, 50, 390, 70}));
  EXPECT_EQ(corner->BoundsRect(), (TRect{350, 220, 390, 240}));
  EXPECT_EQ(plain->BoundsRect(), (TRect{10, 100, 50, 120}));
  // Moving the control itself sets a new distance.
  right->SetLeft(300);
  root_->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(right->Left(), 200);
}

// A new limit applies at once to the current size, and later SetBounds calls are held to it.
// OnConstrainedResize reports changes of the limits, not clamped sizes: both SetBounds calls below
// are clamped in height, yet the count ends at 3, one for each limit that really changed.
TEST_F(ControlTest, ConstraintsClampTheSizeAndTellTheirChange) {
  TLogControl* c = Make("c", TRect{0, 0, 50, 50});
  int32_t changes = 0;
  c->OnConstrainedResize = [&](TControl&) { ++changes; };
  c->Constraints().SetMaxWidth(40);
  EXPECT_EQ(c->Width(), 40) << "a new maximum clamps the current size";
  EXPECT_EQ(changes, 1);
  c->Constraints().SetMinHeight(60);
  EXPECT_EQ(c->Height(), 60);
  c->SetBounds(0, 0, 100, 10);
  EXPECT_EQ(c->BoundsRect(), (TRect{0, 0, 40, 60}));
  c->Constraints().SetMaxWidth(0);
  c->SetBounds(0, 0, 100, 10);
  EXPECT_EQ(c->Width(), 100) << "0 is no maximum";
  c->Constraints().SetMaxWidth(0);
  EXPECT_EQ(changes, 3) << "an unchanged value tells nothing";
}

TEST_F(ControlTest, KeysGoFirstToTheChildKeyThenDialogKeysThenKeyDown) {
  TLogControl* p = Make("p", TRect{0, 0, 100, 100});
  TLogControl* c = Make("c", TRect{0, 0, 50, 50}, p);
  std::vector<std::string> keys;
  c->OnKeyDown = [&](TControl&, uint16_t& key, TShiftState s) {
    keys.push_back("down " + std::to_string(key) + " " + std::to_string(s));
  };
  c->OnKeyUp = [&](TControl&, uint16_t& key, TShiftState) { keys.push_back("up " + std::to_string(key)); };
  c->OnKeyPress = [&](TControl&, char& ch) { keys.push_back(std::string("press ") + ch); };
  c->SetFocus();

  // Ctrl with A types the control character 1, and the shift state 4 is Ctrl. QueueText sends only
  // the character, so "q" has a press but no down or up.
  Backend().QueueKey('A', kCtrlBit);
  Backend().QueueText("q");
  Pump();
  EXPECT_EQ(keys, (std::vector<std::string>{"down 65 4", "press \x01", "up 65", "press q"}));

  // Tab goes to the root as a dialog key; the root takes it.
  keys.clear();
  root_->DialogKeyAnswer = 1;
  Backend().QueueKeyDown(VK_TAB);
  Pump();
  // DialogKeys was not cleared since the start of the test, so this also shows that Ctrl+A and "q"
  // were not offered to the root as dialog keys.
  EXPECT_EQ(root_->DialogKeys, (std::vector<uint32_t>{VK_TAB}));
  EXPECT_TRUE(keys.empty()) << "a dialog key taken reaches neither KeyDown nor KeyPress";
  // A control that wants the arrows keeps them.
  c->WantsArrows = true;
  Backend().QueueKeyDown(VK_LEFT);
  Pump();
  EXPECT_EQ(root_->DialogKeys.size(), 1u);
  EXPECT_EQ(keys, (std::vector<std::string>{"down 37 0"}));
  // A parent that answers the child key consumes any key of its children.
  keys.clear();
  p->ChildKeyAnswer = 1;
  Backend().QueueKeyDown('B');
  Pump();
  EXPECT_TRUE(keys.empty());
  // The answer of CN_KEYDOWN tells whether the key was consumed on the way: 1 while the parent
  // takes it, 0 once it no longer does.
  EXPECT_EQ(c->Perform(CN_KEYDOWN, 'B', 0), 1);
  p->ChildKeyAnswer = 0;
  EXPECT_EQ(c->Perform(CN_KEYDOWN, 'B', 0), 0);
}

// A change to the root's font or colour is handed down to the children that still follow it.
// Setting a value on the child itself ends the following: a new font name clears ParentFont, and a
// new colour clears ParentColor.
TEST_F(ControlTest, FontsAndColoursComeFromTheParentUntilSetOwn) {
  TLogControl* c = Make("c", TRect{0, 0, 50, 50});
  TLogControl* own = Make("own", TRect{0, 0, 50, 50});
  own->Font().SetName("Arial");
  EXPECT_FALSE(own->ParentFont());
  int32_t changes = 0;
  c->Font().OnChange = [&] { ++changes; };
  root_->Font().SetSize(12);
  root_->Font().SetBold(true);
  EXPECT_EQ(c->Font().Size(), 12);
  EXPECT_TRUE(c->Font().Bold());
  EXPECT_TRUE(c->ParentFont()) << "a font handed down keeps ParentFont";
  // One notice for the size and one for the bold style: handing the font down changes the child's
  // own font object, so its OnChange fires too.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(own->Font().Size(), 8);
  EXPECT_EQ(c->Font().PixelsPerInch(), 96);

  c->SetParentColor(true);
  root_->SetColor(0x123456);
  EXPECT_EQ(c->Color(), 0x123456u);
  EXPECT_TRUE(c->ParentColor());
  EXPECT_NE(own->Color(), 0x123456u);
  c->SetColor(0x00FF00);
  EXPECT_FALSE(c->ParentColor());
  root_->SetColor(0x654321);
  EXPECT_EQ(c->Color(), 0x00FF00u);

  // The value needs more than 32 bits; a tag cut to 32 would keep only 0xFFFFFF12.
  c->SetTag(static_cast<intptr_t>(0x7FFFFFFF12LL));
  EXPECT_EQ(c->Tag(), static_cast<intptr_t>(0x7FFFFFFF12LL)) << "pointer-sized";
  c->SetDoubleBuffered(true);
  EXPECT_TRUE(c->DoubleBuffered());
}

// The list runs depth first, each control before its children, and includes controls whose TabStop
// is off. SetTabOrder(0) moves c to the front and shifts the others back, so b goes from 1 to 2.
// Freeing a also takes a1 out of the list.
TEST_F(ControlTest, TheTabOrderListsEveryLevelAndCanBeChanged) {
  TLogControl* a = Make("a", TRect{0, 0, 100, 100});
  TLogControl* a1 = Make("a1", TRect{0, 0, 10, 10}, a);
  TLogControl* b = Make("b", TRect{0, 0, 100, 100});
  TLogControl* c = Make("c", TRect{0, 0, 100, 100});
  std::vector<TWinControl*> list;
  root_->GetTabOrderList(list);
  EXPECT_EQ(list, (std::vector<TWinControl*>{a, a1, b, c}));
  c->SetTabOrder(0);
  EXPECT_EQ(c->TabOrder(), 0);
  EXPECT_EQ(b->TabOrder(), 2);
  list.clear();
  root_->GetTabOrderList(list);
  EXPECT_EQ(list, (std::vector<TWinControl*>{c, a, a1, b}));
  EXPECT_FALSE(b->TabStop());
  b->SetTabStop(true);
  EXPECT_TRUE(b->TabStop());
  // A control freed on its own leaves the tab order of its parent.
  delete a;
  delete c;
  list.clear();
  root_->GetTabOrderList(list);
  EXPECT_EQ(list, (std::vector<TWinControl*>{b}));
}

// The backend's clock moves only through Advance, so the pause can be tested to the millisecond.
// Pump comes after each queued move so that the control has seen it before time goes on.
TEST_F(ControlTest, AHintShowsAfterTheRestAndGoesOnLeavingOrAPress) {
  TLogControl* c = Make("c", TRect{10, 10, 110, 60});
  c->SetHint("Подсказка"_cp);
  c->SetShowHint(true);
  Backend().QueueMouseMove(ScreenOf(*c, 5, 5));
  Pump();
  Backend().Advance(kHintPauseMs - 100);
  Backend().QueueMouseMove(ScreenOf(*c, 6, 5));  // moving starts the pause again
  Pump();
  // If the second move had not restarted the pause, the hint would have come 100 ms into this
  // wait. One millisecond short of the full pause there must still be none.
  Backend().Advance(kHintPauseMs - 1);
  EXPECT_EQ(HintWindow(), 0u);
  Backend().Advance(1);
  ASSERT_NE(HintWindow(), 0u);
  EXPECT_EQ(HintText(), "Подсказка"_cp);
  const TPoint pointer = ScreenOf(*c, 6, 5);
  EXPECT_EQ(GetWindowRect(HintWindow()).Left, pointer.X);
  EXPECT_GT(GetWindowRect(HintWindow()).Top, pointer.Y);
  // The hint has to paint itself before its pixels can be read.
  Pump();
  const TPixelSurface tip = Backend().Snapshot(HintWindow());
  EXPECT_EQ(PixelAt(tip, 0, 0), clBlack) << "framed";
  EXPECT_EQ(PixelAt(tip, 1, 1), ResolveColor(clInfoBk));
  // A one-pixel frame takes 2 * (width + height) - 4 pixels, as the corners are shared. The bound
  // is thus 4 below the area inside the frame, and at least 5 pixels in there must differ from the
  // background, which only drawn text brings about.
  EXPECT_LT(CountColor(tip, clInfoBk), tip.Width * tip.Height - 2 * (tip.Width + tip.Height)) << "text";

  Backend().QueueMouseMove(ScreenOf(*root_, 250, 150));
  Pump();
  EXPECT_EQ(HintWindow(), 0u) << "gone on leaving";

  Backend().QueueMouseMove(ScreenOf(*c, 5, 5));
  Pump();
  Backend().Advance(kHintPauseMs);
  ASSERT_NE(HintWindow(), 0u);
  Backend().QueueMouseDown(ScreenOf(*c, 5, 5));
  Pump();
  EXPECT_EQ(HintWindow(), 0u) << "gone on a press";
  Backend().QueueMouseUp(ScreenOf(*c, 5, 5));
  Pump();

  // Without ShowHint nothing shows.
  c->SetShowHint(false);
  Backend().QueueMouseMove(ScreenOf(*c, 7, 7));
  Pump();
  Backend().Advance(2 * kHintPauseMs);
  EXPECT_EQ(HintWindow(), 0u);

  // The application's hint stays at its point until cancelled.
  ActivateHint(TPoint{40, 50}, "x");
  ASSERT_NE(HintWindow(), 0u);
  EXPECT_EQ(GetWindowRect(HintWindow()).Left, 40);
  // No control is behind this hint, so neither time nor the pointer resting elsewhere may close
  // it.
  Backend().Advance(10 * kHintPauseMs);
  EXPECT_NE(HintWindow(), 0u);
  CancelHint();
  EXPECT_EQ(HintWindow(), 0u);
}

// The menu opens on the right release with the control and the screen point of the pointer. The
// menu key goes to the focused control, hence the SetFocus before it; for that opening only the
// count is checked.
TEST_F(ControlTest, ThePopupMenuOpensAtThePointerOnARightReleaseOrTheMenuKey) {
  TLogControl* c = Make("c", TRect{10, 10, 110, 60});
  auto* menu = new TRecordingMenu();
  c->SetPopupMenu(menu);
  const TPoint at = ScreenOf(*c, 20, 30);
  Backend().QueueClick(at, 1);
  Pump();
  ASSERT_EQ(menu->Opened.size(), 1u);
  EXPECT_EQ(menu->Opened[0].first, c);
  EXPECT_EQ(menu->Opened[0].second, at);
  Backend().QueueClick(at, 0);
  Pump();
  EXPECT_EQ(menu->Opened.size(), 1u) << "the left button opens nothing";
  c->SetFocus();
  Backend().QueueKey(VK_APPS);
  Pump();
  EXPECT_EQ(menu->Opened.size(), 2u);
  delete menu;
  EXPECT_EQ(c->PopupMenu(), nullptr) << "a freed menu is forgotten";
  // With the menu gone a right click must simply do nothing; the test passes if this pump gets
  // through without touching the freed object.
  Backend().QueueClick(at, 1);
  Pump();
}

TEST_F(ControlTest, APaintedControlShowsItsPixels) {
  TLogControl* c = Make("c", TRect{10, 10, 60, 40});
  c->SetColor(0x0000FF);
  Pump();
  // The colour change only asks for a repaint, so Pump has to run before the snapshot. The surface
  // is the control's own 50 by 30 pixels, without the parent around it.
  const TPixelSurface shot = Backend().Snapshot(c->Handle());
  EXPECT_TRUE(SamePixels(shot, MakeSurface(50, 30, 0x0000FF)));
}

}  // namespace
}  // namespace zn::testing
