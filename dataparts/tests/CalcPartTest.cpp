// The calculator part and its client value formula over the source's current row and
// over rows by index (as a grid column reads them), its stored formula, its page with and
// without the designer's formula panel, and the list-value kind.
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "dataparts/tests/PartsFixture.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn::test {
namespace {

using zn::test::ErrorOf;
using zn::test::ErrorOfClass;

// Checked at compile time: the stored formula and its items extend the client value classes, so
// code written for the base classes also works on what a data part holds.
static_assert(std::is_base_of_v<TDataValueFormula, TClientValueFormula>);
static_assert(std::is_base_of_v<TDataFormulaItem, TClientValueItem>);

class CalcPartTest : public PartsTest {
 protected:
  // The row settings are made before the part is bound, and the formula is set once it has a
  // source, so that its operands get their columns there. Bound takes over the part, and the
  // caller holds only a reference. The row number matters when current is false.
  TDPCalc& Calc(std::string_view text, bool current = true, int32_t row = 0) {
    auto part = std::make_unique<TDPCalc>();
    part->SetUseCurrent(current);
    part->SetElement(row);
    TDPCalc& calc = Bound(std::move(part));
    calc.SetFormulaText(text);
    Sync();
    return calc;
  }
  void StoreN(uint32_t ido, double n) { Store(ido, *thingT_, *numberAttr_, *TAtomFloat::CreateValue(n)); }
  // The columns in the source's list.
  int32_t Columns() const {
    // The list can have empty slots, so its Count is not the number of columns. Only filled slots
    // are counted, and a column that leaves lowers the result by one.
    int32_t count = 0;
    for (int32_t slot = 0; slot < source_->Columns().Count(); ++slot)
      if (source_->Columns().GetItem(slot) != nullptr) ++count;
    return count;
  }
  // The named entries of the item at the route (from the root: 2 children, then 1 left
  // or 2 right) of the part's stored formula hold the key.
  static bool HasEntry(TCustomDataPart& part, std::vector<int32_t> route, const char* key) {
    // The part is saved anew on each call, so the answer reflects the formula as it is at that
    // moment.
    TCellPtr stored(SaveDataPart(part));
    std::unique_ptr<TObjMaker> tree = TObjMaker::CreateOn<TObjMaker>(stored.get(), false);
    PCell block = TComponentSaver::FindValue(*tree, "Formula");
    if (block == nullptr) return false;
    std::unique_ptr<TObjMaker> items = TObjMaker::CreateOn<TObjMaker>(block, false);
    // One turn per level: route {1, 2} enters the children and takes the left one, then enters
    // that item's children and takes the right one. An empty route stays at the root.
    for (int32_t step : route) items->EnterRoute({2, step}, false);
    items->Enter(1);
    return TComponentSaver::FindValue(*items, key) != nullptr;
  }

