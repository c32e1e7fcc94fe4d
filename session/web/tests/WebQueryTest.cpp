// The queries of the gateway over a socket, each reply's XML parsed back, on one prepared
// store for the whole suite.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/web/ZnWebServer.h"
#include "session/web/tests/WebFixture.h"
#include "store/blobs/ImageCodecs.h"

namespace zn::test {
namespace {

// The standard Base64 alphabet read back.
[[maybe_unused]] std::vector<uint8_t> DecodeBase64(std::string_view text) {
  // Six bits per character gather in group, and a byte is taken off as soon as eight are there.
  // "TWE=" brings 19, 22 and 4: after two characters 1238 >> 4 gives 77 with 4 bits left, after
  // the third 79236 >> 2 gives 97 in its low byte, and "=" ends the text with 2 unused bits.
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else ADD_FAILURE() << "not Base64: " << c;
    // Bits already used are not cleared: they move up and out of the unsigned 32-bit value, and
    // the cast to a byte cuts off those still there.
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return bytes;
}

// All tests share one folder, gateway, store and model, so what a test changes stays for those
// after it. The order of the tests matters: the SELECT test counts exactly the four goods of the
// model and has to run before the CREATE test adds a fifth.
class WebQueryTest : public SysLogTest {
 protected:
  static void SetUpTestSuite() {
    // The folder comes before the gateway, whose constructor reads the host and port from its
    // settings. The gateway is installed before the data start, which then opens the listener, and
    // the model needs the running engine.
    folder_ = new TWebFolder("127.0.0.1");
    server_ = new TZnWebServer();
    SetWebGateway(server_);
    folder_->Start();
    model_ = new TWebModel(BuildWebModel());
  }
  static void TearDownTestSuite() {
    delete model_;
    // The data start is stopped while the gateway is still installed, so that the starter can
    // close the listener; only then is the gateway taken out and freed. The folder goes last, as
    // the store's files lie in it.
    folder_->Stop();
    SetWebGateway(nullptr);
    delete server_;
    delete folder_;
  }
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "test.log", "");
  }
  void TearDown() override {
    // Hooks and picture services are global to the program. Resetting them here, which also
    // happens after a failed assertion, keeps one test's set-up out of the next.
    SetWebQueryHooks({});
    RemoveTestPictureServices();
    SysLogTest::TearDown();
  }

  static uint16_t Port() { return folder_->Port(); }
  static const TWebModel& M() { return *model_; }

  // The reply of the query; its document parsed (the body less its closing line end).
  struct TXmlReply {
    THttpReply Http;
    // Nodes are handles into this document and hold only as long as it lives, so a test must keep
    // the reply while it uses Top(). Without a root element Top() is a null node, whose name is
    // empty.
    std::unique_ptr<pugi::xml_document> Doc;
    pugi::xml_node Top() const { return Doc->document_element(); }
  };
  static TXmlReply Query(std::string_view target) {
    TXmlReply reply{Get(Port(), target), std::make_unique<pugi::xml_document>()};
    // EXPECT and not ASSERT, because a function that returns a value cannot use gtest's fatal
    // checks.
    EXPECT_EQ(reply.Http.StatusLine, "HTTP/1.0 200 OK") << target;
    // The body is CP1251 and says so in its declaration. It is converted first and the parser is
    // told UTF-8 outright, so that values come back as UTF-8, which A() turns into CP1251 again
    // for the comparisons.
    const std::string utf8 = Cp1251ToUtf8(reply.Http.Body);
    const pugi::xml_parse_result parsed =
        reply.Doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_declaration,
                               pugi::encoding_utf8);
    // An empty document has no element.
    EXPECT_TRUE(parsed || parsed.status == pugi::status_no_document_element)
        << target << ": " << reply.Http.Body;
    return reply;
  }
  // The attribute's value in CP1251.
  static std::string A(pugi::xml_node node, const std::string& name) {
    const pugi::xml_attribute a = node.attribute(name.c_str());
    return a ? Utf8ToCp1251(a.value()) : std::string("<none>");
  }
  static std::string Id(int32_t n) { return std::to_string(n); }
  // The value of an attribute element read in a new transaction.
  static std::string StoredName(uint32_t ido) {
    // Reads through the engine and not through the gateway, so a changed value is confirmed
    // independently of the gateway's own replies. The transaction is ended on both ways out.
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginRead(0, 0);
    std::string text;
    try {
      text = GetObjString(ido, M().Name, 0);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return text;
  }
  static bool ObjectExists(uint32_t ido) {
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginRead(0, 0);
    bool exists = false;
    try {
      // Any exception while reading counts as "does not exist". An object that can be read must
      // also have a stored type and no deleted flag.
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
      exists = object->ReadStoredType() != nullptr && !object->ReadDeletedFlag();
    } catch (...) {
    }
    engine.EndRead();
    return exists;
  }

  static TWebFolder* folder_;
  static TZnWebServer* server_;
  static TWebModel* model_;
};

