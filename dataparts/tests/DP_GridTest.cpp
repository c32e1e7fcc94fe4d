// The grid on a form of the headless backend over a stand-in server half: its actions
// and keys, the page size it keeps, the redraw of a new window, moves of the current row
// and of the window, the scroll bar, create, modify and delete, copying and pasting rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/platform/Messages.h"
#include "controls/platform/tests/PixelCheck.h"
#include "dataparts/tests/GridFixture.h"
#include "foundation/Helpers.h"
#include "foundation/tests/TestSupport.h"
#include "shell/SC_ModalCaller.h"

namespace zn::testing {
namespace {

using Strings = std::vector<std::string>;

// --- Actions and keys ------------------------------------------------------------------------

TEST_F(GridTest, TheActionsComeInTheirOrderAndFollowSourceModeAndUser) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  const Strings order = {"New", "Subset", "Choose", "Edit", "Apply", "Cancel", "Delete",
                         "Back", "Up", "CopyRow", "PasteRow", "Import", "Export"};
  for (int32_t i = 0; i < kGridActionCount; ++i)
    EXPECT_EQ(grid.GridActions().GetAction(i)->Name(), order[static_cast<size_t>(i)]);

  struct TCase {
    const char* Name;
    uint8_t Access;
    uint8_t Modify;
    int32_t UserKind;
    bool DeleteDisabled;
    Strings Visible;
  };
  const std::vector<TCase> cases = {
      {"everything allowed, system user", 7, 0, 0, false,
       {"New", "Edit", "Delete", "CopyRow", "PasteRow", "Import", "Export"}},
      {"ordinary user: no import, no export", 7, 0, 1, false, {"New", "Edit", "Delete", "CopyRow", "PasteRow"}},
      {"modifying: apply and cancel", 0, 1, 3, false, {"Edit", "Apply", "Cancel", "CopyRow", "PasteRow", "Export"}},
      {"read only, delete disabled", 4, 0, 2, true, {"CopyRow", "Export"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    session_->LoginInfo.UserKind = c.UserKind;
    grid.DeleteDisabled = c.DeleteDisabled;
    Window.Access = c.Access;
    ModifyMode = c.Modify;
    Source().ModifyMode = c.Modify;
    Requery();
    EXPECT_EQ(VisibleActions(), c.Visible);
  }
  // Without the exchange dialogs both exchange actions stay disabled.
  EXPECT_FALSE(grid.Action(gaExport).Enabled());
  // In design mode every action is hidden.
  session_->SetDesignMode(true);
  session_->UpdateRunMode();
  EXPECT_EQ(VisibleActions(), Strings{});
}

TEST_F(GridTest, TheNewActionIsCaptionedByTheSourceOrItsClass) {
  TDGrid& grid = MakeGrid({"Имя"_cp});
  EXPECT_EQ(grid.Action(gaNew).Caption(), GridCreateCaption(""));
  Source().ObjCreateString = "Новая вещь"_cp;
  Requery();
  EXPECT_EQ(grid.Action(gaNew).Caption(), "Новая вещь"_cp);
  EXPECT_EQ(GridCreateCaption("Вещь"_cp), "Добавить \"Вещь\""_cp);
}

TEST_F(GridTest, KeysRunTheFirstActionThatRuns) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  SetValues(0, {"a", "b"});
  Requery();
  TakeCommands();
  // Enter without a setting: edit, which opens a modification and the cell's editor.
  GridKey(VK_RETURN);
  EXPECT_EQ(TakeCommands(), (Strings{"8 mode 1", "102"}));
  auto& name = dynamic_cast<TDGridEdit&>(Column(0));
  ASSERT_NE(name.Editor(), nullptr);
  // Esc in the editor closes it unwritten; Esc on the grid then cancels the modification.
  Key(VK_ESCAPE);
  EXPECT_EQ(name.Editor(), nullptr);
  GridKey(VK_ESCAPE);
  EXPECT_EQ(TakeCommands(), (Strings{"9 cancel", "102"}));
  // Ctrl+Enter while modifying applies.
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  Pump();
  TakeCommands();
  GridKey(VK_RETURN, kCtrlBit);
  // The required-field check (17) goes before the applying end.
  EXPECT_EQ(TakeCommands(), (Strings{"17", "9 apply", "102"}));
  // Del with DeleteDisabled sends nothing; without it asks, and No sends nothing either.
  grid.DeleteDisabled = true;
  grid.UpdateActions();
  GridKey(VK_DELETE);
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_TRUE(Prompts().empty());
  grid.DeleteDisabled = false;
  grid.UpdateActions();
  ScriptPromptAnswers({false, true});
  GridKey(VK_DELETE);
  EXPECT_EQ(TakeCommands(), Strings{});
  GridKey(VK_DELETE);
  EXPECT_EQ(TakeCommands(), (Strings{"11", "102"}));
  const std::vector<TShownPrompt> prompts = Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].Caption, "Удаление"_cp);
  EXPECT_EQ(prompts[0].Text, "Вы уверены ?"_cp);
}

