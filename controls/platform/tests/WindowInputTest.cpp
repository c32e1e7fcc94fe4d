// Input: mouse routing, cursor messages, enter and leave, capture, double clicks, the
// wheel, keys, focus, drag detection and key translation.
#include <gtest/gtest.h>

#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Queues pointer, wheel and key events on the headless backend, pumps the loop and compares the
// messages the windows recorded, by order and parameters. A parent with two children that do not
// overlap is made anew before each test; points are given in a window's own coordinates and
// converted on queueing. The record grows until it is cleared, so a test clears it just before the
// step it measures. Handlers set on a window sample the key state, or inject keys, while a message
// is being delivered. Drag detection is called directly and reads the queue itself.
class InputTest : public THeadlessTest {
 protected:
  void SetUp() override {
    THeadlessTest::SetUp();
    // The parent stands away from the screen's origin, and the children away from the parent's, so
    // that a mix-up of screen, parent and client points gives wrong numbers.
    top_ = Make(0, TRect{100, 100, 300, 300});
    a_ = Make(top_, TRect{10, 10, 60, 60});
    b_ = Make(top_, TRect{100, 100, 150, 150});
    // Delivers whatever making the windows left behind, then forgets it, so that the record starts
    // with the test's own input.
    Pump();
    ClearSeen();
  }
  TPoint In(TWindowHandle w, int32_t x, int32_t y) { return THeadlessBackend::At(w, {x, y}); }

  TWindowHandle top_ = 0, a_ = 0, b_ = 0;
};

TEST_F(InputTest, MouseMessagesCarryTheClientPointAndButtonsAfterCursorAndEnterMessages) {
  Backend().QueueMouseMove(In(a_, 5, 7));
  Backend().QueueMouseDown(In(a_, 6, 7), 0, kCtrlBit);
  // The button is still down here, yet the move goes to b_: a press alone does not capture the
  // mouse.
  Backend().QueueMouseMove(In(b_, 1, 2), kCtrlBit);
  Pump();
  std::vector<std::pair<TWindowHandle, uint32_t>> order;
  for (const TSeen& s : Seen({WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, CM_MOUSEENTER,
                              CM_MOUSELEAVE}))
    order.emplace_back(s.Window, s.Msg);
  using P = std::pair<TWindowHandle, uint32_t>;
  // Crossing into a window gives the leave of the old one first, then the enter of the new one,
  // then the cursor question and last the mouse message. The press asks for the cursor again,
  // though the pointer stays inside a_.
  EXPECT_EQ(order, (std::vector<P>{{a_, CM_MOUSEENTER},
                                   {a_, WM_SETCURSOR},
                                   {top_, WM_SETCURSOR},  // unhandled: to the parent
                                   {a_, WM_MOUSEMOVE},
                                   {a_, WM_SETCURSOR},
                                   {top_, WM_SETCURSOR},
                                   {a_, WM_LBUTTONDOWN},
                                   {a_, CM_MOUSELEAVE},
                                   {b_, CM_MOUSEENTER},
                                   {b_, WM_SETCURSOR},
                                   {top_, WM_SETCURSOR},
                                   {b_, WM_MOUSEMOVE}}));
  const auto moves = Seen({WM_MOUSEMOVE});
  EXPECT_EQ(ParamX(moves[0].LParam), 5);
  EXPECT_EQ(ParamY(moves[0].LParam), 7);
  EXPECT_EQ(moves[0].WParam, 0u);
  // The move was queued with Ctrl alone; the left button shows in its flags because the press
  // before it was never released.
  EXPECT_EQ(moves[1].WParam, MK_LBUTTON | MK_CONTROL);
  const auto cursor = Seen({WM_SETCURSOR})[0];
  EXPECT_EQ(cursor.WParam, a_);
  // The low word holds the hit-test code and the high word the mouse message that caused the
  // question.
  EXPECT_EQ(cursor.LParam, MakeLongParam(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), TCursorKind::Arrow);
}

