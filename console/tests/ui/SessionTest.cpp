// The console's main window against a znhost child: the start with stored options, the
// login and its refusal, the refreshed client list, disconnecting a client, the server's
// options and the server going away.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/ConsoleForms.h"
#include "console/tests/ui/HostFixture.h"
#include "controls/platform/Colors.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"
#include "server/ConsoleMessages.h"

namespace zn::testing {
namespace {

using SessionTest = HostTest;

// Cell 0 is the item's own text and the others are its values from 1 to kConsoleColumns - 1, so
// the result has kConsoleColumns entries. The row must exist, and its item must be a TZnTreeItem,
// because the cast is unchecked.
std::vector<std::string> Cells(TMainForm& form, int32_t row) {
  auto& item = static_cast<TZnTreeItem&>(*form.List().Items().GetItem(row));
  std::vector<std::string> cells{item.GetText().Text()};
  for (int32_t c = 1; c < kConsoleColumns; ++c) cells.push_back(item.GetValue(c).GetText().Text());
  return cells;
}

// The colour of a pixel of the list's window as 0x00BBGGRR.
TColor PixelAt(THeadlessBackend& backend, TZnTree& list, int32_t x, int32_t y) {
  const TPixelSurface shot = backend.Snapshot(list.Handle());
  // Four bytes a pixel and no padding between rows: in a window 100 wide, pixel (3, 2) starts at
  // byte (2 * 100 + 3) * 4 = 812.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(shot.Width) + static_cast<size_t>(x)) * 4;
  // The snapshot holds blue, green, red in that order, while TColor keeps red in its low byte.
  // Bytes 11 22 33 therefore become 0x00112233.
  return static_cast<TColor>(shot.Pixels[at + 2]) | static_cast<TColor>(shot.Pixels[at + 1]) << 8 |
         static_cast<TColor>(shot.Pixels[at]) << 16;
}

TEST_F(SessionTest, StartWithStoredOptions) {
  // StartHidden with full credentials: only the tray until the first showing.
  TMainForm& form = MakeForm(Stored(true));
  // A false result tells the start code to leave the window hidden. The pump that follows gives a
  // wrong showing or connection the chance to happen before the checks.
  EXPECT_FALSE(form.ShowAtRun());
  Pump();
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.Connected());
  // The press on the tray icon is the first showing, and the first showing is what connects. Login
  // and list arrive as separate answers, so the wait asks for both.
  Backend().TrayIcon()->Press(0);
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn() && form.List().Items().Count() > 0; }));
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(Connects, 1);
  EXPECT_EQ(form.List().Items().Count(), 20) << "the server's capacity";
}

TEST_F(SessionTest, WithoutStartHiddenTheWindowConnectsAtOnceAndEachTickAsksForTheList) {
  TMainForm& form = MakeForm(Stored(false));
  ASSERT_TRUE(form.ShowAtRun());
  form.Show();
  // No time has been advanced yet, so this first list comes from the login itself and not from a
  // tick.
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn() && Frames[kConsoleClients] == 1; }));
  EXPECT_EQ(Frames[kConsoleLoginAnswer], 1);
  EXPECT_EQ(form.Timer().Interval(), 1000u);
  // Counting starts at 2 because the login already brought list 1. Each round waits for its answer
  // before the clock moves on, which ties one list to one interval of 1000 ms.
  for (int32_t tick = 2; tick <= 3; ++tick) {
    Backend().Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return Frames[kConsoleClients] == tick; })) << tick;
  }
  EXPECT_TRUE(form.ServerOptionsAction().Enabled());
  EXPECT_TRUE(form.List().GetEnabled());
  EXPECT_EQ(form.List().Color(), clWhite);
}

TEST_F(SessionTest, ALoginFromTheTrayBeforeTheFirstShowingShowsTheWindowAndLogsInAgain) {
  TMainForm& form = MakeForm(Stored(true));
  Pump();
  // The steps are handed over before the action runs, because they work on a dialog that exists
  // only while the action or its answer keeps it open.
  During([&] {
    auto* dialog = LivePanel<TConnectForm>();
    ASSERT_NE(dialog, nullptr);
    dialog->HostBox().Text().SetText(Address());
    dialog->LoginBox().Text().SetText("admin");
    dialog->PasswordEdit().Text().SetText(std::string(kAdminPassword));
    ClickButton(dialog->OkButton());
  });
  form.ConnectAction().Execute();
  // The answer shows the window; its first showing connects at start with the stored
  // options, which logs in once more.
  ASSERT_TRUE(PumpUntil([&] { return Connects == 2 && LoggedIn() && Frames[kConsoleLoginAnswer] == 2; }));
  EXPECT_TRUE(form.Visible());
}