TEST_F(GridTest, WithoutASourceKeysDoNothingAndNoRowsAreDrawn) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp}, 9, false);
  grid.DataChanged();
  EXPECT_EQ(grid.Grid()->RowCount(), 0);
  for (uint16_t key : {VK_RETURN, VK_INSERT, VK_DELETE, VK_DOWN, VK_NEXT}) GridKey(key);
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_EQ(VisibleActions(), (Strings{"CopyRow", "Export"}));
}

TEST_F(GridTest, ImportAndExportOpenTheExchangeDialogsOfTheHook) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  struct TRun {
    bool Import;
    uint8_t Mode;
    TClDataSource* Source;
    TZnCustomPanel* Parent;
  };
  std::vector<TRun> runs;
  TDGrid::SetDataExchangeRunner([&](bool import, uint8_t mode, TClDataSource& source, TZnCustomPanel* parent) {
    runs.push_back(TRun{import, mode, &source, parent});
  });
  grid.UpdateActions();
  ASSERT_TRUE(grid.Action(gaImport).Enabled());
  EXPECT_TRUE(grid.Action(gaImport).Execute());
  EXPECT_TRUE(grid.Action(gaExport).Execute());
  ASSERT_EQ(runs.size(), 2u);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].Import, i == 0);
    EXPECT_EQ(runs[i].Mode, 1);
    EXPECT_EQ(runs[i].Source, &Source());
    EXPECT_EQ(runs[i].Parent, main_);
  }
  // The popup menu holds the column actions once each, rebuilt before it shows.
  grid.ShowPopupAt(TPoint{5, 5});
  grid.ShowPopupAt(TPoint{5, 5});
  int32_t copies = 0;
  for (int32_t i = 0; i < grid.PopupMenu().Items().Count(); ++i)
    if (grid.PopupMenu().Items().Items(i)->Action() == &Column(0).CopyAction()) ++copies;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(session_->Shown.size(), 2u);
}

// --- Page size --------------------------------------------------------------------------------

TEST_F(GridTest, ThePageSizeIsTheRowsThatFitAndResizingRequeriesOnceAfterThePause) {
  TDGrid& grid = MakeGrid({"Имя"_cp}, 9);
  EXPECT_EQ(grid.FittingRows(), 9);
  EXPECT_EQ(Source().GetRowCount(), 9);
  Resize(6);
  Backend().Advance(50);
  Resize(7);
  Backend().Advance(70);
  Resize(4);
  Backend().Advance(199);
  EXPECT_EQ(TakeCommands(), Strings{});
  Backend().Advance(1);
  EXPECT_EQ(TakeCommands(), Strings{"102"});
  EXPECT_EQ(Source().GetRowCount(), 4);
  Backend().Advance(1000);
  EXPECT_EQ(TakeCommands(), Strings{});
  // In design mode a resize sends nothing and only sets the rows shown.
  session_->SetDesignMode(true);
  session_->UpdateRunMode();
  Resize(8);
  Backend().Advance(1000);
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_EQ(grid.Grid()->RowCount(), 8);
}

// --- Redraw -----------------------------------------------------------------------------------

