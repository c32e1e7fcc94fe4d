// The login dialog and the desktop choice as a user meets them: run modally over the main
// window of a client application, looked at while they show, and answered through their
// buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/SystemValues.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "controls/platform/PngFile.h"
#include "controls/platform/tests/PixelCheck.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "shell/core/ZnMainForm.h"
#include "shell/plugins/LoginDialogs.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

class LoginDialogTest : public LoginTest {
 protected:
  // Runs the dialog modally; while it shows, look runs once and answers it.
  template <typename T>
  bool RunModal(T& dialog, const std::function<void(T&)>& look) {
    AttachToMainForm(dialog);
    dialog.FitHeightToContent();
    Backend().AddIdleAction([&dialog, look] {
      if (!dialog.IsModal()) {
        ADD_FAILURE() << "the dialog does not show";
        return;
      }
      look(dialog);
    });
    return dialog.Execute();
  }
};

TEST_F(LoginDialogTest, TheFocusIsInThePasswordWhichShowsDotsAndTheButtonsShowTheirPictures) {
  StartLogin = false;
  App();
  TLoginDialog dialog;
  bool ok = RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
    EXPECT_EQ(d.ActiveControl(), &d.PasswordEdit());
    for (TZnCustomPanel* p : {static_cast<TZnCustomPanel*>(&d.ServerCombo()),
                              static_cast<TZnCustomPanel*>(&d.NameCombo()),
                              static_cast<TZnCustomPanel*>(&d.PasswordEdit()),
                              static_cast<TZnCustomPanel*>(&d.UserButton()),
                              static_cast<TZnCustomPanel*>(&d.DesignerButton()),
                              static_cast<TZnCustomPanel*>(&d.Banner())})
      EXPECT_TRUE(p->Visible());
    EXPECT_EQ(d.UserButton().Width(), 25);
    EXPECT_EQ(d.UserButton().Height(), 25);
    EXPECT_EQ(d.UserButton().Image().ImageName(), "user");
    EXPECT_EQ(d.DesignerButton().Image().ImageName(), "designer");
    EXPECT_EQ(d.Banner().Image().ImageName(), "ext\\login");
    EXPECT_EQ(d.PasswordEdit().Text().PasswordChar, static_cast<char>(108));
    d.SetModalResult(mrCancel);
  });
  EXPECT_FALSE(ok);
}

// The dialog centred in the work area over the main window, as the screen shows it while
// the dialog waits for input: the desktop around it in the painter's colour. The main
// window must be shown for that (the login runs when it is): a dialog over a main window
// that never showed is on no screen, and its pixels are black.
TEST_F(LoginDialogTest, TheDialogShowsCentredInTheWorkAreaOverThePaintersColour) {
  App();
  // The pictures come from the store's image set, which the record of prompts puts aside.
  prompts_.reset();
  TPixelSurface screen;
  TRect bounds{0, 0, 0, 0};
  TRect banner{0, 0, 0, 0};
  bool shown = false, passwordFocused = false;
  Client().RunDialog = [&](TLoginInfoRec&) {
    TLoginDialog dialog;
    return RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
      shown = true;
      bounds = d.GetScreenBounds();
      banner = d.Banner().GetScreenBounds();
      passwordFocused = d.ActiveControl() == &d.PasswordEdit() && d.PasswordEdit().Focused();
      screen = Backend().ScreenSnapshot();
      d.SetModalResult(mrCancel);
    });
  };
  Pump();
  ASSERT_TRUE(shown);
  // To look at: ZN_GUI_DUMP names the folder.
  if (const char* folder = std::getenv("ZN_GUI_DUMP"); folder != nullptr && *folder != 0)
    SavePng(screen, std::string(folder) + "/login-dialog.png");
  const int32_t width = bounds.Right - bounds.Left, height = bounds.Bottom - bounds.Top;
  EXPECT_EQ(bounds.Left, (1280 - width) / 2);
  EXPECT_EQ(bounds.Top, (984 - height) / 2);
  ASSERT_EQ(screen.Width, 1280);
  ASSERT_EQ(screen.Height, 1024);
  // The main panel's painter drawn alone over the panel's rectangle.
  TMainPanel& main = App().MainForm()->MainPanel();
  ASSERT_NE(main.Painter(), nullptr);
  const TRect panel = main.GetScreenBounds();
  EXPECT_EQ(panel, (TRect{0, 0, 1280, 984}));
  TPixelSurface painted = MakeSurface(panel.Right - panel.Left, panel.Bottom - panel.Top);
  {
    TCanvas canvas(painted);
    main.Painter()->Paint(canvas, TRect{0, 0, painted.Width, painted.Height});
  }
  for (const TPoint p : {TPoint{5, 5}, TPoint{bounds.Left - 20, bounds.Top + 10},
                         TPoint{bounds.Right + 20, bounds.Bottom - 10}, TPoint{1270, 970}}) {
    SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
    EXPECT_EQ(PixelAt(screen, p.X, p.Y), PixelAt(painted, p.X, p.Y));
  }
  // The dialog itself is drawn: its banner picture is not the desktop behind it.
  const TPoint middle{(banner.Left + banner.Right) / 2, (banner.Top + banner.Bottom) / 2};
  EXPECT_NE(PixelAt(screen, middle.X, middle.Y), PixelAt(painted, middle.X, middle.Y));
  EXPECT_TRUE(passwordFocused);
}

