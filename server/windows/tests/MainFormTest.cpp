// The server's main window: its tool bar, list and status line, the refresh of the list
// from the client table on each tick, the actions, the tray icon and what closing does.
#include "server/windows/ServerMainForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "foundation/StartDir.h"
#include "foundation/platform/MainLoop.h"
#include "server/ServerClientThread.h"
#include "server/windows/StatisticForm.h"
#include "server/windows/tests/ServerWindowsFixture.h"

namespace zn::testing {
namespace {

// Makes the window on the first call of Form(), so a test can first set up the table or the
// backend that the constructor will meet.
class MainFormTest : public ServerWindowsTest {
 protected:
  // The window is deleted before the base fixture is torn down. A test that deletes it earlier
  // must also set form_ to null, or it would be deleted twice here.
  void TearDown() override {
    delete form_;
    form_ = nullptr;
    ServerWindowsTest::TearDown();
  }
  TMainForm& Form() {
    if (form_ == nullptr) form_ = new TMainForm(kTitle);
    return *form_;
  }
  TZnTreeItem& Row(int32_t index) {
    return static_cast<TZnTreeItem&>(*Form().List().Items().GetItem(index));
  }
  // The texts of a row's six cells.
  std::vector<std::string> Cells(int32_t index) {
    std::vector<std::string> cells;
    for (int32_t c = 0; c < kClientListColumns; ++c)
      cells.push_back(Row(index).GetValue(c).GetText().Text());
    return cells;
  }
  int32_t RowCount() { return Form().List().Items().Count(); }
  // Moves the backend's clock by one timer interval, so each call gives the window one refresh.
  void Tick() { Backend().Advance(1000); }

  TMainForm* form_ = nullptr;
};

TEST_F(MainFormTest, TheWindowHoldsItsToolBarColumnsStatusAndOneRowPerSlot) {
  TMainForm& form = Form();
  std::vector<std::string> buttons;
  // Controls that are not buttons, and buttons without an action, are passed over; the captions
  // are compared in tool bar order.
  for (int32_t i = 0; i < form.ToolBar().ControlCount(); ++i)
    if (auto* b = dynamic_cast<TZnButton*>(form.ToolBar().Controls(i)); b && b->Action())
      buttons.push_back(b->Action()->Caption());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Статистика"_cp, "Отключить клиента"_cp,
                                               "Завершить работу"_cp}));
  form.Show();
  Pump();
  EXPECT_EQ(form.Caption(), std::string(kTitle));
  // Kept on top, centred on the screen of 1280 x 1024.
  const THeadlessBackend::TTopLevelState* top = Backend().TopLevelState(form.Handle());
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top->ExStyle & WS_EX_TOPMOST, 0u);
  // Left plus right is twice the middle, so 1280 means a middle of 640 whatever the window's
  // width: 340 and 940 would pass, 340 and 900 would not.
  EXPECT_EQ(top->Bounds.Left + top->Bounds.Right, 1280);
  ASSERT_EQ(form.List().GetColumnCount(), kClientListColumns);
  // Carries the right edge of each column to the next, so the check fails on a gap or an overlap
  // as well as on a wrong width.
  int32_t left = form.List().GetColumn(0).GetRect().Left;
  for (int32_t c = 0; c < kClientListColumns; ++c) {
    TZnTreeColumn& column = form.List().GetColumn(c);
    EXPECT_EQ(column.Text().Text(), TMainForm::kColumns[c].Caption);
    const TRect r = column.GetRect();
    EXPECT_EQ(r.Left, left) << c;
    EXPECT_EQ(r.Right - r.Left, TMainForm::kColumns[c].Width) << c;
    left = r.Right;
  }
  EXPECT_EQ(form.Status().Text().Text(), "Порт: 11000;  Путь: "_cp + GetStartDir());
  EXPECT_EQ(ServerStatusText(0, "/srv"), "Порт: 11000;  Путь: /srv"_cp);
  EXPECT_EQ(ServerStatusText(12000, "/srv"), "Порт: 12000;  Путь: /srv"_cp);

  // A free slot's row shows its number, counted from 1, and five empty cells.
  ASSERT_EQ(RowCount(), 20);
  for (int32_t i = 0; i < 20; ++i)
    EXPECT_EQ(Cells(i), (std::vector<std::string>{std::to_string(i + 1), "", "", "", "", ""}));
  Dump(form, "server_main_form");
}

