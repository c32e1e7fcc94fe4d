/*
 * Short script texts go through the parser and the tests check what comes out: the tree's text
 * form, the atom of a constant, a node's positions, or the error raised. Nothing is run here. A
 * parsed text is a BLOCK whose LIST parameter holds the statements, so the tests reach a single
 * statement through item 0 of that list. Parse contexts are children of the shared root, and
 * definitions made by a text land in the child.
 */
#include <gtest/gtest.h>

#include <string>

#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncParser.h"
#include "script/tests/ScriptTestSupport.h"

namespace zn::test {
namespace {

// The expected tree is written as TreeText gives it, with parameters in name order rather than
// source order: FOREACH shows FUNC before LIST.
struct TShapeCase {
  const char* text;
  const char* tree;
};

TEST(ParserTest, OperatorsGroupByTheirLevels) {
  // Minus before a number takes in the whole product that follows but stops at a sum, while after
  // an operator it belongs to the literal. AND and OR share one level and group from the left, so
  // TRUE OR FALSE AND FALSE has AND on top.
  const TShapeCase cases[] = {
      {"1 + 2 * 3", "ADD(A:1, B:MUL(A:2, B:3))"},
      {"1 - 2 - 3", "SUB(A:SUB(A:1, B:2), B:3)"},
      {"-2 * 3", "NEG(VAL:MUL(A:2, B:3))"},
      {"-2 + 3", "ADD(A:NEG(VAL:2), B:3)"},
      {"2 * -3", "MUL(A:2, B:-3)"},
      {"NOT $a = $b", "NOT(VAL:EQUAL(A:VAR(NAME:a), B:VAR(NAME:b)))"},
      {"TRUE OR FALSE AND FALSE", "AND(A:OR(A:true, B:false), B:false)"},
      {"1 <> 2", "NOTEQUAL(A:1, B:2)"},
      {"1 <= 2", "LESSEQUAL(A:1, B:2)"},
      {"1 >= 2", "MOREEQUAL(A:1, B:2)"},
      {"6 / 2", "DIV(A:6, B:2)"},
      {"$x := 5", "VARSET(NAME:x, VALUE:5)"},
      {"[]", "<TValueListSimple: <nil>>"},
      {"[1,]", "<TValueListSimple: 1; <nil>>"},
      {"(* a (* b *) c *) 1", "1"},
      {"// note\r\n2", "2"},
      {"FOREACH [1,2] DO BREAK", "__FOREACH(FUNC:BREAK(), LIST:<TValueListSimple: 1; 2>)"},
      {"WHILE TRUE DO (BREAK)", "__WHILE(COND:true, FUNC:BLOCK(LIST:<TValueListSimple: BREAK()>))"},
  };
  for (const TShapeCase& c : cases) EXPECT_EQ(ParsedStatement(c.text), c.tree) << c.text;
}

TEST(ParserTest, StatementListsKeepEmptyStatements) {
  TContext parse(GetRootContext());
  // The gap between the two semicolons stays as a nil item, so the list has three entries; an
  // empty text likewise gives one nil, not an empty list.
  TValueRef three(ParseScriptText(parse, "1;;2"));
  EXPECT_EQ(TreeText(three.Get()), "BLOCK(LIST:<TValueListSimple: 1; <nil>; 2>)");
  TValueRef empty(ParseScriptText(parse, ""));
  EXPECT_EQ(TreeText(empty.Get()), "BLOCK(LIST:<TValueListSimple: <nil>>)");
}

TEST(ParserTest, KeywordsIgnoreCase) {
  TContext parse(GetRootContext());
  TValueRef lower(ParseScriptText(parse, "if $x then 1 else 2"));
  TValueRef upper(ParseScriptText(parse, "IF $x THEN 1 ELSE 2"));
  EXPECT_EQ(TreeText(lower.Get()), TreeText(upper.Get()));
  // Equal trees could both be wrong, so the shape is pinned as well.
  EXPECT_EQ(TreeText(lower.Get()),
            "BLOCK(LIST:<TValueListSimple: __IF(FALSE:2, LOGIC:VAR(NAME:x), TRUE:1)>)");
}

// The constant of a one-statement text.
const TAtomValue* ConstantOf(TValueRef& holder, std::string_view text) {
  TContext parse(GetRootContext());
  TValueRef tree(ParseScriptText(parse, text));
  auto* list = dynamic_cast<TValueListCustom*>(static_cast<TValueFunction*>(tree.Get())->Params().Find("LIST"));
  // The tree is released on return, so the caller's holder keeps the item, and with it the
  // returned atom, alive until the next Reset.
  holder.Reset(list->GetItem(0));
  // The cast is unchecked: the statement must be a constant, not a call.
  return static_cast<TValueAtomCustom*>(holder.Get())->GetAtom();
}

TEST(ParserTest, LiteralsAndStrings) {
  TValueRef holder;
  EXPECT_EQ(static_cast<const TAtomFloat*>(ConstantOf(holder, "1.5"))->GetValue(), 1.5L);
  EXPECT_EQ(ConstantOf(holder, "\"a\\tb\"")->GetAsString(), "a\tb");
  // The script's \n stands for two characters, CR and LF.
  EXPECT_EQ(ConstantOf(holder, "\"\\n\"")->GetAsString(), "\r\n");
  // An escape the parser does not know, here \x, vanishes together with its letter.
  EXPECT_EQ(ConstantOf(holder, "\"q\\\"\\\\\\x\"")->GetAsString(), "q\"\\");
  // A string without its closing quote runs to the end of the text and is no error.
  EXPECT_EQ(ConstantOf(holder, "\"open")->GetAsString(), "open");
  // Steps count from 1 and are split by the dot; 3:1 sets attribute and element, and the 7 without
  // a colon gets element 0.
  const auto* path = dynamic_cast<const TAtomPath*>(ConstantOf(holder, "%{ 3:1.7 }"));
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->GetCount(), 2);
  EXPECT_EQ(path->GetStepAttr(1), 3);
  EXPECT_EQ(path->GetStepElem(1), 1);
  EXPECT_EQ(path->GetStepAttr(2), 7);
  EXPECT_EQ(path->GetStepElem(2), 0);
}

TEST(ParserTest, PositionsCoverTheNodeText) {
  TContext parse(GetRootContext());
  TValueRef tree(ParseScriptText(parse, "  1 + 2  "));
  auto* list = dynamic_cast<TValueListCustom*>(static_cast<TValueFunction*>(tree.Get())->Params().Find("LIST"));
  TValueRef sum(list->GetItem(0));
  // Positions count from 1 and the end is exclusive: the digit 1 is character 3, the digit 2 is
  // character 7, so EndPos is 8.
  EXPECT_EQ(sum->StartPos, 3);
  EXPECT_EQ(sum->EndPos, 8);
  EXPECT_TRUE(sum->Constant);
}

struct TErrorCase {
  const char* text;
  const char* message;  // UTF-8
  // Counted from 1; an error at the end of the text points one past it, as 3 for "(1".
  int32_t position;     // 0: not checked
};

TEST(ParserTest, ErrorsNameWhatIsWrongAndWhere) {
  // Where an alternative is given up, the error is the leftover text at the place the parser fell
  // back to: the * in "2 * -x", but the first character for a FOREACH without DO.
  const TErrorCase cases[] = {
      {"2 * -x", "В конце лиший текст", 3},
      {"ADD(1, 2, 3)", "Лишний параметр, несоответствие декларации", 0},
      {"ADD(C: 1)", "Неверное имя параметра \"C\"", 0},
      {"ADD(A: 1,)", "Ожидается параметр", 0},
      {"1 - \"x\"", "Недопустимый тип параметра", 0},
      {"WHILE TRUE DO BREAK", "Недопустимый тип параметра", 0},
      {"$ x", "Ожидается имя", 2},
      {"(1", "Ожидается \")\"", 3},
      {"[1", "Ожидается \"]\"", 3},
      {"%{3", "Ожидается \"}\"", 4},
      {"%{}", "Ожидается целое число", 3},
      {"%{2147483648}", "Ожидается целое число", 3},
      {"%{70000}", "Ожидается целое число", 3},
      {"IF TRUE 1", "Ожидается \"THEN\"", 9},
      {"USE NOSUCH", "Не найден модуль \"NOSUCH\"", 0},
      {"FOREACH [1] BREAK", "В конце лиший текст", 1},
      {"NOTIFY", "Ожидается значение", 0},
      {"NOSUCH(1)", "В конце лиший текст", 1},
      // The FUNC among the parameters defines f anew, which frees the declaration the call
      // began with from the parse context; the call's parameters are still checked
      // against that one.
      {"FUNC f(x) (x); f(FUNC f(y) (y + 1))", "Недопустимый тип параметра", 0},
  };
  for (const TErrorCase& c : cases) {
    // A fresh context for each case keeps one case's functions out of the next.
    TContext parse(GetRootContext());
    try {
      TValueRef tree(ParseScriptText(parse, c.text));
      ADD_FAILURE() << c.text << " parsed";
    } catch (const EParse& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.Message()), c.message) << c.text;
      EXPECT_EQ(e.Text, c.text);
      if (c.position != 0) {
        EXPECT_EQ(e.Position, c.position) << c.text;
      }
    }
  }
}

TEST(ParserTest, NamesAreResolvedInTheParseContext) {
  // The root itself is shared by every thread and refuses to be written.
  EXPECT_THROW(TValueRef(ParseScriptText(*GetRootContext(), "1")), EScript);
  TContext parse(GetRootContext());
  // The call of f parses only if its definition is already known by then.
  TValueRef tree(ParseScriptText(parse, "FUNC f(x) (x); f(1); SYSTEM::ADD(A: 1)"));
  EXPECT_NE(parse.FindValue("ctxstart"), nullptr);
}

}  // namespace
}  // namespace zn::test
