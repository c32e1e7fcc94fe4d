// The function help over a context whose unit manager holds three units, added out of
// name order: "SYS" (NOW without parameters, MERGE), "DB" (PAGE with the parameters a and
// b, LOCK) and "ARR" (without functions).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/lists/ZnTree.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "script/FuncDecl.h"
#include "script/editor/ScriptEditor.h"

namespace zn::testing {
namespace {

using namespace std::string_literals;

// Counts how often the panel's signal fires, so a test can tell one call from two; the arguments
// are ignored.
struct TCounter : TObject {
  void Fired(TObject*, intptr_t) { ++Count; }
  int Count = 0;
};

class THelpDecl : public TFunctionDecl {
 public:
  // The tests only read the declarations and never run a function, so a null result does here.
  TValue* Execute(TContext&, TParams&) override { return nullptr; }
};

struct TFunc {
  const char* Name;
  std::string Description;
  std::vector<std::string> Params;
};

class THelpUnit : public TFuncUnitCustom {
 public:
  THelpUnit(std::string_view name, std::vector<TFunc> funcs) : TFuncUnitCustom(name), funcs_(std::move(funcs)) {}

 protected:
  // Builds new declarations from funcs_ on each call and gives up their ownership to
  // RegisterFunction. funcs_ is only read, so a second call would register the same set.
  void RegisterFunctions(TContext& context) override {
    for (const TFunc& f : funcs_) {
      auto decl = std::make_unique<THelpDecl>();
      decl->SetDecl(f.Name, f.Description, {});
      // As given: the help shows the names as the unit wrote them.
      for (const std::string& p : f.Params) decl->AddParam(p);
      RegisterFunction(context, std::move(decl));
    }
  }

 private:
  std::vector<TFunc> funcs_;
};

class FuncHelpPanelTest : public PanelTest {
 protected:
  // Fills the context but does not hand it to the panel: each test calls SetContext and then
  // Reload itself. Within a unit the functions are out of name order too (NOW before MERGE, PAGE
  // before LOCK), so a tree that kept the order of registration would not pass for a sorted one.
  void SetUp() override {
    PanelTest::SetUp();
    auto units = std::make_unique<TFuncUnitMan>();
    units->Add(std::make_unique<THelpUnit>(
        "SYS", std::vector<TFunc>{{"NOW", "Текущее время"_cp, {}}, {"MERGE", "Слияние"_cp, {"x"}}}));
    units->Add(std::make_unique<THelpUnit>(
        "DB", std::vector<TFunc>{{"PAGE", "Страница списка"_cp, {"a", "b"}}, {"LOCK", "Блокировка"_cp, {}}}));
    units->Add(std::make_unique<THelpUnit>("ARR", std::vector<TFunc>{}));
    SetUnitManager(context_, std::move(units));
    panel_ = Make<TFuncHelpPanel>(TRect{0, 0, 300, 200});
    panel_->Signal().Connect(SignalMethod<&TCounter::Fired>(&fired_));
  }
  // The panel goes first, while the window of the base fixture still exists. context_ and fired_
  // are members destroyed with the fixture after this, so both are still alive when the panel is
  // deleted.
  void TearDown() override {
    delete panel_;
    PanelTest::TearDown();
  }

  // "text | value 1 | value 2" per item in pre-order, indented by two spaces per level.
  std::vector<std::string> Outline() {
    std::vector<std::string> rows;
    for (TZnCustomTreeItem* item : panel_->FuncTree().GetAllItems()) {
      // The cast to a reference throws on an item of another class, so such an item fails the test
      // instead of being skipped. The variable does not get in the way of std::string below: the
      // lookup of a name before "::" ignores variables.
      auto& std = dynamic_cast<TZnTreeItem&>(*item);
      std::string row(static_cast<size_t>(item->GetLevel()) * 2, ' ');
      row += std.GetText().Text();
      // Starts at 1, as the item's own text is already in the row. A unit has no further values
      // and gives just its name, such as "ARR".
      for (int32_t v = 1; v < std.GetValueCount(); ++v) row += " | " + std.GetValue(v).GetText().Text();
      rows.push_back(row);
    }
    return rows;
  }
  // The first item with this text, or null. Collapsed branches are searched as well, and the texts
  // of the test units are all different, so the text alone is enough. Callers use the result
  // unchecked, so the name has to be in the tree by then, which takes a Reload.
  TZnTreeItem* Item(const std::string& text) {
    for (TZnCustomTreeItem* item : panel_->FuncTree().GetAllItems())
      if (dynamic_cast<TZnTreeItem&>(*item).GetText().Text() == text) return dynamic_cast<TZnTreeItem*>(item);
    return nullptr;
  }

