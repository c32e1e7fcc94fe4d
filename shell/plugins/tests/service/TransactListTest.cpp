// The transaction list window and its filter dialog, over a client half whose server half
// is a table of lines per transaction number.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "controls/forms/ZnFileDialogs.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/plugins/DP_TransactBrowser.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {

// The client half with a scripted server: Lines per number, every request counted.
class TTableBrowser : public TTransactBrowserPlugin {
  ZN_CLASS(TTableBrowser, TTransactBrowserPlugin)

 public:
  std::map<int32_t, std::vector<std::string>> Lines;
  int32_t Requests = 0;

 protected:
  void AfterConstruction() override {}  // no channel: the table answers
  TObjMaker& CallServer(int32_t command, std::initializer_list<TMakerArg> args) override {
    reply_ = TObjMaker::CreateNew();
    if (command == kTbLastNumber) {
      reply_->WriteInt(1, Lines.empty() ? 0 : Lines.rbegin()->first);
      return *reply_;
    }
    ++Requests;
    auto found = Lines.find(args.begin()->Int());
    if (found == Lines.end()) return *reply_;
    auto block = TObjMaker::CreateNew();
    for (size_t i = 0; i < found->second.size(); ++i) {
      TMakerLevel level(*block, static_cast<int32_t>(i + 1));
      block->WriteFloat(1, 46020.25);
      block->WriteStr(2, "admin");
      block->WriteStr(3, found->second[i]);
    }
    reply_->WriteObj(1, block->ExtractObj(true));
    return *reply_;
  }

 private:
  std::unique_ptr<TObjMaker> reply_;
};

class TransactListTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    saved_ = SetDialogService(&scripted_);
  }
  void TearDown() override {
    SetDialogService(saved_);
    ServiceTest::TearDown();
  }

  TTableBrowser& Browser(int32_t count) {
    TTableBrowser& browser = MakePlugin<TTableBrowser>();
    for (int32_t k = 1; k <= count; ++k) browser.Lines[k] = {"line " + IntToStr(k)};
    return browser;
  }
  static std::vector<std::string> Numbers(const TTransactListDialog& list) {
    std::vector<std::string> numbers;
    for (const TTransactRow& row : list.Rows()) numbers.push_back(row.Number);
    return numbers;
  }
  static std::vector<std::string> Range(int32_t from, int32_t to) {
    std::vector<std::string> numbers;
    for (int32_t k = from; k <= to; ++k) numbers.push_back(IntToStr(k));
    return numbers;
  }

  TZnScriptedDialogs scripted_;
  IZnDialogService* saved_ = nullptr;
};

TEST_F(TransactListTest, TheWindowOpensOnTheLastFiveHundredAndOneTransactions) {
  struct Case {
    int32_t count;
    const char* from;
  };
  for (const Case& c : {Case{300, "1"}, Case{1000, "500"}}) {
    TTableBrowser& browser = Browser(c.count);
    TTransactListDialog* list = browser.ShowList();
    Pump();
    EXPECT_EQ(list->FromEdit().Text().Text(), c.from) << c.count;
    EXPECT_EQ(list->ToEdit().Text().Text(), IntToStr(c.count)) << c.count;
    EXPECT_EQ(list->TotalEdit().Text().Text(), IntToStr(c.count)) << c.count;
    EXPECT_EQ(Numbers(*list), Range(StrToInt(c.from), c.count)) << c.count;
    if (c.count == 300) {
      Dump(*list, "transact_list");
      std::vector<std::pair<std::string, int32_t>> columns;
      for (int32_t i = 0; i < list->List().GetColumnCount(); ++i)
        columns.emplace_back(list->List().GetColumn(i).Text().Text(), list->List().GetColumn(i).Width());
      EXPECT_EQ(columns, (std::vector<std::pair<std::string, int32_t>>{
                             {"№"_cp, 50}, {"Время"_cp, 50}, {"Пользователь"_cp, 50}, {"Описание"_cp, 500}}));
      EXPECT_EQ(list->GetCaption()->Text(), "Список транзакций"_cp);
    }
    delete list;
    plugins_.clear();
  }
}

