// Text formulas compiled and evaluated directly: the compiler's errors and positions,
// the tree shapes that precedence and brackets give, the text rebuilt from the tree, a
// failed text leaving the previous one in force, and evaluation of the x formula over
// numbers and texts, with its errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/AtomValueFormula.h"
#include "objectmodel/functionals/omLimitFunc_TextFormula.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

// The atom formula's table over plain atom items, compiled without preparing.
class TShapeFormula final : public TAtomValueFormula {
 public:
  std::unique_ptr<TCustomFormulaItem> CreateItem() const override {
    return std::make_unique<TAtomValueItem>();
  }
};

// The tree as nested groups: an operand as [text], an operation as (left op right), a
// bracketed item marked with a "b".
std::string Shape(const TCustomFormulaItem* item) {
  if (item == nullptr) return "nil";
  std::string text = item->AType == fiOperand
                         ? "[" + item->Text + "]"
                         : "(" + Shape(item->Left.get()) + " " + item->Operation->Name + " " +
                               Shape(item->Right.get()) + ")";
  return item->InBrackets ? "b" + text : text;
}

std::string Compiled(std::string_view text) {
  TShapeFormula formula;
  formula.Text = text;
  formula.Compile();
  return Shape(formula.Root.get());
}

TEST(TextFormulaTest, PrecedenceBracketsAndOperandsGiveTheseTrees) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"x >= 10", "([x] >= [10])"},
      {"x>=10", "([x] >= [10])"},
      // ">" ends the empty operand that follows "=".
      {"x => 10", "(([x] = []) > [10])"},
      // An operand ends at any operator word inside it.
      {"x = brand", "(([x] = [br]) and [])"},
      // Operators are case-sensitive.
      {"a OR b", "[a OR b]"},
      {"", "[]"},
      {"a - b - c", "(([a] - [b]) - [c])"},
      {"2 + 3 * 4", "([2] + ([3] * [4]))"},
      // A looser operator after a tighter one takes the whole tree.
      {"1 or 2 * 3 + 4", "(([1] or ([2] * [3])) + [4])"},
      {"(a + b) * c", "(b([a] + [b]) * [c])"},
      {"a * (b + c) * d", "(([a] * b([b] + [c])) * [d])"},
      {"not x", "([] not [x])"},
      {"x and not y", "([x] and ([] not [y]))"},
      {"x = \"a or b\"", "([x] = [\"a or b\"])"},
      {"((a))", "b[a]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compiled(c.text), c.shape) << c.text;
}

TEST(TextFormulaTest, CompileFailuresGiveTheirMessageAndPosition) {
  const struct {
    std::string text;
    const char* message;
    int32_t position;
  } cases[] = {
      {"(x > 1", "Ожидается \")\"", 6},
      {"(a) b", "В хвосте белиберда!", 4},
      {"x = \"open", "Ождается строка", 4},
      // Nesting beyond the token bound stops before any walk of the tree can run deep.
      {std::string(TTextFormula::MaxTokens + 1, '('), "Слишком сложная формула", TTextFormula::MaxTokens},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    TShapeFormula formula;
    formula.Text = c.text;
    try {
      formula.Compile();
      ADD_FAILURE() << "compiled";
    } catch (const EFormulaParse& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.Message()), c.message);
      EXPECT_EQ(e.Position, c.position);
    }
    EXPECT_EQ(formula.Root, nullptr);
  }
  std::string deep(100, '(');
  deep += 'a';
  deep.append(100, ')');
  EXPECT_EQ(Compiled(deep), "b[a]");
}

TEST(TextFormulaTest, GetTextRebuildsTheTextFromTheTree) {
  const struct {
    const char* text;
    const char* rebuilt;
  } cases[] = {
      {"(a + b) * c", "(a + b) * c"},
      {"not x", "not x"},
      {"x>=10", "x >= 10"},
      {"  x  =  \"q\" or (y)", "x = \"q\" or (y)"},
  };
  for (const auto& c : cases) {
    TShapeFormula formula;
    formula.Text = c.text;
    formula.Compile();
    EXPECT_EQ(formula.GetText(), c.rebuilt) << c.text;
  }
  TShapeFormula formula;
  EXPECT_EQ(formula.GetText(), "") << "no tree";
  formula.SetText("a");
  formula.SetText("");
  ASSERT_NE(formula.Root, nullptr) << "an empty text is one empty operand";
  EXPECT_EQ(Shape(formula.Root.get()), "[]");
  EXPECT_EQ(formula.GetText(), "");
}

