// The designer pages of the grid columns on the headless backend: what the column page
// loads and applies (template, zero and auto-select flags, the sorting options over the
// client source's sorting properties), the text page working on a copy of the column's
// text options through the scripted selectors, and that a dropped page changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/GridPages.h"
#include "dataparts/tests/GridFixture.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/SC_DSColumns.h"
#include "shell/DataFieldDialogs.h"

namespace zn::testing {
namespace {

// Drives the designer's column pages over columns of a live grid. A test builds the grid with
// MakeGrid, sets values on a column or on the source's sorting properties, and opens a page over
// the column, which loads its controls at once. It then changes the controls and either calls
// ApplyChanges or drops the page, and compares the column or the sorting properties with what it
// expects. The page registration and the selectors factory are global state, so SetUp and TearDown
// put them in place and take them away around each test.
class GridPagesTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    RegisterGridPages();
  }
  void TearDown() override {
    // Pages go first, while the columns they were opened over and their own registrations still
    // exist. The base tear-down clears pages too, but only after UnregisterGridPages has run.
    ClearPages();
    // A test's factory may capture its local variables by reference, so it must not outlive the
    // test. Null is also the state the test without selectors starts from.
    SetGridTextSelectorsFactory(nullptr);
    UnregisterGridPages();
    GridTest::TearDown();
  }

  // A column of the kind whose part is an attribute part on the grid's client source.
  template <class T>
  T& AttrColumn(int32_t attrId) {
    // Built like AddColumn, but with a TDPAttr instead of a test part. PartOf must not be used on
    // such a column: its cast to TGridTestPart gives null, which it dereferences.
    auto* column = new T(grid_);
    column->SetOwnerEntity(grid_);
    column->SetSession(session_);
    auto part = std::make_unique<TDPAttr>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(kThingType, 0, attrId));
    column->SetDataPart(std::move(part));
    column->SetDataSource(grid_->DataSource());
    column->Realize();
    return *column;
  }
  // A fresh address on each call, because the sorting properties take ownership of the one they
  // receive. Comparisons therefore go by IsEqual and not by pointer.
  static std::unique_ptr<TOMAttrAddr> Attr(int32_t attrId) {
    return std::make_unique<TOMAttrAddr>(kThingType, 0, attrId);
  }

  // Shared by the column's part and the sorting entries, so two addresses in these tests differ
  // only in the attribute id.
  static constexpr int32_t kThingType = 40;
};

TEST_F(GridPagesTest, ColumnsListTheirPagesUnderTheRegisteredNames) {
  MakeGrid({"Имя"_cp});
  auto& check = AddColumn<TDGridCheck>("L");
  TPropPanelClasses text;
  Column(0).GetPropPanelClasses(text);
  TPropPanelClasses logic;
  check.GetPropPanelClasses(logic);
  // Classes are matched by the address of their class object, not by name.
  auto has = [](const TPropPanelClasses& list, const TClassInfo& cls) {
    return std::find(list.begin(), list.end(), &cls) != list.end();
  };
  for (const TPropPanelClasses* list : {&text, &logic}) {
    // An assertion that stops the test, since front() on an empty list is undefined.
    ASSERT_FALSE(list->empty());
    EXPECT_EQ(list->front(), &TDGridColumnPropPanel::StaticClass()) << "the column page comes first";
    EXPECT_FALSE(has(*list, TDataFieldPropPanel::StaticClass())) << "the column page replaces the field page";
  }
  EXPECT_TRUE(has(text, TGridEditTextPropsPanel::StaticClass()));
  EXPECT_FALSE(has(logic, TGridEditTextPropsPanel::StaticClass())) << "only text columns have a text look";
  // Unregistered, the columns fall back to the inherited pages only.
  UnregisterGridPages();
  TPropPanelClasses bare;
  Column(0).GetPropPanelClasses(bare);
  EXPECT_FALSE(has(bare, TDGridColumnPropPanel::StaticClass()));
  EXPECT_FALSE(has(bare, TGridEditTextPropsPanel::StaticClass()));
  // TearDown unregisters the pages once more, so the registration is restored to keep the calls
  // paired.
  RegisterGridPages();
}

