// Forms: construction, activation and the manager, focus, results and the modal loop,
// placement, maximizing and stored keys, keys.
#include <gtest/gtest.h>

#include <stdexcept>

#include "controls/forms/tests/FormFixture.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Counts its LoadControls and what it is told of activation.
class TCountingForm : public TZnSimpleForm {
 public:
  int32_t Loads = 0;
  // Starts as true, so a false reading later proves that LoadControls ran while the form was still
  // hidden.
  bool VisibleAtLoad = true;
  void LoadControls() override {
    ++Loads;
    VisibleAtLoad = Visible();
  }
};

// Records the form manager's changes as pairs of form and kind. A test that connects it must
// disconnect it before it leaves scope, since the manager outlives the test body.
struct TManagerLog : TObject {
  std::vector<std::pair<TZnCustomForm*, uint8_t>> Changes;
  void Changed(TObject*, intptr_t param) {
    // The signal passes the change record as a pointer in an integer; the two fields are copied
    // out rather than the pointer kept.
    const auto* c = reinterpret_cast<const TFormManagerChange*>(param);
    Changes.emplace_back(c->Form, c->Kind);
  }
};

TEST_F(FormTest, ConstructionGivesEachKindItsLook) {
  auto* simple = MakeForm<TZnSimpleForm>(TRect{0, 0, 100, 80});
  // Masking with both flags and comparing with both proves that each one is set; a plain non-zero
  // test would pass with either.
  EXPECT_EQ(simple->Options() & (opFocusable | opStoreSizeOnly), opFocusable | opStoreSizeOnly);
  EXPECT_FALSE(simple->Visible());
  EXPECT_EQ(simple->Color(), TColor{0xC0C0C0});
  EXPECT_EQ(simple->GetCaption()->Text(), "Форма"_cp);
  EXPECT_EQ(simple->GetIcon()->ImageName(), "res>folder");
  EXPECT_EQ(simple->GetCaption(), simple->GetCaption()) << "made once";

  auto* form = MakeForm<TZnForm>(TRect{0, 0, 10, 10});
  form->SetBounds(0, 0, 400, 300);
  EXPECT_EQ(form->SkinType(), skForm);
  EXPECT_EQ(form->Frame(), fsRaised);
  EXPECT_EQ(form->FrameWidth(), 2);
  EXPECT_EQ(form->Options() & (opNoContentSize | opGrowToContent), opNoContentSize | opGrowToContent);
  EXPECT_EQ(form->Position(), poNone);
  TZnFormHeader& header = form->Header();
  EXPECT_EQ(header.Color(), TColor{0x808080});
  EXPECT_EQ(header.SkinType(), skFormHeader);
  EXPECT_EQ(header.Options() & opFullRepaint, opFullRepaint);
  ASSERT_EQ(header.LineCount(), 1);
  EXPECT_EQ(header.Line(0)->Text(), "Form");
  EXPECT_TRUE(header.Line(0)->Font()->Style() & fsBold);
  EXPECT_EQ(header.Line(0)->Font()->Color(), clWhite);
  EXPECT_EQ(header.Line(0)->Font()->Name(), "Tahoma");
  // The caption and the header's first line are one object, so a text set through either shows in
  // the other.
  EXPECT_EQ(form->GetCaption(), header.Line(0));
  EXPECT_EQ(form->GetClientPanel(), &form->ClientPanel());

  TZnDesktopPanel& desk = Desktop();
  EXPECT_EQ(desk.FrameWidth(), 0);
  EXPECT_EQ(desk.Color(), TColor{0x808080});
  EXPECT_EQ(desk.FormOptions() & foStayBehind, foStayBehind);
  EXPECT_EQ(desk.Options() & opNoStoreBounds, opNoStoreBounds);
  // A visible form is put on the desktop first, so the zero size below is not just that of an
  // empty panel.
  simple->Show();
  EXPECT_EQ(desk.CalcAutoSize(), (TSize{0, 0})) << "the desktop has no content size";
}

TEST_F(FormTest, TheDesktopNeverShowsTheBlockedLookAndASimpleFormNeverTheActiveOne) {
  // With false the tree is blocked and with true released again, by the same count of 1, so the
  // simple form below starts on an unblocked desktop.
  TZnCustomPanel::BlockPanelTree(Desktop(), false, 1);
  EXPECT_EQ(Desktop().VisualState() & vsBlocked, 0);
  TZnCustomPanel::BlockPanelTree(Desktop(), true, 1);
  auto* simple = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  simple->Show();
  EXPECT_TRUE(simple->Active());
  // The form is active, as checked above, yet its look does not carry the focused state.
  EXPECT_EQ(simple->VisualState() & vsFocused, 0);
}