// The operation table: the first record of a name, compared exactly, and names cut to
// ten characters.
TEST(TextFormulaTest, FindOperationMatchesExactNamesOfTheTable) {
  TShapeFormula formula;
  ASSERT_NE(formula.Operations, nullptr);
  EXPECT_EQ(formula.FindOperation("or"), &formula.Operations->front());
  EXPECT_EQ(formula.FindOperation("OR"), nullptr);
  const TFormulaOperation* divide = formula.FindOperation("/");
  ASSERT_NE(divide, nullptr);
  EXPECT_EQ(divide->Code, afoDivide);
  EXPECT_EQ(divide->Priority, 5);
  EXPECT_EQ(formula.FindOperation("not")->Kind, foUnary);

  formula.AddOperation("twelve_chars", foBinary, 7, 99);
  EXPECT_EQ(formula.Operations->back().Name, "twelve_cha");
  EXPECT_EQ(formula.FindOperation("twelve_cha"), &formula.Operations->back());
  EXPECT_EQ(formula.FindOperation("twelve_chars"), nullptr);
}

TEST(TextFormulaTest, SetAndRightAndLeftLinkTheParent) {
  TShapeFormula formula;
  std::unique_ptr<TCustomFormulaItem> root = formula.CreateOperation(*formula.FindOperation("+"));
  root->SetLeft(formula.CreateOperand("a"));
  root->SetRight(formula.CreateOperand("b"));
  EXPECT_EQ(root->Left->Parent, root.get());
  EXPECT_EQ(root->Right->Parent, root.get());
  formula.SetRoot(std::move(root));
  EXPECT_EQ(formula.GetText(), "a + b");
}

// --- The x formula -------------------------------------------------------------------

class XFormulaTest : public ::testing::Test {
 protected:
  // The formula's value over x; the formula keeps it.
  TAtomValue* Value(std::string_view text) {
    formula_.XValue = x_.get();
    formula_.SetText(text);
    return formula_.GetValue();
  }
  bool Holds(std::string_view text) {
    const auto* logic = dynamic_cast<const TAtomLogic*>(Value(text));
    if (logic == nullptr) throw std::logic_error("not a logic result");
    return logic->GetValue();
  }
  long double Number(std::string_view text) {
    const auto* number = dynamic_cast<const TAtomFloat*>(Value(text));
    if (number == nullptr) throw std::logic_error("not a float result");
    return number->GetValue();
  }

  std::unique_ptr<TAtomValue> x_ = TAtomFloat::CreateValue(5);
  TXValueFormula formula_;
};

TEST_F(XFormulaTest, NumbersEvaluateWithPrecedenceAndTheBoundValue) {
  const struct {
    const char* text;
    long double value;
  } cases[] = {
      {"10 - 3 - 2", 5}, {"2 + 3 * 4", 14}, {"x + 1", 6}, {"x / 2", 2.5L},
      {"(x - 1) * 2", 8},
      // A leading "-" has an empty left operand, which reads as no value.
      {"-x + 1", -4},
  };
  for (const auto& c : cases) {
    TXValueFormula fresh;
    fresh.XValue = x_.get();
    fresh.SetText(c.text);
    const auto* number = dynamic_cast<const TAtomFloat*>(fresh.GetValue());
    ASSERT_NE(number, nullptr) << c.text << " is not a Float";
    EXPECT_EQ(number->GetValue(), c.value) << c.text;
    EXPECT_EQ(fresh.GetResultClass(), &TAtomFloat::StaticClass()) << c.text;
  }
}

TEST_F(XFormulaTest, TheBoundValueGoesByItsNamesInAnyCaseAndWithBlanks) {
  for (const char* name : {"x", "X", "?", "self", "SELF", "value", "Value", "val", "  VaL  "}) {
    TXValueFormula fresh;
    fresh.XValue = x_.get();
    fresh.SetText(std::string(name) + " + 1");
    EXPECT_EQ(TAtomFloat::GetValue(dynamic_cast<const TAtomFloat*>(fresh.GetValue())), 6) << name;
  }
}

TEST_F(XFormulaTest, ComparisonsAndLogicOverNumbers) {
  const struct {
    const char* text;
    bool holds;
  } cases[] = {
      {"x >= 0 and x < 100", true}, {"x > 5", false},   {"x >= 5", true},  {"x <= 5", true},
      {"x <> 5", false},            {"x = 5,0", true},  {"not x > 6", true},
      {"x < 0 or x > 4", true},
      // A missing or null operand reads as false.
      {"x > 1 and", false},         {"x > 1 or", true}, {"not", true},
  };
  for (const auto& c : cases) {
    TXValueFormula fresh;
    fresh.XValue = x_.get();
    fresh.SetText(c.text);
    const auto* logic = dynamic_cast<const TAtomLogic*>(fresh.GetValue());
    ASSERT_NE(logic, nullptr) << c.text;
    EXPECT_EQ(logic->GetValue(), c.holds) << c.text;
    EXPECT_EQ(fresh.GetResultClass(), &TAtomLogic::StaticClass()) << c.text;
  }
}

