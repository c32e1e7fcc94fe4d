// The grid's design tools on the headless backend: the plug-in's actions, the mapper's
// offer for each kind of selected entity, placing a grid through the wizard over the list
// sources, moving columns, and the grid's look and forms pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/grid/DP_GridPlugin.h"
#include "dataparts/tests/GridFixture.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "session/core/SC_Plugins.h"
#include "shell/DP_Decor.h"
#include "shell/FormLoadOptions.h"

namespace zn::testing {
namespace {

using Strings = std::vector<std::string>;

// The designer's source tree as the tests script it: it records what it was shown and
// answers the source the test chooses.
class TScriptedSourceTree : public IGridSourceTree {
 public:
  // The panel is created with the page and parented to it. This class keeps only a raw pointer and
  // never deletes the panel.
  explicit TScriptedSourceTree(TZnMasterPage& page) : control_(new TZnCustomPanel(&page)) { control_->SetParent(&page); }
  TControl& Control() override { return *control_; }
  // Selects the first source without raising OnChange, so showing a list is silent, while Choose
  // notifies. An empty list leaves the choice null instead of keeping an earlier one.
  void Show(const std::vector<TCustomDataSource*>& sources) override {
    Shown = sources;
    chosen_ = sources.empty() ? nullptr : sources.front();
  }
  TCustomDataSource* Chosen() override { return chosen_; }
  // Stores the choice before raising OnChange, because a listener that asks Chosen() from the
  // event must see the new source. Null is accepted and stands for no choice.
  void Choose(TCustomDataSource* source) {
    chosen_ = source;
    if (OnChange) OnChange();
  }
  std::vector<TCustomDataSource*> Shown;

 private:
  TZnCustomPanel* control_;
  TCustomDataSource* chosen_ = nullptr;
};

class TScriptedOptsPanel : public ITreeLoadOptsPanel {
 public:
  explicit TScriptedOptsPanel(TZnPropPanelCustom& page) : control_(new TZnCustomPanel(&page)) {}
  TControl& Control() override { return *control_; }
  void Show(TFormLoadOptions* options) override {
    ++Shows;
    ShownOptions = options;
  }
  int32_t Shows = 0;
  TFormLoadOptions* ShownOptions = nullptr;

 private:
  TZnCustomPanel* control_;
};

// Adds the grid's design registration and a plug-in made on demand to the grid fixture. A test
// that needs the plug-in's actions must call Plugin() first, even if it ignores the result.
class GridDesignTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    RegisterGridDesign();
  }
  // Undoes the set-up in reverse. The pages go first, then the plug-in while the design
  // registration and the session still stand, and the base fixture last.
  void TearDown() override {
    ClearPages();
    plugin_.reset();
    UnregisterGridDesign();
    GridTest::TearDown();
  }

  // The first call creates the plug-in and runs SessionStarted once; later calls return the same
  // object. The reference cast throws if the created plug-in is of another type.
  TGridPlugin& Plugin() {
    if (!plugin_) {
      plugin_ = TCoreCustomPlugin::CreateForApp(TGridPlugin::StaticClass(), *app_);
      plugin_->SessionStarted();
    }
    return dynamic_cast<TGridPlugin&>(*plugin_);
  }

  // The names among the five that the session's context now allows.
  Strings Allowed() {
    // The result follows the order of the literal list below, not the order of permission, so
    // expected lists must be written in that order. A name the session doesn't know is skipped and
    // looks the same as a disallowed one.
    Strings names;
    for (const char* name : {"PlaceGridAction", "ColumnMoveLeft", "ColumnMoveRight", "EditTextAction", "CreateLabelAction"})
      if (TZnCustomAction* action = session_->Actions().FindByName(name))
        if (session_->ContextActions().IsAllowed(action)) names.push_back(name);
    return names;
  }
  // The header order of the control, by the columns' part names.
  Strings HeaderOrder() {
    // Walks the control's own columns, whereas ChildOrder walks the entity's children. Comparing
    // both shows whether a move kept them in step. A header with no column entity gives "?", so a
    // mismatch fails the comparison instead of dereferencing null.
    Strings names;
    for (int32_t i = 0; i < grid_->Grid()->Columns().Count(); ++i)
      names.push_back(grid_->GetColumn(i) != nullptr ? PartOf(i).Name : "?");
    return names;
  }
  // Expects each child of the grid to be a column; the reference cast throws on anything else.
  Strings ChildOrder() {
    Strings names;
    for (int32_t i = 0; i < grid_->GetEntityCount(); ++i)
      names.push_back(dynamic_cast<TDGridColumn&>(*grid_->GetEntity(i)).DataPart()->Name);
    return names;
  }

