/*
 * Listens for HTTP requests through libmicrohttpd and answers each with a static file or the
 * result of a query. TakeTarget stores the raw target, HandleConnection checks the size and calls
 * HandleRequest, Reply hands the body to the library, and RequestDone frees the stored state.
 * Every connection has its own thread, so files can be served side by side while queries take
 * turns on queryLock_. One TZnWebServer is owned here and registered as the program's gateway
 * between CreateWebServer and FreeWebServer.
 */
#include "session/web/ZnWebServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "session/web/WebRequest.h"

namespace zn {

namespace {

// Zero means that no override is set. The value is read when listening starts, so a change does
// not reach a daemon that is already running.
std::atomic<unsigned> gTimeout{0};
std::unique_ptr<TZnWebServer> gServer;

// What the library keeps for one request: the raw target from its URI hook.
struct TRequestState {
  // Kept undecoded, because UrlDecode does the decoding exactly once and the file lookup wants the
  // path as sent.
  std::string Target;
  bool TooLong = false;
};

// The body of one reply, read out by the library after the handler has returned.
struct TReplyBody {
  std::string Bytes;
};

// The address can be bound here: it is one of this machine's.
bool IsLocalAddress(const in_addr& address) {
  // Tries to bind a throwaway socket, which the system allows only for an address it has. Port 0
  // lets the system choose a free port, so the probe cannot collide with a port in use. Failing to
  // get a socket raises, since it says nothing about the address.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseError("socket: "_cp + std::strerror(errno));
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_addr = address;
  probe.sin_port = 0;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) == 0;
  ::close(fd);
  return bound;
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
  return text;
}

// The first IPv4 address of this machine that the host text names; "" when none.
std::string LocalAddressOf(const std::string& host) {
  in_addr address{};
  // A numeric address is settled without asking the resolver.
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
    return IsLocalAddress(address) ? AddressText(address) : std::string();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::string result;
  // A name may resolve to several addresses; the first that can be bound wins. The hints restrict
  // the results to IPv4, which is what permits the cast to sockaddr_in.
  for (const addrinfo* a = found; a != nullptr && result.empty(); a = a->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (IsLocalAddress(in->sin_addr)) result = AddressText(in->sin_addr);
  }
  ::freeaddrinfo(found);
  return result;
}

uint16_t ParsePort(const std::string& text) {
  int32_t port = 0;
  if (!TryStrToInt(text, port) || port < 1 || port > 65535)
    RaiseError("Неверный порт HTTP-шлюза: \""_cp + text + "\"");
  return static_cast<uint16_t>(port);
}

void LibraryLog(void*, const char* format, va_list args) {
  // Longer messages are cut at 511 characters. Trailing line ends are dropped before the text goes
  // to the log.
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  gWebServerLog.WriteOrByName(text);
}

void* TakeTarget(void*, const char* uri, MHD_Connection*) {
  auto* state = new TRequestState;
  // Looking one byte past the limit is enough to tell the cases apart: 8192 bytes are kept, and
  // 8193 or more set TooLong and leave Target empty.
  const std::size_t length = ::strnlen(uri, kMaxWebRequestBytes + 1);
  if (length > kMaxWebRequestBytes)
    state->TooLong = true;
  else
    state->Target.assign(uri, length);
  return state;
}

void RequestDone(void*, MHD_Connection*, void** requestState, MHD_RequestTerminationCode) {
  // Frees what TakeTarget allocated, once the library is done with the request, however it ended.
  delete static_cast<TRequestState*>(*requestState);
  *requestState = nullptr;
}

ssize_t ReadBody(void* cls, uint64_t position, char* buffer, size_t max) {
  const std::string& bytes = static_cast<TReplyBody*>(cls)->Bytes;
  // The library calls again with a growing position until it gets the end mark. With max at 4096,
  // a body of 10000 bytes goes out as 4096, 4096 and 1808; an empty body ends at the first call.
  if (position >= bytes.size()) return MHD_CONTENT_READER_END_OF_STREAM;
  const std::size_t count = std::min<std::size_t>(max, bytes.size() - position);
  std::memcpy(buffer, bytes.data() + position, count);
  return static_cast<ssize_t>(count);
}

void FreeBody(void* cls) { delete static_cast<TReplyBody*>(cls); }

// The reply: "HTTP/1.0 200 OK", no length (the connection closes after the body).
MHD_Result Reply(MHD_Connection* connection, std::string body) {
  // Owned by this function until the response exists. From then on FreeBody deletes it, so the
  // later error path must only destroy the response.
  auto* reply = new TReplyBody{std::move(body)};
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadBody, reply, &FreeBody);
  if (response == nullptr) {
    delete reply;
    return MHD_NO;
  }
  if (MHD_set_response_options(response, static_cast<MHD_ResponseFlags>(
                                             MHD_RF_HTTP_1_0_SERVER | MHD_RF_HTTP_1_0_COMPATIBLE_STRICT),
                               MHD_RO_END) != MHD_YES) {
    MHD_destroy_response(response);
    return MHD_NO;
  }
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // Drops this function's reference only. A queued response holds another, so the body lives until
  // it has been sent.
  MHD_destroy_response(response);
  return queued;
}

