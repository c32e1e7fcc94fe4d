// The tray icon over the recording tray of the headless backend, and minimized top-level
// windows.
#include "controls/platform/TrayIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/platform/Menus.h"
#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"

namespace zn::testing {
namespace {

using TrayIconTest = THeadlessTest;

TEST_F(TrayIconTest, TheIconTellsTheTrayItsHintAndRunsTheLeftPress) {
  int leftPresses = 0;
  {
    TTrayIcon icon;
    ASSERT_TRUE(icon.HasHost());
    THeadlessTrayIcon* tray = Backend().TrayIcon();
    ASSERT_NE(tray, nullptr);
    icon.SetHint("ZnHost / Учёт"_cp);
    icon.OnLeftPress = [&] { ++leftPresses; };
    EXPECT_FALSE(icon.Visible());
    icon.SetVisible(true);
    EXPECT_TRUE(icon.Visible());
    EXPECT_EQ(tray->Hint(), "ZnHost / Учёт"_cp);
    tray->Press(0);
    tray->Press(2);  // the middle button does nothing
    tray->Press(1);  // nor the right one without a menu
    EXPECT_EQ(leftPresses, 1);
    // A tray that goes leaves the icon not visible; a new one takes it again.
    tray->SetTrayPresent(false);
    EXPECT_FALSE(icon.Visible());
    tray->SetTrayPresent(true);
    EXPECT_TRUE(icon.Visible());
    icon.SetVisible(false);
    EXPECT_FALSE(icon.Visible());
  }
  // The freed icon leaves the tray.
  EXPECT_EQ(Backend().TrayIconCount(), 0u);
}

TEST_F(TrayIconTest, NoTrayLeavesTheIconHiddenAndARefusalRaises) {
  Backend().SetTrayPresent(false);
  TTrayIcon absent;
  absent.SetVisible(true);  // no error: it waits for a tray
  EXPECT_FALSE(absent.Visible());
  Backend().SetTrayPresent(true);

  TTrayIcon refused;
  Backend().TrayIcon(1)->SetRefusal("отказ"_cp);
  EXPECT_EQ(zn::test::Raised([&] { refused.SetVisible(true); }).Message, "отказ"_cp);
  EXPECT_FALSE(refused.Visible());
  refused.SetVisible(true);  // the refusal was for one showing
  EXPECT_TRUE(refused.Visible());
}

TEST_F(TrayIconTest, TheRightPressOpensTheMenuAtThePointer) {
  TTrayIcon icon;
  TPopupMenu menu;
  auto* open = new TMenuItem(&menu);
  open->SetCaption("Открыть"_cp);
  int chosen = 0;
  open->OnClick = [&](TObject*) { ++chosen; };
  menu.Items().Add(open);
  icon.PopupMenu = &menu;
  icon.SetVisible(true);
  bool shown = false;
  // Inside the menu's loop: it shows at the point, Enter chooses its first item.
  Backend().AddIdleAction([&] {
    shown = menu.IsShowing() && GetWindowBounds(menu.Window()).Left == 300 &&
            GetWindowBounds(menu.Window()).Top == 200;
    Backend().QueueKey(VK_DOWN);
    Backend().QueueKey(VK_RETURN);
  });
  Backend().TrayIcon()->Press(1, TPoint{300, 200});
  EXPECT_TRUE(shown);
  EXPECT_EQ(chosen, 1);
}

TEST_F(TrayIconTest, AMinimizedWindowIsShownIconifiedAndHidingRestoresIt) {
  const TWindowHandle top = Make(0, TRect{10, 10, 110, 60}, WS_POPUP);
  const TWindowHandle child = Make(top, TRect{0, 0, 10, 10});
  MinimizeWindow(top, true);
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_TRUE(IsWindowMinimized(top));
  EXPECT_TRUE(Backend().TopLevelState(top)->Shown);
  EXPECT_TRUE(Backend().TopLevelState(top)->Minimized);
  MinimizeWindow(child, true);  // a child has no such state
  EXPECT_FALSE(IsWindowMinimized(child));
  MinimizeWindow(top, false);
  EXPECT_FALSE(Backend().TopLevelState(top)->Minimized);
  MinimizeWindow(top, true);
  ShowWindow(top, false);
  EXPECT_FALSE(IsWindowMinimized(top));
  EXPECT_FALSE(Backend().TopLevelState(top)->Minimized);
  EXPECT_FALSE(Backend().TopLevelState(top)->Shown);
}

}  // namespace
}  // namespace zn::testing
