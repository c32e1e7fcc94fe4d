// The connect dialog with its recent lists and the console's options dialog.
#include "console/ConsoleForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/tests/ui/ConsoleFixture.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/IniFiles.h"

namespace zn::testing {
namespace {

using ConsoleFormsTest = ConsoleTest;

// GetStrings fills a vector given by the caller. Returning it by value lets the content stand
// directly inside an EXPECT_EQ, with the order of the box kept, which the recent-list checks
// depend on.
std::vector<std::string> Items(const TZnComboBox& box) {
  std::vector<std::string> items;
  box.GetStrings(items);
  return items;
}

// The seeded file gives both boxes their lists. The steps handed to During run while Execute keeps
// the dialog open, and the click on OK at their end is what lets Execute return true.
TEST_F(ConsoleFormsTest, TheConnectDialogFillsItsListsAndStoresTheChosenItemsFirst) {
  SetFileText("halvane.ini", "[main]\nRecentHosts=a,b,\"c d\"\nRecentLogins=root,admin\n");
  TConnectForm dialog(Ini());
  dialog.SetParent(&Desktop());
  // "admin" stands second in RecentLogins, so a box showing it proves that a given value goes
  // before the first recent one. Host stays empty and its box falls back to "a".
  dialog.Login = "admin";
  // Filled inside the callback and compared after Execute, so it has to be declared outside and
  // captured by reference.
  std::vector<std::string> shown;
  During([&] {
    shown = {dialog.GetCaption()->Text(), dialog.HostBox().GetText(), dialog.LoginBox().GetText(),
             CaptionLabelOf(dialog.HostBox())->Text().Text(), CaptionLabelOf(dialog.LoginBox())->Text().Text(),
             CaptionLabelOf(dialog.PasswordEdit())->Text().Text()};
    EXPECT_EQ(Items(dialog.HostBox()), (std::vector<std::string>{"a", "b", "c d"}));
    EXPECT_EQ(Items(dialog.LoginBox()), (std::vector<std::string>{"root", "admin"}));
    Dump(dialog, "connect_dialog");
    // The outer blanks must go and the inner one must stay: "  c d " comes back as "c d". The
    // password is trimmed as well, " pw " to "pw".
    dialog.HostBox().Text().SetText("  c d ");
    dialog.PasswordEdit().Text().SetText(" pw ");
    ClickButton(dialog.OkButton());
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(shown, (std::vector<std::string>{"Подключение к серверу"_cp, "a", "admin", "Сервер"_cp,
                                             "Логин администратора"_cp, "Пароль"_cp}));
  EXPECT_EQ(dialog.Host, "c d");
  EXPECT_EQ(dialog.Login, "admin");
  EXPECT_EQ(dialog.Password, "pw");
  // Opened only after Execute has returned, because the lists are written when the dialog is
  // accepted. The chosen host moves from third place to first, a,b,"c d" becoming "c d",a,b, and
  // root,admin turns into admin,root.
  TMemIniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("main", "RecentHosts", ""), "\"c d\",a,b");
  EXPECT_EQ(ini.ReadString("main", "RecentLogins", ""), "admin,root");
}

// With no lists to fall back on, the host box shows the given "srv" and the login box stays empty.
TEST_F(ConsoleFormsTest, WithoutAnIniFileTheBoxesShowTheGivenValuesAndCancelStoresNothing) {
  TConnectForm dialog(Ini());
  dialog.SetParent(&Desktop());
  dialog.Host = "srv";
  std::vector<std::string> shown;
  During([&] {
    shown = {dialog.HostBox().GetText(), dialog.LoginBox().GetText()};
    ClickButton(dialog.CancelButton());
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(shown, (std::vector<std::string>{"srv", ""}));
  // No file existed at the start, so its absence here shows that neither reading the lists nor
  // cancelling creates one.
  EXPECT_FALSE(FileExists(Ini()));
}

TEST_F(ConsoleFormsTest, PasswordEditsShowTheSameMaskWhateverTheyHold) {
  TConsoleOptions options;
  options.Password = "secret";
  TOptionsForm dialog(options);
  dialog.SetParent(&Desktop());
  dialog.SetBounds(0, 0, 420, 260);
  // Shown without Execute, so the test body itself can pump the loop and take snapshots between
  // changes of the text.
  dialog.Show();
  Pump();
  TZnEdit& edit = dialog.PasswordEdit();
  EXPECT_EQ(edit.Text().Text(), "secret");
  EXPECT_EQ(edit.Text().PasswordChar, '*');
  const TPixelSurface masked = Backend().Snapshot(edit.Handle());
  // The new text needs the same length as "secret", since the mask draws one sign per character.
  // Pumping lets the edit repaint before the second snapshot.
  edit.Text().SetText("qwerty");
  Pump();
  EXPECT_EQ(Backend().Snapshot(edit.Handle()).Pixels, masked.Pixels) << "six masked characters either way";
  Dump(dialog, "console_options");
  TConnectForm connect(Ini());
  EXPECT_EQ(connect.PasswordEdit().Text().PasswordChar, '*');
}

TEST_F(ConsoleFormsTest, TheOptionsDialogLoadsAndWritesBackTheOptions) {
  // The dialog works on this object and writes the accepted values back into it, so it is declared
  // first and outlives the form.
  TConsoleOptions options;
  options.StartHidden = true;
  options.Host = "h1";
  TOptionsForm dialog(options);
  dialog.SetParent(&Desktop());
  std::vector<std::string> captions;
  std::vector<bool> checks;
  During([&] {
    captions = {dialog.GetCaption()->Text(), dialog.AutorunBox().Text().Text(),
                dialog.StartHiddenBox().Text().Text(), dialog.ConnectGroup().Caption().Text(),
                CaptionLabelOf(dialog.HostEdit())->Text().Text(),
                CaptionLabelOf(dialog.LoginEdit())->Text().Text(),
                CaptionLabelOf(dialog.PasswordEdit())->Text().Text()};
    // Read before the box is ticked below, so these are the loaded states: Autorun false by
    // default and StartHidden true as set above.
    checks = {dialog.AutorunBox().IsChecked(), dialog.StartHiddenBox().IsChecked()};
    EXPECT_EQ(dialog.HostEdit().Text().Text(), "h1");
    EXPECT_TRUE(dialog.ConnectGroup().ContainsControl(&dialog.HostEdit()));
    EXPECT_TRUE(dialog.ConnectGroup().ContainsControl(&dialog.PasswordEdit()));
    dialog.AutorunBox().SetChecked(1);
    dialog.LoginEdit().Text().SetText("admin");
    dialog.PasswordEdit().Text().SetText("pw");
    ClickButton(dialog.OkButton());
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(captions, (std::vector<std::string>{"Настройки консоли"_cp, "Поместить в автозагрузку"_cp,
                                                "Скрывать при старте"_cp, "Подключение при запуске"_cp,
                                                "Имя хоста сервера"_cp, "Пользователь"_cp, "Пароль"_cp}));
  EXPECT_EQ(checks, (std::vector<bool>{false, true}));
  EXPECT_TRUE(options.Autorun);
  // This box was not touched in the dialog, so the loaded value must survive the writing back.
  EXPECT_TRUE(options.StartHidden);
  EXPECT_EQ(options.Login, "admin");
  EXPECT_EQ(options.Password, "pw");
}

}  // namespace
}  // namespace zn::testing
