// The popup panel's place, its mouse routing and closing, and the combo button.
#include <gtest/gtest.h>

#include <vector>

#include "controls/widgets/tests/ComboFixture.h"

namespace zn::testing {
namespace {

// Checks a popup panel that opens under a control, and the combo button that drops one. A popup
// asks its OnGetSize handler for a size, places itself against the control and holds the mouse
// capture while it is open. It hands mouse messages on to its children, and losing the capture
// closes it. Queued input takes effect only when Pump runs, so each test queues, pumps and then
// checks. The fixture counts OnClose calls to show that each opening closes exactly once.
class PopupPanelTest : public ComboTest {
 protected:
  // A 150 x 25 panel at screen (100, 400) and a popup asking for the given size.
  void Open(TZnCtlPopupPanel& popup, TControl& at, TSize asked) {
    // The handler must be in place before ShowUnder, which needs the size. The size is captured by
    // value because the handler outlives this call.
    popup.OnGetSize = [asked](TObject*, TSize& size) { size = asked; };
    popup.ShowUnder(at);
    Pump();
  }
  TZnPanel* Anchor(int32_t left = 100, int32_t top = 400) {
    return Make<TZnPanel>(TRect{left, top, left + 150, top + 25});
  }
  TZnCtlPopupPanel* MakePopup() {
    auto* popup = new TZnCtlPopupPanel(&Root());
    popup->OnClose = [this](TObject*) { ++closes_; };
    return popup;
  }
  int closes_ = 0;
};

TEST_F(PopupPanelTest, OpensBelowWhenItFitsAboveOtherwiseNeverNarrowerAndNeverShifted) {
  struct TCase {
    int32_t Left, Top;
    TSize Asked;
    TRect Expected;  // on the screen
  };
  // The control spans y 400 to 425. A height of 175 ends at 600 and stays below, while 176 would
  // end at 601, so the popup goes above and starts at 400 - 176 = 224. The width is the larger of
  // the two: 120 asked becomes 150, and 200 stays 200.
  const TCase cases[] = {
      {100, 400, {120, 175}, {100, 425, 250, 600}},  // ends exactly at the bottom: below
      {100, 400, {120, 176}, {100, 224, 250, 400}},  // one pixel past it: above
      {100, 100, {200, 50}, {100, 125, 300, 175}},   // wider than the control
      {700, 100, {200, 50}, {700, 125, 900, 175}},   // past the right edge, not moved
  };
  for (const TCase& c : cases) {
    TZnPanel* at = Anchor(c.Left, c.Top);
    TZnCtlPopupPanel* popup = MakePopup();
    Open(*popup, *at, c.Asked);
    EXPECT_TRUE(popup->Visible());
    EXPECT_EQ(popup->GetScreenBounds(), c.Expected) << c.Asked.cx << " x " << c.Asked.cy << " at " << c.Left;
    // The bounds the control reports and those of the real window must agree.
    EXPECT_EQ(GetWindowRect(popup->Handle()), c.Expected);
    EXPECT_EQ(GetParent(popup->Handle()), 0u) << "a top-level window";
    EXPECT_EQ(MouseCaptureControl(), popup);
    // Closed before it is deleted, so the next case starts without a popup holding the capture.
    popup->Close();
    delete popup;
    delete at;
  }
}

TEST_F(PopupPanelTest, IsATopMostPopupWindowWithItsClassStyles) {
  TZnCtlPopupPanel* popup = MakePopup();
  Open(*popup, *Anchor(), TSize{50, 50});
  // WS_VISIBLE is masked out because the window is showing. The rest must match exactly, so no
  // other style bit may slip in, while the class style check below looks at two bits only.
  EXPECT_EQ(GetWindowStyle(popup->Handle()) & ~WS_VISIBLE, WS_POPUP);
  EXPECT_EQ(GetWindowExStyle(popup->Handle()), WS_EX_TOPMOST);
  EXPECT_EQ(GetClassStyle(popup->Handle()) & (CS_SAVEBITS | CS_DROPSHADOW), CS_SAVEBITS | CS_DROPSHADOW);
  EXPECT_EQ(popup->FrameWidth(), 1);
  EXPECT_EQ(popup->Options() & (opNoContentSize | opNoBackground), opNoContentSize | opNoBackground);
}

TEST_F(PopupPanelTest, APressedChildKeepsTheMouseInItsOwnCoordinatesUntilTheRelease) {
  TZnCtlPopupPanel* popup = MakePopup();
  auto* content = Make<TZnCustomPanel>(TRect{0, 0, 150, 175}, popup);
  auto* inner = Make<TZnCustomPanel>(TRect{10, 20, 60, 50}, content);
  // Covers the same place as inner and is added later, so the hit test finds inner only if it
  // skips hidden controls.
  auto* hidden = Make<TZnCustomPanel>(TRect{10, 20, 60, 50}, content);
  hidden->Hide();
  std::vector<TGotMessage> innerLog, contentLog;
  Record(*inner, innerLog);
  Record(*content, contentLog);
  Open(*popup, *Anchor(), TSize{150, 175});
  ASSERT_EQ(popup->Content(), content);
  EXPECT_EQ(inner->ControlStyle() & csCaptureMouse, 0u) << "children never take the capture themselves";

  const TPoint origin = popup->ClientToScreen(TPoint{0, 0});
  EXPECT_EQ(popup->FindControlAt(TPoint{origin.X + 15, origin.Y + 25}), inner) << "the deepest showing one";
  EXPECT_EQ(popup->FindControlAt(TPoint{origin.X + 100, origin.Y + 100}), content);
  EXPECT_EQ(popup->FindControlAt(TPoint{origin.X + 400, origin.Y + 100}), nullptr);

  Backend().QueueMouseDown(TPoint{origin.X + 15, origin.Y + 25});
  // Inner starts at (10, 20) in the popup, so this point becomes 300 - 10 = 290 and 5 - 20 = -15
  // there. Negative values are right while a press is held.
  Backend().QueueMouseMove(TPoint{origin.X + 300, origin.Y + 5});  // outside the popup
  Backend().QueueMouseUp(TPoint{origin.X + 300, origin.Y + 5});
  Pump();
  ASSERT_EQ(Numbers(innerLog, true),
            (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_CAPTURECHANGED}));
  EXPECT_EQ(ParamX(innerLog[0].LParam), 5);
  EXPECT_EQ(ParamY(innerLog[0].LParam), 5);
  EXPECT_EQ(ParamX(innerLog[1].LParam), 290);
  EXPECT_EQ(ParamY(innerLog[1].LParam), -15);
  // For WM_CAPTURECHANGED this is the window that gains the capture; zero means there is none.
  EXPECT_EQ(innerLog[3].LParam, 0);
  EXPECT_EQ(Numbers(contentLog), std::vector<uint32_t>{}) << "the parent hears nothing of it";
  EXPECT_EQ(popup->CaptureTarget(), nullptr);
  EXPECT_TRUE(popup->Visible()) << "a release a child took does not close the popup";
  EXPECT_EQ(closes_, 0);

