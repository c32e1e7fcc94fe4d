// The multi-value column of the grid on the headless backend: its sub-cells drawn in bands
// of the row, the stored form and the single-value form it reads, the sub-cell page, the
// kind's answers, that its cells are not edited in the grid, and that a column deleted
// from a grid leaves the grid's signals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/forms/ZnTemplateText.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/DP_GridMultiField.h"
#include "dataparts/grid/GridPages.h"
#include "dataparts/tests/GridFixture.h"
#include "foundation/ExtCells.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "shell/DataFieldDialogs.h"

namespace zn::testing {
namespace {

using Strings = std::vector<std::string>;

class GridMultiFieldTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    RegisterDataPartClass<TGridTestPart>();
    RegisterGridPages();
  }
  void TearDown() override {
    pages_.clear();
    SetTreeDialogRunner(nullptr);
    UnregisterGridPages();
    GridTest::TearDown();
  }

  // A test part of the name; its value in row r is values[r].
  std::unique_ptr<TGridTestPart> Part(const std::string& name, const Strings& values = {}) {
    auto part = std::make_unique<TGridTestPart>();
    part->Name = name;
    part->Log = &Commands;
    for (size_t r = 0; r < values.size(); ++r) part->Values[static_cast<int32_t>(r)] = values[r];
    return part;
  }

  // A realised multi-value column on the grid with one sub-cell per part.
  TDGridMultiField& MultiColumn(std::vector<std::unique_ptr<TGridTestPart>> parts) {
    auto* column = new TDGridMultiField(grid_);
    column->SetOwnerEntity(grid_);
    column->SetSession(session_);
    column->SetDataSource(grid_->DataSource());
    for (auto& part : parts) {
      auto value = std::make_unique<TGMFValue>();
      value->SetDataPart(std::move(part));
      column->AddValue(std::move(value));
    }
    column->Realize();
    column->Header()->SetVisible(true);
    return *column;
  }

  static TGridTestPart& SubPart(TDGridMultiField& column, int32_t i) {
    return dynamic_cast<TGridTestPart&>(*column.Value(i).DataPart());
  }

  // The column's stored tree.
  static std::unique_ptr<TObjMaker> Saved(TDGridColumn& column) {
    std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew<TObjMaker>();
    column.SaveToMaker(*tree);
    return tree;
  }

  // A new column of the grid loaded from the tree as a form load does it.
  template <class T>
  T& Loaded(TObjMaker& tree) {
    auto* column = new T(grid_);
    column->SetOwnerEntity(grid_);
    column->SetSession(session_);
    column->SetState(column->State() | kEntityLoading);
    column->LoadFromMaker(tree);
    column->SetDataSource(grid_->DataSource());
    column->SetState(column->State() & ~kEntityLoading);
    column->AfterLoad();
    return *column;
  }

  TGMFSubCellsPanel& Page(TDGridMultiField& column) {
    auto page = std::make_unique<TGMFSubCellsPanel>();
    TGMFSubCellsPanel& result = *page;
    page->SetBounds(0, 0, 420, 260);
    page->SetParent(&Desktop());
    page->SetVisible(true);
    page->SetEntity(&column);
    page->LoadControls();
    pages_.push_back(std::move(page));
    Pump();
    return result;
  }
  static Strings Items(TGMFSubCellsPanel& page) {
    Strings captions;
    for (int32_t i = 0; i < page.List().Items().Count(); ++i)
      captions.push_back(dynamic_cast<TZnTreeItem&>(*page.List().Items().GetItem(i)).GetFirstValue().GetText().Text());
    return captions;
  }

  std::vector<std::unique_ptr<TSEPropPanel>> pages_;
};

std::vector<std::unique_ptr<TGridTestPart>> List(std::unique_ptr<TGridTestPart> a, std::unique_ptr<TGridTestPart> b = {},
                                                 std::unique_ptr<TGridTestPart> c = {}) {
  std::vector<std::unique_ptr<TGridTestPart>> parts;
  for (auto* p : {&a, &b, &c})
    if (*p) parts.push_back(std::move(*p));
  return parts;
}

