// The transaction browser's client half: the range, the filter and the saved text of the
// list, and the reply cache, against scripted replies of the server half.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/tests/TestSupport.h"
#include "controls/lists/ZnAction.h"
#include "shell/plugins/DP_TransactBrowser.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"

namespace zn::test {
namespace {

TEST(TransactListRules, TheRangeFollowsTheEditsAndTheLastNumber) {
  struct Case {
    const char* from;
    const char* to;
    int32_t last;
    int32_t wantFrom, wantTo;
  };
  // An end written with a plus counts from the start, so "20" and "+10" give 30, which a last
  // number of 25 then cuts to 25. With "40" and "30" the start comes down to the end, leaving one
  // number instead of an empty range.
  for (const Case& c : {Case{"1", "300", 300, 1, 300}, Case{"20", "+10", 1000, 20, 30},
                        Case{"20", "+10", 25, 20, 25}, Case{"40", "30", 1000, 30, 30},
                        Case{" 5 ", "2000", 1000, 5, 1000}}) {
    const TTransactRange range = TransactRange(c.from, c.to, c.last);
    EXPECT_EQ(range.From, c.wantFrom) << c.from << " " << c.to;
    EXPECT_EQ(range.To, c.wantTo) << c.from << " " << c.to;
  }
  // Text that is not a number raises, also behind the plus sign; it does not fall back to a
  // default.
  EXPECT_THROW(TransactRange("x", "10", 10), std::exception);
  EXPECT_THROW(TransactRange("1", "+x", 10), std::exception);
  // The cases fit a start of last minus 500, held at 1 or above: 300 and 500 both give 1, and 1000
  // gives 500.
  for (auto [last, from] : {std::pair{300, 1}, std::pair{500, 1}, std::pair{1000, 500}}) {
    EXPECT_EQ(DefaultTransactRange(last).From, from) << last;
    EXPECT_EQ(DefaultTransactRange(last).To, last) << last;
  }
}

TEST(TransactListRules, AMaskMatchesTheStartOfAnyColumnInAnyCase) {
  const TTransactRow starts{"7", "01.02.2026 10:00:00", "admin", "ABC def"};
  const TTransactRow inside{"8", "01.02.2026 10:00:00", "u1", "x abc"};
  const TTransactRow none{"9", "01.02.2026 10:00:00", "u1", "xyz"};
  struct Case {
    const char* text;
    bool regex;
    std::vector<bool> passes;  // starts, inside, none
  };
  // The same "ab*" differs by mode. As a mask it must match from the start of a column, so "x abc"
  // fails; as a regular expression it is searched for anywhere, so "x abc" passes. In "a.c"
  // without regex the dot is a plain character, so "ABC def" fails.
  for (const Case& c : {Case{"", false, {true, true, true}}, Case{"ab*", false, {true, false, false}},
                        Case{"ab*", true, {true, true, false}}, Case{"(?i)ab", true, {true, true, false}},
                        Case{"u1", false, {false, true, true}}, Case{"a.c", false, {false, false, false}}}) {
    TTransactFilter filter(c.text, c.regex);
    EXPECT_EQ((std::vector<bool>{filter.Passes(starts), filter.Passes(inside), filter.Passes(none)}),
              c.passes)
        << c.text << " " << c.regex;
  }
  // An open bracket is a broken regular expression but ordinary text in a mask, so only the first
  // call raises.
  EXPECT_EQ(ErrorOf([] { CheckTransactFilter("(", true); }),
            "Не правильно задано регулярное выражение"_cp);
  EXPECT_EQ(ErrorOf([] { CheckTransactFilter("(", false); }), "<no error>");
  EXPECT_NO_THROW(TTransactFilter("(", false));
}

TEST(TransactListRules, TheSavedListIsTabbedCrLfText) {
  const std::vector<TTransactRow> rows{{"1", "t1", "admin", "Новый"_cp}, {"2", "t2", "u1", "x"}};
  const std::string text = TransactExportText(rows);
  EXPECT_EQ(text, "1\tt1\tadmin\t"_cp + "Новый"_cp + "\r\n2\tt2\tu1\tx\r\n");
  // "1", "t1" and "admin" with their three tabs take 11 bytes, so index 11 is the first byte of
  // the text column. In UTF-8 that byte would be 0xD0.
  EXPECT_EQ(static_cast<uint8_t>(text[11]), 0xCD);  // "Н" in CP1251
  EXPECT_EQ(TransactExportText({}), "");
}

// The server half played by a table of lines per number; the requests are counted.
class TScriptedBrowser : public TTransactBrowserPlugin {
 public:
  // Transaction number to its lines. An empty vector is a transaction that loads without rows; a
  // missing number is one that cannot be loaded.
  std::map<int32_t, std::vector<std::string>> Journal;
  // Numbers in the order they were requested, failed ones included; requests for the last number
  // are not recorded.
  std::vector<int32_t> Asked;

