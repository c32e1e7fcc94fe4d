// The search and replace dialog in both modes, with the registry of a test folder holding
// its configuration stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "script/editor/ScriptEditor.h"

namespace zn::testing {
namespace {

// Opens the dialog in search or replace mode, sets its boxes, confirms or drops it, and reads back
// the options, the stored cell and the combo histories. The mode names the store, so each mode has
// its own options, while the search and replace histories are shared by both. Showing the dialog
// loads the stored state and deleting a shown one writes it, so a test deletes one dialog before
// it opens the next to see what was kept. This constant joins the bits of the five check boxes;
// soReplace is absent because the mode sets it, not a box.
constexpr uint8_t kAllBoxes = soMatchCase | soWholeWord | soSelectedOnly | soReplaceAll | soPrompt;

class SearchReplaceDialogTest : public StoredFormTest {
 protected:
  // A shown dialog of the mode with the options given by its caller.
  TSearchReplaceDialog* Open(bool replace, uint8_t options = 0) {
    // The mode and the options are set before Show, which loads from the store the mode names;
    // stored options then win over those passed in. The caller deletes the dialog.
    auto* d = new TSearchReplaceDialog();
    d->SetReplaceMode(replace);
    d->SetOptions(options);
    d->SetParent(&Desktop());
    d->Show();
    Pump();
    return d;
  }
  // Checks exactly the boxes of the bits, confirms and frees the dialog; its options.
  uint8_t Confirm(TSearchReplaceDialog* d, uint8_t boxes) {
    const std::pair<TZnCheckBox*, uint8_t> all[] = {
        {&d->MatchCaseBox(), soMatchCase}, {&d->WholeWordBox(), soWholeWord},
        {&d->SelectedOnlyBox(), soSelectedOnly}, {&d->ReplaceAllBox(), soReplaceAll},
        {&d->PromptBox(), soPrompt}};
    // Each box is set either way, so ticks restored from an earlier dialog can't leak into the
    // result.
    for (const auto& [box, bit] : all) box->SetChecked((boxes & bit) != 0 ? 1 : 0);
    EXPECT_TRUE(d->OkAction().Execute());
    // Copied out before the dialog is deleted.
    const uint8_t options = d->Options();
    delete d;
    return options;
  }
  // Reads the boxes themselves, hidden ones included, so a test can compare what is shown with
  // what Options() reports.
  static uint8_t Checked(const TSearchReplaceDialog& d) {
    uint8_t bits = 0;
    if (d.MatchCaseBox().Checked()) bits |= soMatchCase;
    if (d.WholeWordBox().Checked()) bits |= soWholeWord;
    if (d.SelectedOnlyBox().Checked()) bits |= soSelectedOnly;
    if (d.ReplaceAllBox().Checked()) bits |= soReplaceAll;
    if (d.PromptBox().Checked()) bits |= soPrompt;
    return bits;
  }
  // The screen to ZN_GUI_DUMP (when set) to look at.
  void DumpScreen(const std::string& name) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    // Without the variable, or with an empty one, no file is written and the test runs the same.
    if (folder != nullptr && *folder != 0) SavePng(Backend().ScreenSnapshot(), std::string(folder) + "/" + name + ".png");
  }
  static std::vector<std::string> Items(const TZnComboBox& combo) {
    std::vector<std::string> items;
    combo.GetStrings(items);
    return items;
  }
};

TEST_F(SearchReplaceDialogTest, TheModeNamesTheStoreAndShowsTheReplaceParts) {
  struct Case {
    bool Replace;
    std::string Caption;
    std::string StoreName;
  };
  std::vector<int32_t> heights;
  // Replace mode comes first, so heights[0] is the taller dialog in the comparison after the loop.
  for (const Case& c : {Case{true, "Замена"_cp, "ScriptReplaceDialog"}, Case{false, "Поиск"_cp, "ScriptSearchDialog"}}) {
    TSearchReplaceDialog* d = Open(c.Replace);
    EXPECT_EQ(d->GetCaption()->Text(), c.Caption);
    EXPECT_EQ(d->StoreName(), c.StoreName);
    EXPECT_EQ(d->GetIcon()->ImageName(), "view");
    EXPECT_FALSE(d->StorePlacement);
    EXPECT_EQ(d->ReplaceCombo().Visible(), c.Replace);
    // The combo's caption is a separate label and has to be hidden along with it.
    EXPECT_EQ(CaptionLabelOf(d->ReplaceCombo())->Visible(), c.Replace);
    EXPECT_EQ(d->ReplaceAllBox().Visible(), c.Replace);
    EXPECT_EQ(d->PromptBox().Visible(), c.Replace);
    for (TZnCheckBox* box : {&d->MatchCaseBox(), &d->WholeWordBox(), &d->SelectedOnlyBox()})
      EXPECT_TRUE(box->Visible());
    EXPECT_TRUE(d->SearchCombo().Visible());
    EXPECT_EQ(d->SearchCombo().StoreName, "SearchPattern");
    EXPECT_EQ(d->ReplaceCombo().StoreName, "ReplacePattern");
    EXPECT_EQ(d->ActiveControl(), &d->SearchCombo());
    heights.push_back(d->Height());
    DumpScreen(c.Replace ? "replace_dialog" : "search_dialog");
    delete d;
  }
  // The height follows what is shown: the replace combo's row goes with it.
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_GT(heights[0], heights[1]);
  EXPECT_GT(heights[1], 100);
}

TEST_F(SearchReplaceDialogTest, OkBuildsTheOptionsByteFromTheBoxes) {
  struct Case {
    bool Replace;
    uint8_t Boxes;
    uint8_t Options;
  };
  // Search rows return just their boxes; replace rows gain soReplace from the mode. The last row
  // is the full byte without the two bits no box stands for, which leaves soReplace and the five
  // boxes.
  const Case cases[] = {
      {false, 0, 0},
      {false, soMatchCase, soMatchCase},
      {false, soWholeWord, soWholeWord},
      {false, soSelectedOnly, soSelectedOnly},
      {true, 0, soReplace},
      {true, soMatchCase | soWholeWord, soReplace | soMatchCase | soWholeWord},
      {true, soReplaceAll, soReplace | soReplaceAll},
      {true, soPrompt, soReplace | soPrompt},
      {true, kAllBoxes, 0xFF & ~(soBackwards | soEntireScope)},
  };
  for (const Case& c : cases) {
    // The caller's backwards and whole-text bits never come back.
    const uint8_t options = Confirm(Open(c.Replace, soBackwards | soEntireScope), c.Boxes);
    EXPECT_EQ(options, c.Options) << c.Replace << " " << int(c.Boxes);
  }
}

TEST_F(SearchReplaceDialogTest, EachModeKeepsItsOwnStoredOptions) {
  // The replace dialog is stored with all boxes set, so a mix-up of the two stores would show in
  // the search dialog opened next.
  EXPECT_EQ(Confirm(Open(true), kAllBoxes), kAllBoxes | soReplace);
  EXPECT_EQ(Confirm(Open(false), soMatchCase), soMatchCase);

  // Search after replace: the search mode's stored options, the replace parts hidden,
  // and never the replace bit.
  TSearchReplaceDialog* search = Open(false, soWholeWord);
  // The caller passed soWholeWord, but the stored soMatchCase replaces it.
  EXPECT_EQ(search->Options(), soMatchCase);
  EXPECT_EQ(Checked(*search), soMatchCase);
  EXPECT_FALSE(search->ReplaceAllBox().Visible());
  EXPECT_TRUE(search->OkAction().Execute());
  EXPECT_EQ(search->Options() & soReplace, 0);
  delete search;

  TSearchReplaceDialog* replace = Open(true);
  EXPECT_EQ(Checked(*replace), kAllBoxes);
  delete replace;

  // "Opts" is a FLAGS cell of one byte, written also when the dialog was cancelled.
  TConfigStore store("ScriptReplaceDialog");
  // Read straight from the store, after the replace dialogs are deleted, to check the stored form
  // and not the dialog's view of it.
  PCell cell = store.ReadCell("Opts");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellGetType(cell), CELL_FLAGS);
  ASSERT_EQ(CellGetDataSize(cell), 1);
  // The stored byte holds the replace bit as well, not only the boxes.
  EXPECT_EQ(CellGetData(cell)[0], kAllBoxes | soReplace);
}

