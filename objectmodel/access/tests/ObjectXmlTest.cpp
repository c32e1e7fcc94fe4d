// The XML form of cell objects: the exact text written, reading it back, refusals, and
// documents that try to reach outside through a DOCTYPE.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omObjectXml.h"

namespace zn::test {
namespace {

// Two ways of checking meet in these helpers: Packed compares whole trees byte for byte, while
// Reader looks at single children by index. Wrap supplies the prolog and the versioned root, so a
// test case spells out only the elements it is about.
class ObjectXmlTest : public CellTempFolder {
 protected:
  // The packed bytes of the object, for comparing whole trees.
  static std::vector<uint8_t> Packed(PCell obj) {
    // The bytes are taken from a copy, which the TCellPtr frees, so the caller's tree keeps its
    // own cells and can be compared again.
    TCellPtr copy(CellObjCopy(obj));
    return CellBytes(copy.get());
  }
  // Child index of the root of a text read back.
  static std::unique_ptr<TObjMaker> Reader(const TCellPtr& obj) {
    // get() leaves ownership with the TCellPtr, so the object passed in has to stay alive while
    // the reader is in use.
    return TObjMaker::CreateOn(obj.get(), false);
  }
  static std::string Wrap(std::string_view body) {
    // The version is spelled with the decimal separator in force, here a comma; with a point set,
    // the writer puts "1.0" instead.
    return "<?xml version=\"1.0\"?>\n<ZnObject Version=\"1,0\">" + std::string(body) +
           "</ZnObject>";
  }
};

// A root with one child of each kind; with emptyNode child 7 is a NODE without children,
// otherwise an empty child (what the NODE reads back as).
std::unique_ptr<TObjMaker> SampleTree(bool emptyNode) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteBool(1, true);
  maker->WriteInt(2, -5);
  maker->WriteFloat(3, 1.5);
  // The length 7 counts a, CR, LF, b, backslash, c and the quote. In the XML the four special ones
  // become a backslash and two hex digits, giving a\0d\0ab\5cc\22.
  maker->WriteStr(4, std::string("a\r\nb\\c\"", 7));
  uint8_t guid[16];
  // Multiples of 17 give the bytes 00, 11, 22 up to ff (15 * 17 = 255 still fits), easy to
  // recognise as the last 32 digits of the expected text.
  for (uint8_t i = 0; i < 16; ++i) guid[i] = i * 17;
  maker->WriteValue(5, CellCreate(CELL_GUID, guid, 16));
  // Child 6 is never written, so the tree has a gap there, and the writer must still give it an
  // element.
  maker->WriteValue(7, emptyNode ? NodeCellCreate(0) : nullptr);
  maker->Enter(8);
  maker->WriteInt(1, 7);
  maker->WriteStr(2, "x");
  maker->Leave();
  std::unique_ptr<TObjMaker> nested = TObjMaker::CreateNew();
  nested->WriteInt(1, 1);
  TCellPtr obj(nested->ExtractObj(true));
  // release() hands the extracted object over to the tree, so obj no longer frees it.
  maker->WriteObj(9, obj.release());
  return maker;
}

// Elements carry no index, so a child's place is its position among its siblings. That is why the
// unwritten child 6 appears as an empty Value of type 0: without it the Node after it would read
// back as child 6. True is written as -1, and each level adds one tab.
const std::string kSampleXml =
    "<?xml version=\"1.0\"?>\n"
    "<ZnObject Version=\"1,0\">\n"
    "\t<Value Type=\"5\">-1</Value>\n"
    "\t<Value Type=\"6\">-5</Value>\n"
    "\t<Value Type=\"7\">1,5</Value>\n"
    "\t<Value Type=\"8\">a\\0d\\0ab\\5cc\\22</Value>\n"
    "\t<Value Type=\"18\">1400001200112233445566778899aabbccddeeff</Value>\n"
    "\t<Value Type=\"0\" />\n"
    "\t<Node />\n"
    "\t<Node>\n"
    "\t\t<Value Type=\"6\">7</Value>\n"
    "\t\t<Value Type=\"8\">x</Value>\n"
    "\t</Node>\n"
    "\t<Object>\n"
    "\t\t<Value Type=\"6\">1</Value>\n"
    "\t</Object>\n"
    "</ZnObject>\n";

TEST_F(ObjectXmlTest, WritesEachKindOfChildAsItsElement) {
  std::unique_ptr<TObjMaker> tree = SampleTree(true);
  EXPECT_EQ(ObjectToXml(tree->Obj()), kSampleXml);
  EXPECT_EQ(ObjectToXml(nullptr), "<?xml version=\"1.0\"?>\n<ZnObject Version=\"1,0\" />\n");
}

TEST_F(ObjectXmlTest, ReadsTheWrittenTextBackToTheSameCells) {
  TCellPtr read = ObjectFromXml(kSampleXml);
  EXPECT_TRUE(CellObjIsPacked(read.get())) << "one block";
  std::unique_ptr<TObjMaker> expected = SampleTree(false);
  EXPECT_EQ(Packed(read.get()), Packed(expected->Obj()))
      << "the NODE without children comes back as an empty child";

  // Child 7 is kept as an empty place also where it is the last one.
  TCellPtr trailing = ObjectFromXml(Wrap("<Value Type=\"6\">1</Value><Node/>"));
  EXPECT_EQ(Reader(trailing)->ChildCount(0), 2);
  EXPECT_EQ(Reader(trailing)->GetCell(2), nullptr);
}

TEST_F(ObjectXmlTest, ValuesReadBackExactly) {
  // The string of blanks must survive although blank text between elements is dropped, and the
  // control and high bytes must come back unchanged.
  const std::vector<std::string> texts = {
      "   ",     "Привет, мир: «ё»"_cp, std::string("\x01\x1f\x7f\x98\xff", 5), "",
      "a\\b\"c", "<a &amp; b>"};
  // 0.1 and 1/3 have no exact binary form, so they come back equal only if enough digits are
  // written.
  const std::vector<long double> floats = {0.1L, -3.25L, 1e300L, 1.0L / 3, 123456789.000001L, 0};
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  int32_t index = 0;
  for (const std::string& text : texts) maker->WriteStr(++index, text);
  for (long double value : floats) maker->WriteValue(++index, FloatToCell(-1, value));
  maker->WriteBool(++index, false);
  maker->WriteInt(++index, INT32_MIN);

  TCellPtr read = ObjectFromXml(ObjectToXml(maker->Obj()));
  // Equal bytes cover all 14 children at once: strings 1 to 6, floats 7 to 12, then the bool and
  // the smallest integer. The loop below only shows which string differs.
  EXPECT_EQ(Packed(read.get()), Packed(maker->Obj()));
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(Reader(read)->ReadStr(static_cast<int32_t>(i + 1)), texts[i]) << i;
}

TEST_F(ObjectXmlTest, FloatsReadBackOnlyWithTheSeparatorTheyWereWrittenWith) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteFloat(1, 2.75);
  std::string written;
  {
    // Set up before the separator changes, so the comma returns even if writing throws. The block
    // ends before the text is read, which therefore happens under the comma again.
    TScopeExit restore([] { FormatSettings().DecimalSeparator = ','; });
    FormatSettings().DecimalSeparator = '.';
    written = ObjectToXml(maker->Obj());
  }
  EXPECT_NE(written.find(">2.75<"), std::string::npos);
  // Only the value, not the version, stands in the way here.
  const std::string version = "Version=\"1.0\"";
  // Must stop the test here when the version is missing, since replace() at npos would throw
  // std::out_of_range.
  ASSERT_NE(written.find(version), std::string::npos);
  written.replace(written.find(version), version.size(), "Version=\"1,0\"");
  EXPECT_EQ(ErrorOfClass<EConvertError>([&] { ObjectFromXml(written); }),
            "'2.75' is not a valid floating point value");
}

