// The wizard's frame and navigation over a chain of pages, and the progress dialog's
// count, statistics, speed and message pumping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnMasterDialog.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// A page that logs its Enter and Leave.
class TLoggedPage : public TZnMasterPage {
 public:
  // The page keeps a reference to the log, not a copy, so the log must outlive the page. Here it
  // is a member of the fixture.
  TLoggedPage(TComponent* owner, std::vector<std::string>& log) : TZnMasterPage(owner), log_(log) {}
  // The caption is read when the call comes, not at construction, so MakeWizard can set it after
  // creating the page.
  void Enter() override { log_.push_back("Enter " + Caption); }
  void Leave() override { log_.push_back("Leave " + Caption); }

 private:
  std::vector<std::string>& log_;
};

// A wizard over the pages in order; none at all when empty.
class TChainWizard : public TZnMasterDialog {
 public:
  std::vector<TZnMasterPage*> Pages;
  // With no current page the answer is the first one, which is how the wizard gets its opening
  // page. Null means there is nowhere further to go: after page 3 of 3, or with no pages at all.
  TZnMasterPage* GetNextPage() override {
    if (Pages.empty()) return nullptr;
    if (CurrentPage() == nullptr) return Pages.front();
    // Writing i + 1 < size, not i < size - 1, keeps the unsigned arithmetic from wrapping and
    // Pages[i + 1] in range. The last page is never matched and falls through to null.
    for (size_t i = 0; i + 1 < Pages.size(); ++i)
      if (Pages[i] == CurrentPage()) return Pages[i + 1];
    return nullptr;
  }
};

class WizardTest : public DialogTest {
 protected:
  // Builds the wizard without showing it, so a test can look at the frame before any page opens.
  // The pages are captioned from "1" upwards, and the caller deletes the wizard.
  TChainWizard* MakeWizard(int32_t pages) {
    auto* w = new TChainWizard();
    w->SetParent(&Desktop());
    w->SetBounds(0, 0, 500, 360);
    for (int32_t i = 1; i <= pages; ++i) {
      auto* page = new TLoggedPage(w, Log);
      page->Caption = std::to_string(i);
      page->ImageName = "res>info";
      // Each page goes to two places: the wizard that hosts it, and Pages, whose order alone
      // decides what GetNextPage returns.
      w->AttachPage(*page);
      w->Pages.push_back(page);
    }
    return w;
  }
  std::vector<std::string> Log;
};

TEST_F(WizardTest, TheFrameHasItsCaptionTitleAndNavigationAtTheLeftOfTheButtonRow) {
  TChainWizard* w = MakeWizard(2);
  EXPECT_EQ(w->GetCaption()->Text(), "Мастер"_cp);
  EXPECT_EQ(w->GetIcon()->ImageName(), "new");
  // No page is open yet, so the title repeats the wizard's caption; after Show it changes to the
  // caption of page 1.
  EXPECT_EQ(w->TitlePanel().Text().Text(), "Мастер"_cp);
  struct TRow {
    TZnAction* Action;
    const char* Image;
    std::string Caption;
    std::string Hint;
  };
  for (const TRow& r : std::vector<TRow>{
           {&w->BackAction(), "left", "Назад"_cp, "Предыдущая страница"_cp},
           {&w->NextAction(), "right", "Вперед"_cp, "Следующая страница"_cp},
           {&w->FurtherAction(), "right", "Далее"_cp, "Далее"_cp},
       }) {
    EXPECT_EQ(r.Action->ImageName(), r.Image);
    EXPECT_EQ(r.Action->Caption(), r.Caption);
    EXPECT_EQ(r.Action->Hint(), r.Hint);
    EXPECT_EQ(r.Action->Category(), "");
  }
  EXPECT_EQ(w->BackButton().Action(), &w->BackAction());
  EXPECT_EQ(w->NextButton().Action(), &w->NextAction());
  EXPECT_EQ(w->ButtonRow().IndexOf(&w->BackButton()), 0);
  EXPECT_EQ(w->ButtonRow().IndexOf(&w->NextButton()), 1);
  // Walks the live panels and keeps the buttons whose parent form is this wizard, so a button of
  // another form cannot affect the result.
  for (TZnCustomPanel* p : LivePanels()) {
    auto* b = dynamic_cast<TZnButton*>(p);
    if (b != nullptr && FindParentForm(b) == w) {
      EXPECT_NE(b->Action(), &w->FurtherAction()) << "Further has no button";
    }
  }
  w->Show();
  Pump();
  EXPECT_LT(w->NextButton().Left(), w->OkButton().Left());
  EXPECT_LT(w->BackButton().Left(), w->NextButton().Left());
  EXPECT_EQ(w->TitlePanel().Height(), 40);
  EXPECT_EQ(w->TitlePanel().Color(), 0xFFFFFFu);
  EXPECT_EQ(w->TitlePanel().Text().Text(), "1") << "the page's caption";
  EXPECT_EQ(w->TitlePanel().Image().ImageName(), "res>info");
  Dump(*w, "wizard");
  delete w;
}

