// The combo box: its drop-down, its keys and mouse, the list, typed search and the
// stored-text history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/widgets/tests/ComboFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"

namespace zn::testing {
namespace {

// A combo box base whose popup holds a plain content panel.
class CountingCombo : public TZnCustomComboBox {
 public:
  // The panel is put into the popup itself, where it can receive the keys that the combo box
  // passes on while open.
  explicit CountingCombo(TComponent* owner = nullptr) : TZnCustomComboBox(owner) {
    Content = new TZnCustomPanel();
    Content->SetBounds(0, 0, 100, 60);
    Content->SetParent(&Popup());
  }
  // Counts closings, so that a close reported twice, or one reported while already closed, shows
  // up.
  void AfterCloseUp() override { ++CloseUps; }
  TZnCustomPanel* Content = nullptr;
  int CloseUps = 0;
};

class CustomComboTest : public ComboTest {
 protected:
  CountingCombo* MakeCombo() {
    // The combo box is 150 wide and ends at 125, the numbers that the popup's expected bounds are
    // built from.
    auto* c = Make<CountingCombo>(TRect{100, 100, 250, 125});
    c->OnDropDown = [this](TObject*) { ++dropDowns_; };
    Pump();
    return c;
  }
  int dropDowns_ = 0;
};

TEST_F(CustomComboTest, ConstructionGivesAToggleDropDownButtonAndAHandCursor) {
  CountingCombo* c = MakeCombo();
  ASSERT_NE(c->FirstButton(), nullptr);
  EXPECT_TRUE(c->FirstButton()->Toggle);
  EXPECT_EQ(c->FirstButton()->Image().ImageName(), "res>ctl_combo_down");
  EXPECT_EQ(c->Constraints().MaxHeight(), 25);
  EXPECT_EQ(c->Cursor().Kind(), 2);
  // The hand cursor belongs to opening by a click, so turning DropOnClick off brings back the
  // plain one.
  c->SetDropOnClick(0);
  EXPECT_EQ(c->Cursor().Kind(), 0);
  EXPECT_FALSE(c->Popup().Visible());
}

TEST_F(CustomComboTest, TheHalfWorkAreaIsTheAskedSize) {
  CountingCombo* c = MakeCombo();
  // The 7s show that both fields are written: the width asked for becomes 0, the height half of
  // 600.
  TSize size{7, 7};
  c->GetPopupSize(size);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 300);
  Backend().SetScreen(TRect{0, 0, 800, 601}, TRect{0, 0, 800, 601});
  c->GetPopupSize(size);
  EXPECT_EQ(size.cy, 300) << "integer halving";
}

TEST_F(CustomComboTest, AClickOnTheEditPartDropsItDownAndAClickOnTheButtonClosesIt) {
  CountingCombo* c = MakeCombo();
  // The press opens the popup and the release arrives while it is already open, so that release
  // must not count as a click that closes it.
  Click(*c, 10, 10);
  ASSERT_TRUE(c->IsDroppedDown()) << "the release of the opening click keeps it open";
  EXPECT_EQ(dropDowns_, 1);
  EXPECT_TRUE(c->FirstButton()->Down());
  // The popup hangs from the lower edge at 125 and is 300 high, half the work area. The width
  // asked for is 0, so it takes the combo box's 150.
  EXPECT_EQ(c->Popup().GetScreenBounds(), (TRect{100, 125, 250, 425}));

  TZnButton& button = *c->FirstButton();
  // If the button received this click as well, its toggle would open the popup again and
  // dropDowns_ would reach 2.
  Click(button, 5, 5);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_FALSE(button.Down());
  EXPECT_EQ(c->CloseUps, 1);
  EXPECT_EQ(dropDowns_, 1) << "the click went to the popup, not to the button";

  Click(button, 5, 5);
  EXPECT_TRUE(c->IsDroppedDown()) << "the button opens it while closed";
  EXPECT_EQ(dropDowns_, 2);
}

TEST_F(CustomComboTest, EscapeClosesAnOpenDropDownAndKeysGoToTheContent) {
  CountingCombo* c = MakeCombo();
  std::vector<TGotMessage> log;
  Record(*c->Content, log);
  Focus(*c);
  c->DropDown();
  Pump();
  ASSERT_TRUE(c->IsDroppedDown());
  EXPECT_TRUE(c->Focused()) << "the combo box keeps the focus";
  // The focus stays on the combo box, yet the content panel logs both the press and the release.
  Key(VK_DOWN);
  EXPECT_EQ(Numbers(log), (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));

  // Perform returns the message's result, which a queued key would not give: 1 while there is a
  // popup to close, 0 once it is closed.
  EXPECT_EQ(c->Perform(WM_KEYDOWN, VK_ESCAPE, 0), 1) << "consumed";
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->CloseUps, 1);
  EXPECT_EQ(c->Perform(WM_KEYDOWN, VK_ESCAPE, 0), 0) << "closed: the normal handling";
  EXPECT_EQ(c->CloseUps, 1);
}

