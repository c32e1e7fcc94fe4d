// The LIST unit on plain lists: what each function gives, how changes of written
// (constant) lists are refused, what the changing functions return, copies, and the
// nested context of INDEXOF's condition.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

class ListUnitTest : public LibraryTest {};

TEST_F(ListUnitTest, FunctionsOnPlainLists) {
  const TScriptCase cases[] = {
      {"LIST::COUNT(LIST: LIST::MAKE())", "result 0"},
      {"LIST::COUNT()", "result 0"},
      {"LIST::COUNT(LIST: [1, [2, 3]])", "result 2"},
      // Positions are cut, not rounded.
      {"$l := [10, 20, 30]; LIST::GET(LIST: $l, NUM: 1.9)", "result 20"},
      {"$l := [10, 20, 30]; LIST::GET(LIST: $l, NUM: -0.5)", "result 10"},
      {"$l := [10, 20]; LIST::GET2(LIST: $l, NUM: 2)", "result (empty)"},
      {"$l := [10, 20]; LIST::GETVALUE(LIST: $l, NUM: -1)", "result (empty)"},
      {"$l := [10, 20]; LIST::GETVALUE(LIST: $l, NUM: 1)", "result 20"},
      {"$l := [10, 20]; LIST::GET(LIST: $l, NUM: 2)", kInternal},
      // A written list is constant.
      {"LIST::PUSH(LIST: [1, 2], VALUE: 3)", kInternal},
      {"$l := [1, 2]; LIST::DELETE(LIST: $l, NUM: 0)", kInternal},
      {"$l := [1, 2]; LIST::INSERT(LIST: $l, POS: 0, VALUE: 0)", kInternal},
      {"LIST::COUNT(LIST: LIST::PUSH(LIST: LIST::NEW(SRCLIST: [1, 2]), VALUE: 3))", "result 3"},
      // PUSH and INSERT make the list they are not given.
      {"LIST::PUSH(VALUE: 7)", "result [7]"},
      {"LIST::INSERT(POS: 3, VALUE: 7)", "result [7]"},
      // An element pushed without VALUE is missing: COUNT counts it, GET gives nothing.
      {"$l := LIST::PUSH(LIST: LIST::MAKE()); LIST::COUNT(LIST: $l)", "result 1"},
      {"$l := LIST::PUSH(LIST: LIST::MAKE()); LIST::GET(LIST: $l, NUM: 0)", "result <nil>"},
      // A list that never held an element appends wherever the insert goes; others check.
      {"$l := LIST::MAKE(); LIST::INSERT(LIST: $l, POS: 5, VALUE: 1); LIST::INSERT(LIST: $l, POS: 0, VALUE: 0)",
       "result [0, 1]"},
      {"$l := LIST::NEW(SRCLIST: [1, 2]); LIST::INSERT(LIST: $l, POS: 2, VALUE: 3)",
       "result [1, 2, 3]"},
      {"$l := LIST::NEW(SRCLIST: [1, 2]); LIST::INSERT(LIST: $l, POS: 5, VALUE: 3)", kInternal},
      {"$l := LIST::NEW(SRCLIST: [1]); LIST::DELETE(LIST: $l, NUM: 0); LIST::INSERT(LIST: $l, POS: 5, VALUE: 3)",
       kInternal},
      {"$l := LIST::NEW(SRCLIST: [1, 2, 3]); LIST::DELETE(LIST: $l, NUM: 1)", "result [1, 3]"},
      {"$l := LIST::NEW(SRCLIST: [1, 2, 3]); LIST::DELETE(LIST: $l, NUM: 3)", kInternal},
      {"$l := LIST::NEW(SRCLIST: [1, 2, 3]); $x := LIST::EXTRACT(LIST: $l, NUM: 0); $x * 10 + LIST::COUNT(LIST: $l)",
       "result 12"},
      {"$l := LIST::NEW(SRCLIST: [1]); LIST::EXTRACT(LIST: $l, NUM: 1)", kInternal},
      {"$l := [1, 3, 3]; LIST::INDEXOF(LIST: $l, COND: $CUR = 3)", "result 1"},
      {"$l := [1, 3, 3]; LIST::INDEXOF(LIST: $l, COND: $CUR = 4)", "result -1"},
      {"LIST::INDEXOF(LIST: LIST::MAKE(), COND: $CUR = 3)", "result -1"},
      {"LIST::INDEXOF(COND: $CUR = 3)", "result -1"},
      {"$l := [1, 2]; LIST::INDEXOF(LIST: $l, COND: $CUR)", kInternal},
      {"LIST::LAST(LIST: LIST::MAKE())", "result <nil>"},
      {"LIST::LAST(LIST: [1, 2])", "result 2"},
      {"LIST::POP(LIST: LIST::MAKE())", kInternal},
      {"LIST::NEW()", "result []"},
      {"$x := 5; LIST::NEW(SRCLIST: $x)", kInternal},
      {"$x := 5; LIST::COUNT(LIST: $x)", kInternal},
      // Keys belong to object-model lists: a plain list has none, but the safe read still
      // checks the position.
      {"LIST::GETKEY(LIST: [1, 2], NUM: 0)", "result <nil>"},
      {"LIST::GETKEY(LIST: [1, 2], NUM: 2)", "result (empty)"},
      {"LIST::VALBYKEY(LIST: [1, 2], KEY: 1)", "result <nil>"},
      {"LIST::POSBYKEY(LIST: [1, 2], KEY: 1)", "result <nil>"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

TEST_F(ListUnitTest, ReadingFunctionsWithoutListNameThemselves) {
  const char* const calls[] = {"GET(NUM: 0)", "GET2(NUM: 0)",    "GETKEY(NUM: 0)",  "GETVALUE(NUM: 0)",
                               "LAST()",      "POP()",           "EXTRACT(NUM: 0)", "DELETE(NUM: 0)",
                               "VALBYKEY(KEY: 1)", "POSBYKEY(KEY: 1)"};
  for (const char* call : calls) {
    const std::string name = std::string(call).substr(0, std::string(call).find('('));
    EXPECT_EQ(Outcome(std::string("LIST::") + call),
              "EScript " + "Функция LIST::"_cp + name + ": "_cp + "не задан параметр LIST"_cp)
        << call;
  }
}

TEST_F(ListUnitTest, AWrittenListEvaluatesItsElementsAtEveryRead) {
  EXPECT_EQ(Result("$l := [STR::GUID()]; LIST::GET(LIST: $l, NUM: 0) = LIST::GET(LIST: $l, NUM: 0)"), "false");
  // A copy keeps the element an expression: it reads the list as it stands at the time.
  EXPECT_EQ(Result("$l := LIST::NEW(SRCLIST: [LIST::COUNT(LIST: $l)]); LIST::PUSH(LIST: $l, VALUE: 0); "
                   "LIST::GET(LIST: $l, NUM: 0)"),
            "2");
}

TEST_F(ListUnitTest, PopReadsAndEvaluatesBeforeItDeletes) {
  // The element counts its list when it is read: still one element.
  EXPECT_EQ(Result("$l := LIST::NEW(SRCLIST: [LIST::COUNT(LIST: $l)]); LIST::POP(LIST: $l)"), "1");
  // The popped value holds its own reference: it outlives the list.
  EXPECT_EQ(Result("$l := LIST::NEW(SRCLIST: [1, [2, 3]]); $v := LIST::POP(LIST: $l); $n := LIST::COUNT(LIST: $l); "
                   "$l := 0; $n * 10 + LIST::COUNT(LIST: $v)"),
            "12");
  EXPECT_EQ(Result("$l := LIST::NEW(SRCLIST: [[4, 5]]); $v := LIST::EXTRACT(LIST: $l, NUM: 0); $l := 0; "
                   "LIST::GET(LIST: $v, NUM: 1)"),
            "5");
}

// A read element used at once (an operand, a condition, a statement's discarded value)
// and one kept (stored, or read after the list's variable changed): each reads the
// element the list held when NUM had been read, whichever way it is taken, also when
// the list's only variable lets it go while NUM runs or right after the read.
TEST_F(ListUnitTest, AnElementReadForAnOperationOrKeptIsTheOneTheListHeld) {
  const TScriptCase cases[] = {
      {"$l := LIST::NEW(SRCLIST: [10, 20]); LIST::GET(LIST: $l, NUM: 1) + 1", "result 21"},
      {"$l := LIST::NEW(SRCLIST: [10, 20]); 1 + LIST::GET(LIST: $l, NUM: 0)", "result 11"},
      {"$l := [10, 20]; 1 + LIST::GET(LIST: $l, NUM: 1)", "result 21"},
      {"$l := LIST::NEW(SRCLIST: [10, 20]); IF LIST::GET(LIST: $l, NUM: 0) = 10 THEN 1 ELSE 2", "result 1"},
      {"$l := LIST::NEW(SRCLIST: [10, 20]); LIST::GET(LIST: $l, NUM: 0); 5", "result 5"},
      // NUM lets the list's only variable go: the element is the old list's.
      {"$l := LIST::NEW(SRCLIST: [10, 20]); 1 + LIST::GET(LIST: $l, NUM: ($l := 0; 1))", "result 21"},
      {"$l := LIST::NEW(SRCLIST: [10, 20]); 1 + LIST::GET(LIST: $l, NUM: ($l := LIST::NEW(SRCLIST: [7, 8]); 0))",
       "result 11"},
      // A list that no variable holds, or one set within the argument.
      {"1 + LIST::GET(LIST: LIST::NEW(SRCLIST: [10, 20]), NUM: 1)", "result 21"},
      {"1 + LIST::GET(LIST: $m := LIST::NEW(SRCLIST: [10, 20]), NUM: 1)", "result 21"},
      // Kept: the element outlives the list's variable.
      {"$l := LIST::NEW(SRCLIST: [10, 20]); $x := LIST::GET(LIST: $l, NUM: 1); $l := 0; $x + 1", "result 21"},
      {"$l := LIST::NEW(SRCLIST: [10, 20]); $x := LIST::GET(LIST: $l, NUM: 1) + 0; $l := 0; $x", "result 20"},
      // In a loop, whose reads of $l are remembered: the list replaced after the read, or
      // while NUM runs.
      {"$l := [1, 2]; $s := 0; $i := 0; WHILE $i < 2 DO ($s := $s * 10 + LIST::GET(LIST: $l, NUM: $i); "
       "$l := [5, 6]; $i := $i + 1); $s",
       "result 16"},
      {"$l := [1, 2]; $s := 0; $i := 0; WHILE $i < 2 DO ($s := $s * 10 + LIST::GET(LIST: $l, NUM: ($l := [5, 6]; "
       "$i)); $i := $i + 1); $s",
       "result 16"},
      // A sum by position over a list built in a loop.
      {"$l := LIST::MAKE(); $i := 0; WHILE $i < 100 DO (LIST::PUSH(LIST: $l, VALUE: $i); $i := $i + 1); "
       "$s := 0; $i := 0; WHILE $i < 100 DO ($s := $s + LIST::GET(LIST: $l, NUM: $i); $i := $i + 1); $s",
       "result 4950"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

// The list's only reference is its variable's, and its elements are plain heap values:
// a read element that outlived its list would be a read of freed memory, which a memory
// checker reports.
TEST_F(ListUnitTest, AnElementReadWhileNumLetsTheListGoIsTakenWithItsOwnReference) {
  for (const char* text : {"1 + LIST::GET(LIST: $l, NUM: ($l := 0; 1))",
                           "IF LIST::GET(LIST: $l, NUM: ($l := 0; 1)) = 20 THEN 21 ELSE 0",
                           "$x := LIST::GET(LIST: $l, NUM: 1); $l := 0; $x + 1"}) {
    auto* list = new TValueListSimple();
    list->Add(new TValueAtom(TAtomFloat::CreateValue(10)));
    list->Add(new TValueAtom(TAtomFloat::CreateValue(20)));
    SetScriptVar(*base_, "L", list, true);
    EXPECT_EQ(Outcome(text), "result 21") << text;
  }
}

TEST_F(ListUnitTest, PushAndInsertHandOnTheListTheyChanged) {
  TValue* list = new TValueListSimple();
  TValueRef held(list);
  SetScriptVar(*base_, "L", TValue::AddRef(list), true);
  {
    TValueRef result(Run("LIST::PUSH(LIST: $l, VALUE: 1)"));
    EXPECT_EQ(result.Get(), list);
    EXPECT_EQ(list->RefCount(), 3) << "ours, the variable's and the result's";
  }
  {
    TValueRef result(Run("LIST::INSERT(LIST: $l, POS: 0, VALUE: 0)"));
    EXPECT_EQ(result.Get(), list);
  }
  EXPECT_EQ(list->RefCount(), 2);
  // Storing the result back changes nothing further.
  EXPECT_EQ(Result("$l := LIST::PUSH(LIST: $l, VALUE: 2); $l := LIST::INSERT(LIST: $l, POS: 0, VALUE: -1); $l"),
            "[-1, 0, 1, 2]");
  EXPECT_EQ(ShowValue(list), "[-1, 0, 1, 2]");
  EXPECT_EQ(Result("$m := LIST::PUSH(LIST: $l, VALUE: 3); LIST::DELETE(LIST: $m, NUM: 0); LIST::COUNT(LIST: $l)"),
            "4");
}

TEST_F(ListUnitTest, NewCopiesNestedListsAndTheCopyMayChange) {
  EXPECT_EQ(Result("$src := LIST::NEW(SRCLIST: [[1, 2], 3]); $copy := LIST::NEW(SRCLIST: $src); "
                   "LIST::PUSH(LIST: LIST::GET(LIST: $copy, NUM: 0), VALUE: 9); "
                   "LIST::COUNT(LIST: LIST::GET(LIST: $src, NUM: 0)) * 10 + "
                   "LIST::COUNT(LIST: LIST::GET(LIST: $copy, NUM: 0))"),
            "23");
  EXPECT_EQ(Result("$c := LIST::NEW(SRCLIST: [[1], 2]); LIST::PUSH(LIST: LIST::GET(LIST: $c, NUM: 0), VALUE: 5); "
                   "LIST::DELETE(LIST: $c, NUM: 1); $c"),
            "[[1, 5]]");
  // Atoms are copied too.
  EXPECT_EQ(Result("$a := STR::COPY(STR: \"abc\", POS: 1, COUNT: 3); $src := LIST::PUSH(VALUE: $a); "
                   "$copy := LIST::NEW(SRCLIST: $src); STR::PAST0(STR: $a, PAST: \"X\", POS: 1, COUNT: 1); "
                   "LIST::GET(LIST: $copy, NUM: 0)"),
            "abc");
}

TEST_F(ListUnitTest, TheConditionRunsInANestedContextOfTheCall) {
  // $CUR is the condition's alone; the caller's own $CUR stays as it was.
  EXPECT_EQ(Result("LIST::INDEXOF(LIST: [1, 2], COND: $CUR = 2); ISNIL($CUR)"), "true");
  EXPECT_EQ(Result("$CUR := 7; LIST::INDEXOF(LIST: [1, 2], COND: $CUR = 2); $CUR"), "7");
  // The condition sees the caller's variables and may change them.
  EXPECT_EQ(Result("$n := 0; LIST::INDEXOF(LIST: [5, 6, 7], COND: ($n := $n + 1; $CUR = 6)); $n"), "2");
  // What the condition stores beside $CUR, and what it stores in $CUR, leave the next
  // element its own $CUR.
  EXPECT_EQ(Result("$s := \"\"; LIST::INDEXOF(LIST: [1, 2, 3], COND: LITEBLOCK(LIST: [NEWVAR(NAME: \"w\", "
                   "VALUE: $CUR), $s := $s + $CUR + $w, NEWVAR(NAME: \"CUR\", VALUE: 0), $CUR := 5, FALSE])); $s"),
            "112233");
  // A missing element sets $CUR empty, not nothing.
  EXPECT_EQ(Result("$l := LIST::PUSH(LIST: LIST::MAKE()); LIST::INDEXOF(LIST: $l, COND: NOT ISNIL($CUR))"), "0");
  // BREAK is not the call's: it leaves INDEXOF and ends the loop around it.
  EXPECT_EQ(Result("$n := 0; $r := 0; WHILE $r < 1 DO ($r := 1; "
                   "LIST::INDEXOF(LIST: [1, 2, 3], COND: ($n := $n + 1; IF $CUR = 2 THEN BREAK() ELSE FALSE)); "
                   "$r := 5); $r * 10 + $n"),
            "12");
}

}  // namespace
}  // namespace zn::test