  std::unique_ptr<TCoreCustomPlugin> plugin_;
};

TEST_F(GridDesignTest, ThePluginRegistersItsThreeDesignActions) {
  MakeGrid({"Имя"_cp});
  TGridPlugin& plugin = Plugin();
  EXPECT_EQ(plugin.Caption(), "Сценарная сетка"_cp);
  EXPECT_EQ(plugin.Description(), "Сценарная сетка и все что с ней связано"_cp);
  EXPECT_EQ(plugin.Category(), "Дизайн"_cp);
  EXPECT_EQ(plugin.ImageName(), "classes");
  // One row per action. The expected caption is a std::string and the name is a plain literal,
  // which also labels the failures.
  struct TRow {
    TDesignAction* Action;
    const char* Name;
    TShortCut Key;
    const char* Image;
    std::string Caption;
  };
  for (const TRow& row : {TRow{&plugin.PlaceAction(), "PlaceGridAction", 0, "grid", "Разместить сетку"_cp},
                          TRow{&plugin.MoveLeftAction(), "ColumnMoveLeft", ShortCut(VK_LEFT, kCtrlBit), "left",
                               "Переместить колонку влево"_cp},
                          TRow{&plugin.MoveRightAction(), "ColumnMoveRight", ShortCut(VK_RIGHT, kCtrlBit), "right",
                               "Переместить колонку вправо"_cp}}) {
    EXPECT_EQ(row.Action->Name(), row.Name);
    EXPECT_EQ(row.Action->GetShortCut(), row.Key) << row.Name;
    EXPECT_EQ(row.Action->ImageName(), row.Image) << row.Name;
    EXPECT_EQ(row.Action->Caption(), row.Caption) << row.Name;
    // The mask must equal 16, that is bit 4 alone; a further form kind added to an action would
    // fail here.
    EXPECT_EQ(row.Action->FormKinds, 1u << 4) << row.Name;
    EXPECT_EQ(session_->Actions().FindByName(row.Name), row.Action) << "registered with the session";
  }
  // Without the designer's source tree the wizard could list nothing: placing is off.
  EXPECT_FALSE(plugin.PlaceAction().Enabled());
  // With placing off, a direct call must also give null, so the guard doesn't rest on the action's
  // enabled state alone.
  EXPECT_EQ(plugin.PlaceGrid(), nullptr);
  // The mapper brings the state in line when it offers the action.
  SetGridSourceTreeFactory([](TZnMasterPage& page) { return std::make_unique<TScriptedSourceTree>(page); });
  TDesignForm form;
  session_->Selection().SetPrimary(&form);
  TCustomActionMapper::CreateForSession(TGridActionMapper::StaticClass(), session_)->MapActions();
  EXPECT_TRUE(plugin.PlaceAction().Enabled());
  // The form is a local object, so the selection is cleared before it goes out of scope.
  session_->Selection().SetPrimary(nullptr);
}