TEST_F(GridPagesTest, ColumnPageLoadsAndAppliesTheTextColumnsValues) {
  MakeGrid({"N"});
  auto& column = dynamic_cast<TDGridEdit&>(Column(0));
  // Set before the page opens, because the page chooses its kind of templates from the column's
  // value while loading.
  PartOf(0).SetKind(TAtomFloat::StaticClass());
  // The column stores the mask between bars after a kind prefix, while the page shows the mask
  // alone: "|n2|#,##0.00|" loads as "#,##0.00".
  column.Template = "|n2|#,##0.00|";
  column.HideZeroValue = true;
  column.DenyAutoSelect = true;
  column.ForceUpdateAfterEdit = true;
  auto& page = Page<TDGridColumnPropPanel>(column);
  EXPECT_EQ(page.Caption, "Колонка"_cp);
  EXPECT_EQ(page.ImageName, "attr_store_mode#0");
  EXPECT_EQ(page.TemplateEdit().Kind(), 2) << "a float value offers number templates";
  EXPECT_EQ(page.TemplateEdit().CurrentText(), "#,##0.00");
  EXPECT_TRUE(page.TemplateEdit().CheckBox().IsChecked()) << "an own template overrides the part's";
  EXPECT_TRUE(page.HideZeroCheck().Visible());
  EXPECT_TRUE(page.HideZeroCheck().IsChecked());
  EXPECT_TRUE(page.AutoSelectCheck().Visible());
  EXPECT_FALSE(page.AutoSelectCheck().IsChecked()) << "auto-select is the negation of DenyAutoSelect";
  EXPECT_TRUE(page.ForceCheck().IsChecked()) << "the field page's own control comes along";
  EXPECT_FALSE(page.SortingBox().GetEnabled()) << "a test part is no attribute part";
  EXPECT_FALSE(page.SortableCheck().GetEnabled());
  EXPECT_FALSE(page.DefaultSortCheck().GetEnabled());
  Dump(page, "grid_column_page");

  // Each control gets the opposite of what it loaded, so a value that ApplyChanges left out would
  // show up below. An emptied template must be stored as an empty string, without prefix or bars.
  page.TemplateEdit().SetTemplateText("");
  page.HideZeroCheck().SetChecked(0);
  page.AutoSelectCheck().SetChecked(1);
  page.ForceCheck().SetChecked(0);
  page.ApplyChanges();
  EXPECT_EQ(column.Template, "");
  EXPECT_FALSE(column.HideZeroValue);
  EXPECT_FALSE(column.DenyAutoSelect);
  EXPECT_FALSE(column.ForceUpdateAfterEdit);
}

TEST_F(GridPagesTest, ColumnPageDroppedWithoutApplyChangesNothing) {
  MakeGrid({"Имя"_cp});
  auto& column = dynamic_cast<TDGridEdit&>(Column(0));
  column.Template = "|s|@|";
  auto& page = Page<TDGridColumnPropPanel>(column);
  page.TemplateEdit().SetTemplateText("");
  page.HideZeroCheck().SetChecked(1);
  page.AutoSelectCheck().SetChecked(0);
  // Destroys the page with its edits pending; ApplyChanges has not been called, so the column must
  // keep its values.
  ClearPages();
  EXPECT_EQ(column.Template, "|s|@|");
  EXPECT_FALSE(column.HideZeroValue);
  EXPECT_FALSE(column.DenyAutoSelect);
}

TEST_F(GridPagesTest, ColumnPageHidesTheTextFlagsOfALogicColumn) {
  MakeGrid({"Имя"_cp});
  auto& check = AddColumn<TDGridCheck>("L");
  auto& page = Page<TDGridColumnPropPanel>(check);
  EXPECT_FALSE(page.HideZeroCheck().Visible());
  EXPECT_FALSE(page.AutoSelectCheck().Visible());
  // Ticked although hidden: applying must get by with a control that does not concern this column.
  page.HideZeroCheck().SetChecked(1);
  page.ApplyChanges();
  EXPECT_EQ(check.Template, "");
}

TEST_F(GridPagesTest, SortingOptionsEditTheSourcesSortingProperties) {
  MakeGrid({"Имя"_cp});
  constexpr int32_t kName = 7;
  constexpr int32_t kOther = 9;
  struct TCase {
    // One round of the page: the sorting state before, the two boxes as the user leaves them, and
    // the state expected after applying.
    const char* What;
    bool WasSortable;
    int32_t WasDefault;  // 0 none, else the attribute
    bool Sortable;
    bool Default;
    bool IsSortable;
    int32_t IsDefault;
  };
  const TCase cases[] = {
      {"allowed and made the default", false, 0, true, true, true, kName},
      {"the default taken from another column", true, kOther, true, true, true, kName},
      {"the default cleared", true, kName, true, false, true, 0},
      {"another column's default kept", true, kOther, false, false, false, kOther},
      {"nothing changed", true, kName, true, true, true, kName},
  };
  // One column serves all the cases; only the source's properties are reset between them.
  auto& column = AttrColumn<TDGridEdit>(kName);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDSSortingProps& props = Source().SortingProps();
    props.Clear();
    props.SetDefaultSortAttr(c.WasDefault != 0 ? Attr(c.WasDefault) : nullptr);
    if (c.WasSortable) props.AddSortAttr(Attr(kName));
    props.AddSortAttr(Attr(kOther));
    auto& page = Page<TDGridColumnPropPanel>(column);
    EXPECT_TRUE(page.SortingBox().GetEnabled());
    EXPECT_TRUE(page.SortableCheck().GetEnabled());
    EXPECT_EQ(page.SortableCheck().IsChecked(), c.WasSortable);
    // The box tells whether this column is the default, not whether there is one. With default 9
    // it loads unticked, and leaving it so keeps 9; with default 7 it loads ticked, and unticking
    // it leaves no default.
    EXPECT_EQ(page.DefaultSortCheck().IsChecked(), c.WasDefault == kName);
    page.SortableCheck().SetChecked(c.Sortable ? 1 : 0);
    page.DefaultSortCheck().SetChecked(c.Default ? 1 : 0);
    page.ApplyChanges();
    EXPECT_EQ(props.IsSortable(*Attr(kName)), c.IsSortable);
    EXPECT_TRUE(props.IsSortable(*Attr(kOther))) << "the other attribute stays";
    const TOMAttrAddr* def = props.DefaultSortAttr();
    if (c.IsDefault == 0) {
      EXPECT_EQ(def, nullptr);
    } else {
      ASSERT_NE(def, nullptr);
      EXPECT_TRUE(def->IsEqual(*Attr(c.IsDefault)));
    }
    // Page keeps its pages until they are cleared, so without this the pages of earlier cases
    // would stay open while the next case rewrites the properties.
    ClearPages();
  }
}

