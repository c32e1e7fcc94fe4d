// The automatic login of the settings: what stops it before any attempt, what a failed
// attempt shows, and its splash over the main window on the injected clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/platform/Windows.h"
#include "foundation/platform/Cp1251.h"
#include "shell/plugins/LoginDialogs.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

class AutoLoginTest : public LoginTest {
 protected:
  // The texts of every prompt shown, whatever its kind.
  static std::vector<std::string> PromptTexts() {
    std::vector<std::string> texts;
    for (const TShownPrompt& p : ShownPrompts()) texts.push_back(p.Text);
    return texts;
  }
};

TEST_F(AutoLoginTest, MissingSettingsAndFailedAttemptsEndAsTheyShould) {
  const std::string deadServer = AddressWithoutListener();
  struct Case {
    const char* what;
    std::string settings;
    std::vector<std::string> prompts;  // shown by the application
    std::vector<std::string> loginErrors;  // "caption|text" of the login's error message
    bool terminates;
  };
  const Case cases[] = {
      {"no user", "AutoLogin=1\nLocalLogin=1\n", {"Не указан пользователь"_cp}, {}, false},
      {"no server", "AutoLogin=1\nUser=admin\n", {"Не указан сервер"_cp}, {}, false},
      {"network failure", "AutoLogin=1\nUser=admin\nServer=" + deadServer + "\n", {},
       {"Вход в систему|Connect\rСервер по указанному адресу не доступен (10061)"_cp}, true},
      {"local failure", "AutoLogin=1\nLocalLogin=1\nUser=user\nPassword=wrong\n", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    WriteSettings("[Login]\n" + c.settings);
    App();
    Pump();
    EXPECT_EQ(dialogs_, 0) << "the automatic login shows no dialog";
    EXPECT_EQ(PromptTexts(), c.prompts);
    EXPECT_EQ(loginErrors_, c.loginErrors);
    EXPECT_EQ(App().GetSession(), nullptr);
    EXPECT_EQ(App().Terminating(), c.terminates);
    EXPECT_FALSE(Client().LoginRunning());
  }
}

// The splash comes up with the login and stays over the desktop it opened: each of the
// first 19 ticks of its 100 ms timer puts it on top again, the 20th (2,000 ms) hides it.
TEST_F(AutoLoginTest, TheSplashStaysOnTopForNineteenTicksAndGoesAtTheTwentieth) {
  WriteSettings("[Login]\nAutoLogin=1\nLocalLogin=1\nUser=user\n");
  Choose = AnyDesktop;
  App();
  Pump();
  ASSERT_NE(App().GetSession(), nullptr);
  EXPECT_EQ(dialogs_, 0);
  TSplashWindow* splash = Client().Splash();
  ASSERT_NE(splash, nullptr);
  TZnCustomPanel& main = *App().GetMainPanel();
  ASSERT_EQ(splash->Parent(), &main);
  EXPECT_EQ(splash->Picture().Image().ImageName(), "ext\\splash");
  EXPECT_EQ(splash->Timer().Interval(), 100u);
  // A panel over it, as the desktop's windows come up: the next tick puts it back on top.
  auto* cover = new TZnPanel();
  cover->SetBounds(splash->Left() + 10, splash->Top() + 10, 50, 50);
  cover->SetParent(&main);
  cover->Show();
  // What a press at the cover's middle reaches: the splash's picture while it is on top.
  const TPoint middle = ScreenOf(*cover, 25, 25);
  auto topAtMiddle = [&] { return TWinControl::FindControl(WindowFromPoint(middle)); };
  const int32_t startTicks = splash->Ticks();
  for (int32_t tick = startTicks + 1; tick < 20; ++tick) {
    SCOPED_TRACE(tick);
    cover->BringToFront();
    ASSERT_EQ(topAtMiddle(), cover);
    Backend().Advance(100);
    Pump();
    ASSERT_EQ(splash->Ticks(), tick);
    EXPECT_TRUE(splash->Visible());
    EXPECT_EQ(topAtMiddle(), &splash->Picture());
  }
  Backend().Advance(100);
  Pump();
  EXPECT_EQ(splash->Ticks(), 20);
  EXPECT_FALSE(splash->Visible());
  EXPECT_FALSE(splash->Timer().Enabled());
  EXPECT_EQ(topAtMiddle(), cover);
  Backend().Advance(1000);
  Pump();
  EXPECT_EQ(splash->Ticks(), 20) << "the timer stopped";
}

TEST_F(AutoLoginTest, APressOnTheSplashHidesItAtOnce) {
  StartLogin = false;
  App();
  TSplashWindow splash(*App().GetMainPanel(), "ext\\splash");
  splash.ShowSplash();
  Pump();
  ASSERT_TRUE(splash.Visible());
  Click(splash.Picture(), 20, 20);
  EXPECT_FALSE(splash.Visible());
  EXPECT_FALSE(splash.Timer().Enabled());
  EXPECT_LT(splash.Ticks(), 20);
}

}  // namespace
}  // namespace zn::testing
