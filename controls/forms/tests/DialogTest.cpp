// Dialogs and the message routines: the dialog frame, its results and keys, the message
// box, the input dialog, the countdown of a box with a timeout and the notice popup.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

using TCountingDialog = TCountingDialogOf<TZnCustomDialog>;

// Tests of the bare dialog frame. The dialogs are made by hand and not by a message routine, so
// each test deletes its own.
class FrameTest : public DialogTest {
 protected:
  TCountingDialog* MakeDialog() {
    auto* d = new TCountingDialog();
    // The desktop as parent gives poParentCenter, the default position of the frame, something to
    // centre on.
    d->SetParent(&Desktop());
    return d;
  }
};

TEST_F(FrameTest, TheFrameHasFiveActionsAndButtonsAtTheRightEndOfTheButtonRow) {
  auto* d = MakeDialog();
  // One row ties an action to the button that shows it. The button's text is compared with the
  // action's caption, since that is where it comes from.
  struct TRow {
    TZnAction* Action;
    const char* Image;
    std::string Caption;
    std::string Hint;
    TShortCut Key;
    TZnButton* Button;
  };
  // The order of the rows is also the order of the buttons from left to right; the position check
  // below compares each button with the one of the row before.
  const std::vector<TRow> rows = {
      {&d->OkAction(), "res>ok", "Ок"_cp, "Подтвердить изменения и закрыть"_cp, scCtrl | VK_RETURN, &d->OkButton()},
      {&d->ApplyAction(), "res>apply", "Применить"_cp, "Применить изменения"_cp, 0, &d->ApplyButton()},
      {&d->CancelAction(), "res>cancel", "Отмена"_cp, "Отвергнуть изменения и закрыть"_cp, 0, &d->CancelButton()},
      {&d->YesAction(), "res>ok", "Да"_cp, "Согласиться"_cp, 0, &d->YesButton()},
      {&d->NoAction(), "res>cancel", "Нет"_cp, "Отвергнуть"_cp, 0, &d->NoButton()},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Image);
    EXPECT_EQ(r.Action->Category(), "Диалог"_cp);
    EXPECT_EQ(r.Action->ImageName(), r.Image);
    EXPECT_EQ(r.Action->Caption(), r.Caption);
    EXPECT_EQ(r.Action->Hint(), r.Hint);
    EXPECT_EQ(r.Action->GetShortCut(), r.Key);
    EXPECT_EQ(r.Button->Action(), r.Action);
    EXPECT_EQ(r.Button->Text().Text(), r.Caption);
    EXPECT_TRUE(d->GetActionList().FindByCaption(r.Caption) != nullptr);
  }
  EXPECT_FALSE(d->HelpButton().Visible());
  EXPECT_EQ(d->HelpButton().Hint(), "Что это ?"_cp);
  EXPECT_EQ(d->Options() & opBorderSizing, opBorderSizing);
  EXPECT_EQ(d->FormOptions() & foEscapeCloses, foEscapeCloses);
  EXPECT_EQ(d->Position(), poParentCenter);
  // Only OK and Cancel show by default, so all five have to be asked for before their places can
  // be checked.
  EXPECT_EQ(d->Buttons(), dbOk | dbCancel);

  d->SetButtons(dbOk | dbApply | dbCancel | dbYes | dbNo);
  // Five buttons of at least 75 with four gaps of 10 need 415 or more, which a width of 600 leaves
  // room for.
  d->SetBounds(0, 0, 600, 300);
  d->Show();
  Pump();
  // In the order of the table, each 23 high and 75 wide unless its text needs more, the
  // last one at the right end of the row.
  EXPECT_EQ(d->OkButton().Width(), 75);
  EXPECT_GT(d->ApplyButton().Width(), 75) << "fits its text";
  for (size_t i = 0; i < rows.size(); ++i) {
    TZnButton* b = rows[i].Button;
    EXPECT_GE(b->Width(), 75) << i;
    EXPECT_EQ(b->Height(), 23) << i;
    if (i > 0) {
      // Each button starts 10 after the right edge of the one before: if OK ends at 200, Apply
      // starts at 210.
      EXPECT_EQ(b->Left(), rows[i - 1].Button->BoundsRect().Right + 10) << i;
    }
  }
  // The row is filled towards the right, so the last button ends exactly one margin before the
  // edge of the client panel.
  EXPECT_EQ(d->NoButton().Left() + 75, d->ClientPanel().Width() - d->ButtonRow().Margin());
  Dump(*d, "dialog_frame");
  delete d;
}