TEST_F(GridDesignTest, TheMapperOffersWhatTheSelectedEntityTakes) {
  MakeGrid({"Имя"_cp});
  // Called for its effect: the mapper can only offer the grid's actions once the plug-in exists.
  Plugin();
  // The standard scenario actions as the designer's plug-in registers them.
  TZnAction editText(nullptr);
  editText.SetName("EditTextAction");
  TZnAction createLabel(nullptr);
  createLabel.SetName("CreateLabelAction");
  // The session is given the addresses of local actions, so both are removed again at the end of
  // the test.
  session_->RegisterAction(&editText);
  session_->RegisterAction(&createLabel);
  TDesignForm form;
  TDecorPanel decor;
  TSessionPanelEntity plain;
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TGridActionMapper::StaticClass(), session_);
  struct TCase {
    TCustomScenarioEntity* Selected;
    bool Locked;
    Strings Expected;
  };
  // The form appears twice, unlocked and locked, so only the edit lock can explain the empty
  // second result. The plain panel and the null selection show that nothing is offered by default.
  for (const TCase& c : {TCase{&form, false, {"PlaceGridAction"}}, TCase{&decor, false, {"PlaceGridAction"}},
                         TCase{&Column(0), false, {"ColumnMoveLeft", "ColumnMoveRight", "EditTextAction"}},
                         TCase{grid_, false, {"CreateLabelAction"}}, TCase{&plain, false, {}},
                         TCase{&form, true, {}}, TCase{nullptr, false, {}}}) {
    // Permissions left by the previous case would otherwise add to this one, so each case starts
    // from an empty set.
    session_->ContextActions().Clear();
    session_->SetEditLock(c.Locked);
    session_->Selection().SetPrimary(c.Selected);
    mapper->MapActions();
    EXPECT_EQ(Allowed(), c.Expected) << (c.Selected != nullptr ? c.Selected->ClassType().Name : "none") << c.Locked;
  }
  session_->SetEditLock(false);
  session_->Selection().SetPrimary(nullptr);
  session_->Actions().Remove(&editText);
  session_->Actions().Remove(&createLabel);
}

TEST_F(GridDesignTest, PlacingAGridOffersOnlyListSourcesAndPlacesTheChosenOneFocused) {
  MakeGrid({"Имя"_cp});
  // The fixture's grid is released and its pointer cleared, so the form starts with no children
  // and the counts below concern only the placed grid.
  grid_->Release();
  grid_ = nullptr;
  TScriptedSourceTree* tree = nullptr;
  // The tree is handed over as a unique_ptr, so a raw pointer is kept aside to let the runners
  // drive it.
  SetGridSourceTreeFactory([&](TZnMasterPage& page) {
    auto made = std::make_unique<TScriptedSourceTree>(page);
    tree = made.get();
    return made;
  });
  TGridPlugin& plugin = Plugin();
  TClDataSource single;
  // This flag is what keeps the source out of the wizard's list, although it is registered in the
  // form's directory.
  single.SetIsList(false);
  single.SetDirectoryIndex(2);
  Form().GetDSDirectory()->Register(single);

  // Only a single-object source: the tree is empty and Done stays off; cancelled, nothing.
  session_->SetDesignMode(true);
  session_->Selection().SetPrimary(&Form());
  session_->Selection().ClickPoint = TPoint{37, 52};
  std::vector<std::string> titles;
  // Starts as true, so the later false proves that the runner ran and read the action's state.
  bool doneEnabled = true;
  // The runner takes the place of the user in the dialog: false cancels the placing and true
  // confirms it.
  SetGridWizardRunner([&](TZnMasterDialog& dialog) {
    auto& wizard = dynamic_cast<TGridPlaceDialog&>(dialog);
    titles.push_back(wizard.GetCaption()->Text());
    EXPECT_EQ(wizard.SourcePage().Caption, "Укажите источник данных"_cp);
    EXPECT_EQ(wizard.SourcePage().ImageName, "ds");
    EXPECT_EQ(wizard.Position(), 4);
    // The runner moves to the source page and reports the change itself, then reads the Done state
    // that results.
    wizard.ChangePage(&wizard.SourcePage());
    wizard.PageChanged();
    doneEnabled = wizard.OkAction().Enabled();
    return false;
  });
  EXPECT_EQ(plugin.PlaceGrid(), nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->Shown.empty());
  EXPECT_FALSE(doneEnabled);
  EXPECT_EQ(titles, (Strings{"Размещение сетки"_cp}));
  EXPECT_EQ(Form().GetEntityCount(), 0);

  // With a list source: it alone is offered, chosen enables Done; confirmed, the grid.
  Source().SetDirectoryIndex(1);
  // Two sources are now registered, the single one and the list one, so the exact comparison in
  // the runner checks the filtering.
  Form().GetDSDirectory()->Register(Source());
  SetGridWizardRunner([&](TZnMasterDialog& dialog) {
    auto& wizard = dynamic_cast<TGridPlaceDialog&>(dialog);
    wizard.ChangePage(&wizard.SourcePage());
    wizard.PageChanged();
    EXPECT_EQ(tree->Shown, (std::vector<TCustomDataSource*>{&Source()}));
    // Clearing the choice and making it again shows that Done follows each OnChange in both
    // directions, not just the state when the page opens.
    tree->Choose(nullptr);
    EXPECT_FALSE(wizard.OkAction().Enabled());
    tree->Choose(&Source());
    EXPECT_TRUE(wizard.OkAction().Enabled());
    return true;
  });
  TDGrid* placed = plugin.PlaceGrid();
  ASSERT_NE(placed, nullptr);
  ASSERT_EQ(Form().GetEntityCount(), 1);
  EXPECT_EQ(Form().GetEntity(0), placed);
  EXPECT_EQ(placed->OwnerEntity(), &Form());
  EXPECT_EQ(placed->DataSource(), &Source());
  ASSERT_NE(placed->Grid(), nullptr);
  EXPECT_EQ(placed->Grid()->Parent(), Form().Panel());
  EXPECT_TRUE(placed->Grid()->Visible());
  EXPECT_EQ(placed->GetSession(), session_);
  // The point snaps to the design grid, as every placed entity does.
  EXPECT_EQ(placed->Grid()->Left(), 35);
  EXPECT_EQ(placed->Grid()->Top(), 50);
  Pump();
  Dump(*Form().Panel(), "grid_placed");

  // An owner without a view of its own cannot take the grid: the error goes on and
  // nothing is left behind.
  TSessionPanelEntity bare;
  session_->Selection().SetPrimary(&bare);
  // This runner confirms at once with a valid source, so the failure comes from the owner and not
  // from a missing choice.
  SetGridWizardRunner([&](TZnMasterDialog&) {
    tree->Choose(&Source());
    return true;
  });
  EXPECT_THROW(plugin.PlaceGrid(), std::exception);
  EXPECT_EQ(bare.GetEntityCount(), 0);
  // The single source is local to the test, so it leaves the form's directory before it is
  // destroyed.
  Form().GetDSDirectory()->Unregister(single);
  session_->Selection().SetPrimary(nullptr);
  // The runner captures locals of this test by reference and must not outlive it.
  SetGridWizardRunner(nullptr);
}