TEST_F(MainFormTest, EachTickShowsTheSlotsCountersAndFollowsTheCapacity) {
  TMainForm& form = Form();
  // Three frames and 2,048 bytes received give "3 (2,00 Кб)", since 2048 / 1024 = 2. The 1,536,000
  // bytes sent below give 1500,00 in the same way. The last cell puts the handler errors before
  // the loop errors.
  const int32_t slot = UseSlot("kassa-1", "10.0.0.7", 3, 2048);
  ClientTable()->Lock();
  TClientSlot& record = ClientTable()->GetSlot(slot);
  record.SentFrames = 12;
  record.SentBytes = 1536000;
  record.HandlerErrors = 5;
  record.LoopErrors = 6;
  ClientTable()->Unlock();
  Tick();
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"1", "kassa-1", "10.0.0.7", "3 (2,00 Кб)"_cp,
                                                "12 (1500,00 Кб)"_cp, "5 / 6"}));
  // A row's tag holds its slot number while the slot is in use and 0 while it is free.
  EXPECT_EQ(Row(0).TagObject, slot);
  EXPECT_EQ(Row(1).TagObject, 0);

  // Ticks without a change write no cell.
  const int64_t writes = form.CellWrites();
  Tick();
  Tick();
  EXPECT_EQ(form.CellWrites(), writes);
  // A changed counter rewrites its own cell only.
  ClientTable()->Lock();
  // The cell goes from "3 (2,00 Кб)" to "4 (2,00 Кб)" and the other five keep their text, hence
  // exactly one more write.
  ClientTable()->GetSlot(slot).ReceivedFrames = 4;
  ClientTable()->Unlock();
  Tick();
  EXPECT_EQ(form.CellWrites(), writes + 1);

  ClientTable()->Lock();
  ClientTable()->SetCount(22);
  ClientTable()->Unlock();
  EXPECT_EQ(RowCount(), 20);  // not before the tick
  Tick();
  ASSERT_EQ(RowCount(), 22);
  EXPECT_EQ(Cells(21), (std::vector<std::string>{"22", "", "", "", "", ""}));
  ClientTable()->Lock();
  // Shrinking takes rows off the end: of 22 rows the first 18 stay, and the last one left still
  // reads 18.
  ClientTable()->SetCount(18);
  ClientTable()->Unlock();
  Tick();
  EXPECT_EQ(RowCount(), 18);
  EXPECT_EQ(Cells(17)[0], "18");

  // A freed slot's row is emptied.
  ClientTable()->Lock();
  ClientTable()->Release(slot);
  ClientTable()->Unlock();
  Tick();
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"1", "", "", "", "", ""}));
  EXPECT_EQ(Row(0).TagObject, 0);
}

// A thread changes the counters while the window's ticks read them (the table's lock
// serialises both; the thread sanitizer checks it).
TEST_F(MainFormTest, TheListReadsTheTableUnderItsLockWhileAThreadCounts) {
  Form();
  const int32_t slot = UseSlot("kassa-2", "10.0.0.8");
  std::atomic<bool> stop{false};
  std::thread counter([&] {
    while (!stop.load()) {
      ClientTable()->Lock();
      TClientSlot& record = ClientTable()->GetSlot(slot);
      ++record.ReceivedFrames;
      record.ReceivedBytes += 100;
      // The name changes with every count, so the ticks also read a string that is being replaced,
      // not only plain numbers.
      record.SetHostName(record.ReceivedFrames % 2 == 0 ? "even" : "odd");
      ClientTable()->Unlock();
    }
  });
  for (int i = 0; i < 50; ++i) Tick();
  stop = true;
  counter.join();
  // The last of the fifty ticks may have come before the thread's final count. One more after the
  // join brings the list level with the table, so the texts can be compared exactly.
  Tick();
  ClientTable()->Lock();
  const std::string expected = TrafficText(ClientTable()->GetSlot(slot).ReceivedFrames,
                                           ClientTable()->GetSlot(slot).ReceivedBytes);
  ClientTable()->Unlock();
  EXPECT_EQ(Cells(0)[3], expected);
}