TEST_F(CustomComboTest, TheFocusLeavingClosesIt) {
  CountingCombo* c = MakeCombo();
  auto* other = Make<TZnData>(TRect{300, 100, 400, 125});
  Focus(*c);
  c->DropDown();
  Pump();
  // The focus goes to a control outside the popup, which must close it without any key or click.
  Focus(*other);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->CloseUps, 1);
}

// --- The combo box with its list ---------------------------------------------------------------

class ComboBoxTest : public ComboTest {
 protected:
  template <class T = TZnComboBox>
  T* MakeCombo(const TRect& r = TRect{100, 100, 250, 125}) {
    auto* c = Make<T>(r);
    // The items are added before the handler is set, so changes_ counts only what the test itself
    // brings about.
    c->AddStrings({"Один"_cp, "Два"_cp, "Три"_cp});
    c->OnItemChange = [this](TObject*) { ++changes_; };
    Pump();
    return c;
  }
  // A dash stands for no selection, which keeps it apart from an item with an empty caption.
  static std::string SelectedText(const TZnComboBox& c) {
    return c.Selected() != nullptr ? c.Selected()->GetText().Text() : std::string("-");
  }
  // This is the row highlighted in the open list, which can differ from the combo box's chosen
  // item until a choice is made.
  static std::string ListText(const TZnComboBox& c) {
    auto* item = dynamic_cast<TZnTreeItem*>(c.List().GetSelected());
    return item != nullptr ? item->GetText().Text() : std::string("-");
  }
  // The centre of an item's row on the screen (the list open).
  TPoint RowCentre(TZnComboBox& c, int32_t index) {
    TZnCustomTreeItem* item = c.Items().GetItem(index);
    // The rectangle is relative to the list's client panel, while queued mouse input takes screen
    // points, hence the conversion.
    const TRect r = c.List().GetItemRect(item);
    return c.List().ClientPanel().ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  int changes_ = 0;
};

TEST_F(ComboBoxTest, TheListIsNeverNarrowerThanTheComboBoxNorTallerThanHalfTheWorkArea) {
  TZnComboBox* c = MakeCombo();
  c->SetItemIndex(1);
  c->DropDown();
  Pump();
  const TRect few = c->Popup().GetScreenBounds();
  const TSize extent = c->List().CalcItemsExtent();
  EXPECT_EQ(few.Left, 100);
  EXPECT_EQ(few.Top, 125);
  EXPECT_EQ(few.Right - few.Left, 150) << "the rows are narrower than the combo box";
  // The extra 2 is the popup's frame, one pixel at the top and one at the bottom.
  EXPECT_EQ(few.Bottom - few.Top, extent.cy + 2) << "three rows";
  EXPECT_EQ(ListText(*c), "Два"_cp) << "opening selects the combo box's item in the list";
  DumpScreen("combo_open");
  {
    // On the screen: the popup's frame, a plain row and the highlighted one.
    const TPixelSurface screen = Backend().ScreenSnapshot();
    const TRect row0 = c->List().GetItemRect(c->Items().GetItem(0));
    // Five pixels from the right edge is clear of the short captions, so the background is sampled
    // and not a letter.
    const TPoint plain = c->List().ClientPanel().ClientToScreen(TPoint{row0.Right - 5, (row0.Top + row0.Bottom) / 2});
    // One row height lower is row 1, the item chosen before opening.
    const TPoint marked = TPoint{plain.X, plain.Y + (row0.Bottom - row0.Top)};
    EXPECT_EQ(PixelAt(screen, few.Left, few.Top + 30), clBlack);
    EXPECT_EQ(PixelAt(screen, few.Right - 1, few.Top + 30), clBlack);
    EXPECT_EQ(PixelAt(screen, plain.X, plain.Y), clWhite);
    EXPECT_NE(PixelAt(screen, marked.X, marked.Y), clWhite) << "the selected row is highlighted";
  }
  c->CloseUp();

  c->AddItem(std::string(60, 'W'), "", 0);
  c->DropDown();
  Pump();
  // The width adds up from the widest row, the vertical scroll bar and one frame pixel on either
  // side.
  EXPECT_EQ(c->Popup().Width(), c->List().CalcItemsExtent().cx + c->List().VertScroll().Thickness() + 2)
      << "a row wider than the combo box widens the list";
  c->CloseUp();

  // With the four items already there this makes 44 rows, too many for 300 pixels. Index -1 clears
  // the selection, so the list opens without a highlighted row.
  for (int i = 0; i < 40; ++i) c->AddItem("Строка "_cp + std::to_string(i), "", 0);
  c->SetItemIndex(-1);
  c->DropDown();
  Pump();
  EXPECT_EQ(c->Popup().Height(), 300) << "half the 600 pixels of the work area";
  EXPECT_EQ(c->List().GetSelected(), nullptr);
}

TEST_F(ComboBoxTest, UpAndDownStepWhileClosedAndStopAtTheEnds) {
  TZnComboBox* c = MakeCombo();
  Focus(*c);
  struct TStep {
    uint16_t Key;
    uint8_t Shift;
    std::string Expected;
    int Changes;
  };
  // Changes is a running total: a key that hits an end leaves it as it was, so a step that goes
  // nowhere is not reported.
  const TStep steps[] = {
      {VK_UP, 0, "Один"_cp, 1},            // nothing selected: the first item
      {VK_UP, 0, "Один"_cp, 1},            // the first stays
      {VK_DOWN, 0, "Два"_cp, 2},
      {VK_DOWN, kShiftBit, "Три"_cp, 3},   // any modifiers
      {VK_DOWN, 0, "Три"_cp, 3},           // the last stays
  };
  for (const TStep& s : steps) {
    Key(s.Key, s.Shift);
    EXPECT_EQ(SelectedText(*c), s.Expected) << s.Key;
    EXPECT_EQ(changes_, s.Changes);
    EXPECT_EQ(c->Text().Text(), SelectedText(*c)) << "the edit part shows the caption";
  }
  c->DropDown();
  Pump();
  // Up moves the highlight from the third row to the second, but the combo box's own item stays
  // until a row is chosen.
  Key(VK_UP);
  EXPECT_EQ(SelectedText(*c), "Три"_cp) << "open: the key goes to the list";
  EXPECT_EQ(ListText(*c), "Два"_cp);
}

TEST_F(ComboBoxTest, EnterOpensAndChoosesAgainAndEscapeClosesTheOpenList) {
  TZnComboBox* c = MakeCombo();
  Focus(*c);
  Key(VK_RETURN);
  ASSERT_TRUE(c->IsDroppedDown());
  // Nothing is selected when the list opens, so the first Down lands on the first row and the
  // second one on "Два".
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Два"_cp);
  EXPECT_EQ(changes_, 1);

  // The first Enter opens the list with the current item highlighted, the second chooses that item
  // again.
  Key(VK_RETURN);
  Key(VK_RETURN);
  EXPECT_EQ(SelectedText(*c), "Два"_cp);
  EXPECT_EQ(changes_, 2) << "choosing the selected item reports it again";

  Key(VK_RETURN);
  ASSERT_TRUE(c->IsDroppedDown());
  EXPECT_EQ(c->Perform(WM_KEYDOWN, VK_ESCAPE, 0), 1);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(changes_, 2);
}

TEST_F(ComboBoxTest, ChoosingWithoutAFocusedRowKeepsTheSelection) {
  TZnComboBox* c = MakeCombo();
  c->SetItemIndex(2);
  c->DropDown();
  // Without a highlighted row there is nothing to take over: choosing closes the list but leaves
  // item 2 and the edit part's text alone.
  c->List().SetSelected(nullptr);
  c->ListItemChosen();
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Три"_cp);
  EXPECT_EQ(c->Text().Text(), "Три"_cp);
  EXPECT_EQ(changes_, 1) << "only the SetItemIndex";
}

TEST_F(ComboBoxTest, TheHighlightFollowsTheMouseAndAClickChoosesTheRow) {
  TZnComboBox* c = MakeCombo();
  Click(*c, 10, 10);
  ASSERT_TRUE(c->IsDroppedDown());
  // Moving the mouse changes only the highlight. The click further down is the one change counted.
  Backend().QueueMouseMove(RowCentre(*c, 2));
  Pump();
  EXPECT_EQ(ListText(*c), "Три"_cp);
  Backend().QueueMouseMove(RowCentre(*c, 0));
  Pump();
  EXPECT_EQ(ListText(*c), "Один"_cp);
  DumpScreen("combo_hover");
  ClickAt(RowCentre(*c, 1));
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Два"_cp);
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(c->FirstButton()->Down());
}

TEST_F(ComboBoxTest, TypingSearchesTheListOfAChooserAndEscapeLeavesTheListOpenOnce) {
  // The layout decides which letter a key stands for, so the key codes queued below arrive as
  // Cyrillic text.
  Backend().SetRussianLayout(true);
  TZnComboBox* c = MakeCombo();
  Focus(*c);
  Backend().QueueKeyDown('N', kShiftBit);  // "Т"
  Pump();
  ASSERT_TRUE(c->IsDroppedDown());
  ASSERT_NE(c->SearchEditor(), nullptr);
  EXPECT_EQ(c->SearchEditor()->Text().Text(), "Т"_cp);
  EXPECT_EQ(ListText(*c), "Три"_cp);
  EXPECT_EQ(SelectedText(*c), "-") << "searching chooses nothing yet";
  EXPECT_EQ(c->Text().Text(), "") << "the search text is never written back";
  DumpScreen("combo_search");

  // Escape is handled from the inside out: the search editor goes first, and only the next one
  // closes the list.
  Key(VK_ESCAPE);
  EXPECT_EQ(c->SearchEditor(), nullptr);
  EXPECT_TRUE(c->IsDroppedDown()) << "the first Escape closes the editor";
  Key(VK_ESCAPE);
  EXPECT_FALSE(c->IsDroppedDown());

  // Enter in the editor chooses what it found.
  Backend().QueueKeyDown('L');  // "д"
  Pump();
  // The match may lie inside a caption: "д" is the second letter of "Один".
  EXPECT_EQ(ListText(*c), "Один"_cp);
  Key(VK_RETURN);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Один"_cp);
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(c->Focused()) << "the focus is back from the editor";

  // A click on a row during a search chooses it and ends the search.
  Backend().QueueKeyDown('L');
  Pump();
  ASSERT_NE(c->SearchEditor(), nullptr);
  ClickAt(RowCentre(*c, 2));
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Три"_cp);
  // The click has already closed the list and chosen the row; the editor is checked only after
  // another Pump.
  Pump();
  EXPECT_EQ(c->SearchEditor(), nullptr);
  EXPECT_TRUE(c->Focused());
}

TEST_F(ComboBoxTest, AnEditableComboBoxEditsWhileClosedAndSearchesWhileOpen) {
  Backend().SetRussianLayout(true);
  TZnComboBox* c = MakeCombo();
  // Making the combo box editable also turns DropOnClick off, so a click on the edit part no
  // longer opens the list.
  c->SetEditable(true);
  EXPECT_EQ(c->DropOnClick(), 0);
  EXPECT_FALSE(c->IsReadOnly());
  Focus(*c);
  // The key alone would start a search in a chooser. Here the closed combo box leaves it to the
  // edit part, and the letter comes from the queued text.
  Backend().QueueKeyDown('N', kShiftBit);
  Backend().QueueText("Т"_cp);
  Pump();
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->SearchEditor(), nullptr);
  EXPECT_EQ(c->Text().Text(), "Т"_cp);

