// The standard and the main form on the headless screen (1024 x 768, work area 0, 0, 1024,
// 740): full screen and its refitting with the report pages' scale, the stored placement
// with its exact cells, Escape, the minimum tracking size, activation, the desktop
// painter's pixels, and restoring from another thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/platform/Application.h"
#include "controls/platform/PngFile.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "shell/core/ScreenScale.h"
#include "shell/core/ZnMainForm.h"
#include "shell/core/znform.h"

namespace zn::testing {
namespace {

constexpr TRect kScreen{0, 0, 1024, 768};
constexpr TRect kWorkArea{0, 0, 1024, 740};

// Gives each test a known screen, a settings file of its own in the start folder, and a record of
// the widths handed to the scale hook. The form under test is held in form_, so that TearDown
// frees it even when a test stops early.
class MainFormTest : public StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    oldStart_ = GetStartDir();
    RememberStartDir();
    Backend().SetScreen(kScreen, kWorkArea);
    // The hook captures the fixture, so TearDown has to put the former one back before the fixture
    // goes.
    formerHook_ = SetScreenScaleHook([this](int32_t width) { ScaleWidths.push_back(width); });
    // An empty file leaves FullScreen at its default, which is on.
    Settings("");
  }
  void TearDown() override {
    // The form goes first: its destructor writes the placement and needs the window layer and the
    // store still in place.
    delete form_;
    form_ = nullptr;
    SetScreenScaleHook(formerHook_);
    // The file is removed before the configuration is registered again, so that this test's
    // settings do not reach the next one.
    std::remove("zenbar.ini");
    UnregisterAppConfig();
    RegisterAppConfig();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    StoredFormTest::TearDown();
  }

  // The settings of the start folder, read afresh.
  static void Settings(const std::string& ini) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read again.
    std::ofstream("zenbar.ini", std::ios::binary | std::ios::trunc) << ini;
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  static void Windowed() { Settings("[common]\nFullScreen=false\n"); }

  // A new main form as the application's main form, shown.
  TZnMainForm& Start() {
    // Freed before the new form is made, so that the old one's placement is in the store when the
    // new one reads it.
    delete form_;
    form_ = new TZnMainForm();
    Application().SetMainForm(form_);
    form_->Show();
    Pump();
    return *form_;
  }
  // Frees the main form as the program does when its loop ends.
  void Stop() {
    // The destructor stores the placement, which is what the tests look at next.
    delete form_;
    form_ = nullptr;
  }

  // The whole cell, its four byte header included, copied out while the store is open. An empty
  // result means that the value is not there.
  static std::vector<uint8_t> StoredBytes(std::string_view name) {
    TConfigStore store(kMainFormStore);
    PCell cell = store.ReadCell(name);
    if (cell == nullptr) return {};
    return std::vector<uint8_t>(cell, cell + CellGetSize(cell));
  }

  std::vector<int32_t> ScaleWidths;
  TZnMainForm* form_ = nullptr;

 private:
  std::string oldStart_;
  TScreenScaleHook formerHook_;
};

TEST_F(MainFormTest, FullScreenFillsTheWorkAreaAndRefitsOnEachScreenChange) {
  TZnMainForm& form = Start();
  EXPECT_TRUE(form.FullScreen());
  EXPECT_EQ(form.BoundsRect(), kWorkArea);
  EXPECT_EQ(form.BorderStyle(), bsNone);
  ASSERT_NE(Backend().TopLevelState(form.Handle()), nullptr);
  EXPECT_EQ(Backend().TopLevelState(form.Handle())->Bounds, kWorkArea);
  // Exactly one entry: the first show fits the window once.
  EXPECT_EQ(ScaleWidths, std::vector<int32_t>{1024});
  EXPECT_EQ(form.MainPanel().BoundsRect(), (TRect{0, 0, 1024, 740})) << "the panel fills it";

  struct Case {
    const char* what;
    uint32_t msg;
    uintptr_t wParam;
    TRect screen;
    TRect work;
    bool refits;
  };
  const Case cases[] = {
      {"the task bar moves to the top", WM_SETTINGCHANGE, SPI_SETWORKAREA, kScreen, {0, 28, 1024, 768}, true},
      {"another setting changes", WM_SETTINGCHANGE, 0x2A, kScreen, {0, 0, 1024, 700}, false},
      {"the screen grows", WM_DISPLAYCHANGE, 0, {0, 0, 1280, 1024}, {0, 0, 1280, 990}, true},
  };
  // The cases share one form and build on each other. The second shrinks the work area to a height
  // of 700, yet the form keeps the bounds of the first, because the message names another setting.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TRect before = form.BoundsRect();
    // Leaves only the widths this case reports.
    ScaleWidths.clear();
    Backend().SetScreen(c.screen, c.work);
    SendMessage(form.Handle(), c.msg, c.wParam, 0);
    Pump();
    EXPECT_EQ(form.BoundsRect(), c.refits ? c.work : before);
    // Each screen here starts at 0, so its right edge is its width, 1280 in the last case.
    EXPECT_EQ(ScaleWidths, c.refits ? std::vector<int32_t>{c.screen.Right} : std::vector<int32_t>{});
  }
}

