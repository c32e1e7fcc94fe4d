/*
 * Wraps the POSIX calls for TCP streams, name lookup, socket options and waiting, and turns their
 * errno and getaddrinfo failures into Winsock numbers. A failing call stores its code in a
 * thread-local variable and returns a failure value; a success leaves the stored code as it was,
 * so read it right after a failure and on the same thread. Clients resolve, open and connect,
 * servers listen and accept, and both then send, receive and wait on plain descriptors that the
 * caller must close. A wake event is a second descriptor polled beside the socket, which lets
 * another thread end a wait.
 */
#include "session/transport/platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zn {

namespace {

// One copy per thread, so a failure on one thread cannot overwrite the code another thread is
// about to read. Nothing resets it on success.
thread_local int32_t gLastError = 0;

// Keeps the code of the current errno and answers the failure value.
template <typename T>
T Failed(T value) {
  // errno has to be read before any further library call, which could overwrite it. Call Failed
  // directly after the failing call, with no cleanup in between; ListenSocket shows the other way,
  // saving the code first.
  gLastError = WinsockCodeOfErrno(errno);
  return value;
}

struct TCodeName {
  int32_t Code;
  std::string_view Name;
};

// The library's table of 52 codes with their standard names.
constexpr TCodeName kCodeNames[] = {
    {10000, "WSABASEERR"},         {10004, "WSAEINTR"},           {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},          {10014, "WSAEFAULT"},          {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},          {10035, "WSAEWOULDBLOCK"},     {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},        {10038, "WSAENOTSOCK"},        {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},        {10041, "WSAEPROTOTYPE"},      {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"}, {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},    {10047, "WSAEAFNOSUPPORT"},    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},   {10050, "WSAENETDOWN"},        {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},       {10053, "WSAECONNABORTED"},    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},         {10056, "WSAEISCONN"},         {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},       {10059, "WSAETOOMANYREFS"},    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},    {10062, "WSAELOOP"},           {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},       {10065, "WSAEHOSTUNREACH"},    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},        {10068, "WSAEUSERS"},          {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},          {10071, "WSAEREMOTE"},         {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"},  {10101, "WSAEDISCON"},
    {11001, "WSAHOST_NOT_FOUND"},  {11002, "WSATRY_AGAIN"},       {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
};
// Stops the build when an entry is added or lost without the count being changed on purpose.
static_assert(std::size(kCodeNames) == 52);

}  // namespace

// Several errno values share one code, so the mapping cannot be reversed: EMFILE and ENFILE both
// give 10024, ENOBUFS and ENOMEM both 10055, ESHUTDOWN and EPIPE both 10058.
int32_t WinsockCodeOfErrno(int err) {
  switch (err) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10038;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case ENFILE:
      return 10024;
    // On Linux EWOULDBLOCK has the same value as EAGAIN; a case label of its own would be a
    // duplicate and fail to compile.
    case EAGAIN:
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case ENOBUFS:
      return 10055;
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case EPIPE:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      // For example EPERM, which is 1, becomes 10001. That is not in kCodeNames, so
      // WinsockErrorName answers it with an empty name.
      return 10000 + err;
  }
}

// EAI_SYSTEM must not be passed here, because its cause is in errno and the default would turn it
// into 11001; ResolveHost sorts it out first. The default takes EAI_NONAME and the remaining
// lookup errors.
int32_t WinsockCodeOfLookup(int gaiError) {
  switch (gaiError) {
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return 11004;
#endif
    default:
      return 11001;
  }
}

// Searches the table from the start. The view points to a string literal, so it stays valid for
// the whole run and needs no copy.
std::string_view WinsockErrorName(int32_t code) {
  for (const TCodeName& entry : kCodeNames)
    if (entry.Code == code) return entry.Name;
  return {};
}

int32_t LastSocketError() {
  return gLastError;
}

void SetLastSocketError(int32_t code) {
  gLastError = code;
}

// Clears out first, so after a failure it holds no addresses of an earlier lookup. The lookup may
// block while the resolver waits for an answer.
bool ResolveHost(std::string_view host, uint16_t port, std::vector<TSockAddress>& out) {
  out.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a fixed socket type getaddrinfo may list the same address once for each type, and the
  // caller would try it several times.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  // A string_view need not end in a zero byte, but getaddrinfo reads C strings, hence the copy.
  const std::string node(host);
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    gLastError = rc == EAI_SYSTEM ? WinsockCodeOfErrno(errno) : WinsockCodeOfLookup(rc);
    return false;
  }
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // Guards the memcpy below: a longer address would write past Storage.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TSockAddress address;
    std::memcpy(&address.Storage, a->ai_addr, a->ai_addrlen);
    address.Length = a->ai_addrlen;
    out.push_back(address);
  }
  ::freeaddrinfo(list);
  // Reached when the lookup succeeded but no entry was kept. It counts as an unknown host, so true
  // always comes with at least one address.
  if (out.empty()) {
    gLastError = WSAHOST_NOT_FOUND;
    return false;
  }
  return true;
}

