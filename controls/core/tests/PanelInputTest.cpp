// Panel input: blocks and enabling, visibility, focus and the tab order, mouse messages
// and clicks, keys, the cursor.
#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Drives panels on the headless window with queued mouse, wheel and key input and with messages
// sent directly, then checks state bits, focus, handler calls and cursors. Queued input takes
// effect when the message loop is pumped, while Perform returns the panel's answer at once. Blocks
// are counted per panel and override most input, so several tests block a panel and repeat what
// worked before. The backend's clock decides whether two clicks form a double click, which is why
// tests advance it between unrelated clicks.
class PanelInputTest : public PanelTest {
 protected:
  // Sets two separate conditions: the option lets the panel take the focus, the tab stop lets a
  // tab-order search find it. With tabStop false the panel can be focused but is passed over by a
  // search limited to tab stops.
  TZnCustomPanel* Focusable(const TRect& r, TWinControl* parent = nullptr, bool tabStop = true) {
    TZnCustomPanel* p = Make(r, parent);
    p->SetOptions(opFocusable);
    p->SetTabStop(tabStop);
    return p;
  }
};

TEST_F(PanelInputTest, DisablingBlocksTheTreeWithOneBlockedLookAndAnEnabledWindow) {
  TZnCustomPanel* p = Make(TRect{10, 10, 200, 150});
  TZnCustomPanel* a = Make(TRect{10, 10, 50, 50}, p);
  TZnCustomPanel* b = Make(TRect{60, 10, 100, 50}, p);
  p->SetEnabled(false);
  EXPECT_FALSE(p->GetEnabled());
  EXPECT_EQ(p->InternalState() & isDisabled, isDisabled);
  // One disabling adds one block to the panel and one to each child, and enabling takes the same
  // amount away again.
  EXPECT_EQ((std::vector<int32_t>{p->BlockCount(), a->BlockCount(), b->BlockCount()}),
            (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(p->VisualState() & vsBlocked, vsBlocked);
  EXPECT_EQ(a->VisualState() & vsBlocked, 0) << "only the top-most blocked panel";
  EXPECT_EQ(b->VisualState() & vsBlocked, 0);
  // The window itself stays enabled, because a disabled window gets no mouse input and the panel
  // could not swallow it or show its own cursor.
  EXPECT_TRUE(IsWindowEnabled(p->Handle()));
  EXPECT_EQ(p->Cursor().Kind(), 1);
  EXPECT_EQ(p->Cursor().Loaded(), TCursorKind::Arrow);
  p->SetEnabled(true);
  EXPECT_EQ((std::vector<int32_t>{p->BlockCount(), a->BlockCount(), b->BlockCount()}),
            (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(p->VisualState() & vsBlocked, 0);
}

TEST_F(PanelInputTest, MovingUnderABlockedParentCarriesItsBlocksAlong) {
  TZnCustomPanel* blocked = Make(TRect{0, 0, 100, 100});
  // The second argument is the direction: false adds the given number of blocks, true takes them
  // away.
  TZnCustomPanel::BlockPanelTree(*blocked, false, 2);
  EXPECT_EQ(blocked->BlockCount(), 2);
  TZnCustomPanel* p = Make(TRect{150, 0, 250, 100});
  TZnCustomPanel* child = Make(TRect{0, 0, 10, 10}, p);
  p->SetParent(blocked);
  // On entering the blocked parent the moved panel takes on the parent's count of 2, while its own
  // child gets 1. Moving out must undo both amounts exactly, or the panels would stay blocked for
  // good.
  EXPECT_EQ(p->BlockCount(), 2);
  EXPECT_EQ(child->BlockCount(), 1);
  p->SetParent(&Root());
  EXPECT_EQ(p->BlockCount(), 0);
  EXPECT_EQ(child->BlockCount(), 0);
  // Taking 5 from a count of 2 has to stop at 0; a negative count would cancel a later block.
  TZnCustomPanel::BlockPanelTree(*blocked, true, 5);
  EXPECT_EQ(blocked->BlockCount(), 0) << "never below 0";
  TZnCustomPanel::BlockPanelTree(*blocked, false, 0);
  EXPECT_EQ(blocked->BlockCount(), 0);
}

TEST_F(PanelInputTest, ABlockedPanelSwallowsTheMouseUnlessItHoldsTheCapture) {
  TZnCustomPanel* p = Make(TRect{10, 10, 100, 100});
  std::vector<uint32_t> hooked;
  // The filter drops everything outside the mouse range, so the recorded list can be compared
  // exactly. Returning 0 lets the panel go on with the message.
  p->WndProcHook = [&](TZnCustomPanel&, TMessage& m) -> intptr_t {
    if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MOUSEWHEEL) hooked.push_back(m.Msg);
    return 0;
  };
  int32_t downs = 0;
  p->OnMouseDown = [&](TControl&, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  TZnCustomPanel::BlockPanelTree(*p, false, 1);
  // The answer 1 marks the press as dealt with although OnMouseDown was not called.
  EXPECT_EQ(p->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5)), 1);
  Backend().QueueMouseMove(ScreenOf(*p, 5, 5));
  Backend().QueueWheel(ScreenOf(*p, 5, 5), 120);
  Pump();
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(hooked, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEWHEEL}))
      << "only the hook sees them";
  SetCapture(p->Handle());
  p->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
  EXPECT_EQ(downs, 1) << "handled while it holds the capture";
  ReleaseCapture();
  // A hook's non-zero answer ends the handling.
  TZnCustomPanel::BlockPanelTree(*p, true, 1);
  p->WndProcHook = [](TZnCustomPanel&, TMessage& m) -> intptr_t { return m.Msg == WM_LBUTTONDOWN ? 7 : 0; };
  EXPECT_EQ(p->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5)), 7);
  EXPECT_EQ(downs, 1);
}

