// The console's main window without a server: its caption and size, actions, tool bar,
// list columns, menus and the tray icon.
#include "console/ConsoleMainForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/tests/ui/ConsoleFixture.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Cells.h"
#include "server/ConsoleMessages.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Holds one console window per test, built on first use, so a test can prepare files before the
// window reads them.
class MainFormTest : public ConsoleTest {
 protected:
  void TearDown() override {
    // The window goes before the base fixture is torn down, because its destructor saves the
    // options and still needs the test's folder and the application's signals. Deleting null is
    // harmless when a test made no window.
    delete form_;
    ConsoleTest::TearDown();
  }
  TMainForm& Form() {
    if (form_ == nullptr) form_ = new TMainForm({Ini(), Path("bin/halvane")});
    return *form_;
  }
  void FreeForm() {
    // Clearing the pointer keeps TearDown from deleting the window twice, and a later Form() would
    // build a new one.
    delete form_;
    form_ = nullptr;
  }
  static std::vector<std::string> Captions(TPopupMenu& menu) {
    std::vector<std::string> items;
    // Separators are items too and come out with the caption "-", so the expected lists show where
    // the groups of a menu end.
    for (int32_t i = 0; i < menu.Items().Count(); ++i) items.push_back(menu.Items().Items(i)->Caption());
    return items;
  }

 private:
  TMainForm* form_ = nullptr;
};

TEST_F(MainFormTest, TheWindowHasItsCaptionWidthActionsAndToolBar) {
  TMainForm& form = Form();
  EXPECT_EQ(form.Caption(), "ZnHost Console");
  EXPECT_EQ(form.Width(), 700);
  EXPECT_FALSE(form.Visible());
  // Building the form does not show it. Visible is still false here, while ShowAtRun tells whether
  // the program should show it once it runs.
  EXPECT_TRUE(form.ShowAtRun()) << "no options: shown at run";
  struct TRow {
    TZnAction* Action;
    const char* Image;
    std::string Caption;
    bool Enabled;  // not connected
  };
  // The two actions that need a server, disconnecting a client and the server's options, are the
  // disabled ones, as nothing is connected in this test.
  const std::vector<TRow> rows = {
      {&form.ConnectAction(), "res>img_connect", "Подключиться к серверу"_cp, true},
      {&form.DisconnectClientAction(), "res>img_personal::::res>cancel", "Отключить"_cp, false},
      {&form.CloseConsoleAction(), "res>img_exit", "Закрыть консоль"_cp, true},
      {&form.ConsoleOptionsAction(), "res>img_console::::res>img_configure", "Настройки консоли"_cp, true},
      {&form.ServerOptionsAction(), "res>img_server::::res>img_configure", "Настройки сервера"_cp, false},
      {&form.ShowConsoleAction(), "res>img_console", "Показать консоль"_cp, true},
  };
  for (const TRow& r : rows) {
    // Names the row in a failure message, since the checks below are the same lines for each
    // action.
    SCOPED_TRACE(r.Image);
    EXPECT_EQ(r.Action->ImageName(), r.Image);
    EXPECT_EQ(r.Action->Caption(), r.Caption);
    EXPECT_EQ(r.Action->Enabled(), r.Enabled);
  }
  // Connect, disconnect client, server options, console options, a separator, close.
  std::vector<std::string> bar;
  for (int32_t i = 0; i < form.ToolBar().ControlCount(); ++i) {
    TControl* c = form.ToolBar().Controls(i);
    // A button is listed by its action's caption and a spacer as "|". A control that is neither,
    // or a button without an action, adds nothing. The cast to TZnAction relies on the tool bar's
    // buttons carrying actions of that type.
    if (auto* b = dynamic_cast<TZnButton*>(c); b && b->Action()) {
      bar.push_back(static_cast<TZnAction*>(b->Action())->Caption());
    } else if (dynamic_cast<TZnSpacer*>(c) != nullptr) {
      bar.push_back("|");
    }
  }
  EXPECT_EQ(bar, (std::vector<std::string>{"Подключиться к серверу"_cp, "Отключить"_cp, "Настройки сервера"_cp,
                                           "Настройки консоли"_cp, "|", "Закрыть консоль"_cp}));
}

TEST_F(MainFormTest, TheListHasItsColumnsAndPopupAndTheTrayItsMenu) {
  TMainForm& form = Form();
  std::vector<std::string> columns;
  for (int32_t i = 0; i < form.List().GetColumnCount(); ++i)
    columns.push_back(form.List().GetColumn(i).Text().Text());
  EXPECT_EQ(columns, (std::vector<std::string>{"№"_cp, "Имя хоста"_cp, "IP", "Подключен"_cp, "Принято"_cp,
                                               "Отправлено"_cp, "Ошибки (кл/срв)"_cp}));
  EXPECT_EQ(form.List().GetColumn(0).Width(), 30);
  EXPECT_EQ(form.List().GetColumn(3).Width(), 120);
  EXPECT_EQ(Captions(form.ListMenu()), (std::vector<std::string>{"Отключить"_cp}));
  EXPECT_EQ(Captions(form.TrayMenu()),
            (std::vector<std::string>{"Показать консоль"_cp, "Подключиться к серверу"_cp, "-",
                                      "Настройки консоли"_cp, "-", "Закрыть консоль"_cp}));
  // Asserted, not just expected, because the next line goes through the tray icon's pointer.
  ASSERT_TRUE(form.TrayVisible());
  EXPECT_EQ(Backend().TrayIcon()->Hint(), "ZnHost Console");
  // Not connected: the list is disabled on the button face.
  EXPECT_FALSE(form.List().GetEnabled());
  EXPECT_EQ(form.List().Color(), clBtnFace);
}