TEST_F(GridPagesTest, SortingOptionsNeedAValidAttributeAndASource) {
  MakeGrid({"Имя"_cp});
  auto& column = AttrColumn<TDGridEdit>(7);
  // Seeded as sortable while the page will show the box unticked. If applying wrote that box back,
  // attribute 7 would be lost.
  Source().SortingProps().AddSortAttr(Attr(7));
  // Without an address the group is off and applying leaves the properties alone.
  dynamic_cast<TDPAttr*>(column.DataPart())->SetAttrAddr(nullptr);
  auto& page = Page<TDGridColumnPropPanel>(column);
  EXPECT_FALSE(page.SortingBox().GetEnabled());
  EXPECT_FALSE(page.SortableCheck().IsChecked());
  page.ApplyChanges();
  EXPECT_TRUE(Source().SortingProps().IsSortable(*Attr(7)));
  EXPECT_EQ(Source().SortingProps().DefaultSortAttr(), nullptr);
}

TEST_F(GridPagesTest, TextPageEditsACopyOfTheTextOptions) {
  MakeGrid({"Имя"_cp});
  auto& column = dynamic_cast<TDGridEdit&>(Column(0));
  // The designer's selectors, scripted: they report what they were given and, as a user
  // would, set the alignment and the borders on the text they edit.
  uint8_t offered = 0;
  // Set by the factory while a page loads, and points into that page's sample, so it is valid only
  // as long as the page lives.
  TZnTextContainer* bound = nullptr;
  SetGridTextSelectorsFactory([&](TZnGroupBox&, TZnTextContainer& text, uint8_t selectors) {
    offered = selectors;
    bound = &text;
  });
  const TTextStyle before = column.TextOpts().TextStyle();
  const TRect bordersBefore = column.TextOpts().Borders();
  auto& page = Page<TGridEditTextPropsPanel>(column);
  EXPECT_EQ(page.Caption, "Свойства текста"_cp);
  EXPECT_EQ(page.ImageName, "caption");
  EXPECT_EQ(offered, kSelectFont | kSelectAlign | kSelectBorder);
  // Stops the test on a mismatch, because the pointer is dereferenced from here on.
  ASSERT_EQ(bound, &page.Sample().Text());
  EXPECT_FALSE(page.Sample().Visible());
  EXPECT_TRUE(page.LooksBox().GetEnabled());
  EXPECT_EQ(bound->Borders(), bordersBefore) << "the sample holds the column's options";
  Dump(page, "grid_text_page");

  const TTextStyle right = tsHorizAlignRight | tsVertAlignCenter;
  bound->SetTextStyle(right);
  bound->SetBorders(TRect{6, 1, 6, 1});
  EXPECT_EQ(column.TextOpts().TextStyle(), before) << "nothing reaches the column before apply";
  page.ApplyChanges();
  EXPECT_EQ(column.TextOpts().TextStyle(), right);
  EXPECT_EQ(column.TextOpts().Borders(), (TRect{6, 1, 6, 1}));

  // A second page dropped after editing leaves the applied look.
  auto& again = Page<TGridEditTextPropsPanel>(column);
  // Opening the second page ran the factory again, so this edits the second sample and not the
  // first.
  bound->SetTextStyle(before);
  (void)again;
  ClearPages();
  EXPECT_EQ(column.TextOpts().TextStyle(), right);
}

TEST_F(GridPagesTest, TextPageWithoutTheDesignersSelectorsIsDisabled) {
  MakeGrid({"Имя"_cp});
  auto& page = Page<TGridEditTextPropsPanel>(Column(0));
  EXPECT_FALSE(page.LooksBox().GetEnabled());
  // Without a factory nothing was bound to the sample; the test passes if applying returns without
  // throwing.
  page.ApplyChanges();
  SUCCEED();
}

}  // namespace
}  // namespace zn::testing
