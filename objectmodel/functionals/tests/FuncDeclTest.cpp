// Declarations of functional classes, the parameter values of functionals and their
// copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::RaisedBy;

// A functional with two parameters: a text (default "a") and a number (default 2) that
// refuses negative numbers.
class TTwoParamFunc : public TAtomIncomingFunc {
  ZN_CLASS(TTwoParamFunc, TAtomIncomingFunc)

 public:
  int32_t GetParamCount() const override { return 2; }
  // Each call is counted, which is how the tests prove that construction asks once per parameter.
  // There is no range check: any n other than 1 yields the number.
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override {
    ++defaultsMade;
    if (n == 1) return TAtomString::CreateValue("a");
    return TAtomFloat::CreateValue(2);
  }
  // The test on n comes first, so the text of parameter 1 is never read as a float. For parameter
  // 2 zero still passes and -1 is refused.
  bool CheckParam(int32_t n, const TAtomValue* value) const override {
    return n != 2 || TAtomValue::GetFloat(value) >= 0;
  }
  // Static because the defaults are made while a functional is being built, before a test holds
  // the object. It is therefore shared by all instances, and a test that counts must start from a
  // known value.
  static inline int32_t defaultsMade = 0;
};

// One expected declaration. The class is a template argument of CreateInDecl, so the row stores a
// pointer to the instantiated function and the loop can treat all classes alike. Russian texts are
// held as UTF-8, and the declaration's own are converted before they are compared.
struct TDeclRow {
  std::unique_ptr<TInFuncDeclImpl> (*make)();
  const char* className;
  const char* caption;
  const char* symbol;
  const char* image;
  const char* description;
  // Caption, hint, several sources, and the flags AllowsSetEnd, CanReverse,
  // IterativeReverse as "SRI" letters.
  std::vector<std::vector<std::string>> params;
};

TEST(FuncDeclTest, TheArithmeticClassesDescribeThemselves) {
  // In a flags string a missing letter is an expectation too. "S" for TInFunc_Mod demands
  // AllowsSetEnd true and both AllowsReverse and IterativeReverse false, while "RI" for
  // TInFunc_NumTotalize demands the reverse.
  const std::vector<TDeclRow> rows = {
      {&CreateInDecl<TInFunc_NumAdditive>, "TInFunc_NumAdditive", "Сложение чисел", "+", "func_add",
       "Сложение чисел",
       {{"+", "Прибавляемые числа", "1", "R"}, {"-", "Вычитаемые числа", "1", "R"}}},
      {&CreateInDecl<TInFunc_NumTotalize>, "TInFunc_NumTotalize", "Тотализация чисел", "Summ",
       "func_totalize", "Тотализация чисел", {{"Totalize", "Тотализируемые числа", "1", "RI"}}},
      {&CreateInDecl<TInFunc_NumMultiplicative>, "TInFunc_NumMultiplicative", "Умножение чисел", "*",
       "func_mult", "Умножение чисел", {{"Mul", "Умножаемые числа", "1", "SR"}}},
      {&CreateInDecl<TInFunc_NumDivision>, "TInFunc_NumDivision", "Деление чисел", "/", "func_div", "",
       {{"*", "Умножаемые числа", "1", "SR"}, {"/", "Делители", "1", "SR"}}},
      {&CreateInDecl<TInFunc_Mod>, "TInFunc_Mod", "A Mod B (Остаток от целочисленного деление)", "Mod",
       "func_div", "A Mod B (Остаток от целочисленного деление)",
       {{"A", "Делимое", "1", "S"}, {"B", "Делитель", "1", "S"}}},
      {&CreateInDecl<TInFunc_Div>, "TInFunc_Div", "A Div B (Целочисленное деления)", "Div", "func_div",
       "A Div B (Целочисленное деления)", {{"A", "Делимое", "0", "S"}, {"B", "Делитель", "0", "S"}}},
  };
  for (const TDeclRow& row : rows) {
    SCOPED_TRACE(row.className);
    std::unique_ptr<TInFuncDeclImpl> decl = row.make();
    EXPECT_EQ(decl->GetFuncClass().Name, row.className);
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), row.caption);
    EXPECT_EQ(decl->Fields.Symbol, row.symbol);
    EXPECT_EQ(decl->Fields.ImageName, row.image);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), row.description);
    // Type 15 is the number type that FrameTest fetches into number_, and FitsTarget is judged
    // against it in FitsTargetTest.
    EXPECT_EQ(decl->ResultType, 15);
    EXPECT_EQ(decl->TargetShapes(), 168);
    EXPECT_FALSE(decl->NotifyAfterReverse);
    // This has to stop the test, because the loop indexes row.params by the declaration's count
    // and would otherwise read past the end of a shorter row.
    ASSERT_EQ(decl->Params().Count(), static_cast<int32_t>(row.params.size()));
    for (int32_t n = 1; n <= decl->Params().Count(); ++n) {
      // Parameters count from 1 and the row's vector from 0, so parameter 1 is compared with
      // row.params[0].
      const auto& expected = row.params[static_cast<size_t>(n - 1)];
      const TInParamRec& param = *decl->Params_.Item(n);
      EXPECT_EQ(param.Index(), n);
      EXPECT_EQ(param.Caption(), expected[0]);
      EXPECT_EQ(Cp1251ToUtf8(param.Hint), expected[1]);
      EXPECT_EQ(param.AcceptsSeveral(), expected[2] == "1");
      EXPECT_FALSE(param.IsList);
      const std::string& flags = expected[3];
      EXPECT_EQ(param.AllowsSetEnd(), flags.find('S') != std::string::npos);
      EXPECT_EQ(param.AllowsReverse(), flags.find('R') != std::string::npos);
      EXPECT_EQ(param.CanReverse(), param.AllowsReverse());
      EXPECT_EQ(param.IterativeReverse(), flags.find('I') != std::string::npos);
      EXPECT_EQ(param.AllowsReverseList(), param.IterativeReverse());
      EXPECT_EQ(param.ReadSourcesThroughFunc, param.IterativeReverse());
      // None of these flags may be set for any parameter in the table. They are joined in one
      // check, so a failure does not tell which of them was on.
      EXPECT_FALSE(param.WaivesUnset() || param.WaivesReset() || param.ActiveOutput() ||
                   param.DetalizationActive() || param.SourceAccepts() || param.AlwaysActive());
    }
  }
}