TEST_F(GridDesignTest, MovingAColumnStopsAtTheEndsAndMovesChildAndHeaderTogether) {
  MakeGrid({"A", "B", "C"});
  TGridPlugin& plugin = Plugin();
  // The references a and c follow the column objects, not positions: after a move, Column(0) may
  // be another column while a is still A.
  TDGridColumn& a = Column(0);
  session_->Selection().SetPrimary(&a);
  // Run mode: the designer's moves do nothing.
  plugin.MoveColumn(1);
  EXPECT_EQ(ChildOrder(), (Strings{"A", "B", "C"}));
  session_->SetDesignMode(true);
  // The column is selected again after the switch to design mode, and the next line makes sure the
  // selection holds it before any move is judged.
  session_->Selection().SetPrimary(&a);
  ASSERT_EQ(session_->Selection().Item(0), &a);
  TDGridColumn& c = Column(2);
  plugin.MoveColumn(-1);
  EXPECT_EQ(ChildOrder(), (Strings{"A", "B", "C"})) << "the first column stays";
  EXPECT_EQ(HeaderOrder(), (Strings{"A", "B", "C"}));
  plugin.MoveColumn(1);
  EXPECT_EQ(ChildOrder(), (Strings{"B", "A", "C"}));
  EXPECT_EQ(HeaderOrder(), (Strings{"B", "A", "C"}));
  // The column's own index must follow the move: A went from 0 to 1 when B took its place.
  EXPECT_EQ(a.ColumnIndex(), 1);
  plugin.MoveColumn(1);
  EXPECT_EQ(ChildOrder(), (Strings{"B", "C", "A"}));
  EXPECT_EQ(HeaderOrder(), (Strings{"B", "C", "A"}));
  plugin.MoveColumn(1);
  EXPECT_EQ(ChildOrder(), (Strings{"B", "C", "A"})) << "the last column stays";
  // The order is B, C, A here, so C stands at index 1 and one step left makes it first: C, B, A.
  session_->Selection().SetPrimary(&c);
  plugin.MoveColumn(-1);
  EXPECT_EQ(ChildOrder(), (Strings{"C", "B", "A"}));
  EXPECT_EQ(HeaderOrder(), (Strings{"C", "B", "A"}));
  // The actions run the moves.
  plugin.MoveRightAction().SetVisible(true);
  // C is still selected and stands first, so one step right turns C, B, A into B, C, A, the same
  // result MoveColumn(1) would give.
  EXPECT_TRUE(plugin.MoveRightAction().Execute());
  EXPECT_EQ(ChildOrder(), (Strings{"B", "C", "A"}));
  session_->Selection().SetPrimary(nullptr);
  session_->SetDesignMode(false);
}