TEST_F(InputTest, TheCaptureWindowGetsTheMouseEvenOutsideWithNegativePoints) {
  SetCapture(a_);
  Backend().QueueMouseMove(In(top_, 2, 3));
  Pump();
  const auto moves = Seen({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].Window, a_);
  // a_ has its corner at (10, 10) in the parent, so the parent's (2, 3) becomes 2 - 10 = -8 and 3
  // - 10 = -7. The coordinates must be read from LParam as signed words.
  EXPECT_EQ(ParamX(moves[0].LParam), -8);
  EXPECT_EQ(ParamY(moves[0].LParam), -7);
}

TEST_F(InputTest, CaptureChangesAreAnnouncedToTheHolderThatLosesIt) {
  struct TCase {
    const char* What;
    std::function<void()> Take;
    TWindowHandle Loser;
    intptr_t NewHolder;
  };
  // Loser is copied from a_ when the table is built. A case placed after the destroying one would
  // run with a new a_ but could still compare with the old handle, so that case stands last.
  const TCase cases[] = {
      {"to another window", [&] { SetCapture(b_); }, a_, static_cast<intptr_t>(b_)},
      {"released", [&] { ReleaseCapture(); }, a_, 0},
      {"holder hidden", [&] { ShowWindow(a_, false); }, a_, 0},
      {"holder destroyed", [&] { DestroyWindow(a_); }, a_, 0},
  };
  for (const TCase& c : cases) {
    if (!IsWindow(a_)) a_ = Make(top_, TRect{10, 10, 60, 60});
    ShowWindow(a_, true);
    SetCapture(a_);
    ClearSeen();
    c.Take();
    const auto seen = Seen({WM_CAPTURECHANGED});
    ASSERT_EQ(seen.size(), 1u) << c.What;
    EXPECT_EQ(seen[0].Window, c.Loser) << c.What;
    EXPECT_EQ(seen[0].LParam, c.NewHolder) << c.What;
    // After the first case b_ holds the capture; it is let go here so that the next case starts
    // without a holder.
    ReleaseCapture();
  }
}