  c->DropDown();
  Pump();
  // With the list open, the same kind of key goes to the search editor and finds "Два" by its
  // middle letter.
  Backend().QueueKeyDown('D');  // "в"
  Pump();
  ASSERT_NE(c->SearchEditor(), nullptr);
  EXPECT_EQ(c->SearchEditor()->Text().Text(), "в"_cp);
  EXPECT_EQ(ListText(*c), "Два"_cp);
  Key(VK_ESCAPE);

  // Enter chooses from the open list also while the edit part is being edited.
  ASSERT_TRUE(c->IsDroppedDown());
  // Escape closed only the editor and left "Два" highlighted, so a single Down reaches "Три".
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(SelectedText(*c), "Три"_cp);
  EXPECT_EQ(c->Text().Text(), "Три"_cp);
}

TEST_F(ComboBoxTest, WithoutTheListThereIsNoButtonNoSteppingNoSearchAndNoOpening) {
  Backend().SetRussianLayout(true);
  TZnComboBox* c = MakeCombo();
  c->SetListEnabled(false);
  Pump();
  EXPECT_FALSE(c->FirstButton()->Visible());
  Focus(*c);
  // Tries the ways in one after another: stepping, a typed letter, Enter and a click. None may
  // open the list, start a search or change the item.
  Key(VK_DOWN);
  Key(VK_UP);
  Backend().QueueKeyDown('N', kShiftBit);
  Pump();
  Key(VK_RETURN);
  Click(*c, 10, 10);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->SearchEditor(), nullptr);
  EXPECT_EQ(SelectedText(*c), "-");
  EXPECT_EQ(changes_, 0);
}

