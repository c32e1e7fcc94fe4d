// The single-line edit: construction, always editing, Escape, copy and paste, the context
// menu and setting the text without the change event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnEditCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Drives a single-line edit with queued keys, text, clicks and clipboard content, then reads back
// its text, editing state, clipboard output and context menu. With AutoEdit on, focus starts an
// edit and ending it by Return or by reverting starts the next, so several tests expect the edit
// to be still editing after such a key. The fixture hooks the root panel and records the dialog
// keys that arrive there, which separates an Escape the edit consumed from one it passed on. The
// input helpers pump after queueing, so results can be read as soon as they return.
class EditTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Keys that reach the dialog handling of the root.
    Root().WndProcHook = [this](TZnCustomPanel&, TMessage& m) -> intptr_t {
      if (m.Msg == CM_DIALOGKEY) dialogKeys_.push_back(static_cast<uint16_t>(m.WParam));
      return 0;
    };
  }
  void TearDown() override {
    // The copy test's hook refers to a local vector of that test, so it must not stay installed
    // for the next one.
    SetNoticeHook(nullptr);
    PanelTest::TearDown();
  }

  // Sets the text without the change event, so a test starts with the modified mark clear. Edits
  // made in one test share the same rectangle and cover each other.
  TZnEdit* MakeEdit(std::string_view text = "") {
    auto* e = Make<TZnEdit>(TRect{10, 10, 160, 31});
    e->SetTextNoEvent(text);
    Pump();
    return e;
  }
  void Focus(TZnEdit& e) {
    e.SetFocus();
    Pump();
  }
  void Type(std::string_view text) {
    Backend().QueueText(text);
    Pump();
  }
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
  // The visible items of the edit's context menu while it shows, then it closes.
  std::vector<std::string> MenuWhenShown(TZnEdit& e, const std::function<void()>& open, TRect* at = nullptr) {
    std::vector<std::string> shown;
    // Must be registered before open() is called: it runs while the menu is showing, collects the
    // captions and queues the Escape that closes the menu again. The references it holds stay
    // valid because open() is called within this function.
    Backend().AddIdleAction([&] {
      TZnPopupMenu& menu = e.ContextMenu();
      for (int32_t i = 0; i < menu.Items().Count(); ++i) {
        auto* item = static_cast<TZnMenuItem*>(menu.Items().Items(i));
        // Hidden items are skipped, so callers compare only what a user would see.
        if (item->Visible()) shown.push_back(item->CaptionContainer().Text());
      }
      if (at != nullptr) *at = GetWindowRect(menu.Window());
      Backend().QueueKey(VK_ESCAPE);
    });
    open();
    return shown;
  }

  std::vector<uint16_t> dialogKeys_;
};

TEST_F(EditTest, ConstructionGivesASunkenWhiteEditorWithCopyAndPasteActions) {
  TZnEdit* e = MakeEdit();
  EXPECT_EQ(e->Frame(), fsSunken);
  EXPECT_EQ(e->HeightMode(), 1);
  EXPECT_EQ(e->SkinType(), skEditor);
  EXPECT_EQ(e->Text().Borders().Left, 4);
  EXPECT_EQ(e->Text().Borders().Right, 4);
  EXPECT_EQ(e->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignLeft);
  EXPECT_EQ(e->Constraints().MinHeight(), 21);
  EXPECT_EQ(e->Color(), 0xFFFFFFu);
  EXPECT_EQ(e->AutoEdit, 1);
  EXPECT_EQ(e->EditMode, 1);
  EXPECT_TRUE(e->TabStop());
  // Masked, so other options may be set without failing the test.
  EXPECT_EQ(e->Options() & (opFullRepaint | opFocusable), opFullRepaint | opFocusable);

  // Insert belongs to both actions and only the modifier tells them apart: Ctrl copies, Shift
  // pastes. Each key is checked on the action and through the edit's action list, so it must lead
  // back to the same action.
  struct TActionCase {
    TZnAction* Action;
    std::string Caption;
    const char* Image;
    std::vector<TShortCut> Keys;
  };
  const std::vector<TActionCase> actions{
      {e->CopyAction(), "Скопировать"_cp, "editcopy", {ShortCut('C', ssCtrl), ShortCut(VK_INSERT, ssCtrl)}},
      {e->PasteAction(), "Вставить"_cp, "editpaste", {ShortCut('V', ssCtrl), ShortCut(VK_INSERT, ssShift)}},
  };
  for (const TActionCase& c : actions) {
    SCOPED_TRACE(c.Image);
    ASSERT_NE(c.Action, nullptr);
    EXPECT_EQ(c.Action->Caption(), c.Caption);
    EXPECT_EQ(c.Action->ImageName(), c.Image);
    for (TShortCut key : c.Keys) {
      EXPECT_TRUE(c.Action->HasShortCut(key)) << key;
      EXPECT_EQ(e->GetActionList().FindByShortCut(key), c.Action) << key;
    }
  }
}

