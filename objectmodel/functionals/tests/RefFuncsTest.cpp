// The declarations of the reference, deletion and auto-creation functionals, their
// numbers in the registry and the answers they give without an engine: parameter types
// and shapes, the per-parameter questions of the direct reference, its folding of a
// parameter's values, and the reset of its initialisation through an event.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncRefs.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::RaisedBy;

// One expected parameter of a declaration. The rows fill it by position, so changing the order of
// the five flags would silently shift what every row expects: "=*" with true, true, false, false,
// false is a multi-source parameter that allows a set source and nothing more.
struct TParamRow {
  const char* caption;
  const char* hint;
  bool multi;
  bool setSource;
  bool unset;
  bool reset;
  bool reverseSource;
};

// One expected declaration. The maker is a plain function pointer, so declarations of different
// functional classes fit in one table and each is built only when its row is checked.
struct TDeclRow {
  std::unique_ptr<TInFuncDeclImpl> (*make)();
  const char* name;
  const char* caption;
  const char* symbol;
  const char* image;
  const char* description;
  uint8_t resultType;
  bool notifyAfterReverse;
  std::vector<TParamRow> params;
};

TEST(RefDeclTest, EveryClassDeclaresItsTextsAndParameters) {
  const std::vector<TDeclRow> rows = {
      {CreateInDecl<TInFunc_Direct>, "TInFunc_Direct", "Ссылка", "Direct", "ref16", "Функция прямой ссылки (Direct)", 28,
       false,
       {{"=*", "мульти равно", true, true, false, false, false},
        {"зависисмость(direct)", "direct", true, true, false, false, false},
        {"back", "инициализация", true, true, true, false, true},
        {"сценарные правила(far rules)", "правила для сценария", true, true, false, false, false},
        {"группировка(far)", "автоматический выбор и автоматическое создание объекта", true, false, false, false,
         false},
        {"разрешение на автоматическое создание объекта",
         "разрешение на автоматическое создание объекта (def = true)", false, true, true, true, false},
        {"Ref Source", "источник ссылочного значения", false, true, false, false, false},
        {"RelNum", "номер реляции для извлечения значения из списка FAR", false, true, true, true, false},
        {"MustDel", "необходимость удаления объекта группировки", false, true, true, true, false},
        {"CreateByTrue", "создание объекта, если передать true", false, true, true, false, false}}},
      {CreateInDecl<TInFunc_Deleted>, "TInFunc_Deleted", "Инициирование и запрет удаления", "Deleted", "trash",
       "Инициирование и запрет удаления (Deleted)", 4, true,
       {{"автоудаление", "автоудаление", true, true, false, false, false},
        {"запрет удаления", "запрет удаления", true, true, true, true, false}}},
      // "енго" as the system writes it.
      {CreateInDecl<TInFunc_RefAutoFill>, "TInFunc_RefAutoFill", "Заполнение ссылочного значения по флагу",
       "[ ] -> Val", "list:new",
       "Когда значение управляющей логики становится равным True, то создается новый объект и ссылка на енго "
       "помещается в целевой атрибут.",
       15, false,
       {{"Целевой атрибут", "Целевой атрибут", false, true, true, true, false},
        {"Флаг управления", "Флаг управления", false, false, false, false, false},
        {"Блокировать отработку", "Блокировать отработку", false, false, false, false, false}}},
  };
  // Each pass builds its own declaration and destroys it at the end, so nothing carries over
  // between rows. The trace names the class in a failure, as the checks are shared by all rows.
  for (const TDeclRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TInFuncDeclImpl> decl = row.make();
    EXPECT_EQ(decl->GetFuncClass().Name, std::string_view(row.name));
    // The declarations keep their texts in code page 1251 while the table is written in UTF-8, so
    // captions, symbols, descriptions and hints are converted before they are compared. The class
    // name and the image name are compared as they are.
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), row.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), row.symbol);
    EXPECT_EQ(decl->Fields.ImageName, row.image);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), row.description);
    EXPECT_EQ(decl->ResultType, row.resultType);
    // The target shapes are the same for all three classes, so they are a literal here and not a
    // column of the table.
    EXPECT_EQ(decl->TargetShapes(), 168);
    EXPECT_EQ(decl->NotifyAfterReverse, row.notifyAfterReverse);
    // The method's answer must agree with the field checked above, which is why both are held
    // against the same column; only the row of TInFunc_Deleted expects true.
    EXPECT_EQ(decl->WantsReverseNotice(), row.notifyAfterReverse);
    // This has to stop the test on a mismatch: the loop below runs to the declaration's count and
    // indexes the row's vector, so a declaration with more parameters than the row would read past
    // its end.
    ASSERT_EQ(decl->Params_.Count(), static_cast<int32_t>(row.params.size()));
    for (int32_t n = 1; n <= decl->Params_.Count(); ++n) {
      SCOPED_TRACE(n);
      const TInParamRec& param = *decl->Params_.Item(n);
      // Parameters are numbered from 1 and the vector from 0, so parameter 10 of the direct
      // reference, "CreateByTrue", is element 9.
      const TParamRow& want = row.params[static_cast<size_t>(n - 1)];
      EXPECT_EQ(Cp1251ToUtf8(param.Caption()), want.caption);
      EXPECT_EQ(Cp1251ToUtf8(param.Hint), want.hint);
      EXPECT_EQ(param.MultiSource, want.multi);
      EXPECT_FALSE(param.IsList);
      EXPECT_EQ(param.AllowsSetSource, want.setSource);
      EXPECT_EQ(param.HandlesUnset, want.unset);
      EXPECT_EQ(param.HandlesReset, want.reset);
      EXPECT_EQ(param.AllowsReverseSource, want.reverseSource);
    }
  }
  // The compare kind is asked of the functionals themselves and not of their declarations, so it
  // stands outside the table loop.
  EXPECT_EQ(TInFunc_Deleted().GetCompareKind(), 1);
  EXPECT_EQ(TInFunc_Direct().GetCompareKind(), 0);
}