TEST_F(GridMultiFieldTest, ThreeSubCellsFillTheirRowsAndDrawInBandsOfTheRow) {
  MakeGrid({}, 5);
  TZnGridCtrl& control = *grid_->Grid();
  control.SetDrawLines(false);
  control.SetRowHeight(20);
  TDGridMultiField& column =
      MultiColumn(List(Part("A", {"a0", "a1", "a2"}), Part("B", {"b0", "b1", "b2"}), Part("C", {"c0", "c1", "c2"})));
  Window.Current = 1;
  Requery();
  ZnGridCtrl::TGridCell* cell = Cell(0, 2);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->GetValueCount(), 3);
  // Each sub-cell shows its part's value of the cell's row; the current row's parts follow
  // the current object, the others read their row.
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(Cell(0, row)->GetValue(i).GetText().Text(), std::string(1, static_cast<char>('a' + i)) + std::to_string(row))
          << row << " " << i;
  EXPECT_EQ(SubPart(column, 0).Values.size(), 3u);

  // The bands are seen through one cell button per band: a square of the band's height at
  // the cell's right edge. A 20-pixel cell: bands [0, 7), [7, 13), [13, 20).
  const TRect r = cell->GetRect();
  ASSERT_EQ(r.Bottom - r.Top, 20);
  cell->SetColor(0x406080);
  cell->SetButtonCount(1);
  Pump();
  const TPixelSurface shot = Backend().Snapshot(control.ClientPanel().Handle());
  Dump(control, "grid_multi_bands");
  // Column right - 7 lies inside the 7-pixel squares of bands 0 and 2 and left of band 1's
  // 6-pixel square.
  const int32_t x = r.Right - 7;
  struct TBandRow {
    int32_t Y;
    bool InButton;
  };
  for (const TBandRow& band : {TBandRow{0, true}, TBandRow{6, true}, TBandRow{7, false}, TBandRow{12, false},
                               TBandRow{13, true}, TBandRow{19, true}})
    EXPECT_EQ(PixelAt(shot, x, r.Top + band.Y) != 0x406080u, band.InButton) << "row " << band.Y;
  EXPECT_NE(PixelAt(shot, r.Right - 6, r.Top + 9), 0x406080u) << "band 1's square";
}

TEST_F(GridMultiFieldTest, TheStoredFormHoldsValuesOnlyWithSubCellsAndReadsBackWhole) {
  MakeGrid({"Имя"_cp});
  TDGridMultiField& empty = MultiColumn({});
  EXPECT_EQ(TComponentSaver::FindValue(*Saved(empty), kGridMultiValuesEntry), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*Saved(empty), "DataPartClass"), nullptr);

  TDGridMultiField& column = MultiColumn(List(Part("A"), Part("B")));
  SubPart(column, 0).SetTemplate("0.00");
  column.Value(1).Template = "dd.mm";
  column.Value(1).HideZeroValue = true;
  column.Value(1).TextOpts().SetTextStyle(tsHorizAlignCenter);
  column.Value(1).TextOpts().SetModifyFlags(kTextStyleModified);
  std::unique_ptr<TObjMaker> tree = Saved(column);
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "DataPartClass"), nullptr) << "no part of its own";
  PCell values = TComponentSaver::FindValue(*tree, kGridMultiValuesEntry);
  ASSERT_NE(values, nullptr);
  std::unique_ptr<TObjMaker> block = TObjMaker::CreateOn<TObjMaker>(values, false);
  ASSERT_EQ(block->ChildCount(0), 2);
  std::unique_ptr<TObjMaker> second = TObjMaker::CreateOn<TObjMaker>(block->ReadObj(2), false);
  PCell part = TComponentSaver::FindValue(*second, "DataPart");
  ASSERT_NE(part, nullptr);
  std::unique_ptr<TObjMaker> partBlock = TObjMaker::CreateOn<TObjMaker>(part, false);
  EXPECT_EQ(partBlock->ReadStr(1), "TGridTestPart");
  EXPECT_NE(partBlock->ReadObj(2), nullptr);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*second, "Template")), "dd.mm");
  EXPECT_NE(TComponentSaver::FindValue(*second, "HideZeroValue"), nullptr);
  EXPECT_NE(TComponentSaver::FindValue(*second, kGridTextOptsEntry), nullptr);

  TDGridMultiField& back = Loaded<TDGridMultiField>(*tree);
  ASSERT_EQ(back.ValueCount(), 2);
  EXPECT_EQ(back.DataPart(), nullptr);
  EXPECT_EQ(SubPart(back, 0).Template(), "0.00");
  EXPECT_FALSE(SubPart(back, 0).Loading()) << "the loaded mark is cleared after the load";
  EXPECT_EQ(SubPart(back, 0).HostEntity(), &back);
  EXPECT_EQ(SubPart(back, 0).DataSource(), grid_->DataSource());
  EXPECT_EQ(back.Value(1).Template, "dd.mm");
  EXPECT_TRUE(back.Value(1).HideZeroValue);
  EXPECT_EQ(back.Value(1).TextOpts().TextStyle(), tsHorizAlignCenter);
  EXPECT_EQ(back.Value(0).TextOpts().Borders(), (TRect{4, 0, 4, 0})) << "defaults kept";
  EXPECT_EQ(back.Value(0).Template, "");
  EXPECT_FALSE(back.Value(0).HideZeroValue);

  // A stored sub-cell of a part class nobody registered: the load raises.
  std::unique_ptr<TObjMaker> bad = TObjMaker::CreateNew<TObjMaker>();
  std::unique_ptr<TObjMaker> badValues = TObjMaker::CreateNew<TObjMaker>();
  std::unique_ptr<TObjMaker> badSub = TObjMaker::CreateNew<TObjMaker>();
  std::unique_ptr<TObjMaker> badPart = TObjMaker::CreateNew<TObjMaker>();
  badPart->WriteStr(1, "TNoSuchPart");
  TComponentSaver::StoreValue(*badSub, "DataPart", badPart->ExtractObj(true));
  badValues->WriteObj(1, badSub->ExtractObj(true));
  TComponentSaver::StoreValue(*bad, kGridMultiValuesEntry, badValues->ExtractObj(true));
  TDGridMultiField probe;
  EXPECT_THROW(probe.LoadFromMaker(*bad), std::exception);
  EXPECT_EQ(probe.ValueCount(), 0);
}