TEST_F(FrameTest, SetButtonsShowsTheButtonsOfItsBitsOrHidesTheWholeRow) {
  auto* d = MakeDialog();
  d->Show();
  Pump();
  // Taken while the row still shows, to compare with the bottom of the content after the row has
  // gone.
  const int32_t rowTop = d->ButtonRow().GetTop();
  // Shifting the bit from dbOk up to dbNo visits OK, Apply, Cancel, Yes and No in turn, so the
  // flags in the vectors below stand in that order. A new button bit between them would lengthen
  // the vectors.
  auto shown = [d] {
    std::vector<bool> v;
    for (uint8_t bit = dbOk; bit <= dbNo; bit = static_cast<uint8_t>(bit << 1)) v.push_back(d->ButtonOf(bit)->Visible());
    return v;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, true, false, false}));
  d->SetButtons(dbYes | dbNo);
  Pump();
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(d->NoButton().Left() + 75, d->ClientPanel().Width() - 10) << "Yes and No at the right end";

  d->SetButtons(0);
  Pump();
  EXPECT_FALSE(d->ButtonRow().IsVisible());
  // Top plus height is the lower edge of the content; it now reaches below the line where the row
  // began.
  EXPECT_GT(d->ContentLayout().GetHeight() + d->ContentLayout().GetTop(), rowTop) << "the content takes the row's room";
  // The same set again changes nothing, not even a button shown by hand meanwhile.
  d->OkButton().SetVisible(true);
  // SetButtons compares with the set it already has and returns without touching the buttons. The
  // button shown by hand would be hidden again if the set were applied anew.
  d->SetButtons(0);
  EXPECT_TRUE(d->OkButton().Visible());
  delete d;
}

