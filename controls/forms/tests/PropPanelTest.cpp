// Property panels, the dialog that hosts one, the tree-page control and the tree-page
// dialog: the order in which their hooks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// The panels reach the running test's log through this pointer, since nothing hands them the
// fixture. While it is null, a hook that runs records nothing.
std::vector<std::string>* gLog = nullptr;

// A panel that logs its hooks under its caption.
class TLoggedPanel : public TZnPropPanelCustom {
 public:
  explicit TLoggedPanel(TComponent* owner = nullptr) : TZnPropPanelCustom(owner) {}
  // The three hooks replace the base's versions and do not call them, so a log line is their whole
  // effect and the order of the lines is the order of the calls.
  void ApplyChanges() override { Note("apply"); }
  void CancelChanges() override { Note("cancel"); }
  void LoadControls() override { Note("load"); }

 private:
  void Note(const char* what) {
    if (gLog != nullptr) gLog->push_back(Caption + " " + what);
  }
};

class PropPanelTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    gLog = &Log;
  }
  void TearDown() override {
    // Cleared before the base tears down, so a hook run from there finds null instead of adding to
    // the log.
    gLog = nullptr;
    DialogTest::TearDown();
  }
  TLoggedPanel* MakePanel(const std::string& caption) {
    auto* p = new TLoggedPanel();
    p->Caption = caption;
    p->SetBounds(0, 0, 200, 100);
    return p;
  }
  // Returned without being shown. The test deletes a dialog that ran modally or was never closed,
  // while a non-modal one frees itself after closing and must not be deleted again.
  TZnPropHostDialog* MakeHost() {
    auto* d = new TZnPropHostDialog();
    d->SetParent(&Desktop());
    d->SetBounds(0, 0, 420, 300);
    return d;
  }
  std::vector<std::string> Log;
};

TEST_F(PropPanelTest, ThePanelsActionsApplyAndReportButCloseNothing) {
  TLoggedPanel* p = MakePanel("p");
  EXPECT_EQ(TZnPropPanelCustom().Caption, "Редактор скрипта"_cp);
  struct TRow {
    TZnAction* Action;
    const char* Image;
    std::string Caption;
    std::string Hint;
    std::vector<std::string> Log;
  };
  std::vector<std::string> reported;
  // The report goes into the same log as the hooks, so each row also fixes their order: apply
  // first, then the report.
  p->OnPanelAction = [&](TZnAction& a) {
    Log.push_back("report");
    reported.push_back(a.Caption());
  };
  // Ok and Apply both run the apply hook and then report. Cancel only reports and leaves the
  // cancel hook uncalled, so calling it is up to whoever listens.
  for (const TRow& r : std::vector<TRow>{
           {&p->OkAction(), "res>ok", "Ок"_cp, "Применить изменения"_cp, {"p apply", "report"}},
           {&p->ApplyAction(), "res>apply", "Применить"_cp, "Применить изменения"_cp, {"p apply", "report"}},
           {&p->CancelAction(), "res>cancel", "Отмена"_cp, "Отменить изменения"_cp, {"report"}},
       }) {
    SCOPED_TRACE(r.Image);
    EXPECT_EQ(r.Action->ImageName(), r.Image);
    EXPECT_EQ(r.Action->Caption(), r.Caption);
    EXPECT_EQ(r.Action->Hint(), r.Hint);
    EXPECT_EQ(r.Action->Category(), "");
    Log.clear();
    r.Action->Execute();
    EXPECT_EQ(Log, r.Log);
  }
  Log.clear();
  p->ExecuteApply();
  p->Reload();
  EXPECT_EQ(Log, (std::vector<std::string>{"p apply", "report", "p load"}));

  // It stands for its extra controls in a stored form.
  auto* extra = new TZnSpacer(p);
  p->AddExtraControl(extra);
  std::vector<TControl*> parts;
  EXPECT_TRUE(p->StandsForParts(parts));
  EXPECT_EQ(parts, (std::vector<TControl*>{extra}));
  delete extra;
  EXPECT_TRUE(p->ExtraControls().empty()) << "forgotten when it goes";
  delete p;
}