TEST_F(GridMultiFieldTest, ASingleValueColumnBecomesTheFirstSubCell) {
  MakeGrid({"Имя"_cp});
  PartOf(0).SetTemplate("#0");
  // A stored text column loaded as a multi-value column: its part, read whole, is the
  // first sub-cell, and the column keeps none.
  std::unique_ptr<TObjMaker> legacy = Saved(Column(0));
  ASSERT_NE(TComponentSaver::FindValue(*legacy, "DataPartClass"), nullptr);
  TDGridMultiField& loaded = Loaded<TDGridMultiField>(*legacy);
  EXPECT_EQ(loaded.DataPart(), nullptr);
  ASSERT_EQ(loaded.ValueCount(), 1);
  EXPECT_EQ(SubPart(loaded, 0).Template(), "#0") << "the copy was made after the part was read";
  EXPECT_FALSE(SubPart(loaded, 0).Loading());
  EXPECT_FALSE(loaded.Converting());
  std::unique_ptr<TObjMaker> again = Saved(loaded);
  EXPECT_EQ(TComponentSaver::FindValue(*again, "DataPartClass"), nullptr);
  EXPECT_NE(TComponentSaver::FindValue(*again, kGridMultiValuesEntry), nullptr);

  // A part given like to a plain column, before and after the view exists; a column that
  // has sub-cells keeps them and drops the part.
  struct TCase {
    bool Realized;
    int32_t Existing;
  };
  for (const TCase& c : {TCase{false, 0}, TCase{true, 0}, TCase{true, 1}}) {
    auto* column = new TDGridMultiField(grid_);
    column->SetOwnerEntity(grid_);
    column->SetSession(session_);
    column->SetDataSource(grid_->DataSource());
    if (c.Existing > 0) {
      auto value = std::make_unique<TGMFValue>();
      value->SetDataPart(Part("old"));
      column->AddValue(std::move(value));
    }
    if (c.Realized) column->Realize();
    auto part = Part("new");
    part->SetTemplate("0.0");
    column->SetDataPart(std::move(part));
    Pump();
    EXPECT_EQ(column->DataPart(), nullptr) << c.Realized;
    ASSERT_EQ(column->ValueCount(), 1);
    EXPECT_EQ(SubPart(*column, 0).Name, c.Existing > 0 ? "old" : "new") << c.Realized;
    if (c.Existing == 0) {
      EXPECT_EQ(SubPart(*column, 0).Template(), "0.0");
    }
    column->Release();
  }
}