// A family other than AF_INET6 gets the IPv4 address 127.0.0.1. Port 0 lets the system choose a
// free port at bind, which LocalPort then reports.
TSockAddress LoopbackAddress(int family, uint16_t port) {
  TSockAddress address;
  if (family == AF_INET6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address.Storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    a6->sin6_addr = in6addr_loopback;
    address.Length = sizeof(sockaddr_in6);
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address.Storage);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.Length = sizeof(sockaddr_in);
  }
  return address;
}

// Formats the address without asking a name server. A failure gives an empty text and does not
// touch the stored error code.
std::string NumericHost(const TSockAddress& address) {
  char host[NI_MAXHOST] = {};
  const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&address.Storage), address.Length,
                               host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0) return {};
  return host;
}

// NI_NAMEREQD makes a missing name a failure; without it getnameinfo would return the numeric text
// as if it were a name. Like NumericHost it stores no error code.
std::string ReverseLookup(const TSockAddress& address) {
  char host[NI_MAXHOST] = {};
  const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&address.Storage), address.Length,
                               host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return {};
  return host;
}

TSocketHandle OpenStreamSocket(int family) {
  // Setting close-on-exec in the same call leaves no moment in which another thread could start a
  // program that inherits the socket.
  const TSocketHandle s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return Failed(kNoSocket);
  return s;
}

bool CloseSocket(TSocketHandle socket) {
  // Linux frees the handle also when close reports EINTR: never close it twice.
  if (::close(socket) != 0 && errno != EINTR) return Failed(false);
  return true;
}

bool ConnectSocket(TSocketHandle socket, const TSockAddress& address) {
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.Storage), address.Length) == 0)
    return true;
  if (errno != EINTR) return Failed(false);
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd p{socket, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Failed(false);
  // The socket becomes writable after a failed connect as well as after a successful one; only
  // SO_ERROR tells them apart. The error arrives as a value and not in errno, so it is mapped
  // directly: ECONNREFUSED gives 10061.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Failed(false);
  if (err != 0) {
    gLastError = WinsockCodeOfErrno(err);
    return false;
  }
  return true;
}

// The descriptor stays open and still needs CloseSocket. On a socket that is not connected this
// fails with 10057.
bool ShutdownSocket(TSocketHandle socket) {
  if (::shutdown(socket, SHUT_RDWR) != 0) return Failed(false);
  return true;
}

bool SetNoDelay(TSocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
    return Failed(false);
  return true;
}

bool GetNoDelay(TSocketHandle socket, bool& on) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &len) != 0) return Failed(false);
  on = value != 0;
  return true;
}

// With on set and seconds 0, closing a TCP socket drops unsent data and resets the connection
// instead of ending it in the normal way.
bool SetLinger(TSocketHandle socket, bool on, int32_t seconds) {
  linger value{on ? 1 : 0, seconds};
  if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) return Failed(false);
  return true;
}

bool GetLinger(TSocketHandle socket, bool& on, int32_t& seconds) {
  linger value{};
  socklen_t len = sizeof value;
  if (::getsockopt(socket, SOL_SOCKET, SO_LINGER, &value, &len) != 0) return Failed(false);
  on = value.l_onoff != 0;
  seconds = value.l_linger;
  return true;
}

bool PeerAddress(TSocketHandle socket, TSockAddress& address) {
  address = TSockAddress{};
  // Length goes in as the room available and comes back as the size of the address written.
  address.Length = sizeof address.Storage;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length) != 0)
    return Failed(false);
  return true;
}

bool SetReceiveTimeout(TSocketHandle socket, int32_t ms) {
  timeval tv{};
  // tv_usec must stay below one million, so whole seconds are split off: 2500 ms becomes 2 s and
  // 500000 us. With 0 both fields are zero, which the system takes as no timeout.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 || Failed(false);
}

// May send only part of the data, so the caller has to go on with the rest. Repeating after EINTR
// sends nothing twice, because that error means no byte was taken. A connection closed for sending
// shows up as EPIPE, code 10058.
int64_t SendSome(TSocketHandle socket, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) return Failed<int64_t>(-1);
  }
}