TEST_F(SessionTest, AStoredHostWithoutAPasswordOpensTheConnectDialogFilledWithHostAndLogin) {
  // The empty password makes the stored credentials incomplete, so the first showing has to ask
  // instead of connecting.
  TMainForm& form = MakeForm(Stored(false, ""));
  std::vector<std::string> shown;
  During([&] {
    auto* dialog = LivePanel<TConnectForm>();
    ASSERT_NE(dialog, nullptr);
    // The texts are copied while the dialog is alive; the comparison runs after it has closed.
    shown = {dialog->HostBox().GetText(), dialog->LoginBox().GetText()};
    dialog->PasswordEdit().Text().SetText(std::string(kAdminPassword));
    ClickButton(dialog->OkButton());
  });
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn(); }));
  EXPECT_EQ(shown, (std::vector<std::string>{Address(), "admin"}));
}

TEST_F(SessionTest, ARefusedLoginDisconnectsAndShowsTheAuthorisationError) {
  TMainForm& form = MakeForm(Stored(false, "wrong"));
  std::string text;
  // The answer must be in place before the window shows, since the refusal opens a message box
  // that waits for a button. The box's text lands in the variable that the wait below watches.
  AnswerBox(text, &TZnMessageBox::OkButton);
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
  EXPECT_EQ(text, "Ошибка авторизации"_cp);
  EXPECT_FALSE(form.Connected());
  // A timer left running would go on asking for lists over a connection that is gone.
  EXPECT_FALSE(form.Timer().Enabled());
}