// The modal dialog of the class showing over the main window, nil when none does.
template <typename T>
T* ShownDialog(TWinControl& main) {
  for (int32_t i = 0; i < main.ControlCount(); ++i)
    if (auto* dialog = dynamic_cast<T*>(main.Controls(i)); dialog != nullptr && dialog->IsModal())
      return dialog;
  return nullptr;
}

// What a new user meets on a fresh store, with the real dialogs: "Пользователь" opens the
// session's desktop frame with the exit and logout tools and over it the empty desktop
// choice; its Cancel ends the session and the login dialog comes back, whose Cancel ends
// the application.
TEST_F(LoginDialogTest, TheUserButtonOpensTheEmptyChoiceWhoseCancelBringsTheLoginBack) {
  RealDialogs = true;
  App();
  prompts_.reset();
  TWinControl& main = *App().MainForm();
  std::vector<std::string> steps;
  TPixelSurface choiceScreen;
  // Each step waits (a bounded number of turns) for its dialog, then acts on it.
  std::function<void(int32_t, int32_t)> step = [&](int32_t n, int32_t turns) {
    auto again = [&, n, turns] { Backend().AddIdleAction([&, n, turns] { step(n, turns + 1); }); };
    if (turns > 200) {
      ADD_FAILURE() << "step " << n << " found no dialog";
      return;
    }
    if (n == 0 || n == 2) {
      TLoginDialog* login = ShownDialog<TLoginDialog>(main);
      if (login == nullptr) return again();
      steps.push_back("login");
      if (n == 0) {
        Backend().QueueClick(ScreenOf(login->UserButton(), 12, 12), 0, 0);
        Backend().AddIdleAction([&] { step(1, 0); });
      } else {
        Backend().QueueClick(ScreenOf(login->CancelButton(), 20, 10), 0, 0);
      }
      return;
    }
    TSelectDesktopDialog* choice = ShownDialog<TSelectDesktopDialog>(main);
    if (choice == nullptr) return again();
    steps.push_back("choice");
    EXPECT_TRUE(choice->Addresses().empty());
    EXPECT_FALSE(choice->OkAction().Enabled());
    EXPECT_NE(App().GetSession(), nullptr);
    choiceScreen = Backend().ScreenSnapshot();
    Backend().QueueClick(ScreenOf(choice->CancelButton(), 20, 10), 0, 0);
    Backend().AddIdleAction([&] { step(2, 0); });
  };
  Backend().AddIdleAction([&] { step(0, 0); });
  Pump();
  if (const char* folder = std::getenv("ZN_GUI_DUMP"); folder != nullptr && *folder != 0)
    SavePng(choiceScreen, std::string(folder) + "/desktop-choice.png");
  EXPECT_EQ(steps, (std::vector<std::string>{"login", "choice", "login"}));
  EXPECT_TRUE(App().Terminating());
  EXPECT_EQ(App().GetSession(), nullptr);
}

// Pressing the buttons logs in as "user" (the password emptied) or "designer" at once.
TEST_F(LoginDialogTest, TheUserAndDesignerLoginsFillTheNameAndPressOk) {
  StartLogin = false;
  App();
  for (bool user : {true, false}) {
    SCOPED_TRACE(user);
    TLoginDialog dialog;
    const bool ok = RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
      d.PasswordEdit().Text().SetText("secret");
      // Queued only: the modal loop takes the press on its next turn, as a user's.
      TZnButton& button = user ? d.UserButton() : d.DesignerButton();
      Backend().QueueClick(ScreenOf(button, 12, 12), 0, 0);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialog.Info().User, user ? "user" : "designer");
    EXPECT_EQ(dialog.Info().Password, user ? "" : "secret");
  }
}