TEST_F(MainFormTest, DisconnectingIsForUsedRowsAndMarksTheClientsThread) {
  TMainForm& form = Form();
  const int32_t slot = UseSlot("kassa-3", "10.0.0.9");
  TClientThread thread;  // never run: the mark is what the action leaves
  ClientTable()->Lock();
  ClientTable()->GetSlot(slot).Thread = &thread;
  ClientTable()->Unlock();
  form.Show();
  Tick();
  TZnTree& list = form.List();
  // A click on the second row (free), then on the first (used).
  auto clickRow = [&](int32_t index) {
    const TRect r = list.GetItemRect(&Row(index));
    Click(list, r.Left + 40, (r.Top + r.Bottom) / 2);
  };
  clickRow(1);
  ASSERT_EQ(list.GetSelected(), &Row(1));
  EXPECT_FALSE(form.DisconnectAction().Enabled());
  clickRow(0);
  ASSERT_EQ(list.GetSelected(), &Row(0));
  EXPECT_TRUE(form.DisconnectAction().Enabled());
  // Selecting the row must not mark the thread; only the action does that.
  EXPECT_FALSE(thread.Terminated());
  form.DisconnectAction().Execute();
  EXPECT_TRUE(thread.Terminated());
  // The row's slot freed meanwhile: the next tick disables the action.
  ClientTable()->Lock();
  // The thread object is local to this test, so its pointer is taken out of the slot before the
  // slot is released.
  ClientTable()->GetSlot(slot).Thread = nullptr;
  ClientTable()->Release(slot);
  ClientTable()->Unlock();
  // The row stays selected but its slot is now free, so the action has to be disabled by the tick,
  // without a new selection.
  Tick();
  EXPECT_FALSE(form.DisconnectAction().Enabled());
  // The list's menu holds the action.
  auto* menu = dynamic_cast<TPopupMenu*>(list.PopupMenu());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Items().Count(), 1);
  EXPECT_EQ(menu->Items().Items(0)->Caption(), "Отключить клиента"_cp);
}

TEST_F(MainFormTest, EndingTheServerAsksFirstAndOnlyYesEndsTheLoop) {
  TMainForm& form = Form();
  int ends = 0;
  form.Terminate = [&] { ++ends; };
  // Off, so that a box left unanswered stalls the clock instead of ticking on.
  form.Timer().SetEnabled(false);
  std::string asked, title;
  // The answer is arranged before Execute, which returns only after the box is closed. The texts
  // are copied out because the box is gone by the time they are compared.
  During(
      [&] {
        auto* box = LivePanel<TZnMessageBox>();
        ASSERT_NE(box, nullptr);
        asked = box->TextPanel().Text().Text();
        title = box->GetCaption()->Text();
        ClickButton(box->NoButton());
      },
      false);
  form.ExitAction().Execute();
  EXPECT_EQ(asked, "Вы уверены ?"_cp);
  EXPECT_EQ(title, "Завершение работы сервера"_cp);
  EXPECT_EQ(ends, 0);
  // Expects the same question again, this time answered with Yes; the count then goes from 0 to 1.
  AnswerBox(asked, &TZnMessageBox::YesButton);
  form.ExitAction().Execute();
  EXPECT_EQ(ends, 1);
}