TEST_F(WizardTest, WithoutAFirstPageNothingShowsAndBackAndNextAreHidden) {
  TChainWizard* w = MakeWizard(0);
  w->Show();
  Pump();
  EXPECT_EQ(w->CurrentPage(), nullptr);
  EXPECT_EQ(w->PageControl().CurrentPage(), nullptr);
  EXPECT_TRUE(w->History().empty());
  EXPECT_FALSE(w->BackAction().Visible());
  EXPECT_FALSE(w->NextAction().Visible());
  EXPECT_FALSE(w->BackButton().Visible());
  EXPECT_FALSE(w->NextButton().Visible());
  delete w;
}

TEST_F(WizardTest, NextBackAndFurtherWalkThePagesAndFurtherFinishesOnTheLast) {
  TChainWizard* w = MakeWizard(3);
  // Five numbers describe a moment: the page counted from 1, the length of the history, whether
  // Back and Next are enabled, and whether the Next button is visible.
  auto state = [w] {
    return std::vector<int32_t>{w->PageControl().PageIndexOf(w->PageControl().CurrentPage()) + 1,
                                static_cast<int32_t>(w->History().size()), w->BackAction().Enabled() ? 1 : 0,
                                w->NextAction().Enabled() ? 1 : 0, w->NextButton().Visible() ? 1 : 0};
  };
  std::vector<std::vector<int32_t>> states;
  std::vector<std::vector<std::string>> logs;
  auto step = [&](TZnAction& action) {
    // Cleared before each action, so an entry in logs holds the Enter and Leave calls of that one
    // step.
    Log.clear();
    action.Execute();
    states.push_back(state());
    logs.push_back(Log);
  };
  // The steps are registered before ShowModal and run while it is active. The first state is taken
  // before any action and shows what opening the wizard did by itself.
  During([&] {
    states.push_back(state());
    logs.push_back(Log);
    step(w->NextAction());
    step(w->BackAction());
    step(w->FurtherAction());
    step(w->FurtherAction());
    EXPECT_EQ(w->ModalResult(), mrNone);
    step(w->FurtherAction());
  }, false);
  EXPECT_EQ(w->ShowModal(), mrOk);
  // On the last page Next is disabled but its button stays visible, so {3, 2, 1, 0, 1} reads: page
  // 3, two pages behind it, Back on, Next off, button shown.
  const std::vector<std::vector<int32_t>> expected = {
      {1, 0, 0, 1, 1},  // the first show opens page 1
      {2, 1, 1, 1, 1},  // Next
      {1, 0, 0, 1, 1},  // Back
      {2, 1, 1, 1, 1},  // Further as Next
      {3, 2, 1, 0, 1},  // Further to the last page
      {3, 2, 1, 0, 1},  // Further on the last page ends
  };
  EXPECT_EQ(states, expected);
  // The last entry is empty: finishing with Further ends the dialog without a Leave for page 3.
  const std::vector<std::vector<std::string>> entered = {
      {"Enter 1"}, {"Leave 1", "Enter 2"}, {"Leave 2", "Enter 1"}, {"Leave 1", "Enter 2"}, {"Leave 2", "Enter 3"}, {},
  };
  EXPECT_EQ(logs, entered);
  delete w;
}