TEST_F(PropPanelTest, AHostTakesOverItsPanelOnceAndReplacesItInTheStoredParts) {
  TZnPropHostDialog* d = MakeHost();
  EXPECT_TRUE(d->Header().MaximizeButton().Visible());
  EXPECT_EQ(d->ContentLayout().Margin(), 10);
  TLoggedPanel* first = MakePanel("первая"_cp);
  first->ImageName = "res>info";
  // Mode 1 differs from the mode 2 the host will impose, so the checks can tell whether the
  // panel's own value was remembered and given back.
  first->SetWidthMode(1);
  d->SetPropPanel(first);
  // The repeated call must change nothing. Taking the same panel over again could save the host's
  // mode 2 as the panel's own, and the check for 1 further down would fail.
  d->SetPropPanel(first);
  EXPECT_EQ(d->StoredParts(), (std::vector<TControl*>{first}));
  EXPECT_EQ(d->GetCaption()->Text(), "первая"_cp);
  EXPECT_EQ(d->GetIcon()->ImageName(), "res>info");
  EXPECT_EQ(first->Parent(), &d->ClientPanel());
  EXPECT_EQ(first->Layout(), &d->ContentLayout());
  EXPECT_EQ(first->WidthMode(), 2);
  EXPECT_EQ(first->HeightMode(), 2);
  // The buttons take the panel's own action objects, not copies, so replacing the panel has to
  // point them at the new panel's actions.
  EXPECT_EQ(d->OkButton().Action(), &first->OkAction());
  EXPECT_EQ(d->ApplyButton().Action(), &first->ApplyAction());
  EXPECT_EQ(d->CancelButton().Action(), &first->CancelAction());

  TLoggedPanel* second = MakePanel("вторая"_cp);
  d->SetPropPanel(second);
  EXPECT_EQ(d->StoredParts(), (std::vector<TControl*>{second}));
  // The replaced panel leaves the layout and is hidden, but it is not freed: it stays the host's
  // child and goes with it.
  EXPECT_EQ(first->Layout(), nullptr);
  EXPECT_FALSE(first->Visible());
  EXPECT_EQ(first->WidthMode(), 1) << "its own mode back";
  EXPECT_FALSE(first->OnPanelAction);
  EXPECT_EQ(d->OkButton().Action(), &second->OkAction());
  // Loading gives the panel its own size modes back and loads it.
  d->SetPropPanel(nullptr);
  // The panel was taken off first, so 1 is its own mode when the host saves it. Hosted again it
  // reads 2 until Show, and 1 after the load.
  second->SetHeightMode(1);
  d->SetPropPanel(second);
  EXPECT_EQ(second->HeightMode(), 2);
  Log.clear();
  d->Show();
  Pump();
  EXPECT_EQ(second->HeightMode(), 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"вторая load"_cp}));
  Dump(*d, "host_dialog");
  delete d;  // with the panels, its children
}

