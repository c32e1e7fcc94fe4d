// The code editor without a highlighter: keys, the clipboard, lines and breaks, paging,
// and search and replace by the options byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "foundation/Helpers.h"

namespace zn::testing {
namespace {

// Drives a code editor with queued keys, typed text and mouse actions, then compares its text,
// caret, selection and return values with fixed expectations. Editor hands out a focused, pumped
// control, and queued input takes effect only in a Pump, so a check has to come after one.
// Positions are a column and then a line, both counted from zero. Texts read back carry CR LF
// whatever kind of break went in.
class CodeEditTest : public PanelTest {
 protected:
  TZnCodeEdit* Editor(std::string_view text) {
    auto* e = Make<TZnCodeEdit>(TRect{0, 0, 300, 200});
    e->SetText(text);
    e->SetFocus();
    Pump();
    return e;
  }
  // Pumps before it returns, so the effect of the key can be checked on the next line.
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
};

// A step is either a key or typed text. Zero can mark text because it is no virtual key code;
// shift is then ignored, just as text is ignored for a key.
struct TKeyStep {
  uint16_t key;  // 0: type the text
  uint8_t shift;
  const char* text;
};

// A case starts from "abc" with the caret at column 2, between "b" and "c". Cases that only move
// the caret set modifies to false.
struct TKeyCase {
  const char* name;
  std::vector<TKeyStep> steps;
  std::string textAfter;
  TZnCaretPos caretAfter;
  bool modifies = true;
};

TEST_F(CodeEditTest, KeysEditTheLineAroundTheCaret) {
  // In "typing over a selection", Shift+Left goes from column 2 to 1 and selects "b", then "Z"
  // takes its place and leaves the caret at 2. In "delete at a line end joins", Enter puts the
  // caret at {0, 1} and Up at {0, 0}, so End is needed to reach the break after "ab". Both joining
  // cases end with the starting text and still count as modified.
  const std::vector<TKeyCase> cases = {
      {"backspace", {{VK_BACK, 0, ""}}, "ac", {1, 0}},
      {"delete", {{VK_DELETE, 0, ""}}, "ab", {2, 0}},
      {"home", {{VK_HOME, 0, ""}}, "abc", {0, 0}, false},
      {"end", {{VK_END, 0, ""}}, "abc", {3, 0}, false},
      {"enter", {{VK_RETURN, 0, ""}}, "ab\r\nc", {0, 1}},
      {"tab", {{VK_TAB, 0, ""}}, "ab\tc", {3, 0}},
      {"typing", {{0, 0, "xy"}}, "abxyc", {4, 0}},
      {"typing over a selection", {{VK_LEFT, ssShift, ""}, {0, 0, "Z"}}, "aZc", {2, 0}},
      {"backspace at a line start joins", {{VK_RETURN, 0, ""}, {VK_BACK, 0, ""}}, "abc", {2, 0}},
      {"delete at a line end joins", {{VK_RETURN, 0, ""}, {VK_UP, 0, ""}, {VK_END, 0, ""}, {VK_DELETE, 0, ""}},
       "abc", {2, 0}},
      {"right past the end stays", {{VK_END, 0, ""}, {VK_RIGHT, 0, ""}}, "abc", {3, 0}, false},
      {"ctrl+a then backspace", {{'A', ssCtrl, ""}, {VK_BACK, 0, ""}}, "", {0, 0}},
  };
  for (const TKeyCase& c : cases) {
    // A new editor per case starts with Modified off. The cases that expect false also show that
    // neither SetText nor SetCaretXY turns it on.
    TZnCodeEdit* e = Editor("abc");
    e->SetCaretXY(TZnCaretPos{2, 0});
    for (const TKeyStep& step : c.steps) {
      if (step.key == 0) {
        Backend().QueueText(step.text);
        Pump();
      } else {
        Key(step.key, step.shift);
      }
    }
    EXPECT_EQ(e->GetText(), c.textAfter) << c.name;
    EXPECT_EQ(e->CaretXY(), c.caretAfter) << c.name;
    EXPECT_EQ(e->Modified(), c.modifies) << c.name;
    // The old editor must go before the next case puts another one in the same rectangle.
    delete e;
  }
}

TEST_F(CodeEditTest, CutAndPasteGoThroughTheWindowLayersClipboard) {
  TZnCodeEdit* e = Editor("abc");
  e->SetCaretXY(TZnCaretPos{2, 0});
  // Selecting backwards leaves the caret at column 1. The cut keeps it there, so the paste
  // restores "abc" and ends at column 2.
  Key(VK_LEFT, ssShift);
  EXPECT_EQ(e->SelText(), "b");
  Key('X', ssCtrl);
  EXPECT_EQ(e->GetText(), "ac");
  EXPECT_EQ(GetClipboardText(), "b");
  EXPECT_FALSE(e->SelAvail());
  Key('V', ssCtrl);
  EXPECT_EQ(e->GetText(), "abc");
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{2, 0}));