// --- Progress dialog ---------------------------------------------------------------------------

class ProgressTest : public DialogTest {
 protected:
  // A window whose messages are counted, to see whether the queue was pumped.
  void SetUp() override {
    // The base fixture is set up before the probe window is created and torn down after it is
    // destroyed, so the window exists only while the fixture is up.
    DialogTest::SetUp();
    TCreateParams p;
    p.Bounds = TRect{0, 0, 10, 10};
    p.Style = WS_POPUP;
    p.Proc = [this](TWindowHandle w, TMessage& m) {
      if (m.Msg == WM_USER + 77) ++Delivered;
      DefWindowProc(w, m);
    };
    probe_ = CreateWindow(p);
  }
  void TearDown() override {
    DestroyWindow(probe_);
    DialogTest::TearDown();
  }
  // Posting only queues the message. Delivered goes up when something pumps the queue, so it tells
  // whether a dialog call did so.
  void PostProbe() { PostMessage(probe_, WM_USER + 77); }
  int32_t Delivered = 0;

 private:
  TWindowHandle probe_ = 0;
};

TEST_F(ProgressTest, CreateWithCaptionShowsTheDialogCentredAtOnce) {
  auto d = TZnProgressDialog::CreateWithCaption("Загрузка"_cp);
  EXPECT_TRUE(d->Visible());
  EXPECT_TRUE(d->Showing());
  EXPECT_EQ(d->Parent(), &Desktop());
  EXPECT_EQ(d->GetCaption()->Text(), "Загрузка"_cp);
  EXPECT_EQ(d->Left() + d->Width() / 2, 400);
  EXPECT_FALSE(d->Header().IconVisible());
  EXPECT_FALSE(d->Header().CloseButton().Visible());
  EXPECT_FALSE(d->LabelRow().IsVisible());
  EXPECT_EQ(d->DisplayInterval(), 100u);
  const std::vector<std::string> captions = {"Всего :"_cp, "Сделано :"_cp, "Скорость (оп/сек) :"_cp};
  const std::vector<TZnLabel*> values = {&d->TotalLabel(), &d->DoneLabel(), &d->SpeedLabel()};
  for (size_t i = 0; i < values.size(); ++i) {
    TZnLayout* pair = values[i]->Layout();
    // An assertion that stops the test, because the next line goes through the pointer.
    ASSERT_NE(pair, nullptr);
    auto* caption = dynamic_cast<TZnImagePanel*>(pair->GetItem(0).Panel);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->Text().Text(), captions[i]);
    EXPECT_EQ(caption->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignRight);
    EXPECT_EQ(values[i]->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignLeft);
  }
}

TEST_F(ProgressTest, CountAndPositionSetTheBar) {
  auto d = TZnProgressDialog::CreateWithCaption("x");
  for (int32_t count : {0, -5}) {
    // The count goes to 10 first, so each case has to bring the bar down itself and cannot pass on
    // what the case before left behind.
    d->SetCount(10);
    d->SetCount(count);
    EXPECT_EQ(d->ProgressBar().Max(), 0) << count;
    EXPECT_EQ(d->GetCount(), 1) << count;
  }
  d->SetProgress(4, 10);
  // The bar's maximum is the last position, not the count: 10 steps run from 0 to 9, and GetCount
  // adds the one back.
  EXPECT_EQ(d->ProgressBar().Max(), 9);
  EXPECT_EQ(d->GetPosition(), 4);
  d->SetPosition(7);
  EXPECT_EQ(d->ProgressBar().Position(), 7);
  EXPECT_EQ(d->GetCount(), 10);
  d->ProgressEvent(nullptr, 2, 3);
  EXPECT_EQ(d->GetPosition(), 2);
  EXPECT_EQ(d->GetCount(), 3);
}