TEST(FuncDeclTest, TheBareIncomingFunctionalIsInstantiableAndAbstract) {
  // The declaration is of TIncomingFunc itself. With nothing more specific given, its caption also
  // serves as description and symbol, and the result type is 0.
  std::unique_ptr<TInFuncDeclImpl> decl = CreateBareInDecl();
  EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), "Custom входящий функционал");
  EXPECT_EQ(decl->Fields.Description, decl->Caption());
  EXPECT_EQ(decl->Fields.Symbol, decl->Caption());
  EXPECT_EQ(decl->Fields.ImageName, "");
  EXPECT_EQ(decl->ResultType, 0);
  EXPECT_EQ(decl->TargetShapes(), 252);
  EXPECT_EQ(decl->GetFuncClass(), TIncomingFunc::StaticClass());

  std::unique_ptr<TFuncEx> func = decl->CreateFunc();
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(func->ClassType(), TIncomingFunc::StaticClass());
  EXPECT_EQ(func->GetDecl(), decl.get());
  auto& in = dynamic_cast<TIncomingFunc&>(*func);
  const TFuncPnt point;
  // Creating the bare functional succeeds; the error comes only when a method without a base
  // answer is called. The mode and the unset-source question do have base answers, 0 and false.
  EXPECT_THROW(in.GetParamType(1, point), EAbstractError);
  EXPECT_THROW(in.GetParamShapes(1, point), EAbstractError);
  EXPECT_EQ(in.GetParamMode(1), 0);
  EXPECT_FALSE(in.ParamAcceptsUnsetSource(1));
}

// Gives these tests a suite name of their own while reusing the declaration, the class "W" and its
// number attribute "S".
class FitsTargetTest : public test::FrameTest {};

TEST_F(FitsTargetTest, ANumberResultFitsNumbersAndWhatInheritsThem) {
  std::unique_ptr<TInFuncDeclImpl> sum = CreateInDecl<TInFunc_NumAdditive>();
  // The new type has its own identity and only inherits type 15, so accepting it shows that the
  // fit follows inheritance and not equality of types.
  TType* money = test::AddType(decl_, "Деньги"_cp, tkUnbounded, {15});
  TAttr* amount = test::AddAttr(*type_, "amount", money);
  TAttr* text = test::AddAttr(*type_, "text", decl_.GetType(10));
  EXPECT_TRUE(sum->FitsTarget(Point()));
  EXPECT_TRUE(sum->FitsTarget(TFuncPnt(type_, amount, ifkCalculate, 0)));
  EXPECT_FALSE(sum->FitsTarget(TFuncPnt(type_, text, ifkCalculate, 0)));
  // Result type 0 asks the class, and the bare base accepts nothing.
  EXPECT_FALSE(CreateBareInDecl()->FitsTarget(Point()));
}