  // Lines pasted in split the line; a selection over lines copies with CR LF.
  SetClipboardText("1\r\n2\n3");
  // The caret is still at {2, 0}: "1" joins "ab", "2" becomes a line of its own and "3" lands
  // before "c", which puts the caret at {1, 2}. The bare LF in the clipboard reads back as CR LF.
  Key('V', ssCtrl);
  EXPECT_EQ(e->GetText(), "ab1\r\n2\r\n3c");
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{1, 2}));
  e->SetSelection(TZnCaretPos{1, 0}, TZnCaretPos{1, 2});
  Key('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "b1\r\n2\r\n3");
  EXPECT_EQ(e->GetText(), "ab1\r\n2\r\n3c") << "copying changes nothing";
  Key(VK_DELETE);
  EXPECT_EQ(e->GetText(), "ac");
  EXPECT_EQ(e->LineCount(), 1);

  // A read-only editor neither cuts nor pastes, but copies.
  e->SetOptions(e->Options() | opReadOnly);
  // With everything selected, the cut and the Backspace have something to remove, so an unchanged
  // text is due to the option and not to an empty selection.
  e->SelectAll();
  Key('X', ssCtrl);
  Key(VK_BACK);
  Backend().QueueText("q");
  Pump();
  EXPECT_EQ(e->GetText(), "ac");
  EXPECT_EQ(GetClipboardText(), "b1\r\n2\r\n3") << "a read-only editor cuts nothing";
  Key('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "ac");
}

TEST_F(CodeEditTest, LinesBreakAtEveryBreakAndReadBackWithCrLf) {
  // Four breaks of three kinds make five lines: CR LF counts once, and the break at the end opens
  // an empty last line.
  TZnCodeEdit* e = Editor("a\nb\r\nc\rd\r\n");
  EXPECT_EQ(e->LineCount(), 5);
  EXPECT_EQ(e->Line(3), "d");
  EXPECT_EQ(e->Line(4), "");
  EXPECT_EQ(e->GetText(), "a\r\nb\r\nc\r\nd\r\n");
  e->SetText("");
  EXPECT_EQ(e->LineCount(), 1);
  EXPECT_EQ(e->GetText(), "");
}

TEST_F(CodeEditTest, PageKeysMoveByTheLinesThatFit) {
  std::string text;
  // Each of the 100 lines ends in a break, so the editor holds 101 lines and the last one, index
  // 100, is empty.
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  TZnCodeEdit* e = Editor(text);
  // Counts whole lines only. The paging checks use this value, so they don't depend on the font's
  // height.
  const int32_t page = e->LinesInWindow();
  ASSERT_GT(page, 3);
  EXPECT_EQ(page, e->ClientPanel().ClientHeight() / e->LineHeight());
  Key(VK_NEXT);
  EXPECT_EQ(e->CaretXY().Line, page);
  Key(VK_NEXT);
  EXPECT_EQ(e->CaretXY().Line, 2 * page);
  EXPECT_LE(e->TopLine(), 2 * page);
  EXPECT_GT(e->TopLine() + page, 2 * page) << "the caret's line is in view";
  Key(VK_PRIOR);
  EXPECT_EQ(e->CaretXY().Line, page);
  Key(VK_END, ssCtrl);
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{0, 100}));
  EXPECT_EQ(e->TopLine(), 101 - page);
  EXPECT_EQ(e->VertScroll().Position(), e->TopLine());
  Key(VK_HOME, ssCtrl);
  EXPECT_EQ(e->TopLine(), 0);
  Key(VK_DOWN, ssShift);
  EXPECT_EQ(e->SelText(), "line 0\r\n");

  // A place set before the bars had the new text's range is kept.
  e->SetText(text + text);
  e->SetTopLine(150);
  Pump();
  EXPECT_EQ(e->TopLine(), 150);
  EXPECT_EQ(e->VertScroll().Position(), 150);
}