TEST_F(TransactListTest, TheRangeEditsAndTheFilterChooseTheRows) {
  TTableBrowser& browser = Browser(100);
  browser.Lines[25] = {"ABC first", "other"};
  TTransactListDialog* list = browser.ShowList();
  Pump();
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> numbers;
  };
  std::vector<std::string> twenties = Range(20, 30);
  twenties.insert(twenties.begin() + 6, "25");  // two lines of 25
  bool clicked = false;
  for (const Case& c : {Case{"20", "+10", twenties}, Case{"40", "30", {"30"}},
                        Case{"95", "+10", Range(95, 100)}}) {
    list->FromEdit().SetTextNoEvent(c.from);
    list->ToEdit().SetTextNoEvent(c.to);
    if (!clicked) {
      ClickButton(list->RefreshButton());
      clicked = true;
    } else {
      list->Refresh();
    }
    EXPECT_EQ(Numbers(*list), c.numbers) << c.from << " " << c.to;
  }
  const int32_t asked = browser.Requests;
  list->FromEdit().SetTextNoEvent("20");
  list->ToEdit().SetTextNoEvent("30");
  list->SetFilter("ab*", false);
  EXPECT_EQ(Numbers(*list), (std::vector<std::string>{"25"}));
  EXPECT_EQ(list->Rows().at(0).Text, "ABC first");
  EXPECT_EQ(list->Rows().at(0).User, "admin");
  // Every number of the range was seen before: nothing more was asked.
  EXPECT_EQ(browser.Requests, asked);
  list->SetFilter("ine 2[0-2]", true);
  EXPECT_EQ(Numbers(*list), (std::vector<std::string>{"20", "21", "22"}));
  delete list;
}

TEST_F(TransactListTest, TheFilterDialogRefusesABadExpressionAndStaysOpen) {
  TTBFilterDialog dialog;
  dialog.FilterText = "ab*";
  dialog.LoadControls();
  EXPECT_EQ(dialog.FilterEdit().Text().Text(), "ab*");
  EXPECT_FALSE(dialog.FlagBox().IsChecked());
  dialog.FilterEdit().SetTextNoEvent("(");
  dialog.FlagBox().SetChecked(1);
  EXPECT_EQ(zn::test::ErrorOf([&] { dialog.ApplyChanges(); }), "Не правильно задано регулярное выражение"_cp);
  EXPECT_EQ(dialog.FilterText, "ab*");
  dialog.FlagBox().SetChecked(0);
  dialog.ApplyChanges();
  EXPECT_EQ(dialog.FilterText, "(");
  EXPECT_FALSE(dialog.RegularExpression);
}

TEST_F(TransactListTest, TheListIsSavedAsTabbedLinesInTheCodePage) {
  TTableBrowser& browser = Browser(2);
  browser.Lines[2] = {"Новый"_cp, "x"};
  TTransactListDialog* list = browser.ShowList();
  Pump();
  const std::string path = GetStartDir() + "/transact_export.txt";
  scripted_.QueueSave(path);
  ClickButton(list->SaveButton());
  ASSERT_EQ(scripted_.SaveRequests.size(), 1u);
  EXPECT_EQ(scripted_.SaveRequests[0].Title, "Сохранение списка транзакций в файл"_cp);
  EXPECT_EQ(scripted_.SaveRequests[0].DefaultExt, "txt");
  EXPECT_EQ(scripted_.SaveRequests[0].Filter, "Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_cp);
  std::ifstream in(ToOsPath(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string time = list->Rows().at(0).Time;
  EXPECT_EQ(bytes, "1\t" + time + "\tadmin\tline 1\r\n2\t" + time + "\tadmin\t" + "Новый"_cp +
                       "\r\n2\t" + time + "\tadmin\tx\r\n");
  DeleteFile(path);
  delete list;
}

TEST_F(TransactListTest, TheActionServesDesignersAndAdministratorsWhileTheSessionLasts) {
  TTableBrowser& browser = Browser(1);
  struct Case {
    int32_t kind;
    const char* user;
    bool enabled;
  };
  for (const Case& c : {Case{2, "designer", true}, Case{3, "admin", true}, Case{1, "Administrator", true},
                        Case{1, "ivan", false}}) {
    TRecordingSession& session = NewSession(c.kind, c.user);
    const int32_t tools = session.ToolbarManager().Tools().Count();
    browser.SessionStarted();
    EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + 1) << c.user;
    EXPECT_EQ(browser.ListAction().Enabled(), c.enabled) << c.user;
    browser.SessionEnding();
    EndSession();
    EXPECT_FALSE(browser.ListAction().Enabled()) << c.user;
  }
}

}  // namespace zn::testing
