// The desk calculator: the float formula's operators and failures, the dialog with its
// deferred paste into the control focused afterwards, and the plug-in's action; and the
// script calculator data part over the data parts' stand-in client source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Application.h"
#include "controls/platform/Messages.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "script/editor/ScriptEditor.h"
#include "shell/core/SC_ToolBars.h"
#include "session/datasource/SC_DSColumns.h"
#include "shell/plugins/DP_CalcExtPart.h"
#include "shell/plugins/DP_Calculator.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

// Runs one formula object through the whole table, so a failed expression must not disturb the
// ones after it. Anything that can't be parsed or calculated is expected as an empty text, not as
// an exception or an error string.
TEST(FloatFormulaTest, ExpressionsGiveTheirValueOrAnEmptyText) {
  struct TCase {
    const char* Expression;
    const char* Result;
  };
  // The format settings are shared by the whole process, so the copy is put back at the end. The
  // comma has to be set first, because both the input "2^0,5" and the result "3,5" are written
  // with it.
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  TFloatFormula formula;
  // The percent forms work on the left operand: "200+%10" adds 10% of 200, which is 20, and gives
  // 220, while "50%10" is 10% of 50. "10-4-3" is 3 only when grouped from the left, and "2*3^2" is
  // 18 only when the power binds tighter than the product. "0^2" is expected empty too, although
  // its mathematical value is 0.
  for (const TCase& c : {TCase{"2+3*4", "14"}, TCase{"(2+3)*4", "20"}, TCase{"200+%10", "220"},
                         TCase{"200-%10", "180"}, TCase{"50%10", "5"}, TCase{"2^10", "1024"},
                         TCase{"2^0,5", "1,4142135623731"}, TCase{"10-4-3", "3"}, TCase{"2*3^2", "18"},
                         TCase{" 7 / 2 ", "3,5"}, TCase{"1/0", ""}, TCase{"(", ""}, TCase{"2 x", ""},
                         TCase{"0^2", ""}, TCase{"(-8)^0,5", ""}, TCase{"", ""}, TCase{"1+", ""}, TCase{"2+3*4/", ""}, TCase{"14/", ""}}) {
    SCOPED_TRACE(c.Expression);
    EXPECT_EQ(CalcExpressionText(formula, c.Expression), c.Result);
  }
  // A failed text leaves the formula usable.
  EXPECT_EQ(CalcExpressionText(formula, "6*7"), "42");
  FormatSettings() = saved;
}

// Finds the dialogs by their dynamic type among all live panels, so a test can tell that a dialog
// is really gone without touching a pointer that may already dangle.
int32_t LiveCalcDialogs() {
  int32_t n = 0;
  for (TZnCustomPanel* p : LivePanels())
    if (dynamic_cast<TZnCalcDialog*>(p) != nullptr) ++n;
  return n;
}

class CalcTest : public DataPartTest {
 protected:
  void SetUp() override {
    DataPartTest::SetUp();
    Application().SetMainForm(&Desktop());
    // plugin_ owns the object and calc_ only views the same one under its own type. If the cast
    // gives null, the fatal assertion in SetUp makes googletest skip the test body, so the tests
    // use calc_ unchecked.
    plugin_ = TCoreCustomPlugin::CreateForApp(TCalcPlugin::StaticClass(), *app_);
    calc_ = dynamic_cast<TCalcPlugin*>(plugin_.get());
    ASSERT_NE(calc_, nullptr);
  }
  void TearDown() override {
    // The plug-in was created on *app_, so it goes before the base fixture is torn down. From here
    // on calc_ dangles.
    plugin_.reset();
    DataPartTest::TearDown();
  }

  std::unique_ptr<TCoreCustomPlugin> plugin_;
  TCalcPlugin* calc_ = nullptr;
};

TEST_F(CalcTest, ThePluginsActionJoinsTheApplicationAndTheSessionsToolBars) {
  EXPECT_EQ(calc_->Caption, "Калькулятор"_cp);
  EXPECT_EQ(calc_->Description, "Калькулятор"_cp);
  EXPECT_EQ(calc_->ImageName, "calc");
  EXPECT_EQ(calc_->Category, "Системные"_cp);
  TZnAction& action = calc_->CalcAction();
  EXPECT_EQ(action.Caption(), "Калькулятор"_cp);
  EXPECT_EQ(action.Hint(), "Калькулятор"_cp);
  EXPECT_EQ(action.ImageName(), "calc");
  EXPECT_EQ(action.GetShortCut(), ShortCut('C', kCtrlBit | kAltBit));
  // Compares addresses: the list must hold exactly one action, and it must be the plug-in's own
  // object, not an equal copy.
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&action}));

  TRecordingSession& session = NewSession();
  // Counted before the session start is announced, so the check measures the one added tool
  // whatever the tool bars held already.
  const int32_t tools = session.ToolbarManager().Tools().Count();
  calc_->SessionStarted();
  EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + 1);
}

