// The script text panel: its actions and menu, the inserts of the object-model dialogs,
// the syntax check with its error mark, the function help window, and replacing with a
// prompt, on a desktop with the tree managers' model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "script/FuncParser.h"
#include "script/editor/ScriptEditor.h"
#include "script/editor/tests/ScriptPanelFixture.h"

namespace zn::test {
namespace {

using testing::LiveCount;
using testing::LivePanel;

// Drives one script text panel on a shown form through queued keys, mouse clicks and direct calls,
// then reads back the text, caret, error mark, menu and clipboard. SetUp starts the model and the
// root context, then gives the panel an order type address and that context, which the insert
// dialogs and the function help work from. Steps for a modal dialog are queued with During, Answer
// or AnswerBox before the call that opens it, because that call returns only once the dialog has
// closed. The help window is not modal, so its test opens it first and works on it afterwards.
class ScriptTextPanelTest : public ScriptPanelTest {
 protected:
  void SetUp() override {
    // The base comes first: it starts the model behind Global() and installs the context that
    // GetRootContext() returns below.
    ScriptPanelTest::SetUp();
    panel_ = Place<TScriptTextPanel>(TRect{10, 10, 510, 310}, nullptr, Global());
    panel_->SetTypeAddr(std::make_unique<TOMTypeAddr>(kOrderIDT));
    panel_->SetContext(GetRootContext());
  }
  TZnCodeEdit& Editor() { return panel_->Editor(); }
  // The modal dialog's OK, or its cancel.
  void Answer(bool confirm) {
    // The flag is captured by value because the lambda runs after Answer has returned, while the
    // dialog is up. Call Answer before the call that opens the dialog.
    During([confirm] {
      for (TZnCustomPanel* p : LivePanels())
        if (auto* d = dynamic_cast<TZnCustomDialog*>(p); d != nullptr && d->IsModal()) {
          // Confirming runs the dialog's own OK action, so whatever that action does takes place;
          // cancelling only sets the modal result.
          if (confirm) d->OkAction().Execute();
          else d->SetModalResult(mrCancel);
          return;
        }
      ADD_FAILURE() << "no modal dialog";
    });
  }