TEST_F(PanelInputTest, ABlockerKeepsItsPanelDisabledUntilItHidesOrGoes) {
  TZnCustomPanel* p = Make(TRect{0, 0, 50, 50});
  TZnCustomPanel* blocker = Make(TRect{60, 0, 110, 50});
  p->SetBlocker(blocker);
  EXPECT_FALSE(p->GetEnabled());
  EXPECT_EQ(blocker->BlockedPanel(), p);
  // Taking the blocker away has to clear both ends of the link, the panel's state and the
  // blocker's reference to it.
  p->SetBlocker(nullptr);
  EXPECT_TRUE(p->GetEnabled());
  EXPECT_EQ(blocker->BlockedPanel(), nullptr);
  p->SetBlocker(blocker);
  blocker->SetVisible(false);
  EXPECT_TRUE(p->GetEnabled()) << "a hiding blocker lets go";
  EXPECT_EQ(p->Blocker(), nullptr);
  TZnCustomPanel* second = Make(TRect{60, 0, 110, 50});
  p->SetBlocker(second);
  EXPECT_FALSE(p->GetEnabled());
  // The panel must drop its pointer while the blocker is being destroyed, or it would be left
  // dangling.
  delete second;
  EXPECT_TRUE(p->GetEnabled()) << "a destroyed blocker lets go";
  EXPECT_EQ(p->Blocker(), nullptr);
}

TEST_F(PanelInputTest, ShowingMarksTheShowAndHidingTheFocusedPanelMovesTheFocusUp) {
  TZnCustomPanel* parent = Focusable(TRect{0, 0, 200, 200});
  TZnCustomPanel* p = Focusable(TRect{10, 10, 60, 60}, parent);
  std::vector<uint16_t> seen;
  p->SetVisible(false);
  class TStateWatch : public TZnCustomPanel {
   public:
    std::vector<uint16_t>* Seen = nullptr;
    // Records the isShowing bit each time that bit changes. Seen is assigned after Make, so the
    // bit must not change before then or a null pointer would be used.
    void ControlStateChanged(uint16_t changed) override {
      if ((changed & isShowing) != 0) Seen->push_back(InternalState() & isShowing);
    }
  };
  auto* w = Make<TStateWatch>(TRect{0, 0, 10, 10});
  w->Seen = &seen;
  // Hiding first makes the next call a real show. The hiding adds nothing to the list, since it
  // does not touch isShowing; the show adds the bit set and then cleared.
  w->SetVisible(false);
  w->SetVisible(true);
  EXPECT_EQ(seen, (std::vector<uint16_t>{isShowing, 0})) << "0x1000 only while showing";
  EXPECT_EQ(w->InternalState() & (isShowing | isHiding), 0);

  p->SetVisible(true);
  p->SetFocus();
  ASSERT_TRUE(p->Focused());
  p->SetVisible(false);
  EXPECT_TRUE(parent->Focused()) << "FindFocusablePanel of the hidden one";
  EXPECT_EQ(p->InternalState() & isHiding, 0) << "cleared once hidden";
}

