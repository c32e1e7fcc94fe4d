// The columns of the grid: sorting by a header click, the text cells (alignment, hidden
// zeros, a value that cannot be shown), the search that typing opens, the logic column's
// Enter and Space, the image column's bad data, and the last column's design width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/platform/Messages.h"
#include "dataparts/tests/GridFixture.h"
#include "foundation/Helpers.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(GridTest, HeaderClicksInvertASortedColumnAndSortAnotherOne) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "N"});
  PartOf(0).Sortable = true;
  PartOf(1).Sortable = true;
  PartOf(1).Sorted = true;
  Requery();
  TakeCommands();
  // Clicks a second apart, so that two are no double click.
  auto click = [&](int32_t column) {
    Backend().Advance(1000);
    ZnGridCtrl::TGridColumn& header = *Column(column).Header();
    Click(header, header.Width() / 2, header.Height() / 2);
  };
  // The sorted N: the order is inverted and restored, each time with one re-query.
  click(1);
  EXPECT_TRUE(Source().GetInvertList());
  EXPECT_EQ(Column(1).SortIndicator(), 2);
  click(1);
  EXPECT_FALSE(Source().GetInvertList());
  EXPECT_EQ(Column(1).SortIndicator(), 1);
  EXPECT_EQ(TakeCommands(), (Strings{"102", "102"}));
  // Имя is sorted anew; only one column shows an indicator.
  PartOf(1).Sorted = false;
  click(0);
  EXPECT_EQ(TakeCommands(), (Strings{"sort " + "Имя"_cp, "102"}));
  EXPECT_EQ(Column(0).SortIndicator(), 1);
  EXPECT_EQ(Column(1).SortIndicator(), 0);
  EXPECT_EQ(Column(0).Header()->RightIcons().GetIcon(0).ImageName(), "res>ctl_scroll_down");
  Column(0).SetSortIndicator(2);
  EXPECT_EQ(Column(0).Header()->RightIcons().GetIcon(0).ImageName(), "res>ctl_scroll_up");
  (void)grid;
}

TEST_F(GridTest, TextCellsAlignNumbersHideZerosAndMarkValuesThatCannotBeShown) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "N"});
  PartOf(1).SetKind(TAtomFloat::StaticClass());
  SetValues(0, {"a", "b", "c"});
  SetValues(1, {"5", "0", "7"});
  PartOf(1).Failing = {2};
  Requery();
  // The text is the part's own display text; numbers go right.
  struct TCase {
    int32_t Column;
    int32_t Row;
    bool Right;
  };
  for (const TCase& c : {TCase{0, 0, false}, TCase{1, 0, true}, TCase{1, 1, true}}) {
    SCOPED_TRACE(c.Row);
    PartOf(c.Column).SetUseCurrent(false);
    PartOf(c.Column).SetElement(c.Row);
    EXPECT_EQ(CellText(c.Column, c.Row), PartOf(c.Column).GetText());
    EXPECT_FALSE(CellText(c.Column, c.Row).empty());
    const TTextStyle style = Cell(c.Column, c.Row)->GetText().TextStyle();
    EXPECT_EQ((style & tsHorizAlignRight) != 0, c.Right);
    EXPECT_NE(style & tsVertAlignCenter, 0);
  }
  // The value that cannot be shown: "###" on the grid colour tinted with red.
  EXPECT_EQ(CellText(1, 2), "###");
  EXPECT_EQ(Cell(1, 2)->Color(), BlendColors(grid.Grid()->Color(), clRed, kGridErrorTint));
  EXPECT_EQ(BlendColors(clWhite, clRed, kGridErrorTint), TColor{0xD7D7FE});  // RGB(254, 215, 215)
  // With HideZeroValue the zero is an empty cell.
  dynamic_cast<TDGridEdit&>(Column(1)).HideZeroValue = true;
  Requery();
  EXPECT_EQ(CellText(1, 1), "");
  EXPECT_FALSE(CellText(1, 0).empty());
}

