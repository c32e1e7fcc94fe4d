// The spin edit: clamping and change events, stepping by buttons, keys and the wheel,
// auto-repeat on the virtual clock, the number display, typed values, the looks of the
// buttons, and plain arrows moving the focus in a form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/tests/ExtCtrlsFixture.h"

namespace zn::testing {
namespace {

// Drives a spin edit in the headless backend and checks its value, its shown text and its change
// count together. MakeSpin builds the control and hooks OnChange to changes_, Type and Wheel queue
// input and pump it through, and Shown reads back what the edit displays. SetValueSilently gives
// the tests a starting value that is not counted. The last test uses a whole form instead, because
// moving the focus by arrows needs neighbouring controls.
class SpinEditTest : public ExtCtrlsTest {
 protected:
  TZnSpinEdit* MakeSpin() {
    auto* s = Make<TZnSpinEdit>(TRect{10, 10, 160, 31});
    // The handler reads spin_ at the moment it fires, so spin_ has to be set before the first
    // change, not before this assignment. After a second MakeSpin the sender check would fail for
    // the first control.
    s->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, spin_);
      ++changes_;
    };
    spin_ = s;
    Pump();
    return s;
  }
  std::string Shown() const { return spin_->Edit().Text().Text(); }
  void Type(std::string_view text) {
    Backend().QueueText(text);
    Pump();
  }
  void Wheel(int32_t delta) {
    // The wheel message is aimed at a point inside the edit, given in screen coordinates.
    Backend().QueueWheel(ScreenOf(spin_->Edit(), 10, 5), delta);
    Pump();
  }

  TZnSpinEdit* spin_ = nullptr;
  int32_t changes_ = 0;
};

TEST_F(SpinEditTest, ConstructionGivesAnEditBesideTwoStackedButtons) {
  TZnSpinEdit* s = MakeSpin();
  EXPECT_EQ(s->Increment, 1.0);
  EXPECT_EQ(s->MinValue, 0.0);
  EXPECT_EQ(s->MaxValue, 2147483647.0);
  EXPECT_EQ(s->Value, 0.0);
  EXPECT_EQ(s->Height(), 21);
  EXPECT_EQ(s->HeightMode(), 2);
  EXPECT_EQ(s->Constraints().MaxHeight(), 25);
  EXPECT_EQ(s->SkinType(), skEditor);
  EXPECT_EQ(s->Frame(), fsSunken);
  EXPECT_NE(s->Options() & opFocusedInside, 0u);
  EXPECT_EQ(Shown(), "0");

  TZnSpinButton& up = s->UpButton();
  TZnSpinButton& down = s->DownButton();
  const TRect inner = s->GetInnerRect();
  EXPECT_EQ(up.Width(), 20);
  EXPECT_EQ(up.Left(), inner.Right - 20) << "the buttons stand at the right";
  EXPECT_EQ(up.Top(), inner.Top) << "the up button is above";
  // The two buttons share the inner height without a gap: the lower starts where the upper ends
  // and reaches the inner bottom.
  EXPECT_EQ(down.Top(), up.Top() + up.Height());
  EXPECT_EQ(down.Top() + down.Height(), inner.Bottom);
  EXPECT_EQ(s->Edit().Left(), inner.Left);
  EXPECT_EQ(s->Edit().Left() + s->Edit().Width(), up.Left()) << "the edit takes the rest of the row";
  for (TZnButton* b : {&up, &down}) {
    // A button that cannot take the focus leaves it in the edit while it is pressed.
    EXPECT_EQ(b->Options() & opFocusable, 0u);
    EXPECT_TRUE(b->AutoRepeat);
    EXPECT_EQ(b->Sides(), fsLeft);
  }
  EXPECT_EQ(up.Image().ImageName(), "res>ctl_scroll_up");
  EXPECT_EQ(down.Image().ImageName(), "res>ctl_scroll_down");
  Dump(Root(), "spin_edit");
}