TEST_F(PanelInputTest, FocusMessagesSetTheStateAndTheFocusedLook) {
  TZnCustomPanel* p = Focusable(TRect{0, 0, 100, 100});
  TZnCustomPanel* child = Focusable(TRect{10, 10, 50, 50}, p);
  TZnCustomPanel* other = Focusable(TRect{150, 0, 200, 50});
  int32_t changes = 0;
  // Counts gains and losses alike: 1 after the panel gets the focus, 2 after it goes to the other
  // panel.
  p->OnFocusChange = [&](TZnCustomPanel&) { ++changes; };
  p->SetFocus();
  EXPECT_EQ(p->InternalState() & isFocused, isFocused);
  EXPECT_EQ(p->VisualState() & vsFocused, vsFocused);
  EXPECT_EQ(changes, 1);
  other->SetFocus();
  EXPECT_EQ(p->InternalState() & isFocused, 0);
  EXPECT_EQ(p->VisualState() & vsFocused, 0);
  EXPECT_EQ(changes, 2);

  child->SetFocus();
  EXPECT_EQ(p->InternalState() & isEntered, isEntered) << "entered by DoEnter";
  EXPECT_EQ(p->VisualState() & vsFocused, 0) << "without 0x1000 the inside does not count";
  // The focus leaves before the options change, so that the child's next SetFocus is a fresh entry
  // under the new option.
  other->SetFocus();
  p->SetOptions(opFocusable | opFocusedInside);
  child->SetFocus();
  EXPECT_EQ(p->VisualState() & vsFocused, vsFocused);
  other->SetFocus();
  EXPECT_EQ(p->InternalState() & isEntered, 0);
  EXPECT_EQ(p->VisualState() & vsFocused, 0);

  TZnCustomPanel* plain = Make(TRect{0, 150, 10, 160});
  EXPECT_FALSE(plain->CanFocus()) << "without 0x800";
  plain->SetOptions(opFocusable);
  EXPECT_TRUE(plain->CanFocus());
  // The option is still set here, so the refusal comes from the hiding state alone.
  plain->SetInternalState(isHiding);
  EXPECT_FALSE(plain->CanFocus()) << "while being hidden";
}

TEST_F(PanelInputTest, FindNextPanelWalksTheTabOrderOfTabStops) {
  TZnCustomPanel* host = Make(TRect{0, 0, 300, 200});
  // The tab order is A, B, C, D, but B cannot take the focus and C is no tab stop. A search
  // limited to tab stops therefore has just A and D to choose from.
  TZnCustomPanel* a = Focusable(TRect{0, 0, 10, 10}, host);
  TZnCustomPanel* b = Make(TRect{20, 0, 30, 10}, host);  // no 0x800
  b->SetTabStop(true);
  TZnCustomPanel* c = Focusable(TRect{40, 0, 50, 10}, host, false);  // no tab stop
  TZnCustomPanel* d = Focusable(TRect{60, 0, 70, 10}, host);
  class TOutside : public TCustomControl {};
  auto* outside = new TOutside();
  outside->SetParent(&Root());
  // Has no parent at all, so walking up from it never meets a panel.
  TOutside lone;
  struct Case {
    const char* Name;
    TWinControl* From;
    bool Forward;
    TZnCustomPanel* Expected;
  };
  const Case cases[] = {
      {"forward from A", a, true, d},
      {"forward from D wraps", d, true, a},
      {"backward from A wraps", a, false, d},
      {"backward from D", d, false, a},
      {"a control outside starts at the end", outside, true, a},
      {"outside going back starts at the start", outside, false, d},
      {"no panel among a control and its parents", &lone, true, nullptr},
      {"nothing given: from the end", nullptr, true, a},
  };
  // The arguments are the start, the direction, children only and tab stops only. From A forward,
  // B and C are skipped and D is found; from D forward the search passes the end and comes back to
  // A.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(host->FindNextPanel(k.From, k.Forward, false, true), k.Expected);
  }
  // Without the tab stop condition C is the next after A. B is still left out because it lacks
  // opFocusable.
  EXPECT_EQ(host->FindNextPanel(a, true, false, false), c) << "all panels that can focus";
  // The tab filter keeps a panel out.
  SetPanelTabFilter([d](const TZnCustomPanel& p) { return &p != d; });
  EXPECT_EQ(host->FindNextPanel(a, true, false, true), nullptr) << "only A, the start, is left";
  // The filter is global, so it must be removed before the searches that expect D again.
  SetPanelTabFilter(nullptr);
  // No candidate at all: nil after one round.
  a->SetOptions(0);
  d->SetOptions(0);
  EXPECT_EQ(host->FindNextPanel(a, true, false, true), nullptr);
  // Children only.
  d->SetOptions(opFocusable);
  TZnCustomPanel* deep = Focusable(TRect{0, 0, 5, 5}, d);
  // The child of D follows D in the order when the search may go deeper than the host's own
  // children.
  EXPECT_EQ(host->FindNextPanel(d, true, false, true), deep);
  EXPECT_EQ(host->FindNextPanel(d, true, true, true), nullptr) << "the child of D is no child of the host";
  // A can no longer take the focus, so a forward search from nowhere ends on D.
  host->SelectNextPanel(nullptr, true, true);
  EXPECT_TRUE(d->Focused());
}

