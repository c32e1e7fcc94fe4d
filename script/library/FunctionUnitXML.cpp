/*
 * Parses XML text with pugixml and lets scripts walk the tree through node values. Loading settles
 * the encoding, copies or converts the text into a buffer owned by a shared document, and parses
 * it in place there. Each node value holds a share of that document, so tree and buffer live until
 * the last node value is gone. Names and texts are converted to code page 1251 on their way to the
 * script, and names coming from it are converted to UTF-8 before they are compared. The script
 * functions fetch their node argument, answer nil when there is none, and otherwise leave the work
 * to the node value.
 */
#include "script/library/FunctionUnitXML.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

// The document with the text it was parsed in place from, and the index of every node
// whose children or attributes were asked for by position.
class TXMLDocumentRef {
 public:
  // Declared before Document and therefore destroyed after it: the parsed nodes may point into
  // this text, so it must not be changed, resized or moved once the document is loaded.
  std::string Buffer;
  pugi::xml_document Document;

  // Keyed by pugixml's internal node pointer, so separate node values over one node share an
  // index. One walk over the siblings makes a script's loop over positions linear, where a search
  // from the first child for each position would be quadratic. The index is not refreshed, so the
  // tree must stay unchanged after loading. The returned reference survives the indexing of
  // further nodes, because an unordered_map does not move its elements.
  const std::vector<pugi::xml_node>& Children(const pugi::xml_node& node) {
    TIndex& index = index_[node.internal_object()];
    if (!index.HasChildren) {
      for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        index.Children.push_back(child);
      index.HasChildren = true;
    }
    return index.Children;
  }
  const std::vector<pugi::xml_attribute>& Attributes(const pugi::xml_node& node) {
    TIndex& index = index_[node.internal_object()];
    if (!index.HasAttributes) {
      for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute())
        index.Attributes.push_back(attr);
      index.HasAttributes = true;
    }
    return index.Attributes;
  }

 private:
  struct TIndex {
    std::vector<pugi::xml_node> Children;
    std::vector<pugi::xml_attribute> Attributes;
    // Separate flags are needed because an empty vector may also belong to a node that was already
    // walked and has nothing. They also let children and attributes be indexed independently.
    bool HasChildren = false;
    bool HasAttributes = false;
  };
  std::unordered_map<pugi::xml_node_struct*, TIndex> index_;
};

// Wraps a pugixml handle, which does not own the node: copying it copies a pointer, and the node
// lives as long as its document.
struct TValueXMLNode::TNode {
  pugi::xml_node Node;
};

namespace {

// pugixml's default options drop the declaration, comments and processing instructions. With these
// flags they become nodes and take up child positions: in <?xml version="1.0"?><a/> the document's
// child 0 is the declaration and child 1 is a. Text made only of blanks between elements is still
// dropped.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// A declaration naming the Windows Cyrillic code page in its usual spelling: that
// attribute (group 1) is removed and the text converted.
const std::string& Cp1251Declaration() {
  // Matches only double quotes, no blanks around the equals sign, and the attribute standing last
  // before the closing ?>. Other spellings go on to DeclaredEncodingName and ClassifyEncoding,
  // which know cp1251 as well.
  static const std::string expression = "<\\?xml\\s*.+(encoding=\"cp1251\")\\s*\\?>";
  return expression;
}

// Parser leaves the decoding to pugixml's own detection; the other two mean that the text is
// converted to UTF-8 here before it is parsed.
enum class TDeclaredEncoding { Parser, Cp1251, Cp866 };

// Changes only the 26 ASCII letters, independent of the locale; bytes above 127 pass through
// unchanged.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by the declaration the text starts with (after a UTF-8 byte order
// mark); empty when there is none.
std::string DeclaredEncodingName(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The blank after "<?xml" keeps an instruction such as <?xml-stylesheet from being taken for the
  // declaration. The length is tested before text[5] is read.
  if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !IsXmlBlank(text[5])) return {};
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view declaration = text.substr(0, end);
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  // Steps over the eight letters of "encoding"; blanks are then allowed on both sides of the
  // equals sign.
  at += 8;
  while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it, so encoding='cp866' and
  // encoding="cp866" both give cp866. Without a closing quote the name counts as not declared.
  const char quote = declaration[at++];
  const std::size_t close = declaration.find(quote, at);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(at, close - at));
}