// Counts the paint calls and leaves the drawing to the base painter, so the pixels can be checked
// as well.
class TCountingPainter : public TDesktopPainterImage {
 public:
  int32_t Paints = 0;
  void Paint(TCanvas& canvas, const TRect& rect) override {
    ++Paints;
    TDesktopPainterImage::Paint(canvas, rect);
  }
};

TEST_F(FormTest, TheDesktopTakesOnePainterAndRepaintsOnItsSignal) {
  // The painter outlives the desktop, which the fixture frees.
  auto* owned = new TCountingPainter();
  // Keep is a fixture member and is destroyed after TearDown, which deletes the desktop. A painter
  // local to the test would be gone while the desktop still pointed to it.
  Keep.reset(owned);
  TCountingPainter& painter = *owned;
  painter.SetColor1(0x0000FF);
  painter.SetColor2(0x0000FF);
  // Comes before the real painter on purpose: a null one is ignored and does not use up the single
  // assignment.
  Desktop().SetPainter(nullptr);
  EXPECT_EQ(Desktop().Painter(), nullptr) << "nil is ignored";
  Desktop().SetPainter(&painter);
  Pump();
  EXPECT_GT(painter.Paints, 0);
  TDesktopPainterImage other;
  try {
    Desktop().SetPainter(&other);
    FAIL() << "a second painter";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Нельзя переназначить Painter"_cp);
  }
  // The count is taken after the refused assignment, so a rise proves that the first painter is
  // still connected.
  const int32_t before = painter.Paints;
  painter.Changed();
  Pump();
  EXPECT_GT(painter.Paints, before);
  // Both colours are the same, so the pixel in the middle of the 800 x 600 desktop has a known
  // value however the painter blends them.
  EXPECT_EQ(PixelAt(Backend().Snapshot(Desktop().Handle()), 400, 300), TColor{0x0000FF});
}

TEST_F(FormTest, TheDesktopSignalsEveryPressBeforeItsOwnHandling) {
  struct TLog : TObject {
    std::vector<std::tuple<TMouseButton, TShiftState, TPoint>> Presses;
    void Pressed(TObject*, intptr_t param) {
      const auto* r = reinterpret_cast<const TZnClickRecord*>(param);
      // The shift state is cut down to the Shift key, so other bits in the record cannot upset the
      // comparison.
      Presses.emplace_back(r->Button, static_cast<TShiftState>(r->Shift & ssShift), r->Point);
    }
  } log;
  Desktop().MouseSignal().Connect(SignalMethod<&TLog::Pressed>(&log));
  // Button 1 arrives as mbRight and button 0 as mbLeft. The recorded point is in the desktop's own
  // coordinates.
  Click(Desktop(), 30, 40, 1, kShiftBit);
  Click(Desktop(), 5, 6, 0);
  ASSERT_EQ(log.Presses.size(), 2u);
  EXPECT_EQ(std::get<0>(log.Presses[0]), mbRight);
  EXPECT_EQ(std::get<1>(log.Presses[0]), ssShift);
  EXPECT_EQ(std::get<2>(log.Presses[0]), (TPoint{30, 40}));
  EXPECT_EQ(std::get<0>(log.Presses[1]), mbLeft);
  // The log is a local and the desktop lives until TearDown, so the connection must not be left
  // behind.
  Desktop().MouseSignal().Disconnect(SignalMethod<&TLog::Pressed>(&log));
}