TEST_F(PanelInputTest, ClicksNeedThePressOnThePanelAndNoDoubleClick) {
  TZnCustomPanel* p = Make(TRect{10, 10, 110, 110});
  std::vector<std::string> clicks;
  p->OnClick = [&](TControl&) { clicks.push_back("event"); };
  // Runs after OnClick, as the order of the recorded strings shows. The point is in the panel's
  // own coordinates, and the screen point must be the same spot mapped through the window.
  p->Properties().OnClick = [&](TObject* sender, const TZnClickRecord& r) {
    EXPECT_EQ(sender, p);
    clicks.push_back("props " + std::to_string(r.Button) + " " + std::to_string(r.Point.X) + "," +
                     std::to_string(r.Point.Y));
    EXPECT_EQ(r.ScreenPoint, ScreenOf(*p, r.Point.X, r.Point.Y));
    EXPECT_EQ(r.Panel, p);
  };
  class TClickWatch : public TObject {
   public:
    void Clicked(TObject*, intptr_t param) {
      // The signal passes the address of the click record as its integer parameter, so it is read
      // during the call and just the button is kept.
      Buttons.push_back(reinterpret_cast<const TZnClickRecord*>(param)->Button);
    }
    std::vector<int32_t> Buttons;
  } watch;
  p->ClickSignal().Connect(SignalMethod<&TClickWatch::Clicked>(&watch));

  Click(*p, 5, 6);
  EXPECT_EQ(clicks, (std::vector<std::string>{"event", "props 0 5,6"}));
  EXPECT_EQ(watch.Buttons, (std::vector<int32_t>{0}));

  clicks.clear();
  // Press and release are queued at different places: first the press lies outside the panel, then
  // the release. Neither half alone makes a click.
  Backend().QueueMouseDown(ScreenOf(Root(), 250, 150));
  Backend().QueueMouseUp(ScreenOf(*p, 5, 5));
  Pump();
  EXPECT_TRUE(clicks.empty()) << "a release without the press on the panel";

  Backend().QueueMouseDown(ScreenOf(*p, 5, 5));
  Backend().QueueMouseUp(ScreenOf(Root(), 250, 150));
  Pump();
  EXPECT_TRUE(clicks.empty()) << "a release outside";

  Backend().Advance(1000);
  Click(*p, 5, 5, 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"event", "props 1 5,5"})) << "the right button clicks too";

  // A double click: the double-click handlers, and no click from its release.
  clicks.clear();
  Backend().Advance(1000);
  int32_t doubles = 0;
  p->Properties().OnDblClick = [&](TObject*, const TZnClickRecord&) { ++doubles; };
  // Two clicks with no time between them. The second press counts as the double click and its
  // release adds nothing, so clicks holds the first one alone.
  Click(*p, 5, 5);
  Click(*p, 5, 5);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"event", "props 0 5,5"})) << "one click: the first press's";
  // Neither mark may survive the last release, or it would affect the next press.
  EXPECT_EQ(p->InternalState() & (isNoClick | isLeftHeld), 0);

  // A locked signal and a disabled panel.
  p->ClickSignal().Lock();
  Backend().Advance(1000);
  Click(*p, 5, 5);
  // The three entries are the left click, the right click and the first click of the double click.
  // The click made under the lock is missing.
  EXPECT_EQ(watch.Buttons.size(), 3u);
  p->ClickSignal().Unlock(true);
  clicks.clear();
  p->SetEnabled(false);
  TZnClickRecord r;
  // Calling Click directly skips the mouse path, so this shows that Click itself checks for a
  // disabled panel.
  p->Click(r);
  EXPECT_TRUE(clicks.empty()) << "nothing while disabled";
}