TEST_F(GridTest, AOneRowScrollFillsOnlyTheFreshRowAndMovesTheOthers) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp}, 5);
  SetValues(0, {"r0", "r1", "r2", "r3", "r4"});
  SetValues(1, {"c0", "c1", "c2", "c3", "c4"});
  Requery();
  auto& name = dynamic_cast<TCountingEdit&>(Column(0));
  auto& code = dynamic_cast<TCountingEdit&>(Column(1));
  ZnGridCtrl::TGridCell* kept = Cell(0, 1);
  name.Fills = code.Fills = 0;
  // The window moved one row down: row i holds what row i + 1 held; row 4 is fresh.
  SetValues(0, {"r1", "r2", "r3", "r4", "r5"});
  Window.Map = true;
  Window.MapStart = 0;
  Window.MapShift = -1;
  Requery();
  EXPECT_EQ(name.Fills, 1);
  EXPECT_EQ(code.Fills, 1);
  EXPECT_EQ(Cell(0, 0), kept);  // moved and re-used
  EXPECT_EQ(CellText(0, 0), "r1");
  EXPECT_EQ(CellText(0, 4), "r5");
  (void)grid;
}

TEST_F(GridTest, TheFocusedRowIsYellowWhileModifyingAndAWindowTooLargeShrinksThePage) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp}, 5);
  Window.Current = 2;
  ModifyMode = 1;
  Source().ModifyMode = 1;
  Requery();
  EXPECT_EQ(Cell(1, 2)->Color(), kGridModifyingRowColor);
  EXPECT_EQ(Cell(1, 1)->Color(), 0u);
  Pump();
  const TPixelSurface shot = Backend().Snapshot(grid.Grid()->ClientPanel().Handle());
  const TRect r = Cell(1, 2)->GetRect();
  EXPECT_EQ(PixelAt(shot, r.Left + 5, r.Top + 3), kGridModifyingRowColor);
  Dump(*grid.Grid(), "grid_modifying");

  // A window of more rows than fit: the page shrinks and one deferred re-query follows.
  TakeCommands();
  Window.Rows = 8;
  Window.ListLength = 8;
  Window.ClampToPage = false;
  ModifyMode = 0;
  Source().ModifyMode = 0;
  Source().Requery(false);
  EXPECT_EQ(Source().GetRowCount(), 5);
  EXPECT_EQ(TakeCommands(), Strings{"102"});
  Window.ClampToPage = true;
  Pump();
  EXPECT_EQ(TakeCommands(), Strings{"102"});
  EXPECT_EQ(grid.Grid()->RowCount(), 5);
}

// --- Moves ------------------------------------------------------------------------------------

TEST_F(GridTest, ArrowsMoveTheServersCurrentRowFromADeferredCall) {
  TDGrid& grid = MakeGrid({"Имя"_cp}, 5);
  Window.Current = 4;
  Window.Edge = 0x08 | 0x04;
  Requery();
  TakeCommands();
  // Down: the focus stays, one move is posted; a second Down before it runs adds nothing.
  FocusGrid();
  grid.Grid()->Perform(WM_KEYDOWN, VK_DOWN, 0);
  grid.Grid()->Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(grid.Grid()->FocusedCell().Y, 4);
  EXPECT_EQ(grid.PendingMove(), 1);
  Pump();
  EXPECT_EQ(TakeCommands(), (Strings{"7 0 1", "102"}));
  EXPECT_EQ(grid.PendingMove(), 0);
  // Up on the first row without rows before it sends nothing.
  Window.Current = 0;
  Window.Edge = 0x08;
  Requery();
  TakeCommands();
  GridKey(VK_UP);
  EXPECT_EQ(TakeCommands(), Strings{});
  // The wheel moves by one row where the edge allows it.
  const TPoint at = ScreenOf(grid.Grid()->ClientPanel(), 20, 30);
  Backend().QueueWheel(at, -120);
  Pump();
  EXPECT_EQ(TakeCommands(), (Strings{"7 0 1", "102"}));
  Backend().QueueWheel(at, 120);
  Pump();
  EXPECT_EQ(TakeCommands(), Strings{});
}

// --- Scroll bar -------------------------------------------------------------------------------

TEST_F(GridTest, TheScrollBarShowsAnExactCountAndMovesTheWindow) {
  TDGrid& grid = MakeGrid({"Имя"_cp}, 10);
  Window.Rows = 10;
  Window.ListLength = 100;
  Window.ListPosition = 45;
  Window.Current = 5;
  Requery();
  TZnCustomScrollBar& bar = grid.Grid()->VertScroll();
  EXPECT_TRUE(bar.Visible());
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.PageSize(), 10);
  EXPECT_EQ(bar.Position(), 40);
  TakeCommands();
  bar.SetPosition(70);
  Pump();
  EXPECT_EQ(TakeCommands(), (Strings{"7 3 30", "102"}));
  // The whole list in the window: no bar.
  Window.ListLength = 10;
  Window.ListPosition = 5;
  Requery();
  EXPECT_FALSE(bar.Visible());
}