 protected:
  // The reply belongs to the browser and is replaced by the next call, so a returned reference
  // holds only until then.
  TObjMaker& CallServer(int32_t command, std::initializer_list<TMakerArg> args) override {
    reply_ = TObjMaker::CreateNew();
    if (command == kTbLastNumber) {
      // The map is ordered by number, so its last key is the highest one.
      reply_->WriteInt(1, Journal.empty() ? 0 : Journal.rbegin()->first);
      return *reply_;
    }
    const int32_t number = args.begin()->Int();
    Asked.push_back(number);
    auto found = Journal.find(number);
    // The reply stays without an object in field 1, which sets a failed load apart from a
    // transaction that has no lines.
    if (found == Journal.end()) return *reply_;
    auto lines = TObjMaker::CreateNew();
    for (size_t i = 0; i < found->second.size(); ++i) {
      // Levels count from 1 and last for one pass of the loop, so each line's three fields are
      // written under its own level.
      TMakerLevel level(*lines, static_cast<int32_t>(i + 1));
      lines->WriteFloat(1, 46000.5);
      lines->WriteStr(2, "admin");
      lines->WriteStr(3, found->second[i]);
    }
    reply_->WriteObj(1, lines->ExtractObj(true));
    return *reply_;
  }

 private:
  std::unique_ptr<TObjMaker> reply_;
};

TEST(TransactBrowserClient, ARefreshAsksOnlyForNumbersNotSeenYet) {
  TScriptedBrowser browser;
  browser.Journal = {{1, {"a1"}}, {2, {}}, {3, {"c1", "c2"}}, {5, {"e1"}}};
  EXPECT_EQ(browser.LastTransactionNumber(), 5);
  TTransactFilter all("", false);
  // Transaction 2 has no lines and transaction 3 has two, so three numbers give 1 + 0 + 2 rows.
  std::vector<TTransactRow> rows = browser.ListRows({1, 3}, all);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].Number, "3");
  EXPECT_EQ(rows[2].Text, "c2");
  EXPECT_EQ(rows[0].User, "admin");
  EXPECT_EQ(rows[0].Time, DateTimeToStr(46000.5));
  EXPECT_EQ(browser.Asked, (std::vector<int32_t>{1, 2, 3}));

  rows = browser.ListRows({1, 5}, all);
  EXPECT_EQ(rows.size(), 4u);
  // 4 cannot be loaded, so it is asked again; 1 to 3 came from the cache.
  EXPECT_EQ(browser.Asked, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  browser.ListRows({4, 5}, all);
  EXPECT_EQ(browser.Asked, (std::vector<int32_t>{1, 2, 3, 4, 5, 4}));

  // Brief replies are never cached; the end of a session forgets the detailed ones.
  EXPECT_NE(browser.GetTransactionRows(1, false), nullptr);
  EXPECT_EQ(browser.Asked.back(), 1);
  browser.SessionEnding();
  EXPECT_EQ(browser.CachedCount(), 0u);
  EXPECT_FALSE(browser.ListAction().Enabled());
  browser.ListRows({1, 1}, all);
  EXPECT_EQ(browser.Asked.back(), 1);
  // The last number asked was 1 before this listing too, so only the count proves a new request:
  // six from the listings, one brief, and this one.
  EXPECT_EQ(browser.Asked.size(), 8u);
}

TEST(TransactBrowserClient, ACancelledListingKeepsTheRowsListed) {
  TScriptedBrowser browser;
  for (int32_t k = 1; k <= 10; ++k) browser.Journal[k] = {"t" + IntToStr(k)};
  TTransactFilter all("", false);
  // True from the callback ends the listing early; t1 to t4 must then be returned, not dropped.
  const std::vector<TTransactRow> rows =
      browser.ListRows({1, 10}, all, [](int32_t step) { return step == 4; });
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().Text, "t4");
}

TEST(TransactBrowserClient, WhoMayUseTheList) {
  struct Case {
    int32_t kind;
    const char* name;
    bool allowed;
  };
  // For kind 1 the name decides, in any letter case; kinds 2 and 3 pass here under other names,
  // and kind 0 is refused.
  for (const Case& c : {Case{2, "designer", true}, Case{3, "admin", true}, Case{1, "Administrator", true},
                        Case{1, "ADMINISTRATOR", true}, Case{1, "ivan", false}, Case{0, "system", false}}) {
    EXPECT_EQ(MayBrowseTransactions(c.kind, c.name), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace zn::test