TEST(RefDeclTest, TheRegistryHoldsEachClassAtItsNumber) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  const std::pair<const TClassInfo*, int32_t> classes[] = {
      {&TInFunc_Deleted::StaticClass(), 19},
      {&TInFunc_Direct::StaticClass(), 20},
      {&TInFunc_RefAutoFill::StaticClass(), 63},
  };
  for (const auto& [funcClass, number] : classes) {
    SCOPED_TRACE(funcClass->Name);
    // The number is checked in both directions: the class must be found at its number, and the
    // number must create an object of that class. For 19 both lead to TInFunc_Deleted.
    EXPECT_EQ(registry.IndexOfClass(funcClass, fkIncoming), number);
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(fkIncoming, number);
    ASSERT_NE(func, nullptr);
    // Class records are compared by address, so an object of a derived class would not pass.
    EXPECT_EQ(&func->ClassType(), funcClass);
  }
  EXPECT_EQ(registry.DeletedFuncIndex(), 19);
  // Bases that no metadata names.
  for (const char* name : {"TInFunc_CustomListRef", "TInFunc_CustomListRef2"})
    EXPECT_EQ(registry.IndexOfClassName(fkIncoming, name), 0) << name;
}

class RefFrameTest : public test::FrameTest {};

TEST_F(RefFrameTest, ParameterTypesAndShapes) {
  const TFuncPnt point = Point();
  TInFunc_Direct direct;
  // Own type for the value sources, logic for the flags, numbers for the relation.
  const std::pair<int32_t, int32_t> directTypes[] = {{1, 32}, {2, 32}, {3, 32}, {4, 32}, {5, 32},
                                                     {6, 4},  {7, 32}, {8, 14}, {9, 4},  {10, 4}};
  // The attribute gets its type before the questions, since the value sources are expected to
  // answer with the target's own type and not with a fixed one.
  attr_->AType = type_;
  for (const auto& [n, idt] : directTypes) {
    SCOPED_TRACE(n);
    EXPECT_EQ(IDTOf(direct.GetParamType(n, point)), idt);
    EXPECT_EQ(direct.GetParamShapes(n, point), n == 4 || n == 5 ? 184 : 168);
  }
  TInFunc_Deleted deleted;
  TInFunc_RefAutoFill autoFill;
  for (int32_t n : {1, 2}) EXPECT_EQ(IDTOf(deleted.GetParamType(n, point)), 4);
  EXPECT_EQ(IDTOf(autoFill.GetParamType(1, point)), 31);
  EXPECT_EQ(autoFill.GetParamShapes(1, point), 184);
  for (int32_t n : {2, 3}) {
    EXPECT_EQ(IDTOf(autoFill.GetParamType(n, point)), 4);
    EXPECT_EQ(autoFill.GetParamShapes(n, point), 168);
  }
  // The numbers lie just outside each range: 0 and 11 for ten parameters, 3 for two, 4 for three.
  // The lambdas capture the locals by reference, which holds because they are called within this
  // loop.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { direct.GetParamType(11, point); }, [&] { direct.GetParamShapes(0, point); },
           [&] { deleted.GetParamType(3, point); }, [&] { autoFill.GetParamType(4, point); },
           [&] { autoFill.GetParamShapes(4, point); }})
    EXPECT_EQ(RaisedBy(call), "CASE OUT OF RANGE: Param");
}