TEST(FuncDeclTest, ListsNumberWhatIsAddedFromOne) {
  TInParamListImpl params;
  params.AddParam("x", "", false, false);
  params.AddParam("y", "", false, true);
  TInParamRec& third = params.AddParam("z", "hint", true, false);
  EXPECT_EQ(third.Index(), 3);
  EXPECT_EQ(params.Count(), 3);
  // Comparing addresses shows that AddParam returned the stored record and not a copy. A number
  // past the end gives nullptr instead of raising.
  EXPECT_EQ(params.GetParam(3), &third);
  EXPECT_EQ(params.GetParam(4), nullptr);

  TFuncDelcListImpl decls;
  // Add takes the declaration over and returns the number it was given, the same one that Index()
  // reports afterwards.
  EXPECT_EQ(decls.Add(CreateInDecl<TInFunc_NumAdditive>()), 1);
  EXPECT_EQ(decls.Add(CreateInDecl<TInFunc_NumTotalize>()), 2);
  EXPECT_EQ(decls.GetItem(2)->Index(), 2);
  EXPECT_EQ(decls.GetItem(2)->GetFuncClass().Name, "TInFunc_NumTotalize");
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

class FuncParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTwoParamFunc::defaultsMade = 0;
    decl_ = CreateInDecl<TTwoParamFunc>();
    // Cleared again after the declaration is built, so that whatever its creation asked for is not
    // counted and a test sees only the calls made by New().
    TTwoParamFunc::defaultsMade = 0;
  }
  // The functional points back to decl_, a member of the fixture, which outlives the locals of a
  // test.
  std::unique_ptr<TFuncEx> New() { return decl_->CreateFunc(); }
  // Parameter setters and placeholder queries are reached through this interface. The result of
  // FuncOps is dereferenced directly, so the functional passed must provide it.
  static TFuncExOps& Ops(TFuncEx& func) { return *FuncOps(&func); }

  std::unique_ptr<TInFuncDeclImpl> decl_;
};

TEST_F(FuncParamsTest, ConstructionSetsEveryParameterToItsDefault) {
  std::unique_ptr<TFuncEx> func = New();
  EXPECT_EQ(TTwoParamFunc::defaultsMade, 2);
  EXPECT_EQ(func->GetParam(1)->GetAsString(), "a");
  EXPECT_EQ(TAtomValue::GetFloat(func->GetParam(2)), 2);
  EXPECT_EQ(func->GetParam(3), nullptr);

  // A class without parameters never asks for a default, which its base could not give.
  std::unique_ptr<TFuncEx> sum = CreateInDecl<TInFunc_NumAdditive>()->CreateFunc();
  EXPECT_EQ(sum->GetParamCount(), 0);
  EXPECT_EQ(RaisedBy([&] { sum->CreateDefaultParam(1); }), "вызов абстрактной функции");
  EXPECT_EQ(Cp1251ToUtf8(Ops(*sum).GetParamDomain(1)), "Разработчик не утрудился написанием ОДЗ");
}

TEST_F(FuncParamsTest, ASetValueIsCheckedAndCopiedIntoTheHeldAtom) {
  std::unique_ptr<TFuncEx> func = New();
  // Kept to show that SetParamValue writes into the existing atom. A refused value leaves it as it
  // was: 5 is stored, -1 raises, and 5 is still there.
  TAtomValue* held = func->GetParam(2);
  Ops(*func).SetParamValue(2, TAtomFloat::CreateValue(5));
  EXPECT_EQ(func->GetParam(2), held) << "the same atom";
  EXPECT_EQ(TAtomValue::GetFloat(held), 5);
  EXPECT_EQ(RaisedBy([&] { Ops(*func).SetParamValue(2, TAtomFloat::CreateValue(-1)); }),
            "значение не может быть установлено свойтсву");
  EXPECT_EQ(TAtomValue::GetFloat(func->GetParam(2)), 5);

  // SetParam replaces the atom itself, here with none. The next SetParamValue then has nothing to
  // copy into and keeps the atom it is handed.
  Ops(*func).SetParam(1, nullptr);
  Ops(*func).SetParamValue(1, TAtomString::CreateValue("b"));
  EXPECT_EQ(func->GetParam(1)->GetAsString(), "b") << "taken over where none is held";
}