TEST_F(InputTest, DoubleClicksNeedTheSameButtonWindowTimeAndPlaceOnAClassThatAsks) {
  TWindowHandle d = Make(top_, TRect{20, 150, 80, 190}, WS_VISIBLE, 0, CS_DBLCLKS);
  struct TCase {
    const char* What;
    uint32_t Delay;
    // The client point of the second click; the first is always at (30, 20).
    TPoint Second;
    TWindowHandle Window;
    uint8_t Button;
    uint32_t Expected;
  };
  // The double-click area is 4 pixels wide and reaches from -2 to +1 around the first press: 28
  // and 31 are inside, 32 is outside. The time limit includes its end, so 500 ms still counts and
  // 501 does not.
  const TCase cases[] = {
      {"within 500 ms", 500, {30, 20}, d, 0, WM_LBUTTONDBLCLK},
      {"right button", 100, {30, 20}, d, 1, WM_RBUTTONDBLCLK},
      {"middle button", 100, {30, 20}, d, 2, WM_MBUTTONDBLCLK},
      {"at (-2, -2)", 100, {28, 18}, d, 0, WM_LBUTTONDBLCLK},
      {"at (+1, +1)", 100, {31, 21}, d, 0, WM_LBUTTONDBLCLK},
      {"after 501 ms", 501, {30, 20}, d, 0, WM_LBUTTONDOWN},
      {"at (+2, 0)", 100, {32, 20}, d, 0, WM_LBUTTONDOWN},
      {"without the class style", 100, {30, 20}, a_, 0, WM_LBUTTONDOWN},
  };
  for (const TCase& c : cases) {
    // A second is longer than the double-click time, so the last click of one case cannot pair
    // with the first click of the next.
    Backend().Advance(1000);  // forget the last press
    Backend().QueueClick(In(c.Window, 30, 20), c.Button);
    Pump();
    Backend().Advance(c.Delay);
    ClearSeen();
    Backend().QueueClick(In(c.Window, c.Second.X, c.Second.Y), c.Button);
    Pump();
    const auto downs = SeenNumbers({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                                    WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONDBLCLK});
    EXPECT_EQ(downs, (std::vector<uint32_t>{c.Expected})) << c.What;
  }
  // A third press is a plain press again.
  Backend().Advance(1000);
  ClearSeen();
  // All three come at the same time and place. The second press uses up the first, so the third
  // has nothing to pair with and starts over.
  for (int i = 0; i < 3; ++i) Backend().QueueClick(In(d, 5, 5));
  Pump();
  EXPECT_EQ(SeenNumbers({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
            (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, TheWheelGoesUnderThePointerWithItsDeltaAndScreenPointAndUpToTheParent) {
  Backend().QueueWheel(In(a_, 3, 4), -240, kShiftBit);
  Pump();
  const auto wheel = Seen({WM_MOUSEWHEEL});
  ASSERT_EQ(wheel.size(), 2u);
  EXPECT_EQ(wheel[0].Window, a_);
  EXPECT_EQ(wheel[1].Window, top_) << "unhandled, it goes to the parent";
  // The delta is the signed high word of WParam, here two notches of 120 backwards; the low word
  // carries the keys held.
  EXPECT_EQ(HighWordSigned(wheel[0].WParam), -240);
  EXPECT_EQ(wheel[0].WParam & 0xFFFF, MK_SHIFT);
  // Unlike a mouse move, the wheel carries a screen point: 100 + 10 + 3 = 113 and 100 + 10 + 4 =
  // 114, from the corners of the parent and of a_.
  EXPECT_EQ(ParamX(wheel[0].LParam), 113);
  EXPECT_EQ(ParamY(wheel[0].LParam), 114);
  // The capture window first.
  SetCapture(b_);
  ClearSeen();
  Backend().QueueWheel(In(a_, 3, 4), 120);
  Pump();
  EXPECT_EQ(Seen({WM_MOUSEWHEEL})[0].Window, b_);
}

TEST_F(InputTest, ADisabledWindowOrOneInsideADisabledWindowGetsNoInput) {
  EnableWindow(a_, false);
  // This window is enabled itself; the disabled parent alone keeps input from it.
  TWindowHandle inner = Make(a_, TRect{0, 0, 10, 10});
  Backend().QueueClick(In(a_, 20, 20));
  Backend().QueueClick(In(inner, 2, 2));
  Pump();
  // The record covers the top window too, so this also shows that a press on a disabled child is
  // not handed up to the parent.
  EXPECT_TRUE(Seen({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
  EXPECT_EQ(SetFocus(a_), 0u);
  EXPECT_EQ(GetFocus(), 0u) << "a disabled window is refused the focus";
}

TEST_F(InputTest, KeysGoToTheFocusWindowWithRepeatAndReleaseBitsAndTheStateAsOfTheMessage) {
  SetFocus(a_);
  std::vector<int16_t> shiftState;
  // The state is read during delivery, since it follows the message being handled and not the last
  // event queued.
  On(a_, [&](TMessage& m) {
    if (m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) shiftState.push_back(GetKeyState(VK_SHIFT));
  });
  Backend().QueueKeyDown('A', kShiftBit);
  Backend().QueueKeyDown('A', kShiftBit, true);
  Backend().QueueKeyUp('A', 0);
  Backend().QueueText("ы"_cp);
  Backend().QueueKeyDown(VK_F1, kAltBit);
  Backend().QueueKeyUp(VK_F1, kAltBit);
  Backend().QueueKey(VK_RETURN);
  Pump();
  std::vector<std::tuple<uint32_t, uintptr_t, uint32_t>> keys;
  for (const TSeen& s : Seen({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP})) {
    EXPECT_EQ(s.Window, a_);
    keys.emplace_back(s.Msg, s.WParam, static_cast<uint32_t>(s.LParam));
  }
  using K = std::tuple<uint32_t, uintptr_t, uint32_t>;
  // The low word is a repeat count of 1. The repeat bit says the key was already down, so it is
  // set on an auto-repeated press and on each release. With Alt held, F1 comes as the system
  // variants; Return also gives character 13 between its press and release.
  EXPECT_EQ(keys, (std::vector<K>{{WM_KEYDOWN, 'A', 1},
                                  {WM_KEYDOWN, 'A', 1 | KF_REPEAT_BIT},
                                  {WM_KEYUP, 'A', 1 | KF_REPEAT_BIT | KF_UP_BIT},
                                  {WM_CHAR, 0xFB, 1},
                                  {WM_SYSKEYDOWN, VK_F1, 1},
                                  {WM_SYSKEYUP, VK_F1, 1 | KF_REPEAT_BIT | KF_UP_BIT},
                                  {WM_KEYDOWN, VK_RETURN, 1},
                                  {WM_CHAR, 13, 1},
                                  {WM_KEYUP, VK_RETURN, 1 | KF_REPEAT_BIT | KF_UP_BIT}}));
  // Two presses and a release of A, then Return's press and release; the F1 messages have other
  // numbers and are not sampled.
  EXPECT_EQ(shiftState.size(), 5u);
  EXPECT_LT(shiftState[0], 0) << "Shift was down for the first key-down";
  EXPECT_GE(shiftState[2], 0) << "and up for the release";
  EXPECT_EQ(VK_APPS, 93);
  EXPECT_EQ(VK_F1, 112);
}

TEST_F(InputTest, FocusMovesWithKillThenSetAndIsRefusedToHiddenWindows) {
  SetFocus(a_);
  ClearSeen();
  // The result is the window that had the focus before. Each message names the other side: the
  // kill tells who gets the focus, the set who had it.
  EXPECT_EQ(SetFocus(b_), a_);
  const auto seen = Seen({WM_KILLFOCUS, WM_SETFOCUS});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Window, a_);
  EXPECT_EQ(seen[0].Msg, WM_KILLFOCUS);
  EXPECT_EQ(seen[0].WParam, b_);
  EXPECT_EQ(seen[1].Window, b_);
  EXPECT_EQ(seen[1].Msg, WM_SETFOCUS);
  EXPECT_EQ(seen[1].WParam, a_);
  ShowWindow(a_, false);
  // A refusal returns 0 and leaves the focus where it was, so b_ gets no kill message.
  EXPECT_EQ(SetFocus(a_), 0u);
  EXPECT_EQ(GetFocus(), b_);
  ClearSeen();
  // Destroying the holder leaves no window with the focus; it does not pass to the parent.
  DestroyWindow(b_);
  const auto lost = Seen({WM_KILLFOCUS});
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].WParam, 0u);
  EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(InputTest, DragDetectionEndsWhenThePointerLeavesTheDragRectangle) {
  struct TCase {
    TPoint Move;
    bool Release;
    bool Expected;
  };
  // The rectangle reaches from -4 to +3 around the start: -4 and 3 are still inside, -5 and 4 are
  // outside. Moves that stay inside are followed by a release, which ends the detection without a
  // drag.
  for (const TCase& c : {TCase{{3, 0}, true, false}, TCase{{-4, 0}, true, false},
                         TCase{{4, 0}, false, true}, TCase{{-5, 0}, false, true},
                         TCase{{0, 4}, false, true}, TCase{{0, -4}, true, false}}) {
    Backend().QueueMouseMove(In(a_, 20 + c.Move.X, 20 + c.Move.Y), 0);
    if (c.Release) Backend().QueueMouseUp(In(a_, 20, 20));
    EXPECT_EQ(DragDetect(a_, TPoint{20, 20}), c.Expected) << c.Move.X << "," << c.Move.Y;
    EXPECT_EQ(Backend().QueuedCount(), 0u) << "the input it read is consumed";
  }
  Backend().QueueKeyDown(VK_ESCAPE);
  // This move would be far enough for a drag, but Escape is read first and the move stays in the
  // queue.
  Backend().QueueMouseMove(In(a_, 40, 40));
  EXPECT_FALSE(DragDetect(a_, TPoint{20, 20})) << "Escape ends it";
  EXPECT_EQ(Backend().QueuedCount(), 1u);
  Pump();
  EXPECT_FALSE(DragDetect(a_, TPoint{20, 20})) << "an empty queue gives no drag";
}

TEST_F(InputTest, KeysTranslateByTheLayoutAndInjectedKeysComeFirst) {
  EXPECT_EQ(TranslateKey('A', 0), 'a');
  EXPECT_EQ(TranslateKey('A', kShiftBit), 'A');
  EXPECT_EQ(TranslateKey('2', kShiftBit), '@');
  EXPECT_EQ(TranslateKey(VK_OEM_COMMA, 0), ',');
  // A key that types no character gives -1.
  EXPECT_EQ(TranslateKey(VK_F1, 0), -1);
  SetFocus(a_);
  Backend().QueueKey('B');
  InjectKey('C');
  Pump();
  std::vector<uintptr_t> downs;
  for (const TSeen& s : Seen({WM_KEYDOWN})) downs.push_back(s.WParam);
  EXPECT_EQ(downs, (std::vector<uintptr_t>{'C', 'B'}));
}

TEST_F(InputTest, InjectedModifierKeysHoldForTheKeysInjectedAfterThem) {
  SetFocus(a_);
  // Both start with values other than the expected ones, so the test fails if the handler never
  // sees the key.
  uint8_t shiftAtV = 0;
  uint8_t shiftAfter = 0xFF;
  On(a_, [&](TMessage& m) {
    if (m.Msg == WM_KEYDOWN && m.WParam == 'V') shiftAtV = GetShiftState();
    if (m.Msg == WM_KEYUP && m.WParam == VK_CONTROL) shiftAfter = GetShiftState();
    m.Result = -1;
  });
  // No modifier is passed with V: Ctrl counts as held from its injected press to its injected
  // release, and is already up when its own release is delivered.
  InjectKey(VK_CONTROL);
  InjectKey('V');
  InjectKey('V', true);
  InjectKey(VK_CONTROL, true);
  Pump();
  EXPECT_EQ(shiftAtV, kCtrlBit);
  EXPECT_EQ(shiftAfter, 0);
  EXPECT_EQ(GetShiftState(), 0);
  for (const TSeen& seen : Seen({WM_CHAR})) EXPECT_NE(seen.WParam, static_cast<uintptr_t>('v')) << "no letter typed";
}

TEST_F(InputTest, AnInjectedKeyDownTypesItsCharacterOnceAndTheRussianLayoutGivesCyrillic) {
  Backend().SetRussianLayout(true);
  // Cyrillic letters lie above 0x7F in CP1251 and a plain char may be negative, so the cast is
  // needed to compare with the positive code.
  EXPECT_EQ(TranslateKey('N', kShiftBit), static_cast<unsigned char>("Т"_cp[0]));
  EXPECT_EQ(TranslateKey('Q', 0), static_cast<unsigned char>("й"_cp[0]));
  EXPECT_EQ(TranslateKey(VK_OEM_COMMA, 0), static_cast<unsigned char>("б"_cp[0]));
  EXPECT_EQ(TranslateKey('5', 0), '5') << "the digits stay";
  SetFocus(a_);
  // A key handled by injecting it again, as the backend's own text event follows it.
  int injected = 0;
  On(a_, [&injected](TMessage& m) {
    // Counts the presses of N and injects at the first one only; without this limit the injected
    // key would inject another without end.
    if (m.Msg == WM_KEYDOWN && m.WParam == 'N' && injected++ == 0) {
      InjectKey('N');
      m.Result = 1;
      return;
    }
    m.Result = -1;
  });
  // The injected N types its own letter, so the first queued text counts as its copy and is
  // dropped. The second text has no such key before it and is kept, which makes two letters in
  // all.
  Backend().QueueKeyDown('N');
  Backend().QueueText("т"_cp);
  Backend().QueueText("т"_cp);
  Pump();
  std::string typed;
  for (const TSeen& s : Seen({WM_CHAR})) typed += static_cast<char>(s.WParam);
  EXPECT_EQ(typed, "тт"_cp) << "the injected key's character, the backend's copy dropped, the next one kept";
  EXPECT_EQ(injected, 2);
}

}  // namespace
}  // namespace zn::testing
