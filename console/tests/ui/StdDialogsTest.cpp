// The console's standard dialogs: how their actions end them (applying before OK and
// Yes), Execute, the error of applying, the keys, and the message box with Confirm.
#include "console/ZnStdDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/FoundationEnvironment.h"

namespace zn::testing {
namespace {

using TCountingDialog = TCountingDialogOf<TZnStdPropDialog>;

class StdDialogTest : public DialogTest {
 protected:
  // The dialog is parented to the test desktop, yet each test deletes the one it made.
  TCountingDialog* MakeDialog() {
    auto* d = new TCountingDialog();
    d->SetParent(&Desktop());
    return d;
  }
  static std::vector<bool> Shown(TZnCustomDialog& d) {
    std::vector<bool> v;
    // Doubling the bit walks 1, 2, 4, 8, 16, so the result is in the order OK, Apply, Cancel, Yes,
    // No. The next value, 32, ends the loop.
    for (uint8_t bit = dbOk; bit <= dbNo; bit = static_cast<uint8_t>(bit << 1))
      v.push_back(d.ButtonOf(bit)->Visible());
    return v;
  }
};

TEST_F(StdDialogTest, ANewDialogShowsOkAndCancelAndTheButtonSetsSelectTheButtons) {
  auto* d = MakeDialog();
  d->Show();
  Pump();
  EXPECT_EQ(Shown(*d), (std::vector<bool>{true, false, true, false, false}));
  // The new set replaces the old one instead of adding to it: 24 is 8 + 16, so OK and Cancel
  // disappear while Yes and No appear.
  d->SetButtons(dbYes | dbNo);  // 24
  Pump();
  EXPECT_EQ(Shown(*d), (std::vector<bool>{false, false, false, true, true}));
  EXPECT_TRUE(d->ButtonRow().IsVisible());
  // An empty set hides the whole row, not just the buttons in it.
  d->SetButtons(0);
  Pump();
  EXPECT_FALSE(d->ButtonRow().IsVisible());
  // The five actions keep the frame's category, images, hints and captions.
  EXPECT_EQ(d->OkAction().Caption(), "Ок"_cp);
  EXPECT_EQ(d->OkAction().Category(), "Диалог"_cp);
  EXPECT_EQ(d->YesAction().ImageName(), "res>ok");
  EXPECT_EQ(d->NoAction().Hint(), "Отвергнуть"_cp);
  delete d;
}

TEST_F(StdDialogTest, EachButtonsResultAppliesForOkAndYesAndExecuteIsTrueForThemOnly) {
  struct TCase {
    const char* Name;
    // A pointer to the getter lets one loop press a different button in each case.
    TZnButton& (TZnCustomDialog::*Button)() const;
    int32_t Result;
    int32_t Applies;
    bool Executed;
  };
  const std::vector<TCase> cases = {
      {"OK", &TZnCustomDialog::OkButton, mrOk, 1, true},
      {"Cancel", &TZnCustomDialog::CancelButton, mrCancel, 0, false},
      {"Yes", &TZnCustomDialog::YesButton, mrYes, 1, true},
      {"No", &TZnCustomDialog::NoButton, mrNo, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh dialog for each case, because the counters of applies and loads must start from
    // zero.
    auto* d = MakeDialog();
    d->SetButtons(dbOk | dbCancel | dbYes | dbNo);
    // Queued before Execute, which does not return until a button has ended the dialog.
    During([&] { ClickButton((d->*c.Button)()); });
    EXPECT_EQ(d->Execute(), c.Executed);
    EXPECT_EQ(d->ModalResult(), c.Result);
    EXPECT_EQ(d->Applies, c.Applies);
    // Loading belongs to the showing, so its count is 1 whichever button ends the dialog.
    EXPECT_EQ(d->Loads, 1);
    delete d;
  }
}

TEST_F(StdDialogTest, ApplyReloadsAndAFailingApplyKeepsTheDialogOpenWithTheSystemsError) {
  auto* d = MakeDialog();
  d->SetButtons(dbOk | dbApply | dbCancel);
  std::vector<int32_t> seen;
  // The steps passed with false leave the dialog open, so that the next one can go on with it; the
  // last step closes it.
  During([&] { ClickButton(d->ApplyButton()); }, false);
  During([&] {
    seen = {d->Applies, d->Loads, d->ModalResult(), d->Visible() ? 1 : 0};
    // From here applying raises, so the click on OK must leave the result at 0 and the dialog
    // visible.
    d->Fail = true;
    ClickButton(d->OkButton());
  }, false);
  During([&] {
    seen.push_back(d->ModalResult());
    seen.push_back(d->Visible() ? 1 : 0);
    // With the failure switched off the same OK goes through, and Execute can return true.
    d->Fail = false;
    Backend().QueueKey(VK_RETURN, 4);  // Ctrl+Enter: OK
  });
  EXPECT_TRUE(d->Execute());
  // Apply: applied once, loaded at the first showing and again; still open.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 1, 0, 1}));
  // The Apply button and the final OK make two; the failed attempt between them is not counted.
  EXPECT_EQ(d->Applies, 2);
  EXPECT_EQ(Errors, (std::vector<std::string>{"не сохранить"}));

  // Called directly, Apply lets the exception out to its caller, whereas the failure behind the
  // button was reported through Errors.
  d->Fail = true;
  try {
    d->Apply(false);
    ADD_FAILURE() << "no error";
  } catch (const EZnException& e) {
    EXPECT_STREQ(e.what(), "не сохранить");
  }
  delete d;
}

TEST_F(StdDialogTest, EscapeClosesAndShiftEscapeDoesNot) {
  auto* d = MakeDialog();
  // Starts at a value that is no expected result, so mrNone below proves that the step ran.
  int32_t afterShift = -1;
  During([&] {
    Backend().QueueKey(VK_ESCAPE, 1);  // Shift
    // The key is only queued, so it has to be delivered before the result is read.
    Pump();
    afterShift = d->ModalResult();
    Backend().QueueKey(VK_ESCAPE);
  });
  EXPECT_EQ(d->ShowModal(), mrCancel);
  EXPECT_EQ(afterShift, mrNone);
  delete d;
}

TEST_F(StdDialogTest, TheMessageBoxShowsItsPictureAndTextAndConfirmIsTrueOnlyForYes) {
  struct TCase {
    const char* Name;
    // Each case ends the box in its own way; the last uses the header's close button, which has to
    // count as a refusal.
    std::function<void(TZnStdMessageBox&)> Act;
    bool Answer;
  };
  const std::vector<TCase> cases = {
      {"Yes", [this](TZnStdMessageBox& b) { ClickButton(b.YesButton()); }, true},
      {"No", [this](TZnStdMessageBox& b) { ClickButton(b.NoButton()); }, false},
      {"system menu",
       [this](TZnStdMessageBox& b) { Backend().QueueClick(ScreenOf(b.Header().CloseButton(), 8, 8)); },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int32_t> geometry;
    std::vector<std::string> texts;
    uint8_t buttons = 0;
    During([&] {
      // Confirm creates the box itself, so it is looked up among the live panels, and all that is
      // compared later is copied out before the box goes.
      auto* box = LivePanel<TZnStdMessageBox>();
      ASSERT_NE(box, nullptr);
      TZnImagePanel& picture = box->Picture();
      TZnImagePanel& text = box->TextPanel();
      // The third number is the gap between the picture's right edge and the text's left edge.
      geometry = {picture.Width(), picture.Height(), text.Left() - picture.BoundsRect().Right};
      texts = {box->GetCaption()->Text(), text.Text().Text(), picture.Image().ImageName(),
               box->OkAction().Hint(), box->CancelAction().Hint()};
      buttons = box->Buttons();
      Dump(*box, std::string("std_confirm_") + c.Name);
      c.Act(*box);
    });
    EXPECT_EQ(Confirm("Отключение клиента"_cp, "Продолжить?"_cp), c.Answer);
    EXPECT_EQ(geometry, (std::vector<int32_t>{32, 32, 10}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Отключение клиента"_cp, "Продолжить?"_cp, "res>help",
                                               "Согласиться"_cp, "Не согласиться"_cp}));
    EXPECT_EQ(buttons, dbYes | dbNo);
    EXPECT_EQ(LiveCount<TZnStdMessageBox>(), 0) << "freed";
  }
}

}  // namespace
}  // namespace zn::testing