// Who decodes a text declaring the encoding: the parser, or the foundation's tables.
TDeclaredEncoding ClassifyEncoding(const std::string& name) {
  static const char* const kCp1251[] = {"windows-1251", "cp1251", "cp-1251", "win-1251",
                                        "win1251",      "x-cp1251", "windows1251"};
  static const char* const kCp866[] = {"cp866", "ibm866", "866", "csibm866", "dos-866", "cp-866"};
  static const char* const kParser[] = {"utf-8",    "utf8",       "utf-16",     "utf-16le", "utf-16be",
                                        "utf-32",   "utf-32le",   "utf-32be",   "ucs-2",    "ucs-4",
                                        "iso-8859-1", "iso8859-1", "latin1",    "us-ascii", "ascii"};
  // The tables hold lower-case names, so a declared Windows-1251 is found as windows-1251.
  const std::string lower = LowerAscii(name);
  // UTF-16 text also comes here without a name, since its bytes do not begin with a plain "<?xml";
  // pugixml recognises it from the bytes.
  if (lower.empty()) return TDeclaredEncoding::Parser;
  for (const char* known : kCp1251)
    if (lower == known) return TDeclaredEncoding::Cp1251;
  for (const char* known : kCp866)
    if (lower == known) return TDeclaredEncoding::Cp866;
  for (const char* known : kParser)
    if (lower == known) return TDeclaredEncoding::Parser;
  // Refused instead of passed on, because pugixml does not reject a name it does not know: it
  // would read the bytes as UTF-8 and the text would come out garbled.
  RaiseError(Format("Неизвестная кодировка документа XML: \"%s\""_cp, {name}));
}

// Step 2 of loading: when the declaration names encoding="cp1251", the text without that
// attribute, converted to UTF-8 into out; false otherwise. The search is bounded to the
// first declaration: from the first "<?xml" to the first "?>" after it.
bool StripCp1251Declaration(std::string_view text, std::string& out) {
  const std::size_t start = text.find("<?xml");
  if (start == std::string_view::npos) return false;
  const std::size_t end = text.find("?>", start);
  if (end == std::string_view::npos) return false;
  TRegExpr expression(Cp1251Declaration());
  // The slice takes in the two characters of "?>", which the expression needs for its match.
  if (!expression.Exec(text.substr(start, end + 2 - start))) return false;
  // MatchPos counts from 1 within the slice, hence the -1 and the added start. For <?xml
  // version="1.0" encoding="cp1251"?> at the start of the text MatchPos is 21, so removed is 20;
  // the attribute is 17 characters long and the second piece starts at 37.
  const std::size_t removed = start + static_cast<std::size_t>(expression.MatchPos(1) - 1);
  out.clear();
  AppendCp1251ToUtf8(out, text.substr(0, removed));
  AppendCp1251ToUtf8(out, text.substr(removed + static_cast<std::size_t>(expression.MatchLen(1))));
  return true;
}

std::string FromDocument(const char* text) {
  return Utf8ToCp1251(text);
}

[[noreturn]] void RaiseIndexError(long double index) {
  // Clamped before the cast, so the conversion to an integer is defined: NaN is shown as 0 and
  // 1e20 as 2147483647.
  const long double shown = std::isnan(index) ? 0 : std::fmax(std::fmin(index, 2147483647.0L), -2147483648.0L);
  throw EListError(Format("List index out of bounds (%d)", {static_cast<int64_t>(shown)}));
}

// The INDEX argument rounded, halves to even; outside 0 .. count - 1 the list index error.
std::size_t ParamIndex(const TParams& params, TContext& context, std::size_t count) {
  const long double index = std::nearbyint(ParamNumber(params, context, "INDEX"));
  // The test comes after rounding: -0.5 and 0.5 both become 0 and are accepted when there is an
  // item, while 1.5 becomes 2. NaN fails the comparison and raises. With a count of 0 every index
  // is refused, including the 0 of a missing INDEX.
  if (!(index >= 0 && index < static_cast<long double>(count))) RaiseIndexError(index);
  return static_cast<std::size_t>(index);
}