TEST_F(GridMultiFieldTest, TheSubCellPageAddsEditsAndDeletesAfterTheQuestion) {
  MakeGrid({"Имя"_cp});
  TDGridMultiField& column = MultiColumn(List(Part("")));
  TGMFSubCellsPanel& page = Page(column);
  EXPECT_EQ(page.Caption, "Список под-ячеек"_cp);
  EXPECT_EQ(page.ImageName, "list:apply");
  EXPECT_EQ(Items(page), (Strings{"Ячейка"_cp}));
  EXPECT_TRUE(page.AddAction().Enabled());
  EXPECT_FALSE(page.PropertiesAction().Enabled());
  EXPECT_FALSE(page.DeleteAction().Enabled());
  EXPECT_EQ(page.AddAction().Name(), "add");

  // Add: the dialog edits a new sub-cell with an attribute part; cancelled, nothing is
  // added; confirmed, it is appended and selected.
  std::vector<std::string> captions;
  std::string shownTemplate;
  bool confirm = false;
  SetTreeDialogRunner([&](TZnCustomForm& dialog) {
    auto& edit = dynamic_cast<TGMFValuePropDialog&>(dialog);
    captions.push_back(edit.GetCaption()->Text());
    edit.LoadControls();
    // A number template, as the designer types it on the field.
    int32_t count = 0;
    edit.TemplateEdit().SetKind(2);
    edit.TemplateEdit().SetTemplateText(FormatTemplateText(2, count, "0.000"));
    shownTemplate = edit.TemplateEdit().GetTemplateText();
    edit.HideZeroCheck().SetChecked(1);
    if (confirm) edit.ApplyChanges();
    return confirm;
  });
  page.AddAction().Execute();
  EXPECT_EQ(column.ValueCount(), 1);
  confirm = true;
  page.AddAction().Execute();
  ASSERT_EQ(column.ValueCount(), 2);
  EXPECT_EQ(captions, (Strings{"Свойства под-ячейки"_cp, "Свойства под-ячейки"_cp}));
  EXPECT_TRUE(column.Value(1).HideZeroValue);
  EXPECT_NE(dynamic_cast<TDPAttr*>(column.Value(1).DataPart()), nullptr);
  EXPECT_EQ(column.Value(1).DataPart()->HostEntity(), &column);
  EXPECT_EQ(page.SelectedValue(), &column.Value(1));
  EXPECT_TRUE(page.DeleteAction().Enabled());

  // Properties (also the tree's default action): the sub-cell takes what the dialog
  // applied and its item its caption; the part is a new one of the page's choice.
  page.List().SetSelected(page.List().Items().GetItem(0));
  EXPECT_EQ(page.List().DblClickAction, &page.PropertiesAction());
  page.PropertiesAction().Execute();
  EXPECT_FALSE(shownTemplate.empty());
  EXPECT_EQ(column.Value(0).Template, shownTemplate);
  EXPECT_TRUE(column.Value(0).HideZeroValue);
  ASSERT_NE(column.Value(0).DataPart(), nullptr);
  EXPECT_EQ(column.Value(0).DataPart()->HostEntity(), &column);
  EXPECT_EQ(Items(page)[0], "Ячейка"_cp);
  page.List().SetSelected(page.List().Items().GetItem(1));

  // Delete: No keeps it, Yes frees item and sub-cell; the last one leaves an empty column.
  ScriptPromptAnswers({false, true});
  page.DeleteAction().Execute();
  EXPECT_EQ(column.ValueCount(), 2);
  page.DeleteAction().Execute();
  EXPECT_EQ(column.ValueCount(), 1);
  EXPECT_EQ(Items(page).size(), 1u);
  const std::vector<TShownPrompt> prompts = Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].Caption, "Удаление"_cp);
  EXPECT_EQ(prompts[0].Text, "Продолжить ?"_cp);
  page.List().SetSelected(page.List().Items().GetItem(0));
  ScriptPromptAnswers({true});
  page.DeleteAction().Execute();
  EXPECT_EQ(column.ValueCount(), 0);
  EXPECT_TRUE(Items(page).empty());
  EXPECT_FALSE(page.DeleteAction().Enabled());
  EXPECT_EQ(TComponentSaver::FindValue(*Saved(column), kGridMultiValuesEntry), nullptr);
  Requery();
  EXPECT_EQ(Cell(1, 0)->GetValueCount(), 0) << "an empty column fills no sub-cells";
}