// Adds the bytes of one header line ("key: value" and its line end).
MHD_Result CountHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  // The 4 added per header stands for ": " and the line end.
  auto* size = static_cast<std::size_t*>(cls);
  *size += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

// The request line and the header block, as the client sent them (to within blanks).
std::size_t RequestBytes(MHD_Connection* connection, const char* method, const TRequestState& state,
                         const char* version) {
  // "GET / HTTP/1.1" counts 3+1+1+1+8+2 = 16 bytes, and the blank line that closes the block,
  // added at the end, makes 18 when there are no headers.
  std::size_t size = std::strlen(method) + 1 + state.Target.size() + 1 + std::strlen(version) + 2;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &size);
  return size + 2;
}

MHD_Result HandleConnection(void* cls, MHD_Connection* connection, const char*, const char* method,
                            const char* version, const char*, size_t* uploadSize,
                            void** requestState) {
  auto* state = static_cast<TRequestState*>(*requestState);
  // A body is not read: the reply is queued at the first call, and the connection closes.
  *uploadSize = 0;
  // A request over the limit is refused: the connection closes without a reply or a query.
  if (state == nullptr || state->TooLong ||
      RequestBytes(connection, method, *state, version) > kMaxWebRequestBytes)
    return MHD_NO;
  std::string body;
  try {
    // Exceptions are caught here because the caller is a C library. The client still gets status
    // 200, with "error" as the body.
    body = static_cast<TZnWebServer*>(cls)->HandleRequest(method, state->Target);
  } catch (const std::exception& e) {
    gWebServerLog.WriteOrByName("Ошибка HTTP-запроса: "_cp + e.what());
    body = "error\r\n";
  }
  return Reply(connection, std::move(body));
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) RaiseError("Не удалось открыть файл "_cp + name);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) RaiseError("Не удалось прочитать файл "_cp + name);
  return bytes;
}

}  // namespace

unsigned WebConnectionTimeout() {
  const unsigned seconds = gTimeout.load();
  return seconds != 0 ? seconds : kWebConnectionTimeoutSeconds;
}

void SetWebConnectionTimeout(unsigned seconds) { gTimeout.store(seconds); }

// --- TZnWebServer --------------------------------------------------------------------------

TZnWebServer::TZnWebServer()
    : host_(GlobalInfo().GetWebServerHost()), port_(GlobalInfo().GetWebServerPort()) {
  // An empty host in the settings turns the gateway off: StartListening then returns without doing
  // anything.
  enabled_ = !host_.empty();
}

TZnWebServer::~TZnWebServer() {
  // An exception must not leave a destructor, so it ends in the log.
  try {
    StopListening();
  } catch (const std::exception& e) {
    gWebServerLog.WriteOrByName(e.what());
  }
}

std::string TZnWebServer::BindAddressFor(const std::string& host) {
  std::string address = LocalAddressOf(host);
  if (!address.empty()) return address;
  // The warning is written once per server object, although every start with such a host falls
  // back again.
  if (!fallbackLogged_) {
    fallbackLogged_ = true;
    gWebServerLog.WriteOrByName("WebServerHost \""_cp + host +
                                "\" не является адресом этого компьютера: HTTP-шлюз слушает 127.0.0.1"_cp);
  }
  return "127.0.0.1";
}

