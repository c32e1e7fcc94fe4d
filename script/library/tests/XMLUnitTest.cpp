// The XML unit: documents loaded from texts (also in the Cyrillic code pages), the tree a
// DOM reader builds of them, walked by index and by name through names, texts and
// attributes; node values that keep their document; the errors of bad texts, indexes
// and arguments.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitXML.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Outcome gives a script error as its class name and message, so the bad texts, indexes and node
// types below that fail while running all end in this one string. Where the cause matters, a test
// goes through RawOutcome, which shows the message first raised.
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

// One document for the walk: a declaration and a comment beside the root; in the root a
// text element, an empty one, mixed content, an element child, CDATA, a processing
// instruction, a comment and a closing text, with blank text between them.
const std::string kFixture =
    "<?xml version=\"1.0\"?>\n"
    "<!-- head -->\n"
    "<root a=\"1\" empty=\"\" B=\"x\">\n"
    "  <item>text</item>\n"
    "  <empty/>\n"
    "  <mixed>t<b/>u</mixed>\n"
    "  <parent><child/></parent>\n"
    "  <cd><![CDATA[raw <x>]]></cd>\n"
    "  <?pi data?>\n"
    "  <!-- c -->\n"
    "  tail\n"
    "</root>\n";

// The suffix covers the whole literal, so the bytes really are in the code page that the
// declaration names; the loader has to convert them before it can parse the Cyrillic names.
const std::string kCp1251Text =
    "<?xml version=\"1.0\" encoding=\"cp1251\"?>\n<корень атр=\"значение\">текст</корень>"_cp;

// Both helpers hand the XML over in a script variable instead of splicing it into the source, so
// its quotes and line breaks need no escaping. They differ in what is already loaded when the
// case's script starts and in how an error is reported.
class XMLUnitTest : public LibraryTest {
 protected:
  // $DOC holds the text, $d its document and $root its element "root".
  std::string With(const std::string& text, const std::string& script) {
    // Every call sets DOC again in the test's base context, so each case parses its own document.
    // A document without an element "root" is no error here: the lookup gives nil, $root stays nil
    // and the script goes on with $d.
    SetScriptVar(*base_, "DOC", new TValueAtom(TAtomString::CreateValue(text)), true);
    return Outcome("USE XML; $d := LOAD_FROM_TEXT(STR: $DOC); $root := GET_CHILD_BY_NAME($d, \"root\"); " +
                   script);
  }
  // Nothing is loaded in advance: the script must call LOAD_FROM_TEXT on $DOC itself, which leaves
  // the loader's own message as the outcome.
  std::string RawWith(const std::string& text, const std::string& script) {
    SetScriptVar(*base_, "DOC", new TValueAtom(TAtomString::CreateValue(text)), true);
    return RawOutcome("USE XML; " + script);
  }
};

