// The queries of the gateway over a socket, each reply's XML parsed back, on one prepared
// store for the whole suite.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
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
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return bytes;
}

class WebQueryTest : public SysLogTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TWebFolder("127.0.0.1");
    server_ = new TZnWebServer();
    SetWebGateway(server_);
    folder_->Start();
    model_ = new TWebModel(BuildWebModel());
  }
  static void TearDownTestSuite() {
    delete model_;
    folder_->Stop();
    SetWebGateway(nullptr);
    delete server_;
    delete folder_;
  }
  void TearDown() override {
    SetWebQueryHooks({});
    RemoveTestPictureServices();
    SysLogTest::TearDown();
  }

  static uint16_t Port() { return folder_->Port(); }
  static const TWebModel& M() { return *model_; }

  // The reply of the query; its document parsed (the body less its closing line end).
  struct TXmlReply {
    THttpReply Http;
    std::unique_ptr<pugi::xml_document> Doc;
    pugi::xml_node Top() const { return Doc->document_element(); }
  };
  static TXmlReply Query(std::string_view target) {
    TXmlReply reply{Get(Port(), target), std::make_unique<pugi::xml_document>()};
    EXPECT_EQ(reply.Http.StatusLine, "HTTP/1.0 200 OK") << target;
    const std::string utf8 = Cp1251ToUtf8(reply.Http.Body);
    const pugi::xml_parse_result parsed =
        reply.Doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_declaration,
                               pugi::encoding_utf8);
    EXPECT_TRUE(parsed) << target << ": " << reply.Http.Body;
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
  EXPECT_EQ(A(top, "a_" + Id(M().Price)), "2,5");
  EXPECT_EQ(A(top, "a_" + Id(M().Prices)), "1|2|3|");
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(A(top, "a_" + Id(M().Prices) + "_e_" + Id(n)), Id(n));
  EXPECT_EQ(A(top, "a_" + Id(M().Prices) + "_e_4"), "<none>");
  EXPECT_EQ(A(top, "a_" + Id(M().Picture)), "Image:" + std::to_string(ido) + "-" + Id(M().Picture) + "-0");
  EXPECT_EQ(r.Http.Body.substr(r.Http.Body.size() - 2), "\r\n");
  EXPECT_NE(r.Http.Body.find("encoding=\"windows-1251\""), std::string::npos);
}

}  // namespace
}  // namespace zn::test