// A receive timeout set on the socket ends in EAGAIN, so it gives the same 10035 as an empty
// socket without wait. After a signal the repeated call starts that timeout anew.
int64_t ReceiveSome(TSocketHandle socket, void* buffer, std::size_t size, bool wait) {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, size, wait ? 0 : MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EINTR) return Failed<int64_t>(-1);
  }
}

TWaitReadable WaitSocketReadable(TSocketHandle socket, int32_t ms) {
  pollfd p{socket, POLLIN, 0};
  const int rc = ::poll(&p, 1, ms < 0 ? -1 : ms);
  if (rc > 0) {
    // poll reports a bad descriptor through revents with a positive result and not through errno,
    // so the code is set by hand. Hang-ups and errors fall through to Readable, and the next
    // receive reports them.
    if (p.revents & POLLNVAL) {
      gLastError = WSAENOTSOCK;
      return TWaitReadable::Failed;
    }
    return TWaitReadable::Readable;
  }
  if (rc == 0) return TWaitReadable::TimedOut;
  // A signal cut the wait short: the caller waits again in its next step.
  if (errno == EINTR) return TWaitReadable::TimedOut;
  return Failed(TWaitReadable::Failed);
}

int OpenWakeEvent() {
  // Non-blocking mode is what lets DrainWakeEvent return when no signal is pending and
  // SignalWakeEvent return when the counter is full.
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return event >= 0 ? event : Failed(kNoSocket);
}

// Accepts the kNoSocket of a failed OpenWakeEvent and does nothing with it.
void CloseWakeEvent(int event) {
  if (event >= 0) ::close(event);
}

// Adds 1 to the event's counter. Signals that arrive before a drain merge: three of them still
// need only one DrainWakeEvent.
bool SignalWakeEvent(int event) {
  const uint64_t one = 1;
  for (;;) {
    if (::write(event, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
    // The counter is full: it is signalled already.
    if (errno == EAGAIN) return true;
    if (errno != EINTR) return Failed(false);
  }
}

void DrainWakeEvent(int event) {
  uint64_t count = 0;
  // One read returns the whole counter and sets it to zero. EAGAIN, meaning no signal was pending,
  // ends the loop as well.
  while (::read(event, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Does not drain the event: after Woken the caller must call DrainWakeEvent, or the next wait
// returns at once. poll skips negative descriptors, so with kNoSocket as wakeEvent only the socket
// is watched.
TWaitInput WaitSocketOrWake(TSocketHandle socket, int wakeEvent, int32_t ms) {
  pollfd p[2] = {{socket, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
  const int rc = ::poll(p, 2, ms < 0 ? -1 : ms);
  if (rc > 0) {
    if (p[0].revents & POLLNVAL) {
      gLastError = WSAENOTSOCK;
      return TWaitInput::Failed;
    }
    // When both are ready the wake signal is not lost; it stays pending for a later wait that
    // finds the socket quiet.
    if (p[0].revents != 0) return TWaitInput::Readable;
    return TWaitInput::Woken;
  }
  if (rc == 0 || errno == EINTR) return TWaitInput::TimedOut;
  return Failed(TWaitInput::Failed);
}

TSocketHandle ListenSocket(const TSockAddress& address, int32_t backlog) {
  const TSocketHandle s = OpenStreamSocket(address.Family());
  if (s == kNoSocket) return kNoSocket;
  const int one = 1;
  // The chain stops at the first failing step, so errno belongs to that step. SO_REUSEADDR must
  // come before bind, where it allows a port whose old connections are still in TIME_WAIT.
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address.Storage), address.Length) != 0 ||
      ::listen(s, backlog) != 0) {
    // Taken before close, which may change errno.
    const int32_t code = WinsockCodeOfErrno(errno);
    ::close(s);
    gLastError = code;
    return kNoSocket;
  }
  return s;
}

TSocketHandle AcceptSocket(TSocketHandle listener) {
  for (;;) {
    const TSocketHandle s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    // ECONNABORTED means that one client gave up before it was accepted. The listener is still
    // good, so the loop goes on to the next connection.
    if (errno != EINTR && errno != ECONNABORTED) return Failed(kNoSocket);
  }
}

// A socket not yet bound also gives 0, but without a failure being stored.
uint16_t LocalPort(TSocketHandle socket) {
  TSockAddress address;
  address.Length = sizeof address.Storage;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length) != 0)
    return Failed<uint16_t>(0);
  if (address.Family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.Storage)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address.Storage)->sin_port);
}

}  // namespace zn