TEST_F(EditTest, AFocusedWritableEditEditsAndStartsAgainAfterEachEnd) {
  TZnEdit* e = MakeEdit("abc");
  EXPECT_FALSE(e->IsEditing());
  Focus(*e);
  EXPECT_TRUE(e->IsEditing());
  Dump(*e, "edit-focused");
  Key(VK_RETURN);
  EXPECT_TRUE(e->IsEditing()) << "an accepted edit starts again at once";
  // Also shows what the restart did to the selection: "abc" is replaced whole, where a bare caret
  // would have given four characters.
  Type("x");
  EXPECT_EQ(e->Text().Text(), "x") << "the restart selects all, typing replaces it";

  TZnEdit* ro = MakeEdit("ro");
  // Set before the focus arrives, since gaining focus is what would start the edit.
  ro->SetOptions(ro->Options() | opReadOnly);
  Focus(*ro);
  EXPECT_FALSE(ro->IsEditing()) << "read-only";
  Focus(*e);
  TZnEdit* manual = MakeEdit("m");
  manual->AutoEdit = 0;
  Focus(*manual);
  EXPECT_FALSE(manual->IsEditing()) << "without AutoEdit";
}

TEST_F(EditTest, EscapeCancelsRevertsOrReachesTheForm) {
  struct TCase {
    const char* Name;
    uint8_t AutoEdit;
    bool TypeFirst;
    std::string TextAfter;
    bool EditingAfter;
    bool ReachesForm;
  };
  const std::vector<TCase> cases{
      {"no AutoEdit: cancelled and consumed", 0, true, "old", false, false},
      {"AutoEdit, modified: reverted, restarted, consumed", 1, true, "old", true, false},
      {"AutoEdit, unmodified: left to the form", 1, false, "old", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnEdit* e = MakeEdit("old");
    e->AutoEdit = c.AutoEdit;
    Focus(*e);
    // Focus alone starts nothing without AutoEdit, so the edit is started by hand to have
    // something to cancel.
    if (c.AutoEdit == 0) e->StartEdit(1);
    ASSERT_TRUE(e->IsEditing());
    if (c.TypeFirst) Type("new");
    // Drops whatever setup and typing sent to the root, leaving Escape as the only key that can be
    // recorded.
    dialogKeys_.clear();
    Key(VK_ESCAPE);
    EXPECT_EQ(e->Text().Text(), c.TextAfter);
    EXPECT_EQ(e->IsEditing(), c.EditingAfter);
    EXPECT_EQ(dialogKeys_ == std::vector<uint16_t>{VK_ESCAPE}, c.ReachesForm);
    delete e;
  }
  // The first Escape reverts, the second reaches the form.
  TZnEdit* e = MakeEdit("old");
  Focus(*e);
  Type("new");
  dialogKeys_.clear();
  // The first press finds "new" modified, reverts it and restarts with an unmodified "old"; the
  // second finds nothing to revert and goes on to the root. Two presses therefore leave one
  // record.
  Key(VK_ESCAPE);
  Key(VK_ESCAPE);
  EXPECT_EQ(e->Text().Text(), "old");
  EXPECT_EQ(dialogKeys_, (std::vector<uint16_t>{VK_ESCAPE}));
}

TEST_F(EditTest, CopyTakesTheSelectionOrTheWholeTextAndShowsTheNotice) {
  std::vector<std::pair<std::string, std::string>> notices;
  TZnEdit* e = MakeEdit("hello world");
  e->Copy();
  EXPECT_EQ(Backend().ClipboardUtf8(), "hello world") << "not editing: the whole text";
  EXPECT_EQ(Backend().ClipboardLocale(), 0x0419u);
  EXPECT_TRUE(notices.empty());

  SetNoticeHook([&](std::string_view text, std::string_view caption) {
    notices.emplace_back(std::string(text), std::string(caption));
  });
  Focus(*e);  // editing with all selected
  // End drops the full selection that focus made; two Shift+Left then select the last two
  // characters, "ld".
  Key(VK_END);
  Key(VK_LEFT, kShiftBit);
  Key(VK_LEFT, kShiftBit);
  Key('C', kCtrlBit);
  EXPECT_EQ(Backend().ClipboardUtf8(), "ld") << "Ctrl+C: the selection";
  // Home clears the selection, so the following copy falls back to the whole text although the
  // edit is still editing.
  Key(VK_HOME);
  Key(VK_INSERT, kCtrlBit);
  EXPECT_EQ(Backend().ClipboardUtf8(), "hello world") << "Ctrl+Insert, nothing selected: the whole text";
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (std::pair<std::string, std::string>{"ld", "Скопировано в буфер обмена"_cp}));

  // Longer than the notice allows: the notice text is cut to 100 characters in all, while the
  // clipboard receives the full 250.
  const std::string longText(250, 'a');
  e->SetTextNoEvent(longText);
  e->Copy();
  EXPECT_EQ(notices.back().first, EllipsisText(longText, 100, 1));
  EXPECT_EQ(notices.back().first.size(), 100u);
  EXPECT_EQ(Backend().ClipboardUtf8(), longText) << "the clipboard gets all of it";
}