TEST_F(MainFormTest, AScreenScaleUpdateWithoutAHookDoesNothingAndANegativeWidthCountsAsZero) {
  UpdateScreenScale(-5);
  EXPECT_EQ(ScaleWidths, std::vector<int32_t>{0});
  // Setting a hook returns the former one, which is put back two lines on. The list still holds
  // just the 0 from the first call, so the 800 reached no one.
  const TScreenScaleHook mine = SetScreenScaleHook(nullptr);
  UpdateScreenScale(800);  // no hook: nothing happens
  SetScreenScaleHook(mine);
  EXPECT_EQ(ScaleWidths, std::vector<int32_t>{0});
}

TEST_F(MainFormTest, WithoutFullScreenAndAStoredPlaceTheSystemPlacesTheWindow) {
  Windowed();
  TZnMainForm& form = Start();
  EXPECT_FALSE(form.FullScreen());
  EXPECT_EQ(form.BorderStyle(), bsSizeable);
  // A default window: three quarters of the work area, an eighth of it in.
  EXPECT_EQ(form.BoundsRect(), (TRect{128, 92, 128 + 768, 92 + 555}));
  EXPECT_TRUE(ScaleWidths.empty()) << "only full screen fits the window";
  SendMessage(form.Handle(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  // The same place with its edges added up: 128 + 768 = 896 and 92 + 555 = 647, where 92 is 740 /
  // 8 rounded down. The work area message came through, but Fit returns at once without full
  // screen.
  EXPECT_EQ(form.BoundsRect(), (TRect{128, 92, 896, 647}));
}

TEST_F(MainFormTest, AMaximisedCloseStoresOnlyMaximizedAndTheNextStartIsMaximisedAgain) {
  Windowed();
  Start().SetWindowState(wsMaximized);
  EXPECT_EQ(form_->BoundsRect(), kWorkArea);
  Stop();
  // Nothing was stored before either, so the value is missing altogether and the next start has
  // only the flag to go by.
  EXPECT_TRUE(StoredBytes(kMainFormBounds).empty()) << "no bounds while maximised";
  EXPECT_EQ(StoredBytes(kMainFormMaximized),
            (std::vector<uint8_t>{0x08, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}));

  TZnMainForm& again = Start();
  EXPECT_EQ(again.WindowState(), wsMaximized);
  EXPECT_EQ(again.BoundsRect(), kWorkArea);
  again.SetWindowState(wsNormal);
  // With no stored rectangle the position stayed at its default, and that is what restoring goes
  // back to.
  EXPECT_EQ(again.BoundsRect(), (TRect{128, 92, 896, 647})) << "restored to the system's place";
}

TEST_F(MainFormTest, ANormalCloseStoresTheExactBoundsCellAndTheNextStartShowsThem) {
  Windowed();
  // SetBounds takes a width and a height while the cell holds edges: right is 10 + 800 = 810 and
  // bottom 20 + 600 = 620.
  Start().SetBounds(10, 20, 800, 600);
  Stop();
  EXPECT_EQ(StoredBytes(kMainFormBounds),
            (std::vector<uint8_t>{0x14, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14, 0x00,
                                  0x00, 0x00, 0x2A, 0x03, 0x00, 0x00, 0x6C, 0x02, 0x00, 0x00}));
  EXPECT_EQ(StoredBytes(kMainFormMaximized),
            (std::vector<uint8_t>{0x08, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}));

  TZnMainForm& again = Start();
  EXPECT_EQ(again.WindowState(), wsNormal);
  EXPECT_EQ(again.BoundsRect(), (TRect{10, 20, 810, 620}));
  EXPECT_EQ(Backend().TopLevelState(again.Handle())->Bounds, (TRect{10, 20, 810, 620}));

  // Maximised from there and closed: the last normal bounds stay in the store.
  again.SetWindowState(wsMaximized);
  Stop();
  // Four header bytes and 16 of data: the cell written by the earlier normal close is still there.
  EXPECT_EQ(StoredBytes(kMainFormBounds).size(), 20u);
  // Index 4 is the first data byte, just after the header.
  EXPECT_EQ(StoredBytes(kMainFormMaximized)[4], 0x01);
  // The form starts maximised, but its normal bounds are the stored ones, since ReadPlacement sets
  // them before it maximises.
  EXPECT_EQ(Start().NormalBounds(), (TRect{10, 20, 810, 620}));
}

TEST_F(MainFormTest, AFormThatNeverShowedStoresNothingAndABadStoredCellIsIgnored) {
  Windowed();
  // Made and freed without a show. The flag is the value to check, because each write of the
  // placement includes it.
  delete new TZnMainForm();
  EXPECT_TRUE(StoredBytes(kMainFormMaximized).empty());

  // The right type but 5 bytes in place of 16, so the size check alone turns it away. The
  // temporary store is gone before the form opens its own.
  TConfigStore(kMainFormStore).WriteCell(kMainFormBounds, CellCreate(CELL_NONE, "short", 5));
  EXPECT_EQ(Start().BoundsRect(), (TRect{128, 92, 896, 647}));
}

TEST_F(MainFormTest, EscapeClosesAStandardFormButNotTheMainForm) {
  TZnMainForm& main = Start();
  auto* std = new TZnStdForm();
  std->SetBounds(0, 0, 300, 200);
  TZnPanel* field = Field(std->GetClientPanel(), TRect{10, 10, 110, 40});
  std->Show();
  Pump();
  // Centred on the whole screen, not the work area: (1024 - 300) / 2 = 362 and (768 - 200) / 2 =
  // 284.
  EXPECT_EQ(std->BoundsRect(), (TRect{362, 284, 662, 484})) << "centred on the screen";
  field->SetFocus();
  Key(VK_ESCAPE, kShiftBit);
  EXPECT_TRUE(std->Visible()) << "Escape with Shift is no close";
  Key(VK_ESCAPE);
  EXPECT_FALSE(std->Visible()) << "the standard form hides";

  // The focus has to come back to the main form, or the key would not be tried on it.
  main.SetFocus();
  Key(VK_ESCAPE);
  EXPECT_TRUE(main.Visible());
  EXPECT_FALSE(Application().Terminated());
  // Escape only hid the form, so the test still has to free it.
  delete std;
}

// A standard form that says when it is freed.
class TProbeForm : public TZnStdForm {
 public:
  explicit TProbeForm(bool& freed) : freed_(freed) {}
  ~TProbeForm() override { freed_ = true; }

 private:
  // Must outlive the form, whose destructor writes to it.
  bool& freed_;
};

TEST_F(MainFormTest, AReleasedFormFreesItselfAndClosingTheMainFormEndsTheLoop) {
  TZnMainForm& main = Start();
  bool freed = false;
  auto* other = new TProbeForm(freed);
  // The handler can replace the action; caFree asks for the form to be freed and not just hidden.
  other->OnClose = [](TZnStdForm&, TCloseAction& action) { action = caFree; };
  other->Show();
  Pump();
  other->Close();
  EXPECT_FALSE(other->Visible());
  EXPECT_FALSE(freed) << "freed from the loop, not inside Close";
  Pump();
  EXPECT_TRUE(freed);

  std::vector<TCloseAction> actions;
  main.OnClose = [&](TZnStdForm&, TCloseAction& action) { actions.push_back(action); };
  main.OnCloseQuery = [](TZnStdForm&, bool& canClose) { canClose = false; };
  PostMessage(main.Handle(), WM_CLOSE);
  Pump();
  // The query is asked before OnClose, so a refusal leaves the list empty.
  EXPECT_TRUE(actions.empty()) << "the query refused";
  EXPECT_FALSE(Application().Terminated());
  main.OnCloseQuery = nullptr;
  PostMessage(main.Handle(), WM_CLOSE);
  Pump();
  // The handler changes nothing here: the main form's action arrives as caFree already.
  EXPECT_EQ(actions, std::vector<TCloseAction>{caFree});
  EXPECT_TRUE(Application().Terminated());
  // For the main form the action ends the loop without freeing the form, so TearDown can still
  // delete it.
  EXPECT_TRUE(IsWindow(main.Handle())) << "the form stays until its owner frees it";
}

TEST_F(MainFormTest, TheMinimumTrackingSizeIsTheClientPanelsFittedSize) {
  auto* form = new TZnStdForm();
  form->SetBounds(0, 0, 500, 400);
  TZnCustomPanel& panel = form->GetClientPanel();
  panel.SetFrameWidth(3);
  panel.Constraints().SetMinWidth(240);
  panel.Constraints().SetMinHeight(130);
  form->Show();
  Pump();
  TMinMaxInfo info;
  // The message carries the address of the structure, and the form fills it in place.
  SendMessage(form->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  const TSize fitted = panel.CalcAutoSize();
  EXPECT_EQ(info.MinTrackWidth, fitted.cx);
  EXPECT_EQ(info.MinTrackHeight, fitted.cy);
  // The minimum of 240 x 130 already covers the frame of 3; the frame is not added on top.
  EXPECT_EQ(fitted, (TSize{240, 130}));
  delete form;
}

TEST_F(MainFormTest, ActivationFollowsTheApplicationAndTellsTheFormManager) {
  int32_t activations = 0;
  int32_t deactivations = 0;
  auto* form = new TZnMainForm();
  // The handlers must be in place before the form is shown, as the first activation comes with the
  // show; Start() would show it too early.
  form->OnActivate = [&](TZnStdForm&) { ++activations; };
  form->OnDeactivate = [&](TZnStdForm&) { ++deactivations; };
  // Hands the form to the fixture, which frees it in TearDown.
  form_ = form;
  Application().SetMainForm(form);
  form->Show();
  EXPECT_EQ(activations, 1) << "showing activates";
  Application().SetActive(true);
  EXPECT_EQ(activations, 1) << "already active";
  Application().SetActive(false);
  EXPECT_EQ(deactivations, 1);
  // The form's Deactivated and Activated pass the state on to the manager, which is checked after
  // each change.
  EXPECT_FALSE(FormManager()->ApplicationActive());
  Application().SetActive(true);
  EXPECT_EQ(activations, 2);
  EXPECT_TRUE(FormManager()->ApplicationActive());
}

TEST_F(MainFormTest, ARestoreRequestFromAnotherThreadBringsTheMinimisedWindowBack) {
  Windowed();
  TZnMainForm& form = Start();
  form.SetBounds(10, 20, 800, 600);
  form.SetWindowState(wsMaximized);
  // Minimised from the maximised state, so that restoring has to tell that state from the normal
  // one.
  form.SetWindowState(wsMinimized);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  EXPECT_FALSE(form.Active());
  const TWindowHandle window = form.Handle();
  // Forms belong to the main thread, so the other thread gets only the window handle and only
  // posts. The join makes sure that the message is queued before Pump runs.
  std::thread([window] { PostMessage(window, CM_RESTOREANDRAISE); }).join();
  Pump();
  EXPECT_EQ(form.WindowState(), wsMaximized) << "back to the state before";
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
  EXPECT_TRUE(form.Active());
  // The normal bounds come through both state changes untouched.
  EXPECT_EQ(form.NormalBounds(), (TRect{10, 20, 810, 620}));
}

TEST_F(MainFormTest, ThePainterPaintsTheWholeInnerRectangleAndCanBeSetOnce) {
  auto painter = std::make_unique<TDesktopPainterImage>();
  // With both colours equal, each pixel has a single expected value.
  painter->SetColor1(0x00302010);
  painter->SetColor2(0x00302010);
  TZnMainForm& form = Start();
  form.SetDesktopPainter(painter.get());
  EXPECT_EQ(form.DesktopPainter(), painter.get());
  Pump();
  TMainPanel& panel = form.MainPanel();
  const TPixelSurface shot = Backend().Snapshot(panel.Handle());
  if (const char* folder = std::getenv("ZN_GUI_DUMP"); folder != nullptr && *folder != 0)
    SavePng(shot, std::string(folder) + "/main-panel.png");
  const TRect inner = panel.GetInnerRect();
  ASSERT_EQ(inner, (TRect{0, 0, 1024, 740}));
  // Counts the wrong pixels of 1024 x 740 and checks once, so that a failure gives one message and
  // not one for each pixel.
  int32_t wrong = 0;
  for (int32_t y = inner.Top; y < inner.Bottom; ++y) {
    const uint8_t* row = shot.Row(y);
    for (int32_t x = inner.Left; x < inner.Right; ++x) {
      const uint8_t* p = row + x * 4;  // blue, green, red, alpha
      // The colour value has red in its lowest byte, so 0x00302010 is red 0x10, green 0x20 and
      // blue 0x30, while the row stores blue first.
      if (p[2] != 0x10 || p[1] != 0x20 || p[0] != 0x30) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);

  // A change of the painter repaints the panel.
  painter->SetColor1(0x000000FF);
  painter->SetColor2(0x000000FF);
  Pump();
  // A pixel in the middle of the panel, at offset 2, its red byte; 0x000000FF is pure red. No one
  // called Invalidate here: the change signal did it.
  EXPECT_EQ(Backend().Snapshot(panel.Handle()).Row(300)[512 * 4 + 2], 0xFF);

  TDesktopPainterImage second;
  try {
    // Must throw before anything is connected, as the checks below expect the first painter to be
    // still in place.
    panel.SetPainter(&second);
    ADD_FAILURE() << "a second painter was taken";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "FPainter нельзя переназначить"_cp);
  }
  EXPECT_EQ(panel.Painter(), painter.get());
  // The test for nil comes ahead of the one for a painter already set, so this returns without an
  // error.
  panel.SetPainter(nullptr);
  EXPECT_EQ(panel.Painter(), painter.get()) << "nil changes nothing";

  // The painter goes first: the panel forgets it and paints its own background.
  painter.reset();
  // Freeing the painter frees its signal, whose free notification makes the panel clear both
  // pointers.
  EXPECT_EQ(panel.Painter(), nullptr);
  // Paints once more with no painter, which takes the path through the base class.
  panel.Invalidate();
  Pump();
}

TEST_F(MainFormTest, TheFocusOfTheMainWindowGoesToTheLastActiveFormsControl) {
  TZnMainForm& main = Start();
  auto* older = MakeForm<TZnForm>(TRect{10, 10, 310, 210}, &main.MainPanel());
  TZnPanel* olderField = Field(*older, TRect{10, 10, 110, 40});
  auto* newer = MakeForm<TZnForm>(TRect{400, 10, 700, 210}, &main.MainPanel());
  TZnPanel* newerField = Field(*newer, TRect{10, 10, 110, 40});
  older->Show();
  newer->Show();
  Pump();
  older->SetActiveControl(olderField, true);
  newer->SetActiveControl(newerField, true);
  // The form shown and activated last must be first in the manager's list, or the checks below
  // would prove nothing.
  ASSERT_EQ(FormManager()->GetForm(0), newer);
  main.SetFocus();
  // Sent directly, so the handler runs whether or not SetFocus above led to the message.
  SendMessage(main.Handle(), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(TWinControl::FocusedControl(), newerField);

  // A most recent form whose control cannot take the focus offers itself, then the next.
  newerField->SetEnabled(false);
  // With its control disabled and itself hidden, the newer form fails both tests in
  // FocusManagedForm, and the search moves on to the older one.
  newer->Hide();
  SendMessage(main.Handle(), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(TWinControl::FocusedControl(), olderField);
  // Both forms lie on the main form's panel, so they are freed before TearDown deletes the main
  // form.
  delete newer;
  delete older;
}

}  // namespace
}  // namespace zn::testing
