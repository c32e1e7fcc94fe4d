// The login's client half: the actions, the login loop, the desktop choice and the
// leftovers of an update, in a client application on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/lists/ZnAction.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Application.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

// Client() builds the application but does not run the login: the logout action is still disabled,
// and the answer can be queued afterwards, because the dialog only comes up in Pump().
TEST_F(LoginTest, TheActionsCarryTheirTextsAndGoOnTheSessionsToolBarExitFirst) {
  Choose = AnyDesktop;
  TLoginClient& client = Client();
  TZnAction& logout = client.LogoutAction();
  TZnAction& exit = client.ExitAction();
  EXPECT_EQ(logout.Caption(), "Завершить сеанс"_cp);
  EXPECT_EQ(logout.Hint(), "Завершение текущего сеанса и переход в режим авторизации"_cp);
  EXPECT_EQ(logout.ImageName(), "logout");
  EXPECT_EQ(logout.Category(), "Системные"_cp);
  EXPECT_EQ(logout.GetShortCut(), scNone);
  EXPECT_EQ(exit.Caption(), "Выйти из приложения"_cp);
  EXPECT_EQ(exit.Hint(), "Завершение работы приложения"_cp);
  EXPECT_EQ(exit.ImageName(), "exit");
  // The 4 is the Ctrl modifier, as the text form on the next line confirms.
  EXPECT_EQ(exit.GetShortCut(), ShortCut('Q', 4));
  EXPECT_EQ(ShortCutToText(exit.GetShortCut()), "Ctrl+Q");
  EXPECT_FALSE(logout.Enabled());

  AnswerUser("user");
  Pump();
  ASSERT_NE(App().GetSession(), nullptr);
  EXPECT_TRUE(logout.Enabled());
  TToolList& tools = App().GetSession()->ToolbarManager().Tools();
  // -1 means not found. Both positions must be asserted before they are compared, since a missing
  // exit tool at -1 would otherwise count as standing before logout.
  int32_t exitAt = -1, logoutAt = -1;
  for (int32_t i = 0; i < tools.Count(); ++i) {
    // A tool's identity ends with the name of its action.
    const std::string& guid = tools.Item(i)->Guid();
    if (guid.ends_with("A78683558")) exitAt = i;
    if (guid.ends_with("A5026086")) logoutAt = i;
  }
  ASSERT_GE(exitAt, 0);
  ASSERT_GE(logoutAt, 0);
  EXPECT_LT(exitAt, logoutAt);
}

TEST_F(LoginTest, CancelEndsTheApplicationWithoutAQuestion) {
  // An empty answer is a cancelled dialog. It is not retried, so one dialog is counted and the
  // application terminates without a prompt.
  Answer(std::nullopt);
  App();
  Pump();
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(App().Terminating());
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(App().GetSession(), nullptr);
}

TEST_F(LoginTest, TheDesignerInAnyCaseStartsLocallyWithoutDesktopChoice) {
  for (const char* name : {"Designer", "DESIGNER", "designer"}) {
    SCOPED_TRACE(name);
    Restart();
    // The data starter can outlive Restart(). Stopping it makes the mode, user kind and options
    // checked below come from this round's login.
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
    AnswerUser(name);
    App();
    Pump();
    ASSERT_NE(App().GetSession(), nullptr);
    EXPECT_EQ(App().GetSession()->LoginInfo.UserKind, kLoginKindDesigner);
    EXPECT_TRUE(App().IsLocal());
    EXPECT_FALSE(App().GetTransport()->IsConnected());
    EXPECT_EQ(DataStarter()->Mode(), dsmLocal);
    EXPECT_EQ(DataStarter()->UserKind(), kDesignerUserKind);
    EXPECT_EQ(DataStarter()->Options(), 3);
    // Choose is left unset, which would abort a desktop choice, so the live session also shows
    // that none was made.
    EXPECT_TRUE(choices_.empty());
    EXPECT_EQ(dialogs_, 1);
  }
}