// Two texts compare as masks: the left text as the text for ">=", as the mask for "<=";
// pieces are cut at "*" and lower-cased in both alphabets.
TEST_F(XFormulaTest, StringsMatchAsMasks) {
  const struct {
    std::string x;
    std::string text;
    bool holds;
  } cases[] = {
      {"xxAByy", "x >= ab", true},
      {"q", "x >= ab", false},
      {"b", "x <= ab", true},
      {"abc", "x <= ab", false},
      // A quoted mask keeps its quotes in its pieces.
      {"xxAByy", "x >= \"ab\"", false},
      {"say \"AB\" twice", "x >= \"ab\"", true},
      {"ПРИВЕТ, Мир"_cp, "x >= мир"_cp, true},
      {"Ёлка"_cp, "x >= ёЛ"_cp, true},
      {"text", "x = text", true},
      {"ab", "x + x = abab", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.x + " / " + c.text));
    x_ = TAtomString::CreateValue(c.x);
    TXValueFormula fresh;
    fresh.XValue = x_.get();
    fresh.SetText(c.text);
    const auto* logic = dynamic_cast<const TAtomLogic*>(fresh.GetValue());
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(logic->GetValue(), c.holds);
  }
}

TEST_F(XFormulaTest, JoiningATextWithANumberWritesTheNumberInTheGeneralForm) {
  x_ = TAtomString::CreateValue("n=");
  formula_.XValue = x_.get();
  formula_.SetText("x + x");
  EXPECT_EQ(TAtomString::GetValue(dynamic_cast<const TAtomString*>(formula_.GetValue())), "n=n=");
  EXPECT_EQ(formula_.GetResultClass(), &TAtomString::StaticClass());

  // The items hold what preparing gave them; the sum of a float and a text is a text.
  auto& right = AsAtomItem(*formula_.Root->Right);
  right.ValueClass = &TAtomFloat::StaticClass();
  right.SetValue(TAtomFloat::CreateValue(2.5L));
  EXPECT_EQ(TAtomString::GetValue(dynamic_cast<const TAtomString*>(formula_.GetValue())), "n=2,5");
  EXPECT_EQ(formula_.GetResultClass(), &TAtomString::StaticClass());
}

TEST_F(XFormulaTest, EvaluationFailuresNameTheirCause) {
  const struct {
    bool stringX;
    const char* text;
    const char* message;
  } cases[] = {
      // Read as a product of two texts, which no rule takes.
      {true, "x >= ab*cd", "Ошибка вычисления"},
      {true, "x - a", "Ошибка вычисления"},
      {false, "x / 0", "Деление на ноль"},
      {false, "1 / (x - 5)", "Деление на ноль"},
      // Both sides of "and" are read, and a number has no logic value.
      {false, "x < 1 and x", "Ошибка вычисления"},
      {false, "(x > 1) = x", "Ошибка атомарных типов: TAtomLogic и TAtomFloat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    x_ = c.stringX ? std::unique_ptr<TAtomValue>(TAtomString::CreateValue("abcd"))
                   : std::unique_ptr<TAtomValue>(TAtomFloat::CreateValue(5));
    TXValueFormula fresh;
    fresh.XValue = x_.get();
    fresh.SetText(c.text);
    EXPECT_EQ(test::RaisedBy([&] { fresh.GetValue(); }), c.message);
  }
  x_ = TAtomString::CreateValue("abcd");
  formula_.XValue = x_.get();
  formula_.SetText("x * 2");
  EXPECT_EQ(test::RaisedBy([&] { formula_.GetResultClass(); }), "Ошибка вычисления");
}

// A text that does not compile, or whose constants are not of x's kind, leaves the
// previous text compiled and prepared.
TEST_F(XFormulaTest, AFailedTextLeavesThePreviousOneInForce) {
  EXPECT_TRUE(Holds("x > 1"));
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"(x > 1", "Ожидается \")\""},
      {"x > abc", "'abc' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::RaisedBy([&] { formula_.SetText(c.text); }), c.message);
    EXPECT_EQ(formula_.Text, "x > 1");
    EXPECT_EQ(formula_.GetText(), "x > 1");
    EXPECT_TRUE(TAtomLogic::GetValue(dynamic_cast<const TAtomLogic*>(formula_.GetValue())));
  }
}

}  // namespace
}  // namespace zn