TEST_F(ObjectXmlTest, RefusesWhatItDoesNotDescribe) {
  struct TCase {
    std::string Text;
    std::string Message;
  };
  std::string deep;
  // The tags are balanced, so the text is well-formed and only its depth of 1100 Nodes can be the
  // reason for refusal.
  for (int i = 0; i < 1100; ++i) deep += "<Node>";
  deep += "<Value Type=\"6\">1</Value>";
  for (int i = 0; i < 1100; ++i) deep += "</Node>";
  const std::vector<TCase> cases = {
      {"<?xml version=\"1.0\"?><ZnObject Version=\"2,0\"/>", "Неверная версия"_cp},
      {"<?xml version=\"1.0\"?><Object Version=\"1,0\"/>", "XML не описывает ZnObject"_cp},
      {Wrap("<Value Type=\"6\">1</Value><!-- x -->"), "Неизвестный тэг"_cp},
      {Wrap("<?zn do?>"), "Неизвестный тэг"_cp},
      {Wrap("<Node><Item/></Node>"), "Неизвестный тэг"_cp},
      {Wrap("<Node>text</Node>"), "Неизвестный тэг"_cp},
      // A NODE or an object as hexadecimal would bring references of its own.
      {Wrap("<Value Type=\"254\">080000fe10000000</Value>"), "Недопустимая ячейка в XML"_cp},
      {Wrap(deep), "Слишком большая вложенность XML"_cp},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ErrorOf([&] { ObjectFromXml(c.Text); }), c.Message) << c.Text;

  EXPECT_EQ(
      ErrorOfClass<EConvertError>([&] { ObjectFromXml(Wrap("<Value Type=\"6\">abc</Value>")); }),
      "'abc' is not a valid integer value");
  // Finding the prefix at position 0 means the message starts with it; the rest is left open.
  EXPECT_EQ(ErrorOf([] {
              ObjectFromXml("<ZnObject Version=\"1,0\"><Value>");
            }).rfind("Ошибка разбора XML: "_cp, 0),
            0u);
}