TEST_F(CodeEditTest, ClicksPlaceTheCaretAndDragsSelect) {
  TZnCodeEdit* e = Editor("abc\r\n\tdef");
  TWinControl& client = e->ClientPanel();
  // PointOfPos gives the top left corner of a character's cell, so half a line height is added to
  // click in the middle of the row.
  const TPoint b = e->PointOfPos(TZnCaretPos{1, 0});
  const int32_t cw = e->CharWidth();
  const int32_t lh = e->LineHeight();
  // The left half of a cell puts the caret before it, the right half after it.
  Click(client, b.X + 1, b.Y + lh / 2);
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{1, 0}));
  Click(client, b.X + cw - 2, b.Y + lh / 2);
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{2, 0}));
  // The tab's two cells belong to one character; past the line's end is its end.
  const TPoint d = e->PointOfPos(TZnCaretPos{1, 1});
  // The tab fills cells 0 and 1, so "d" starts at the third cell, one cell to the right of "b".
  EXPECT_EQ(d.X, b.X + cw);
  // This point is half a cell before the tab's end, past the middle of its two cells, so the caret
  // goes after the tab.
  Click(client, d.X - cw / 2 + 1, d.Y + lh / 2);
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{1, 1}));
  Click(client, 280, d.Y + lh / 2);
  EXPECT_EQ(e->CaretXY(), (TZnCaretPos{4, 1}));
  // A drag from line 1 to line 2 selects across the break.
  Down(client, b.X + 1, b.Y + lh / 2);
  // One pixel into the cell after "d" is the left half of "e", so the selection ends before "e".
  MoveTo(client, d.X + cw + 1, d.Y + lh / 2);
  Up(client, d.X + cw + 1, d.Y + lh / 2);
  EXPECT_EQ(e->SelText(), "bc\r\n\td");
  EXPECT_TRUE(e->Focused());
}

struct TSearchCase {
  const char* name;
  uint8_t options;
  std::vector<int32_t> hits;  // columns found one after the other from the start
};

TEST_F(CodeEditTest, SearchFindsHitsByTheOptionsByte) {
  // "abc" occurs at columns 0, 4 and 9. Matching case drops the capital at 0, and whole words drop
  // the hit inside "xabc" at 9.
  const std::vector<TSearchCase> cases = {
      {"match case", soMatchCase, {4, 9}},
      {"any case", 0, {0, 4, 9}},
      {"whole words", soWholeWord, {0, 4}},
      {"whole words, match case", soWholeWord | soMatchCase, {4}},
  };
  TZnCodeEdit* e = Editor("Abc abc xabc");
  for (const TSearchCase& c : cases) {
    e->SetCaretXY(TZnCaretPos{0, 0});
    std::vector<int32_t> found;
    // A hit leaves the caret where the next search goes on, so repeated calls walk through the
    // line. The limit of 10 ends the loop if a search keeps finding the same place.
    while (found.size() < 10 && e->SearchReplace("abc", "", c.options) == 1) {
      found.push_back(e->BlockBegin().Char);
      EXPECT_EQ(e->BlockEnd().Char - e->BlockBegin().Char, 3) << c.name << ": the hit is selected";
    }
    EXPECT_EQ(found, c.hits) << c.name;
    // Backwards from the end finds the same hits in reverse.
    e->SetCaretXY(TZnCaretPos{12, 0});
    std::vector<int32_t> back;
    while (back.size() < 10 && e->SearchReplace("abc", "", c.options | soBackwards) == 1)
      back.push_back(e->BlockBegin().Char);
    EXPECT_EQ(back, std::vector<int32_t>(c.hits.rbegin(), c.hits.rend())) << c.name;
  }
  EXPECT_EQ(e->GetText(), "Abc abc xabc");
  EXPECT_EQ(e->SearchReplace("", "", 0), 0);
  EXPECT_EQ(e->SearchReplace("a\r\nb", "", soEntireScope), 0);
}