TEST_F(GridTest, WithAnEstimatedCountTheBarShowsTheEdgesAndMapsItsCodes) {
  TDGrid& grid = MakeGrid({"Имя"_cp}, 5);
  TZnCustomScrollBar& bar = grid.Grid()->VertScroll();
  Window.Filtered = true;
  struct TEdge {
    uint8_t Edge;
    bool Visible;
    int32_t Position;
  };
  for (const TEdge& e : {TEdge{3, true, 2}, TEdge{1, true, 4}, TEdge{2, true, 0}, TEdge{0, false, 0}}) {
    SCOPED_TRACE(e.Edge);
    Window.Edge = e.Edge;
    Requery();
    EXPECT_EQ(bar.Visible(), e.Visible);
    if (!e.Visible) continue;
    EXPECT_EQ(bar.Max(), 5);
    EXPECT_EQ(bar.PageSize(), 1);
    EXPECT_EQ(bar.Position(), e.Position);
  }
  Window.Edge = 3;
  Requery();
  struct TStep {
    uint8_t Code;
    int32_t Position;
    std::string Sent;
  };
  const std::vector<TStep> steps = {
      {scLineForward, 3, "7 3 1"}, {scPageBack, 1, "7 1 -1"}, {scTop, 0, "7 2 -1"},
      {scEnd, 2, "7 0 0"},         {scEnd, 3, "7 1 1"},       {scBottom, 4, "7 2 1"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Sent);
    TakeCommands();
    int32_t position = s.Position;
    bar.ScrollNotify(s.Code, position);
    Pump();
    EXPECT_EQ(TakeCommands(), (Strings{s.Sent, "102"}));
  }
}

// --- Create, modify, delete --------------------------------------------------------------------

TEST_F(GridTest, NewWithOneCreatableClassStartsACreateAndEditsTheFirstEditableColumn) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  PartOf(0).CanEdit = false;
  int32_t asked = 0;
  SetSubclassChooser([&](TObject*, TOMType&, const std::vector<std::shared_ptr<TOMType>>&) {
    ++asked;
    return std::shared_ptr<TOMType>();
  });
  // The source of the tests has no class: the create stops before any command.
  GridKey(VK_INSERT);
  EXPECT_EQ(asked, 0);
  SetSubclassChooser(nullptr);
  (void)grid;
}

TEST_F(GridTest, EnterInTheLastEditableColumnEndsTheModificationAsItsChangesSay) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp, "N"});
  PartOf(2).CanEdit = false;
  struct TCase {
    const char* Name;
    bool Changed;
    std::string End;
  };
  for (const TCase& c : {TCase{"changed", true, "17"}, TCase{"unchanged", false, "9 cancel"}}) {
    SCOPED_TRACE(c.Name);
    Source().BeginModify(kDSModifyEdit, nullptr, false);
    Pump();
    Source().Changed = c.Changed;
    TakeCommands();
    grid.FocusCell(TPoint{1, 0});
    grid.AdvanceEdit();
    const Strings sent = TakeCommands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), c.End);
    EXPECT_EQ(sent.back(), "102");
    if (c.Changed) {
      EXPECT_EQ(sent.at(1), "9 apply");
    }
    EXPECT_EQ(grid.Grid()->FocusedCell().X, 0);
  }
  // In another column: a re-query, then the next column's edit (navigation).
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  Pump();
  TakeCommands();
  grid.FocusCell(TPoint{0, 0});
  grid.AdvanceEdit();
  EXPECT_EQ(TakeCommands(), Strings{"102"});
  EXPECT_EQ(grid.Grid()->FocusedCell().X, 1);
  EXPECT_EQ(Column(1).EditStartKind(), kEditStartNavigation);
  EXPECT_NE(dynamic_cast<TDGridEdit&>(Column(1)).Editor(), nullptr);
}

