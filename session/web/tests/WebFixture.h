// A start folder of its own for the gateway: small store settings, common\WebServerHost
// and a free loopback port in its "config.ini", its registry open; a data start of the
// designer, as the server's tests prepare their store; the model of the queries (the
// class "Товар" with a string, a float, an array float of three elements, a reference to
// the class "Склад" and a picture, listed on the super object, and the class "Без списка"
// under the class root, which has no reference to the root type) and a few objects. And
// a client that speaks raw bytes over a socket and reads the reply whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/tests/RecordingLogFixture.h"

namespace zn {
class TZnWebServer;
}

namespace zn::test {

// A port of 127.0.0.1 that nothing listens on (asked of the system and let go).
uint16_t FreeLoopbackPort();
// A connection to the port of the address is accepted.
bool CanConnect(uint16_t port, const char* address = "127.0.0.1");

struct THttpReply {
  std::string Raw;
  std::string StatusLine;
  std::vector<std::string> Headers;
  std::string Body;
  bool ClosedByPeer = false;
};
// Sends the bytes and reads until the peer closes (at most timeoutMs).
THttpReply Exchange(uint16_t port, std::string_view request, int timeoutMs = 20000);
// "GET <target> HTTP/1.0" and an empty line.
THttpReply Get(uint16_t port, std::string_view target);

// Polls the condition every 10 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

// The store folder: made and entered by the constructor, left and removed by the
// destructor (which stops a data start still running).
class TWebFolder {
 public:
  explicit TWebFolder(std::string_view host);
  ~TWebFolder();
  TWebFolder(const TWebFolder&) = delete;
  TWebFolder& operator=(const TWebFolder&) = delete;

  // Rewrites "config.ini" with the host and port and loads it again.
  void WriteSettings(std::string_view host, uint16_t port);
  void WriteFile(std::string_view name, std::string_view bytes);
  void Start();
  void Stop();
  uint16_t Port() const { return port_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_, oldStart_;
  uint16_t port_ = 0;
};

// The model and objects of the query tests, made in the running data start.
struct TWebModel {
  int32_t Goods = 0;      // "Товар"
  int32_t Store = 0;      // "Склад"
  int32_t Unlisted = 0;   // "Без списка"
  int32_t Users = 0;      // the users' class, a service class
  int32_t Name = 0, Price = 0, Prices = 0, StoreRef = 0, Picture = 0;
  uint32_t StoreObject = 0;
  // The first has every value, the second none, the third a name, the fourth a name and
  // a picture over the size limits.
  std::vector<uint32_t> GoodsObjects;
  uint32_t UserObject = 0;
};
// A 3 x 2 picture cell (the test picture services' own format): its first pixel
// transparent, the others opaque colours.
TCellPtr TestPictureCell();
inline constexpr uint32_t kTestPicturePixels[6] = {0x00000000, 0xFFFF0000, 0xFF00FF00,
                                                   0xFF0000FF, 0xFF102030, 0xFFFFFFFF};
TWebModel BuildWebModel();

// Picture services that read TestPictureCell's format and draw with its alpha.
void InstallTestPictureServices();
void RemoveTestPictureServices();

}  // namespace zn::test
