// The script editor over a root with a local store mounted as "local": the open pages and
// their items, the folder tree and its actions, the file commands, and saving, applying
// and cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "script/editor/ScriptEditor.h"
#include "script/editor/tests/ScriptPanelFixture.h"

namespace zn::test {
namespace {

using testing::LiveCount;
using testing::LivePanel;

// A local store whose writes fail while Broken is set.
class TBrokenStore : public TVFSLocal {
 public:
  bool Broken = false;
  void WriteFile(std::string_view path, PCell cell) override {
    // Raised before the base call, so a failed write leaves the stored file as it was.
    if (Broken) RaiseError("Диск полон"_cp);
    TVFSLocal::WriteFile(path, cell);
  }
};

// Works on a small real store: two files at the top and one in a folder. Tests change it through
// the editor and look at the result directly in store_, past the editor. Modal questions are
// answered by callbacks that must be registered before the call that opens the box.
class ScriptEditorTest : public ScriptPanelTest {
 protected:
  void SetUp() override {
    ScriptPanelTest::SetUp();
    Write("\\main.znl", "x := 1");
    Write("\\second.znl", "y := 2");
    // The folder is created before the file that goes into it.
    store_.CreateDir("\\sub");
    Write("\\sub\\inner.znl", "z := 3");
    root_.Mount("local", &store_);
    editor_ = Place<TScriptEditor>(TRect{0, 0, 700, 500}, nullptr, Global());
    // File system, context and type all go in before LoadControls, which builds the folder tree;
    // pages opened later take their context and type from the editor.
    editor_->SetFileSystem(&root_);
    editor_->SetContext(GetRootContext());
    editor_->SetTypeId(kOrderIDT);
    editor_->LoadControls();
    Pump();
  }
  // Writes beneath the editor, whose folder tree is not told; a file added after SetUp is listed
  // only after another LoadControls.
  void Write(std::string_view path, std::string_view text) {
    TCellPtr cell(StrToCell(text));
    store_.WriteFile(path, cell.get());
  }
  std::string Read(std::string_view path) {
    TCellPtr cell = store_.ReadFile(path);
    return cell != nullptr ? CellToStr(cell.get()) : std::string("<none>");
  }
  // The folder-tree item of the path's names below the top level; nil when not listed.
  TZnTreeItem* Item(std::vector<std::string> names) {
    TZnTreeItemList* list = &editor_->FolderTree().Items();
    TZnTreeItem* found = nullptr;
    for (const std::string& name : names) {
      found = nullptr;
      for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
        if (auto* item = dynamic_cast<TZnTreeItem*>(list->GetItem(i)); item->GetText().Text() == name) found = item;
      if (found == nullptr) return nullptr;
      // Each item found is expanded so that its children can be searched; as a side effect the
      // last one is left expanded too.
      found->SetExpanded(true);
      list = found->ChildrenOrNil();
    }
    return found;
  }
  // An empty list clears the selection. A path that is not listed fails the test but returns only
  // from this helper, so the caller goes on.
  void Select(std::vector<std::string> names) {
    TZnTreeItem* item = names.empty() ? nullptr : Item(names);
    if (!names.empty()) {
      ASSERT_NE(item, nullptr);
    }
    editor_->FolderTree().SetSelected(item);
  }
  std::vector<std::string> OpenItems() {
    std::vector<std::string> texts;
    for (TZnCustomTreeItem* item : editor_->ScriptList().GetAllItems())
      texts.push_back(dynamic_cast<TZnTreeItem&>(*item).GetText().Text());
    return texts;
  }
  std::string MarkOf(TScriptTextPanel& page) {
    // The mark is image 1 of the item's first value, apart from the item's own "list" image;
    // without a mark the answer is an empty string.
    TZnImageContainer* image = editor_->ItemOfPage(page)->GetFirstValue().ImageOrNil(1);
    return image != nullptr ? image->ImageName() : std::string();
  }
  // The input dialog's answer.
  void AnswerInput(std::string name) {
    // The name is captured by value because the callback runs only after this helper has returned.
    During([name] {
      auto* d = LivePanel<TZnInputDialog>();
      ASSERT_NE(d, nullptr);
      d->Edit().SetTextNoEvent(name);
      d->OkAction().Execute();
    });
  }
  // The message box's text and its answer.
  void AnswerBoxText(std::string& text, TZnButton& (TZnMessageBox::*button)() const, bool last = true) {
    During(
        [this, &text, button] {
          // The text is written through a reference when the box appears, so the caller's string
          // must stay alive and in place until then. Pass last as false when another box is to
          // follow.
          auto* box = LivePanel<TZnMessageBox>();
          ASSERT_NE(box, nullptr);
          // Caption and text are joined with a bar, so a box without a caption gives a string that
          // begins with "|".
          text = box->GetCaption()->Text() + "|" + box->TextPanel().Text().Text();
          ClickButton((box->*button)());
        },
        last);
  }
  // Puts the text on the clipboard, pastes, and returns the error's message, or an empty string
  // when the paste succeeded.
  std::string PasteError(std::string_view clip) {
    SetClipboardText(clip);
    try {
      editor_->PasteFile();
    } catch (const EZnException& e) {
      return e.what();
    }
    return {};
  }