TEST_F(ComboBoxTest, FindingIsCaseSensitiveAndABadIndexKeepsTheSelection) {
  TZnComboBox* c = MakeCombo();
  EXPECT_EQ(c->FindByText("два"_cp), nullptr);
  EXPECT_EQ(c->FindByText("Два"_cp), c->Items().GetItem(1));
  c->SetItemIndex(1);
  // With three items, index 7 raises before anything changes: the index stays 1 and no change is
  // reported.
  EXPECT_THROW(c->SetItemIndex(7), EListError);
  EXPECT_EQ(c->GetItemIndex(), 1);
  EXPECT_EQ(changes_, 1);
  c->SelectByText("Три"_cp);
  EXPECT_EQ(c->GetItemIndex(), 2);
  // Several items share data 0, and the first in list order wins.
  c->SelectByData(0);
  EXPECT_EQ(c->GetItemIndex(), 0) << "the first item of data 0";

  // An item that leaves the list stops being selected.
  delete c->Items().GetItem(0);
  EXPECT_EQ(c->Selected(), nullptr);
  EXPECT_EQ(c->Text().Text(), "");
  c->Clear();
  EXPECT_EQ(c->Items().Count(), 0);
}

// --- Stored texts ------------------------------------------------------------------------------------

class StoredTextComboTest : public ComboBoxTest {
 protected:
  TZnStoredTextComboBox* MakeStored() {
    auto* c = Make<TZnStoredTextComboBox>(TRect{100, 100, 250, 125});
    // The name "X" leads to the store "Combo_X", which Stored reads. Combo boxes made here share
    // it, so one can load what another saved.
    c->StoreName = "X";
    return c;
  }
  static std::vector<std::string> Captions(const TZnComboBox& c) {
    std::vector<std::string> out;
    c.GetStrings(out);
    return out;
  }
  // The stored block's texts; "nil" when there is none.
  static std::vector<std::string> Stored() {
    // Reads the store directly and not through a combo box, so saving is checked apart from
    // loading. A missing block gives "nil", a block without children an empty list; children count
    // from 1.
    TConfigStore store("Combo_X");
    PCell block = store.ReadCell("Items");
    if (block == nullptr) return {"nil"};
    auto maker = TObjMaker::CreateOn(block, false);
    std::vector<std::string> out;
    for (int32_t k = 1; k <= maker->ChildCount(0); ++k) out.push_back(CellToStr(maker->GetCell(k)));
    return out;
  }
};

