// The caption editor: opening over a panel, growing, its keys, committing and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnEditCtrls.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"

namespace zn::testing {
namespace {

class CaptionEditorTest : public PanelTest {
 protected:
  // The current editor is not held by the fixture, so one left open by a test would still be there
  // for the next. It is freed first, while the panels it may refer to still exist.
  void TearDown() override {
    FreeCaptionEditor();
    PanelTest::TearDown();
  }

  // A focusable framed image panel with a caption, recording the keys it gets.
  TZnImagePanel* MakeSource(const TRect& r, std::string_view caption) {
    auto* p = Make<TZnImagePanel>(r);
    p->SetOptions(p->Options() | opFocusable);
    p->SetFrameWidth(2);
    p->Text().SetText(caption);
    // Records the key and leaves it unchanged, so the panel's own handling goes on as usual.
    p->Properties().OnKeyDown = [this, p](TObject*, uint16_t& key, TShiftState) {
      targetKeys_.push_back({p, key});
    };
    Pump();
    return p;
  }
  // Opens the editor by the panel's own EditCaption and collects its end codes. Editors opened
  // here share codes_, so a test that runs several cases clears the list between them.
  TZnCaptionEditor* Open(TZnImagePanel& source) {
    auto* editor = dynamic_cast<TZnCaptionEditor*>(source.EditCaption(nullptr));
    EXPECT_NE(editor, nullptr);
    editor->OnEditEnd = [this](TObject*, uint8_t code) { codes_.push_back(code); };
    Pump();
    return editor;
  }
  void Type(std::string_view text) {
    Backend().QueueText(text);
    Pump();
  }
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }

  std::vector<std::pair<TZnCustomPanel*, uint16_t>> targetKeys_;
  std::vector<uint8_t> codes_;
};

TEST_F(CaptionEditorTest, OpensOverTheInnerRectangleFocusedWithAllSelected) {
  TZnImagePanel* source = MakeSource(TRect{20, 30, 140, 54}, "caption");
  // The shadow is added so that its absence from the editor's style, checked below, means it was
  // removed and not that it was missing from the start.
  source->Text().SetTextStyle(static_cast<TTextStyle>(source->Text().TextStyle() | tsShadow));
  source->Font().SetSize(12);
  source->Font().SetBold(true);
  // Any colour but black would do: the editor takes the size and the bold style from this font but
  // must replace the colour.
  source->Font().SetColor(0x0000FF);
  TZnCaptionEditor* editor = Open(*source);
  ASSERT_EQ(TZnCaptionEditor::Current(), editor);
  const TRect inner = source->GetInnerRect();
  // The inner rectangle is in the panel's coordinates and the popup window's in the screen's. Just
  // the corner is converted; the width and height stay as they are.
  const TPoint at = source->ClientToScreen(TPoint{inner.Left, inner.Top});
  EXPECT_EQ(GetWindowRect(editor->Handle()),
            (TRect{at.X, at.Y, at.X + inner.Right - inner.Left, at.Y + inner.Bottom - inner.Top}));
  const auto* top = Backend().TopLevelState(editor->Handle());
  ASSERT_NE(top, nullptr) << "a window of its own";
  EXPECT_NE(top->Style & WS_POPUP, 0u);
  EXPECT_NE(top->ExStyle & WS_EX_TOOLWINDOW, 0u);
  EXPECT_TRUE(top->Shown);
  EXPECT_EQ(GetFocus(), editor->Handle());
  EXPECT_TRUE(editor->IsEditing());
  EXPECT_EQ(editor->AutoEdit, 0);
  EXPECT_EQ(editor->Text().Text(), "caption");
  // Positions count from 1 and the end lies one past the last character, so the seven letters of
  // the caption give 1 to 8.
  EXPECT_EQ(editor->Text().SelStart(), 1);
  EXPECT_EQ(editor->Text().SelEnd(), 8);
  EXPECT_NE(editor->Text().TextStyle() & tsSemiMultiline, 0);
  EXPECT_EQ(editor->Text().TextStyle() & tsShadow, 0) << "the source's style without the shadow";
  ASSERT_NE(editor->Text().Font(), nullptr);
  EXPECT_EQ(editor->Text().Font()->Size(), 12) << "the source's font";
  EXPECT_EQ(editor->Text().Font()->Style(), fsBold);
  EXPECT_EQ(editor->Text().Font()->Color(), clBlack) << "in black";
  Dump(*editor, "caption-editor");

  const int32_t width = editor->Width();
  Type("a much longer caption than the panel is wide");
  EXPECT_GT(editor->Width(), width) << "it grows with its text";
  const TRect grown = GetWindowRect(editor->Handle());
  EXPECT_EQ((TPoint{grown.Left, grown.Top}), at) << "in its place";
  const int32_t widest = editor->Width();
  // The 44 characters typed less 30 leave 14, so the text is now much shorter than the one that
  // set the width, but not empty.
  for (int32_t i = 0; i < 30; ++i) Backend().QueueKey(VK_BACK);
  Pump();
  EXPECT_EQ(editor->Width(), widest) << "and never shrinks";
}

TEST_F(CaptionEditorTest, KeysCommitCloseOrGoOn) {
  // One row gives the source's style and the key pressed after "new" was typed over "old". The
  // rest is what must follow: the source's text, whether the editor is still open, the end codes
  // and the keys that reached the source.
  struct TCase {
    const char* Name;
    bool SemiMultilineSource;
    uint16_t Key;
    uint8_t Shift;
    std::string SourceAfter;
    bool Open;
    std::vector<uint8_t> Codes;
    std::vector<uint16_t> TargetKeys;
  };
  // The source's style decides what some keys mean. With a plain caption Up, Down and Ctrl+Enter
  // reach the source, the last after a commit. With a semi-multiline one Ctrl+Enter and Down
  // belong to the text, and the editor stays open.
  const std::vector<TCase> cases{
      {"Enter commits", false, VK_RETURN, 0, "new", false, {kEditEnter}, {}},
      {"Escape closes without writing back", false, VK_ESCAPE, 0, "old", false, {kEditCancelled}, {}},
      {"Ctrl+Enter commits and passes the Enter on", false, VK_RETURN, kCtrlBit, "new", false, {kEditAccepted},
       {VK_RETURN}},
      {"Ctrl+Enter breaks a semi-multiline caption", true, VK_RETURN, kCtrlBit, "old", true, {}, {}},
      {"Down reaches the target", false, VK_DOWN, 0, "old", true, {}, {VK_DOWN}},
      {"Up reaches the target", false, VK_UP, 0, "old", true, {}, {VK_UP}},
      {"Down stays in a semi-multiline caption", true, VK_DOWN, 0, "old", true, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    targetKeys_.clear();
    codes_.clear();
    TZnImagePanel* source = MakeSource(TRect{20, 30, 140, 54}, "old");
    if (c.SemiMultilineSource)
      source->Text().SetTextStyle(static_cast<TTextStyle>(source->Text().TextStyle() | tsSemiMultiline));
    TZnCaptionEditor* editor = Open(*source);
    // The editor opens with everything selected, so the typed text replaces "old" and is not added
    // to it.
    Type("new");
    Key(c.Key, c.Shift);
    EXPECT_EQ(source->Text().Text(), c.SourceAfter);
    EXPECT_EQ(TZnCaptionEditor::Current() == editor, c.Open);
    EXPECT_EQ(codes_, c.Codes);
    std::vector<uint16_t> keys;
    // Just the key codes are compared, since each row makes a new panel and the recorded pointers
    // differ from row to row.
    for (const auto& k : targetKeys_) keys.push_back(k.second);
    EXPECT_EQ(keys, c.TargetKeys);
    if (c.Open) {
      // Ctrl+Enter is the one Enter that leaves the editor open, and it has put a line break after
      // the typed text.
      if (c.Key == VK_RETURN) {
        EXPECT_EQ(editor->Text().Text(), "new\r\n");
      }
      EXPECT_EQ(GetFocus(), editor->Handle());
      // A row that leaves the editor open closes it by hand, so the next row starts without one
      // and its source can be deleted.
      FreeCaptionEditor();
    } else {
      EXPECT_EQ(GetFocus(), source->Handle()) << "the focus goes back to the target";
      // A committed text marks the source as modified. The rows that keep "old" are not checked
      // for it.
      if (c.SourceAfter == "new") {
        EXPECT_TRUE(source->Text().Modified());
      }
    }
    delete source;
    Pump();
  }
}

TEST_F(CaptionEditorTest, OpeningASecondCommitsTheFirstIntoItsSource) {
  TZnImagePanel* a = MakeSource(TRect{10, 10, 100, 30}, "a");
  TZnImagePanel* b = MakeSource(TRect{10, 40, 100, 60}, "b");
  TZnCaptionEditor* first = Open(*a);
  Type("first");
  // Filled at the moment the first editor closes, so it tells the order of things: the text must
  // be in the source before OnClose runs. Looking at the source after the second opens could not
  // show that.
  std::string seenWhenSecondOpened;
  first->OnClose = [&](TObject*) { seenWhenSecondOpened = a->Text().Text(); };
  // The first is released (freed at the next turn of the loop) when it closes.
  TZnCaptionEditor* second = Open(*b);
  EXPECT_EQ(seenWhenSecondOpened, "first") << "committed and closed";
  EXPECT_EQ(a->Text().Text(), "first");
  EXPECT_EQ(TZnCaptionEditor::Current(), second);
  EXPECT_EQ(GetFocus(), second->Handle());
  EXPECT_EQ(second->Text().Text(), "b");
}

TEST_F(CaptionEditorTest, AClickElsewhereCommitsAndLeavesTheFocusThere) {
  TZnImagePanel* source = MakeSource(TRect{10, 10, 100, 30}, "old");
  TZnCustomPanel* other = Make(TRect{10, 100, 100, 150});
  // The panel has to be focusable, or the click could not move the focus to it.
  other->SetOptions(opFocusable);
  Open(*source);
  Type("new");
  Click(*other, 5, 5);
  EXPECT_EQ(source->Text().Text(), "new");
  EXPECT_EQ(TZnCaptionEditor::Current(), nullptr);
  // Unlike a commit by Enter, which returns the focus to the source, this one must not take it
  // back from the panel the user has just clicked.
  EXPECT_EQ(GetFocus(), other->Handle());
}

TEST_F(CaptionEditorTest, ASourceThatRefusesTheTextKeepsTheEditorOpenAndLogsWhy) {
  test::LogRecorder log;
  log.Start();
  const std::string logFile = CreatePrivateTempFile("", "edlog", "");
  InitSysLog(0, logFile, "");
  TZnImagePanel* source = MakeSource(TRect{10, 10, 100, 30}, "old");
  TZnCaptionEditor* editor = Open(*source);
  Type("new");
  // The handler throws while the commit writes the text into the source. The exception has to end
  // as a line in the log; if it left Commit, it would end this test.
  source->Text().OnTextChanged = [](TObject*) { throw Exception("refused"); };
  editor->Commit();
  EXPECT_EQ(log.Lines("CaptionEditor"), (std::vector<std::string>{"refused"}));
  log.Stop();
  DeleteFile(logFile);
  EXPECT_FALSE(editor->Closed()) << "the failed accept leaves it open";
  EXPECT_EQ(TZnCaptionEditor::Current(), editor);
  // With the refusal gone, the same editor commits again without any retyping.
  source->Text().OnTextChanged = nullptr;
  editor->Commit();
  // The closed editor can still be asked, because it is freed at a later turn of the loop and
  // nothing has pumped since the commit.
  EXPECT_TRUE(editor->Closed());
  EXPECT_EQ(source->Text().Text(), "new") << "the edited text was kept for the next commit";
}

TEST_F(CaptionEditorTest, AnImagePanelInEditorModeOpensItByKeysAndHearsTheEnd) {
  TZnImagePanel* source = MakeSource(TRect{10, 10, 100, 30}, "old");
  source->EditMode = emCaptionEditor;
  std::vector<uint8_t> ends;
  source->OnEditEnd = [&](TObject*, uint8_t code) { ends.push_back(code); };
  source->SetFocus();
  // The character goes to the focused panel, as no editor exists yet. It has to do two things:
  // open the editor and arrive in it as the first typed text.
  Type("ж"_cp);
  TZnCaptionEditor* editor = TZnCaptionEditor::Current();
  ASSERT_NE(editor, nullptr) << "typing opens it";
  EXPECT_EQ(editor->Target(), source);
  EXPECT_TRUE(source->IsEditing()) << "the open editor edits the panel";
  EXPECT_EQ(editor->Text().Text(), "ж"_cp) << "the typed character replaces the selected caption";
  Key(VK_RETURN);
  EXPECT_EQ(source->Text().Text(), "ж"_cp);
  EXPECT_EQ(ends, (std::vector<uint8_t>{kEditEnter}));
  EXPECT_FALSE(source->IsEditing());
  EXPECT_EQ(GetFocus(), source->Handle());

  // The commit gave the focus back to the panel, so this second Enter reaches the panel and opens
  // a new editor.
  Key(VK_RETURN);
  ASSERT_NE(TZnCaptionEditor::Current(), nullptr) << "Enter opens it";
  Key(VK_ESCAPE);
  EXPECT_EQ(TZnCaptionEditor::Current(), nullptr);
  EXPECT_EQ(source->Text().Text(), "ж"_cp);
  // Escape adds a second code to the list, so the panel hears of a cancelled edit as well as a
  // committed one.
  EXPECT_EQ(ends.back(), kEditCancelled);
}

TEST_F(CaptionEditorTest, WithoutThePopupFlagItIsAChildOfThePanelInItsCoordinates) {
  TZnImagePanel* source = MakeSource(TRect{10, 10, 130, 40}, "child");
  auto* editor = new TZnCaptionEditor(source);
  // Cleared before ShowOver, so that the window is made as a child of the panel from the start.
  editor->SetPopupWindow(false);
  const TRect inner = source->GetInnerRect();
  // A child is placed in its parent's coordinates, so the inner rectangle is used as it is,
  // without the conversion to the screen that the popup needs.
  editor->SetBoundsRect(inner);
  editor->SetTarget(source);
  editor->ShowOver(*source);
  Pump();
  EXPECT_EQ(GetParent(editor->Handle()), source->Handle());
  EXPECT_EQ(Backend().TopLevelState(editor->Handle()), nullptr);
  EXPECT_EQ(editor->BoundsRect(), inner);
  EXPECT_EQ(editor->Text().Text(), "child") << "refreshed from the target";
  EXPECT_EQ(TZnCaptionEditor::Current(), editor);
  delete source;  // the owner frees the editor with it
  // Destroying the editor has to clear Current as closing it does, or it would point to freed
  // memory. No Pump comes between, so this happens at once.
  EXPECT_EQ(TZnCaptionEditor::Current(), nullptr);
}

TEST_F(CaptionEditorTest, AnEditorLeftOpenIsFreedAtTheEnd) {
  TZnImagePanel* source = MakeSource(TRect{10, 10, 100, 30}, "old");
  Open(*source);
  ASSERT_NE(TZnCaptionEditor::Current(), nullptr);
  // Takes effect at once: Current is empty before the loop turns, and the source can then be
  // deleted without touching the editor again.
  FreeCaptionEditor();
  EXPECT_EQ(TZnCaptionEditor::Current(), nullptr);
  delete source;  // its component list no longer holds the editor
  Pump();
}

}  // namespace
}  // namespace zn::testing