  TBrokenStore store_;
  TVFSRoot root_;
  TScriptEditor* editor_ = nullptr;
};

TEST_F(ScriptEditorTest, OpeningAPathTwiceShowsOnePageAndAMissingPathNothing) {
  EXPECT_EQ(editor_->Caption, "Редактор скрипта"_cp);
  EXPECT_EQ(editor_->PageControl().CurrentPage(), &editor_->NoFileLabel());
  EXPECT_EQ(editor_->NoFileLabel().Text().Text(), "Файл не выбран"_cp);
  editor_->OpenScript("local:\\main.znl");
  // Turns to the other tab first, so that opening the same path again has to bring tab 0 back.
  editor_->TabControl().SetTabIndex(1);
  editor_->OpenScript("local:\\main.znl");
  editor_->OpenScript("local:\\none.znl");
  // A folder opens no page, just like a path that does not exist.
  editor_->OpenScript("local:\\sub");
  ASSERT_EQ(editor_->Pages().size(), 1u);
  EXPECT_EQ(OpenItems(), (std::vector<std::string>{"local:\\main.znl"}));
  EXPECT_EQ(editor_->TabControl().TabIndex(), 0);
  TScriptTextPanel& page = *editor_->Pages()[0];
  EXPECT_EQ(editor_->PageControl().CurrentPage(), &page);
  EXPECT_EQ(page.GetText(), "x := 1");
  EXPECT_EQ(page.TypeAddr()->IDT, kOrderIDT);
  EXPECT_EQ(page.Context(), GetRootContext());
  EXPECT_FALSE(page.Modified());
  EXPECT_EQ(MarkOf(page), "");
  EXPECT_EQ(dynamic_cast<TZnTreeItem&>(*editor_->ScriptList().GetSelected()).GetImage().ImageName(), "list");

  // The caret of a freshly opened page is at the start, so the text becomes "!x := 1".
  page.Editor().InsertText("!");
  EXPECT_EQ(MarkOf(page), "filesave");
  Pump();
  Dump(*editor_, "script-editor-open");
  // Ctrl+S in the page writes it as a string cell and clears the mark.
  page.Editor().SetFocus();
  Pump();
  Key('S', kCtrlBit);
  EXPECT_EQ(Read("\\main.znl"), "!x := 1");
  EXPECT_FALSE(page.Modified());
  EXPECT_EQ(MarkOf(page), "");

  // A second file gets its own page; selecting the first item shows the first page.
  editor_->OpenScript("local:\\second.znl");
  ASSERT_EQ(editor_->Pages().size(), 2u);
  editor_->ScriptList().SetSelected(editor_->ItemOfPage(page));
  EXPECT_EQ(editor_->PageControl().CurrentPage(), &page);
  // Clearing the selection shows the label again while both pages stay open.
  editor_->ScriptList().SetSelected(nullptr);
  EXPECT_EQ(editor_->PageControl().CurrentPage(), &editor_->NoFileLabel());
}

TEST_F(ScriptEditorTest, FolderTreeNamesPathsAndTheActionsFollowTheSelection) {
  ASSERT_EQ(editor_->FolderTree().Items().Count(), 1);
  TZnTreeItem* mount = Item({"local:"});
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->GetImage().ImageName(), "res>folder");
  ASSERT_NE(Item({"local:", "main.znl"}), nullptr);
  // The path is rebuilt from the names on the way down, with the mount's name first.
  EXPECT_EQ(editor_->GetItemPath(Item({"local:", "main.znl"})), "local:\\main.znl");
  EXPECT_EQ(Item({"local:", "main.znl"})->GetImage().ImageName(), "list");
  EXPECT_EQ(editor_->GetItemPath(Item({"local:", "sub", "inner.znl"})), "local:\\sub\\inner.znl");