TEST_F(CodeEditTest, ReplaceAllInTheTextOrTheSelection) {
  TZnCodeEdit* e = Editor("Abc abc xabc\r\nabc");
  e->SetCaretXY(TZnCaretPos{0, 0});
  // Without the case and whole word options, "Abc" and the end of "xabc" count too, and the search
  // goes on into the second line.
  EXPECT_EQ(e->SearchReplace("abc", "Z", soReplace | soReplaceAll), 4);
  EXPECT_EQ(e->GetText(), "Z Z xZ\r\nZ");

  // A longer replacement within the selection keeps its bounds on the changed line.
  e->SetText("abc abc abc abc");
  e->SetSelection(TZnCaretPos{4, 0}, TZnCaretPos{11, 0});
  // The first replacement moves the third word from column 8 to 9 and the selection's end from 11
  // to 12. With the old end, that word would stick out of the selection and be missed.
  EXPECT_EQ(e->SearchReplace("abc", "long", soReplace | soReplaceAll | soSelectedOnly), 2);
  EXPECT_EQ(e->GetText(), "abc long long abc");

  // Replacements that break lines keep the selection's end with the text after them.
  e->SetText("a-b\r\na-b-c");
  e->SetSelection(TZnCaretPos{0, 0}, TZnCaretPos{3, 1});
  // The first break moves the selection's end from {3, 1} to {3, 2}, the second to {1, 3}. That is
  // just before the last "-", which therefore stays.
  EXPECT_EQ(e->SearchReplace("-", "\r\n", soReplace | soReplaceAll | soSelectedOnly), 2);
  EXPECT_EQ(e->GetText(), "a\r\nb\r\na\r\nb-c");

  // One replacement without soReplaceAll, from the caret on.
  e->SetText("abc abc");
  e->SetCaretXY(TZnCaretPos{1, 0});
  // From column 1 the first "abc" is already passed, so the second one is replaced. The next call
  // finds nothing because the search does not wrap; soEntireScope starts over from the beginning.
  EXPECT_EQ(e->SearchReplace("abc", "Q", soReplace), 1);
  EXPECT_EQ(e->GetText(), "abc Q");
  EXPECT_EQ(e->SearchReplace("abc", "Q", soReplace), 0);
  EXPECT_EQ(e->SearchReplace("abc", "Q", soReplace | soEntireScope), 1);
  EXPECT_EQ(e->GetText(), "Q Q");

  // A replacement that holds the search text is not searched again.
  e->SetText("aa");
  EXPECT_EQ(e->SearchReplace("a", "aa", soReplace | soReplaceAll | soEntireScope), 2);
  EXPECT_EQ(e->GetText(), "aaaa");
}

TEST_F(CodeEditTest, PromptAsksTheHostBeforeEachReplacement) {
  TZnCodeEdit* e = Editor("abc abc abc abc");
  // The hit at 0 is skipped and the one at 4 replaced, which shortens the line by two, so the
  // third question comes at 6 and not at 8. The third answer also covers the fourth hit; the
  // result 3 counts replacements, not hits.
  std::vector<TZnReplaceAction> answers = {TZnReplaceAction::raSkip, TZnReplaceAction::raReplace,
                                           TZnReplaceAction::raReplaceAll};
  std::vector<int32_t> asked;
  e->OnReplaceText = [&](TZnCodeEdit& sender, std::string_view search, std::string_view replace,
                         TZnCaretPos at) {
    EXPECT_EQ(search, "abc");
    EXPECT_EQ(replace, "Z");
    EXPECT_EQ(sender.SelText(), "abc") << "the hit is selected while asking";
    asked.push_back(at.Char);
    // One answer is used up per question, so the list must hold as many as the search will ask
    // for.
    TZnReplaceAction a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  const uint8_t all = soReplace | soReplaceAll | soPrompt | soEntireScope;
  EXPECT_EQ(e->SearchReplace("abc", "Z", all), 3);
  EXPECT_EQ(e->GetText(), "abc Z Z Z");
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 4, 6})) << "all after the third answer asks no more";

  asked.clear();
  // The handler holds asked and answers by reference, so refilling them is enough for a second
  // run. Only the "abc" skipped before is left to ask about.
  answers = {TZnReplaceAction::raCancel};
  EXPECT_EQ(e->SearchReplace("abc", "Z", all), 0);
  EXPECT_EQ(e->GetText(), "abc Z Z Z");
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace zn::testing