TEST_F(GridMultiFieldTest, TheKindAnswersAndNamesFromItsSubCells) {
  MakeGrid({"Имя"_cp});
  TDGridMultiField& column = MultiColumn(List(Part("Имя"_cp), Part(""), Part("Код"_cp)));
  EXPECT_EQ(column.GetKindCaption(), "Мультиполе"_cp);
  EXPECT_EQ(column.GetKindImage(), "attr_store_mode#1");
  EXPECT_EQ(column.GetFieldKindCode(), 3);
  EXPECT_EQ(column.GetDesignHint(), "Мультиполе"_cp);
  ASSERT_NE(column.GetIcon(), nullptr);
  EXPECT_EQ(column.GetDisplayName(), "Имя"_cp + ", " + "Код"_cp);
  EXPECT_EQ(column.Value(0).ItemCaption(), "Ячейка \"Имя\""_cp);
  EXPECT_EQ(column.Value(1).ItemCaption(), "Ячейка"_cp);
  struct TKind {
    const TAtomClass* Class;
    bool Accepted;
  };
  for (const TKind& k : {TKind{&TAtomString::StaticClass(), true}, TKind{&TAtomFloat::StaticClass(), true},
                         TKind{&TAtomDate::StaticClass(), true}, TKind{&TAtomLogic::StaticClass(), false}}) {
    TDPTypeFilterRec rec;
    InitDPTypeFilterRec(rec);
    rec.ValueClass = k.Class;
    EXPECT_EQ(column.AcceptsValueKind(rec), k.Accepted) << k.Class->Name;
    // The sub-cells' parts ask the column's class.
    EXPECT_EQ(SubPart(column, 0).AcceptsValue(rec), k.Accepted) << k.Class->Name;
  }
  EXPECT_TRUE(column.CanPlaceIn(grid_));
  // The sub-cells' parts follow the column's source.
  column.SetDataSource(nullptr);
  EXPECT_EQ(SubPart(column, 2).DataSource(), nullptr);
  column.SetDataSource(grid_->DataSource());
  EXPECT_EQ(SubPart(column, 2).DataSource(), grid_->DataSource());
  EXPECT_EQ(SubPart(column, 2).Session(), session_);
  TPropPanelClasses pages;
  column.GetPropPanelClasses(pages);
  auto has = [&](const TClassInfo* c) { return std::find(pages.begin(), pages.end(), c) != pages.end(); };
  EXPECT_TRUE(has(&TGMFSubCellsPanel::StaticClass()));
  EXPECT_FALSE(has(&TSEDataPartPropPanel::StaticClass()));
  EXPECT_FALSE(has(FindDesignerPage("TDGridColumnPropPanel")));
  EXPECT_FALSE(has(&TDataFieldPropPanel::StaticClass()));
  bool listed = false;
  for (int32_t i = 0; i < DataFieldClassList()->GetCount(); ++i)
    listed = listed || &DataFieldClassList()->GetItem(i) == &TDGridMultiField::StaticClass();
  EXPECT_TRUE(listed);
}

TEST_F(GridMultiFieldTest, ItsCellsAreShownButNotEditedInTheGrid) {
  MakeGrid({"Имя"_cp}, 5);
  TDGridMultiField& column = MultiColumn(List(Part("A", {"a0", "a1"})));
  Requery();
  EXPECT_FALSE(column.IsEditable());
  EXPECT_FALSE(column.CanEdit());
  grid_->FocusCell(TPoint{1, 0});
  grid_->UpdateActions();
  EXPECT_EQ(grid_->DefaultAction(), &grid_->Action(gaEdit)) << "the focused column's default";
  Commands.clear();
  GridKey(VK_RETURN);
  GridKey(VK_F1 + 1);
  Pump();
  for (const std::string& command : TakeCommands()) EXPECT_EQ(command.rfind("4 ", 0), std::string::npos) << command;
  EXPECT_EQ(SubPart(column, 0).Values.at(0), "a0");
  EXPECT_EQ(CellText(1, 0), "a0");
}

TEST_F(GridMultiFieldTest, AColumnDeletedFromAGridLeavesItsSignalsSoAnotherCanJoin) {
  MakeGrid({"Имя"_cp});
  const int32_t actionsBefore = grid_->ColumnActionsSignal().HandlerCount();
  const int32_t createBefore = grid_->BeforeCreateSignal().HandlerCount();
  const int32_t listBefore = grid_->ColumnActions().Count();
  for (int32_t round = 0; round < 3; ++round) {
    TDGridColumn& added = AddColumn<TCountingEdit>("B");
    EXPECT_EQ(grid_->ColumnActionsSignal().HandlerCount(), actionsBefore + 1);
    EXPECT_EQ(grid_->BeforeCreateSignal().HandlerCount(), createBefore + 1);
    // The designer deletes it: the entity goes without its view being destroyed first.
    added.Release();
    EXPECT_EQ(grid_->ColumnActionsSignal().HandlerCount(), actionsBefore) << round;
    EXPECT_EQ(grid_->BeforeCreateSignal().HandlerCount(), createBefore) << round;
    EXPECT_EQ(grid_->ColumnActions().Count(), listBefore) << round;
  }
  // The signals fire over live columns only.
  grid_->ColumnActionsSignal().Fire();
  grid_->BeforeCreateSignal().Fire();
  EXPECT_NO_THROW(AddColumn<TDGridMultiField>("C"));
}

}  // namespace
}  // namespace zn::testing
