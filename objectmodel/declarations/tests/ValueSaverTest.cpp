// Named trees in XML: the nodes, the attribute writers and the document's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omValueSaver.h"

namespace zn {
namespace {

using test::ErrorOf;

std::string Text(TXMLFileKeeper& keeper) {
  TMemoryStream stream;
  keeper.SaveToStream(stream);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// UTF-16LE with its byte-order mark, from UTF-8 of one- and two-byte sequences.
std::string Utf16(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t code = c;
    // A two-byte sequence gives five bits from its lead byte and six from the next: D0 A2 becomes
    // 0x400 + 0x22 = 0x422. The index moves on inside the expression, and longer sequences would
    // be decoded wrongly.
    if (c >= 0xC0) code = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3Fu);
    // Little-endian order puts the low byte first, so 0x422 is written as 22 04, matching the mark
    // FF FE above.
    out += static_cast<char>(code & 0xFF);
    out += static_cast<char>(code >> 8);
  }
  return out;
}

void Load(TXMLFileKeeper& keeper, std::string_view text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // Writing leaves the position at the end of the stream, and loading from there would find no
  // text.
  stream.SetPosition(0);
  keeper.LoadFromStream(stream);
}

// The documents' own bytes are UTF-8, as the literals of this file are.
TEST(XMLKeeperTest, ANewDocumentGetsTheElementTopAndWritesIndentedUtf8) {
  TXMLFileKeeper keeper;
  std::unique_ptr<TKeeper> root = keeper.GetRoot();
  EXPECT_EQ(root->GetName(), "Top");
  EXPECT_EQ(keeper.GetRoot()->GetName(), "Top") << "made once";
  EXPECT_EQ(root->GetChild(1), nullptr);
  std::unique_ptr<TKeeper> type = root->AddChild("Тип"_cp);
  // For the string, integer and boolean writers the last argument true leaves out an empty, zero
  // or false value, and false writes it all the same.
  WriteStrAttr(*type, "имя"_cp, "Товар"_cp, true);
  WriteIntAttr(*type, "IDT", 32, true);
  WriteIntAttr(*type, "Kind", 0, true);   // left out
  WriteIntAttr(*type, "CID", 0, false);   // written
  WriteBoolAttr(*type, "Deleted", false, true);
  WriteBoolAttr(*type, "Class", true, true);
  WriteStrAttr(*type, "GUID", "", true);  // left out
  WriteStrAttr(*type, "Task", "", false);
  // The fraction comes out with a decimal comma, 1,5, and a reader of the file must expect that.
  WriteAttr(*type, "Exactness", TKeeperValue(1.5), true);
  // Here the flag works differently from the typed writers: false suppresses the attribute even
  // though its value is 1.
  WriteAttr(*type, "Never", TKeeperValue(1), false);
  type->SetChildValue("Маска"_cp, TKeeperValue("a<b"));
  root->AddChild("Пусто"_cp);
  EXPECT_EQ(Text(keeper),
            "<?xml version=\"1.0\"?>\n"
            "<Top>\n"
            "  <Тип имя=\"Товар\" IDT=\"32\" CID=\"0\" Class=\"True\" Task=\"\" Exactness=\"1,5\">\n"
            "    <Маска>a&lt;b</Маска>\n"
            "  </Тип>\n"
            "  <Пусто />\n"
            "</Top>\n");
  // The six are имя, IDT, CID, Class, Task and Exactness. The omitted ones are absent, not present
  // with an empty value.
  EXPECT_EQ(type->AttributeCount(), 6);
  EXPECT_FALSE(type->HasAttribute("Kind"));
  EXPECT_TRUE(type->HasAttribute("Task"));
  EXPECT_EQ(type->GetAttribute("имя"_cp), TKeeperValue("Товар"_cp));
  EXPECT_EQ(type->GetAttribute("GUID"), TKeeperValue()) << "missing reads as Empty";
  EXPECT_EQ(type->GetChildValue("Маска"_cp), TKeeperValue("a<b"));
  EXPECT_EQ(type->GetChildValue("Нет"_cp), TKeeperValue());
}

TEST(XMLKeeperTest, ChildrenAreElementsOnlyCountedFromOne) {
  TXMLFileKeeper keeper;
  // Of the six nodes under a, three are elements; the two texts and the comment are skipped in
  // counting, so c is child 2 and not 4.
  Load(keeper, "<a>text<b n=\"1\"/><!-- note --><c>value</c>more<b n=\"2\"/></a>");
  std::unique_ptr<TKeeper> root = keeper.GetRoot();
  EXPECT_EQ(root->GetName(), "a");
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(root->GetChild(2)->GetName(), "c");
  EXPECT_EQ(root->GetChild(2)->GetValue(), TKeeperValue("value"));
  EXPECT_EQ(root->GetChild(4), nullptr);
  EXPECT_EQ(root->GetChild(0), nullptr);
  EXPECT_EQ(root->FindChild("b")->GetAttribute("n"), TKeeperValue("1"));
  EXPECT_TRUE(root->HasChild("c"));
  EXPECT_FALSE(root->HasChild("d"));
  EXPECT_EQ(root->FindChild("d"), nullptr);
  root->GetChild(2)->SetValue(TKeeperValue(7));
  root->SetChildValue("b", TKeeperValue(true));  // the first b
  // Editing through the elements leaves the texts and the comment in place. No line break is put
  // next to a text, since that would change its content.
  EXPECT_EQ(Text(keeper),
            "<?xml version=\"1.0\"?>\n"
            "<a>text<b n=\"1\">True</b>\n"
            "  <!-- note -->\n"
            "  <c>7</c>more<b n=\"2\" />\n"
            "</a>\n");
}

TEST(XMLKeeperTest, TheEncodingOfALoadedDocumentIsDetected) {
  // Each case carries the same element and attribute in other bytes. In the windows-1251 case only
  // the element is converted, as the declaration is plain ASCII and reads the same either way.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Тип имя=\"Ёж\"/>"},
      {"UTF-8 without declaration", "<Тип имя=\"Ёж\"/>"},
      {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" +
                           Utf8ToCp1251("<Тип имя=\"Ёж\"/>")},
      {"UTF-16 with its mark", Utf16("<Тип имя=\"Ёж\"/>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXMLFileKeeper keeper;
    Load(keeper, c.bytes);
    std::unique_ptr<TKeeper> root = keeper.GetRoot();
    EXPECT_EQ(root->GetName(), "Тип"_cp);
    EXPECT_EQ(root->GetAttribute("имя"_cp), TKeeperValue("Ёж"_cp));
  }
}

TEST(XMLKeeperTest, ADocumentThatDoesNotParseRaisesAndTheOldOneStays) {
  TXMLFileKeeper keeper;
  Load(keeper, "<old/>");
  // The position is an offset from zero: the closing tag starts at 6, and its name, which does not
  // match b, stands at 8.
  EXPECT_EQ(ErrorOf([&] { Load(keeper, "<a><b></a>"); }),
            "Ошибка разбора XML: Start-end tags mismatch (позиция 8)"_cp);
  EXPECT_EQ(keeper.GetRoot()->GetName(), "old");
}

// The folder supplies Path, so the file is written under a temporary place.
class XMLFileKeeperTest : public test::TempFolder {};

TEST_F(XMLFileKeeperTest, SaveToFileReplacesTheNamedFile) {
  const std::string path = Path("export.xml");
  // The old content is 100 bytes and the new document 48, so a save that overwrote without
  // truncating would leave a tail of x.
  test::WriteBytes(path, std::vector<uint8_t>(100, 'x'));
  // Giving a name does not read the file: its bytes are no XML, yet nothing is raised and the root
  // is a new Top.
  TXMLFileKeeper keeper(path);
  EXPECT_EQ(keeper.GetFileName(), path);
  keeper.GetRoot()->AddChild("Тип"_cp);
  keeper.SaveToFile();
  const std::vector<uint8_t> bytes = test::FileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<?xml version=\"1.0\"?>\n<Top>\n  <Тип />\n</Top>\n");
}

}  // namespace
}  // namespace zn