// Pointers, because the objects can be built only in SetUpTestSuite; constructing them as statics
// would change the folder and settings while the program is still loading.
TWebFolder* WebQueryTest::folder_ = nullptr;
TZnWebServer* WebQueryTest::server_ = nullptr;
TWebModel* WebQueryTest::model_ = nullptr;

TEST_F(WebQueryTest, ObjectListsItsOutputAttributesWithArrayElements) {
  const uint32_t ido = M().GoodsObjects[0];
  const TXmlReply r = Query("/OBJECT%20" + std::to_string(ido));
  const pugi::xml_node top = r.Top();
  EXPECT_EQ(std::string(top.name()), "IDO_" + std::to_string(ido));
  EXPECT_EQ(A(top, "object_type"), "Товар"_cp);
  EXPECT_EQ(A(top, "a_" + Id(M().Name)), "Гвозди"_cp);
  // Numbers are written with a decimal comma, so the stored 2.5 reads "2,5".
  EXPECT_EQ(A(top, "a_" + Id(M().Price)), "2,5");
  // A bar follows each element, the last one included; the single elements also appear as
  // attributes of their own, numbered from 1.
  EXPECT_EQ(A(top, "a_" + Id(M().Prices)), "1|2|3|");
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(A(top, "a_" + Id(M().Prices) + "_e_" + Id(n)), Id(n));
  // The array ends at three elements, so a fourth must be absent and not merely empty.
  EXPECT_EQ(A(top, "a_" + Id(M().Prices) + "_e_4"), "<none>");
  // The picture itself is not in the reply: the attribute names it by object, attribute and index,
  // and the part after "Image:" is what an IMAGE query takes.
  EXPECT_EQ(A(top, "a_" + Id(M().Picture)), "Image:" + std::to_string(ido) + "-" + Id(M().Picture) + "-0");
  EXPECT_EQ(r.Http.Body.substr(r.Http.Body.size() - 2), "\r\n");
  EXPECT_NE(r.Http.Body.find("encoding=\"windows-1251\""), std::string::npos);
}