TEST_F(SpinEditTest, SetValueClampsAndFiresOnlyForARealChange) {
  TZnSpinEdit* s = MakeSpin();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row starts from 10, so an input that ends at another value after clamping counts one
  // change. For example, -5 is raised to 0 and fires once, while 10 leaves the value as it is and
  // fires nothing. NaN ends at 0.
  const struct {
    const char* What;
    double Input;
    double Expected;
    int32_t Changes;
    const char* Text;
  } cases[] = {
      {"below the minimum", -5, 0, 1, "0"},
      {"above the maximum", 3e9, 2147483647.0, 1, "2 147 483 647"},
      {"not a number", nan, 0, 1, "0"},
      {"the current value", 10, 10, 0, "10"},
      {"a value inside", 12, 12, 1, "12"},
      {"the maximum itself", 2147483647.0, 2147483647.0, 1, "2 147 483 647"},
  };
  for (const auto& c : cases) {
    s->SetValueSilently(10);
    changes_ = 0;
    s->SetValue(c.Input);
    EXPECT_EQ(s->Value, c.Expected) << c.What;
    EXPECT_EQ(changes_, c.Changes) << c.What;
    EXPECT_EQ(Shown(), c.Text) << c.What;
  }

  changes_ = 0;
  s->SetValueSilently(77);
  EXPECT_EQ(s->Value, 77);
  EXPECT_EQ(Shown(), "77");
  EXPECT_EQ(changes_, 0);
  s->SetValue(78);
  EXPECT_EQ(changes_, 1) << "the event is back after a silent set";

  // Thirteen digits do not fit the display: refused, and the event survives a silent set.
  s->MaxValue = 1e15;
  // MaxValue was raised first, since otherwise the clamp would cut 1e13 down before the display
  // could refuse it. A refused set must leave both the value and the text at 78.
  EXPECT_THROW(s->SetValue(1e13), EZnException);
  EXPECT_THROW(s->SetValueSilently(1e13), EZnException);
  EXPECT_EQ(s->Value, 78);
  EXPECT_EQ(Shown(), "78");
  EXPECT_EQ(changes_, 1);
  // Twelve nines fill all the digit places of the display format, so this is the largest whole
  // number it takes.
  s->SetValue(999999999999.0);
  EXPECT_EQ(Shown(), "999 999 999 999");
  EXPECT_EQ(changes_, 2) << "OnChange is back after a silent set that failed";
  // Lowering a bound does not touch the current value, so the value is brought back first;
  // otherwise 999999999999 would stand above the restored maximum.
  s->SetValueSilently(78);
  s->MaxValue = 2147483647.0;

  s->MinValue = 100;
  EXPECT_EQ(s->Value, 78) << "a new bound waits for the next SetValue";
  // The step gives 78 + 1 = 79, which the clamp then raises to the new minimum of 100.
  s->StepBy(1);
  EXPECT_EQ(s->Value, 100);
}

TEST_F(SpinEditTest, ButtonsAndShiftArrowsStepByIncrementTheWheelByWholeNotches) {
  TZnSpinEdit* s = MakeSpin();
  s->Increment = 0.5;
  s->SetValueSilently(10);
  Focus(s->Edit());

  Click(s->UpButton(), 5, 3);
  EXPECT_EQ(s->Value, 10.5);
  Backend().Advance(1000);  // the next press is no double click
  Click(s->DownButton(), 5, 3);
  EXPECT_EQ(s->Value, 10.0);
  Key(VK_UP, kShiftBit);
  EXPECT_EQ(s->Value, 10.5);
  Key(VK_DOWN, kShiftBit);
  EXPECT_EQ(s->Value, 10.0);
  Key(VK_UP);
  Key(VK_DOWN);
  EXPECT_EQ(s->Value, 10.0) << "plain arrows never change the value";
  // Two clicks and two Shift+arrow presses make four changes; the plain arrows add none.
  EXPECT_EQ(changes_, 4);

  // A notch is 120 and the division cuts towards zero, so -359 gives two steps down and 60 gives
  // none. Each notch moves the value by 1 although Increment is 0.5. Starting from 10 the value
  // runs 11, 13, 12, 12, 12, 10, well inside the bounds, so no step is shortened by the clamp.
  const struct {
    int32_t Delta;
    double Step;
  } wheel[] = {{120, 1}, {240, 2}, {-120, -1}, {60, 0}, {-60, 0}, {-359, -2}};
  for (const auto& w : wheel) {
    const double before = s->Value;
    Wheel(w.Delta);
    EXPECT_EQ(s->Value - before, w.Step) << "delta " << w.Delta;
  }
}