TEST_F(GridDesignTest, TheGridPageAppliesInOrderAndTheRowHeightBecomesTheDefault) {
  TDGrid& grid = MakeGrid({"Имя"_cp});
  TZnGridCtrl& control = *grid.Grid();
  // The starting height is remembered, so the failed apply can be checked against it without
  // assuming a default.
  const int32_t height = control.RowHeight();
  TGridPropsPanel& page = Page<TGridPropsPanel>(grid, 460, 300);
  EXPECT_EQ(page.Caption, "Настройка сетки"_cp);
  EXPECT_TRUE(page.HeaderCheck().IsChecked());
  EXPECT_TRUE(page.LinesCheck().IsChecked());
  EXPECT_EQ(page.RowHeightEdit().Text().Text(), std::to_string(height));
  EXPECT_FALSE(page.SlaveListCheck().IsChecked());

  // Letters: the conversion error; header and lines are applied, nothing after them.
  std::string expected;
  // The expected message is taken from the conversion itself, so the test doesn't depend on its
  // wording.
  try {
    StrToInt("abc");
  } catch (const std::exception& e) {
    expected = e.what();
  }
  // An empty text here would also match the case where ApplyChanges raised nothing, so it is ruled
  // out first.
  ASSERT_FALSE(expected.empty());
  page.HeaderCheck().SetChecked(0);
  page.LinesCheck().SetChecked(0);
  page.RowHeightEdit().SetTextNoEvent("abc");
  page.SlaveListCheck().SetChecked(1);
  std::string raised;
  try {
    // The fields are applied one after another with no rollback: header and lines are already off
    // when "abc" raises, while the height, the slave list flag and the stored default stay
    // untouched.
    page.ApplyChanges();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, expected);
  EXPECT_FALSE(control.HeaderVisible());
  EXPECT_FALSE(control.DrawLines());
  EXPECT_EQ(control.RowHeight(), height);
  EXPECT_FALSE(grid.DefineSlaveList);
  EXPECT_EQ(TConfigStore(kGridConfigStore).ReadCell(kGridRowHeightValue), nullptr);

  // 24: set, stored as an integer cell, and read by the next new grid.
  page.RowHeightEdit().SetTextNoEvent("24");
  // Only the height text was corrected. The slave list box is still checked from the failed
  // attempt, so this apply now reaches it and sets the flag.
  page.ApplyChanges();
  EXPECT_EQ(control.RowHeight(), 24);
  EXPECT_TRUE(grid.DefineSlaveList);
  {
    TConfigStore store(kGridConfigStore);
    PCell stored = store.ReadCell(kGridRowHeightValue);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(CellGetType(stored), CELL_INT);
    EXPECT_EQ(CellToInt(stored), 24);
  }
  // Built by hand rather than by the fixture. Its height is never set here, so 24 can only come
  // from the stored default.
  auto* next = new TDGrid(&Form());
  next->SetOwnerEntity(&Form());
  next->SetSession(session_);
  next->Realize();
  EXPECT_EQ(next->Grid()->RowHeight(), 24);
  next->Release();
}