TEST_F(ObjectXmlTest, BlankTextBetweenElementsStandsForNothing) {
  // Only the Value and the Node count as children; the line breaks and indents around them add
  // none.
  TCellPtr read = ObjectFromXml(Wrap("\r\n  <Value Type=\"6\">2</Value>\n  <Node>\n\t</Node>\n"));
  EXPECT_EQ(Reader(read)->ChildCount(0), 2);
  EXPECT_EQ(Reader(read)->ReadInt(1), 2);
  EXPECT_EQ(Reader(read)->GetCell(2), nullptr) << "a Node holding only blanks has no children";
}

TEST_F(ObjectXmlTest, ADoctypeReachesNothingOutside) {
  const std::string secret = Path("secret.txt");
  // The file really exists with known content, so an entity that stays literal cannot be explained
  // by a file that failed to open.
  WriteBytes(secret, {'S', 'E', 'C', 'R', 'E', 'T'});
  const std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE ZnObject [\n"
      "  <!ENTITY ext SYSTEM \"file://" +
      secret +
      "\">\n"
      "  <!ENTITY in \"expanded\">\n"
      "  <!ENTITY lol \"&in;&in;&in;&in;&in;&in;&in;&in;\">\n"
      "]>\n"
      "<ZnObject Version=\"1,0\">\n"
      "\t<Value Type=\"8\">&ext;</Value>\n"
      "\t<Value Type=\"8\">&in;&lol;</Value>\n"
      "\t<Value Type=\"6\">3</Value>\n"
      "\t<Value Type=\"8\">a &amp; b</Value>\n"
      "</ZnObject>\n";
  TCellPtr read;
  // Only an EZnException ends the test as passed; an exception of an unrelated type would still
  // fail it.
  try {
    read = ObjectFromXml(text);
  } catch (const EZnException&) {
    return;  // refusing the reference is as good as keeping it literal
  }
  std::unique_ptr<TObjMaker> values = Reader(read);
  EXPECT_EQ(values->ReadStr(1), "&ext;");
  // Expanded, this would be 72 characters: "expanded" once from in and eight times from lol.
  EXPECT_EQ(values->ReadStr(2), "&in;&lol;");
  EXPECT_EQ(values->ReadInt(3), 3);
  EXPECT_EQ(values->ReadStr(4), "a & b") << "the predefined entities still work";
}

TEST_F(ObjectXmlTest, RecognisesObjectXmlByItsTwoMarks) {
  struct TCase {
    std::string Text;
    bool Expected;
  };
  // Both marks are needed and case matters. The second text has an XML declaration without a
  // version, so being recognised does not mean the text can be parsed.
  const std::vector<TCase> cases = {
      {kSampleXml, true},
      {"<?xml?><ZnObject/>", true},
      {"<?xml?><znobject/>", false},
      {"<?XML?><ZnObject/>", false},
      {"ZnObject", false},
      {"", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsObjectXml(c.Text), c.Expected) << c.Text;
}

}  // namespace
}  // namespace zn::test