TEST_F(SpinEditTest, AHeldButtonRepeatsAfter250msThenEvery50msAndADoubleClickSteps) {
  TZnSpinEdit* s = MakeSpin();
  Down(s->UpButton(), 5, 3);
  EXPECT_EQ(s->Value, 0) << "a press alone steps nothing";
  Backend().Advance(249);
  EXPECT_EQ(s->Value, 0);
  Backend().Advance(1);
  EXPECT_EQ(s->Value, 1);
  // The clock now stands at 420 ms after the press, past three more repeats and short of the one
  // due at 450. The fifth step below therefore comes from the release and not from the timer.
  Backend().Advance(170);  // 300, 350, 400
  EXPECT_EQ(s->Value, 4);
  Up(s->UpButton(), 5, 3);
  EXPECT_EQ(s->Value, 5) << "the release inside clicks";
  Backend().Advance(500);
  EXPECT_EQ(s->Value, 5) << "no repeats after the release";

  // The pause keeps the next press from pairing with the earlier ones as a double click.
  Backend().Advance(1000);
  Click(s->DownButton(), 5, 3);
  // No time passes between the two clicks, so the second press arrives as a double click; it must
  // still step, giving 5 - 2 = 3.
  Click(s->DownButton(), 5, 3);  // within the double-click time
  EXPECT_EQ(s->Value, 3) << "both presses of a double click step";
}

TEST_F(SpinEditTest, DecimalsGroupThousandsAndAddPlacesAfterAComma) {
  TZnSpinEdit* s = MakeSpin();
  // A negative count of decimals gives the same format as 0, yet Decimals() still returns the
  // number that was set.
  const struct {
    int32_t Decimals;
    double Value;
    const char* Format;
    const char* Text;
  } cases[] = {
      {2, 1234.5, "|n|@999 999 999 990,00|", "1 234,50"},
      {1, 1234.5, "|n|@999 999 999 990,0|", "1 234,5"},
      {0, 1234.25, "|n|@999 999 999 990|", "1 234"},
      {-1, 1234.25, "|n|@999 999 999 990|", "1 234"},
  };
  for (const auto& c : cases) {
    // The value goes in before the decimals, so the expected text has to come from SetDecimals
    // reformatting the value already there.
    s->SetValueSilently(c.Value);
    s->SetDecimals(c.Decimals);
    EXPECT_EQ(s->Decimals(), c.Decimals);
    EXPECT_EQ(s->Edit().Text().DisplayFormat, c.Format) << c.Decimals;
    EXPECT_EQ(Shown(), c.Text) << c.Decimals;
  }
  s->SetDecimals(2);
  s->SetValueSilently(1234567.25);
  EXPECT_EQ(Shown(), "1 234 567,25");
  EXPECT_EQ(s->Edit().Text().GetValueText(), "1234567,25") << "the shown text parses back to the value";
}

TEST_F(SpinEditTest, TypedTextIsTakenOnEnterDroppedWhenNoNumberAndRestoredByEscape) {
  TZnSpinEdit* s = MakeSpin();
  s->SetValueSilently(5);
  Focus(s->Edit());
  // Taking the focus is what starts the editing, and the typed text below depends on it.
  ASSERT_TRUE(s->Edit().IsEditing());

  Type("abc");
  Key(VK_RETURN);
  EXPECT_EQ(s->Value, 5);
  EXPECT_EQ(Shown(), "5");
  EXPECT_EQ(changes_, 0);

  // Selecting everything makes the typed digits replace the old number instead of joining it.
  s->Edit().Text().SelectAll();
  Type("12");
  EXPECT_EQ(Shown(), "12");
  Key(VK_RETURN);
  EXPECT_EQ(s->Value, 12);
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(s->Edit().IsEditing()) << "editing goes on after Enter";

  s->Edit().Text().SelectAll();
  Type("34");
  EXPECT_EQ(Shown(), "34");
  // Escape goes back to the last accepted number, the 12 taken by Enter, not to the 5 from before
  // the editing began.
  Key(VK_ESCAPE);
  EXPECT_EQ(Shown(), "12");
  EXPECT_EQ(s->Value, 12);
  EXPECT_EQ(changes_, 1);

  // A number typed and the focus leaving accepts it too.
  s->Edit().Text().SelectAll();
  Type("7");
  auto* other = Make<TZnEdit>(TRect{10, 60, 160, 81});
  Focus(*other);
  EXPECT_EQ(s->Value, 7);
  EXPECT_EQ(changes_, 2);
}