TEST_F(CalcTest, TheDialogShowsTheValueAndPastesItIntoTheEditFocusedAfterwards) {
  auto* form = MakeForm<TZnSimpleForm>(TRect{0, 0, 400, 200});
  auto* target = new TZnEdit(form);
  target->SetBounds(10, 10, 200, 24);
  target->SetParent(form);
  form->Show();
  // The edit has the focus before the calculator opens; it is the control the value should land in
  // once the dialog has gone.
  target->SetFocus();
  Pump();

  TZnCalcDialog* d = calc_->ShowCalculator();
  Pump();
  EXPECT_FALSE(d->IsModal());
  EXPECT_EQ(d->Owner(), calc_);
  EXPECT_EQ(d->GetCaption()->Text(), "Калькулятор"_cp);
  EXPECT_EQ(d->GetIcon()->ImageName(), "calc");
  EXPECT_EQ(d->Buttons(), dbOk);
  EXPECT_EQ(d->OkAction().Caption(), "Вставить (Ctrl+Enter)"_cp);
  EXPECT_EQ(d->OkAction().ImageName(), "down2");
  EXPECT_EQ(d->OperationsLabel().Text().Text(), "() +  -  *  /  ^  %  +%  -%");
  EXPECT_EQ(d->ActiveControl(), &d->ExpressionEdit());

  d->ExpressionEdit().SetFocus();
  Pump();
  // Queued text reaches the control only when the messages are pumped, so each input is followed
  // by Pump before the result is read.
  Backend().QueueText("2+3*4");
  Pump();
  EXPECT_EQ(d->ResultEdit().Text().Text(), "14");
  // The trailing minus makes the expression incomplete, so the old 14 must disappear and not stay
  // as a stale result. The next digit completes "2+3*4-6", which is 14 - 6 = 8.
  Backend().QueueText("-");
  Pump();
  EXPECT_EQ(d->ExpressionEdit().Text().Text(), "2+3*4-");
  EXPECT_EQ(d->ResultEdit().Text().Text(), "");
  Backend().QueueText("6");
  Pump();
  EXPECT_EQ(d->ResultEdit().Text().Text(), "8");
  Pump();
  Pump();
  Dump(Desktop(), "calculator");

  // The clipboard is filled within Execute itself, but the closing of the dialog and the paste are
  // checked only after the next Pump, because the paste is deferred until the focus has moved.
  d->OkAction().Execute();
  EXPECT_EQ(GetClipboardText(), "8");
  Pump();
  EXPECT_EQ(LiveCalcDialogs(), 0);
  EXPECT_EQ(target->Text().Text(), "8");
  delete form;
}

// --- The script calculator part ---

class CalcExtPartTest : public DataPartTest {
 protected:
  void SetUp() override {
    DataPartTest::SetUp();
    // The lookup by class name in the first test below relies on this registration.
    RegisterDPCalcExt();
  }
};

TEST_F(CalcExtPartTest, ThePartDescribesItselfAndNeverEdits) {
  EXPECT_EQ(&FindDataPartClass("TDPCalcExt"), &TDPCalcExt::StaticClass());
  TDPCalcExt part;
  EXPECT_EQ(part.GetKindCaption(), "Расширенный вычислитель"_cp);
  EXPECT_EQ(part.GetCaption(), "Расширенный вычислитель"_cp);
  EXPECT_EQ(part.GetKindDescription(), "Позволяет вычислять значение с помощью скриптов"_cp);
  EXPECT_EQ(part.GetPropPanelClass(), &TDPCalcExtPropPanel::StaticClass());
  EXPECT_FALSE(part.GetCanEdit());
  EXPECT_FALSE(part.CanEditNow());
  // Without a data source the value is empty and nothing fails.
  ASSERT_NE(part.GetValue(), nullptr);
  EXPECT_NE(part.GetValue()->AsAtomNode(), nullptr);
  EXPECT_EQ(part.GetText(), "");
  EXPECT_EQ(part.SelectionContext(), nullptr);
}