TEST_F(GridTest, TypingOpensTheSearchAndItsResultIsShown) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  auto& name = dynamic_cast<TDGridEdit&>(Column(0));
  // A letter with no modification open opens the search editor holding it.
  FocusGrid();
  Backend().QueueKey('T');
  Pump();
  ASSERT_NE(name.SearchEditor(), nullptr);
  EXPECT_EQ(name.SearchEditor()->Text().Text(), "t");
  EXPECT_EQ(TakeCommands(), Strings{});
  struct TCase {
    const char* Name;
    bool Found;
    std::string Error;
    std::string Caption;
    std::string Shown;
  };
  const std::vector<TCase> cases = {
      {"not found", false, "", "Поиск"_cp, "Ничего не найдено"_cp},
      {"failing", false, "Поиск не возможен"_cp, "Поиск"_cp, "Поиск не возможен"_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetPrompts();
    PartOf(0).Found = c.Found;
    PartOf(0).LocateError = c.Error;
    if (name.SearchEditor() == nullptr) name.OpenSearch();
    Key(VK_RETURN);
    EXPECT_EQ(name.SearchEditor(), nullptr);
    const std::vector<TShownPrompt> prompts = Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].Caption, c.Caption);
    EXPECT_EQ(prompts[0].Text, c.Shown);
    EXPECT_EQ(prompts[0].Kind, c.Error.empty() ? TShownPrompt::pkNotice : TShownPrompt::pkErrorNotice);
  }
  // A found mask filters: search is hidden, clear-filter shown, the header marks it.
  PartOf(0).Found = true;
  PartOf(0).LocateError.clear();
  name.RunSearch("a*");
  EXPECT_TRUE(name.ClearFilterAction().Visible());
  EXPECT_FALSE(name.SearchAction().Visible());
  EXPECT_EQ(name.Header()->RightIcons().GetIcon(1).ImageName(), "filter");
  // Before the grid creates an object, the filter goes.
  TakeCommands();
  grid.CreateObject();
  EXPECT_EQ(TakeCommands().front(), "clear " + "Имя"_cp);
  EXPECT_FALSE(PartOf(0).HasFilter());
}

TEST_F(GridTest, ALogicCellStaysOnTheFirstEnterAndTogglesOnSpace) {
  TDGrid& grid = MakeGrid({});
  auto& check = AddColumn<TDGridCheck>("Флаг"_cp);
  AddColumn<TCountingEdit>("Имя"_cp);
  PartOf(0).SetKind(TAtomLogic::StaticClass());
  SetValues(0, {"true", "false"});
  grid.UpdateRunState();
  Requery();
  EXPECT_EQ(Cell(0, 0)->GetImage().ImageName(), "checkbox#1");
  EXPECT_EQ(Cell(0, 1)->GetImage().ImageName(), "checkbox#0");
  grid.FocusCell(TPoint{0, 0});
  grid.ChooseDefaultAction();
  EXPECT_EQ(grid.DefaultAction(), &check.ToggleAction());
  GridKey(VK_RETURN);
  EXPECT_EQ(grid.Grid()->FocusedCell().X, 0);
  EXPECT_TRUE(check.Armed());
  GridKey(VK_RETURN);
  EXPECT_EQ(grid.Grid()->FocusedCell().X, 1);
  EXPECT_FALSE(check.Armed());
  // Space sets "true" where the value is not, else "false".
  grid.FocusCell(TPoint{0, 1});
  grid.ChooseDefaultAction();
  TakeCommands();
  GridKey(VK_SPACE);
  PartOf(0).Values[1] = "true";
  GridKey(VK_SPACE);
  EXPECT_EQ(TakeCommands(), (Strings{"4 " + "Флаг"_cp + "=true", "4 " + "Флаг"_cp + "=false"}));
}

TEST_F(GridTest, AnImageCellWithBadDataShowsNoImage) {
  TDGrid& grid = MakeGrid({});
  AddColumn<TDGridImage>("Фото"_cp);
  PartOf(0).SetKind(TAtomExternal::StaticClass());
  grid.UpdateRunState();
  Requery();
  ASSERT_NE(Cell(0, 0), nullptr);
  EXPECT_TRUE(Cell(0, 0)->GetImage().IsEmpty());
  // Bytes that are no picture: the fill survives and the cell stays without an image.
  auto* part = &PartOf(0);
  part->Failing.clear();
  part->Values.clear();
  TAtomExternal junk;
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
  junk.LoadData(bytes, sizeof bytes);
  part->EnsureValue()->AsAtomNode()->GetAtom()->WriteData(bytes, sizeof bytes);
  EXPECT_NO_THROW(Column(0).FillCell(*Cell(0, 0)));
  EXPECT_TRUE(Cell(0, 0)->GetImage().IsEmpty());
}