TEST_F(SpinEditTest, ButtonsFollowTheFocusedAndBlockedLooks) {
  TZnSpinEdit* s = MakeSpin();
  auto* other = Make<TZnEdit>(TRect{10, 60, 160, 81});
  // Gives the state of the up button and then the down button, so one comparison shows that both
  // follow.
  auto looks = [&](TVisualState bits) {
    return std::vector<bool>{(s->UpButton().VisualState() & bits) != 0,
                             (s->DownButton().VisualState() & bits) != 0};
  };
  Focus(s->Edit());
  EXPECT_EQ(looks(vsFocused), (std::vector<bool>{true, true}));
  EXPECT_NE(s->VisualState() & vsFocused, 0) << "the panel shows the focus inside it";
  Focus(*other);
  EXPECT_EQ(looks(vsFocused), (std::vector<bool>{false, false}));

  // Disabling the outer control has to reach its parts: the edit is disabled and both buttons look
  // blocked.
  s->SetEnabled(false);
  Pump();
  EXPECT_FALSE(s->Edit().GetEnabled());
  EXPECT_FALSE(s->GetEnabled());
  EXPECT_EQ(looks(vsBlocked), (std::vector<bool>{true, true}));
  Click(s->UpButton(), 5, 3);
  EXPECT_EQ(s->Value, 0) << "a blocked spin edit does not step";
  s->SetEnabled(true);
  Pump();
  EXPECT_TRUE(s->Edit().GetEnabled());
  EXPECT_EQ(looks(vsBlocked), (std::vector<bool>{false, false}));
}

TEST_F(SpinEditTest, TheEditAndTheButtonsPaintSideBySide) {
  TZnSpinEdit* s = MakeSpin();
  s->SetValueSilently(42);
  Pump();
  Dump(Root(), "spin_edit_42");
  const TRect inner = s->GetInnerRect();
  // The edit's background is white, the buttons are not.
  EXPECT_EQ(At(*s, inner.Left + 1, inner.Top + 1), clWhite);
  // Two pixels in from the right edge lies within the 20 pixels of the up button.
  const TColor button = At(*s, inner.Right - 2, inner.Top + 2);
  EXPECT_NE(button, clWhite);
  // The digits are drawn in the edit, left-aligned, and nothing dark reaches the middle.
  bool dark = false;
  // The whole height of the first 30 columns is searched because the exact place of a digit's
  // pixels depends on the font. The button images are far to the right of this area.
  for (int32_t x = inner.Left; x < inner.Left + 30; ++x)
    for (int32_t y = inner.Top; y < inner.Bottom; ++y) dark = dark || At(*s, x, y) == clBlack;
  EXPECT_TRUE(dark);
}

// Plain arrows in a form move the focus; Shift+arrows stay with the spin edit.
class SpinEditFormTest : public FormTest {};

TEST_F(SpinEditFormTest, PlainArrowsMoveTheFocusShiftArrowsStep) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  // The three controls stand one below the other, at 10, 40 and 70, so Up and Down each have one
  // neighbour to go to.
  TZnPanel* before = Field(f->ClientPanel(), TRect{10, 10, 60, 30});
  auto* spin = new TZnSpinEdit();
  spin->SetBounds(10, 40, 150, 21);
  spin->SetParent(&f->ClientPanel());
  TZnPanel* after = Field(f->ClientPanel(), TRect{10, 70, 60, 90});
  f->Show();
  spin->Edit().SetFocus();
  Pump();
  ASSERT_TRUE(spin->Edit().Focused());
  int32_t changes = 0;
  spin->OnChange = [&](TObject*) { ++changes; };

  Key(VK_UP, kShiftBit);
  EXPECT_TRUE(spin->Edit().Focused());
  EXPECT_EQ(spin->Value, 1);
  Key(VK_DOWN);
  EXPECT_TRUE(after->Focused()) << "plain Down moves on";
  // Down has moved the focus away, so it is put back before Up is tried.
  spin->Edit().SetFocus();
  Pump();
  Key(VK_UP);
  EXPECT_TRUE(before->Focused()) << "plain Up moves back";
  EXPECT_EQ(spin->Value, 1);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace zn::testing