  // The id of the second object. It stays 0 except in the test that creates one.
  uint32_t second_ = 0;
};

TEST_F(CalcPartTest, TheFormulaComputesOverTheCurrentRowAndTheSourcesVariable) {
  StoreN(thing_, 3);
  TDPCalc& calc = Calc("%{N}*2+${k}");
  // 3*2+1: the variable k is 1 here.
  EXPECT_EQ(Number(calc), 7);
  EXPECT_EQ(calc.GetText(), calc.GetAtomValue()->GetDisplayText());
  // The binding text is the formula as typed, while GetText gives the computed value as text.
  EXPECT_EQ(calc.GetBindingText(), "%{N}*2+${k}");
  ASSERT_NE(calc.ValueClass(), nullptr);
  EXPECT_TRUE(calc.ValueClass()->InheritsFrom(TAtomFloat::StaticClass()));
  // The variable is read at each evaluation.
  SetK(2);
  EXPECT_EQ(Number(calc), 8);
  // The attribute with the next selection.
  StoreN(thing_, 10);
  // A stored attribute reaches the formula only through the source's rows, so it takes a new
  // selection: 10*2+2 gives 22. The variable needed none.
  source_->Requery(false);
  EXPECT_EQ(Number(calc), 22);
}

TEST_F(CalcPartTest, ReadByRowIndexEachRowComputesItsOwnValue) {
  // The second object makes a second row; without it, row 1 would have nothing to read.
  Modify([&] { second_ = Create(*thingT_); });
  StoreN(thing_, 3);
  StoreN(second_, 5);
  // The rows as a grid column reads them: by index, not following the current object.
  // Active, as the parts of a grid's columns are: the server sends every row's values.
  TDPCalc& row0 = Calc("%{N}*2+${k}", false, 0);
  TDPCalc& row1 = Calc("%{N}*2+${k}", false, 1);
  TDPAttr& n0 = Part(Addr(*numberAttr_));
  TDPAttr& n1 = Part(Addr(*numberAttr_));
  for (TCustomDataPart* part : {static_cast<TCustomDataPart*>(&row0), static_cast<TCustomDataPart*>(&row1),
                                static_cast<TCustomDataPart*>(&n0), static_cast<TCustomDataPart*>(&n1)}) {
    part->SetUseCurrent(false);
    part->SetActive(true);
  }
  // Only the second N part is moved, so n0 and n1 read the same rows as row0 and row1.
  n1.SetElement(1);
  Sync();
  ASSERT_EQ(source_->Selection().RowCount(), 2);
  // Compared as a set because the order of the two rows is not fixed: N of 3 gives 7 and N of 5
  // gives 11, in either row.
  EXPECT_EQ((std::set<double>{Number(row0), Number(row1)}), (std::set<double>{7, 11}));
  // The set above would still match if the two calculators had swapped rows. Comparing each one
  // with an N read at the same index rules that out.
  EXPECT_EQ(Number(row0), Number(n0) * 2 + 1) << "row 0 over its own N";
  EXPECT_EQ(Number(row1), Number(n1) * 2 + 1) << "row 1 over its own N";
}

TEST_F(CalcPartTest, AnAttributeOperandOwnsAColumnWithTheActiveFlagAndItsFunctional) {
  // The number after the bar is the operand's functional and ends up in OutFunc; an operand
  // without a bar has 0.
  TDPCalc& calc = Calc("%{N|2}=%{Имя}"_cp);
  TClientValueFormula& formula = calc.Formula();
  ASSERT_NE(formula.Root, nullptr);
  auto* left = dynamic_cast<TClientValueItem*>(formula.Root->Left.get());
  auto* right = dynamic_cast<TClientValueItem*>(formula.Root->Right.get());
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(left->Context, nullptr);
  ASSERT_NE(right->Context, nullptr);
  EXPECT_EQ(left->Context->OutFunc(), 2);
  EXPECT_EQ(right->Context->OutFunc(), 0);
  EXPECT_EQ(left->Context->AttrAddr()->IDA, numberAttr_->IDA);
  // The column holds its own address object, so neither the column nor the formula item depends on
  // how long the other's lives.
  EXPECT_NE(left->Context->AttrAddr(), dynamic_cast<TOMAttrAddr*>(left->Addr.get())) << "a copy";
  EXPECT_EQ(left->Context->Source(), source_);
  EXPECT_EQ(left->Context->Kind(), 0);
  // The flag is passed on to the columns that already exist: the Kind of both goes from 0 to 1.
  calc.SetActive(true);
  EXPECT_EQ(left->Context->Kind(), 1);
  EXPECT_EQ(right->Context->Kind(), 1);
  // A new formula brings new columns that keep the flag; the old ones left the source.
  EXPECT_TRUE(HasEntry(calc, {1}, "OutFunc"));
  // A functional of 0 is not written, so a missing entry has to be read back as 0.
  EXPECT_FALSE(HasEntry(calc, {2}, "OutFunc"));
  const int32_t before = Columns();
  // Replaces the whole item tree. The pointers left and right belong to the old one and must not
  // be used from here on; the formula object itself stays.
  calc.SetFormulaText("%{N}");
  auto* only = dynamic_cast<TClientValueItem*>(formula.Root.get());
  ASSERT_NE(only, nullptr);
  ASSERT_NE(only->Context, nullptr);
  EXPECT_EQ(only->Context->Kind(), 1);
  // Two columns left and one came.
  EXPECT_EQ(Columns(), before - 1);
  // Without a source the column is in no list.
  calc.SetDataSource(nullptr);
  EXPECT_EQ(only->Context->Source(), nullptr);
  // The last operand's column has left the list as well, though the operand still holds it.
  EXPECT_EQ(Columns(), before - 2);
}

TEST_F(CalcPartTest, ThePartIsNeverEditableAndWorksWithoutAForm) {
  TComponent owner(nullptr);
  // No source, form or fixture binding: the formula is a constant, so it can be computed without
  // any row.
  auto* calc = new TDPCalc(&owner);
  int32_t applied = 0;
  calc->OnApplied = [&](TCustomDataPart*) { ++applied; };
  calc->SetFormulaText("\"Итого\""_cp);
  // The event fires once for an accepted text. It is still 1 after the three rejected texts below,
  // so a failed compile does not announce a change.
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(calc->GetText(), "Итого"_cp);
  EXPECT_EQ(calc->ValueClass(), &TAtomString::StaticClass());
  // Even the mode that keeps editing on cannot make the part editable, as a computed value has
  // nowhere to be written.
  for (TDPEditMode mode : {dpemAuto, dpemAlwaysOn}) {
    calc->SetEditMode(mode);
    EXPECT_FALSE(calc->GetCanEdit());
    EXPECT_FALSE(calc->CanEditNow());
  }
  // A text that does not compile raises and keeps the formula in force.
  for (const char* bad : {"(1+2", "%{N", "1+(2"}) {
    SCOPED_TRACE(bad);
    // The helper returns "<no error>" when nothing was thrown, so a different result means that
    // the exception came.
    EXPECT_NE(ErrorOfClass<Exception>([&] { calc->SetFormulaText(bad); }), "<no error>");
    EXPECT_EQ(calc->GetBindingText(), "\"Итого\""_cp);
    EXPECT_EQ(calc->GetText(), "Итого"_cp);
  }
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(calc->GetKindCaption(), "Вычислитель"_cp);
  EXPECT_EQ(calc->GetKindDescription(), "Производит простые вычислительные операции над данными для отображения"_cp);
  EXPECT_EQ(calc->GetPropPanelClass(), &TDPCalcPropPanel::StaticClass());
}

TEST_F(CalcPartTest, TheFormulaIsStoredAsItsItemTreeAndReadBack) {
  StoreN(thing_, 3);
  TDPCalc& calc = Calc("(%{N}+${k})*2");
  struct TCase {
    std::vector<int32_t> Route;
    const char* Key;
    bool Present;
  };
  // The root is the product, {1} the bracketed sum, {1, 1} the attribute, {1, 2} the variable and
  // {2} the constant 2. Operands carry an address or a value and no operation.
  const TCase cases[] = {
      {{}, "AType", true},         {{}, "InBrackets", true}, {{}, "Operation", true},
      {{1}, "Operation", true},    {{1, 1}, "Addr", true},   {{1, 1}, "OutFunc", false},
      {{1, 1}, "Operation", false}, {{1, 2}, "Addr", true},  {{2}, "Value", true},
      {{2}, "Addr", false},
  };
  for (const TCase& c : cases) {
    // The trace shows the depth of the route, not the route itself.
    SCOPED_TRACE(std::string(c.Key) + " at " + std::to_string(c.Route.size()));
    EXPECT_EQ(HasEntry(calc, c.Route, c.Key), c.Present);
  }

  std::unique_ptr<TCustomDataPart> loaded = CreateDataPartOfClass("TDPCalc");
  LoadDataPart(*loaded, TCellPtr(SaveDataPart(calc)).get());
  auto* copy = dynamic_cast<TDPCalc*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->Formula().Root, nullptr);
  // The root's left child is the sum. Its brackets are kept as a flag on the item, so the text can
  // be rebuilt with them.
  auto* sum = dynamic_cast<TClientValueItem*>(copy->Formula().Root->Left.get());
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(sum->InBrackets);
  auto* n = dynamic_cast<TClientValueItem*>(sum->Left.get());
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->Context, nullptr) << "a loaded attribute operand gets its column too";
  // Bound to the source, the copy computes what the original does.
  TDPCalc& bound = Bound(std::unique_ptr<TDPCalc>(static_cast<TDPCalc*>(loaded.release())));
  Sync();
  EXPECT_EQ(bound.GetBindingText(), calc.Formula().GetText());
  // (3+1)*2, for the copy and for the original alike.
  EXPECT_EQ(Number(bound), 8);
  EXPECT_EQ(Number(calc), 8);
}