TEST_F(SearchReplaceDialogTest, StoredOptionsOfAnotherSizeAreRefused) {
  {
    // The inner block closes this store before the dialog's side opens the same one.
    TConfigStore store("ScriptSearchDialog");
    const uint8_t wide[2] = {soMatchCase, 0};
    store.WriteCell("Opts", FlagsToCell(wide, 2));
  }
  // Not shown, so LoadPlacement can be called directly and its exception reaches the test.
  // Deleting this dialog leaves the two-byte cell in place for the next step.
  auto* d = new TSearchReplaceDialog();
  {
    TConfigStore store("ScriptSearchDialog");
    try {
      d->LoadPlacement(store);
      ADD_FAILURE() << "a two-byte cell was read";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Несовпадение размера данных"_cp);
    }
  }
  delete d;

  // Opening is not stopped: the failure is logged and the caller's options stay.
  d = Open(false, soWholeWord);
  EXPECT_EQ(d->Options(), soWholeWord);
  EXPECT_EQ(Checked(*d), soWholeWord);
  delete d;
  // Closing writes a sound cell over the damaged one.
  d = Open(false, 0);
  // The 0 passed in loses to the soWholeWord that the previous dialog wrote as one byte when it
  // was deleted.
  EXPECT_EQ(d->Options(), soWholeWord);
  delete d;
}

