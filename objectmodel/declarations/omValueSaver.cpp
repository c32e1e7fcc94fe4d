// The XML form of named trees, over pugixml. Every text crosses the edge here: CP1251
// inside, UTF-8 in the document.
#include "objectmodel/declarations/omValueSaver.h"

#include <pugixml.hpp>

#include <algorithm>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omValueSaver");

std::string ToXml(std::string_view text) {
  return Cp1251ToUtf8(text);
}

std::string FromXml(const char* text) {
  return Utf8ToCp1251(text != nullptr ? text : "");
}

std::string TwoDigits(int32_t n) {
  return n < 10 ? "0" + IntToStr(n) : IntToStr(n);
}

// "dd.mm.yyyy", then " hh:nn:ss" unless the time is midnight.
std::string DateTimeText(double value) {
  int32_t year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const TFormatSettings& settings = FormatSettings();
  std::string text = TwoDigits(day) + settings.DateSeparator + TwoDigits(month) +
                     settings.DateSeparator + IntToStr(year);
  // Milliseconds take no part: a time half a second past midnight is stored as the date alone.
  if (hour != 0 || minute != 0 || second != 0) {
    text += " " + TwoDigits(hour) + settings.TimeSeparator + TwoDigits(minute) +
            settings.TimeSeparator + TwoDigits(second);
  }
  return text;
}

// The text a value is stored as.
std::string ValueText(const TKeeperValue& value) {
  using K = TKeeperValue::TKind;
  switch (value.Kind()) {
    case K::Empty:
      return "";
    case K::Boolean:
      return value.AsBoolean() ? "True" : "False";
    case K::Single:
    case K::Double:
      return FloatToStr(static_cast<long double>(value.AsFloat()));
    case K::Date:
      return DateTimeText(value.AsFloat());
    default:
      return value.AsString();
  }
}

// The document keeps no kind, so a value comes back as text: a Boolean stored as True is read as
// the string "True".
TKeeperValue TextValue(const char* text) {
  return TKeeperValue(FromXml(text));
}

// The encoding named by the document's declaration, in lower case; empty without one.
std::string DeclaredEncoding(const std::vector<char>& data) {
  const std::string_view text(data.data(), data.size());
  // The declaration has to start at the first byte; after a byte order mark or in UTF-16 the
  // answer is empty and the parser detects the encoding itself.
  if (text.substr(0, 5) != "<?xml") return "";
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return "";
  const std::string declaration = AnsiLowerCase(std::string(text.substr(0, end)));
  const std::size_t at = declaration.find("encoding");
  if (at == std::string::npos) return "";
  // Searching from the word encoding passes over the version's quotes, and the value ends at the
  // same quote character that opened it: encoding='Windows-1251' gives windows-1251.
  std::size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) return "";
  const std::size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string::npos) return "";
  return declaration.substr(quote + 1, close - quote - 1);
}

// pugixml writes into a stream of the system.
class TStreamWriter : public pugi::xml_writer {
 public:
  explicit TStreamWriter(TStream& stream) : stream_(stream) {}
  void write(const void* data, size_t size) override {
    stream_.WriteBuffer(data, static_cast<int32_t>(size));
  }

 private:
  TStream& stream_;
};

}  // namespace

void RegisterValueSaver() {
  gLog.Open();
}

void UnregisterValueSaver() {
  gLog.Close();
}

// --- Attribute writers -------------------------------------------------------------

void WriteAttr(TKeeper& keeper, std::string_view name, const TKeeperValue& value, bool write) {
  if (write) keeper.SetAttribute(name, value);
}

void WriteIntAttr(TKeeper& keeper, std::string_view name, int32_t number, bool skipZero) {
  // A skipped zero leaves the keeper untouched: an attribute set earlier keeps its old value, and
  // one that was not set stays absent.
  if (number != 0 || !skipZero) keeper.SetAttribute(name, TKeeperValue(number));
}

void WriteBoolAttr(TKeeper& keeper, std::string_view name, bool flag, bool skipFalse) {
  if (flag || !skipFalse) keeper.SetAttribute(name, TKeeperValue(flag));
}

void WriteStrAttr(TKeeper& keeper, std::string_view name, std::string_view text, bool skipEmpty) {
  if (!text.empty() || !skipEmpty) keeper.SetAttribute(name, TKeeperValue(text));
}

// --- TXMLKeeper --------------------------------------------------------------------

namespace {

pugi::xml_node Node(pugi::xml_node_struct* node) {
  // The handle owns nothing; the node lives in its document, so a keeper must not be used after
  // that document is gone.
  return pugi::xml_node(node);
}

// Looks through direct children in document order, passing over comments and text; the first of
// several with one name wins. The name must already be UTF-8.
pugi::xml_node FirstElement(pugi::xml_node node, const std::string& name) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name()) return child;
  return pugi::xml_node();
}

}  // namespace

std::string TXMLKeeper::GetName() const {
  return FromXml(Node(node_).name());
}

int32_t TXMLKeeper::ChildCount() const {
  int32_t count = 0;
  for (pugi::xml_node child = Node(node_).first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) ++count;
  return count;
}

bool TXMLKeeper::HasChild(std::string_view name) const {
  return FindChild(name) != nullptr;
}