  TContext context_{nullptr};
  TFuncHelpPanel* panel_ = nullptr;
  TCounter fired_;
};

TEST_F(FuncHelpPanelTest, UnitsByNameEachWithItsFunctionsTemplatesAndDescriptions) {
  panel_->SetContext(&context_);
  panel_->Reload();
  EXPECT_EQ(panel_->Caption, "Доступные функции языка"_cp);
  EXPECT_EQ(panel_->ImageName, "res>help");
  TZnTree& tree = panel_->FuncTree();
  ASSERT_EQ(tree.GetColumnCount(), 1);
  EXPECT_EQ(tree.GetColumn(0).Text().Text(), "Модуль::Функция"_cp);
  EXPECT_EQ(tree.GetColumn(0).Width(), 300);
  EXPECT_TRUE(tree.RowSelect());
  EXPECT_TRUE(tree.StripedRows());
  // Both levels are sorted by name, though the units were added as SYS, DB, ARR. A unit without
  // functions still gets its row.
  EXPECT_EQ(Outline(), (std::vector<std::string>{
                           "ARR",
                           "DB",
                           "  LOCK | DB::LOCK(  ) | "s + "Блокировка"_cp,
                           "  PAGE | DB::PAGE( a, b ) | "s + "Страница списка"_cp,
                           "SYS",
                           "  MERGE | SYS::MERGE( x ) | "s + "Слияние"_cp,
                           "  NOW | SYS::NOW(  ) | "s + "Текущее время"_cp,
                       }));
  // The tree's column widths are what a stored form keeps for the panel.
  EXPECT_EQ(panel_->ExtraControls(), (std::vector<TControl*>{&tree}));
  EXPECT_FALSE(panel_->InsertAction().Enabled());

  // A reload starts again from the context: nothing is listed twice.
  panel_->Reload();
  // Three units and four functions; a reload that kept the old items would give 14.
  EXPECT_EQ(tree.GetAllItems().size(), 7u);
}

TEST_F(FuncHelpPanelTest, LocateSelectsTheFirstMatchAndOpensItsUnit) {
  panel_->SetContext(&context_);
  panel_->Reload();
  TZnTree& tree = panel_->FuncTree();
  // With every item closed beforehand, an open "DB" further down can only be the work of Locate.
  for (TZnCustomTreeItem* item : tree.GetAllItems()) EXPECT_FALSE(item->Expanded());

  // As the text panel asks for the word at the caret: "*" and the word.
  panel_->Locate("*GE");
  // PAGE and MERGE both end in "GE". From the top the tree reads ARR, DB, LOCK, PAGE, SYS, MERGE,
  // NOW, so PAGE is met first, although MERGE was registered before it.
  TZnTreeItem* page = Item("PAGE");
  ASSERT_EQ(tree.GetSelected(), page);
  EXPECT_EQ(tree.FocusedItem(), page);
  EXPECT_TRUE(Item("DB")->Expanded());
  EXPECT_FALSE(Item("SYS")->Expanded());
  EXPECT_EQ(panel_->DescriptionMemo().Text().Text(), "DB::PAGE( a, b )\r\n\r\n"s + "Страница списка"_cp);
  EXPECT_TRUE(panel_->InsertAction().Enabled());
  EXPECT_EQ(panel_->GetCallText(), "DB::PAGE( a, b )");

  // The next match after it is not looked for: a new search starts at the top.
  panel_->Locate("*GE");
  // A search that went on from the selection would have landed on MERGE.
  EXPECT_EQ(tree.GetSelected(), page);
  panel_->Locate("*nothing*");
  // A search without a match drops the old selection, and the description, the action and the call
  // text go with it instead of staying at PAGE.
  EXPECT_EQ(tree.GetSelected(), nullptr);
  EXPECT_EQ(panel_->DescriptionMemo().Text().Text(), "");
  EXPECT_FALSE(panel_->InsertAction().Enabled());
  EXPECT_EQ(panel_->GetCallText(), "");
}

TEST_F(FuncHelpPanelTest, OnlyAFunctionItemEnablesTheInsertActionWhichFiresTheSignal) {
  panel_->SetContext(&context_);
  panel_->Reload();
  TZnTree& tree = panel_->FuncTree();
  tree.SetSelected(Item("SYS"));
  EXPECT_EQ(panel_->DescriptionMemo().Text().Text(), "");
  EXPECT_FALSE(panel_->InsertAction().Enabled());
  EXPECT_EQ(panel_->GetCallText(), "");
  // A disabled action refuses to run: it returns false and the signal stays silent.
  EXPECT_FALSE(panel_->InsertAction().Execute());
  EXPECT_EQ(fired_.Count, 0);

  // NOW lies under a closed unit after the reload; its row has to show for the click at its
  // rectangle below.
  Item("SYS")->SetExpanded(true);
  tree.SetSelected(Item("NOW"));
  EXPECT_EQ(panel_->DescriptionMemo().Text().Text(), "SYS::NOW(  )\r\n\r\n"s + "Текущее время"_cp);
  ASSERT_TRUE(panel_->InsertAction().Enabled());
  EXPECT_TRUE(panel_->InsertAction().Execute());
  EXPECT_EQ(fired_.Count, 1);
  EXPECT_EQ(panel_->GetCallText(), "SYS::NOW(  )");

  // Enter and a double click in the tree run it too; so does its context menu's entry.
  tree.SetFocus();
  Backend().QueueKey(VK_RETURN);
  Pump();
  EXPECT_EQ(fired_.Count, 2);
  const TRect row = tree.GetItemRect(Item("NOW"));
  const TPoint at = ScreenOf(tree.ClientPanel(), row.Left + 60, (row.Top + row.Bottom) / 2);
  Backend().Advance(1000);
  // The same point twice with no time passed in between makes a double click. It fires once as a
  // whole, taking the count from 2 to 3, not to 4.
  Backend().QueueClick(at);
  Backend().QueueClick(at);
  Pump();
  EXPECT_EQ(fired_.Count, 3);
  // Only the presence of the menu entry is checked, looked up by its caption; it is not run.
  EXPECT_NE(tree.GetActionList().FindByCaption("Вставить название функции"_cp), nullptr);
  Dump(Root(), "func_help_panel");
}

TEST_F(FuncHelpPanelTest, AContextWithoutUnitsGivesAnEmptyTreeAndNoInsert) {
  TContext bare(nullptr);
  // The cast gives both elements the type TContext*; a bare nullptr beside &bare would leave the
  // list without a common type to deduce.
  for (TContext* context : {static_cast<TContext*>(nullptr), &bare}) {
    // Each pass first loads the full context, so the empty tree afterwards proves that Reload
    // removed the old items and did not merely add none.
    panel_->SetContext(&context_);
    panel_->Reload();
    ASSERT_GT(panel_->FuncTree().GetAllItems().size(), 0u);
    panel_->SetContext(context);
    panel_->Reload();
    EXPECT_TRUE(panel_->FuncTree().GetAllItems().empty());
    EXPECT_FALSE(panel_->InsertAction().Enabled());
    EXPECT_EQ(panel_->GetCallText(), "");
    panel_->Locate("*");
    // "*" would match any item, so a null selection here comes from the empty tree.
    EXPECT_EQ(panel_->FuncTree().GetSelected(), nullptr);
  }
}

TEST(FuncCallTemplateTest, JoinsTheParameterNames) {
  EXPECT_EQ(FuncCallTemplate("DB", "PAGE", {"A", "B", "C"}), "DB::PAGE( A, B, C )");
  EXPECT_EQ(FuncCallTemplate("DB", "PAGE", {"A"}), "DB::PAGE( A )");
  // The spaces inside the brackets belong to the template and not to the names, so without
  // parameters both remain.
  EXPECT_EQ(FuncCallTemplate("SYS", "NOW", {}), "SYS::NOW(  )");
}

}  // namespace
}  // namespace zn::testing
