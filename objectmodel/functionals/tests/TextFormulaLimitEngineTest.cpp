// The text formula limit of the real registry, run by the data engine: a number limited
// by a formula that another attribute's text supplies, refused with the attribute, the
// value and the formula named; values that pass unchecked; a formula whose result is
// not logic.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omLimitFunc_TextFormula.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

constexpr int32_t kTextFormula = 29;

TEST(TextFormulaLimitDeclTest, TheRegistryDeclaresTheLimitAsNumber29) {
  const TFuncManagerImpl& registry = test::RealRegistry();
  // The number is checked both ways, from the class to its index and from the index back to the
  // declaration.
  EXPECT_EQ(registry.IndexOfClass(&TInLimit_TextFormula::StaticClass(), fkIncoming), kTextFormula);
  const auto* decl = dynamic_cast<const TInFuncDeclImpl*>(registry.InDecls().GetItem(kTextFormula));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(&decl->GetFuncClass(), &TInLimit_TextFormula::StaticClass());
  EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), "Текстовая формула");
  EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), "Формула");
  EXPECT_EQ(decl->Fields.ImageName, "");
  EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), "Проверка соответствия значения текстовой формуле");
  EXPECT_EQ(decl->ResultType, 2);
  EXPECT_EQ(decl->TargetShapes(), 168);
  // Parameters count from 1, so Item(1) is the only one.
  ASSERT_EQ(decl->Params_.Count(), 1);
  const TInParamRec* param = decl->Params_.Item(1);
  EXPECT_EQ(Cp1251ToUtf8(param->Caption()), "Формула");
  EXPECT_EQ(Cp1251ToUtf8(param->Hint), "Текстовое представление Формулы");
  EXPECT_FALSE(param->MultiSource);
  EXPECT_FALSE(param->IsList);
  EXPECT_FALSE(param->AllowsSetSource);
  std::unique_ptr<TFuncEx> limit = registry.CreateFunc(fkIncoming, kTextFormula);
  EXPECT_NE(dynamic_cast<TInLimit_TextFormula*>(limit.get()), nullptr);
}

// The formula is ordinary data of the object: attribute F holds it, and a socket feeds it to the
// limit of each attribute under test.
class TextFormulaLimitEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    text_ = declaration_->GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    date_ = declaration_->GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
  }
  // The attribute limited by the registry's text formula whose parameter 1 the text
  // attribute F feeds.
  TAttr& Limited(TAttr& attr) {
    // AddFormulaSource must have run before this, because formula_ is dereferenced when the socket
    // is connected.
    attr.SetLimitFunc(test::RealRegistry().CreateFunc(fkIncoming, kTextFormula));
    TSocket* in = Connect(*formula_, attr).second;
    // The socket is marked as feeding the limit, not a calculation, and its text goes to the
    // formula parameter.
    in->InFuncKind = ifkLimit;
    in->INParam = TInLimit_TextFormula::FormulaParam;
    return attr;
  }
  void AddFormulaSource() { formula_ = test::AddAttr(*type_, "F", text_); }
  // The formula is written like any other value, so a test can change it after CalcAndInstall and
  // between two checks.
  void SetFormula(TStructValImpl& object, std::string_view text) {
    std::unique_ptr<TAtomValue> atom = TAtomString::CreateValue(text);
    Data().SetValue(object, *formula_, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // Unlike Set, this takes an atom, so a test can also write a null atom or no atom at all.
  void SetAtom(TStructValImpl& object, TAttr& attr, const TAtomValue* atom) {
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom, 0);
  }

  TType* text_ = nullptr;
  TType* date_ = nullptr;
  TAttr* formula_ = nullptr;
};

TEST_F(TextFormulaLimitEngineTest, AValueOutsideTheFormulaIsRefusedWithTheFormulaAsWritten) {
  AddFormulaSource();
  TAttr& qty = Limited(Attr("Qty"));
  CalcAndInstall();

  TStructValImpl& object = Begin();
  const struct {
    const char* formula;
    const char* message;
  } cases[] = {
      {"x >= 0 and x < 100",
       "Нарушение ограничения значения: Новое значение атрибута: Qty, равное: 150 не соответствует "
       "ограничению: x >= 0 and x < 100"},
      // The formula is trimmed to compile, and named untrimmed.
      {"  x >= 0 and x < 100 ",
       "Нарушение ограничения значения: Новое значение атрибута: Qty, равное: 150 не соответствует "
       "ограничению:   x >= 0 and x < 100 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    SetFormula(object, c.formula);
    // 5 meets the formula and is stored first, so there is a value to compare with once 150 has
    // been refused.
    Set(object, qty, 5);
    EXPECT_EQ(Get(object, qty), 5);
    try {
      Set(object, qty, 150);
      // Reached only when Set returns without raising an error.
      ADD_FAILURE() << "150 passed the limit";
    } catch (const ETransactError& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), c.message);
      EXPECT_EQ(e.Code(), 1);
      EXPECT_EQ(e.Attr(), &qty);
    }
    EXPECT_EQ(Get(object, qty), 5) << "the refused value was not written";
    // 0 meets both formulas, and it makes the 5 of the next round a real change again.
    Set(object, qty, 0);
  }
}

