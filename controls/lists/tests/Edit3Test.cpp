// The multi-line editor: always editing while focused, Escape with and without changes,
// Enter in a single-line style, the re-entry guard and the read-only editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/lists/ZnEdit.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Drives one multi-line editor with queued keys and text, and checks when an edit starts, ends or
// is undone. SetUp hooks the root panel so that keys arriving there as dialog keys are logged in
// dialogKeys_, which Escapes then counts. The helpers pump after each action, so a test reads the
// state only once the queued input has been handled.
class Edit3Test : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Keys that reach the dialog handling of the root (the form's cancel handling).
    Root().WndProcHook = [this](TZnCustomPanel&, TMessage& m) -> intptr_t {
      if (m.Msg == CM_DIALOGKEY) dialogKeys_.push_back(static_cast<uint16_t>(m.WParam));
      return 0;
    };
  }
  template <typename T = TZnEdit3>
  T* Editor() {
    auto* e = Make<T>(TRect{10, 10, 210, 110});
    Pump();
    return e;
  }
  void Focus(TWinControl& c) {
    c.SetFocus();
    Pump();
  }
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
  // A count, not a flag, so that a test can tell a consumed Escape (the number stays) from one
  // that was passed on (it grows by one).
  int Escapes() const {
    int n = 0;
    for (uint16_t k : dialogKeys_) n += k == VK_ESCAPE ? 1 : 0;
    return n;
  }

  std::vector<uint16_t> dialogKeys_;
};

TEST_F(Edit3Test, FocusingStartsEditingAndTypingReplacesTheSelection) {
  TZnEdit3* e = Editor();
  EXPECT_EQ(e->SkinType(), skEditor);
  EXPECT_NE(e->Options() & opFocusable, 0u);
  EXPECT_EQ(e->AutoEdit, 1);
  EXPECT_EQ(e->SelectAllOnEdit, 1);
  EXPECT_FALSE(e->IsEditing());
  Focus(*e);
  ASSERT_TRUE(e->IsEditing());
  EXPECT_EQ(e->Text().SelStart(), e->Text().SelEnd()) << "the empty text selected";

  e->Text().SetText("old");
  // A second focusable panel is needed to take the focus away from the editor.
  auto* other = Make(TRect{220, 10, 290, 40});
  other->SetOptions(other->Options() | opFocusable);
  Focus(*other);
  EXPECT_FALSE(e->IsEditing()) << "leaving accepts the edit";
  EXPECT_EQ(e->Text().Text(), "old");
  Focus(*e);
  ASSERT_TRUE(e->IsEditing());
  EXPECT_EQ(e->Text().SelEnd() - e->Text().SelStart(), 3) << "the whole text is selected";
  Backend().QueueUtf8Text("Привет");
  Pump();
  // The text is held in code page 1251, one byte per letter: six Cyrillic letters queued as UTF-8
  // become these six bytes. Any rest of "old" would show that the selection was not replaced.
  EXPECT_EQ(e->Text().Text(), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST_F(Edit3Test, EscapeRevertsAModifiedTextFirstAndReachesTheFormOtherwise) {
  TZnEdit3* e = Editor();
  Focus(*e);
  Key(VK_ESCAPE);
  EXPECT_EQ(Escapes(), 1) << "an unmodified text leaves the key to the form";
  EXPECT_TRUE(e->IsEditing());

  Backend().QueueText("abc");
  Pump();
  ASSERT_EQ(e->Text().Text(), "abc");
  Key(VK_ESCAPE);
  // The revert goes back to the text the edit began with, which was empty here.
  EXPECT_EQ(e->Text().Text(), "") << "reverted";
  EXPECT_TRUE(e->IsEditing()) << "editing starts again";
  EXPECT_EQ(Escapes(), 1) << "consumed";
  Key(VK_ESCAPE);
  EXPECT_EQ(Escapes(), 2) << "the next one reaches the form";

  Backend().QueueText("x");
  Pump();
  Key(VK_ESCAPE, kShiftBit);
  EXPECT_EQ(e->Text().Text(), "x") << "Shift+Escape ends nothing";
  EXPECT_TRUE(e->IsEditing());
}

TEST_F(Edit3Test, EnterInASingleLineStyleEndsTheEditAndEditingStartsAgain) {
  TZnEdit3* e = Editor();
  e->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft);
  int ends = 0;
  auto ended = e->Text().OnEditEnd;
  // The handler already set is copied and called from the wrapper, so counting the ends does not
  // replace the editor's own reaction to them.
  e->Text().OnEditEnd = [&, ended](TObject* sender, uint8_t code) {
    ++ends;
    ended(sender, code);
  };
  Focus(*e);
  Backend().QueueText("one");
  Pump();
  Key(VK_RETURN);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(e->IsEditing()) << "at once again";
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(e->Text().Text(), "one");
}

// Records whether an edit had begun when the focus arrived inside StartEditing.
class TProbeEditor : public TZnEdit3 {
  ZN_CLASS(TProbeEditor, TZnEdit3)

 public:
  using TZnEdit3::TZnEdit3;
  std::vector<bool> EditingOnFocus;
  void FocusChanged() override {
    TZnEdit3::FocusChanged();
    // The base class runs first, so an edit started by the arriving focus would be recorded as
    // true.
    if (TCustomControl::Focused()) EditingOnFocus.push_back(IsEditing());
  }
};

TEST_F(Edit3Test, FocusingFromInsideStartEditingStartsNoSecondEdit) {
  auto* e = Editor<TProbeEditor>();
  EXPECT_TRUE(e->StartEditing());
  EXPECT_TRUE(e->Focused());
  EXPECT_TRUE(e->IsEditing());
  // One entry means that the focus arrived once; its value false means that the outer StartEditing
  // had not yet begun the edit at that moment.
  EXPECT_EQ(e->EditingOnFocus, (std::vector<bool>{false})) << "the focus started no edit of its own";
  EXPECT_FALSE(e->StartEditing()) << "already editing";
}

TEST_F(Edit3Test, AReadOnlyEditorShowsTheTextAndNeverEdits) {
  TZnEdit3* e = Editor();
  e->SetOptions(e->Options() | opReadOnly);
  e->Text().SetText("Текст"_cp);
  Focus(*e);
  EXPECT_FALSE(e->IsEditing());
  // Asks for the edit directly, since focusing is only one of the ways to start it.
  e->TryBeginEdit();
  EXPECT_FALSE(e->IsEditing());
  Dump(Root(), "edit3-read-only");
  e->SetOptions(e->Options() & ~opFocusable);
  EXPECT_FALSE(e->StartEditing()) << "without option 0x800";
}

}  // namespace
}  // namespace zn::testing