int32_t TXMLKeeper::AttributeCount() const {
  int32_t count = 0;
  for (pugi::xml_attribute a = Node(node_).first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

TKeeperValue TXMLKeeper::GetValue() const {
  return TextValue(Node(node_).text().get());
}

void TXMLKeeper::SetValue(const TKeeperValue& value) {
  Node(node_).text().set(ToXml(ValueText(value)).c_str());
}

TKeeperValue TXMLKeeper::GetChildValue(std::string_view name) const {
  pugi::xml_node child = FirstElement(Node(node_), ToXml(name));
  // A missing child gives the default TKeeperValue; a child that is present without text gives an
  // empty string.
  return child ? TextValue(child.text().get()) : TKeeperValue();
}

void TXMLKeeper::SetChildValue(std::string_view name, const TKeeperValue& value) {
  const std::string xmlName = ToXml(name);
  pugi::xml_node child = FirstElement(Node(node_), xmlName);
  if (!child) child = Node(node_).append_child(xmlName.c_str());
  child.text().set(ToXml(ValueText(value)).c_str());
}

TKeeperValue TXMLKeeper::GetAttribute(std::string_view name) const {
  pugi::xml_attribute a = Node(node_).attribute(ToXml(name).c_str());
  return a ? TextValue(a.value()) : TKeeperValue();
}

void TXMLKeeper::SetAttribute(std::string_view name, const TKeeperValue& value) {
  const std::string xmlName = ToXml(name);
  pugi::xml_node node = Node(node_);
  pugi::xml_attribute a = node.attribute(xmlName.c_str());
  // Appended only when absent, so rewriting keeps the attribute's place and makes no duplicate.
  if (!a) a = node.append_attribute(xmlName.c_str());
  a.set_value(ToXml(ValueText(value)).c_str());
}

bool TXMLKeeper::HasAttribute(std::string_view name) const {
  return static_cast<bool>(Node(node_).attribute(ToXml(name).c_str()));
}

std::unique_ptr<TKeeper> TXMLKeeper::GetChild(int32_t n) const {
  if (n < 1) return nullptr;
  int32_t index = 0;
  for (pugi::xml_node child = Node(node_).first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // With the children comment, A, B the counter reaches 2 at B, so GetChild(2) answers B. The
    // walk starts from the first child on each call, so visiting n children by number costs about
    // n squared steps.
    if (++index == n) return std::make_unique<TXMLKeeper>(child.internal_object());
  }
  return nullptr;
}

std::unique_ptr<TKeeper> TXMLKeeper::FindChild(std::string_view name) const {
  pugi::xml_node child = FirstElement(Node(node_), ToXml(name));
  return child ? std::make_unique<TXMLKeeper>(child.internal_object()) : nullptr;
}

std::unique_ptr<TKeeper> TXMLKeeper::AddChild(std::string_view name) {
  // Adds a new element even when one of that name exists; FindChild still answers the first, so
  // the caller must use the keeper returned here.
  pugi::xml_node child = Node(node_).append_child(ToXml(name).c_str());
  return std::make_unique<TXMLKeeper>(child.internal_object());
}

// --- Stream and file keepers -------------------------------------------------------

void TCustomFileKeeper::SaveToFile() {
  // The document is built whole in memory first, so a failure while producing it leaves the file
  // as it was.
  TMemoryStream stream;
  SaveToStream(stream);
  WriteFileAtomic(GetFileName(), stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

TXMLFileKeeper::TXMLFileKeeper() : document_(std::make_unique<pugi::xml_document>()) {}

TXMLFileKeeper::TXMLFileKeeper(std::string_view fileName) : TXMLFileKeeper() {
  fileName_ = fileName;
}

TXMLFileKeeper::~TXMLFileKeeper() = default;

void TXMLFileKeeper::LoadFromStream(TStream& stream) {
  // Takes what lies between the stream's current position and its end, so a document may follow
  // other data. With nothing left the buffer is empty and the parse below fails.
  const int64_t size = stream.Size() - stream.Position();
  std::vector<char> data(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
  if (!data.empty()) stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  pugi::xml_encoding encoding = pugi::encoding_auto;
  const std::string declared = DeclaredEncoding(data);
  if (declared == "windows-1251" || declared == "cp1251") {
    // pugixml has no CP1251 decoder, so the bytes are converted first and the encoding is stated
    // explicitly, as the declaration still names the old one.
    const std::string utf8 = Cp1251ToUtf8(std::string_view(data.data(), data.size()));
    data.assign(utf8.begin(), utf8.end());
    encoding = pugi::encoding_utf8;
  }
  // Parsing goes into a new document, so when it fails the current one and the keepers on it stay
  // usable.
  auto document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result =
      document->load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_comments,
                            encoding);
  if (!result) {
    // The offset counts bytes of the parsed buffer. After the CP1251 conversion a Cyrillic letter
    // takes two bytes, so the position can be larger than in the source.
    RaiseErrorFmt("Ошибка разбора XML: %s (позиция %d)"_cp,
                  {FromXml(result.description()), static_cast<int64_t>(result.offset)});
  }
  // Frees the former document with its nodes: keepers taken from it earlier must not be used any
  // more.
  document_ = std::move(document);
}

void TXMLFileKeeper::SaveToStream(TStream& stream) {
  TStreamWriter writer(stream);
  // Comments were kept by the load and are written back; the output is UTF-8 whatever encoding was
  // read, indented by two spaces for each level.
  document_->save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
}

std::unique_ptr<TKeeper> TXMLFileKeeper::GetRoot() {
  pugi::xml_node root = document_->document_element();
  // An empty document gets a root named Top, so asking for the root can change what is saved
  // later; further calls find the same element.
  if (!root) root = document_->append_child("Top");
  return std::make_unique<TXMLKeeper>(root.internal_object());
}

}  // namespace zn