TEST_F(ProgressTest, WithoutStatisticsNothingIsPumped) {
  auto d = TZnProgressDialog::CreateWithCaption("x");
  // 500 ms is well over the 100 ms display interval, so it is the missing statistics, not the
  // interval, that keep the queue from being pumped.
  Backend().VirtualClock().Advance(500);
  PostProbe();
  d->SetProgress(5, 10);
  EXPECT_EQ(d->GetPosition(), 5);
  EXPECT_EQ(Delivered, 0) << "the posted message stays queued";
  EXPECT_EQ(d->DoneLabel().Text().Text(), "");
  d->SetShowStatistics(true);
  EXPECT_EQ(Delivered, 1) << "with statistics the queue is pumped";
  EXPECT_TRUE(d->LabelRow().IsVisible());
}

TEST_F(ProgressTest, LabelsChangeAtMostOncePerIntervalAndShowTheSpeed) {
  auto d = TZnProgressDialog::CreateWithCaption("x");
  d->SetShowStatistics(true);
  Backend().Advance(2000);
  d->SetProgress(100, 200);
  EXPECT_EQ(d->TotalLabel().Text().Text(), "199");
  EXPECT_EQ(d->DoneLabel().Text().Text(), "100");
  EXPECT_EQ(d->SpeedLabel().Text().Text(), "50,00") << "100 done in 2000 ms";
  Backend().Advance(50);
  PostProbe();
  d->SetProgress(150, 200);
  EXPECT_EQ(d->DoneLabel().Text().Text(), "100") << "50 ms later: unchanged";
  EXPECT_EQ(Delivered, 0);
  // 50 + 60 = 110 ms have now passed since the labels last changed, more than the interval of 100.
  // This update goes through, and its pump also delivers the probe posted earlier.
  Backend().Advance(60);
  d->SetProgress(160, 200);
  EXPECT_EQ(d->DoneLabel().Text().Text(), "160");
  EXPECT_EQ(Delivered, 1);
  Dump(*d, "progress");
}

TEST_F(ProgressTest, TwoComputationsInOneMillisecondGiveNoSpeed) {
  auto d = std::make_unique<TZnProgressDialog>();
  d->SetProgress(50, 100);
  d->ComputeSpeed();
  // No time has passed since the call before, so there is nothing to divide by and the speed stays
  // 0.
  d->ComputeSpeed();
  EXPECT_EQ(d->Speed(), 0.0);
  Backend().VirtualClock().Advance(500);
  d->ComputeSpeed();
  // All 50 steps count over the 500 ms: 50 * 1000 / 500 = 100. The two calls before have not used
  // up any of that progress.
  EXPECT_DOUBLE_EQ(d->Speed(), 100.0);
}

// Across the wrap of the 32-bit tick counter the speed uses the exact difference.
class ProgressAtWrapTest : public DialogTest {
 protected:
  ProgressAtWrapTest() : DialogTest(0xFFFFFF38u) {}  // 200 ms before the wrap
};

TEST_F(ProgressAtWrapTest, TheSpeedAcrossTheWrapCountsEveryMillisecond) {
  auto d = std::make_unique<TZnProgressDialog>();
  d->SetProgress(0, 1000);
  d->ComputeSpeed();
  // The counter starts 200 ms before the wrap and ends at 800 after it. Unsigned subtraction still
  // gives 1000; a difference one short would give 999 * 1000 / 999 = 1000 as the speed, which the
  // exact check would catch.
  Backend().VirtualClock().Advance(1000);
  d->SetProgress(999, 1000);
  d->ComputeSpeed();
  EXPECT_DOUBLE_EQ(d->Speed(), 999.0) << "1000 ms, not 999";
}

}  // namespace
}  // namespace zn::testing