TEST_F(PanelInputTest, APressFocusesTheFocusablePanelAndCaptureLossDropsTheHeldButtons) {
  TZnCustomPanel* outer = Focusable(TRect{0, 0, 200, 200});
  TZnCustomPanel* inner = Make(TRect{10, 10, 60, 60}, outer);
  Backend().QueueMouseDown(ScreenOf(*inner, 5, 5));
  Pump();
  EXPECT_TRUE(outer->Focused()) << "the first focusable panel up from the pressed one";
  EXPECT_EQ(inner->InternalState() & isLeftHeld, isLeftHeld);
  // Giving the capture to another window takes it from the pressed panel, which must forget its
  // held buttons because the release may never reach it.
  SetCapture(outer->Handle());
  EXPECT_EQ(inner->InternalState() & (isLeftHeld | isRightHeld | isMiddleHeld), 0) << "capture lost";
  ReleaseCapture();
  // Lets go of the button that is still down in the backend.
  Backend().QueueMouseUp(ScreenOf(*inner, 5, 5));
  Pump();
}

TEST_F(PanelInputTest, DragMessagesAnswerWhetherTheHandlerAccepted) {
  TZnCustomPanel* p = Make(TRect{0, 0, 50, 50});
  EXPECT_EQ(p->Perform(WM_ZN_DRAGOVER, 5, MakePointParam(1, 2)), 0) << "no handler";
  int32_t seenData = 0;
  TPoint seenAt;
  p->Properties().OnDragOver = [&](TObject*, int32_t data, bool& accept, const TPoint& at) {
    seenData = data;
    seenAt = at;
    // Accepting depends on the data: 5 is answered with -1 and 6 with 0.
    accept = data == 5;
  };
  // The handler leaves the flag alone, so the answer 0 shows that it starts out as false.
  p->Properties().OnDragDrop = [&](TObject*, int32_t, bool&, const TPoint&) {};
  EXPECT_EQ(p->Perform(WM_ZN_DRAGOVER, 5, MakePointParam(30, 40)), -1);
  EXPECT_EQ(seenData, 5);
  EXPECT_EQ(seenAt, (TPoint{30, 40}));
  EXPECT_EQ(p->Perform(WM_ZN_DRAGOVER, 6, MakePointParam(30, 40)), 0);
  EXPECT_EQ(p->Perform(WM_ZN_DRAGDROP, 5, MakePointParam(30, 40)), 0) << "the drop handler did not accept";
}

TEST_F(PanelInputTest, KeysReachThePropertyHandlerUnlessConsumedAndArrowsAreWanted) {
  TZnCustomPanel* p = Focusable(TRect{0, 0, 50, 50});
  std::vector<uint16_t> handled;
  p->Properties().OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { handled.push_back(key); };
  // This event comes before the property handler. It sets X to 0, which keeps X from the list,
  // while A passes through.
  p->OnKeyDown = [](TControl&, uint16_t& key, TShiftState) {
    if (key == 'X') key = 0;
  };
  p->SetFocus();
  Backend().QueueKey('A');
  Backend().QueueKey('X');
  Pump();
  EXPECT_EQ(handled, (std::vector<uint16_t>{'A'}));
  // The answer 1 keeps the arrows for the panel instead of letting them move the focus between
  // controls; Tab is left to that navigation.
  for (uint16_t key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN})
    EXPECT_EQ(p->Perform(CM_WANTSPECIALKEY, key, 0), 1) << key;
  EXPECT_EQ(p->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 0);
}