TEST_F(LoginTest, AUserLogsInLocallyAndAWrongPasswordShowsTheDialogAgain) {
  Choose = AnyDesktop;
  // Answers are used in the order they are queued: the first attempt fails with one error notice,
  // the second dialog takes the correct login.
  AnswerUser("user", "wrong");
  AnswerUser("user");
  App();
  Pump();
  EXPECT_EQ(ErrorNotices(), std::vector<std::string>{"Ошибка авторизации"_cp});
  EXPECT_EQ(dialogs_, 2);
  ASSERT_NE(App().GetSession(), nullptr);
  EXPECT_EQ(App().GetSession()->LoginInfo.UserName, "user");
  EXPECT_EQ(App().GetSession()->LoginInfo.UserKind, kLoginKindUser);
  EXPECT_EQ(DataStarter()->Mode(), dsmLocal);
  EXPECT_EQ(DataStarter()->UserKind(), 3);
  EXPECT_EQ(DataStarter()->Options(), 2);
  // No desktop in the user's list and no "Desktop" setting: every desktop is offered.
  ASSERT_EQ(choices_.size(), 1u);
  EXPECT_FALSE(choices_[0].has_value());
  EXPECT_EQ(Client().LastInfo().Password, "");
}

TEST_F(LoginTest, ALogoutBringsTheDialogBackAfterTheLoopAndAConfirmedExitDoesNot) {
  Choose = AnyDesktop;
  AnswerUser("user");
  App();
  Pump();
  ASSERT_NE(App().GetSession(), nullptr);
  ASSERT_TRUE(Client().LogoutAction().Execute());
  // The session ends on the posted message, the dialog comes after that.
  EXPECT_NE(App().GetSession(), nullptr);
  EXPECT_EQ(dialogs_, 1);
  // The answer must be queued before Pump(), which handles the posted logout and then runs the
  // next dialog in the same call.
  AnswerUser("user");
  Pump();
  EXPECT_EQ(dialogs_, 2);
  ASSERT_NE(App().GetSession(), nullptr);

  // The exit asks; No keeps everything, Yes ends the application and no dialog follows.
  ScriptPromptAnswers({false});
  // Execute() returns true for either reply: it tells that the action ran, not that the user
  // agreed. Only Terminating() shows the reply.
  EXPECT_TRUE(Client().ExitAction().Execute());
  EXPECT_FALSE(App().Terminating());
  ScriptPromptAnswers({true});
  EXPECT_TRUE(Client().ExitAction().Execute());
  EXPECT_TRUE(App().Terminating());
  const std::vector<TShownPrompt> asked = Questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Caption, "Выход из приложения"_cp);
  EXPECT_EQ(asked[0].Text, "Вы уверены ?"_cp);
  // Ending the session would normally bring the login dialog back. With the application
  // terminating, the count stays at the two dialogs already shown.
  App().EndSession();
  Pump();
  EXPECT_EQ(dialogs_, 2);
}

TEST_F(LoginTest, ClosingTheMainWindowAsksFirst) {
  // The queued cancel is never used, because the loop is not pumped. Terminating() therefore
  // changes only through the closing question.
  Answer(std::nullopt);
  TClientApplication& app = App();
  ScriptPromptAnswers({false, true});
  TCloseAction action = caHide;
  app.MainFormClose(action);
  EXPECT_EQ(action, caNone);
  EXPECT_FALSE(app.Terminating());
  // MainFormClose changes the action in place: No turns it into caNone, Yes leaves what was
  // passed. It has to be set to caHide again before the second call.
  action = caHide;
  app.MainFormClose(action);
  EXPECT_EQ(action, caHide);
  EXPECT_TRUE(app.Terminating());
}