// The node argument: nil when the call gives none; another value raises EInvalidCast.
TValueRef NodeArg(const TParams& params, TContext& context, std::string_view name, TValueXMLNode*& node) {
  // node only borrows from the returned reference, so the caller has to keep the return value for
  // as long as it uses node. That is why the functions below store it in hold even though they do
  // not read it.
  TValueRef arg(EvaluateParam(params, name, context));
  node = nullptr;
  if (arg) {
    node = dynamic_cast<TValueXMLNode*>(arg.Get());
    if (node == nullptr) throw EInvalidCast();
  }
  return arg;
}

TValue* NewString(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

TValue* NewFloat(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

TValue* NewLogic(bool value) {
  return new TValueAtom(TAtomLogic::CreateValue(value));
}

// pugixml may deliver its output in several pieces, so each call appends to the text.
struct TStringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, std::size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

// pugixml gives these node types an empty name. The fixed names let a script tell them apart and
// let ChildByName look for "#text" or "#comment" as for an element.
const char* NodeName(const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_document:
      return "#document";
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    default:
      return node.name();
  }
}

}  // namespace

// --- Node values ---------------------------------------------------------------------------------

TValueXMLNode::TValueXMLNode(std::shared_ptr<TXMLDocumentRef> document, const pugi::xml_node& node)
    : document_(std::move(document)), node_(std::make_unique<TNode>(TNode{node})) {}

// Defined here because the unique_ptr can destroy a TNode only where that type is complete.
TValueXMLNode::~TValueXMLNode() = default;

TValueXMLNode* TValueXMLNode::LoadFromText(std::string_view source) {
  auto document = std::make_shared<TXMLDocumentRef>();
  std::string& buffer = document->Buffer;
  // Right for the converted texts: naming UTF-8 outright keeps the parser from going by a
  // declaration that may still say windows-1251. Only the Parser case below switches to detection.
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  if (!StripCp1251Declaration(source, buffer)) {
    switch (ClassifyEncoding(DeclaredEncodingName(source))) {
      case TDeclaredEncoding::Parser:
        buffer.assign(source);
        encoding = pugi::encoding_auto;
        break;
      case TDeclaredEncoding::Cp1251:
        // The encoding attribute stays in the declaration on this path, so a script reading the
        // declaration node still sees it; after StripCp1251Declaration it is gone.
        AppendCp1251ToUtf8(buffer, source);
        break;
      case TDeclaredEncoding::Cp866:
        // Goes through code page 1251 so that one routine makes the UTF-8 for both Cyrillic
        // encodings.
        AppendCp1251ToUtf8(buffer, Cp866ToCp1251(source));
        break;
    }
  }
  // Parsing in place writes into the buffer, for instance to decode entities and end strings, so
  // it must work on the document's own copy and not on source.
  const pugi::xml_parse_result result = document->Document.load_buffer_inplace(
      buffer.data(), buffer.size(), kParseOptions, encoding);
  // The offset counts in the text as parsed, not in source: a Cyrillic letter is one byte in code
  // page 1251 and two in UTF-8, so after ten such letters the number is ten higher. The shared
  // pointer frees the half-built document when the error is thrown.
  if (!result)
    RaiseError(Format("Ошибка разбора XML: %s (смещение %d)"_cp,
                      {std::string_view(result.description()), static_cast<int64_t>(result.offset)}));
  // The value stands for the document node, not the root element. The root element is one of its
  // children, after a declaration or comments that precede it.
  return new TValueXMLNode(document, document->Document);
}

std::string TValueXMLNode::GetInfo() const {
  TStringWriter writer;
  // Writes the whole document whichever node this value stands for, without indentation. The flag
  // only stops pugixml from adding a declaration of its own; one that was parsed is a node and is
  // written.
  document_->Document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return "XML=" + FromDocument(writer.Text.c_str());
}

TValue* TValueXMLNode::Clone() const {
  NotImplemented();
}

// A node is its own value, so evaluation only adds a reference, which the caller has to release.
TValue* TValueXMLNode::Evaluate(TContext&) {
  return AddRef(this);
}

void TValueXMLNode::GetPhys(TContext&, TValuePhys& phys) {
  phys = XMLNodePhys();
}