TEST_F(StoredTextComboTest, SavingWritesAtMostElevenCaptionsInListOrder) {
  TZnStoredTextComboBox* c = MakeStored();
  EXPECT_TRUE(c->Editable());
  c->SaveItems();
  // Saving an empty list still writes a block, which is why the result is not "nil".
  EXPECT_EQ(Stored(), std::vector<std::string>{}) << "an empty block";
  std::vector<std::string> all;
  for (int i = 0; i < 15; ++i) all.push_back("t" + std::to_string(i));
  c->AddStrings(all);
  c->SaveItems();
  // Of t0 to t14, the first eleven are kept, t0 to t10.
  EXPECT_EQ(Stored(), std::vector<std::string>(all.begin(), all.begin() + 11));

  auto* other = MakeStored();
  other->AddItem("first", "", 0);
  other->LoadItems();
  std::vector<std::string> expected{"first"};
  expected.insert(expected.end(), all.begin(), all.begin() + 11);
  EXPECT_EQ(Captions(*other), expected) << "appended after the items there were";
}

TEST_F(StoredTextComboTest, AChildThatIsNoTextRaisesAndAddsNothing) {
  {
    // The valid text comes before the number, so a count of 0 after the error shows that no part
    // of the block was taken over. The scope ends the maker and the store before the combo box
    // loads.
    auto maker = TObjMaker::CreateNew();
    maker->WriteCell(1, StrToCell("ok"));
    maker->WriteCell(2, IntToCell(5));
    TConfigStore store("Combo_X");
    store.WriteCell("Items", maker->ExtractObj(true));
  }
  TZnStoredTextComboBox* c = MakeStored();
  EXPECT_EQ(test::ErrorOf([&] { c->LoadItems(); }), "Ячейка не является строкой"_cp);
  EXPECT_EQ(c->Items().Count(), 0);
  c->StoreName = "Missing";
  c->LoadItems();
  EXPECT_EQ(c->Items().Count(), 0) << "no stored value loads nothing";
}