TEST_F(GridTest, BackInDesignModeTheLastColumnGetsItsDesignWidth) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  ZnGridCtrl::TGridColumn& last = *Column(1).Header();
  // Run mode: the last column fills the client width.
  const TRect inner = grid.Grid()->ClientPanel().GetInnerRect();
  EXPECT_EQ(last.Width(), inner.Right - inner.Left - Column(0).Header()->Width());
  session_->SetDesignMode(true);
  session_->UpdateRunMode();
  EXPECT_EQ(last.Width(), 100);
  EXPECT_FALSE(grid.Grid()->AutoSizeLastColumn());
}

TEST_F(GridTest, TheColumnKindsAnswerTheFieldRegistry) {
  struct TKind {
    const TClassInfo* Class;
    const TAtomClass* Accepts;
    std::string Caption;
    std::string Image;
  };
  const std::vector<TKind> kinds = {
      {&TDGridEdit::StaticClass(), &TAtomFloat::StaticClass(), "Текстовое поле"_cp, "attribute"},
      {&TDGridCheck::StaticClass(), &TAtomLogic::StaticClass(), "Логическое поле"_cp, "checkbox#1"},
      {&TDGridImage::StaticClass(), &TAtomExternal::StaticClass(), "Изображение"_cp, "image"},
  };
  for (const TKind& k : kinds) {
    SCOPED_TRACE(k.Caption);
    const TDataFieldClassOps& ops = DataFieldClassOps(*k.Class);
    TDPTypeFilterRec rec;
    InitDPTypeFilterRec(rec);
    rec.ValueClass = k.Accepts;
    EXPECT_TRUE(ops.AcceptsValueKind(*k.Class, rec));
    rec.ValueClass = &TAtomObjectRef::StaticClass();
    EXPECT_FALSE(ops.AcceptsValueKind(*k.Class, rec));
    EXPECT_EQ(ops.GetKindCaption(*k.Class), k.Caption);
    EXPECT_EQ(ops.GetKindImage(*k.Class), k.Image);
    EXPECT_EQ(ops.GetFieldKindCode(*k.Class), 2);
  }
  // A grid of a designed data form takes them; the form itself does not.
  TDGrid& grid = MakeGrid({"Имя"_cp});
  EXPECT_TRUE(TDGridColumn::ClassCanPlaceIn(TDGridEdit::StaticClass(), &grid));
  EXPECT_FALSE(TDGridColumn::ClassCanPlaceIn(TDGridEdit::StaticClass(), &Form()));
}

}  // namespace
}  // namespace zn::testing

#include "dataparts/design/DP_GridImagePropAdapter.h"
#include "designer/properties/StdProps.h"

namespace zn::testing {
namespace {

TEST_F(GridTest, TheImageBorderIsOneIntegerPropertyOfImageColumns) {
  const bool own = ComProps::PropMan() == nullptr;
  if (own) ComProps::RegisterComProps();
  RegisterGridImagePropAdapter();
  RegisterGridImagePropAdapter();  // once is enough
  TDGridImage image;
  TDGridEdit text;
  std::unique_ptr<ComProps::TPropList> list = ComProps::PropMan()->PropsFor(&image);
  auto* prop = dynamic_cast<StdProps::TCPropInteger*>(list->FindProp(kGridImageBorderPropKey));
  ASSERT_NE(prop, nullptr);
  prop->Reload();
  EXPECT_EQ(prop->Value, 2);
  EXPECT_EQ(prop->Category, "Визуальные\\Изображение"_cp);
  EXPECT_EQ(prop->Caption, "Ширина границы строки"_cp);
  EXPECT_EQ(prop->ImageName, "prop_width");
  // An edit: the value changes and the descriptor reports it, as its editor does.
  prop->SetValue(5);
  prop->FireChanged();
  EXPECT_EQ(image.ImageBorder, 5);
  EXPECT_EQ(ComProps::PropMan()->PropsFor(&text)->FindProp(kGridImageBorderPropKey), nullptr);
  list.reset();
  if (own) ComProps::UnregisterComProps();
}

}  // namespace
}  // namespace zn::testing