TEST_F(XMLUnitTest, WalksTheTreeOfTheFixture) {
  // Blank text between elements makes no node, so the root has 8 children, 0 to 7; the closing
  // text is kept with the line breaks around it. Fractional indexes round half to even: 0.5 gives
  // child 0 and 1.5 gives child 2, while -0.6 becomes -1 and is out of range. An element has text
  // if it is empty or holds just text or CDATA; for "mixed" and "parent" HAS_TEXT is false. The
  // leading "" makes + join the booleans as strings.
  const TScriptCase cases[] = {
      {"GET_NAME($d)", "result #document"},
      {"GET_CHILD_COUNT($d)", "result 3"},
      {"GET_NAME(GET_CHILD($d, 0))", "result xml"},
      {"GET_NAME(GET_CHILD($d, 1))", "result #comment"},
      {"GET_NAME(GET_CHILD($d, 2))", "result root"},
      {"GET_CHILD_COUNT($root)", "result 8"},
      {"GET_NAME(GET_CHILD($root, 0.5))", "result item"},
      {"GET_NAME(GET_CHILD($root, 1.5))", "result mixed"},
      {"GET_NAME(GET_CHILD($root, 4))", "result cd"},
      {"GET_NAME(GET_CHILD($root, 5))", "result pi"},
      {"GET_NAME(GET_CHILD($root, 6))", "result #comment"},
      {"GET_NAME(GET_CHILD($root, 7))", "result #text"},
      {"GET_CHILD($root, 8)", kInternal},
      {"GET_CHILD($root, -1)", kInternal},
      {"GET_CHILD($root, 1000000000000)", kInternal},
      {"GET_CHILD_COUNT(GET_CHILD_BY_NAME($root, \"mixed\"))", "result 3"},
      // Names are case-sensitive; a missing child is nil.
      {"GET_CHILD_BY_NAME($root, \"ITEM\")", "result <nil>"},
      {"GET_NAME(GET_CHILD_BY_NAME($root, \"#comment\"))", "result #comment"},
      {"GET_ATTR_COUNT($root)", "result 3"},
      {"GET_ATTR_NAME($root, 0.5) + GET_ATTR_NAME($root, 1) + GET_ATTR_NAME($root, 2)", "result aemptyB"},
      {"GET_ATTR_VALUE($root, 0) + GET_ATTR_VALUE($root, 2)", "result 1x"},
      {"GET_ATTR_NAME($root, 3)", kInternal},
      {"GET_ATTR_VALUE($root, -0.6)", kInternal},
      {"GET_ATTR_BY_NAME($root, \"B\")", "result x"},
      {"GET_ATTR_BY_NAME($root, \"b\")", "result <nil>"},
      {"GET_ATTR_BY_NAME($root, \"empty\")", "result "},
      {"GET_ATTR_COUNT(GET_CHILD($d, 0))", "result 1"},
      {"GET_ATTR_COUNT(GET_CHILD($root, 0))", "result 0"},
      // Elements and texts.
      {"$n := GET_CHILD($root, 7); \"\" + IS_NODE($n) + HAS_TEXT($n) + GET_TEXT($n)", "result falsetrue\n  tail\n"},
      {"$n := GET_CHILD($root, 0); \"\" + IS_NODE($n) + HAS_TEXT($n) + GET_TEXT($n)", "result truetruetext"},
      {"$n := GET_CHILD($root, 1); \"\" + HAS_TEXT($n) + \"[\" + GET_TEXT($n) + \"]\"", "result true[]"},
      {"$n := GET_CHILD($root, 4); \"\" + HAS_TEXT($n) + GET_TEXT($n)", "result trueraw <x>"},
      {"GET_NAME(GET_CHILD(GET_CHILD($root, 4), 0))", "result #cdata-section"},
      {"GET_TEXT(GET_CHILD(GET_CHILD($root, 4), 0))", "result raw <x>"},
      {"HAS_TEXT(GET_CHILD_BY_NAME($root, \"mixed\"))", "result false"},
      {"HAS_TEXT(GET_CHILD_BY_NAME($root, \"parent\"))", "result false"},
      {"GET_TEXT(GET_CHILD_BY_NAME($root, \"parent\"))", kInternal},
      {"GET_TEXT(GET_CHILD($root, 5))", kInternal},
      {"\"\" + IS_NODE($d) + HAS_TEXT($d) + IS_NODE(GET_CHILD($root, 5))", "result falsefalsefalse"},
      {"GET_TEXT($d)", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(With(kFixture, c.Text), c.Expected) << c.Text;
}

// Each call passes its other arguments and leaves out just the node, so the nil comes from the
// absent node. This differs from a value of the wrong type, which raises.
TEST_F(XMLUnitTest, EveryFunctionWithoutItsNodeGivesNil) {
  for (const char* call : {"GET_NAME()", "GET_CHILD_COUNT()", "GET_CHILD(INDEX: 0)", "GET_CHILD_BY_NAME(NAME: \"a\")",
                           "GET_ATTR_BY_NAME(NAME: \"a\")", "GET_ATTR_COUNT()", "GET_ATTR_NAME(INDEX: 0)",
                           "GET_ATTR_VALUE(INDEX: 0)", "IS_NODE()", "HAS_TEXT()", "GET_TEXT()"})
    EXPECT_EQ(Outcome(std::string("USE XML; ") + call), "result <nil>") << call;
}

TEST_F(XMLUnitTest, LoadsTheCyrillicCodePagesAndUtf8) {
  // The document has no "root", so these cases work from $d alone. Child 0 is the declaration and
  // child 1 the root element. The line break after the declaration is gone when the document is
  // shown as text.
  const TScriptCase cases[] = {
      {"GET_NAME(GET_CHILD($d, 0))", "result xml"},
      {"$r := GET_CHILD_BY_NAME($d, \"корень\"); GET_NAME($r) + GET_TEXT($r)"_cp, "result кореньтекст"_cp},
      {"$r := GET_CHILD($d, 1); GET_ATTR_NAME($r, 0) + GET_ATTR_VALUE($r, 0)", "result атрзначение"_cp},
      {"GET_ATTR_BY_NAME(GET_CHILD($d, 1), \"атр\")"_cp, "result значение"_cp},
      // The declaration stays without the encoding it named.
      {"GET_ATTR_COUNT(GET_CHILD($d, 0))", "result 1"},
      {"$d", "result XML=<?xml version=\"1.0\"?><корень атр=\"значение\">текст</корень>"_cp},
  };
  // Scripts and results are in CP1251; the failure message is converted so that it is readable as
  // UTF-8.
  for (const TScriptCase& c : cases) EXPECT_EQ(With(kCp1251Text, c.Text), c.Expected) << Cp1251ToUtf8(c.Text);

  const std::string bare = "<корень>текст</корень>"_cp;
  const struct {
    // Without a declaration the text is read as UTF-8 and the root is child 0; with one it is
    // child 1. The encoding attribute disappears for the exact spelling "cp1251" but stays for
    // "CP1251", as attribute 1 after the version. In the last text that loads, U+2713 has no place
    // in CP1251 and becomes "?", while the euro sign becomes byte 0x88.
    std::string Title, Text, Script, Expected;
  } loads[] = {
      {"no declaration", Cp1251ToUtf8(bare), "GET_NAME(GET_CHILD($d, 0)) + GET_TEXT(GET_CHILD($d, 0))",
       "result кореньтекст"_cp},
      {"no declaration, by name", Cp1251ToUtf8(bare), "GET_TEXT(GET_CHILD_BY_NAME($d, \"корень\"))"_cp,
       "result текст"_cp},
      {"another spelling", "<?xml version=\"1.0\" encoding='Windows-1251'?>"_cp + bare,
       "GET_TEXT(GET_CHILD($d, 1))", "result текст"_cp},
      {"another spelling keeps it", "<?xml version=\"1.0\" encoding=\"CP1251\"?>"_cp + bare,
       "GET_ATTR_VALUE(GET_CHILD($d, 0), 1)", "result CP1251"},
      {"cp866", "<?xml version=\"1.0\" encoding=\"cp866\"?>" + Cp1251ToCp866(bare), "GET_TEXT(GET_CHILD($d, 1))",
       "result текст"_cp},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Cp1251ToUtf8(bare),
       "GET_TEXT(GET_CHILD($d, 1))", "result текст"_cp},
      {"a letter CP1251 lacks", "<a>\xE2\x9C\x93\xE2\x82\xAC</a>", "GET_TEXT(GET_CHILD($d, 0))",
       "result ?\x88"},
      {"not well formed", "<a><b></a>", "$d", kInternal},
      {"empty", "", "$d", kInternal},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", "$d", kInternal},
  };
  // In the last three rows the load itself raises, so the script's "$d" is never reached.
  for (const auto& load : loads) EXPECT_EQ(With(load.Text, load.Script), load.Expected) << load.Title;

  // Only the start is compared, since the parser's own detail follows the prefix.
  EXPECT_EQ(RawWith("<a><b></a>", "LOAD_FROM_TEXT(STR: $DOC)").rfind("raised " + "Ошибка разбора XML: "_cp, 0), 0u);
  EXPECT_EQ(RawWith("<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", "LOAD_FROM_TEXT(STR: $DOC)"),
            "raised " + "Неизвестная кодировка документа XML: \"koi8-r\""_cp);
}

TEST_F(XMLUnitTest, NodeValuesKeepTheirDocument) {
  // Overwriting $d and $root drops the script's other holds on the tree; $r alone must keep it
  // readable.
  EXPECT_EQ(With(kFixture, "$r := GET_CHILD($root, 0); $d := 0; $root := 0; GET_TEXT($r)"), "result text");
  TValueRef node;
  {
    SetScriptVar(*base_, "DOC", new TValueAtom(TAtomString::CreateValue(kFixture)), true);
    // Index 3 is "parent", and the document itself is never stored in a variable.
    node.Reset(Run("USE XML; GET_CHILD(GET_CHILD_BY_NAME(LOAD_FROM_TEXT(STR: $DOC), \"root\"), 3)"));
  }
  // Replacing the base context drops the variables of the run, so from here the node is the one
  // value that the test still holds.
  base_ = std::make_unique<TContext>(GetRootContext());
  auto* parent = dynamic_cast<TValueXMLNode*>(node.Get());
  ASSERT_NE(parent, nullptr);
  TValueRef child(parent->Child(0));
  EXPECT_EQ(static_cast<TValueXMLNode*>(child.Get())->Name(), "child");
  // The child shows the whole document from its declaration on, not just its own element, which
  // proves that a node reached from another node holds the same document.
  EXPECT_EQ(child->GetInfo().rfind("XML=<?xml version=\"1.0\"?><!-- head --><root a=\"1\"", 0), 0u);
}

TEST_F(XMLUnitTest, WrongArgumentsAndCopies) {
  const std::string refused = "EParse " + "Недопустимый тип параметра"_cp;
  // A literal or a function result of the wrong type is refused as EParse. The same string passed
  // through $x is noticed only when the call runs, so it ends as the general script error. The
  // last case fails because copying a list copies its items, and an XML value cannot be copied.
  const TScriptCase cases[] = {
      {"GET_NAME(NODE: \"a\")", refused},
      {"USE REGEXP; GET_NAME(NODE: REGEXP::NEW(STR: \"a\"))", refused},
      {"$x := \"a\"; GET_NAME(NODE: $x)", kInternal},
      {"$x := [1]; IS_NODE(ELEM: $x)", kInternal},
      {"USE LIST; LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: LOAD_FROM_TEXT(STR: \"<a/>\")))", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome("USE XML; " + c.Text), c.Expected) << c.Text;
  // The same copy again, now with the message hidden behind the general error.
  EXPECT_EQ(RawOutcome("USE XML, LIST; LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: LOAD_FROM_TEXT(STR: \"<a/>\")))"),
            "raised " + "Не реализовано"_cp);
  // The wrong type in a variable shows up as a failed cast of the value.
  EXPECT_EQ(RawOutcome("USE XML; $x := \"a\"; GET_NAME(NODE: $x)"), "raised Invalid class typecast");
}

}  // namespace
}  // namespace zn::test
