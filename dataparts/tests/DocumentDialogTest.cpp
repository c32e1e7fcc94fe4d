// The document dialogs, the user list and the current-user action over a real store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/ShortCutText.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/tests/DocumentDialogFixture.h"
#include "foundation/platform/DateUtils.h"
#include "shell/core/SC_ToolBars.h"

namespace zn::testing {
namespace {

// Dialog texts are CP1251, while the expected literals in these tests are UTF-8, so texts with
// Cyrillic go through here before comparison. Plain ASCII names have the same bytes in both and
// are compared directly.
std::string Utf8(std::string_view cp) { return Cp1251ToUtf8(cp); }

// Runs one table of expectations over four states: no document, held by the session's own user,
// held by another, and free. Each case gets its own dialog, so nothing carries over from the
// previous state.
TEST_F(DocumentDialogTest, TheInformationDialogFollowsTheDocumentsState) {
  const int32_t mine = NewDocument("mine.txt", {"a", "b"});
  // The in-process server session logs in as admin, whose id is me_, so a check-out under me_ is
  // the caller's own and one under u1_ is somebody else's.
  store_->CheckOut(static_cast<uint32_t>(mine), me_, 0);
  const int32_t theirs = NewDocument("theirs.txt", {"t"});
  store_->CheckOut(static_cast<uint32_t>(theirs), u1_, 0);
  const int32_t free = NewDocument("free.txt", {"f"});
  // The status line contains the check-out time, so the expected text is built from the time the
  // store recorded, not from the clock.
  const std::string mineTime = DateTimeToStr(store_->GetCheckOutTime(static_cast<uint32_t>(mine)));
  const std::string theirsTime = DateTimeToStr(store_->GetCheckOutTime(static_cast<uint32_t>(theirs)));
  struct Case {
    const char* what;
    int32_t id;
    std::string status, name;
    // view, modify, apply, cancel enabled; take-away visible
    std::vector<bool> state;
    size_t versions;
  };
  const std::vector<Case> cases = {
      {"no document", 0, "Нет объекта", "", {false, false, false, false, false}, 0},
      {"held by the caller", mine, "Можно модифицировать. Объект взят " + mineTime + ".", "mine.txt",
       {true, true, true, true, false}, 2},
      {"held by another", theirs, "Модифицируется пользователем: u1 " + theirsTime, "theirs.txt",
       {true, false, false, false, true}, 1},
      {"free", free, "Доступен для чтения и модификации.", "free.txt", {true, true, false, false, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = std::make_unique<TBlobInfoDialog>(c.id);
    AttachToMainForm(*dialog);
    dialog->Reload();
    EXPECT_EQ(Utf8(dialog->StatusLabel().Text().Text()), c.status);
    EXPECT_EQ(dialog->NameField().Text().Text(), c.name);
    // The order must match the flags in Case. The first four read Enabled, but the last reads
    // Visible, because taking away is shown only when another user holds the document.
    EXPECT_EQ((std::vector<bool>{dialog->ViewAction().Enabled(), dialog->ModifyAction().Enabled(),
                                 dialog->CheckInAction().Enabled(), dialog->CancelModifyAction().Enabled(),
                                 dialog->TakeAwayAction().Visible()}),
              c.state);
    // Has to be fatal: rows[0] below would be out of range if a document that should have versions
    // listed none.
    ASSERT_EQ(static_cast<size_t>(dialog->Versions().Items().Count()), c.versions);
    if (c.versions > 0) {
      const std::vector<std::string> rows = Rows(dialog->Versions());
      // The first eight characters are exactly the version number and author columns with their
      // separators; the remaining columns are left unchecked.
      EXPECT_EQ(rows[0].substr(0, 8), "1|admin|");
    }
    EXPECT_FALSE(dialog->RollbackAction().Enabled()) << "no version row selected";
    dialog->Show();
    Pump();
    // Version count and name keep the dump names distinct, for example blob-info-2mine.txt, and
    // blob-info-0 for the case without a document.
    Dump(*dialog, std::string("blob-info-") + std::to_string(c.versions) + c.name);
    dialog->Hide();
  }
}

// Rolls back twice in one dialog: to the last version, which leaves two rows, and then to the
// first, which makes a third. Both times the selection must remain on the index it had before.
TEST_F(DocumentDialogTest, RollingBackToTheLastVersionAddsNoRowAndKeepsThePosition) {
  const int32_t id = NewDocument("d.txt", {"one", "two"});
  auto dialog = std::make_unique<TBlobInfoDialog>(id);
  AttachToMainForm(*dialog);
  dialog->Reload();
  TZnTree& versions = dialog->Versions();
  versions.SetSelected(versions.Items().GetItem(1));
  EXPECT_TRUE(dialog->RollbackAction().Enabled());
  // The answer is scripted before Execute, because the action asks its question while it runs.
  ScriptPromptAnswers({true});
  EXPECT_TRUE(dialog->RollbackAction().Execute());
  EXPECT_EQ(versions.Items().Count(), 2);
  ASSERT_NE(versions.GetSelected(), nullptr);
  EXPECT_EQ(versions.GetSelected()->GetIndex(), 1);
  // Questions returns everything recorded since SetUp, so this check for a single entry has to
  // precede the second rollback.
  EXPECT_EQ(Questions(), std::vector<std::string>{"Откат к заданномой версии файла|Вы уверены?"});
  // To the first one: a third version, the second row selected again.
  versions.SetSelected(versions.Items().GetItem(0));
  ScriptPromptAnswers({true});
  dialog->RollbackAction().Execute();
  EXPECT_EQ(versions.Items().Count(), 3);
  EXPECT_EQ(versions.GetSelected()->GetIndex(), 0);
}

TEST_F(DocumentDialogTest, TakingAwayAsksFirstAndFreesTheDocument) {
  const int32_t id = NewDocument("t.txt", {"t"});
  store_->CheckOut(static_cast<uint32_t>(id), u1_, 0);
  auto dialog = std::make_unique<TBlobInfoDialog>(id);
  AttachToMainForm(*dialog);
  dialog->Reload();
  // The first answer is No: the action must leave u1 as the holder, so the same dialog can then be
  // used for the Yes path.
  ScriptPromptAnswers({false});
  dialog->TakeAwayAction().Execute();
  EXPECT_EQ(store_->GetCheckOutUser(static_cast<uint32_t>(id)), u1_) << "No keeps the holder";
  ScriptPromptAnswers({true});
  dialog->TakeAwayAction().Execute();
  // A check-out user of 0 means that nobody holds the document.
  EXPECT_EQ(store_->GetCheckOutUser(static_cast<uint32_t>(id)), 0);
  EXPECT_EQ(Utf8(dialog->StatusLabel().Text().Text()), "Доступен для чтения и модификации.");
  const std::string question =
      "Забрать документ, редактируемый другим пользователем?|При выполнении данной операции, все "
      "непримененные изменения данного документа бедут утеряны.";
  // The declined attempt is recorded too, hence the same question twice.
  EXPECT_EQ(Questions(), (std::vector<std::string>{question, question}));
}

// Three documents cover the filter: a is free, b is held by u1 and c by admin. The full list shows
// all three, the held list b and c, and the held list filtered by u1 only b.
TEST_F(DocumentDialogTest, TheCatalogueListsAllOrTheHeldDocuments) {
  const int32_t a = NewDocument("a.txt", {"a"});
  const int32_t b = NewDocument("b.txt", {"b"});
  store_->CheckOut(static_cast<uint32_t>(b), u1_, 0);
  const int32_t c = NewDocument("c.txt", {"c"});
  store_->CheckOut(static_cast<uint32_t>(c), me_, 0);
  // The count is taken from the store directly and then through the client plug-in, so a
  // difference would point to the path between them.
  EXPECT_EQ(store_->AllBlobs().size(), 3u);
  EXPECT_EQ(Store().GetAllBlobs().size(), 3u);
  auto dialog = std::make_unique<TBlobListDialog>(false);
  AttachToMainForm(*dialog);
  dialog->Fill();
  EXPECT_FALSE(dialog->UserField().GetEnabled()) << "the user filter is off";
  // The list shows dates without a time, so today's date is enough to build whole rows. The free
  // document has an empty holder column, which leaves its row ending in "|".
  const std::string today = FormatDateTime("dd.mm.yyyy", Now());
  EXPECT_EQ(Rows(dialog->List()),
            (std::vector<std::string>{"1|a.txt|admin " + today + "|", "2|b.txt|admin " + today + "|u1 " + today,
                                      "3|c.txt|admin " + today + "|admin " + today}));
  EXPECT_FALSE(dialog->ViewAction().Enabled());

  dialog->OnlyModified().SetChecked(1);
  dialog->Fill();
  EXPECT_TRUE(dialog->UserField().GetEnabled());
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < dialog->List().Items().Count(); ++i)
    ids.push_back(dynamic_cast<TIdTreeItem*>(dialog->List().Items().GetItem(i))->Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{b, c})) << "no user: held by anybody";
  dialog->SetFilterUser(u1_);
  EXPECT_EQ(dialog->UserField().Text().Text(), "u1");
  // The filter user is set first and the list refilled afterwards; the rows are checked only after
  // this Fill.
  dialog->Fill();
  ASSERT_EQ(dialog->List().Items().Count(), 1);
  EXPECT_EQ(dynamic_cast<TIdTreeItem*>(dialog->List().Items().GetItem(0))->Id, b);
  (void)a;
  dialog->Show();
  Pump();
  Dump(*dialog, "blob-catalogue");
  dialog->Hide();
}

TEST_F(DocumentDialogTest, TheCatalogueChoosesOrCloses) {
  struct Case {
    bool choose;
    std::string caption, ok;
    bool cancelShown;
  };
  for (const Case& c : {Case{true, "Выбор документа", "Выбрать", true},
                        Case{false, "Каталог документов в базе", "Закрыть", false}}) {
    SCOPED_TRACE(c.caption);
    auto dialog = std::make_unique<TBlobListDialog>(c.choose);
    AttachToMainForm(*dialog);
    dialog->LoadControls();
    EXPECT_EQ(Utf8(dialog->GetCaption()->Text()), c.caption);
    EXPECT_EQ(Utf8(dialog->OkAction().Caption()), c.ok);
    EXPECT_EQ((dialog->Buttons() & dbCancel) != 0, c.cancelShown);
    // A double click does what the mode is for: it confirms the choice when choosing and opens the
    // document in the plain catalogue. The casts give both branches one pointer type.
    EXPECT_EQ(dialog->List().DblClickAction, c.choose ? static_cast<TZnCustomAction*>(&dialog->OkAction())
                                                      : static_cast<TZnCustomAction*>(&dialog->ViewAction()));
  }
  // Choosing answers the selected row's document.
  const int32_t id = NewDocument("pick.txt", {"p"});
  // Registered before ChooseBlob, which creates its own dialog and returns after it closes; the
  // callback finds that live dialog and works it. This test creates one document, so row 0 is
  // pick.txt.
  During([&] {
    auto* dialog = LivePanel<TBlobListDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->List().SetSelected(dialog->List().Items().GetItem(0));
    dialog->OkAction().Execute();
  });
  int32_t chosen = 0;
  EXPECT_TRUE(ChooseBlob(true, nullptr, chosen));
  EXPECT_EQ(chosen, id);
}

TEST_F(DocumentDialogTest, TheUsersDocumentsAreCaptionedWithTheUsersName) {
  const int32_t id = NewDocument("held.txt", {"h"});
  store_->CheckOut(static_cast<uint32_t>(id), u1_, 0);
  // A document nobody holds, which must not appear in u1's list.
  NewDocument("other.txt", {"o"});
  auto dialog = std::make_unique<TUserBlobsObjectDialog>(u1_);
  AttachToMainForm(*dialog);
  dialog->Fill();
  EXPECT_EQ(Utf8(dialog->GetCaption()->Text()), "Объекты, модифицируемые пользователем: u1");
  const std::string when = DateTimeToStr(store_->GetCheckOutTime(static_cast<uint32_t>(id)));
  EXPECT_EQ(Rows(dialog->List()), std::vector<std::string>{"1|held.txt|" + when});
  EXPECT_EQ(Utf8(dialog->OkAction().Caption()), "Закрыть");
  EXPECT_EQ(dialog->Buttons() & dbCancel, 0);
}

TEST_F(DocumentDialogTest, TheUserListAnswersTheSelectedUserOnly) {
  std::vector<std::string> rows;
  During([&] {
    auto* list = LivePanel<TUserList>();
    // A fatal assertion inside a lambda leaves only the lambda. Without a list, rows would stay
    // empty and the check after ChooseUser would stop the test.
    ASSERT_NE(list, nullptr);
    // Copied out while the dialog is live, since the texts are examined after ChooseUser has
    // returned.
    rows = Rows(list->List());
    EXPECT_EQ(Utf8(list->GetCaption()->Text()), "Выбор пользователя");
    list->OkAction().Execute();
  });
  EXPECT_EQ(ChooseUser(true, nullptr), 0) << "OK without a selected row";
  ASSERT_FALSE(rows.empty());
  // The fixture creates u1 after the built-in users, so it is the last row and its number equals
  // the row count: with three rows the text would be "3|u1".
  EXPECT_EQ(rows.back(), std::to_string(rows.size()) + "|u1");
  During([&] {
    auto* list = LivePanel<TUserList>();
    ASSERT_NE(list, nullptr);
    list->List().SetSelected(list->List().Items().GetItem(list->List().Items().Count() - 1));
    list->OkAction().Execute();
  });
  EXPECT_EQ(ChooseUser(true, nullptr), u1_);
}

// Starts a session of each of three user kinds against the same action object. The designer comes
// second, so the last case also proves that the action is disabled again after having been
// enabled.
TEST_F(DocumentDialogTest, TheCurrentUserActionServesDesignersOnly) {
  TZnAction* action = CurrentUserAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetShortCut(), TextToShortCut("Ctrl+Alt+U"));
  EXPECT_EQ(Utf8(action->Caption()), "Текущий пользователь");
  EXPECT_NE(std::find(host_->MainActions.begin(), host_->MainActions.end(), action), host_->MainActions.end());
  struct Case {
    int32_t kind;
    bool enabled;
    int32_t tools;
  };
  for (const Case& c : {Case{1, false, 0}, Case{kUserKindDesigner, true, 1}, Case{3, false, 0}}) {
    SCOPED_TRACE(c.kind);
    TRecordingSession& session = NewSession(c.kind);
    // Tools already on the toolbar are counted first, so only those added by the session start are
    // compared.
    const int32_t before = session.ToolbarManager().Tools().Count();
    host_->FireSessionStarted();
    EXPECT_EQ(action->Enabled(), c.enabled);
    EXPECT_EQ(session.ToolbarManager().Tools().Count() - before, c.tools);
    // Ends this kind's session before the next iteration creates another; the session reference is
    // not used past this point.
    EndSession();
  }
}

}  // namespace
}  // namespace zn::testing