TEST_F(MainFormTest, ClosingHidesOpenShowsAndEachStatisticsIsANewWindow) {
  TMainForm& form = Form();
  form.Show();
  form.Close();
  EXPECT_FALSE(form.Visible());
  form.OpenAction().Execute();
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(form.Active());

  // The main window owns the statistics windows, so they are counted among its components; each
  // match adds 1.
  auto statistics = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < form.ComponentCount(); ++i)
      n += dynamic_cast<TfrmStatistic*>(form.Component(i)) != nullptr;
    return n;
  };
  form.StatisticsAction().Execute();
  form.StatisticsAction().Execute();
  EXPECT_EQ(statistics(), 2);
  // The two window actions are in the list only.
  EXPECT_EQ(form.DebugWindowAction().Caption(), "Окно отладки"_cp);
  EXPECT_EQ(form.StatisticsWindowAction().Caption(), "Окно статистики"_cp);
  // Every control of the tool bar must be a button here, so none can slip past the two
  // comparisons.
  for (int32_t i = 0; i < form.ToolBar().ControlCount(); ++i) {
    auto* b = dynamic_cast<TZnButton*>(form.ToolBar().Controls(i));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->Action(), &form.DebugWindowAction());
    EXPECT_NE(b->Action(), &form.StatisticsWindowAction());
  }
  int shown = 0;
  form.ShowDebugWindow = [&] { ++shown; };
  form.DebugWindowAction().Execute();
  EXPECT_EQ(shown, 1);
}

TEST_F(MainFormTest, TheTrayIconCarriesTheTitleItsMenuAndOpensTheWindow) {
  TMainForm& form = Form();
  THeadlessTrayIcon* tray = Backend().TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(form.TrayVisible());
  EXPECT_EQ(tray->Hint(), std::string(kTitle));
  EXPECT_EQ(tray->Picture().Width, 16);
  std::vector<std::string> items;
  for (int32_t i = 0; i < form.TrayMenu().Items().Count(); ++i)
    items.push_back(form.TrayMenu().Items().Items(i)->Caption());
  EXPECT_EQ(items, (std::vector<std::string>{"Открыть"_cp, "Завершить работу"_cp}));
  form.HideToTray();
  EXPECT_FALSE(form.Visible());
  // The press has to undo HideToTray completely: the window is visible again and not minimized.
  tray->Press(0);
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(IsWindowMinimized(form.Handle()));
}

TEST_F(MainFormTest, WithoutATrayTheWindowIsMinimizedAndARefusalIsLogged) {
  // Has to come before the first Form(), because the window tries for its tray icon while it is
  // being made.
  Backend().SetTrayPresent(false);
  TMainForm& form = Form();
  EXPECT_FALSE(form.TrayVisible());
  form.HideToTray();
  // A minimized window still counts as visible, unlike one hidden to the tray.
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(IsWindowMinimized(form.Handle()));
  EXPECT_TRUE(Backend().TopLevelState(form.Handle())->Minimized);
  form.OpenAction().Execute();
  EXPECT_FALSE(IsWindowMinimized(form.Handle()));
  // A new window is needed for the next case, since this one has already settled on having no
  // icon.
  delete form_;
  form_ = nullptr;
  Backend().SetTrayPresent(true);
  // A desktop without a tray is an ordinary case and leaves no line in the log; only a refusal
  // does.
  EXPECT_TRUE(Lines("f_main").empty());

  // A tray that refuses the icon: logged, the window goes on without it.
  Backend().SetTrayRefusal("отказ панели"_cp);
  TMainForm& refused = Form();
  EXPECT_FALSE(refused.TrayVisible());
  // The line carries the tray's own message first and the failed step in brackets after it.
  EXPECT_EQ(Lines("f_main"), (std::vector<std::string>{
                                 "EXCEPTION: отказ панели (Can-t create or set visible tray icon)"_cp}));
  refused.HideToTray();
  EXPECT_TRUE(IsWindowMinimized(refused.Handle()));
}

}  // namespace
}  // namespace zn::testing