  struct TCase {
    std::vector<std::string> Selected;
    bool Open, Create, Delete;
  };
  // A selected file still allows creating, while the mount itself can be neither opened nor
  // deleted.
  for (const TCase& c : {TCase{{}, false, false, false}, TCase{{"local:"}, false, true, false},
                         TCase{{"local:", "main.znl"}, true, true, true}, TCase{{"local:", "sub"}, false, true, true},
                         TCase{{"local:", "sub", "inner.znl"}, true, true, true}}) {
    SCOPED_TRACE(c.Selected.empty() ? std::string("none") : c.Selected.back());
    Select(c.Selected);
    EXPECT_EQ(editor_->OpenAction().Enabled(), c.Open);
    EXPECT_EQ(editor_->CreateFolderAction().Enabled(), c.Create);
    EXPECT_EQ(editor_->CreateFileAction().Enabled(), c.Create);
    EXPECT_EQ(editor_->DeleteAction().Enabled(), c.Delete);
    // Copy and paste stay enabled whatever is selected, even nothing; their conditions are checked
    // only when they run.
    EXPECT_TRUE(editor_->CopyAction().Enabled());
    EXPECT_TRUE(editor_->PasteAction().Enabled());
  }
  // Open runs on the selected file.
  Select({"local:", "sub", "inner.znl"});
  editor_->OpenAction().Execute();
  EXPECT_EQ(OpenItems(), (std::vector<std::string>{"local:\\sub\\inner.znl"}));
}

TEST_F(ScriptEditorTest, CreateAndDeleteWriteTheStoreAndKeepTreeAndPagesInStep) {
  Select({"local:"});
  // The answer is prepared first because executing the action blocks in the input dialog.
  AnswerInput("a.znl");
  editor_->CreateFileAction().Execute();
  EXPECT_EQ(Read("\\a.znl"), "");
  ASSERT_NE(Item({"local:", "a.znl"}), nullptr);
  // The new file must be selected in the tree as well as written, so the user can open it at once.
  EXPECT_EQ(editor_->FolderTree().GetSelected(), Item({"local:", "a.znl"}));

  Select({"local:", "sub"});
  AnswerInput("deeper");
  editor_->CreateFolderAction().Execute();
  EXPECT_TRUE(store_.DirectoryExists("\\sub\\deeper"));
  EXPECT_EQ(editor_->FolderTree().GetSelected(), Item({"local:", "sub", "deeper"}));

  // Deleting an open file closes its page first.
  editor_->OpenScript("local:\\main.znl");
  Select({"local:", "main.znl"});
  std::string question;
  AnswerBoxText(question, &TZnMessageBox::YesButton);
  editor_->DeleteAction().Execute();
  EXPECT_EQ(question, "Удаление|Удалить файл \"local:\\main.znl\" ?"_cp);
  EXPECT_TRUE(editor_->Pages().empty());
  EXPECT_TRUE(OpenItems().empty());
  EXPECT_FALSE(store_.FileExists("\\main.znl"));
  // The tree item has to go together with the page and the file, without a reload by the test.
  EXPECT_EQ(Item({"local:", "main.znl"}), nullptr);
  EXPECT_EQ(editor_->PageControl().CurrentPage(), &editor_->NoFileLabel());
}

TEST_F(ScriptEditorTest, CopyAndPasteCheckTheClipboardAndCopyTheBytes) {
  // Nothing selected: nothing copied.
  SetClipboardText("before");
  editor_->CopySelected();
  EXPECT_EQ(GetClipboardText(), "before");

  Select({"local:", "main.znl"});
  editor_->CopySelected();
  EXPECT_EQ(GetClipboardText(), "local:\\main.znl");
  ASSERT_NE(TZnPopupWindow::Current(), nullptr);
  EXPECT_EQ(TZnPopupWindow::Current()->CaptionLabel().Text().Text(), "Скопировано в буфер обмена"_cp);
  EXPECT_EQ(TZnPopupWindow::Current()->TextLabel().Text().Text(), "local:\\main.znl");

  // A folder is a valid target, so the three failures below come from the clipboard alone: not a
  // path, a missing file, a folder. After them a good source is tried with a file as the target.
  Select({"local:", "sub"});
  EXPECT_EQ(PasteError("xyz"), "В буфере обмена некорректное имя файла"_cp);
  EXPECT_EQ(PasteError("local:\\none"), "Файл не найден \"local:\\none\""_cp);
  EXPECT_EQ(PasteError("local:\\sub"), "Каталоги копировать не умею. Проси аффтара."_cp);
  Select({"local:", "second.znl"});
  EXPECT_EQ(PasteError("local:\\main.znl"), "Для вставки щелкните по папке."_cp);

  // The explicit length of 3 keeps the zero byte and the b after it, which shows that pasting
  // copies the content whole and does not stop at a zero.
  Write("\\main.znl", std::string("a\0b", 3));
  Select({"local:", "sub"});
  EXPECT_EQ(PasteError("local:\\main.znl"), "");
  // The copy lands in the selected folder under the source's own name.
  EXPECT_EQ(Read("\\sub\\main.znl"), std::string("a\0b", 3));
  EXPECT_EQ(editor_->FolderTree().GetSelected(), Item({"local:", "sub", "main.znl"}));
}

TEST_F(ScriptEditorTest, ACopiedLongPathIsShortenedInTheMiddle) {
  // With the 7 characters of "local:\" the path is 127 long, well over the limit of 100 used
  // below.
  std::string name(120, 'n');
  Write("\\" + name, "");
  // Loaded again because the tree was built in SetUp, before this file existed.
  editor_->LoadControls();
  Select({"local:", name});
  editor_->CopySelected();
  EXPECT_EQ(GetClipboardText(), "local:\\" + name);
  ASSERT_NE(TZnPopupWindow::Current(), nullptr);
  // Only the popup's text is shortened; the clipboard above holds the full path.
  EXPECT_EQ(TZnPopupWindow::Current()->TextLabel().Text().Text(), EllipsisText("local:\\" + name, 100, 1));
}

TEST_F(ScriptEditorTest, FailedWritesAreShownAndKeepTheMark) {
  editor_->OpenScript("local:\\main.znl");
  editor_->OpenScript("local:\\second.znl");
  std::vector<TScriptTextPanel*> pages = editor_->Pages();
  ASSERT_EQ(pages.size(), 2u);
  for (TScriptTextPanel* page : pages) page->Editor().InsertText("#");

  store_.Broken = true;
  std::string shown;
  AnswerBoxText(shown, &TZnMessageBox::OkButton);
  // Save reports the failure in a box of its own and does not throw, and the page stays modified
  // so that the change can be saved later.
  pages[0]->Save();
  EXPECT_EQ(shown, "|Не удалось сохранить \"local:\\main.znl\""_cp);
  EXPECT_TRUE(pages[0]->Modified());
  EXPECT_EQ(MarkOf(*pages[0]), "filesave");

  // Apply tries every page and shows each failure.
  std::vector<std::string> failures(2);
  // The vector already has both elements, so the references held by the callbacks stay valid. The
  // false says that a second box follows this one.
  AnswerBoxText(failures[0], &TZnMessageBox::OkButton, false);
  AnswerBoxText(failures[1], &TZnMessageBox::OkButton);
  editor_->ApplyChanges();
  EXPECT_EQ(failures, (std::vector<std::string>{"|Не удалось сохранить \"local:\\main.znl\""_cp,
                                                "|Не удалось сохранить \"local:\\second.znl\""_cp}));
  store_.Broken = false;
  // With the store working again the same call writes both files, so the failed attempts have lost
  // none of the edits.
  editor_->ApplyChanges();
  EXPECT_EQ(Read("\\main.znl"), "#x := 1");
  EXPECT_EQ(Read("\\second.znl"), "#y := 2");
  // Apply leaves the marks as they are.
  EXPECT_TRUE(pages[0]->Modified());
}

TEST_F(ScriptEditorTest, CancelWithModifiedPagesAsksOnceAndYesApplies) {
  editor_->OpenScript("local:\\main.znl");
  editor_->OpenScript("local:\\second.znl");
  // Both pages are changed, so a question asked for each file would show up as a second box.
  for (TScriptTextPanel* page : editor_->Pages()) page->Editor().InsertText("#");
  std::string question;
  AnswerBoxText(question, &TZnMessageBox::YesButton);
  editor_->CancelChanges();
  EXPECT_EQ(question, "Закрытие редактора|Есть не сохраненные файлы. Сохранить?"_cp);
  EXPECT_EQ(Read("\\main.znl"), "#x := 1");
  EXPECT_EQ(Read("\\second.znl"), "#y := 2");
  // No box is left open after one answer: the single Yes covered both files.
  EXPECT_EQ(LiveCount<TZnMessageBox>(), 0);

  // No: nothing is written.
  editor_->Pages()[0]->Editor().InsertText("+");
  AnswerBoxText(question, &TZnMessageBox::NoButton);
  // The page is still open after the first cancel, so it can be changed and cancelled again. The
  // store must then keep the text written by the earlier Yes, without the "+".
  editor_->CancelChanges();
  EXPECT_EQ(Read("\\main.znl"), "#x := 1");
}

}  // namespace
}  // namespace zn::test