TEST_F(StoredTextComboTest, TheHistoryTakesTrimmedNewTextsAtTheTopAndAcceptedEditsOnly) {
  TZnStoredTextComboBox* c = MakeStored();
  c->AddStrings({"a", "b"});
  // The spaces and the tab are trimmed, so the second "word" is a duplicate. The known "b" keeps
  // its place and does not move to the top, and the last text adds nothing.
  c->AddToHistory("  word \t");
  c->AddToHistory("word");
  c->AddToHistory("b");
  c->AddToHistory(" \x01 ");
  EXPECT_EQ(Captions(*c), (std::vector<std::string>{"word", "a", "b"}));

  Focus(*c);
  Backend().QueueText("new");
  Key(VK_ESCAPE);
  EXPECT_EQ(Captions(*c), (std::vector<std::string>{"word", "a", "b"})) << "a cancelled edit adds nothing";
  Focus(*c);
  // Selecting everything lets the typed "new" replace whatever the edit part holds, so exactly
  // this word is accepted.
  c->Text().SelectAll();
  Backend().QueueText("new");
  Key(VK_RETURN);
  EXPECT_EQ(Captions(*c), (std::vector<std::string>{"new", "word", "a", "b"}));
  EXPECT_FALSE(c->IsDroppedDown()) << "the Enter went to the edit";
}

}  // namespace
}  // namespace zn::testing