// Every check compiles the formula it reads then: a changed formula applies at once.
TEST_F(TextFormulaLimitEngineTest, EachCheckReadsTheFormulaAnew) {
  AddFormulaSource();
  TAttr& a = Limited(Attr("A"));
  TAttr& b = Limited(Attr("B"));
  CalcAndInstall();

  TStructValImpl& object = Begin();
  SetFormula(object, "x < 10");
  Set(object, a, 5);
  // The 5 already stored in A breaks the new formula but stays, as only a value being written is
  // checked.
  SetFormula(object, "x > 10");
  // 6 > 10 does not hold, so the write is refused and A keeps 5.
  EXPECT_NE(test::RaisedBy([&] { Set(object, a, 6); }), "");
  EXPECT_EQ(Get(object, a), 5);
  // B reads the same F as A, and 11 meets the formula now in force.
  Set(object, b, 11);
  EXPECT_EQ(Get(object, b), 11);
  SetFormula(object, "x < 10");
  // With "x < 10" back in F, 7 passes at once, without a new install.
  Set(object, a, 7);
  EXPECT_EQ(Get(object, a), 7);
}

// Without formula, for no value and for an empty date nothing is compiled: the formula
// here would not compile.
TEST_F(TextFormulaLimitEngineTest, ValuesWithoutContentPassUnchecked) {
  AddFormulaSource();
  TAttr& qty = Limited(Attr("Qty"));
  TAttr& cleared = Limited(Attr("Cleared"));
  TAttr& day = Limited(*test::AddAttr(*type_, "D", date_));
  TAttr& free = Limited(Attr("Free"));
  CalcAndInstall();

  TStructValImpl& object = Begin();
  // F has no value yet at this point, so the limit has nothing to compile and -3 is accepted.
  Set(object, free, -3);
  EXPECT_EQ(Get(object, free), -3) << "no formula";
  // Both attributes get a value while F is still empty, so the null writes below replace real
  // content.
  Set(object, qty, 5);
  Set(object, cleared, 5);

  // The closing bracket is missing, so any attempt to compile raises an error. The three writes
  // that follow pass only because compiling is never reached.
  SetFormula(object, "(x");
  // An atom that exists but holds no number; the nullptr written next is the other case, no atom
  // at all.
  std::unique_ptr<TAtomValue> nullNumber = TAtomFloat::StaticClass().Create();
  SetAtom(object, qty, nullNumber.get());
  SetAtom(object, cleared, nullptr);
  // A date atom made from 0 is the empty date, which counts as no content.
  std::unique_ptr<TAtomDate> emptyDate = TAtomDate::CreateValue(0);
  SetAtom(object, day, emptyDate.get());

  // The same attribute with a real number now reaches the compiler, which proves that the limit is
  // connected and the formula is bad.
  EXPECT_EQ(test::RaisedBy([&] { Set(object, qty, 7); }), "Ожидается \")\"") << "a value is checked";
  // A date other than 0 has content, so the formula is compiled for it and fails in the same way.
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateValue(700000);
  EXPECT_EQ(test::RaisedBy([&] { SetAtom(object, day, date.get()); }), "Ожидается \")\"");
}

TEST_F(TextFormulaLimitEngineTest, AFormulaWhoseResultIsNotLogicFailsTheCheck) {
  AddFormulaSource();
  TAttr& qty = Limited(Attr("Qty"));
  CalcAndInstall();

  TStructValImpl& object = Begin();
  // For 5 the formula gives 6, a number, which cannot say whether the value is allowed. The error
  // names the formula and differs from an ordinary refusal.
  SetFormula(object, "x + 1");
  EXPECT_EQ(test::RaisedBy([&] { Set(object, qty, 5); }),
            "Результат формулы ограничения не является логическим значением: x + 1");
  // One formula gives three outcomes: for 0 the division itself fails, for 50 it is 2 > 1 and
  // passes, for 200 it is 0.5 > 1 and is refused.
  SetFormula(object, "100 / x > 1");
  EXPECT_EQ(test::RaisedBy([&] { Set(object, qty, 0); }), "Деление на ноль");
  Set(object, qty, 50);
  EXPECT_EQ(Get(object, qty), 50);
  // rfind with position 0 tests only the start of the message: this is the normal limit violation,
  // not an evaluation error.
  EXPECT_EQ(test::RaisedBy([&] { Set(object, qty, 200); }).rfind("Нарушение ограничения значения: ", 0), 0u);
}

}  // namespace
}  // namespace zn