TEST_F(GridDesignTest, TheFormsPageEditsTheModesFlagsAndPath) {
  TDGrid& grid = MakeGrid({"Имя"_cp});
  int32_t mode = -1;
  TScriptedOptsPanel* options = nullptr;
  SetGridLoadOptsFactory([&](TZnPropPanelCustom& page, uint8_t m) {
    mode = m;
    auto made = std::make_unique<TScriptedOptsPanel>(page);
    options = made.get();
    return made;
  });
  // All four values differ from those applied at the end, so each later check proves a real
  // change.
  grid.CreateMode = gmmForm;
  grid.ModifyMode = gmmNone;
  grid.DeleteDisabled = true;
  grid.UpdateFormAfterChildClose = true;
  TGridFormsPanel& page = Page<TGridFormsPanel>(grid, 460, 300);
  EXPECT_EQ(page.Caption, "Создание/Модификация"_cp);
  EXPECT_EQ(page.ImageName, "::new::edit");
  EXPECT_EQ(mode, 3);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->Shows, 1);
  // The item order matches the modes: 0 is gmmNone, 1 is gmmInternal and 2 is gmmForm, as the
  // indexes below and the final apply show.
  for (TZnComboBox* combo : {&page.CreateCombo(), &page.ModifyCombo()}) {
    Strings items;
    combo->GetStrings(items);
    EXPECT_EQ(items, (Strings{"Запрещена"_cp, "Внутри сетки"_cp, "Через объектную форму"_cp}));
  }
  EXPECT_EQ(page.CreateCombo().GetItemIndex(), 2);
  EXPECT_EQ(page.ModifyCombo().GetItemIndex(), 0);
  // The box is the inverse of the field: DeleteDisabled is true, so it shows unchecked, and
  // checking it later makes the field false.
  EXPECT_FALSE(page.DeleteCheck().IsChecked());
  EXPECT_TRUE(page.UpdateFormCheck().IsChecked());
  EXPECT_EQ(page.ChosenPath(), nullptr);
  ASSERT_NE(page.PathField().FirstButton(), nullptr);
  EXPECT_EQ(page.PathField().FirstButton()->Image().ImageName(), "view");

  // Without a class of the source the button cannot choose a path.
  std::string raised;
  try {
    page.PathButtonClicked();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, "В источнике данных не назначен класс"_cp);

  // With a class the chooser opens rooted there with its filter.
  Source().SetClassAddr(std::make_unique<TOMTypeAddr>(40));
  uint32_t filter = 0;
  int32_t rootType = 0;
  SetGridEntityDialogRunner([&](TOMSelectEntityDialog& dialog) {
    filter = static_cast<uint32_t>(dialog.Manager().Options);
    // A missing root or one of another address type leaves rootType at 0, so the check for 40
    // covers both the type and the value.
    if (auto* root = dynamic_cast<const TOMTypeAddr*>(dialog.Manager().RootAddr())) rootType = root->IDT;
    return false;
  });
  page.PathButtonClicked();
  EXPECT_EQ(filter, 0x102020u);
  EXPECT_EQ(rootType, 40);
  EXPECT_EQ(page.ChosenPath(), nullptr) << "cancelled";

  page.CreateCombo().SetItemIndex(1);
  page.ModifyCombo().SetItemIndex(2);
  page.DeleteCheck().SetChecked(1);
  page.UpdateFormCheck().SetChecked(0);
  page.ApplyChanges();
  EXPECT_EQ(grid.CreateMode, gmmInternal);
  EXPECT_EQ(grid.ModifyMode, gmmForm);
  EXPECT_FALSE(grid.DeleteDisabled);
  EXPECT_FALSE(grid.UpdateFormAfterChildClose);
  // The chooser was cancelled, so applying leaves the path null even though the modify mode is now
  // the form.
  EXPECT_EQ(grid.ModifyPath(), nullptr);
  // The hooks hold references to this test's locals, so both are cleared before it ends.
  SetGridEntityDialogRunner(nullptr);
  SetGridLoadOptsFactory(nullptr);
}

}  // namespace
}  // namespace zn::testing