TEST_F(WebQueryTest, SelectFromListsTheTypesObjectsInListOrder) {
  const TXmlReply r = Query("/SELECT%20*%20FROM%20" + Id(M().Goods));
  const pugi::xml_node top = r.Top();
  ASSERT_EQ(std::string(top.name()), "Top_" + Id(M().Goods));
  EXPECT_EQ(A(top, "type_name"), "Товар"_cp);
  EXPECT_EQ(A(top, "object_count"), "4");
  EXPECT_EQ(A(top, "a_" + Id(M().Name)), "Название"_cp);
  EXPECT_EQ(A(top, "a_" + Id(M().Prices)), "Цены"_cp);
  // The output attributes in the type's order.
  std::vector<int> order;
  for (const pugi::xml_attribute a : top.attributes()) {
    const std::string name = a.name();
    // rfind with position 0 tests for the prefix, so type_name and object_count are passed over;
    // "a_12" gives 12, and the ids are compared as numbers and not as text.
    if (name.rfind("a_", 0) == 0) order.push_back(std::stoi(name.substr(2)));
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_GE(order.size(), 4u);
  // One item per object, each filled like OBJECT; the list holds the three objects.
  std::vector<std::string> names;
  int items = 0;
  for (const pugi::xml_node item : top.children()) {
    ++items;
    EXPECT_EQ(std::string(item.name()), "item_" + Id(items));
    EXPECT_EQ(A(item, "object_type"), "Товар"_cp);
    names.push_back(A(item, "a_" + Id(M().Name)));
  }
  EXPECT_EQ(items, 4);
  // Both sides are sorted, so this check fixes which objects are listed and not their order. The
  // empty name belongs to the object without values.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"", "Большой"_cp, "Гвозди"_cp, "Шурупы"_cp};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(WebQueryTest, ReadQueriesAnswerTheirOwnForms) {
  const std::string denied = "access denied";
  const struct {
    std::string Target, Element, Attr, Value;
  } cases[] = {
      // No type 0: no element at all.
      {"/SELECT%20*%20FROM%200", "", "", ""},
      {"/SELECT%20*%20FROM%20" + Id(M().Unlisted), "Error_addr_not_find_2", "", ""},
      {"/OBJECT%20" + std::to_string(M().UserObject), "IDO_" + std::to_string(M().UserObject),
       "error", denied},
      {"/TYPE%20" + Id(M().Users), "Top_" + Id(M().Users), "error", denied},
      // A standard type is no user class.
      {"/TYPE%2010", "Top_10", "error", denied},
      {"/TYPE%20" + Id(M().Goods), "Top_" + Id(M().Goods), "type_name", "Товар"_cp},
      {"/TYPE%20" + Id(M().Goods), "Top_" + Id(M().Goods), "array_3_" + Id(M().Prices), "Цены"_cp},
      {"/TYPE%20" + Id(M().Goods), "Top_" + Id(M().Goods), "a_" + Id(M().Prices), "<none>"},
      {"/DELETE%20" + std::to_string(M().GoodsObjects[1]), "result", "comment",
       "Удаление не реализовано"_cp},
      {"/IMAGE%20" + std::to_string(M().GoodsObjects[0]) + "-" + Id(M().Name) + "-0", "Image",
       "error", "Value is not a image"},
      {"/IMAGE%20" + std::to_string(M().GoodsObjects[1]) + "-" + Id(M().Picture) + "-0", "Image",
       "error", "NULL"},
      // An unknown query: an empty document.
      {"/HELLO", "", "", ""},
  };
  // With no user object the denied case would ask for object 0 and no longer test the refusal of a
  // service class.
  ASSERT_NE(M().UserObject, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    const TXmlReply r = Query(c.Target);
    const pugi::xml_node top = r.Top();
    // An empty Element stands for a reply without a root element, since a null node's name is
    // empty. An empty Attr limits the case to the element's name.
    EXPECT_EQ(std::string(top.name()), c.Element);
    if (!c.Attr.empty()) {
      EXPECT_EQ(A(top, c.Attr), c.Value);
    }
  }
  EXPECT_TRUE(ObjectExists(M().GoodsObjects[1])) << "DELETE deletes nothing";
}

TEST_F(WebQueryTest, CreateAndModifyChangeTheStore) {
  const TXmlReply created = Query("/CREATE%20" + Id(M().Goods));
  ASSERT_EQ(std::string(created.Top().name()), "result");
  EXPECT_EQ(A(created.Top(), "comment"), "Object created: "_cp + "Товар"_cp);
  const uint32_t ido = static_cast<uint32_t>(std::stoul(A(created.Top(), "ido")));
  EXPECT_TRUE(ObjectExists(ido));

  // The parser's form: the numbers end at the next keyword, and the value is the rest
  // (its leading blank included).
  const std::string modify = "/MODIFY%20" + std::to_string(ido) + "ATTR%20";
  // For object 12 and attribute 5 the decoded query is "/MODIFY 12ATTR 5VALUE abc". Nothing is
  // trimmed after VALUE, so the stored text is " abc" with its blank.
  const TXmlReply modified = Query(modify + Id(M().Name) + "VALUE%20abc");
  EXPECT_EQ(A(modified.Top(), "comment"), "Value modified");
  EXPECT_EQ(StoredName(ido), " abc");
  // A Cyrillic value arrives as UTF-8 percent bytes.
  Query(modify + Id(M().Name) + "VALUE%D0%A2%D0%BE%D0%B2%D0%B0%D1%80");
  // Ten bytes arrive for five letters and are stored as five CP1251 characters. The value follows
  // VALUE directly, so this time there is no leading blank.
  EXPECT_EQ(StoredName(ido), "Товар"_cp);
  // One element of the array.
  Query(modify + Id(M().Prices) + "ELEM%202VALUE%207");
  // StoredName reads only the name attribute, so the array element is checked through an OBJECT
  // query.
  const TXmlReply read = Query("/OBJECT%20" + std::to_string(ido));
  EXPECT_EQ(A(read.Top(), "a_" + Id(M().Prices) + "_e_2"), "7");
}

TEST_F(WebQueryTest, AFailedHandlerAnswersErrorAndCommitsNothing) {
  // The engine's last action number serves as a witness: if it is the same before and after all
  // the failing queries, none of them committed anything.
  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  const auto stateNumber = [&] {
    engine.BeginRead(0, 0);
    const int32_t n = engine.ReadLastActionNumber();
    engine.EndRead();
    return n;
  };
  const int32_t before = stateNumber();
  // The picture attribute takes no text value; an unknown object, attribute and type fail
  // in their lookups.
  for (const std::string& target :
       {"/MODIFY%20" + std::to_string(M().GoodsObjects[1]) + "ATTR%20" + Id(M().Picture) +
            "VALUE%20abc",
        "/CREATE%20" + std::to_string(1000000), "/TYPE%20" + std::to_string(1000000),
        std::string("/OBJECT%20x")}) {
    SCOPED_TRACE(target);
    // Get and not Query, because the body "error" is no XML and Query would report it as a parse
    // failure.
    const THttpReply r = Get(Port(), target);
    EXPECT_EQ(r.StatusLine, "HTTP/1.0 200 OK");
    // A failed query still has status 200, so a client can tell the failure only by the body.
    EXPECT_EQ(r.Body, "error\r\n");
  }
  EXPECT_EQ(stateNumber(), before);
  // The refused MODIFY was aimed at this object's picture; its name, never set, must still be
  // empty.
  EXPECT_EQ(StoredName(M().GoodsObjects[1]), "");
}

TEST_F(WebQueryTest, ImageIsSentAsBase64PngOnMagenta) {
  InstallTestPictureServices();
  const std::string id = std::to_string(M().GoodsObjects[0]) + "-" + Id(M().Picture) + "-0";
  const TXmlReply r = Query("/IMAGE%20" + id);
  const pugi::xml_node top = r.Top();
  ASSERT_EQ(std::string(top.name()), "Image");
  EXPECT_EQ(A(top, "id"), id);
  EXPECT_EQ(A(top, "width"), "3");
  EXPECT_EQ(A(top, "height"), "2");
  // Two different sizes are sent: this one belongs to the cell in the store, while "size" below
  // counts the PNG's bytes before Base64.
  EXPECT_EQ(A(top, "cell_data_size"), Id(CellGetDataSize(TestPictureCell().get())));
  EXPECT_EQ(A(top, "format"), "png");
  const std::vector<uint8_t> png = DecodeBase64(A(top, "base64"));
  EXPECT_EQ(A(top, "size"), std::to_string(png.size()));
  const TDecodedImage decoded = DecodePng(png.data(), png.size());
  ASSERT_EQ(decoded.Surface.Width, 3);
  ASSERT_EQ(decoded.Surface.Height, 2);
  for (int i = 0; i < 6; ++i) {
    // Four bytes per pixel, in the order blue, green, red. For i = 4 this is row 1, column 1, byte
    // 4; the bytes 0x30, 0x20, 0x10 make 0x102030, the expected pixel less its alpha.
    const uint8_t* p = decoded.Surface.Row(i / 3) + (i % 3) * 4;
    const uint32_t rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    // The transparent pixel shows the magenta ground.
    EXPECT_EQ(rgb, i == 0 ? 0xFF00FFu : kTestPicturePixels[i] & 0xFFFFFFu) << i;
  }
}

// Without picture services, and with a stored size over the limits: the element keeps
// its id, the failure is logged, and the query succeeds.
TEST_F(WebQueryTest, APictureThatCannotBeLoadedIsALoggedFailure) {
  const struct {
    const char* Name;
    bool Services;
    uint32_t Ido;
  } cases[] = {{"no services", false, M().GoodsObjects[0]},
               {"over the limits", true, M().GoodsObjects[3]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Nothing removes the services between the cases, so the case without them has to come first.
    if (c.Services) InstallTestPictureServices();
    // The recorder may already hold lines of this channel, so the count before the query is kept
    // and exactly one more line is expected after it.
    const std::size_t logged = rec_.Lines("DP_Image").size();
    const std::string id = std::to_string(c.Ido) + "-" + Id(M().Picture) + "-0";
    const TXmlReply r = Query("/IMAGE%20" + id);
    const pugi::xml_node top = r.Top();
    ASSERT_EQ(std::string(top.name()), "Image");
    EXPECT_EQ(A(top, "id"), id);
    EXPECT_EQ(A(top, "width"), "<none>");
    EXPECT_EQ(A(top, "base64"), "<none>");
    const std::vector<std::string> lines = rec_.Lines("DP_Image");
    ASSERT_EQ(lines.size(), logged + 1);
    // Only the beginning of the message is compared; the rest may differ between the two causes.
    EXPECT_EQ(lines.back().rfind("Ошибка при загрузке изображения"_cp, 0), 0u) << Cp1251ToUtf8(lines.back());
  }
}

}  // namespace
}  // namespace zn::test