TEST_F(FormTest, ShowingLoadsOnceActivatesAndListsMostRecentFirst) {
  TManagerLog log;
  FormManager()->ChangeSignal().Connect(SignalMethod<&TManagerLog::Changed>(&log));
  // MakeForm leaves the form hidden, so nothing is loaded until Show.
  auto* a = MakeForm<TCountingForm>(TRect{10, 10, 110, 90});
  auto* b = MakeForm<TCountingForm>(TRect{200, 10, 300, 90});
  a->Show();
  EXPECT_EQ(a->Loads, 1);
  EXPECT_FALSE(a->VisibleAtLoad) << "before it first becomes visible";
  EXPECT_EQ(a->FormState() & fsControlsLoaded, fsControlsLoaded);
  b->Show();
  EXPECT_TRUE(b->Active());
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(FormManager()->CurrentForm(), b);
  // At least two, not exactly two, which leaves room for other forms in the list; the order of the
  // first two is what counts.
  ASSERT_GE(FormManager()->GetCount(), 2);
  EXPECT_EQ(FormManager()->GetForm(0), b);
  EXPECT_EQ(FormManager()->GetForm(1), a);
  // Hiding and showing again brings the form back to the front of the list without loading its
  // controls a second time.
  a->Hide();
  a->Show();
  EXPECT_EQ(a->Loads, 1) << "only before the first show";
  EXPECT_EQ(FormManager()->GetForm(0), a);

  // The changes from the shows above are dropped, so the last entry must come from this Hide: form
  // a with kind 0.
  log.Changes.clear();
  a->Hide();
  ASSERT_FALSE(log.Changes.empty());
  EXPECT_EQ(log.Changes.back(), std::make_pair(static_cast<TZnCustomForm*>(a), uint8_t{0}));
  EXPECT_TRUE(b->Active()) << "the first listed form that can take the focus";
  EXPECT_EQ(FormManager()->GetForm(0), b);
  // Deleting the current form has to take it out of both the list and CurrentForm, or the manager
  // would hold a pointer to freed memory.
  delete b;
  for (int32_t i = 0; i < FormManager()->GetCount(); ++i) EXPECT_NE(FormManager()->GetForm(i), b);
  EXPECT_NE(FormManager()->CurrentForm(), b);
  FormManager()->ChangeSignal().Disconnect(SignalMethod<&TManagerLog::Changed>(&log));
}

TEST_F(FormTest, TheApplicationsActivationReachesTheCurrentForm) {
  auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  f->Show();
  ASSERT_EQ(FormManager()->CurrentForm(), f);
  // Makes the application active first, so that the false that follows is a real change.
  Application().SetActive(true);
  Application().SetActive(false);
  EXPECT_FALSE(FormManager()->ApplicationActive());
  EXPECT_FALSE(f->Active());
  Application().SetActive(true);
  // The form is active again without a click or a Show: the manager kept it as the current one
  // while the application was inactive.
  EXPECT_TRUE(f->Active());
}

TEST_F(FormTest, AnUnmanagedFormBecomesCurrentWithoutEnteringTheList) {
  auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  // Set before Show, because showing is what would enter the form in the list.
  f->SetFormOptions(foNotManaged);
  f->Show();
  EXPECT_EQ(FormManager()->CurrentForm(), f);
  for (int32_t i = 0; i < FormManager()->GetCount(); ++i) EXPECT_NE(FormManager()->GetForm(i), f);
  delete f;
  EXPECT_EQ(FormManager()->CurrentForm(), nullptr) << "never left dangling";
}

TEST_F(FormTest, ActivationFocusesTheFirstPanelAndTheHeaderShowsTheActiveColour) {
  auto* a = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  TZnPanel* first = Field(a->ClientPanel(), TRect{10, 10, 60, 30});
  Field(a->ClientPanel(), TRect{10, 40, 60, 60});
  a->Show();
  EXPECT_EQ(a->ActiveControl(), first);
  EXPECT_TRUE(first->Focused());
  EXPECT_EQ(a->Header().Color(), TColor{0xE06828});
  // The focus itself is on the field inside; the client panel carries the focused state for as
  // long as its form is active.
  EXPECT_EQ(a->ClientPanel().InternalState() & isFocused, isFocused);
  auto* b = MakeForm<TZnForm>(TRect{400, 10, 700, 210});
  b->Show();
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(a->Header().Color(), TColor{0x808080});
  EXPECT_EQ(a->ClientPanel().InternalState() & isFocused, 0);
  // The inactive form remembers its control, which is how the press below can bring the focus back
  // to it.
  EXPECT_EQ(a->ActiveControl(), first) << "kept while inactive";
  Dump(Desktop(), "forms_two_headers");
  // A press on a panel of the inactive form activates it.
  Click(*first, 5, 5);
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_TRUE(first->Focused());
}