// The desktops of the user's list, the "Desktop" setting, or the choice of all.
TEST_F(LoginTest, TheDesktopIsTheUsersOnlyOneTheChosenOneOrTheSettingsCaption) {
  Choose = AnyDesktop;
  AnswerUser("user");
  App();
  Pump();
  ASSERT_NE(App().GetSession(), nullptr);
  const TGUID first = NewDesktop("Рабочий стол 1"_cp);
  const TGUID second = NewDesktop("Рабочий стол 2"_cp);
  const TGUID third = NewDesktop("Рабочий стол 3"_cp);
  NewDesktop("Конструктор"_cp, ftConstructDesktop);
  TLoginClient& client = Client();
  TClientSession& session = *App().GetSession();

  // A list with one desktop opens it without asking, so choices_ still holds just the entry from
  // the login.
  client.ChooseDesktop(GUIDToHex(second));
  ASSERT_NE(session.DesktopAddr(), nullptr);
  EXPECT_EQ(session.DesktopAddr()->GUID, second);
  EXPECT_EQ(choices_.size(), 1u);

  // Picking the last of the limit makes the result differ from the first listed desktop, which
  // proves that the callback's answer is used.
  Choose = [&](const std::optional<std::vector<TGUID>>& limit) {
    EXPECT_TRUE(limit.has_value());
    return std::make_unique<TOMFormAddr>(30, limit->back());
  };
  client.ChooseDesktop(GUIDToHex(first) + ", " + GUIDToHex(third));
  ASSERT_EQ(choices_.size(), 2u);
  EXPECT_EQ(*choices_[1], (std::vector<TGUID>{first, third}));
  EXPECT_EQ(session.DesktopAddr()->GUID, third);

  // With an empty user's list the setting decides. Its caption matches whatever the case: "рабочий
  // СТОЛ 2" finds "Рабочий стол 2".
  WriteSettings(std::string(LoginSettings) + "Desktop=рабочий СТОЛ 2\n");
  client.ChooseDesktop("");
  EXPECT_EQ(session.DesktopAddr()->GUID, second);

  WriteSettings(std::string(LoginSettings) + "Desktop=X\n");
  EXPECT_EQ(test::ErrorOf([&] { client.ChooseDesktop(""); }), "Рабочий стол \"X\" не найден"_cp);
  // A well-formed identifier that belongs to no desktop raises a message naming it. The shortened
  // text further down is no identifier at all and ends in EAbort instead.
  TGUID unknown{};
  unknown.D4[7] = 0xAB;
  EXPECT_EQ(test::ErrorOf([&] { client.ChooseDesktop(GUIDToHex(unknown)); }),
            "Рабочий стол c UID="_cp + GUIDToHex(unknown) + " не найден"_cp);
  EXPECT_THROW(client.ChooseDesktop(GUIDToHex(third).substr(2)), EAbort);

  // Without the "Desktop" line an empty list leads to the choice among all desktops, recorded as
  // an empty limit. An unset Choose then acts as a cancelled choice.
  WriteSettings(LoginSettings);
  Choose = nullptr;
  EXPECT_THROW(client.ChooseDesktop(""), EAbort);
  EXPECT_FALSE(choices_.back().has_value());
}

// A desktop that is not found ends the session the login started; the dialog comes back.
TEST_F(LoginTest, AFailedDesktopChoiceEndsTheSessionAndTheDialogComesBack) {
  // Choose stays unset, so the login succeeds and the desktop choice aborts. The second answer
  // cancels the returning dialog, which ends the application; the abort itself shows no error.
  AnswerUser("user");
  Answer(std::nullopt);
  App();
  Pump();
  EXPECT_EQ(dialogs_, 2);
  EXPECT_EQ(App().GetSession(), nullptr);
  EXPECT_TRUE(App().Terminating());
  EXPECT_TRUE(ErrorNotices().empty());
}

TEST_F(LoginTest, LeftoverUpdatersAreDeletedWhenThePluginIsMade) {
  for (const char* name : {"updater.$$$", "updater_3.$$$", "myupdater.txt"})
    zn::test::WriteBytes(name, {1, 2});
  // The files are written before App() because the cleanup happens while the application is built,
  // with no Pump() needed. "myupdater.txt" shows that merely containing "updater" does not get a
  // file deleted.
  Answer(std::nullopt);
  App();
  EXPECT_FALSE(FileExists("updater.$$$"));
  EXPECT_FALSE(FileExists("updater_3.$$$"));
  EXPECT_TRUE(FileExists("myupdater.txt"));
}

}  // namespace
}  // namespace zn::testing