TEST_F(SessionTest, TheListShowsTheClientsAndDisconnectingOneEmptiesItsRow) {
  // The engine connects before the console does, so that the list has one used row to show.
  ConnectEngine();
  TMainForm& form = MakeForm(Stored(false));
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn() && UsedRows() == 1; }));
  const std::vector<std::string> row = Cells(form, 0);
  // An assertion and not an expectation: the checks below index up to row[6].
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[2], "127.0.0.1");
  EXPECT_TRUE(std::regex_match(row[3], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << row[3];
  // The figures differ from run to run, so only their shape is checked; "512 (0,50 Кб)" would
  // match. The pattern is converted because the cells hold CP1251 bytes, not UTF-8.
  EXPECT_TRUE(std::regex_match(row[4], std::regex(Utf8ToCp1251(R"(\d+ \(\d+,\d\d Кб\))")))) << row[4];
  EXPECT_TRUE(std::regex_match(row[5], std::regex(Utf8ToCp1251(R"(\d+ \(\d+,\d\d Кб\))")))) << row[5];
  EXPECT_TRUE(std::regex_match(row[6], std::regex(R"(\d+ / \d+)"))) << row[6];
  // A free row keeps its number, which is the row index plus one, and leaves the other six cells
  // empty.
  EXPECT_EQ(Cells(form, 1), (std::vector<std::string>{"2", "", "", "", "", "", ""}));
  EXPECT_EQ(form.List().Items().GetItem(1)->TagObject, 0);
  Dump(form, "halvane_clients");

  // Nothing selected: nothing to disconnect.
  EXPECT_FALSE(form.DisconnectClientAction().Enabled());
  form.List().SetSelected(form.List().Items().GetItem(0));
  ASSERT_TRUE(form.DisconnectClientAction().Enabled());
  std::vector<std::string> asked;
  During([&] {
    auto* box = LivePanel<TZnStdMessageBox>();
    ASSERT_NE(box, nullptr);
    asked = {box->GetCaption()->Text(), box->TextPanel().Text().Text()};
    ClickButton(box->YesButton());
  });
  // Read before the action, so a list that arrives while the question is open already counts as
  // newer. That alone proves little, which is why the wait also asks for no used rows.
  const int32_t lists = Frames[kConsoleClients];
  form.DisconnectClientAction().Execute();
  EXPECT_EQ(asked, (std::vector<std::string>{"Отключение клиента"_cp, "Продолжить?"_cp}));
  // 5, then 3: the answer to 3 comes without a tick.
  ASSERT_TRUE(PumpUntil([&] { return Frames[kConsoleClients] > lists && UsedRows() == 0; }));
  // The row is emptied and not removed: the list keeps one row for each place the server has.
  EXPECT_EQ(Cells(form, 0), (std::vector<std::string>{"1", "", "", "", "", "", ""}));
}

TEST_F(SessionTest, TheServerOptionsAreReadEditedAndSentBack) {
  TMainForm& form = MakeForm(Stored(false));
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn(); }));
  std::vector<std::string> captions;
  // The dialog opens with the server's answer, not at once, so these steps run during the wait
  // below and not inside Execute.
  During([&] {
    auto* dialog = LivePanel<TServerOptionsForm>();
    ASSERT_NE(dialog, nullptr);
    captions = {dialog->GetCaption()->Text(), dialog->EnabledBox().Text().Text(),
                CaptionLabelOf(dialog->TimesEdit())->Text().Text()};
    dialog->EnabledBox().SetChecked(1);
    dialog->TimesEdit().Text().SetText("03:00:00,15:30:00");
    ClickButton(dialog->OkButton());
  });
  form.ServerOptionsAction().Execute();
  // Both conditions are needed: before the answer arrives no dialog is alive either, so the count
  // of dialogs alone would end the wait too early.
  ASSERT_TRUE(PumpUntil([&] { return Frames[kConsoleOptions] == 1 && LiveCount<TServerOptionsForm>() == 0; }));
  EXPECT_EQ(captions, (std::vector<std::string>{"Настройки сервера"_cp,
                                                "Использовать авто перегрузку сервиса данных"_cp,
                                                "Время перегрузки (hh:mm:ss)"_cp}));
  // Asked again, the server's options show what was sent.
  std::vector<std::string> shown;
  During([&] {
    auto* dialog = LivePanel<TServerOptionsForm>();
    ASSERT_NE(dialog, nullptr);
    shown = {dialog->EnabledBox().IsChecked() ? "on" : "off", dialog->TimesEdit().Text().Text()};
    // Cancel, so that this second round only reads. The values compared below are then those the
    // server kept from the first round.
    ClickButton(dialog->CancelButton());
  });
  form.ServerOptionsAction().Execute();
  ASSERT_TRUE(PumpUntil([&] { return Frames[kConsoleOptions] == 2 && LiveCount<TServerOptionsForm>() == 0; }));
  EXPECT_EQ(shown, (std::vector<std::string>{"on", "03:00:00,15:30:00"}));
}

TEST_F(SessionTest, TheServerGoingAwayStopsTheTimerAndGreysTheList) {
  TMainForm& form = MakeForm(Stored(false));
  form.Show();
  // The rows must be there before the pixel is sampled, or the first row would not yet be painted.
  ASSERT_TRUE(PumpUntil([&] { return LoggedIn() && form.List().Items().Count() == 20; }));
  Pump();
  const int32_t x = form.List().Width() - 40;
  const int32_t y = 30;  // in the first row, right of its texts
  // The same point is read again after the loss; knowing that it was white first shows that the
  // grey comes from the loss.
  EXPECT_EQ(PixelAt(Backend(), form.List(), x, y), static_cast<TColor>(0xFFFFFF));
  StopHost();
  // The transport notices the loss on its own thread; the form greys itself once the loop
  // has run the notice, so the wait is for the form's timer, not the transport's flag.
  ASSERT_TRUE(PumpUntil([&] { return !form.Connected() && !form.Timer().Enabled(); }));
  // Lets the list repaint itself before its state and its pixels are read.
  Pump();
  EXPECT_FALSE(form.List().GetEnabled());
  EXPECT_EQ(form.List().Items().Count(), 0);
  EXPECT_FALSE(form.ServerOptionsAction().Enabled());
  EXPECT_EQ(PixelAt(Backend(), form.List(), x, y), GetSysColor(COLOR_BTNFACE));
  Dump(form, "halvane_gone");
}

}  // namespace
}  // namespace zn::testing