// Passing document_ on keeps the tree alive for the new value even after this one is released.
// Fetching the same child twice gives two values over one node.
TValueXMLNode* TValueXMLNode::NewNode(const pugi::xml_node& node) const {
  return new TValueXMLNode(document_, node);
}

std::string TValueXMLNode::Name() const {
  return FromDocument(NodeName(node_->Node));
}

// Builds the index that Child then reads, so asking for the count first costs no second walk.
int32_t TValueXMLNode::ChildCount() const {
  return static_cast<int32_t>(document_->Children(node_->Node).size());
}

TValueXMLNode* TValueXMLNode::Child(int32_t index) const {
  const std::vector<pugi::xml_node>& children = document_->Children(node_->Node);
  // An index from a script has already passed ParamIndex; this test protects the vector from
  // direct callers.
  if (index < 0 || static_cast<std::size_t>(index) >= children.size()) RaiseIndexError(index);
  return NewNode(children[static_cast<std::size_t>(index)]);
}

TValueXMLNode* TValueXMLNode::ChildByName(std::string_view name) const {
  // Converted once, so the loop can compare UTF-8 with UTF-8 instead of converting the name of
  // each child. The comparison is exact, case included, and the first match in document order
  // wins.
  const std::string wanted = Cp1251ToUtf8(name);
  for (pugi::xml_node child = node_->Node.first_child(); child; child = child.next_sibling())
    if (wanted == NodeName(child)) return NewNode(child);
  return nullptr;
}

int32_t TValueXMLNode::AttrCount() const {
  return static_cast<int32_t>(document_->Attributes(node_->Node).size());
}

std::string TValueXMLNode::AttrName(int32_t index) const {
  const std::vector<pugi::xml_attribute>& attributes = document_->Attributes(node_->Node);
  if (index < 0 || static_cast<std::size_t>(index) >= attributes.size()) RaiseIndexError(index);
  return FromDocument(attributes[static_cast<std::size_t>(index)].name());
}

std::string TValueXMLNode::AttrValue(int32_t index) const {
  const std::vector<pugi::xml_attribute>& attributes = document_->Attributes(node_->Node);
  if (index < 0 || static_cast<std::size_t>(index) >= attributes.size()) RaiseIndexError(index);
  return FromDocument(attributes[static_cast<std::size_t>(index)].value());
}

// Walks the attributes directly, without the position index. value is written only when the answer
// is true, so a missing attribute can be told from one whose text is empty.
bool TValueXMLNode::AttrByName(std::string_view name, std::string& value) const {
  const std::string wanted = Cp1251ToUtf8(name);
  for (pugi::xml_attribute attr = node_->Node.first_attribute(); attr; attr = attr.next_attribute())
    if (wanted == attr.name()) {
      value = FromDocument(attr.value());
      return true;
    }
  return false;
}

// False for text, comments, declarations and the document node, and so also for the value
// LOAD_FROM_TEXT returns, although that one has children.
bool TValueXMLNode::IsElement() const {
  return node_->Node.type() == pugi::node_element;
}

namespace {

// The one text or CDATA child of an element, or nil when it has no child at all; false
// when the element holds anything else.
bool TextChild(const pugi::xml_node& element, pugi::xml_node& text) {
  text = element.first_child();
  // A childless element such as <a/> counts as holding text, with text left a null node for the
  // caller to test.
  if (!text) return true;
  // A second child of any type disqualifies the element. Comments are kept as nodes, so
  // <a>x<!--c-->y</a> has three children and does not count as text.
  if (text.next_sibling()) return false;
  return text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata;
}

}  // namespace

bool TValueXMLNode::HasText() const {
  const pugi::xml_node& node = node_->Node;
  if (node.type() == pugi::node_pcdata) return true;
  pugi::xml_node text;
  // For an element TextChild decides: <a>x</a> and <a/> answer true, <a><b/></a> answers false.
  return node.type() == pugi::node_element && TextChild(node, text);
}