TEST_F(EditTest, PastePostsTheClipboardCharactersAtTheCaret) {
  TZnEdit* e = MakeEdit("ab");
  Focus(*e);
  // Focus selected everything, so without End the paste would replace "ab" instead of following
  // it.
  Key(VK_END);
  Backend().SetClipboardUtf8("xy");
  Key('V', kCtrlBit);
  EXPECT_EQ(e->Text().Text(), "abxy");
  Key(VK_INSERT, kShiftBit);
  EXPECT_EQ(e->Text().Text(), "abxyxy");

  Backend().SetClipboardUtf8("");
  // Paste() only posts the characters, so the text may be read only after pumping.
  e->Paste();
  Pump();
  EXPECT_EQ(e->Text().Text(), "abxyxy") << "an empty clipboard pastes nothing";

  TZnEdit* manual = MakeEdit("");
  manual->AutoEdit = 0;
  Backend().SetClipboardUtf8("q");
  // Called without focusing the edit first and with AutoEdit off, so the edit that is running
  // afterwards can only come from the paste.
  manual->Paste();
  Pump();
  EXPECT_TRUE(manual->IsEditing()) << "paste starts the edit";
  EXPECT_EQ(manual->Text().Text(), "q");

  TZnEdit* ro = MakeEdit("r");
  ro->SetOptions(ro->Options() | opReadOnly);
  ro->Paste();
  Pump();
  EXPECT_EQ(ro->Text().Text(), "r") << "a read-only edit takes no paste";
}

TEST_F(EditTest, TheContextMenuOffersCopyAndPasteAsTheEditAllows) {
  const std::string copy = "Скопировать"_cp;
  const std::string paste = "Вставить"_cp;
  struct TCase {
    const char* Name;
    std::string Text;
    char Password;
    bool ReadOnly;
    std::vector<std::string> Items;
  };
  // Copy needs text that is not masked by a password character, and paste needs a writable edit.
  // Each row switches one condition, so a failing row points to the rule concerned.
  const std::vector<TCase> cases{
      {"text, writable", "abc", 0, false, {copy, paste}},
      {"no text", "", 0, false, {paste}},
      {"password", "abc", '*', false, {paste}},
      {"read-only", "abc", 0, true, {copy}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnEdit* e = MakeEdit(c.Text);
    e->Text().PasswordChar = c.Password;
    if (c.ReadOnly) e->SetOptions(e->Options() | opReadOnly);
    EXPECT_EQ(MenuWhenShown(*e, [&] { Click(*e, 20, 5, 1); }), c.Items);
    delete e;
  }
  TZnEdit* e = MakeEdit("abc");
  Focus(*e);
  TRect at;
  MenuWhenShown(*e, [&] { Key(VK_APPS); }, &at);
  const TRect r = e->GetScreenBounds();
  // In the parent's coordinates the edit spans (10, 10) to (160, 31), so its middle is (85, 20)
  // with the half pixel dropped.
  EXPECT_EQ((TPoint{at.Left, at.Top}), (TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}))
      << "the menu key opens it at the centre";
  MenuWhenShown(*e, [&] { Click(*e, 20, 5, 1); }, &at);
  EXPECT_EQ((TPoint{at.Left, at.Top}), ScreenOf(*e, 20, 5)) << "a right click opens it at its point";
  bool opened = false;
  // Watches the popup event instead of using MenuWhenShown(), whose idle action expects a menu to
  // be showing.
  e->ContextMenu().OnPopup = [&](TObject*) { opened = true; };
  Backend().QueueClick(ScreenOf(*e, 20, 5), 1, kShiftBit);
  Pump();
  EXPECT_FALSE(opened) << "a right click with a modifier opens nothing";
}

TEST_F(EditTest, SetTextNoEventFiresNoChangeAndClearsTheModifiedMark) {
  TZnEdit* e = MakeEdit("a");
  int32_t changes = 0;
  e->OnChange = [&](TObject* sender, TObject*) {
    EXPECT_EQ(sender, e);
    ++changes;
  };
  Focus(*e);
  Type("b");
  // At least one, since the test does not fix how many notifications a typed character causes.
  EXPECT_GE(changes, 1) << "typing reports the change";
  EXPECT_TRUE(e->Text().Modified());
  changes = 0;
  e->SetTextNoEvent("quiet");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(e->Text().Text(), "quiet");
  EXPECT_FALSE(e->Text().Modified());
  // The counterpart to the quiet setter: the ordinary one reports the change, so the zero above
  // does not come from a lost handler.
  e->Text().SetText("loud");
  EXPECT_GE(changes, 1);
}

}  // namespace
}  // namespace zn::testing