TEST_F(RefFrameTest, TheDirectReferenceAnswersPerParameter) {
  TInFunc_Direct direct;
  const TFuncPnt point = Point();
  for (int32_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    // The five answers differ per parameter. Number 4, for example, accepts an unset source and is
    // visible, but is neither an actual source nor taken, and does not count on a reset; number 10
    // is visible, taken and does count on a reset.
    EXPECT_EQ(direct.IsParamHidden(point, n), n == 6 || n == 8 || n == 9);
    EXPECT_EQ(direct.ParamAcceptsUnsetSource(n), n == 1 || n == 2 || n == 4 || n == 5);
    EXPECT_EQ(direct.ParamIsActualSource(n), n != 4);
    EXPECT_EQ(direct.TakesParam(n), n != 4);
    EXPECT_EQ(direct.ParamIsActualOnReset(n), n == 2 || n == 3 || n == 10);
  }
  EXPECT_TRUE(direct.SkipsReverseSourcePass());
  EXPECT_TRUE(direct.NeedsNoParamValues());
  EXPECT_TRUE(TInFunc_RefAutoFill().LosesPrecision(point, 0));
}

// The values of one parameter: the first is kept, an equal one only noted in the log, a
// different one refused.
TEST_F(RefFrameTest, ASecondValueOfAParameterMustEqualTheFirst) {
  TInFunc_Direct direct;
  const struct {
    long double second;
    const char* raised;
    size_t warnings;
  } rows[] = {{5, "", 1}, {6, "второе значение не ожидалось", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<double>(row.second));
    // The recorded log grows across the rows, so each row counts only its own lines; otherwise the
    // warning of the first row would be counted again in the second.
    const size_t before = rec_.Lines("omInFuncSimplest").size();
    std::unique_ptr<TCustomVal> accumulated;
    // The number passed in is a temporary that dies with this statement, while the accumulated
    // value is read further down, so the fold must leave a value that does not depend on it.
    direct.FoldParamValue(*attr_, accumulated, test::Number(number_, 5).get());
    // A null value neither replaces the 5 nor adds a log line, as the second row, which folds it
    // too, expects no warnings.
    direct.FoldParamValue(*attr_, accumulated, nullptr);
    EXPECT_EQ(RaisedBy([&] { direct.FoldParamValue(*attr_, accumulated, test::Number(number_, row.second).get()); }),
              row.raised);
    // Holds for both rows: after the refused 6 the accumulated value is still the first 5.
    EXPECT_EQ(test::Held(accumulated.get()), 5);
    const std::vector<std::string> lines = rec_.Lines("omInFuncSimplest");
    EXPECT_EQ(lines.size() - before, row.warnings);
    if (row.warnings != 0) {
      EXPECT_EQ(lines.back(), "TInFunc_Direct.CalcParamValue: WARNING 1");
    }
  }
}

TEST_F(RefFrameTest, AResetEventOfTheInitialisationIsAnAlgorithmicError) {
  std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(fkIncoming, 20);
  // The registry returns the base type; the cast to a reference throws if number 20 were another
  // class, so the test cannot go on with the wrong functional.
  auto& direct = dynamic_cast<TInFunc_Direct&>(*func);
  test::TTestFrame& frame = NewFrame();
  // Parameter 3 is "back", the initialisation, in the declaration table above.
  UREvent(3, wpReset);
  const std::string raised = RaisedBy([&] { direct.CalcResult(frame, 0); });
  // Only a part of the message is looked for, so text around it may change; the whole message is
  // printed on failure.
  EXPECT_NE(raised.find("TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK"), std::string::npos)
      << raised;
}

}  // namespace
}  // namespace zn
