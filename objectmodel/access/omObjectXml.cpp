// The XML form of a cell object (see the head of omObjectXml.h).
#include "objectmodel/access/omObjectXml.h"

#include <pugixml.hpp>

#include <charconv>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr const char* kRootName = "ZnObject";
constexpr const char* kNodeName = "Node";
constexpr const char* kObjectName = "Object";
constexpr const char* kValueName = "Value";
constexpr long double kFormatVersion = 1.0L;

// Comments and processing instructions come through as nodes so that they are refused;
// blank text between elements is dropped, the blank text that is a Value's only content
// kept. No DOCTYPE flag: a DOCTYPE is skipped, its entities are neither read nor
// expanded.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single;

// Nodes and objects nested deeper than this in a text to read are refused: the reading
// descends one call per level.
constexpr int32_t kMaxDepth = 1024;

class TStringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    Text.append(static_cast<const char*>(data), size);
  }
  std::string Text;
};

// --- Writing ----------------------------------------------------------------------------

// The shortest decimal text that reads back to the same value, with the process's
// separator.
std::string FloatText(long double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  if (result.ec != std::errc()) AlgorithmicError("FloatText");
  std::string text(buffer, result.ptr);
  for (char& c : text)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return text;
}

// The text of a Value for a cell that is neither a NODE nor an object; empty for nil.
std::string ValueText(PCell cell) {
  switch (CellGetType(cell)) {
    case CELL_BOOL:
      return CellToBool(cell, false) ? "-1" : "0";
    case CELL_INT:
      return IntToStr(CellToInt(cell));
    case CELL_FLOAT:
      return FloatText(CellToFloat(cell, 0));
    case CELL_STR:
      return EscapeText(CellToStr(cell));
    default:
      return CellToHex(cell);
  }
}

void AddValue(pugi::xml_node parent, PCell cell) {
  pugi::xml_node value = parent.append_child(kValueName);
  value.append_attribute("Type").set_value(static_cast<int>(CellGetType(cell)));
  const std::string text = ValueText(cell);
  if (!text.empty()) value.text().set(Cp1251ToUtf8(text).c_str());
}

// One element under parent for each child of the node at the maker's route.
void AddChildren(TObjMaker& maker, pugi::xml_node parent) {
  const int32_t count = maker.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel level(maker, i);
    if (maker.IsNode(0)) {
      AddChildren(maker, parent.append_child(kNodeName));
      continue;
    }
    PCell cell = maker.GetCell(0);
    if (cell != nullptr && CellGetType(cell) == CELL_OBJECT) {
      std::unique_ptr<TObjMaker> nested = TObjMaker::CreateOn(cell, false);
      AddChildren(*nested, parent.append_child(kObjectName));
      continue;
    }
    AddValue(parent, cell);
  }
}

// --- Reading ----------------------------------------------------------------------------

// A text read as a Boolean: a number (true unless 0) or "True"/"False" in any case.
bool TextToBool(std::string_view text) {
  long double number = 0;
  if (TryStrToFloat(text, number)) return number != 0;
  if (SameText(text, "True")) return true;
  if (SameText(text, "False")) return false;
  throw EConvertError(Format("'%s' is not a valid boolean value", {text}));
}

std::string Utf8Text(const char* text) {
  return Utf8ToCp1251(text);
}

PCell ValueCell(pugi::xml_node value) {
  const int32_t type = StrToInt(Utf8Text(value.attribute("Type").value()));
  const std::string text = Utf8Text(value.text().get());
  switch (type) {
    case CELL_BOOL:
      return BoolToCell(TextToBool(text) ? -1 : 0);
    case CELL_INT:
      return IntToCell(StrToInt(text));
    case CELL_FLOAT:
      return FloatToCell(-1, StrToFloat(text));
    case CELL_STR:
      return StrToCell(UnescapeText(text));
    default: {
      TCellPtr cell(HexToCell(text));
      // A NODE or an object holds references into its block: taken from a text, they
      // could point anywhere. Those travel only as Node and Object elements.
      const uint8_t made = CellGetType(cell.get());
      if (cell && (made == CELL_NODE || made == CELL_OBJECT))
        RaiseError("Недопустимая ячейка в XML"_cp);
      return cell.release();
    }
  }
}

// Blank text between elements (what a parser keeps where it is a container's only
// content) stands for nothing.
bool IsBlankText(pugi::xml_node node) {
  if (node.type() != pugi::node_pcdata) return false;
  for (const char* c = node.value(); *c != 0; ++c)
    if (static_cast<unsigned char>(*c) > ' ') return false;
  return true;
}

int32_t ReadChildren(pugi::xml_node parent, TObjMaker& maker, int32_t depth);

// Stores what the element stands for at the maker's route.
void ReadElement(pugi::xml_node element, TObjMaker& maker, int32_t depth) {
  if (element.type() != pugi::node_element) RaiseError("Неизвестный тэг"_cp);
  const std::string_view name = element.name();
  if (name == kNodeName) {
    // Without children the place is kept, empty.
    if (ReadChildren(element, maker, depth + 1) == 0) maker.WriteValue(0, nullptr);
  } else if (name == kObjectName) {
    std::unique_ptr<TObjMaker> nested = TObjMaker::CreateNew();
    ReadChildren(element, *nested, depth + 1);
    TCellPtr obj(nested->ExtractObj(true));
    maker.WriteObj(0, obj.get());
    obj.release();
  } else if (name == kValueName) {
    TCellPtr cell(ValueCell(element));
    maker.WriteValue(0, cell.get());
    cell.release();
  } else {
    RaiseError("Неизвестный тэг"_cp);
  }
}

// The child nodes of parent become children 1, 2, ... of the node at the maker's route;
// answers how many there were.
int32_t ReadChildren(pugi::xml_node parent, TObjMaker& maker, int32_t depth) {
  if (depth > kMaxDepth) RaiseError("Слишком большая вложенность XML"_cp);
  int32_t index = 0;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (IsBlankText(child)) continue;
    TMakerLevel level(maker, ++index);
    ReadElement(child, maker, depth);
  }
  return index;
}

}  // namespace

std::string ObjectToXml(PCell obj) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRootName);
  root.append_attribute("Version").set_value(
      Cp1251ToUtf8(Format("%2.1f", {kFormatVersion})).c_str());
  if (obj != nullptr) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(obj, false);
    AddChildren(*maker, root);
  }
  TStringWriter writer;
  document.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  return Utf8ToCp1251(writer.Text);
}

TCellPtr ObjectFromXml(std::string_view text) {
  const std::string utf8 = Cp1251ToUtf8(text);
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
  if (!result) {
    RaiseErrorFmt("Ошибка разбора XML: %s (позиция %d)"_cp,
                  {Utf8Text(result.description()), static_cast<int64_t>(result.offset)});
  }
  pugi::xml_node root = document.child(kRootName);
  if (!root) RaiseError("XML не описывает ZnObject"_cp);
  if (StrToFloat(Utf8Text(root.attribute("Version").value())) > kFormatVersion)
    RaiseError("Неверная версия"_cp);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  ReadChildren(root, *maker, 0);
  return TCellPtr(maker->ExtractObj(true));
}

bool IsObjectXml(std::string_view text) {
  return text.find("xml") != std::string_view::npos &&
         text.find(kRootName) != std::string_view::npos;
}

}  // namespace zn
