// The data field's button rows and default button, its keys and visual state; the check
// box and the radio button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/widgets/tests/ExtCtrlsFixture.h"

namespace zn::testing {
namespace {

// Works on a field laid out by Pump. Expected positions are computed from the base class's inner
// rectangle, never from fixed pixels, so they hold whatever width the frame takes.
class DataFieldTest : public ExtCtrlsTest {
 protected:
  TZnData* MakeData() {
    auto* d = Make<TZnData>(TRect{10, 10, 170, 35});
    Pump();
    return d;
  }
  // The qualified call asks for TZnEdit's rectangle, before the buttons are taken off; TZnData's
  // own GetInnerRect is the narrowed one under test.
  static TRect BaseInner(const TZnData& d) { return d.TZnEdit::GetInnerRect(); }
  // The inner height is also the side of a button, since the buttons stand as squares.
  static int32_t H(const TZnData& d) { return BaseInner(d).Bottom - BaseInner(d).Top; }
};

TEST_F(DataFieldTest, ConstructionGivesAWhiteSunkenEditorThatShowsTheFocusWhileEntered) {
  TZnData* d = MakeData();
  auto* other = Make<TZnData>(TRect{10, 50, 170, 75});
  EXPECT_EQ(d->SkinType(), skEditor);
  EXPECT_EQ(d->Color(), 0xFFFFFFu);
  EXPECT_EQ(d->Frame(), fsSunken);
  EXPECT_EQ(d->ButtonSide, 1);
  EXPECT_EQ(d->AutoEdit, 0);
  EXPECT_EQ(d->HeightMode(), 2);
  EXPECT_EQ(d->Image().Style(), 9);
  EXPECT_EQ(d->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  // Masked, so that other options may be set without failing the check.
  EXPECT_EQ(d->Options() & (opFocusedInside | opFocusable | opFullRepaint),
            opFocusedInside | opFocusable | opFullRepaint);
  // Built without a parent or a rectangle, so it shows the constructor's own size and not the one
  // Make passes.
  TZnData fresh;
  EXPECT_EQ(fresh.Width(), 100);
  EXPECT_EQ(fresh.Height(), 25);

  Focus(*d);
  EXPECT_NE(d->VisualState() & vsFocused, 0);
  Focus(*other);
  EXPECT_EQ(d->VisualState() & vsFocused, 0);
  EXPECT_NE(other->VisualState() & vsFocused, 0);
}

TEST_F(DataFieldTest, ButtonsStandAsSquaresAtTheEndsAndNarrowTheTextArea) {
  TZnData* d = MakeData();
  const TRect r = BaseInner(*d);
  const int32_t h = H(*d);
  // With a height of 0 the squares would collapse to nothing and the position checks below would
  // prove little.
  ASSERT_GT(h, 0);
  EXPECT_EQ(d->GetInnerRect(), r) << "without buttons the text area is the base inner rectangle";

  // Side 1 is the right row, side 0 the left one. Later buttons go nearer the outer edge: with an
  // inner rectangle from 2 to 158 and h = 21, the first would stand at 116 .. 137, the second at
  // 137 .. 158, and the text area would end at 116.
  TZnButton* first = d->AddButton(1);
  TZnButton* second = d->AddButton(1);
  Pump();
  EXPECT_EQ(d->RightButtonCount(), 2);
  EXPECT_EQ(d->GetInnerRect(), (TRect{r.Left, r.Top, r.Right - 2 * h, r.Bottom}));
  EXPECT_EQ(first->BoundsRect(), (TRect{r.Right - 2 * h, r.Top, r.Right - h, r.Top + h}));
  EXPECT_EQ(second->BoundsRect(), (TRect{r.Right - h, r.Top, r.Right, r.Top + h}));
  EXPECT_EQ(first->Sides(), fsLeft) << "a right button's frame faces the text";
  // The mask holds two bits and the expected value one: opNoContentSize must be set and
  // opFocusable clear.
  EXPECT_EQ(first->Options() & (opFocusable | opNoContentSize), opNoContentSize);
  EXPECT_EQ(first->Image().Style(), 9);
  EXPECT_EQ(first->Image().Border(), 0);

  // A hidden button gives its room back: the first one moves out to the edge and the text area
  // grows by h.
  second->SetVisible(false);
  d->Realign();
  Pump();
  EXPECT_EQ(first->BoundsRect(), (TRect{r.Right - h, r.Top, r.Right, r.Top + h})) << "no gap";
  EXPECT_EQ(d->GetInnerRect(), (TRect{r.Left, r.Top, r.Right - h, r.Bottom}));

  // The arguments are side and index. The left list is empty, so index 1 makes it two entries
  // long, with null at index 0.
  TZnButton* left = d->NewButtonAt(0, 1);
  Pump();
  EXPECT_EQ(d->LeftButtonCount(), 2);
  EXPECT_EQ(d->LeftButtons(0), nullptr) << "the list grows with an empty entry";
  EXPECT_EQ(left->Sides(), fsRight);
  EXPECT_EQ(left->BoundsRect(), (TRect{r.Left, r.Top, r.Left + h, r.Top + h})) << "empty entries take no room";
  EXPECT_EQ(d->GetInnerRect(), (TRect{r.Left + h, r.Top, r.Right - h, r.Bottom}));
  // An index past the end and a negative one both give null, so callers may probe without checking
  // the count.
  EXPECT_EQ(d->LeftButtons(5), nullptr);
  EXPECT_EQ(d->RightButtons(-1), nullptr);
  Dump(Root(), "data-field");
}

TEST_F(DataFieldTest, ReplacedAndCutButtonsAreFreedAndANegativeCountActsAsZero) {
  TZnData* d = MakeData();
  // The OnDestroy handlers keep references to these counters. That holds because a, b and c are
  // all freed before the test ends.
  int frees[3] = {0, 0, 0};
  TZnButton* a = d->AddButton(1);
  TZnButton* b = d->AddButton(1);
  WatchFree(*a, frees[0]);
  WatchFree(*b, frees[1]);
  // Index 0 of the right row is taken by a, which is freed; b stays at index 1.
  TZnButton* c = d->NewButtonAt(1, 0);
  WatchFree(*c, frees[2]);
  EXPECT_EQ(frees[0], 1) << "the button at the index is freed";
  EXPECT_EQ(d->RightButtons(0), c);

  // Growing keeps c and b and appends two null entries; cutting to 1 then frees b and keeps c.
  d->SetRightButtonCount(4);
  EXPECT_EQ(d->RightButtonCount(), 4);
  EXPECT_EQ(d->RightButtons(3), nullptr);
  d->SetRightButtonCount(1);
  EXPECT_EQ(frees[1], 1) << "cut buttons are freed";
  EXPECT_EQ(d->RightButtons(0), c);
  d->SetRightButtonCount(-3);
  EXPECT_EQ(d->RightButtonCount(), 0);
  EXPECT_EQ(frees[2], 1);

  TZnButton* kept = d->AddButton(0);
  int keptFrees = 0;
  WatchFree(*kept, keptFrees);
  // Setting null frees the button but keeps its entry, so the count stays 1.
  d->SetLeftButton(0, nullptr);
  EXPECT_EQ(keptFrees, 1);
  EXPECT_EQ(d->LeftButtonCount(), 1);
}

TEST_F(DataFieldTest, TheDefaultButtonFollowsShowButtonAndButtonSide) {
  TZnData* d = MakeData();
  d->SetShowButton(true);
  TZnButton* right = d->RightButtons(0);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(d->FirstButton(), right);
  int rightFrees = 0;
  WatchFree(*right, rightFrees);

  // Assigning the side is followed by UpdateDefaultButton, which carries the change out: right 0
  // is emptied and a button appears at left 0.
  d->ButtonSide = 0;
  d->UpdateDefaultButton();
  EXPECT_EQ(rightFrees, 1) << "what stood at right 0 is freed";
  EXPECT_EQ(d->RightButtons(0), nullptr);
  ASSERT_NE(d->LeftButtons(0), nullptr);
  EXPECT_EQ(d->FirstButton(), d->LeftButtons(0));
  TZnButton* left = d->LeftButtons(0);
  d->UpdateDefaultButton();
  EXPECT_EQ(d->LeftButtons(0), left) << "an existing default button is kept";

  d->SetShowButton(false);
  EXPECT_EQ(d->LeftButtons(0), nullptr);
  EXPECT_EQ(d->FirstButton(), nullptr);
  // 2 is neither the left side nor the right one, and FirstButton must still answer with null.
  d->ButtonSide = 2;
  EXPECT_EQ(d->FirstButton(), nullptr);
}

TEST_F(DataFieldTest, ClickAndEnterFireTheButtonEventUnlessReadOnly) {
  TZnData* d = MakeData();
  int clicks = 0;
  // The event reports the field as its sender, not the button that was clicked.
  d->OnButtonClick = [&](TObject* sender) {
    EXPECT_EQ(sender, d);
    ++clicks;
  };
  d->SetShowButton(true);
  Pump();
  TZnButton* b = d->FirstButton();
  Click(*b, 3, 3);
  EXPECT_EQ(clicks, 1) << "a left click";
  // Queued directly so that the click carries Shift; the count has to stay where the plain click
  // left it.
  Backend().QueueClick(ScreenOf(*b, 3, 3), 0, kShiftBit);
  Pump();
  EXPECT_EQ(clicks, 1) << "a click with a modifier key";

  // Keys go to the focused control, so the field needs the focus before Enter can reach it.
  Focus(*d);
  Key(VK_RETURN);
  EXPECT_EQ(clicks, 2) << "Enter";
  Key(VK_RETURN, kCtrlBit);
  EXPECT_EQ(clicks, 2) << "Ctrl+Enter";
  d->SetOptions(d->Options() | opReadOnly);
  Key(VK_RETURN);
  EXPECT_EQ(clicks, 2) << "read-only";
}

TEST_F(DataFieldTest, ButtonsTakeTheChangedFocusedAndBlockedBits) {
  TZnData* d = MakeData();
  TZnButton* a = d->AddButton(0);
  TZnButton* b = d->AddButton(1);
  d->SetRightButtonCount(3);  // empty entries are passed over
  // Gives b a bit of its own, to show that the field hands on changed bits and does not overwrite
  // the whole state.
  b->SetVisualState(vsHot);
  d->SetVisualState(vsFocused);
  EXPECT_EQ(a->VisualState(), vsFocused);
  EXPECT_EQ(b->VisualState(), vsFocused | vsHot) << "other bits stay";
  d->SetVisualState(vsFocused | vsHot);
  EXPECT_EQ(a->VisualState(), vsFocused) << "a change of the hot bit alone is not passed on";
  // The field goes from focused and hot to blocked and down, so all four bits change. That is why
  // b loses its own hot bit here, though it kept it when only the focused bit changed.
  d->SetVisualState(vsBlocked | vsDown);
  EXPECT_EQ(a->VisualState(), vsBlocked | vsDown) << "all the changed bits go along with 2 or 8";
  EXPECT_EQ(b->VisualState(), vsBlocked | vsDown);
}

// --- Check box and radio button ----------------------------------------------------------------

class CheckBoxTest : public ExtCtrlsTest {};

TEST_F(CheckBoxTest, ConstructionAndSetChecked) {
  auto* c = Make<TZnCheckBox>(TRect{10, 10, 110, 31});
  c->Text().SetText("Флажок"_cp);
  EXPECT_EQ(c->SkinType(), skPanel);
  EXPECT_EQ(c->Frame(), fsSolid);
  EXPECT_EQ(c->FrameWidth(), 1);
  EXPECT_TRUE(c->ParentColor());
  EXPECT_TRUE(c->TabStop());
  EXPECT_EQ(c->Image().Style(), 8);
  EXPECT_EQ(c->Text().Borders(), (TRect{4, 0, 4, 0}));
  EXPECT_EQ(c->StoreParts & spImage, 0) << "the picture is not stored";
  EXPECT_EQ(c->Image().ImageName(), "res>ctl_checkbox#0");
  c->SetFlat(true);
  EXPECT_EQ(c->SkinType(), skPanel) << "the skin stays the plain panel's";

  int changes = 0;
  c->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, c);
    ++changes;
  };
  c->SetChecked(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(c->Image().ImageName(), "res>ctl_checkbox#1");
  EXPECT_TRUE(c->IsChecked());
  c->SetChecked(1);
  EXPECT_EQ(changes, 1) << "the same value fires nothing";
  Pump();
  Dump(Root(), "check-box");
  // Point (0, 0) of the box lies on its one-pixel frame, at (10, 10) of the root; (9, 9) is the
  // root's bare background just outside.
  EXPECT_EQ(At(*c, 0, 0), At(Root(), 9, 9)) << "the frame does not show on the background";
  c->SetChecked(0);
  EXPECT_EQ(c->Image().ImageName(), "res>ctl_checkbox#0");
}

TEST_F(CheckBoxTest, ClicksToggleUnlessRefusedOrReadOnly) {
  struct TCase {
    const char* Name;
    bool ReadOnly;
    bool Refuse;
    TMouseButton Button;
    uint8_t CheckedAfter;
    int ClickEvents;
  };
  // OnClick still fires for a read-only box and for the right button, but not when OnChanging
  // refuses. OnChanging is asked only for a left click on a box that is not read-only.
  const TCase cases[] = {
      {"left click", false, false, mbLeft, 1, 1},
      {"read-only", true, false, mbLeft, 0, 1},
      {"refused", false, true, mbLeft, 0, 0},
      {"right button", false, false, mbRight, 0, 1},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    auto* c = Make<TZnCheckBox>(TRect{10, 10, 110, 31});
    if (tc.ReadOnly) c->SetOptions(c->Options() | opReadOnly);
    int asked = 0;
    c->OnChanging = [&](TObject*, bool& allow) {
      ++asked;
      // The flag comes in as true, so a handler that leaves it alone permits the change.
      EXPECT_TRUE(allow);
      allow = !tc.Refuse;
    };
    int clicks = 0;
    c->Properties().OnClick = [&](TObject*, const TZnClickRecord&) { ++clicks; };
    TZnClickRecord record;
    record.Panel = c;
    record.Button = tc.Button;
    c->Click(record);
    EXPECT_EQ(c->Checked(), tc.CheckedAfter);
    EXPECT_EQ(clicks, tc.ClickEvents);
    EXPECT_EQ(asked, !tc.ReadOnly && tc.Button == mbLeft ? 1 : 0);
    // The handlers refer to locals of this pass, and a box left behind would lie under the one
    // clicked with the mouse below.
    delete c;
  }
  // And by the mouse: a left click checks, a second one unchecks.
  auto* c = Make<TZnCheckBox>(TRect{10, 10, 110, 31});
  Pump();
  Click(*c, 5, 5);
  EXPECT_EQ(c->Checked(), 1);
  Backend().Advance(1000);  // not a double click
  Click(*c, 5, 5);
  EXPECT_EQ(c->Checked(), 0);
}

TEST_F(CheckBoxTest, RadioButtonsFormGroupsByTheirParent) {
  auto* groupA = Make(TRect{0, 0, 150, 100});
  auto* groupB = Make(TRect{150, 0, 300, 100});
  auto* a1 = Make<TZnRadioButton>(TRect{5, 5, 105, 26}, groupA);
  auto* a2 = Make<TZnRadioButton>(TRect{5, 30, 105, 51}, groupA);
  auto* b1 = Make<TZnRadioButton>(TRect{5, 5, 105, 26}, groupB);
  EXPECT_EQ(a1->Image().ImageName(), "res>ctl_radio#0");
  // Checked first, so that checking a1 would show up if it cleared radio buttons under another
  // parent.
  b1->SetChecked(1);
  a1->SetChecked(1);
  EXPECT_EQ(a1->Checked(), 1);
  EXPECT_EQ(b1->Checked(), 1) << "another parent's radio button stays";
  EXPECT_EQ(a1->Image().ImageName(), "res>ctl_radio#1");
  Pump();
  Click(*a2, 5, 5);
  EXPECT_EQ(a2->Checked(), 1);
  EXPECT_EQ(a1->Checked(), 0);
  EXPECT_EQ(a1->Image().ImageName(), "res>ctl_radio#0");
  Backend().Advance(1000);
  Click(*a2, 5, 5);
  EXPECT_EQ(a2->Checked(), 1) << "a checked radio button stays checked";
  a1->SetOptions(a1->Options() | opReadOnly);
  Click(*a1, 5, 5);
  EXPECT_EQ(a1->Checked(), 0) << "read-only";
  Dump(Root(), "radio-buttons");
}

}  // namespace
}  // namespace zn::testing