void TZnWebServer::StartListening() {
  // Calling this while already listening has no effect.
  if (!enabled_ || daemon_ != nullptr) return;
  // The port is read from the settings anew at each start, whereas the host stays as it was at
  // construction.
  port_ = GlobalInfo().GetWebServerPort();
  const uint16_t port = ParsePort(port_);
  const std::string address = BindAddressFor(host_);
  sockaddr_in bind{};
  bind.sin_family = AF_INET;
  bind.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1)
    RaiseError("Неверный адрес HTTP-шлюза: "_cp + address);
  // The options are a variable argument list: each value must have the exact type that the library
  // reads, hence the size_t cast, and MHD_OPTION_END must close the list. The "this" after
  // HandleConnection is what that function gets back as cls. The memory limit is 16384 bytes per
  // connection, twice the request limit.
  daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
          MHD_USE_SUPPRESS_DATE_NO_CLOCK | MHD_USE_ERROR_LOG,
      port, nullptr, nullptr, &HandleConnection, this,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&bind),
      MHD_OPTION_CONNECTION_LIMIT, kMaxWebConnections,
      MHD_OPTION_CONNECTION_TIMEOUT, WebConnectionTimeout(),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(2 * kMaxWebRequestBytes),
      MHD_OPTION_URI_LOG_CALLBACK, &TakeTarget, this,
      MHD_OPTION_NOTIFY_COMPLETED, &RequestDone, this,
      MHD_OPTION_EXTERNAL_LOGGER, &LibraryLog, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr)
    RaiseError(Format("Не удалось открыть порт %d HTTP-шлюза на %s"_cp,
                      {static_cast<int32_t>(port), address}));
  // Set only after the daemon has started, so these two fields describe a running listener;
  // StopListening clears them.
  boundAddress_ = address;
  boundPort_ = port;
  gWebServerLog.WriteOrByName("HTTP-шлюз слушает "_cp + address + ":" + std::to_string(port));
}

void TZnWebServer::StopListening() {
  if (daemon_ == nullptr) return;
  // Returns after the library's threads have finished, so no handler uses this object afterwards.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  boundAddress_.clear();
  boundPort_ = 0;
}

std::string TZnWebServer::HandleRequest(std::string_view method, std::string_view target) {
  // Only GET reads a path; the target of any other method is not looked at.
  const std::string_view path = method == "GET" ? target : std::string_view();
  // The file lookup comes first. An empty path is never a file, so methods other than GET always
  // go on to RunWebQuery with an empty text.
  std::string fileName;
  if (FindWebFile(path, fileName)) return ReadFileBytes(fileName);
  std::string query;
  try {
    query = UrlDecode(path);
  } catch (const EConvertError& e) {
    gWebServerLog.WriteOrByName("Ошибка разбора пути \""_cp + std::string(path) + "\": " + e.what());
    // A path that cannot be decoded gets an empty body and never waits for the lock.
    return {};
  }
  std::string body;
  {
    // Held for the whole query, so one transaction of this gateway runs at a time.
    std::lock_guard<std::mutex> guard(queryLock_);
    const TWebQueryHooks& hooks = WebQueryHooks();
    if (hooks.Lock) hooks.Lock(1);
    try {
      body = RunWebQuery(query);
    } catch (...) {
      // Keeps the hook's count balanced before the exception travels on to HandleConnection.
      if (hooks.Lock) hooks.Lock(-1);
      throw;
    }
    if (hooks.Lock) hooks.Lock(-1);
  }
  return body;
}

// --- The program's gateway -----------------------------------------------------------------

TZnWebServer* CreateWebServer() {
  // A second call returns the existing server and leaves the registration alone.
  if (gServer == nullptr) {
    gServer = std::make_unique<TZnWebServer>();
    SetWebGateway(gServer.get());
  }
  return gServer.get();
}

void FreeWebServer() {
  if (gServer == nullptr) return;
  // Withdrawn before the object is destroyed, so that the registration never points to a dead
  // server, and only if it is still this one.
  if (WebGateway() == gServer.get()) SetWebGateway(nullptr);
  gServer.reset();
}

// Null before CreateWebServer and after FreeWebServer.
TZnWebServer* WebServer() { return gServer.get(); }

void RegisterWebServer() { gWebServerLog.Open(); }

void UnregisterWebServer() { gWebServerLog.Close(); }

}  // namespace zn