TEST_F(FormTest, FocusGoesThroughTheForm) {
  auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 310, 210});
  TZnPanel* a = Field(*f, TRect{10, 10, 60, 30});
  TZnPanel* b = Field(*f, TRect{10, 40, 60, 60});
  try {
    // The form has not been shown yet, so the call must raise; reaching FAIL means that it did
    // not.
    f->SetFocus();
    FAIL() << "a hidden form";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Невидимое или заблокированное окно не может принять фокус"_cp);
  }
  f->Show();
  b->SetFocus();
  EXPECT_EQ(f->ActiveControl(), b);
  EXPECT_TRUE(b->Focused());
  // A panel that cannot take the focus hands the record on to the next direct child.
  TZnPanel* plain = new TZnPanel();
  plain->SetBounds(100, 10, 140, 30);
  plain->SetParent(f);
  // Clears the recorded control, so the result below comes from the search and not from an earlier
  // focus.
  f->SetFocusedControl(nullptr);
  // Sends the message straight to the panel's window, since the panel lacks opFocusable. It is the
  // last child, so the search wraps round and finds a.
  SendMessage(plain->Handle(), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(f->ActiveControl(), a) << "the next child with a tab stop after it, wrapping";
  // Disabled and enabled again, a focused control that can no longer take the focus is
  // replaced by the next one.
  f->FocusControl(b);
  // Taking the option away does not move the focus by itself in this test; the disable and enable
  // that follow make the form look for another control.
  b->SetOptions(b->Options() & ~opFocusable);
  f->SetEnabled(false);
  f->SetEnabled(true);
  EXPECT_EQ(f->ActiveControl(), a);
  // The focused control that goes leaves no trace.
  delete a;
  EXPECT_NE(f->ActiveControl(), a);
}

// --- Results and the modal loop -------------------------------------------------------------