std::string TValueXMLNode::Text() const {
  const pugi::xml_node& node = node_->Node;
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
      return FromDocument(node.value());
    case pugi::node_element: {
      pugi::xml_node text;
      // A null text node means an element without children, which gives an empty string instead of
      // the error.
      if (TextChild(node, text)) return text ? FromDocument(text.value()) : std::string();
      break;
    }
    default:
      break;
  }
  // Reached by an element with other or mixed content, and by the document, a comment or a
  // declaration.
  RaiseError(Format("Узел XML \"%s\" не является текстом и не содержит только текст"_cp, {Name()}));
}

const TValuePhys& XMLNodePhys() {
  static const TValuePhys phys = PhysOf(vpkAny, "XMLNODE");
  return phys;
}

// --- Declarations ----------------------------------------------------------------------------------

TFD_XMLLoadFromText::TFD_XMLLoadFromText() {
  Declare("LOAD_FROM_TEXT", "Загрузка XML документа из строки STR."_cp, {{"STR", StringPhys()}}, XMLNodePhys());
}

TValue* TFD_XMLLoadFromText::Execute(TContext& context, TParams& params) {
  // A text atom is read in place: documents are large.
  TValueRef text(EvaluateParam(params, "STR", context));
  // text keeps the atom alive while LoadFromText reads its string. A missing STR or a value that
  // is not a string atom makes one of the casts null and falls through to the general string
  // reader.
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(text.Get());
  if (const auto* atom = atomValue != nullptr ? dynamic_cast<const TAtomString*>(atomValue->GetAtom()) : nullptr)
    return TValueXMLNode::LoadFromText(atom->GetValue());
  return TValueXMLNode::LoadFromText(GetParamAsString(params, context, "STR"));
}

TFD_XMLGetName::TFD_XMLGetName() {
  Declare("GET_NAME", "Получить имя текущего элемента NODE"_cp, {{"NODE", XMLNodePhys()}}, StringPhys());
}

TValue* TFD_XMLGetName::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  return node != nullptr ? NewString(node->Name()) : nullptr;
}

TFD_XMLGetChildCount::TFD_XMLGetChildCount() {
  Declare("GET_CHILD_COUNT", "Количество дочерних элементов в NODE"_cp, {{"NODE", XMLNodePhys()}}, FloatPhys());
}

TValue* TFD_XMLGetChildCount::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  return node != nullptr ? NewFloat(node->ChildCount()) : nullptr;
}

TFD_XMLGetChild::TFD_XMLGetChild() {
  Declare("GET_CHILD", "Получение дочернего элемента от переданного NODE по индексу INDEX"_cp,
          {{"NODE", XMLNodePhys()}, {"INDEX", FloatPhys()}}, XMLNodePhys());
}

TValue* TFD_XMLGetChild::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  // Without a node the answer is nil before INDEX is evaluated, so a bad index raises nothing in
  // that case.
  if (node == nullptr) return nullptr;
  // ChildCount bounds the index, so the narrowing cast cannot lose anything and Child finds its
  // position in the index just built.
  return node->Child(static_cast<int32_t>(ParamIndex(params, context, static_cast<std::size_t>(node->ChildCount()))));
}

TFD_XMLGetChildByName::TFD_XMLGetChildByName() {
  Declare("GET_CHILD_BY_NAME", "Получение дочернего элемента NODE по имени NAME."_cp,
          {{"NODE", XMLNodePhys()}, {"NAME", StringPhys()}}, XMLNodePhys());
}

TValue* TFD_XMLGetChildByName::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  if (node == nullptr) return nullptr;
  return node->ChildByName(GetParamAsString(params, context, "NAME"));
}

TFD_XMLGetAttrByName::TFD_XMLGetAttrByName() {
  Declare("GET_ATTR_BY_NAME",
          "Получение значения атрибута по имени. Если запрошенного атрибута нет, то возвращается nil."_cp,
          {{"NODE", XMLNodePhys()}, {"NAME", StringPhys()}}, StringPhys());
}

TValue* TFD_XMLGetAttrByName::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  if (node == nullptr) return nullptr;
  std::string value;
  // A missing attribute gives nil, while one written as name="" gives a string atom with empty
  // text.
  return node->AttrByName(GetParamAsString(params, context, "NAME"), value) ? NewString(value) : nullptr;
}

TFD_XMLGetAttrCount::TFD_XMLGetAttrCount() {
  Declare("GET_ATTR_COUNT", "Получение количества атрибутов в текущем элементе."_cp, {{"NODE", XMLNodePhys()}},
          FloatPhys());
}