// Only the pair CR LF is dropped; a lone CR or LF stays. The limit applies to the text after the
// dropping: "x", a line break and 99 letters are 102 characters raw but 100 afterwards, so nothing
// is cut. A text of 120 becomes 97 characters plus "...", again 100.
TEST_F(CalcExtPartTest, BindingTextDropsLineBreaksAndCutsAtOneHundred) {
  TDPCalcExt part;
  struct TCase {
    std::string Script;
    std::string Binding;
  };
  const std::string long120(120, 'a');
  for (const TCase& c : {TCase{"a := 1;\r\nb := 2", "a := 1;b := 2"}, TCase{std::string(100, 'b'), std::string(100, 'b')},
                         TCase{long120, std::string(97, 'a') + "..."},
                         TCase{"x\r\n" + std::string(99, 'c'), "x" + std::string(99, 'c')},
                         TCase{"a\rb\nc", "a\rb\nc"}, TCase{"", ""}}) {
    part.SetScript(c.Script);
    EXPECT_EQ(part.GetBindingText(), c.Binding) << c.Script;
  }
}

TEST_F(CalcExtPartTest, TheScriptIsStoredOnlyWhenSetAndReadBack) {
  TDPCalcExt part;
  part.Name = "calc";
  // A part without a script must write no "Script" entry at all, rather than an empty one.
  std::unique_ptr<TObjMaker> empty = TObjMaker::CreateNew();
  part.SaveToMaker(*empty);
  EXPECT_EQ(TComponentSaver::FindValue(*empty, "Script"), nullptr);

  part.SetScript("USE DB; 1");
  TCellPtr cell(SaveDataPart(part));
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateOn(cell.get(), false);
  ASSERT_NE(TComponentSaver::FindValue(*tree, "Script"), nullptr);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "Script")), "USE DB; 1");
  TDPCalcExt copy;
  LoadDataPart(copy, cell.get());
  EXPECT_EQ(copy.Script(), "USE DB; 1");
  EXPECT_EQ(copy.Name, "calc");
}

TEST_F(CalcExtPartTest, TheScriptTravelsInTheSourcesSelectionColumn) {
  TDPCalcExt part;
  part.SetScript("1 + 1");
  TClDataSource& source = Source();
  part.SetDataSource(&source);
  TAttrSelectionContext* column = part.SelectionContext();
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->Script(), "1 + 1");
  EXPECT_EQ(column->Source(), &source);
  // Cleared by hand so that the flag shows the effect of the next call alone: setting the same
  // text must leave it false, and a different text must raise it.
  column->Changed = false;
  part.SetScript("1 + 1");
  EXPECT_FALSE(column->Changed);
  part.SetScript("2 + 2");
  EXPECT_TRUE(column->Changed);
  EXPECT_EQ(column->Script(), "2 + 2");

  // The source's new data is a change of the part's value.
  int32_t changes = 0;
  // The handler captures the local counter by reference. The part is declared earlier and so
  // outlives the counter, which is why the handler is removed at the end of the test.
  part.OnChanged = [&](TCustomDataPart*) { ++changes; };
  source.Requery(false);
  Pump();
  EXPECT_GT(changes, 0);
  // A row without a value for the column: empty.
  EXPECT_EQ(part.GetText(), "");

  part.SetDataSource(nullptr);
  EXPECT_EQ(part.SelectionContext(), nullptr);
  part.OnChanged = nullptr;
}

TEST_F(CalcExtPartTest, ThePageEditsTheScriptAsTheMainFileOfAFreshStore) {
  TDPCalcExt part;
  part.SetScript("a := 1");
  auto* panel = new TDPCalcExtPropPanel();
  panel->SetBounds(0, 0, 600, 400);
  panel->SetParent(&Desktop());
  panel->SetDataPart(&part);
  panel->LoadControls();
  ASSERT_NE(panel->ScriptContext(), nullptr);
  EXPECT_FALSE(panel->EditCheck().Visible());
  TScriptEditor& editor = panel->Editor();
  TScriptTextPanel* page = editor.FindPage("local:\\main.znl");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetText(), "a := 1");
  EXPECT_EQ(page->Context(), panel->ScriptContext());

  // Changes the page's text only; the part gets the new script through ApplyChanges.
  page->SetText("b := 2");
  panel->ApplyChanges();
  EXPECT_EQ(part.Script(), "b := 2");
  // The panel was given a pointer to the local part, so it is deleted while the part still exists.
  delete panel;
}

}  // namespace
}  // namespace zn::testing