TEST_F(FuncParamsTest, AssignSharesTheDeclarationAndCopiesTheValues) {
  std::unique_ptr<TFuncEx> source = New();
  Ops(*source).SetParamValue(1, TAtomString::CreateValue("text"));
  Ops(*source).SetParamValue(2, TAtomFloat::CreateValue(7));
  auto* sourceBinding = dynamic_cast<TFuncExBinding*>(source.get());
  sourceBinding->SetPlaceholderClassName("TOld");
  source->SetPlaceholderParams("p1\r\np2");

  // Built directly and not through New(), so it has no declaration yet, and the one found
  // afterwards must have come from Assign.
  auto target = std::make_unique<TTwoParamFunc>();
  target->Assign(*source);
  EXPECT_EQ(target->GetDecl(), decl_.get());
  EXPECT_EQ(target->GetParam(1)->GetAsString(), "text");
  EXPECT_EQ(TAtomValue::GetFloat(target->GetParam(2)), 7);
  EXPECT_NE(target->GetParam(2), source->GetParam(2)) << "a copy";
  // The saved class name and parameter lines go along, to be written back unchanged.
  EXPECT_TRUE(Ops(*target).IsPlaceholder());
  EXPECT_EQ(target->PlaceholderClassName(), "TOld");
  EXPECT_EQ(target->PlaceholderParams(), "p1\r\np2");

  // A missing parameter on either side: a nil source frees the target's, a nil target
  // takes a copy, two nils stay nil.
  Ops(*source).SetParam(1, nullptr);
  Ops(*target).SetParam(2, nullptr);
  target->Assign(*source);
  EXPECT_EQ(target->GetParam(1), nullptr);
  ASSERT_NE(target->GetParam(2), nullptr);
  EXPECT_EQ(TAtomValue::GetFloat(target->GetParam(2)), 7);
  // By now parameter 1 is nil on both sides, so this second pass reaches the case of two nils.
  target->Assign(*source);
  EXPECT_EQ(target->GetParam(1), nullptr);
}

TEST(FuncDeclTest, FunctionalsCompareByDeclarationNumber) {
  TFuncDelcListImpl decls;
  decls.Add(CreateInDecl<TInFunc_NumAdditive>());
  decls.Add(CreateInDecl<TInFunc_NumTotalize>());
  const auto& sumDecl = static_cast<const TInFuncDeclImpl&>(*decls.GetItem(1));
  const auto& totalDecl = static_cast<const TInFuncDeclImpl&>(*decls.GetItem(2));
  std::unique_ptr<TFuncEx> sum = sumDecl.CreateFunc();
  std::unique_ptr<TFuncEx> sum2 = sumDecl.CreateFunc();
  std::unique_ptr<TFuncEx> total = totalDecl.CreateFunc();
  // Not made by a declaration, so it has no number to compare, yet it is still an object and
  // differs from nil in SameFuncDecl.
  auto unbound = std::make_unique<TInFunc_NumAdditive>();  // number 0
  struct TRow {
    const TFunctional* a;
    const TFunctional* b;
    bool same;
  };
  for (const TRow& row : std::vector<TRow>{{nullptr, nullptr, true},
                                           {nullptr, unbound.get(), false},
                                           {unbound.get(), nullptr, false},
                                           {sum.get(), sum2.get(), true},
                                           {sum.get(), total.get(), false}})
    EXPECT_EQ(SameFuncDecl(row.a, row.b), row.same);
  // Unlike SameFuncDecl, this test puts nil and an unbound functional together: both answer to
  // number 0.
  EXPECT_TRUE(IsFuncDeclIndex(0, nullptr));
  EXPECT_TRUE(IsFuncDeclIndex(0, unbound.get()));
  EXPECT_TRUE(IsFuncDeclIndex(2, total.get()));
  EXPECT_FALSE(IsFuncDeclIndex(1, total.get()));
}

}  // namespace
}  // namespace zn