TEST_F(SearchReplaceDialogTest, TheCombosShowTheTextsAndKeepTheirHistories) {
  TSearchReplaceDialog* d = Open(true);
  // Set but not confirmed: "abc" must be absent from the history checked further down.
  d->SetSearchText("abc");
  delete d;

  d = new TSearchReplaceDialog();
  d->SetReplaceMode(true);
  d->SetSearchText("первое"_cp);
  d->SetReplaceText("второе"_cp);
  d->SetParent(&Desktop());
  d->Show();
  Pump();
  EXPECT_EQ(d->SearchCombo().GetText(), "первое"_cp);
  EXPECT_EQ(d->ReplaceCombo().GetText(), "второе"_cp);
  // The spaces around "foo" test two rules: the caller gets the text exactly as typed, while the
  // history keeps it trimmed.
  d->SearchCombo().Text().SetText("  foo ");
  d->ReplaceCombo().Text().SetText("bar");
  ASSERT_TRUE(d->OkAction().Execute());
  EXPECT_EQ(d->SearchText(), "  foo ");
  EXPECT_EQ(d->ReplaceText(), "bar");
  delete d;

  d = Open(false);
  // Only confirmed texts are listed, so the two set by the caller and then typed over are missing.
  // The replace combo is hidden in this mode but still loads its history.
  EXPECT_EQ(Items(d->SearchCombo()), (std::vector<std::string>{"foo"}));
  EXPECT_EQ(Items(d->ReplaceCombo()), (std::vector<std::string>{"bar"}));
  d->SearchCombo().Text().SetText("baz");
  ASSERT_TRUE(d->OkAction().Execute());
  delete d;
  d = Open(false);
  // The newest text comes first and the older one moves down.
  EXPECT_EQ(Items(d->SearchCombo()), (std::vector<std::string>{"baz", "foo"}));
  delete d;
}

}  // namespace
}  // namespace zn::testing