TEST_F(PanelInputTest, CursorKindsAndNamesLoadTheirCursorsAndRefreshOnlyUnderThePointer) {
  TZnCustomPanel* p = Make(TRect{10, 10, 110, 110});
  struct Case {
    uint8_t Kind;
    const char* Name;
    TCursorKind Expected;
  };
  // Kind 0 picks the cursor by name, and an unknown name gives the arrow. Any other kind ignores
  // the name, so kind 1 with "hand" is still the arrow, as is kind 8.
  const Case cases[] = {
      {0, "sizew", TCursorKind::SizeWE}, {0, "sizeh", TCursorKind::SizeNS}, {0, "hand", TCursorKind::Hand},
      {0, "help", TCursorKind::Help},    {0, "other", TCursorKind::Arrow},  {1, "hand", TCursorKind::Arrow},
      {2, "", TCursorKind::Hand},        {3, "", TCursorKind::SizeAll},     {4, "", TCursorKind::SizeWE},
      {5, "", TCursorKind::SizeNS},      {6, "", TCursorKind::SizeNWSE},    {7, "", TCursorKind::SizeNESW},
      {8, "", TCursorKind::Arrow},
  };
  // The kind is cast to int because a uint8_t would be printed as a character.
  for (const Case& c : cases) EXPECT_EQ(TZnCursor::CursorFor(c.Kind, c.Name), c.Expected) << int(c.Kind) << c.Name;

  class TCursorWatch : public TZnCustomPanel {
   public:
    int32_t Changes = 0;
    void CursorChanged() override { ++Changes; }
  };
  auto* w = Make<TCursorWatch>(TRect{150, 10, 250, 110});
  int32_t refreshes = 0;
  w->WndProcHook = [&](TZnCustomPanel&, TMessage& m) -> intptr_t {
    if (m.Msg == WM_SETCURSOR) ++refreshes;
    return 0;
  };
  Backend().QueueMouseMove(ScreenOf(*p, 5, 5));
  Pump();
  // Messages from setting up and from the first move are dropped, so that the count covers the
  // name change alone.
  refreshes = 0;
  w->Cursor().SetName("hand");
  EXPECT_EQ(w->Changes, 1);
  EXPECT_EQ(w->Cursor().Loaded(), TCursorKind::Hand);
  EXPECT_EQ(refreshes, 0) << "the pointer is elsewhere";
  w->Cursor().SetName("hand");
  EXPECT_EQ(w->Changes, 1) << "no change, nothing";
  Backend().QueueMouseMove(ScreenOf(*w, 5, 5));
  Pump();
  EXPECT_EQ(Backend().CursorKind(), TCursorKind::Hand) << "WM_SETCURSOR of its own window";
  refreshes = 0;
  w->Cursor().SetKind(4);
  // With the pointer on the panel the new kind takes effect at once, without a mouse move, and
  // wins over the name "hand".
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Backend().CursorKind(), TCursorKind::SizeWE);
  // Blocked: the arrow at the next move.
  TZnCustomPanel::BlockPanelTree(*w, false, 1);
  EXPECT_EQ(w->Cursor().Kind(), 1);
  TZnCustomPanel copy;
  copy.Cursor().Assign(w->Cursor());
  // Blocking changes the kind and leaves the name as it was, and Assign copies that name.
  EXPECT_EQ(copy.Cursor().Name(), "hand");
}

TEST_F(PanelInputTest, HotTrackingFollowsThePointerButNotOnABlockedPanel) {
  TZnCustomPanel* p = Make(TRect{10, 10, 110, 110});
  p->SetOptions(opHotTrack);
  Backend().QueueMouseMove(ScreenOf(*p, 5, 5));
  Pump();
  EXPECT_EQ(p->VisualState() & vsHot, vsHot);
  Backend().QueueMouseMove(ScreenOf(Root(), 250, 150));
  Pump();
  EXPECT_EQ(p->VisualState() & vsHot, 0);
  // Blocked while the pointer is outside, so the next move would be a fresh entry and would set
  // the hot look on a free panel.
  TZnCustomPanel::BlockPanelTree(*p, false, 1);
  Backend().QueueMouseMove(ScreenOf(*p, 5, 5));
  Pump();
  EXPECT_EQ(p->VisualState() & vsHot, 0);
}

}  // namespace
}  // namespace zn::testing