TEST_F(PropPanelTest, HostResultsApplyThroughThePanelAndCancelOnClose) {
  struct TCase {
    const char* Name;
    bool Modal;
    std::function<void(TZnPropHostDialog&)> Act;
    int32_t Result;
    std::vector<std::string> Log;
  };
  // Three ways of giving up differ: modal Cancel returns mrCancel and calls no hook, the header's
  // close button returns the same and calls the cancel hook, and Cancel in a non-modal dialog
  // calls the hook too. OK applies in both kinds and is not followed by a cancel.
  const std::vector<TCase> cases = {
      {"OK", true, [this](TZnPropHostDialog& d) { ClickButton(d.OkButton()); }, mrOk, {"p apply"}},
      {"Apply, then Cancel", true,
       [this](TZnPropHostDialog& d) {
         ClickButton(d.ApplyButton());
         EXPECT_EQ(d.ModalResult(), mrNone);
         EXPECT_TRUE(d.Visible());
         Backend().QueueKey(VK_ESCAPE);
       },
       mrCancel, {"p apply"}},
      {"modal Cancel", true, [this](TZnPropHostDialog& d) { ClickButton(d.CancelButton()); }, mrCancel, {}},
      {"header close", true,
       [this](TZnPropHostDialog& d) { Backend().QueueClick(ScreenOf(d.Header().CloseButton(), 8, 8)); }, mrCancel,
       {"p cancel"}},
      {"non-modal Cancel", false, [this](TZnPropHostDialog& d) { ClickButton(d.CancelButton()); }, mrNone,
       {"p cancel"}},
      {"non-modal OK", false, [this](TZnPropHostDialog& d) { ClickButton(d.OkButton()); }, mrNone, {"p apply"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnPropHostDialog* d = MakeHost();
    d->SetButtons(dbOk | dbApply | dbCancel);
    TLoggedPanel* p = MakePanel("p");
    d->SetPropPanel(p);
    if (c.Modal) {
      // ShowModal does not return until the dialog closes, so the action has to be arranged
      // beforehand and run inside it. The log is cleared there because showing the dialog has
      // already logged a load.
      During([&] {
        Log.clear();
        c.Act(*d);
      });
      EXPECT_EQ(d->ShowModal(), c.Result);
      EXPECT_EQ(Log, c.Log);
      delete d;
    } else {
      d->Show();
      Pump();
      Log.clear();
      c.Act(*d);
      Pump();
      EXPECT_EQ(Log, c.Log);
      // The pump after closing has freed the dialog, so d must not be touched from here on.
      EXPECT_EQ(LiveCount<TZnPropHostDialog>(), 0) << "released";
    }
    EXPECT_EQ(LiveCount<TLoggedPanel>(), 0) << "the panel goes with its dialog";
  }
}

// --- List panel and list dialog --------------------------------------------------------------

TEST_F(PropPanelTest, AListPanelArrangesItsToolBarByTheMode) {
  auto* p = new TZnListPropPanel();
  p->SetBounds(0, 0, 300, 200);
  p->SetParent(&Desktop());
  p->Show();
  Pump();
  EXPECT_EQ(p->ToolBarLayout(), tlTop);
  EXPECT_EQ(p->OwnLayout()->Margin(), 4);
  EXPECT_EQ(p->ExtraControls(), (std::vector<TControl*>{&p->List()}));
  struct TCase {
    uint8_t Mode;
    uint8_t Kind;
    uint8_t Orientation;
    bool ToolBarFirst;
  };
  // tlTop is the starting mode and comes last, so every row is a real change. Left and right give
  // a row with a bar of orientation 1, top and bottom a column with orientation 0. Which of the
  // two sides it is follows from the bar's index in the layout, 0 or 1.
  for (const TCase& c : std::vector<TCase>{{tlBottom, lkColumn, 0, false},
                                           {tlLeft, lkRow, 1, true},
                                           {tlRight, lkRow, 1, false},
                                           {tlTop, lkColumn, 0, true}}) {
    SCOPED_TRACE(c.Mode);
    p->SetToolBarLayout(c.Mode);
    Pump();
    EXPECT_EQ(p->ToolBarLayout(), c.Mode);
    EXPECT_EQ(p->OwnLayout()->Kind(), c.Kind);
    EXPECT_EQ(p->ToolBar().Orientation(), c.Orientation);
    EXPECT_EQ(p->OwnLayout()->IndexOf(&p->ToolBar()), c.ToolBarFirst ? 0 : 1);
    const TRect bar = p->ToolBar().BoundsRect();
    const TRect list = p->List().BoundsRect();
    if (c.Mode == tlBottom) {
      EXPECT_GE(bar.Top, list.Bottom) << "the list above a horizontal tool bar";
    }
    if (c.Mode == tlLeft) {
      EXPECT_LE(bar.Right, list.Left);
    }
  }
  delete p;
}

TEST_F(PropPanelTest, AListDialogFocusesAndStoresItsList) {
  auto* d = new TZnCustomListDialog();
  d->SetParent(&Desktop());
  EXPECT_TRUE(d->Header().MaximizeButton().Visible());
  EXPECT_EQ(d->StoredParts(), (std::vector<TControl*>{&d->List()}));
  EXPECT_LT(d->ContentLayout().IndexOf(&d->ToolBar()), d->ContentLayout().IndexOf(&d->List()));
  d->Show();
  Pump();
  EXPECT_EQ(d->ActiveControl(), &d->List());
  delete d;
}

// A hosted panel's extra controls are stored by the host in the panel's place.
TEST_F(StoredFormTest, AHostedPanelsExtraControlsAreStoredWithTheHost) {
  // Called twice with the same name, order and types, so that the second dialog looks for the
  // spacer's value under the key the first one wrote. The spacer comes back through the reference.
  auto make = [this](TZnSpacer*& spacer) {
    auto* d = new TZnPropHostDialog();
    d->SetName("Host");
    d->StorePlacement = true;
    d->SetParent(&Desktop());
    auto* panel = new TZnPropPanelCustom();
    panel->SetBounds(0, 0, 300, 100);
    TZnLayout* row = TZnLayout::CreateFor(panel, false, lkRow);
    auto* before = new TZnPanel();
    spacer = new TZnSpacer();
    auto* after = new TZnPanel();
    for (TZnCustomPanel* p : {static_cast<TZnCustomPanel*>(before), static_cast<TZnCustomPanel*>(spacer),
                              static_cast<TZnCustomPanel*>(after)}) {
      p->SetParent(panel);
      p->SetLayout(row);
    }
    panel->AddExtraControl(spacer);
    d->SetPropPanel(panel);
    return d;
  };
  TZnSpacer* spacer = nullptr;
  TZnPropHostDialog* d = make(spacer);
  d->Show();
  Pump();
  spacer->SetPosition(7000);
  const std::string key = d->PartKey(*spacer);
  delete d;
  {
    // Read straight from the store, so a failed write and a failed load show up separately. The
    // scope closes the store before the next dialog is made.
    TConfigStore store("Host");
    EXPECT_EQ(CellToInt(store.ReadCell(key)), 7000);
  }
  d = make(spacer);
  d->Show();
  Pump();
  EXPECT_EQ(spacer->GetPosition(), 7000);
  delete d;
}

// --- Tree pages ----------------------------------------------------------------------------------

TEST_F(PropPanelTest, TheTreeShowsOnlyWithSeveralPagesAndSelectingShowsOnePage) {
  auto* control = new TZnTreePageControl();
  control->SetBounds(0, 0, 500, 300);
  control->SetParent(&Desktop());
  control->Show();
  EXPECT_EQ(control->TitleLabel().Text().Text(), "Страница не выбрана"_cp);
  EXPECT_EQ(control->TitleLabel().Image().ImageName(), "res>info");
  // One page leaves nothing to choose, so the tree and the spacer stay hidden; the second page
  // brings both up. Adding pages selects none of them, so GetSelectedPage stays null until
  // something is chosen.
  TLoggedPanel* a = control->AddPage<TLoggedPanel>(nullptr, "А"_cp);
  EXPECT_FALSE(control->Tree().Visible());
  EXPECT_FALSE(control->Spacer().Visible());
  EXPECT_FALSE(a->Visible()) << "hidden until selected";
  TZnPanel* b = control->AddPanelPage("Б"_cp, "res>help", control->ItemOf(*a));
  EXPECT_TRUE(control->Tree().Visible());
  EXPECT_TRUE(control->Spacer().Visible());
  EXPECT_EQ(control->ItemOf(*b)->GetParentItem(), control->ItemOf(*a));
  EXPECT_EQ(control->PageOf(*control->ItemOf(*b)), b);
  EXPECT_EQ(control->GetSelectedPage(), nullptr);

  // Selecting in the tree is what switches pages: the chosen page is shown, the other is hidden
  // and the title takes the new caption. SelectFirstPage has the same effects.
  control->Tree().SetSelected(control->ItemOf(*b));
  Pump();
  EXPECT_EQ(control->GetSelectedPage(), b);
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(a->Visible());
  EXPECT_EQ(control->TitleLabel().Text().Text(), "Б"_cp);
  control->SelectFirstPage();
  Pump();
  EXPECT_TRUE(a->Visible());
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(control->TitleLabel().Text().Text(), "А"_cp);
  control->SetPageVisible(*b, false);
  EXPECT_FALSE(control->IsPageVisible(*b));
  EXPECT_TRUE(control->IsPageVisible(*a));
  Dump(*control, "tree_pages");
  delete control;
}

// A tree-page dialog whose pages are made by the test.
class TPagesDialog : public TZnTreePageDialog {
 public:
  TLoggedPanel* Page(TZnTreeItem* parent, const std::string& caption) {
    return PageControl().AddPage<TLoggedPanel>(parent, caption);
  }
};

class TreePageDialogTest : public PropPanelTest {
 protected:
  // Pages 1, 1.1 (under a collapsed 1), 2 and a hidden 3, with a plain page between.
  TPagesDialog* MakeDialog(bool nested) {
    auto* d = new TPagesDialog();
    d->SetParent(&Desktop());
    d->SetBounds(0, 0, 600, 400);
    d->SetButtons(dbOk | dbApply | dbCancel);
    One = d->Page(nullptr, "1");
    // Sub is set only here, so read it only after asking for a nested dialog.
    if (nested) Sub = d->Page(d->PageControl().ItemOf(*One), "1.1");
    // A plain panel has none of the hooks, so it must be stepped over when pages are loaded,
    // applied or cancelled.
    d->PageControl().AddPanelPage("текст"_cp, "", nullptr);
    Two = d->Page(nullptr, "2");
    // Page 3 is hidden after it is added. Loading and applying pass it by, yet closing from the
    // header still cancels it.
    Hidden = d->Page(nullptr, "3");
    d->PageControl().SetPageVisible(*Hidden, false);
    return d;
  }
  TLoggedPanel* One = nullptr;
  TLoggedPanel* Sub = nullptr;
  TLoggedPanel* Two = nullptr;
  TLoggedPanel* Hidden = nullptr;
};

TEST_F(TreePageDialogTest, LoadingVisitsTheVisiblePagesInPreOrderAndShowsATreeOnlyForNestedPages) {
  for (bool nested : {true, false}) {
    SCOPED_TRACE(nested ? "nested" : "flat");
    TPagesDialog* d = MakeDialog(nested);
    Log.clear();
    d->Show();
    Pump();
    if (nested) {
      // The child comes straight after its parent and before 2. The plain page logs nothing and
      // the hidden 3 is not loaded.
      EXPECT_EQ(Log, (std::vector<std::string>{"1 load", "1.1 load", "2 load"}));
    } else {
      EXPECT_EQ(Log, (std::vector<std::string>{"1 load", "2 load"}));
    }
    TZnTree& tree = d->PageControl().Tree();
    EXPECT_EQ(d->PageControl().GetSelectedPage(), One);
    EXPECT_TRUE(d->PageControl().ItemOf(*One)->Expanded() || !nested);
    // Row selection is the opposite of lines and buttons: a flat list selects whole rows, a nested
    // tree draws its structure.
    EXPECT_EQ(tree.RowSelect(), !nested);
    EXPECT_EQ(tree.ShowLines(), nested);
    EXPECT_EQ(tree.ShowButtons(), nested);
    if (nested) {
      EXPECT_EQ(tree.Indent(), tree.ImageSize());
      EXPECT_EQ(tree.Indent(), 24);
    }
    EXPECT_TRUE(std::find(d->StoredParts().begin(), d->StoredParts().end(), &d->PageControl().Spacer()) !=
                d->StoredParts().end());
    if (nested) {
      Dump(*d, "tree_page_dialog");
    }
    delete d;
  }
}

TEST_F(TreePageDialogTest, ApplyChecksEveryVisiblePageFirstThenAppliesThemInOrder) {
  TPagesDialog* d = MakeDialog(true);
  d->Show();
  Pump();
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden Apply" : "disabled Apply");
    if (hide) {
      // Page 2 is the last visible logged page. If pages were checked and applied one at a time, 1
      // and 1.1 would already be in the log when the refusal came.
      Two->ApplyAction().SetVisible(false);
    } else {
      Two->ApplyAction().SetEnabled(false);
    }
    Log.clear();
    Errors.clear();
    ClickButton(d->ApplyButton());
    Backend().Advance(600);  // no double click next time
    EXPECT_TRUE(Log.empty()) << "nothing applied";
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Применение пока запрещено"_cp);
    Two->ApplyAction().SetVisible(true);
    Two->ApplyAction().SetEnabled(true);
  }
  // A hidden page's own Apply does not matter.
  Hidden->ApplyAction().SetEnabled(false);
  Log.clear();
  ClickButton(d->ApplyButton());
  // All applies come before the first load. Loading each page right after its own apply would show
  // it values that a later page may still change.
  EXPECT_EQ(Log, (std::vector<std::string>{"1 apply", "1.1 apply", "2 apply", "1 load", "1.1 load", "2 load"}));
  delete d;
}

TEST_F(TreePageDialogTest, ClosingCancelsEveryPageUnlessItAppliedOrAModalRunEnded) {
  struct TCase {
    const char* Name;
    std::function<void(TPagesDialog&)> Act;
    std::vector<std::string> Log;
  };
  // Only the header's close button runs the cancel hooks, and it reaches the hidden page 3 as
  // well. Cancel and Escape end the modal run with no hook. OK applies the visible pages and,
  // unlike Apply, does not load them again.
  const std::vector<TCase> cases = {
      {"header close", [this](TPagesDialog& d) { Backend().QueueClick(ScreenOf(d.Header().CloseButton(), 8, 8)); },
       {"1 cancel", "1.1 cancel", "2 cancel", "3 cancel"}},
      {"Cancel", [this](TPagesDialog& d) { ClickButton(d.CancelButton()); }, {}},
      {"Escape", [this](TPagesDialog&) { Backend().QueueKey(VK_ESCAPE); }, {}},
      {"OK", [this](TPagesDialog& d) { ClickButton(d.OkButton()); }, {"1 apply", "1.1 apply", "2 apply"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPagesDialog* d = MakeDialog(true);
    During([&] {
      Log.clear();
      c.Act(*d);
    });
    d->ShowModal();
    EXPECT_EQ(Log, c.Log);
    delete d;
  }
}

}  // namespace
}  // namespace zn::testing
