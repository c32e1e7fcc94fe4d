/*
 * Checks the text parser and the query parser. TZnParser walks a text with a 1-based Position; its
 * reading calls return pieces of the text, and the tests follow Position after them to see what
 * was consumed. The query tests pass a whole command to the constructor of TZnSqlQueryParser and
 * then look at Kind and the fields for that kind. Unrecognised commands give qkNone, while
 * malformed numbers raise EConvertError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Errors.h"
#include "foundation/Scaner.h"
#include "foundation/SqlQueryParser.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {
namespace {

TEST(ZnParser, AcceptIgnoresAsciiCaseOnlyWhenAsked) {
  TZnParser p("ab");
  EXPECT_FALSE(p.Accept("AB", true));
  EXPECT_TRUE(p.Accept("AB", false));
  // Two characters were taken from position 1, so 3 is one past the end, where Eof holds.
  EXPECT_EQ(p.Position, 3);
  EXPECT_TRUE(p.Eof());
  p.SetText("a");
  EXPECT_EQ(p.Position, 1);
  // A word longer than the remaining text fails and does not move Position.
  EXPECT_FALSE(p.Accept("AB", false));
  EXPECT_EQ(p.Position, 1);
  // Cyrillic letters are not folded.
  p.SetText("яблоко"_cp);
  EXPECT_FALSE(p.Accept("ЯБ"_cp, false));
}

TEST(ZnParser, PositionStack) {
  TZnParser p("abcdef");
  EXPECT_EQ(p.PopPos(), 1);  // empty stack
  p.Position = 3;
  p.PushPos();
  p.Position = 5;
  p.PushPos();
  // The stack holds 3 and 5; this call takes off the 5, so the next one returns 3.
  EXPECT_EQ(p.PopPos(true), 5);
  EXPECT_EQ(p.Position, 5);
  EXPECT_EQ(p.PopPos(), 3);
  EXPECT_EQ(p.Position, 3);
  p.Position = 4;
  // The stack is empty again, so popping returns to the start of the text, from 4 to 1.
  EXPECT_EQ(p.PopPos(), 1);
  EXPECT_EQ(p.Position, 1);
}

TEST(ZnParser, SkipReadLettersRestAndUntil) {
  TZnParser p("   xyz@1");
  // The limit of 2 leaves the third blank for SkipBlanks.
  EXPECT_EQ(p.SkipChars(TCharSet(" "), 2), 2);
  EXPECT_EQ(p.SkipBlanks(), 1);
  EXPECT_EQ(p.ReadLetters(), "xyz");
  EXPECT_EQ(p.ReadRest(), "@1");
  // ReadRest does not advance: Position is still on the @, the seventh character.
  EXPECT_EQ(p.Position, 7);

  p.SetText("Ёж-42"_cp);
  EXPECT_EQ(p.ReadLetters(), "Ёж"_cp);  // codes above 64, compared unsigned

  p.SetText("x IDL y FROM z");
  // The earliest match in the text wins, not the first word in the list, and Position stops in
  // front of it. When no word is found the rest of the text is taken.
  EXPECT_EQ(p.ReadUntil({"FROM", "IDL"}), "x ");
  EXPECT_EQ(p.Position, 3);
  EXPECT_TRUE(p.Accept("IDL"));
  EXPECT_EQ(p.ReadUntil({"none"}), " y FROM z");
  EXPECT_TRUE(p.Eof());
  EXPECT_EQ(p.ReadRest(), "");
  EXPECT_EQ(p.ReadUntil({"x"}), "");
}

TEST(ZnParser, ReadNumberTable) {
  struct Case {
    const char* text;
    bool integerOnly;
    bool ok;
    long double value;
    int32_t position;
  };
  // A minus inside the text ends the number, so 12-3 gives 12 and stops at 3. After $ the digits
  // count in base 16, but letters are not taken: $10 is 16, while $1A gives 1 and stops at the A.
  // A second point, as in 1.2.3, spoils the whole number and Position returns to 1.
  const Case cases[] = {
      {"-12.5x", false, true, -12.5L, 6}, {"12-3", false, true, 12, 3}, {".5", false, false, 0, 1},
      {"$1A", false, true, 1, 3},         {"$10", true, true, 16, 4},   {"12.5", true, true, 12, 3},
      {"3,5", false, true, 3, 2},  // the comma is not a number character
      {"1.2.3", false, false, 0, 1},      {"-", false, false, 0, 1},    {"$", false, false, 0, 1},
      {"x1", false, false, 0, 1},         {"", false, false, 0, 1},
  };
  for (const Case& c : cases) {
    TZnParser p(c.text);
    long double v = 0;
    EXPECT_EQ(p.ReadNumber(c.integerOnly, v), c.ok) << c.text;
    // The value is compared only on success; Position is checked either way.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(p.Position, c.position) << c.text;
  }
}

TEST(ZnParser, ReadBlockNestsAndRestoresOnFailure) {
  std::string inner = "stale";
  TZnParser p("((a))b");
  EXPECT_TRUE(p.ReadBlock("(", ")", inner));
  EXPECT_EQ(inner, "(a)");
  EXPECT_EQ(p.Position, 6);

  p.SetText("x((a)");
  p.Position = 2;
  // Two blocks open and one closes, so the call fails, clears inner and puts Position back to 2.
  EXPECT_FALSE(p.ReadBlock("(", ")", inner));
  EXPECT_EQ(inner, "");
  EXPECT_EQ(p.Position, 2);

  p.SetText("\"ab\"\"c\"");
  // The second quote closes the block, so a doubled quote is not an escape: the result is ab and
  // Position is 5, on the next quote.
  EXPECT_TRUE(p.ReadBlock("\"", "\"", inner));  // equal words do not nest
  EXPECT_EQ(inner, "ab");
  EXPECT_EQ(p.Position, 5);

  p.SetText("begin x begin y end z end!");
  // Whole words nest like brackets, so the first end closes only the inner begin.
  EXPECT_TRUE(p.ReadBlock("begin", "end", inner));
  EXPECT_EQ(inner, " x begin y end z ");
  EXPECT_EQ(p.ReadRest(), "!");

  p.SetText("(a");
  // An empty opening word is refused.
  EXPECT_FALSE(p.ReadBlock("", ")", inner));
}

TEST(ZnParser, ExpectBlockRaisesWithoutPosition) {
  TZnParser p("((a)");
  try {
    p.ExpectBlock("(", ")");
    FAIL();
  } catch (const EZnParse& e) {
    EXPECT_EQ(e.Message(), "Ождается строка"_cp);
    // The error carries -1 instead of a place in the text, and the parser goes back to where it
    // started.
    EXPECT_EQ(e.Position, -1);
  }
  EXPECT_EQ(p.Position, 1);
  p.SetText("[x]");
  EXPECT_EQ(p.ExpectBlock("[", "]"), "x");
}

TEST(SqlQueryParser, RecognisedKinds) {
  {
    TZnSqlQueryParser q("/OBJECT 12");
    EXPECT_EQ(q.Kind, qkObject);
    EXPECT_EQ(q.ObjectID, 12);
    EXPECT_FALSE(q.IsModifying());
  }
  {
    TZnSqlQueryParser q("/SELECT name,age FROM 5");
    EXPECT_EQ(q.Kind, qkSelectFrom);
    // The pieces between the command words keep their blanks.
    EXPECT_EQ(q.FieldList, " name,age ");
    EXPECT_EQ(q.Source, " 5");
  }
  {
    TZnSqlQueryParser q("/SELECT x IDL 3-4-9");
    EXPECT_EQ(q.Kind, qkSelectIdl);
    EXPECT_EQ(q.Source, " 3-4-9");
  }
  {
    // FROM is matched without looking for a word boundary, so FROMAGE splits the text and AGE
    // begins the source.
    TZnSqlQueryParser q("/SELECT a FROMAGE FROM 5");
    EXPECT_EQ(q.FieldList, " a ");
    EXPECT_EQ(q.Source, "AGE FROM 5");
  }
  {
    // The numbers run straight into the next word, because a blank after a number is refused; a
    // leading blank is accepted.
    TZnSqlQueryParser q("/MODIFY 12ATTR 7VALUE abc");
    EXPECT_EQ(q.Kind, qkModify);
    EXPECT_EQ(q.ModifyObjectID, 12);
    EXPECT_EQ(q.ModifyAttrID, 7);
    // Without ELEM the element is 0.
    EXPECT_EQ(q.ModifyElement, 0);
    EXPECT_EQ(q.ModifyValue, " abc");
    EXPECT_TRUE(q.IsModifying());
  }
  {
    TZnSqlQueryParser q("/MODIFY 12ATTR 7ELEM 2VALUE abc");
    EXPECT_EQ(q.ModifyObjectID, 12);
    EXPECT_EQ(q.ModifyAttrID, 7);
    EXPECT_EQ(q.ModifyElement, 2);
    EXPECT_EQ(q.ModifyValue, " abc");
  }
  {
    TZnSqlQueryParser q("CREATE $10");
    EXPECT_EQ(q.Kind, qkCreate);
    EXPECT_EQ(q.CreateTypeID, 16);
    EXPECT_TRUE(q.IsModifying());
  }
  {
    TZnSqlQueryParser q("/DELETE -3");
    EXPECT_EQ(q.Kind, qkDelete);
    EXPECT_EQ(q.DeleteID, -3);
  }
  {
    TZnSqlQueryParser q("/TYPE 7");
    EXPECT_EQ(q.Kind, qkType);
    EXPECT_EQ(q.TypeID, 7);
  }
  {
    TZnSqlQueryParser q("/IMAGE");
    EXPECT_EQ(q.Kind, qkImage);
    EXPECT_EQ(q.ImageName, "");
  }
}

TEST(SqlQueryParser, UnrecognisedAndRefusedTexts) {
  // Commands are case sensitive, and an unknown one raises nothing.
  EXPECT_EQ(TZnSqlQueryParser("/object 12").Kind, qkNone);
  EXPECT_EQ(TZnSqlQueryParser("").Kind, qkNone);
  TZnSqlQueryParser noSource("/SELECT a");
  EXPECT_EQ(noSource.Kind, qkNone);
  EXPECT_EQ(noSource.FieldList, "");

  // Returns the conversion error's text, or a marker when nothing was raised; other exceptions
  // pass through and fail the test.
  auto message = [](const char* text) {
    try {
      TZnSqlQueryParser q(text);
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("/MODIFY 12 ATTR 7 VALUE x"), "' 12 ' is not a valid integer value");
  EXPECT_EQ(message("/OBJECT 12 "), "' 12 ' is not a valid integer value");
  EXPECT_EQ(message("/MODIFY 12"), "'' is not a valid integer value");
}

}  // namespace
}  // namespace zn