TEST_F(CalcPartTest, WithoutTheDesignersPanelThePageShowsTheTextDisabledAndKeepsTheFormula) {
  TDPCalc& calc = Calc("%{N}*2");
  TDPCalcPropPanel page(nullptr);
  page.SetParent(&Root());
  // The part has to be set before LoadControls, which fills the page from it.
  page.SetDataPart(&calc);
  page.LoadControls();
  EXPECT_FALSE(page.EditCheck().Visible());
  ASSERT_NE(page.PlainFormula(), nullptr);
  EXPECT_FALSE(page.PlainFormula()->GetEnabled());
  EXPECT_EQ(page.PlainFormula()->Text().GetValueText(), "%{N}*2");
  // Writes into the box behind the user's back. ApplyChanges must not read this plain box, or the
  // formula would become "1".
  page.PlainFormula()->SetTextNoEvent("1");
  page.ApplyChanges();
  EXPECT_EQ(calc.GetBindingText(), "%{N}*2");
}

// The designer's formula panel, scripted: it records what it was given.
class TScriptedFormulaPanel : public IFormulaTextPanel {
 public:
  // The control becomes a child of the page, while the panel object itself is handed to the page
  // through a unique pointer.
  explicit TScriptedFormulaPanel(TWinControl& parent) : control_(new TZnCustomPanel()) { control_->SetParent(&parent); }
  TControl& Control() override { return *control_; }
  void SetDataSource(TCustomDataSource* source) override { Source = source; }
  std::string Text() override { return Typed; }
  void SetText(std::string_view text) override { Shown = std::string(text); }