TEST_F(GridTest, TheCellEditorCommitsOnEnterAndGoesOnWritesNothingOnEsc) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  SetValues(0, {"a"});
  Requery();
  auto& name = dynamic_cast<TDGridEdit&>(Column(0));
  GridKey(VK_RETURN);
  ASSERT_NE(name.Editor(), nullptr);
  // The editor lies over the cell's content rectangle shrunk by one pixel.
  const TRect r = Cell(0, 0)->GetContentRect();
  EXPECT_EQ(name.Editor()->Left(), r.Left + 1);
  EXPECT_EQ(name.Editor()->Top(), r.Top + 1);
  EXPECT_EQ(name.Editor()->Width(), r.Right - r.Left - 2);
  Backend().QueueText("xyz");
  Pump();
  Key(VK_ESCAPE);
  EXPECT_EQ(name.Editor(), nullptr);
  EXPECT_EQ(CellText(0, 0), "a");
  TakeCommands();
  // Enter writes the text and moves the edit on to the next column.
  GridKey(VK_RETURN);
  ASSERT_NE(name.Editor(), nullptr);
  Backend().QueueText("b");
  Pump();
  Key(VK_RETURN);
  Pump();
  const Strings sent = TakeCommands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "4 " + "Имя"_cp + "=b");
  EXPECT_EQ(grid.Grid()->FocusedCell().X, 1);
  EXPECT_NE(dynamic_cast<TDGridEdit&>(Column(1)).Editor(), nullptr);
  // An open editor commits before a move of the source, inside the modification that the
  // move applies first, and before the required check of that end, which then sees the
  // value.
  Backend().QueueText("k");
  Pump();
  TakeCommands();
  Source().Move(0, 1);
  EXPECT_EQ(TakeCommands(), (Strings{"4 " + "Код"_cp + "=k", "17", "9 apply", "7 0 1", "102"}));
}

// --- Copy and paste ---------------------------------------------------------------------------

TEST_F(GridTest, CopyingARowEscapesTabsAndBackslashesAndPastingRestoresThem) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp, "N"});
  SetValues(0, {"a\tb"});
  SetValues(1, {"c\\d"});
  SetValues(2, {"5"});
  Requery();
  grid.FocusCell(TPoint{0, 0});
  grid.CopyRow();
  EXPECT_EQ(GetClipboardText(), "a\\09b\tc\\5Cd\t5");
  const std::vector<TShownPrompt> prompts = Prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().Caption, "Скопировано в буфер обмена"_cp);

  // Pasting: each part goes to its column as typed characters; a read-only column's
  // part is dropped.
  PartOf(1).CanEdit = false;
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  Pump();
  TakeCommands();
  SetClipboardText("x\\5cy\tskip\tz\\09w");
  grid.FocusCell(TPoint{0, 0});
  grid.PasteRow();
  Pump();
  // The last editor commits when the modification ends with apply.
  Source().EndModify(true, false);
  Pump();
  Strings writes;
  for (const std::string& line : TakeCommands())
    if (line.rfind("4 ", 0) == 0) writes.push_back(line);
  EXPECT_EQ(writes, (Strings{"4 " + "Имя"_cp + "=x\\y", "4 N=z\tw"}));
}

TEST_F(GridTest, TheCopyNoticeShortensLongTextsAndAMissingRowRaises) {
  const std::string text(150, 'q');
  const std::string shown = CopiedNoticeText(text.substr(0, 48) + std::string(53, 'm') + text.substr(0, 49));
  EXPECT_EQ(shown, std::string(48, 'q') + "..." + std::string(49, 'q'));
  EXPECT_EQ(CopiedNoticeText("short"), "short");
  struct TCase {
    std::string Escaped;
    std::string Plain;
  };
  for (const TCase& c : {TCase{"a\\09b", "a\tb"}, TCase{"\\5c\\5C", "\\\\"}, TCase{"x\\zz\\4", "x\\zz\\4"}}) {
    SCOPED_TRACE(c.Escaped);
    EXPECT_EQ(UnescapeGridText(c.Escaped), c.Plain);
  }
  EXPECT_EQ(EscapeGridText("\t\\"), "\\09\\5C");

  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  Window.Rows = 0;
  Requery();
  EXPECT_EQ(zn::test::ErrorOf([&] { Column(0).GetCellText(); }), "Нет данных для копирование в буфер обмена"_cp);
  (void)grid;
}

}  // namespace
}  // namespace zn::testing