TValue* TFD_XMLGetAttrCount::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  return node != nullptr ? NewFloat(node->AttrCount()) : nullptr;
}

TFD_XMLGetAttrName::TFD_XMLGetAttrName() {
  Declare("GET_ATTR_NAME", "Получение имени атрибута по индексу."_cp,
          {{"NODE", XMLNodePhys()}, {"INDEX", FloatPhys()}}, StringPhys());
}

TValue* TFD_XMLGetAttrName::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  if (node == nullptr) return nullptr;
  // With two attributes an INDEX of 1.4 rounds to 1 and names the second one, while 1.6 rounds to
  // 2 and raises the list index error.
  const std::size_t index = ParamIndex(params, context, static_cast<std::size_t>(node->AttrCount()));
  return NewString(node->AttrName(static_cast<int32_t>(index)));
}

TFD_XMLGetAttrValue::TFD_XMLGetAttrValue() {
  Declare("GET_ATTR_VALUE", "Получение значения атрибута по индексу."_cp,
          {{"NODE", XMLNodePhys()}, {"INDEX", FloatPhys()}}, StringPhys());
}

TValue* TFD_XMLGetAttrValue::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "NODE", node);
  if (node == nullptr) return nullptr;
  const std::size_t index = ParamIndex(params, context, static_cast<std::size_t>(node->AttrCount()));
  return NewString(node->AttrValue(static_cast<int32_t>(index)));
}

TFD_XMLIsNode::TFD_XMLIsNode() {
  Declare("IS_NODE",
          "Переданный элемент является узлом? У узла есть имя, атрибуты и дочерние элементы. Функция возвращает "
          "BOOL."_cp,
          {{"ELEM", XMLNodePhys()}}, LogicPhys());
}

TValue* TFD_XMLIsNode::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "ELEM", node);
  // A missing ELEM gives nil and not false, so the script can tell no argument from a node that is
  // not an element.
  return node != nullptr ? NewLogic(node->IsElement()) : nullptr;
}

TFD_XMLHasText::TFD_XMLHasText() {
  Declare("HAS_TEXT",
          "Переданный элемент является текстом? Над текстом допустима операция GET_TEXT. Функция возвращает "
          "BOOL."_cp,
          {{"ELEM", XMLNodePhys()}}, LogicPhys());
}

TValue* TFD_XMLHasText::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "ELEM", node);
  return node != nullptr ? NewLogic(node->HasText()) : nullptr;
}

TFD_XMLGetText::TFD_XMLGetText() {
  Declare("GET_TEXT",
          "Получить текст текущего элемента. Возможность получения текста можно проверить функцией HAS_TEXT. "
          "Возвращает строку."_cp,
          {{"ELEM", XMLNodePhys()}}, StringPhys());
}

TValue* TFD_XMLGetText::Execute(TContext& context, TParams& params) {
  TValueXMLNode* node = nullptr;
  TValueRef hold = NodeArg(params, context, "ELEM", node);
  // Nil stands only for a missing ELEM: a node whose text cannot be read raises the error in Text,
  // and an empty element gives an empty string.
  return node != nullptr ? NewString(node->Text()) : nullptr;
}

// Ownership of each declaration passes to RegisterFunction. A new function needs its own line here
// besides its class, or this unit does not offer it.
void TFuncUnitXML::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_XMLLoadFromText>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetName>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetChildCount>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetChild>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetChildByName>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetAttrByName>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetAttrCount>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetAttrName>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetAttrValue>());
  RegisterFunction(context, std::make_unique<TFD_XMLIsNode>());
  RegisterFunction(context, std::make_unique<TFD_XMLHasText>());
  RegisterFunction(context, std::make_unique<TFD_XMLGetText>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitXML() {
  return std::make_unique<TFuncUnitXML>();
}

// Hands over the address of the factory, not a finished unit.
void RegisterFunctionUnitXML() {
  SetRootUnitSlot(TRootUnitSlot::XML, &CreateFuncUnitXML);
}

void UnregisterFunctionUnitXML() {
  SetRootUnitSlot(TRootUnitSlot::XML, nullptr);
}

}  // namespace zn
