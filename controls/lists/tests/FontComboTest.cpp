// The font combo box: its recent view, the list of every font, the stored recent list and
// the entries drawn in their own typefaces, over an injected list of installed fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/lists/ZnFontCombo.h"
#include "controls/platform/Fonts.h"
#include "controls/widgets/tests/ComboFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "session/transport/AppSignals.h"

namespace zn::testing {
namespace {

// Checks the font combo box against a known set of installed fonts and a recent list kept in the
// configuration store. Store writes that list before a combo box is made, MakeFonts fills the box
// from it, Choose acts as the user, and StoredText reads back what was saved. The order matters:
// names stored after FillFonts has run would not be in the first view. The view runs from newest
// to oldest, the store from oldest to newest.
class FontComboTest : public ComboTest {
 protected:
  void SetUp() override {
    ComboTest::SetUp();
    RegisterAppSignals();
    installed_ = {"Arial", "Tahoma", "Verdana"};
    // The leading zero keeps Font01 to Font12 in numeric order under the string sort. The sorted
    // list is Arial at index 0, Font01 to Font12 at 1 to 12, then Tahoma and Verdana.
    for (int i = 1; i <= 12; ++i) installed_.push_back("Font" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::sort(installed_.begin(), installed_.end());
    SetScreenFonts(installed_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, so that the injected fonts do not carry over into the next
    // test.
    SetScreenFonts({});
    UnregisterAppSignals();
    ComboTest::TearDown();
  }

  TFontCombobox* MakeFonts() {
    auto* c = Make<TFontCombobox>(TRect{100, 100, 250, 125});
    c->FillFonts();
    return c;
  }
  static std::vector<std::string> Entries(const TFontCombobox& c) {
    std::vector<std::string> out;
    c.GetStrings(out);
    return out;
  }
  // Opens the list and chooses the entry as a click on its row would.
  // A font the recent view does not show is chosen from the list of every font.
  void Choose(TFontCombobox& c, const std::string& name) {
    // Opening comes first because it may rebuild the entries, and an item looked up earlier could
    // then be stale.
    if (!c.IsDroppedDown()) c.DropDown();
    Pump();
    // Choosing the more entry reopens the list with every font during the inner call's Pump, so
    // the second lookup can succeed. The test against the more entry's own name keeps a missing
    // one from recursing forever.
    if (c.FindByText(name) == nullptr && name != TFontCombobox::MoreFontsText()) Choose(c, TFontCombobox::MoreFontsText());
    TZnTreeItem* item = c.FindByText(name);
    ASSERT_NE(item, nullptr) << name;
    c.List().SetSelected(item);
    c.ListItemChosen();
    Pump();
  }
  static std::string StoredText() {
    TConfigStore store("FontComboBox");
    PCell cell = store.ReadCell("LastFonts");
    // "nil" tells a value that was never written from one written as an empty text.
    return cell != nullptr ? CellToStr(cell) : std::string("nil");
  }
  static void Store(const std::vector<std::string>& names) {
    std::string text;
    // Every name, the last one too, ends with a line break; StoredText returns the same form.
    for (const std::string& n : names) text += n + "\r\n";
    TConfigStore store("FontComboBox");
    store.WriteCell("LastFonts", StrToCell(text));
  }
  std::vector<std::string> Recent(std::initializer_list<const char*> names) {
    std::vector<std::string> out(names.begin(), names.end());
    out.push_back(TFontCombobox::MoreFontsText());
    return out;
  }

  std::vector<std::string> installed_;
};

TEST_F(FontComboTest, FirstUseListsEveryInstalledFontWithoutTheMoreEntry) {
  TFontCombobox* c = MakeFonts();
  EXPECT_EQ(Entries(*c), installed_);
  EXPECT_TRUE(c->AllFontsMode);
  EXPECT_EQ(StoredText(), "nil") << "an empty recent list is never written";
}

TEST_F(FontComboTest, ChoicesMakeTheRecentViewNewestFirstAndAreStoredOldestFirst) {
  TFontCombobox* c = MakeFonts();
  Choose(*c, "Arial");
  Choose(*c, "Tahoma");
  Choose(*c, "Arial");
  // Choosing Arial again moves it to the newest place instead of storing it twice.
  EXPECT_EQ(StoredText(), "Tahoma\r\nArial\r\n");
  c->DropDown();
  Pump();
  EXPECT_EQ(Entries(*c), Recent({"Arial", "Tahoma"}));
  EXPECT_EQ(c->Selected(), c->Items().GetItem(0)) << "the chosen font stays selected";
  EXPECT_EQ(c->Text().Text(), "Arial");
}

TEST_F(FontComboTest, TheRecentViewKeepsTheNewestTenInstalledNamesAndPrunesTheStore) {
  std::vector<std::string> stored;
  // Indexes 1 to 12 are Font01 to Font12; index 0, Arial, is left out.
  for (int i = 1; i <= 12; ++i) stored.push_back(installed_[static_cast<size_t>(i)]);  // oldest first
  stored.insert(stored.begin() + 5, "Gone");
  Store(stored);
  TFontCombobox* c = MakeFonts();
  std::vector<std::string> expected;
  // Thirteen names are stored. Without "Gone" twelve remain, and the newest ten are Font12 down to
  // Font03.
  for (int i = 12; i >= 3; --i) expected.push_back(installed_[static_cast<size_t>(i)]);
  expected.push_back(TFontCombobox::MoreFontsText());
  EXPECT_EQ(Entries(*c), expected);
  std::string text;
  for (int i = 3; i <= 12; ++i) text += installed_[static_cast<size_t>(i)] + "\r\n";
  EXPECT_EQ(StoredText(), text) << "the two oldest and the missing name left the store";
  // The pruned list has already been written, so no change is left waiting to be saved.
  EXPECT_FALSE(c->Dirty);
}

TEST_F(FontComboTest, TheMoreEntryReopensTheListWithEveryFontAfterTheCurrentMessage) {
  Store({"Tahoma"});
  TFontCombobox* c = MakeFonts();
  EXPECT_EQ(Entries(*c), Recent({"Tahoma"}));
  c->DropDown();
  TZnTreeItem* more = c->FindByText(TFontCombobox::MoreFontsText());
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->TagObject, 1);
  c->List().SetSelected(more);
  c->ListItemChosen();
  // There is no Pump since the choice: the entries are replaced at once, while the reopening waits
  // for the message loop.
  EXPECT_FALSE(c->IsDroppedDown()) << "closed until the deferred call runs";
  EXPECT_EQ(Entries(*c), installed_);
  Pump();
  ASSERT_TRUE(c->IsDroppedDown());
  EXPECT_EQ(Entries(*c), installed_) << "opening in the all-fonts mode keeps the list";
  EXPECT_EQ(c->Selected(), nullptr) << "the entry chose no font";

  Choose(*c, "Verdana");
  EXPECT_FALSE(c->AllFontsMode);
  c->DropDown();
  Pump();
  EXPECT_EQ(Entries(*c), Recent({"Verdana", "Tahoma"}));
}

TEST_F(FontComboTest, ADeferredReopeningOfAFreedComboBoxDoesNothing) {
  Store({"Tahoma"});
  TFontCombobox* c = MakeFonts();
  c->DropDown();
  c->List().SetSelected(c->FindByText(TFontCombobox::MoreFontsText()));
  c->ListItemChosen();
  // Freed with the reopening still queued; a Pump before this line would run the call and leave
  // nothing to test.
  delete c;
  // A new combo box, likely at the freed one's address, is not opened by the old call.
  TFontCombobox* fresh = MakeFonts();
  Pump();
  EXPECT_FALSE(fresh->IsDroppedDown());
}

TEST_F(FontComboTest, AnUnknownNameIsAddedFirstAndLeavesTheRecentListAtTheNextView) {
  Store({"Arial"});
  TFontCombobox* c = MakeFonts();
  c->SelectByText("Nope");
  EXPECT_EQ(c->Items().GetItem(0), c->Selected());
  EXPECT_EQ(c->Text().Text(), "Nope");
  // The unknown name is stored as the newest at once; only the next rebuilding of the view checks
  // it against the installed fonts.
  EXPECT_EQ(StoredText(), "Arial\r\nNope\r\n");
  c->SelectByText("");
  EXPECT_EQ(c->Text().Text(), "Nope") << "the empty text selects nothing";
  c->DropDown();
  Pump();
  EXPECT_EQ(StoredText(), "Arial\r\n");
  EXPECT_EQ(c->RecentFonts(), (std::vector<std::string>{"Arial"}));
}

TEST_F(FontComboTest, EachEntryAndTheEditPartDrawInTheFontsOwnTypeface) {
  Store({"Verdana", "Arial"});
  TFontCombobox* c = MakeFonts();
  // Stored oldest first, the names show as Arial, Verdana and then the more entry at index 2, so
  // only the first two rows are fonts.
  for (int32_t i = 0; i < 2; ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(c->Items().GetItem(i));
    ASSERT_NE(item, nullptr);
    TZnTextContainer& text = item->GetText();
    ASSERT_NE(text.Font(), nullptr);
    EXPECT_TRUE(text.FontOwned);
    EXPECT_EQ(text.Font()->Name(), text.Text());
    EXPECT_EQ(text.Font()->Size(), 10);
  }
  auto* more = dynamic_cast<TZnTreeItem*>(c->Items().GetItem(2));
  EXPECT_FALSE(more->GetText().FontOwned) << "the more entry has no font of its own";
  Choose(*c, "Verdana");
  ASSERT_NE(c->Text().Font(), nullptr);
  // The edit part takes over the typeface of the chosen entry, at the same size of 10.
  EXPECT_EQ(c->Text().Font()->Name(), "Verdana");
  EXPECT_EQ(c->Text().Font()->Size(), 10);
  c->DropDown();
  Pump();
  DumpScreen("font_combo_open");
}

}  // namespace
}  // namespace zn::testing