TEST_F(MainFormTest, ATrayClickTogglesTheWindowAndClosingOnlyHidesIt) {
  TMainForm& form = Form();
  Backend().TrayIcon()->Press(0);
  // The press takes effect in the message loop, so the loop is pumped before the window's state is
  // read.
  Pump();
  EXPECT_TRUE(form.Visible());
  Backend().TrayIcon()->Press(0);
  Pump();
  EXPECT_FALSE(form.Visible());
  form.ShowConsoleAction().Execute();
  Pump();
  EXPECT_TRUE(form.Visible());
  Dump(form, "halvane_disconnected");
  // Close only hides the window. The object stays alive, which is why Visible can still be read
  // below and the fixture deletes it later.
  form.Close();
  Pump();
  EXPECT_FALSE(form.Visible());
}

TEST_F(MainFormTest, ClosingTheConsoleAsksFirstAndSavesTheOptionsWhenTheWindowGoes) {
  TMainForm& form = Form();
  int32_t terminations = 0;
  // Replaces the program's own ending with a counter, so the test can see that it was asked for
  // and go on.
  form.Terminate = [&] { ++terminations; };
  // The refusal comes first: the count must still be 0 after No and reach 1 after Yes. In the
  // other order a wrong call on No would be harder to tell apart.
  for (bool yes : {false, true}) {
    std::vector<std::string> asked;
    During([&] {
      auto* box = LivePanel<TZnStdMessageBox>();
      // A failed assertion leaves only this lambda, not the test. It keeps the lines below from
      // using a null box.
      ASSERT_NE(box, nullptr);
      asked = {box->GetCaption()->Text(), box->TextPanel().Text().Text()};
      ClickButton(yes ? box->YesButton() : box->NoButton());
    });
    form.CloseConsoleAction().Execute();
    EXPECT_EQ(asked, (std::vector<std::string>{"Закрытие консоли"_cp, "Продолжить ?"_cp}));
    EXPECT_EQ(terminations, yes ? 1 : 0);
  }
  // Changes the window's live options only. The file must still be missing on the next line and
  // appear once the window is destroyed.
  form.Options().StartHidden = true;
  EXPECT_FALSE(FileExists(Ini()));
  FreeForm();
  TConsoleOptions saved;
  saved.Load(Ini());
  EXPECT_TRUE(saved.StartHidden);
}

TEST_F(MainFormTest, AClientListBlockRebuildsExactlyItsCapacityOfRows) {
  TMainForm& form = Form();
  // Flattens a row into eight strings: column 0 is the item's own text, columns 1 to 6 come from
  // its values, and the last tells from TagObject whether the row holds a client.
  auto cells = [&](int32_t row) {
    auto& item = static_cast<TZnTreeItem&>(*form.List().Items().GetItem(row));
    std::vector<std::string> v{item.GetText().Text()};
    for (int32_t c = 1; c < kConsoleColumns; ++c) v.push_back(item.GetValue(c).GetText().Text());
    v.push_back(item.TagObject != 0 ? "client" : "free");
    return v;
  };
  TConsoleClient used;
  // Slots count from 1 and rows from 0, so this client lands in row 0 and the one with slot 3 in
  // row 2.
  used.Slot = 1;
  used.Host = "pc-1";
  used.IP = "10.0.0.7";
  // The whole part counts days and the fraction is the time of day, so .5 is noon.
  used.ConnectTime = 46000.5;  // 09.12.2025 12:00:00
  used.ReceivedFrames = 3;
  // Shown in units of 1024 bytes with two decimals and a comma: 1500 / 1024 = 1.46 and 2048 / 1024
  // = 2.00.
  used.ReceivedBytes = 1500;
  used.SentFrames = 4;
  used.SentBytes = 2048;
  used.ReportedErrors = 1;
  used.ServerErrors = 2;
  TConsoleClient timeless;
  timeless.Slot = 3;
  timeless.Host = "pc-3";
  {
    // The first argument is the capacity, which sets the number of rows. Two clients in a capacity
    // of 4 still give four rows.
    TCellPtr block(MakeClientListBlock(4, {used, timeless}));
    form.RebuildList(block.get());
  }
  // Asserted because cells() takes rows by index, up to row 2 here.
  ASSERT_EQ(form.List().Items().Count(), 4);
  EXPECT_EQ(cells(0), (std::vector<std::string>{"1", "pc-1", "10.0.0.7", "09.12.2025 12:00:00",
                                                "3 (1,46 Кб)"_cp, "4 (2,00 Кб)"_cp, "1 / 2", "client"}));
  EXPECT_EQ(cells(1), (std::vector<std::string>{"2", "", "", "", "", "", "", "free"}));
  // A slot child without a connect time is a free row.
  EXPECT_EQ(cells(2), (std::vector<std::string>{"3", "", "", "", "", "", "", "free"}));
  // A smaller capacity removes rows at the end; the used row goes free when it is gone.
  {
    TCellPtr block(MakeClientListBlock(2, {}));
    form.RebuildList(block.get());
  }
  ASSERT_EQ(form.List().Items().Count(), 2);
  EXPECT_EQ(cells(0), (std::vector<std::string>{"1", "", "", "", "", "", "", "free"}));
}

}  // namespace
}  // namespace zn::testing