TEST_F(FormTest, ModalResultsOnANonModalForm) {
  // Stored is the result read back after SetModalResult, and Released tells whether the form has
  // been marked to be freed.
  struct TCase {
    const char* Name;
    int32_t Result;
    bool Refuse;
    int32_t Busy;
    int32_t Stored;
    bool Released;
  };
  // Results 1 and 2 are stored and release the form, while 6 is stored and leaves it open. Apply
  // (20), a refused close and a busy form all read back 0.
  const TCase cases[] = {
      {"apply", 20, false, 0, 0, false},     {"ok", 1, false, 0, 1, true},
      {"cancel", 2, false, 0, 2, true},      {"refused", 1, true, 0, 0, false},
      {"busy", 2, false, 1, 0, false},       {"yes", 6, false, 0, 6, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
    f->Show();
    if (c.Refuse) f->OnCloseQuery = [](TObject*, bool& can) { can = false; };
    for (int32_t i = 0; i < c.Busy; ++i) f->BeginBusy();
    f->SetModalResult(c.Result);
    EXPECT_EQ(f->ModalResult(), c.Stored);
    EXPECT_EQ((f->InternalState() & isReleased) != 0, c.Released);
    // A released form is freed by the Pump below, so deleting it here as well would free it twice.
    // It is still alive up to that Pump, which is why the checks above may read it.
    if (!c.Released) delete f;
    Pump();  // a released form goes now
  }
}

TEST_F(FormTest, ARaisingResultChangeRestoresThePreviousResult) {
  class TRefusing : public TZnSimpleForm {
   public:
    // Called while the result is being changed; an exception from here has to leave the old value
    // in place.
    void ModalResultChanging(int32_t& result) override {
      if (result == 7) throw std::runtime_error("no");
    }
  };
  auto* f = MakeForm<TRefusing>(TRect{10, 10, 110, 90});
  // 6 does not release a form that is not modal, so f stays valid down to the delete.
  f->SetModalResult(6);
  EXPECT_THROW(f->SetModalResult(7), std::runtime_error);
  EXPECT_EQ(f->ModalResult(), 6);
  delete f;
}

TEST_F(FormTest, ShowModalBlocksTheSiblingsForTheRunAndHidesTheForm) {
  auto* other = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  TZnPanel* inside = Field(*other, TRect{5, 5, 20, 20});
  other->Show();
  // This form is blocked along with the other one and then deleted during the run, so the
  // unblocking at the end must cope with a sibling that is gone.
  auto* gone = MakeForm<TZnSimpleForm>(TRect{150, 10, 250, 90});
  gone->Show();
  auto* modal = MakeForm<TZnSimpleForm>(TRect{300, 300, 400, 380});
  int32_t starts = 0;
  int32_t finishes = 0;
  struct TModalLog : TObject {
    int32_t* Starts = nullptr;
    int32_t* Finishes = nullptr;
    // One signal serves both ends of a modal run: a non-zero parameter marks the start and zero
    // the finish.
    void Seen(TObject*, intptr_t param) { ++*(param != 0 ? Starts : Finishes); }
  } modalLog;
  modalLog.Starts = &starts;
  modalLog.Finishes = &finishes;
  Application().ModalSignal().Connect(SignalMethod<&TModalLog::Seen>(&modalLog));
  std::vector<int32_t> during;
  // The actions are added before ShowModal because that call does not return until the run ends;
  // they are carried out inside its loop, in the order they were added.
  Backend().AddIdleAction([&] {
    during = {other->BlockCount(), inside->BlockCount(), modal->BlockCount(), Desktop().BlockCount()};
    // A second ShowModal on the running form returns 0 at once instead of starting a nested loop.
    EXPECT_EQ(modal->ShowModal(), 0) << "a running modal form";
    delete gone;
  });
  Backend().AddIdleAction([&] { modal->SetModalResult(20); });
  Backend().AddIdleAction([&] {
    EXPECT_EQ(modal->ModalResult(), 0) << "Apply never ends the run";
    modal->SetModalResult(7);
  });
  EXPECT_EQ(modal->ShowModal(), 7);
  // The sibling and the panel in it are blocked once; the modal form and the desktop that holds it
  // are not, or input could not reach the form.
  EXPECT_EQ(during, (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(other->BlockCount(), 0);
  EXPECT_EQ(inside->BlockCount(), 0);
  EXPECT_FALSE(modal->Visible()) << "hidden, not freed";
  EXPECT_EQ(modal->FormState() & fsModal, 0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finishes, 1);
  Application().ModalSignal().Disconnect(SignalMethod<&TModalLog::Seen>(&modalLog));
  // The end of the run hides the form without freeing it, so the caller has to delete it.
  delete modal;
}

TEST_F(FormTest, NestedModalFormsKeepTheOuterBlock) {
  auto* sibling = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  sibling->Show();
  auto* outer = MakeForm<TZnSimpleForm>(TRect{200, 200, 300, 280});
  auto* inner = MakeForm<TZnSimpleForm>(TRect{400, 200, 500, 280});
  std::vector<int32_t> nested;
  std::vector<int32_t> afterInner;
  Backend().AddIdleAction([&] {
    // Added just before the inner ShowModal, so it runs in the inner loop, while both forms are
    // modal.
    Backend().AddIdleAction([&] {
      nested = {sibling->BlockCount(), outer->BlockCount()};
      inner->SetModalResult(1);
    });
    EXPECT_EQ(inner->ShowModal(), 1);
    afterInner = {sibling->BlockCount(), outer->BlockCount()};
    outer->SetModalResult(2);
  });
  EXPECT_EQ(outer->ShowModal(), 2);
  // The sibling is blocked once by each run, so 2; the outer form just by the inner run, so 1.
  EXPECT_EQ(nested, (std::vector<int32_t>{2, 1}));
  // The end of the inner run takes back its own block alone: the sibling goes from 2 to 1 and
  // stays blocked for the outer run.
  EXPECT_EQ(afterInner, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(sibling->BlockCount(), 0);
  delete inner;
  delete outer;
}

TEST_F(FormTest, AnErrorInsideTheModalLoopGoesToTheLoopsHookAndTheRunGoesOn) {
  std::vector<std::string> reported;
  // The hook gets the exception as a pointer and throws it again to reach its text.
  MainLoop().SetExceptionHook([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      reported.emplace_back(x.what());
    }
  });
  auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
  Backend().AddIdleAction([] { throw std::runtime_error("in a pass"); });
  // This second action runs only if the loop survived the exception of the first, and without it
  // the run would not end.
  Backend().AddIdleAction([&] { f->SetModalResult(1); });
  EXPECT_TRUE(f->Execute());
  EXPECT_EQ(reported, (std::vector<std::string>{"in a pass"}));
  // The hook refers to a local of this test, so it has to be removed before the test returns.
  MainLoop().SetExceptionHook(nullptr);
  delete f;
}

// The child exits with 0 only if ShowModal returned 2, the cancel result, and the form was hidden.
// It leaves through std::_Exit, which skips destructors and exit handlers.
TEST_F(FormTest, TerminatingTheApplicationEndsAModalRunWithCancel) {
  // The process's loop stays terminated, so the run happens in a child process.
  EXPECT_EXIT(
      {
        auto* f = MakeForm<TZnSimpleForm>(TRect{10, 10, 110, 90});
        Backend().AddIdleAction([] { Application().Terminate(); });
        const int32_t result = f->ShowModal();
        std::_Exit(result == 2 && !f->Visible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- Placement --------------------------------------------------------------------------------

TEST_F(FormTest, PlacementModes) {
  struct TCase {
    const char* Name;
    uint8_t Mode;
    TPoint Mouse;   // in the desktop
    TPoint Start;   // the form's place before
    TPoint Expected;
  };
  // The form is 100 x 80. Screen: (1280 - 100) / 2 = 590 and (984 - 80) / 2 = 452, so the work
  // area counts. Parent: (800 - 100) / 2 = 350 and (600 - 80) / 2 = 260. A form that would cross
  // an edge goes to the other side of its point: 750 - 100 = 650, 560 - 80 = 480, and when fitted
  // 760 - 100 = 660. A mouse outside still gives a place inside the desktop.
  const TCase cases[] = {
      {"screen", poScreenCenter, {0, 0}, {0, 0}, {590, 452}},
      {"parent", poParentCenter, {0, 0}, {0, 0}, {350, 260}},
      {"mouse", poMouse, {100, 120}, {0, 0}, {100, 120}},
      {"mouse near the corner", poMouse, {750, 560}, {0, 0}, {650, 480}},
      {"mouse near the bottom", poMouse, {50, 590}, {0, 0}, {50, 510}},
      {"mouse outside", poMouse, {900, -40}, {0, 0}, {700, 0}},
      {"fitted", poFitted, {0, 0}, {760, 20}, {660, 20}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* f = MakeForm<TZnSimpleForm>(TRect{c.Start.X, c.Start.Y, c.Start.X + 100, c.Start.Y + 80});
    // The pointer is moved and the move handled before Show, so the mouse modes find it in its new
    // place.
    Backend().QueueMouseMove(ScreenOf(Desktop(), c.Mouse.X, c.Mouse.Y));
    Pump();
    f->SetPosition(c.Mode);
    f->Show();
    EXPECT_EQ((TPoint{f->Left(), f->Top()}), c.Expected);
    EXPECT_EQ(f->Width(), 100);
    delete f;
  }
}

TEST_F(FormTest, PlacementBesideAnActionsTargetAndByContentSize) {
  TZnPanel* target = new TZnPanel();
  // The arguments are left, top, width and height, so the panel is 40 x 40 with its middle at
  // (320, 220).
  target->SetBounds(300, 200, 40, 40);
  target->SetParent(&Desktop());
  TZnAction action;
  auto* f = MakeForm<TZnSimpleForm>(TRect{0, 0, 100, 80});
  action.Target = target;
  f->SetPlaceAction(&action);
  EXPECT_EQ(f->PlaceAction(), target) << "an action stands for its target";
  // Setting the place action also switches the position mode; SetPosition is not called.
  EXPECT_EQ(f->Position(), poPlaceAction);
  // A child wider than the form: the content size wins.
  TZnPanel* wide = new TZnPanel();
  wide->SetBounds(0, 0, 150, 20);
  wide->SetParent(f);
  f->Show();
  // The corner is the middle of the target: 300 + 40 / 2 = 320 and 200 + 40 / 2 = 220. The width
  // grows from 100 to the child's 150, while the height stays 80 because the child needs less.
  EXPECT_EQ(f->BoundsRect(), (TRect{320, 220, 470, 300}));
  delete target;
  EXPECT_EQ(f->PlaceAction(), nullptr) << "a freed target is forgotten";
  delete f;
}

// --- Maximizing and stored keys ---------------------------------------------------------------

std::vector<std::string> Names(TObjMaker& maker) {
  // Keys come out in the order of the fixed list below, not in stored order, so callers can
  // compare the whole vector.
  std::vector<std::string> out;
  TObjMaker& node = maker;
  (void)node;
  for (const char* key : {"BoundsRect", "Caption", "Frame", "FrameWidth", "Maximized"})
    if (TComponentSaver::FindValue(maker, key) != nullptr) out.emplace_back(key);
  return out;
}

TEST_F(FormTest, MaximizeAndRestoreAndTheirStoredForm) {
  auto* f = MakeForm<TZnForm>(TRect{30, 40, 330, 240});
  // The text is not changed here, just marked as modified; the saved keys checked below include
  // Caption.
  f->GetCaption()->SetModifyFlags(kTextModified);
  f->Show();
  f->Maximize();
  EXPECT_TRUE(f->Maximized());
  EXPECT_EQ(f->BoundsRect(), (TRect{0, 0, 800, 600}));
  // Maximizing takes the frame away; the raised frame and its width of 2 are kept aside for
  // Restore and for saving.
  EXPECT_EQ(f->Frame(), fsSolid);
  EXPECT_EQ(f->FrameWidth(), 0);
  EXPECT_EQ(f->GetNormalBounds(), (TRect{30, 40, 330, 240}));
  auto maker = TObjMaker::CreateNew();
  f->SaveProps(*maker);
  EXPECT_EQ(Names(*maker), (std::vector<std::string>{"BoundsRect", "Caption", "Frame", "FrameWidth", "Maximized"}));
  // Saved while maximized, yet the stored rectangle is the normal one reduced to its size: 330 -
  // 30 = 300 by 240 - 40 = 200, with the place left out.
  EXPECT_EQ(CellToRect(TComponentSaver::FindValue(*maker, "BoundsRect")), (TRect{0, 0, 300, 200}));
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "FrameWidth")), 2);
  f->Restore();
  EXPECT_EQ(f->BoundsRect(), (TRect{30, 40, 330, 240}));
  EXPECT_EQ(f->Frame(), fsRaised);
  EXPECT_EQ(f->FrameWidth(), 2);

  auto* g = MakeForm<TZnForm>(TRect{50, 60, 150, 160});
  g->Show();
  // The form is already maximized when it loads, so the stored size must go to its normal bounds
  // and not to the bounds on screen.
  g->Maximize();
  g->LoadProps(*maker);
  EXPECT_TRUE(g->Maximized());
  // Worked out as 50 + 300 = 350 and 60 + 200 = 260.
  EXPECT_EQ(g->GetNormalBounds(), (TRect{50, 60, 350, 260})) << "the stored size at the form's own place";
  EXPECT_EQ(g->BoundsRect(), (TRect{0, 0, 800, 600}));
  g->Restore();
  // The frame width comes back as 2 and not as the 0 in use while maximized.
  EXPECT_EQ(g->FrameWidth(), 2);
  delete g;
  delete f;
}

TEST_F(FormTest, AFormStoresCaptionAndLimitsTheLoadedSizeToTheWorkArea) {
  auto* f = MakeForm<TZnForm>(TRect{0, 0, 400, 300});
  f->GetCaption()->SetText("Заказы"_cp);
  f->GetCaption()->SetModifyFlags(kTextModified);
  auto maker = TObjMaker::CreateNew();
  f->SaveProps(*maker);
  // Replaces the size just saved with one larger than the screen in both directions.
  TComponentSaver::StoreValue(*maker, "BoundsRect", RectToCell(TRect{0, 0, 2000, 1500}));
  auto* g = MakeForm<TZnForm>(TRect{0, 0, 400, 300});
  g->LoadProps(*maker);
  EXPECT_EQ(g->GetCaption()->Text(), "Заказы"_cp);
  // The limit is the work area, 1280 x 984, and not the smaller 800 x 600 desktop that the form
  // lies on.
  EXPECT_EQ(g->Width(), 1280);
  EXPECT_EQ(g->Height(), 984);
  delete g;
  delete f;
}

// --- Keys ---------------------------------------------------------------------------------------

TEST_F(FormTest, TabAndArrowsMoveTheFocusInTabOrderUnlessAPanelKeepsThem) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  TZnPanel* a = Field(f->ClientPanel(), TRect{10, 10, 60, 30});
  TZnPanel* group = Field(f->ClientPanel(), TRect{10, 40, 200, 120}, false);
  // Field makes its panel focusable, so that is taken back here. The group then cannot take the
  // focus, but the panel inside it still has its place in the tab order.
  group->SetOptions(group->Options() & ~opFocusable);
  TZnPanel* b = Field(*group, TRect{5, 5, 50, 25});
  TZnPanel* c = Field(f->ClientPanel(), TRect{10, 130, 60, 150});
  f->Show();
  ASSERT_TRUE(a->Focused());
  // The order is a, b, c, with b reached through the group. Tab, Down and Right go forward,
  // Shift+Tab, Up and Left go back, and both ways wrap: Right on c gives a, and Shift+Tab on a
  // gives c.
  const struct {
    uint16_t Key;
    uint8_t Shift;
    TZnPanel* Expected;
  } steps[] = {{VK_TAB, 0, b},     {VK_DOWN, 0, c},   {VK_RIGHT, 0, a}, {VK_TAB, kShiftBit, c},
               {VK_UP, 0, b},      {VK_LEFT, 0, a}};
  for (const auto& s : steps) {
    Key(s.Key, s.Shift);
    EXPECT_TRUE(s.Expected->Focused()) << "key " << s.Key;
  }
  int32_t seen = 0;
  a->OnKeyDown = [&](TControl&, uint16_t& key, TShiftState) {
    if (key == VK_DOWN) ++seen;
  };
  // With this option the arrow goes to the panel's own OnKeyDown instead of moving the focus,
  // hence the one call counted.
  a->SetOptions(a->Options() | opOwnKeys);
  Key(VK_DOWN);
  EXPECT_TRUE(a->Focused()) << "option 0x400000 keeps the key";
  EXPECT_EQ(seen, 1);
  Key(VK_TAB, kCtrlBit);
  EXPECT_TRUE(a->Focused()) << "Ctrl+Tab is no dialog key";
}

TEST_F(FormTest, FormActionsAndKeyPreview) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  TZnPanel* a = Field(f->ClientPanel(), TRect{10, 10, 60, 30});
  int32_t runs = 0;
  auto* action = TZnAction::CreateShortCut(nullptr, "Run", "", ShortCut('R', kCtrlBit), [&](TObject*) { ++runs; });
  f->AddActions({action});
  f->Show();
  ASSERT_TRUE(a->Focused());
  // The focus is on the field and not on the form, so the shortcut has to be found through the
  // form that holds the field.
  Key('R', kCtrlBit);
  EXPECT_EQ(runs, 1) << "the form's shortcut runs while the focus is in the form";

  std::vector<uint16_t> previewed;
  class TPreview : public TZnSimpleForm {
   public:
    std::vector<uint16_t>* Keys = nullptr;
    void KeyDown(uint16_t& key, TShiftState shift) override {
      // The key is recorded before the base handling, which gets it by reference and could change
      // it.
      Keys->push_back(key);
      TZnSimpleForm::KeyDown(key, shift);
    }
  };
  auto* g = MakeForm<TPreview>(TRect{400, 10, 600, 210});
  // Has to be set before a key arrives, because KeyDown uses the pointer without a check.
  g->Keys = &previewed;
  TZnPanel* b = Field(*g, TRect{10, 10, 60, 30});
  g->Show();
  ASSERT_TRUE(b->Focused());
  Key('X');
  EXPECT_TRUE(previewed.empty()) << "no preview without option 2 or 8 or actions";
  // The same key with the focus in the same place now passes the form first; the option is all
  // that changed.
  g->SetFormOptions(foKeyPreview);
  Key('X');
  EXPECT_EQ(previewed, (std::vector<uint16_t>{'X'}));
  delete action;
}

TEST_F(FormTest, EscapeCancelsAModalFormOrOneWithOption8Only) {
  auto* plain = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  plain->Show();
  // The form has no fields, so the focus goes to the form itself and Escape has somewhere to
  // arrive.
  plain->SetFocus();
  Key(VK_ESCAPE);
  EXPECT_EQ(plain->ModalResult(), 0);
  EXPECT_EQ(plain->InternalState() & isReleased, 0);
  plain->SetFormOptions(foEscapeCloses);
  Key(VK_ESCAPE);
  EXPECT_EQ(plain->InternalState() & isReleased, isReleased) << "result 2 closes it";
  // Lets the released form go before the modal part of the test begins.
  Pump();

  auto* modal = MakeForm<TZnForm>(TRect{10, 10, 310, 210});
  // The key is queued from inside the run, so it cannot be handled before the form is modal. No
  // form option is set: being modal is enough for Escape to give 2.
  Backend().AddIdleAction([&] { Backend().QueueKey(VK_ESCAPE); });
  EXPECT_EQ(modal->ShowModal(), 2);
  delete modal;
}

}  // namespace
}  // namespace zn::testing
