// The HTTP query gateway: an outside program on this machine reads objects, types and
// lists of the running store, creates objects and changes values with one-line queries
// in the request path ("GET /OBJECT%2012"), and reads static files of "htdocs/".
//
// Design. The listener is libmicrohttpd in its thread-per-connection mode: it reads and
// bounds the request (request line and header block at most kMaxWebRequestBytes, at most
// kMaxWebConnections connections at once, WebConnectionTimeout() seconds of silence close
// a connection, also while a reply is being sent) and takes the method from the request
// line. The request target is taken raw (undecoded, "?" included) from the library's URI
// hook. Only GET reads a path; any other method leaves it empty, which is no query.
// A path that names a file of "htdocs/" (WebRequest.h) sends the file; any other is
// percent-decoded (a decoding error sends the status line and nothing more) and run as a
// query under the gateway's lock, one query at a time, in a read or modify transaction of
// its own on the connection's thread and without a user (WebQueries.h). The body is built
// under the lock and sent after the lock is left, so that a client that stops reading
// holds up no other query.
//
// Replies are "HTTP/1.0 200 OK", the header lines that the library cannot leave out
// ("Connection: close"), an empty line and the body; the connection closes after it.
//
// Binding: the listener is bound to the address that common\WebServerHost names; a text
// that names no address of this machine binds 127.0.0.1, which the log says once per
// gateway. An empty WebServerHost makes no listener, and Start and Stop then do nothing.
// The port (common\WebServerPort) is read at construction and again at every start.
//
// Threads: StartListening and StopListening run on the data starter's thread;
// StopListening waits for every connection thread to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/SysLog.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/web/WebQueries.h"

struct MHD_Daemon;

namespace zn {

inline constexpr unsigned kMaxWebConnections = 64;
inline constexpr unsigned kWebConnectionTimeoutSeconds = 30;

// The silence after which a connection is closed; tests shorten it (0: the default).
unsigned WebConnectionTimeout();
void SetWebConnectionTimeout(unsigned seconds);

class TZnWebServer : public TWebGateway {
 public:
  // Reads common\WebServerHost and common\WebServerPort.
  TZnWebServer();
  // Closes the listener.
  ~TZnWebServer() override;
  TZnWebServer(const TZnWebServer&) = delete;
  TZnWebServer& operator=(const TZnWebServer&) = delete;

  // With a listener: reads the port again and listens; a port that cannot be opened
  // raises. Nothing while already listening.
  void StartListening() override;
  // With a listener: closes it and waits for the connections to end.
  void StopListening() override;

  bool HasListener() const { return enabled_; }
  bool IsListening() const { return daemon_ != nullptr; }
  // The address and port the listener is bound to ("" and 0 while not listening).
  const std::string& BoundAddress() const { return boundAddress_; }
  uint16_t BoundPort() const { return boundPort_; }

  // One request, as the listener's thread hands it over: the method and the raw target.
  // Answers the reply's body.
  std::string HandleRequest(std::string_view method, std::string_view target);

 private:
  // The IPv4 address to bind for the host text; logs the fall-back to 127.0.0.1 once.
  std::string BindAddressFor(const std::string& host);

  bool enabled_ = false;
  std::string host_;
  std::string port_;
  bool fallbackLogged_ = false;
  MHD_Daemon* daemon_ = nullptr;
  std::string boundAddress_;
  uint16_t boundPort_ = 0;
  // queryLock_: one query at a time.
  std::mutex queryLock_;
};

// The one gateway of the program: CreateWebServer makes it (once) and installs it in the
// data starter's slot; FreeWebServer takes it out again and frees it.
TZnWebServer* CreateWebServer();
void FreeWebServer();
TZnWebServer* WebServer();

// Start-up of the unit: opens its log channel.
void RegisterWebServer();
void UnregisterWebServer();

}  // namespace zn