// The settings hide the buttons and rows; the dialog's height follows what shows.
TEST_F(LoginDialogTest, TheSettingsHideRowsAndButtonsAndTheHeightShrinks) {
  StartLogin = false;
  App();
  int32_t fullHeight = 0;
  {
    TLoginDialog dialog;
    RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
      fullHeight = d.Height();
      d.SetModalResult(mrCancel);
    });
  }
  WriteSettings(std::string(LoginSettings) + "ShowUserButtons=0\nHideServerInput=1\n");
  TLoginDialog dialog;
  RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
    EXPECT_FALSE(d.UserButton().Visible());
    EXPECT_FALSE(d.DesignerButton().Visible());
    EXPECT_FALSE(d.ServerCombo().Visible());
    EXPECT_TRUE(d.NameCombo().Visible());
    EXPECT_LT(d.Height(), fullHeight);
    EXPECT_GE(fullHeight - d.Height(), d.ServerCombo().Height());
    d.SetModalResult(mrCancel);
  });
}

// The server history keeps a name once whatever its case, and never the password.
TEST_F(LoginDialogTest, TheHistoriesKeepEachServerOnceAndNoPassword) {
  StartLogin = false;
  App();
  for (const char* server : {"Srv", "srv", "other"}) {
    TLoginDialog dialog;
    RunModal<TLoginDialog>(dialog, [&](TLoginDialog& d) {
      d.ServerCombo().Text().SetText(server);
      d.NameCombo().Text().SetText("ivan");
      d.PasswordEdit().Text().SetText("secret-word");
      d.OkAction().Execute();
    });
    EXPECT_EQ(dialog.Info().Server, server);
    EXPECT_EQ(dialog.Info().Password, "secret-word");
  }
  TConfigStore store(kLoginDialogStore);
  EXPECT_EQ(CellToStr(store.ReadCell("ServerComboList")), "Srv\r\nother\r\n");
  EXPECT_EQ(CellToStr(store.ReadCell("ServerCombo")), "other");
  EXPECT_EQ(CellToStr(store.ReadCell("NameComboList")), "ivan\r\n");
  const std::vector<uint8_t> registry = test::FileBytes("zn.znr");
  const std::string bytes(registry.begin(), registry.end());
  EXPECT_EQ(bytes.find("secret-word"), std::string::npos);
  // The next dialog shows the history.
  TLoginDialog next;
  RunModal<TLoginDialog>(next, [&](TLoginDialog& d) {
    EXPECT_EQ(d.ServerCombo().Text().Text(), "other");
    std::vector<std::string> items;
    d.ServerCombo().GetStrings(items);
    EXPECT_EQ(items, (std::vector<std::string>{"Srv", "other"}));
    d.SetModalResult(mrCancel);
  });
}

// Without desktop forms the choice is empty and OK stays disabled; with some it lists
// those of the limit in form order and keeps the chosen one for the next time.
TEST_F(LoginDialogTest, TheDesktopChoiceListsTheDesktopsAndKeepsTheChosenOne) {
  Choose = AnyDesktop;
  AnswerUser("user");
  App();
  Pump();
  ASSERT_NE(App().GetSession(), nullptr);
  {
    TSelectDesktopDialog empty;
    const bool ok = RunModal<TSelectDesktopDialog>(empty, [&](TSelectDesktopDialog& d) {
      EXPECT_EQ(d.GetCaption()->Text(), "Выбор рабочего стола"_cp);
      EXPECT_TRUE(d.Addresses().empty());
      EXPECT_FALSE(d.OkAction().Enabled());
      d.SetModalResult(mrCancel);
    });
    EXPECT_FALSE(ok);
  }
  const TGUID first = NewDesktop("Рабочий стол 1"_cp);
  NewDesktop("Рабочий стол 2"_cp);
  const TGUID third = NewDesktop("Рабочий стол 3"_cp);
  NewDesktop("Рабочий стол 4"_cp);
  {
    TSelectDesktopDialog dialog(std::vector<TGUID>{third, first});
    const bool ok = RunModal<TSelectDesktopDialog>(dialog, [&](TSelectDesktopDialog& d) {
      ASSERT_EQ(d.Addresses().size(), 2u);
      EXPECT_EQ(d.Addresses()[0]->GUID, first);
      EXPECT_EQ(d.Addresses()[1]->GUID, third);
      d.List().SetSelected(d.List().Items().GetItem(1));
      EXPECT_TRUE(d.OkAction().Enabled());
      d.OkAction().Execute();
    });
    EXPECT_TRUE(ok);
    ASSERT_NE(dialog.Selected(), nullptr);
    EXPECT_EQ(dialog.Selected()->GUID, third);
  }
  TSelectDesktopDialog again;
  RunModal<TSelectDesktopDialog>(again, [&](TSelectDesktopDialog& d) {
    EXPECT_EQ(d.Addresses().size(), 4u);
    ASSERT_NE(d.Selected(), nullptr);
    EXPECT_EQ(d.Selected()->GUID, third);
    d.SetModalResult(mrCancel);
  });
}

}  // namespace
}  // namespace zn::testing