  TCustomDataSource* Source = nullptr;
  std::string Shown;
  // Kept apart from Shown, so a test can tell the text the page handed in from the text it takes
  // back.
  std::string Typed;

 private:
  TZnCustomPanel* control_;  // a child of the page
};

TEST_F(CalcPartTest, TheDesignersPanelGetsTheSourceAndTheTextAndItsTextIsApplied) {
  TScriptedFormulaPanel* made = nullptr;
  // Set before LoadControls, since that is where the page decides between this panel and the plain
  // box.
  TDPCalcPropPanel::SetFormulaPanelFactory([&](TWinControl& parent) {
    auto panel = std::make_unique<TScriptedFormulaPanel>(parent);
    // The page takes the panel over, so this pointer serves only as long as the page exists.
    made = panel.get();
    return panel;
  });
  TDPCalc& calc = Calc("%{N}*2");
  TDPCalcPropPanel page(nullptr);
  page.SetParent(&Root());
  page.SetDataPart(&calc);
  page.LoadControls();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(page.PlainFormula(), nullptr);
  EXPECT_EQ(made->Source, source_);
  EXPECT_EQ(made->Shown, "%{N}*2");
  made->Typed = "%{N}+${k}";
  page.ApplyChanges();
  EXPECT_EQ(calc.GetBindingText(), "%{N}+${k}");
  // An unfinished bracket does not compile: the exception passes through ApplyChanges and the
  // formula applied before it stays.
  made->Typed = "(";
  EXPECT_NE(ErrorOfClass<Exception>([&] { page.ApplyChanges(); }), "<no error>");
  EXPECT_EQ(calc.GetBindingText(), "%{N}+${k}");
}

TEST_F(CalcPartTest, TheListValueKindHasNoValueNoTextsNoPageAndTellsEachSelection) {
  TDPListValue& part = Bound(std::make_unique<TDPListValue>());
  EXPECT_EQ(part.GetValue(), nullptr);
  EXPECT_FALSE(part.GetCanEdit());
  EXPECT_EQ(part.GetText(), "");
  EXPECT_EQ(part.GetBindingText(), "");
  EXPECT_EQ(part.GetKindCaption(), "Значение из списка"_cp);
  EXPECT_EQ(part.GetKindDescription(), "Производит простые вычислительные операции над данными для отображения"_cp);
  // Null tells the caller that this kind has no property page.
  EXPECT_EQ(part.GetPropPanelClass(), nullptr);
  source_->Requery(false);
  source_->Requery(false);
  // One notice for each of the two selections, although the part has no value that could have
  // changed.
  EXPECT_EQ(Changes, 2);
  // Its stored form is the base's only.
  TCellPtr stored(SaveDataPart(part));
  std::unique_ptr<TCustomDataPart> loaded = CreateDataPartOfClass("TDPListValue");
  LoadDataPart(*loaded, stored.get());
  EXPECT_NE(dynamic_cast<TDPListValue*>(loaded.get()), nullptr);
}

TEST_F(CalcPartTest, TheFourKindsAreInTheRegistry) {
  for (const char* name : {"TDPVar", "TDPCalc", "TDPListValue", "TDPSearch"}) {
    SCOPED_TRACE(name);
    // Looked up by the name that the stored form uses, so a kind missing from the registry could
    // not be created by name when a saved part is loaded.
    EXPECT_EQ(FindDataPartClass(name).Name, name);
  }
}

}  // namespace
}  // namespace zn::test