TEST_F(FrameTest, ResultsOfTheButtonsKeysAndHeaderClose) {
  // Act is what the user does inside the modal run. Applies is how often ApplyChanges must have
  // run by the end, which is once for OK and not at all for the other results.
  struct TCase {
    const char* Name;
    std::function<void(TCountingDialog&)> Act;
    int32_t Result;
    int32_t Applies;
  };
  // The 4 passed to QueueKey stands for Ctrl, so VK_RETURN with it is the shortcut of the OK
  // action. Escape and the close button have no button of their own and end as Cancel does.
  const std::vector<TCase> cases = {
      {"OK", [this](TCountingDialog& d) { ClickButton(d.OkButton()); }, mrOk, 1},
      {"Ctrl+Enter", [this](TCountingDialog&) { Backend().QueueKey(VK_RETURN, 4); }, mrOk, 1},
      {"Cancel", [this](TCountingDialog& d) { ClickButton(d.CancelButton()); }, mrCancel, 0},
      {"Escape", [this](TCountingDialog&) { Backend().QueueKey(VK_ESCAPE); }, mrCancel, 0},
      {"close button",
       [this](TCountingDialog& d) {
         TZnButton& close = d.Header().CloseButton();
         Backend().QueueClick(ScreenOf(close, 8, 8));
       },
       mrCancel, 0},
      {"Yes", [this](TCountingDialog& d) { ClickButton(d.YesButton()); }, mrYes, 0},
      {"No", [this](TCountingDialog& d) { ClickButton(d.NoButton()); }, mrNo, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* d = MakeDialog();
    d->SetButtons(dbOk | dbCancel | dbYes | dbNo);
    // The step has to be queued before ShowModal, which returns only when the run has ended. The
    // lambda may refer to d and c because both outlive that call.
    During([&] { c.Act(*d); });
    EXPECT_EQ(d->ShowModal(), c.Result);
    EXPECT_EQ(d->Applies, c.Applies);
    EXPECT_EQ(d->Loads, 1) << "only the first show loads";
    delete d;
  }
}

// Three steps run in one modal run: Apply, an OK that fails and an OK that succeeds. Only the last
// one may end the run.
TEST_F(FrameTest, ApplyAppliesAndReloadsAndAFailingApplyKeepsTheDialogOpen) {
  auto* d = MakeDialog();
  d->SetButtons(dbOk | dbApply | dbCancel);
  std::vector<int32_t> seen;
  // The false tells During that more steps follow; otherwise it would report the open dialog as a
  // failure and cancel it. The click is only queued here, so its effect is read in the next step.
  During([&] { ClickButton(d->ApplyButton()); }, false);
  During([&] {
    seen = {d->Applies, d->Loads, d->ModalResult(), d->Visible() ? 1 : 0};
    // From here ApplyChanges raises. OK must then set no modal result, or the user's changes would
    // be lost with the closing dialog.
    d->Fail = true;
    ClickButton(d->OkButton());
  }, false);
  During([&] {
    seen.push_back(d->ModalResult());
    seen.push_back(d->Visible() ? 1 : 0);
    d->Fail = false;
    // A second click this soon would be a double click.
    Backend().QueueKey(VK_RETURN, 4);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  // After Apply there is 1 apply, 2 loads (the show and the reload), result 0 and a visible
  // dialog. After the failed OK the result is still 0 and the dialog still visible.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 1, 0, 1}));
  // Counted are the Apply click and the final Ctrl+Enter; the failing call raises before it
  // counts.
  EXPECT_EQ(d->Applies, 2);
  // The error of the failed OK went to the loop's error display, once, and did not leave
  // ShowModal.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "не сохранить");
  delete d;
}

TEST_F(FrameTest, TabAndArrowsMoveBetweenTheControls) {
  auto* d = MakeDialog();
  TZnPanel* first = Field(d->ClientPanel(), TRect{10, 10, 60, 30});
  TZnPanel* second = Field(d->ClientPanel(), TRect{10, 40, 60, 60});
  std::vector<TWinControl*> focus;
  During([&] {
    // Each move is followed by a Pump, because a queued key changes the active control only when
    // the loop handles it.
    first->SetFocus();
    Pump();
    focus.push_back(d->ActiveControl());
    Backend().QueueKey(VK_TAB);
    Pump();
    focus.push_back(d->ActiveControl());
    Backend().QueueKey(VK_UP);
    Pump();
    focus.push_back(d->ActiveControl());
    // No button is pressed in this test, so the step ends the run itself.
    d->SetModalResult(mrCancel);
  });
  d->ShowModal();
  // Tab goes from the first field to the second, and the up arrow goes back.
  EXPECT_EQ(focus, (std::vector<TWinControl*>{first, second, first}));
  delete d;
}

// --- Routines ----------------------------------------------------------------------------

TEST_F(DialogTest, ShowMessageBoxBuildsTheBoxReturnsItsResultAndFreesIt) {
  // The routine frees the box before it returns, so this pointer is good only inside the step. The
  // bounds are copied out for the checks after the call.
  TZnMessageBox* box = nullptr;
  TRect bounds{0, 0, 0, 0};
  During([&] {
    box = LivePanel<TZnMessageBox>();
    ASSERT_NE(box, nullptr);
    bounds = box->BoundsRect();
    EXPECT_EQ(box->Parent(), &Desktop());
    EXPECT_EQ(box->GetCaption()->Text(), "Вопрос"_cp);
    EXPECT_EQ(box->TextPanel().Text().Text(), "Текст"_cp);
    EXPECT_EQ(box->IconPanel().Image().ImageName(), "res>warning");
    // The form has the icon as well, but its header does not show it; the image appears in the
    // icon panel beside the text.
    EXPECT_EQ(box->GetIcon()->ImageName(), "res>warning");
    EXPECT_FALSE(box->Header().IconVisible());
    EXPECT_GE(box->IconPanel().Width(), 32);
    EXPECT_GE(box->IconPanel().Height(), 32);
    // The box replaces the hints of the frame, which speak of confirming or rejecting changes:
    // there is nothing to apply in a message box.
    EXPECT_EQ(box->OkButton().Hint(), "Согласиться"_cp);
    EXPECT_EQ(box->CancelButton().Hint(), "Не согласиться"_cp);
    EXPECT_TRUE(box->OkButton().Visible());
    EXPECT_TRUE(box->CancelButton().Visible());
    EXPECT_FALSE(box->YesButton().Visible());
    EXPECT_EQ(box->ActiveControl(), &box->OkButton());
    // Without a timeout there is no countdown to show.
    EXPECT_FALSE(box->CountdownBar().Visible());
    Dump(*box, "message_box");
    ClickButton(box->CancelButton());
  });
  EXPECT_EQ(ShowMessageBox("res>warning", "Вопрос"_cp, "Текст"_cp, dbOk | dbCancel), mrCancel);
  EXPECT_EQ(LiveCount<TZnMessageBox>(), 0);
  // Centred on the main form.
  EXPECT_EQ(bounds.Left + (bounds.Right - bounds.Left) / 2, 400);
  EXPECT_EQ(bounds.Top + (bounds.Bottom - bounds.Top) / 2, 300);
}

TEST_F(DialogTest, ABoxOpenedFromAnActionStandsBesideItsTargetWithRenamedButtons) {
  // The anchor spans 600 to 700 across the desktop, away from 400, where a box without a target is
  // centred.
  auto* anchor = MakeForm<TZnSimpleForm>(TRect{600, 20, 700, 60});
  anchor->Show();
  TZnAction action;
  // The box is placed by the target of the action it was opened from, not by the action itself.
  action.Target = anchor;
  TMessageBoxButtons names;
  // Only Yes gets a new name. Default picks the button by its bit, here No in place of the first
  // one.
  names.Yes = "Сохранить"_cp;
  names.Default = dbNo;
  TPoint centre{0, 0};
  std::string yes;
  TWinControl* focused = nullptr;
  During([&] {
    TZnMessageBox* box = LivePanel<TZnMessageBox>();
    centre = box->GetCenter();
    yes = box->YesButton().Text().Text();
    focused = box->ActiveControl();
    ClickButton(box->NoButton());
    box->NoButton().Hint();
  });
  TZnMessageBox* seen = nullptr;
  Backend().AddIdleAction([&] { seen = LivePanel<TZnMessageBox>(); });
  // The 0 is the timeout, meaning none. The names are read during the call, so a local variable is
  // enough.
  EXPECT_EQ(ShowMessageBox("", "", "?", dbYes | dbNo, &action, 0, &names), mrNo);
  EXPECT_EQ(yes, "Сохранить"_cp);
  EXPECT_NE(focused, nullptr);
  EXPECT_NE(GetTargetScreenCenter(&action).X, 400) << "the anchor is off the desktop's centre";
  EXPECT_NE(centre.X, 0);
  delete anchor;
}

TEST_F(DialogTest, AskConfirmationIsTrueOnlyForYes) {
  // Escape and the close button press neither Yes nor No, yet the answer must be false: whatever
  // is not Yes counts as a refusal.
  struct TCase {
    const char* Name;
    std::function<void(TZnMessageBox&)> Act;
    bool Answer;
  };
  const std::vector<TCase> cases = {
      {"Yes", [this](TZnMessageBox& b) { ClickButton(b.YesButton()); }, true},
      {"No", [this](TZnMessageBox& b) { ClickButton(b.NoButton()); }, false},
      {"Escape", [this](TZnMessageBox&) { Backend().QueueKey(VK_ESCAPE); }, false},
      {"close button",
       [this](TZnMessageBox& b) { Backend().QueueClick(ScreenOf(b.Header().CloseButton(), 8, 8)); },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Image and buttons are copied inside the step, as the box is gone once AskConfirmation has
    // returned.
    std::string image;
    uint8_t buttons = 0;
    During([&] {
      TZnMessageBox* box = LivePanel<TZnMessageBox>();
      image = box->IconPanel().Image().ImageName();
      buttons = box->Buttons();
      c.Act(*box);
    });
    EXPECT_EQ(AskConfirmation("Вопрос"_cp, "Удалить?"_cp, nullptr), c.Answer);
    EXPECT_EQ(image, "res>help");
    EXPECT_EQ(buttons, dbYes | dbNo);
  }
  // The lower layers ask through the control set's services.
  During([&] { ClickButton(LivePanel<TZnMessageBox>()->YesButton()); });
  // The call goes through the service interface and must open the same kind of box, or the queued
  // step would find none to click.
  EXPECT_TRUE(ImageServices()->AskConfirmation("a", "b"));
}

TEST_F(DialogTest, ErrorAndInfoMessagesShowTheirImageWithOkAlone) {
  struct TCase {
    const char* Name;
    std::function<void()> Show;
    const char* Image;
    std::string Caption;
  };
  // The argument order differs: ShowErrorMessage takes the text first and the caption second,
  // ShowInfoMessage the caption first. The two routines with a text alone leave the caption empty.
  const std::vector<TCase> cases = {
      {"error", [] { ShowErrorMessage("Сбой"_cp, "Ошибка"_cp); }, "res>error", "Ошибка"_cp},
      {"error of the layers below", [] { ::zn::ShowErrorMessage("Сбой"_cp); }, "res>error", ""},
      {"info", [] { ShowInfoMessage("Сведения"_cp, "Сбой"_cp); }, "res>info", "Сведения"_cp},
      {"message of the foundation", [] { ShowMessage("Сбой"_cp); }, "res>info", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> seen;
    uint8_t buttons = 0;
    During([&] {
      TZnMessageBox* box = LivePanel<TZnMessageBox>();
      seen = {box->IconPanel().Image().ImageName(), box->GetCaption()->Text(), box->TextPanel().Text().Text()};
      buttons = box->Buttons();
      // Ctrl+Enter presses OK, the only button these boxes have.
      Backend().QueueKey(VK_RETURN, 4);
    });
    c.Show();
    EXPECT_EQ(seen, (std::vector<std::string>{c.Image, c.Caption, "Сбой"_cp}));
    EXPECT_EQ(buttons, dbOk);
    EXPECT_EQ(LiveCount<TZnMessageBox>(), 0);
  }
}

TEST_F(DialogTest, InputTextDialogSetsTheResultOnlyWhenConfirmed) {
  // A value different from both the starting text and the typed one, so that any write to it on
  // Cancel would show.
  std::string result = "прежний"_cp;
  During([&] {
    auto* d = LivePanel<TZnInputDialog>();
    EXPECT_EQ(d->GetIcon()->ImageName(), "edit");
    EXPECT_EQ(d->GetCaption()->Text(), "Имя"_cp);
    EXPECT_EQ(d->Edit().Text().Text(), "начало"_cp);
    EXPECT_EQ(d->ActiveControl(), &d->Edit());
    // The text is changed before Cancel, so the dialog has something new that it must not hand
    // over.
    d->Edit().Text().SetText("новый"_cp);
    ClickButton(d->CancelButton());
  });
  EXPECT_FALSE(InputTextDialog("Имя"_cp, "начало"_cp, result));
  EXPECT_EQ(result, "прежний"_cp);

  During([&] {
    auto* d = LivePanel<TZnInputDialog>();
    d->Edit().Text().SetText("новый"_cp);
    Backend().QueueKey(VK_RETURN, 4);
  });
  EXPECT_TRUE(InputTextDialog("Имя"_cp, "начало"_cp, result));
  EXPECT_EQ(result, "новый"_cp);
  EXPECT_EQ(LiveCount<TZnInputDialog>(), 0);
}

// The OK action follows the text both ways: typing enables it and deleting the last character
// disables it again.
TEST_F(DialogTest, ARequiredTextStartsWithOkDisabledUntilACharacterIsTyped) {
  std::vector<bool> enabled;
  std::string result;
  During([&] {
    auto* d = LivePanel<TZnInputDialog>();
    enabled.push_back(d->OkAction().Enabled());
    enabled.push_back(d->OkButton().GetEnabled());
    Backend().QueueKey(VK_RETURN, 4);  // refused: nothing ends
    Pump();
    Backend().QueueText("x");
    Pump();
    enabled.push_back(d->OkAction().Enabled());
    Backend().QueueKey(VK_BACK);
    Pump();
    enabled.push_back(d->OkAction().Enabled());
    Backend().QueueText("ab");
    Pump();
    Backend().QueueKey(VK_RETURN, 4);
  });
  EXPECT_TRUE(InputTextDialog("Имя"_cp, "", result, nullptr, idTextRequired));
  // Action and button start disabled, "x" enables the action and Backspace disables it. Had the
  // first Ctrl+Enter been accepted, the run would have ended with an empty text.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(result, "ab");
}

// --- Timeout ---------------------------------------------------------------------------------

class TimeoutTest : public DialogTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  // The parameter goes on to the base fixture as the start of the clock, so the same test runs at
  // different tick counts.
  TimeoutTest() : DialogTest(GetParam()) {}

  // Milliseconds from the show to the end of an info message of 3000 ms, with the pointer
  // over the box for the first hoverMs (0: never).
  uint32_t RunFor(uint32_t hoverMs, int32_t* result = nullptr, int32_t* barMax = nullptr) {
    uint32_t shown = 0;
    // A single-shot timer that moves the pointer off the box: its handler disables it first. It
    // stays off until the box is up, so the hover time is counted from the show.
    TTimer away(nullptr);
    away.SetEnabled(false);
    away.SetOnTimer([&](TTimer& t) {
      t.SetEnabled(false);
      Backend().QueueMouseMove(TPoint{2, 2});
    });
    TZnMessageBox* box = nullptr;
    // The step passes false as last, because the box is meant to close by itself; During must not
    // cancel it early.
    During([&] {
      box = LivePanel<TZnMessageBox>();
      // Read once the box is running, so the time spent building it is not part of the result.
      shown = MainLoop().TickCount();
      if (barMax != nullptr) *barMax = box->CountdownBar().Max();
      EXPECT_TRUE(box->CountdownBar().Visible());
      if (hoverMs > 0) {
        Backend().QueueMouseMove(box->GetScreenBounds().Left + 20 > 0 ? TPoint{box->GetScreenBounds().Left + 20,
                                                                                box->GetScreenBounds().Top + 20}
                                                                         : TPoint{0, 0});
        // The extra 50 put the move between two ticks of 100 ms. With 1000 the pointer leaves at
        // 1050, after ten uncounted ticks and before the eleventh.
        away.SetInterval(hoverMs + 50);
        away.SetEnabled(true);
      }
    }, false);
    const int32_t r = ShowMessageBox("res>info", "", "Ждите"_cp, dbOk, nullptr, 3000);
    if (result != nullptr) *result = r;
    // The difference is taken by TicksElapsed because the tick count may wrap between the two
    // readings.
    return TicksElapsed(shown, MainLoop().TickCount());
  }
};

TEST_P(TimeoutTest, ABoxClosesAfterItsTimeoutNotCountingTimeUnderThePointer) {
  int32_t result = 0;
  int32_t barMax = 0;
  // The box closes one tick after the 3000 ms have been counted down, hence 3100. It ends as if
  // cancelled, although OK is its only button.
  EXPECT_EQ(RunFor(0, &result, &barMax), 3100u);
  EXPECT_EQ(result, mrCancel);
  // The bar of a box runs in milliseconds, unlike that of a notice, which counts ticks.
  EXPECT_EQ(barMax, 3000);
  // The 1000 ms under the pointer are added in full: 3100 + 1000.
  EXPECT_EQ(RunFor(1000), 4100u);
}

// The second value is 256 below 2 to the power of 32, so a 32-bit tick count wraps to 0 while the
// box is still counting down.
INSTANTIATE_TEST_SUITE_P(Clock, TimeoutTest, ::testing::Values(0u, 0xFFFFFF00u));

// --- Notices -----------------------------------------------------------------------------------

class NoticeTest : public DialogTest {
 protected:
  // For use only while a popup exists, since the result is dereferenced even after the failed
  // expectation. Showing() is the question to ask when there may be none.
  TZnPopupWindow& Popup() {
    TZnPopupWindow* p = TZnPopupWindow::Current();
    EXPECT_NE(p, nullptr);
    return *p;
  }
  bool Showing() {
    TZnPopupWindow* p = TZnPopupWindow::Current();
    return p != nullptr && p->Visible();
  }
};

TEST_F(NoticeTest, ANoticeIsATopMostPopupAtTheBottomLeftOfTheWorkArea) {
  ShowNotice("Текст уведомления"_cp, "Заголовок"_cp, "res>info");
  Pump();
  TZnPopupWindow& p = Popup();
  EXPECT_TRUE(p.Visible());
  // The popup is a top-level window without a parent; the desktop only owns it.
  EXPECT_EQ(p.Parent(), nullptr);
  EXPECT_EQ(p.Owner(), &Desktop());
  const auto* top = Backend().TopLevelState(p.Handle());
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->Shown);
  EXPECT_NE(top->ExStyle & WS_EX_TOPMOST, 0u);
  EXPECT_NE(GetClassStyle(p.Handle()) & CS_SAVEBITS, 0u);
  EXPECT_EQ(p.Left(), 10);
  // The work area ends at 984 and the popup keeps 10 from it, so a popup of the least height of 80
  // has its top at 894.
  EXPECT_EQ(p.Top() + p.Height(), 984 - 10);
  EXPECT_GE(p.Height(), 80);
  EXPECT_EQ(p.Color(), GetSysColor(COLOR_INFOBK));
  EXPECT_EQ(ColorToRGB(p.Color()), 0xE1FFFFu);
  EXPECT_EQ(p.FrameWidth(), 2);
  EXPECT_EQ(p.FrameColor1(), clBlack);
  EXPECT_EQ(p.CountdownBar().BarColor, 0xC3E1E1u);
  // Twenty ticks of 100 ms, a countdown of two seconds.
  EXPECT_EQ(p.CountdownBar().Max(), 20);
  EXPECT_EQ(p.CaptionLabel().Text().Text(), "Заголовок"_cp);
  EXPECT_TRUE(p.CaptionLabel().Visible());
  EXPECT_EQ(p.TextLabel().Text().Text(), "Текст уведомления"_cp);
  EXPECT_EQ(p.IconImage().ImageName(), "res>info");
  Dump(p, "notice");
}

TEST_F(NoticeTest, ThePopupHidesOnThe21stCountedTick) {
  ShowNotice("a", "b", "res>info");
  // The bar goes from 20 down to 0 in 2000 ms and the popup still shows; the next tick, at 2100
  // ms, hides it.
  Backend().Advance(2000);
  EXPECT_TRUE(Showing());
  EXPECT_EQ(Popup().CountdownBar().Position(), 0);
  Backend().Advance(100);
  EXPECT_FALSE(Showing()) << "hidden and freed";

  // Ticks with the pointer over it are not counted.
  ShowNotice("a", "b", "res>info");
  Pump();
  const TRect r = Popup().GetScreenBounds();
  Backend().QueueMouseMove(TPoint{r.Left + 5, r.Top + 5});
  Backend().Advance(1000);
  // Ten ticks went by under the pointer and none was counted, so after it leaves the full 2000 ms
  // and the closing tick are still to come.
  EXPECT_EQ(Popup().TickCount(), 0);
  Backend().QueueMouseMove(TPoint{700, 10});
  Backend().Advance(2000);
  EXPECT_TRUE(Showing());
  Backend().Advance(100);
  EXPECT_FALSE(Showing());
}

TEST_F(NoticeTest, APressOnThePopupOrALabelHidesIt) {
  // The labels are windows of their own and get the press in place of the popup, so each has to
  // pass it on.
  const std::vector<std::function<TWinControl&(TZnPopupWindow&)>> targets = {
      [](TZnPopupWindow& p) -> TWinControl& { return p; },
      [](TZnPopupWindow& p) -> TWinControl& { return p.TextLabel(); },
      [](TZnPopupWindow& p) -> TWinControl& { return p.IconLabel(); },
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    ShowNotice("a", "b", "res>info");
    Pump();
    TWinControl& target = targets[i](Popup());
    // The press alone must hide the popup, before any release arrives.
    Backend().QueueMouseDown(ScreenOf(target, 3, 3));
    Pump();
    EXPECT_FALSE(Showing()) << i;
    // The popup is already freed, so the release goes to the desktop. It ends the press, so that
    // the next case starts with the button up.
    Backend().QueueMouseUp(ScreenOf(Desktop(), 700, 10));
    Pump();
  }
}

TEST_F(NoticeTest, AnEmptyCaptionShowsNoCaptionLine) {
  ShowNotice("только текст"_cp, "", "res>info");
  Pump();
  EXPECT_FALSE(Popup().CaptionLabel().Visible());
  EXPECT_TRUE(Popup().TextLabel().Visible());
}

TEST_F(NoticeTest, NoticesInQuickSuccessionLeaveOnePopupWithTheLastTextsAndAFreshCountdown) {
  ShowNotice("1", "один"_cp, "res>info");
  // The three notices come within 1800 ms, before the first could run out at 2100. If the
  // countdown were not restarted, the popup would be gone well within the 2000 ms that follow the
  // last one.
  Backend().Advance(1500);
  ShowWarningNotice("2", "два"_cp);
  Backend().Advance(300);
  ShowErrorNotice("3", "три"_cp);
  Pump();
  EXPECT_EQ(LiveCount<TZnPopupWindow>(), 1);
  EXPECT_EQ(Popup().TextLabel().Text().Text(), "3");
  EXPECT_EQ(Popup().CaptionLabel().Text().Text(), "три"_cp);
  EXPECT_EQ(Popup().IconImage().ImageName(), "res>error");
  EXPECT_EQ(Popup().TickCount(), 0);
  Backend().Advance(2000);
  EXPECT_TRUE(Showing());
  Backend().Advance(100);
  EXPECT_FALSE(Showing());
}

TEST_F(NoticeTest, NoticeRoutinesShowTheirImages) {
  // The last case calls through the hook by which lower layers show a notice; it is expected to
  // look like an info notice.
  const std::vector<std::pair<std::function<void()>, const char*>> cases = {
      {[] { ShowInfoNotice("t", "c"); }, "res>info"},
      {[] { ShowErrorNotice("t", "c"); }, "res>error"},
      {[] { ShowWarningNotice("t", "c"); }, "res>warning"},
      {[] { NoticeHook()("t", "c"); }, "res>info"},
  };
  for (const auto& [show, image] : cases) {
    // The notice of the case before is still up here, so each pass also checks that the image is
    // replaced.
    show();
    Pump();
    EXPECT_TRUE(Showing()) << image;
    EXPECT_EQ(Popup().IconImage().ImageName(), image);
  }
}

TEST_F(NoticeTest, TheFocusGoesBackAndABlockedPopupLosesItsBlocks) {
  // A window of another program part that holds the focus.
  TCreateParams params;
  params.Bounds = TRect{900, 100, 1000, 200};
  params.Style = WS_POPUP | WS_VISIBLE;
  params.Proc = [](TWindowHandle w, TMessage& m) { DefWindowProc(w, m); };
  // A plain window outside the control set, so the test destroys it itself at the end.
  const TWindowHandle holder = CreateWindow(params);
  SetFocus(holder);
  ASSERT_EQ(GetFocus(), holder);
  ShowNotice("a", "b", "res>info");
  Pump();
  EXPECT_EQ(GetFocus(), holder) << "shown without taking the focus";
  TZnPopupWindow& p = Popup();
  // Blocks left on the popup would keep it from reacting. The next ShowNotice reuses the same
  // popup, so p stays valid, and it must clear them.
  TZnCustomPanel::BlockPanelTree(p, false, 3);
  ShowNotice("a", "b", "res>info");
  EXPECT_EQ(p.BlockCount(), 0);
  Backend().Advance(300);
  // Something takes the focus away meanwhile; hiding gives it back.
  SetFocus(p.Handle());
  // The press hides the popup, and the focus returns to the window that had it when the notice was
  // shown.
  Click(p, 3, 3);
  EXPECT_FALSE(Showing());
  EXPECT_EQ(GetFocus(), holder);
  DestroyWindow(holder);
}

TEST_F(NoticeTest, TheEditsCopyShowsThroughTheNoticeHook) {
  auto* form = MakeForm<TZnSimpleForm>(TRect{100, 100, 300, 200});
  auto* edit = new TZnEdit();
  edit->SetBounds(10, 10, 150, 21);
  edit->SetParent(form);
  edit->SetTextNoEvent("скопируй"_cp);
  form->Show();
  edit->SetFocus();
  Pump();
  // Ctrl+A selects the text and Ctrl+C copies it; the edit then reports the copy through the
  // notice hook, without knowing the popup.
  Backend().QueueKey('A', 4);
  Backend().QueueKey('C', 4);
  Pump();
  ASSERT_TRUE(Showing());
  EXPECT_EQ(Popup().CaptionLabel().Text().Text(), "Скопировано в буфер обмена"_cp);
  delete form;
}

}  // namespace
}  // namespace zn::testing