  // The wheel goes to the control under the pointer, not pressed.
  innerLog.clear();
  // The point lies inside inner, which gets the wheel message although no button is down and there
  // is no capture target.
  Backend().QueueWheel(TPoint{origin.X + 20, origin.Y + 30}, 120);
  Pump();
  EXPECT_EQ(Numbers(innerLog), std::vector<uint32_t>{WM_MOUSEWHEEL});
}

TEST_F(PopupPanelTest, ClosesOnceOnAClickOutsideOrTheLossOfTheCapture) {
  TZnPanel* at = Anchor();
  TZnCtlPopupPanel* popup = MakePopup();
  Open(*popup, *at, TSize{150, 100});
  ClickAt(TPoint{20, 20});
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(MouseCaptureControl(), nullptr);

  // The same popup is opened a second time, so closing must leave it fit for reuse.
  Open(*popup, *at, TSize{150, 100});
  const TPoint inside = popup->ClientToScreen(TPoint{30, 30});
  ClickAt(inside);
  EXPECT_TRUE(popup->Visible()) << "a click on the popup itself";

  // Another window takes the capture away without any click, and that alone must close the popup.
  SetCapture(at->Handle());
  Pump();
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(closes_, 2);
}

TEST_F(PopupPanelTest, TheContentGetsTheKeysNeverTheFocusAndLooksFocused) {
  TZnCtlPopupPanel* popup = MakePopup();
  auto* content = Make<TZnCustomPanel>(TRect{0, 0, 100, 100}, popup);
  // Set on purpose before opening: showing the popup must clear opFocusable and put
  // opAlwaysFocused in its place.
  content->SetOptions(content->Options() | opFocusable);
  std::vector<TGotMessage> log;
  Record(*content, log);
  Open(*popup, *Anchor(), TSize{100, 100});
  EXPECT_EQ(content->Options() & (opFocusable | opAlwaysFocused), opAlwaysFocused);
  EXPECT_TRUE(content->HasInternalState(9));
  EXPECT_FALSE(content->CanFocus());
  // The key is sent to the popup itself, and the content's log shows that it was passed on.
  popup->Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(Numbers(log), std::vector<uint32_t>{WM_KEYDOWN});
}

// --- Combo button ----------------------------------------------------------------------------

class CountingComboButton : public TZnComboButton {
 public:
  using TZnComboButton::TZnComboButton;
  // Counts without calling the inherited method, so the reset of Down and Toggle checked below
  // cannot depend on that method's body.
  void CloseUp() override { ++CloseUps; }
  int CloseUps = 0;
};

TEST_F(PopupPanelTest, AComboButtonPressDropsItsPopupAndStaysDownUntilItCloses) {
  auto* button = Make<CountingComboButton>(TRect{100, 100, 130, 125});
  button->Popup().OnGetSize = [](TObject*, TSize& size) { size = TSize{120, 80}; };
  Pump();
  // Press and release are queued separately so that the state between them can be checked.
  Backend().QueueMouseDown(ScreenOf(*button, 5, 5));
  Pump();
  TZnCtlPopupPanel& popup = button->Popup();
  ASSERT_TRUE(popup.Visible());
  // The popup hangs from the button's bottom left corner at (100, 125) with the asked 120 x 80,
  // which ends at (220, 205).
  EXPECT_EQ(popup.GetScreenBounds(), (TRect{100, 125, 220, 205}));
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(button->Toggle);
  Backend().QueueMouseUp(ScreenOf(*button, 5, 5));
  Pump();
  EXPECT_TRUE(popup.Visible()) << "the release of the opening press keeps it open";
  EXPECT_TRUE(button->Down());

  // A full click away from both the button and the popup; closing must release the button and call
  // CloseUp once.
  ClickAt(TPoint{500, 500});
  EXPECT_FALSE(popup.Visible());
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->Toggle);
  EXPECT_EQ(button->CloseUps, 1);
}

}  // namespace
}  // namespace zn::testing