  // Borrowed: the fixture keeps and destroys the form the panel sits on, and nothing here deletes
  // the panel.
  TScriptTextPanel* panel_ = nullptr;
};

TEST_F(ScriptTextPanelTest, ActionsListAndMenuHoldTheCommandsInTheirOrders) {
  struct TRow {
    TZnAction* Action;
    std::string Caption;
    std::string Image;
    TShortCut Key;
  };
  // The order of the action list, which differs from the menu's. Function keys are counted from
  // VK_F1: plus 8 is F9 for the syntax check, plus 2 is F3 for searching on.
  const std::vector<TRow> ownOrder = {
      {&panel_->InsertAttrPathAction(), "Вставить путь к значению (атрибут)"_cp, "attribute", ShortCut('A', ssCtrl | ssAlt)},
      {&panel_->InsertOutFuncAction(), "Вставить выходной функционал"_cp, "function", ShortCut('F', ssCtrl | ssAlt)},
      {&panel_->CheckSyntaxAction(), "Проверить синтаксис"_cp, "res>ok", ShortCut(VK_F1 + 8, 0)},
      {&panel_->FuncHelpAction(), "Помощь по функциям"_cp, "res>help", ShortCut(VK_F1, 0)},
      {&panel_->InsertClassAction(), "Вставить класс"_cp, "classes", ShortCut('T', ssCtrl | ssAlt)},
      {&panel_->SearchAction(), "Поиск"_cp, "view", ShortCut('F', ssCtrl)},
      {&panel_->ReplaceAction(), "Заменить"_cp, "view", ShortCut('R', ssCtrl)},
      {&panel_->SearchNextAction(), "Искать дальше"_cp, "", ShortCut(VK_F1 + 2, 0)},
      {&panel_->SaveAction(), "Сохранить"_cp, "filesave", ShortCut('S', ssCtrl)},
  };
  TZnActionList& list = panel_->GetActionList();
  // An assertion that stops the test, since the loop below indexes nine rows and nine actions.
  ASSERT_EQ(list.Count(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(ownOrder[static_cast<size_t>(i)].Caption);
    // Comparing pointers ties each position to the panel's own accessor, so two actions with
    // swapped places fail even if their captions were swapped as well.
    EXPECT_EQ(list.GetAction(i), ownOrder[static_cast<size_t>(i)].Action);
    EXPECT_EQ(list.GetAction(i)->Caption(), ownOrder[static_cast<size_t>(i)].Caption);
    EXPECT_EQ(list.GetAction(i)->ImageName(), ownOrder[static_cast<size_t>(i)].Image);
    EXPECT_EQ(list.GetAction(i)->GetShortCut(), ownOrder[static_cast<size_t>(i)].Key);
  }
  // The menu is flattened to captions with "-" for a separator, so one comparison covers the
  // order, the grouping and any surplus item.
  std::vector<std::string> menu;
  for (int32_t i = 0; i < panel_->PopupMenu().Items().Count(); ++i) {
    auto* item = dynamic_cast<TZnMenuItem*>(panel_->PopupMenu().Items().Items(i));
    ASSERT_NE(item, nullptr);
    menu.push_back(item->IsSeparator() ? "-" : item->CaptionContainer().Text());
  }
  // Eight of the nine commands and two separators: saving is left out of the menu and is reached
  // by its key or its action.
  EXPECT_EQ(menu, (std::vector<std::string>{"Вставить путь к значению (атрибут)"_cp, "Вставить выходной функционал"_cp,
                                            "Вставить класс"_cp, "Проверить синтаксис"_cp, "-", "Поиск"_cp,
                                            "Заменить"_cp, "Искать дальше"_cp, "-", "Помощь по функциям"_cp}));
  EXPECT_EQ(Editor().TabWidth(), 2);
  EXPECT_EQ(Editor().Font().Name(), "Courier New");
  EXPECT_EQ(Editor().ActiveLineColor(), static_cast<TColor>(BlendColors(clWhite, clBlue, 10)));
}

TEST_F(ScriptTextPanelTest, KeysReachThePanelsActionsBeforeTheEditorAndTheMenuKeyOpensTheMenu) {
  // The focus has to be in the editor, or the test would not show that the panel gets the key
  // ahead of it.
  Editor().SetFocus();
  Pump();
  bool dialogShown = false;
  // Runs while the dialog is open: it notes that the dialog exists, then queues Escape so that the
  // modal loop ends and Key can return.
  During([&] {
    dialogShown = LivePanel<TSelectAttrPathDialog>() != nullptr;
    Backend().QueueKey(VK_ESCAPE);
  });
  Key('A', kCtrlBit | kAltBit);
  EXPECT_TRUE(dialogShown);
  // Still empty: the dialog was cancelled, and the editor did not take the shortcut's letter as
  // typing.
  EXPECT_EQ(panel_->GetText(), "");

  bool menuShown = false;
  panel_->PopupMenu().OnPopup = [&](TObject*) { menuShown = true; };
  // Escape is arranged before the menu key is sent, because the open menu holds control until it
  // is closed.
  Backend().AddIdleAction([&] { Backend().QueueKey(VK_ESCAPE); });
  // Key code 93 is VK_APPS, the menu key of the keyboard.
  Key(93);
  EXPECT_TRUE(menuShown);
  EXPECT_FALSE(panel_->PopupMenu().IsShowing());
  // Typed text still reaches the editor.
  Backend().QueueText("x");
  Pump();
  EXPECT_EQ(panel_->GetText(), "x");
}

TEST_F(ScriptTextPanelTest, ARightClickMovesTheCaretAndOpensTheMenuAndABlockedPanelLocksTheEditor) {
  panel_->SetText("abc\r\ndef");
  bool menuShown = false;
  panel_->PopupMenu().OnPopup = [&](TObject*) { menuShown = true; };
  Backend().AddIdleAction([&] { Backend().QueueKey(VK_ESCAPE); });
  // Caret positions are column, then line, both from zero: {2, 1} lies between "e" and "f" of
  // "def". The click is shifted by a pixel or two to land inside that character cell.
  const TPoint at = Editor().PointOfPos(TZnCaretPos{2, 1});
  Click(Editor().ClientPanel(), at.X + 1, at.Y + 2, 1);
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(Editor().CaretXY(), (TZnCaretPos{2, 1}));
  EXPECT_TRUE(Editor().Focused());

  // With a modifier held the menu stays shut.
  menuShown = false;
  // No Escape is queued this time, as no menu is expected to wait for it.
  Click(Editor().ClientPanel(), at.X + 1, at.Y + 2, 1, kShiftBit);
  EXPECT_FALSE(menuShown);

  // False locks the tree and true with the same last argument releases it; the editor has to
  // follow as a child of the panel.
  TZnCustomPanel::BlockPanelTree(*panel_, false, 1);
  EXPECT_FALSE(Editor().GetEnabled());
  TZnCustomPanel::BlockPanelTree(*panel_, true, 1);
  EXPECT_TRUE(Editor().GetEnabled());
}

TEST_F(ScriptTextPanelTest, AttributePathInsertsCommentAndLiteralAndLeavesItOnTheClipboard) {
  panel_->SetText("a  b");
  // Selects the two spaces between "a" and "b", so the insert must replace a selection and not
  // just add at the caret.
  Editor().SetSelection(TZnCaretPos{1, 0}, TZnCaretPos{3, 0});
  During([this] {
    auto* d = LivePanel<TSelectAttrPathDialog>();
    ASSERT_NE(d, nullptr);
    TZnTree& tree = d->PathTree();
    TZnCustomTreeItem* buyer = ItemOf(&tree.Items(), kBuyer);
    ASSERT_NE(buyer, nullptr);
    // The buyer is expanded before the client name is looked up among its children.
    buyer->SetExpanded(true);
    tree.SetSelected(ItemOf(buyer->ChildrenOrNil(), kClientName));
    tree.SetFocus();
    // Enter in the focused tree confirms the dialog with the selected attribute.
    Backend().QueueKey(VK_RETURN);
  });
  panel_->InsertAttrPath();
  // The selected spaces are gone: "a", the captions of the path as a script comment, the path
  // literal, then "b". The clipboard gets the inserted part alone, without its neighbours.
  EXPECT_EQ(panel_->GetText(), "a(*Клиент (Покупатель).Имя*)%{7.5}b"_cp);
  EXPECT_EQ(GetClipboardText(), "(*Клиент (Покупатель).Имя*)%{7.5}"_cp);

  // A cancelled dialog leaves text and clipboard alone.
  SetClipboardText("kept");
  // Each Answer serves one dialog, so it is queued again before the second insert.
  Answer(false);
  panel_->InsertAttrPath();
  Answer(false);
  panel_->InsertClass();
  EXPECT_EQ(panel_->GetText(), "a(*Клиент (Покупатель).Имя*)%{7.5}b"_cp);
  EXPECT_EQ(GetClipboardText(), "kept");
}

TEST_F(ScriptTextPanelTest, ClassInsertWritesCaptionAndIdt) {
  During([this] {
    auto* d = LivePanel<TSelectTypeDialog>();
    ASSERT_NE(d, nullptr);
    TZnTree& tree = d->ClassTree();
    tree.SetExpandedAll(true);
    TZnCustomTreeItem* client = nullptr;
    // The loop has no break: if several items bear the caption, the last one is taken.
    for (TZnCustomTreeItem* item : tree.GetAllItems())
      if (dynamic_cast<TZnTreeItem&>(*item).GetText().Text() == "Клиент"_cp) client = item;
    ASSERT_NE(client, nullptr);
    tree.SetSelected(client);
    tree.SetFocus();
    Backend().QueueKey(VK_RETURN);
  });
  panel_->InsertClass();
  // The caption goes in as a comment for the reader, and the number after it is the class's IDT.
  EXPECT_EQ(panel_->GetText(), "(*Клиент*)33"_cp);
}

TEST_F(ScriptTextPanelTest, SyntaxErrorMarksItsLineUntilAClick) {
  panel_->SetText("ok;\r\n)");
  // Caught by hand and not with EXPECT_THROW, because the expected line depends on the position
  // the exception carries.
  try {
    panel_->CheckSyntax();
    ADD_FAILURE() << "no parse error";
  } catch (const EParse& e) {
    // "ok;" fills positions 1 to 3, the break 4 and 5, and ")" is 6. The test accepts either line,
    // provided that the mark agrees with the reported position.
    EXPECT_EQ(panel_->ErrorLine(), e.Position <= 3 ? 1 : 2);
  }
  // With a single character the line and caret are certain, so they can be checked as fixed
  // values.
  panel_->SetText(")");
  EXPECT_THROW(panel_->CheckSyntax(), EParse);
  EXPECT_EQ(panel_->ErrorLine(), 1);
  EXPECT_EQ(Editor().MarkedLine(), 1);
  EXPECT_EQ(Editor().CaretXY(), (TZnCaretPos{0, 0}));
  EXPECT_TRUE(Editor().Focused());
  Pump();
  Dump(*panel_, "script-text-error");
  // Any earlier mark is gone after a click in the editor, both in the panel's own line number and
  // in the editor's marking.
  Click(Editor(), 100, 5);
  EXPECT_EQ(panel_->ErrorLine(), 0);
  EXPECT_EQ(Editor().MarkedLine(), 0);

  // Correct text raises nothing; success is told by a popup window, which must exist before its
  // label is read.
  panel_->SetText("1 + 2");
  panel_->CheckSyntax();
  ASSERT_NE(TZnPopupWindow::Current(), nullptr);
  EXPECT_EQ(TZnPopupWindow::Current()->TextLabel().Text().Text(), "Синтаксис корректен"_cp);
}

TEST_F(ScriptTextPanelTest, MarkErrorCountsALineBreakAsTwoCharacters) {
  panel_->SetText("ab\r\ncd\r\n\r\nef");
  struct TCase {
    int32_t Position;
    int32_t Line;
    TZnCaretPos Caret;
  };
  // "ab" takes positions 1-2, its break 3-4, "cd" 5-6, the break 7-8, the empty line's
  // break 9-10, "ef" 11-12.
  for (const TCase& c : {TCase{1, 1, {0, 0}}, TCase{2, 1, {1, 0}}, TCase{3, 1, {2, 0}}, TCase{5, 2, {0, 1}},
                         TCase{6, 2, {1, 1}}, TCase{9, 3, {0, 2}}, TCase{11, 4, {0, 3}}, TCase{12, 4, {1, 3}}}) {
    SCOPED_TRACE(c.Position);
    panel_->MarkError(c.Position);
    EXPECT_EQ(panel_->ErrorLine(), c.Line);
    EXPECT_EQ(Editor().CaretXY(), c.Caret);
  }
  panel_->MarkError(0);
  EXPECT_EQ(panel_->ErrorLine(), 0);
  // Sets a mark again, so that the negative position has something to clear.
  panel_->MarkError(12);
  panel_->MarkError(-3);
  EXPECT_EQ(Editor().MarkedLine(), 0);
}

TEST_F(ScriptTextPanelTest, HelpWordSpansTheWordCharactersAroundTheCaret) {
  struct TCase {
    const char* Text;
    int32_t Caret;
    std::string Word;
  };
  // Colons and digits count as word characters. In "x := DB::GE" the caret at 11 is at the end and
  // at 8 between the two colons, yet both give the whole name. In "f1(a2)" the caret at 2 touches
  // only "f1"; after a space with nothing behind it the word is empty.
  for (const TCase& c : {TCase{"x := DB::GE", 11, "DB::GE"}, TCase{"x := DB::GE(1)", 11, "DB::GE"},
                         TCase{"x := DB::GE(1)", 8, "DB::GE"}, TCase{"x := ", 5, ""}, TCase{"", 0, ""},
                         TCase{"f1(a2)", 2, "f1"}}) {
    SCOPED_TRACE(c.Text);
    panel_->SetText(c.Text);
    Editor().SetCaretXY(TZnCaretPos{c.Caret, 0});
    EXPECT_EQ(panel_->WordAtCaret(), c.Word);
  }
  // Cyrillic letters are word characters too.
  panel_->SetText("Имя"_cp);
  // The text is in a one-byte code page, so column 3 is the end of the three letters.
  Editor().SetCaretXY(TZnCaretPos{3, 0});
  EXPECT_EQ(panel_->WordAtCaret(), "Имя"_cp);
}

TEST_F(ScriptTextPanelTest, HelpWindowOpensOnceInsertsTheCallAndGivesTheFocusBackWhenClosed) {
  panel_->SetText("DB::GE");
  Editor().SetCaretXY(TZnCaretPos{6, 0});
  panel_->ShowFuncHelp();
  Pump();
  TFuncHelpPanel* help = panel_->HelpPanel();
  ASSERT_NE(help, nullptr);
  auto* dialog = LivePanel<TZnPropHostDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Name(), "FuncHelpDialog");
  EXPECT_EQ(dialog->PropPanel(), help);
  EXPECT_EQ(help->Context(), GetRootContext());
  EXPECT_FALSE(dialog->IsModal());
  // The tree stars the mask it is given once more.
  EXPECT_EQ(help->FuncTree().SearchText(), "**DB::GE");

  // A second F1 reuses the window.
  Editor().SetFocus();
  Pump();
  Key(VK_F1);
  EXPECT_EQ(LiveCount<TZnPropHostDialog>(), 1);
  EXPECT_EQ(panel_->HelpPanel(), help);

  // The help's insert puts the selected function's call at the caret.
  panel_->SetText("");
  TZnCustomTreeItem* function = nullptr;
  // Only items with a parent are functions to insert; the last of them is taken, whichever it is.
  for (TZnCustomTreeItem* item : help->FuncTree().GetAllItems())
    if (item->GetParentItem() != nullptr) function = item;
  ASSERT_NE(function, nullptr);
  help->FuncTree().SetSelected(function);
  // Read before the insert, so the expectation comes from the selection and not from the result.
  const std::string call = help->GetCallText();
  ASSERT_FALSE(call.empty());
  help->InsertAction().Execute();
  EXPECT_EQ(panel_->GetText(), call);

  // After this the help and dialog pointers must not be used; the panel is asked for its own
  // pointer, which has to be null again.
  dialog->Close();
  Pump();
  EXPECT_EQ(panel_->HelpPanel(), nullptr);
  EXPECT_TRUE(Editor().Focused());
}

TEST_F(ScriptTextPanelTest, PromptedReplaceDoesWhatEachAnswerSays) {
  panel_->SetText("a a a");
  // Sized at once, because the queued answers keep references to its elements.
  std::vector<std::string> texts(3);
  AnswerBox(texts[0], &TZnMessageBox::NoButton);
  AnswerBox(texts[1], &TZnMessageBox::YesButton);
  During([&] {
    auto* box = LivePanel<TZnMessageBox>();
    ASSERT_NE(box, nullptr);
    texts[2] = box->TextPanel().Text().Text();
    EXPECT_EQ(box->GetCaption()->Text(), "Замена"_cp);
    EXPECT_EQ(box->YesButton().Text().Text(), "Заменить"_cp);
    EXPECT_EQ(box->OkButton().Text().Text(), "Заменить все"_cp);
    EXPECT_EQ(box->NoButton().Text().Text(), "Пропустить"_cp);
    EXPECT_EQ(box->CancelButton().Text().Text(), "Отменить"_cp);
    // Cancelling ends the run but keeps what was done: the first "a" was skipped, the second
    // replaced, the third left, which gives "a b a".
    ClickButton(box->CancelButton());
  });
  Editor().SearchReplace("a", "b", soReplace | soReplaceAll | soPrompt | soEntireScope);
  EXPECT_EQ(panel_->GetText(), "a b a");
  EXPECT_EQ(texts, (std::vector<std::string>(3, "Что делать?"_cp)));
}

TEST_F(ScriptTextPanelTest, TextChangesRaiseTheModifiedFlagOnceAndSaveCallsTheOwner) {
  int changes = 0;
  int saves = 0;
  panel_->OnModifiedChanged = [&](TScriptTextPanel&) { ++changes; };
  panel_->OnSave = [&](TScriptTextPanel&) { ++saves; };
  Editor().SetFocus();
  Pump();
  Backend().QueueText("xy");
  Pump();
  EXPECT_TRUE(panel_->Modified());
  // Two characters were typed but the event came once: it reports a change of the flag, not of the
  // text. Clearing the flag below is the second change.
  EXPECT_EQ(changes, 1);
  Key('S', kCtrlBit);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(panel_->GetText(), "xy");
  // The cell is held in a local owner while its raw pointer is read.
  TCellPtr cell = panel_->GetTextCell();
  EXPECT_EQ(CellToStr(cell.get()), "xy");
  panel_->SetModified(false);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace zn::test
