// The transport's stand-in for the socket library: TCP streams over POSIX sockets, IPv4
// and IPv6, with the socket library's error codes.
//
// Every call answers its failure instead of raising: false, -1 or kNoSocket, with the
// failure's code kept for the calling thread (`LastSocketError`), in the numbering of
// the socket library the system was written for (10061 for a refused connection, 10054
// for a reset, 11001 for a host that cannot be found, ...), so that the transport's
// error texts and its set of "connection ended" codes stay as they are. The transport
// (SockTransport.h) turns these results into its errors.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL); a call interrupted by a signal is repeated;
// sockets are not inherited by started programs (close-on-exec).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

using TSocketHandle = int;
inline constexpr TSocketHandle kNoSocket = -1;

// The codes the transport tells apart.
inline constexpr int32_t WSAEINTR = 10004;
inline constexpr int32_t WSAEWOULDBLOCK = 10035;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAENETDOWN = 10050;
inline constexpr int32_t WSAENETRESET = 10052;
inline constexpr int32_t WSAECONNABORTED = 10053;
inline constexpr int32_t WSAECONNRESET = 10054;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSAESHUTDOWN = 10058;
inline constexpr int32_t WSAECONNREFUSED = 10061;
inline constexpr int32_t WSAHOST_NOT_FOUND = 11001;

// The socket library's code of an errno value (EPIPE counts as a shut-down socket, EBADF
// as a handle that is no socket, since that is what a closed socket gives there); 10000
// plus the value for one it has no name for.
int32_t WinsockCodeOfErrno(int err);
// The code of a failed host lookup (getaddrinfo's EAI_* value): 11001 to 11004.
int32_t WinsockCodeOfLookup(int gaiError);
// The standard symbolic name of a code of the library's table of 52 ("WSAECONNRESET"),
// empty for a code outside it.
std::string_view WinsockErrorName(int32_t code);

// The code of the calling thread's last failed call of this layer.
int32_t LastSocketError();
void SetLastSocketError(int32_t code);

// A socket address of either family.
struct TSockAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  int Family() const { return Storage.ss_family; }
};

// The stream addresses of a host name or numeric address (IPv4 or IPv6) with the port,
// in the resolver's order; false (code 11001 ... 11004) when there is none.
bool ResolveHost(std::string_view host, uint16_t port, std::vector<TSockAddress>& out);
// The loopback or wildcard address of a family with a port, for listeners.
TSockAddress LoopbackAddress(int family, uint16_t port);
// The numeric host text of an address ("127.0.0.1", "::1").
std::string NumericHost(const TSockAddress& address);
// The host name of an address by reverse lookup; empty when it has none.
std::string ReverseLookup(const TSockAddress& address);

TSocketHandle OpenStreamSocket(int family);
bool CloseSocket(TSocketHandle socket);
bool ConnectSocket(TSocketHandle socket, const TSockAddress& address);
// Stops both directions: a blocked receive, send or wait on the socket returns.
bool ShutdownSocket(TSocketHandle socket);
bool SetNoDelay(TSocketHandle socket, bool on);
bool GetNoDelay(TSocketHandle socket, bool& on);
bool SetLinger(TSocketHandle socket, bool on, int32_t seconds);
bool GetLinger(TSocketHandle socket, bool& on, int32_t& seconds);
bool PeerAddress(TSocketHandle socket, TSockAddress& address);
// How long a waiting receive waits before it fails with WSAEWOULDBLOCK (ms > 0).
bool SetReceiveTimeout(TSocketHandle socket, int32_t ms);

// Sends what it can of the bytes: the count sent (> 0), or -1.
int64_t SendSome(TSocketHandle socket, const void* data, std::size_t size);
// Receives at most size bytes: the count (> 0), 0 when the peer closed, or -1. Without
// wait it returns at once: -1 with WSAEWOULDBLOCK when nothing is there.
int64_t ReceiveSome(TSocketHandle socket, void* buffer, std::size_t size, bool wait = true);

enum class TWaitReadable : uint8_t { Readable, TimedOut, Failed };
// Waits up to ms milliseconds until a receive would not block (data, the peer's close or
// an error of the socket are all "readable").
TWaitReadable WaitSocketReadable(TSocketHandle socket, int32_t ms);

// A wake event: a handle that another thread signals to cut a wait on a socket short. It
// stays signalled until drained. kNoSocket when the system refused one.
int OpenWakeEvent();
void CloseWakeEvent(int event);
bool SignalWakeEvent(int event);
// Clears the signal; nothing when none is pending.
void DrainWakeEvent(int event);

enum class TWaitInput : uint8_t { Readable, Woken, TimedOut, Failed };
// WaitSocketReadable that also ends, with Woken, once the wake event is signalled (a
// readable socket wins).
TWaitInput WaitSocketOrWake(TSocketHandle socket, int wakeEvent, int32_t ms);

// A listening socket on the address (SO_REUSEADDR set); kNoSocket on failure.
TSocketHandle ListenSocket(const TSockAddress& address, int32_t backlog);
// The next connection of a listening socket; kNoSocket on failure (also once the
// listening socket was shut down).
TSocketHandle AcceptSocket(TSocketHandle listener);
// The local port a socket is bound to; 0 on failure.
uint16_t LocalPort(TSocketHandle socket);

}  // namespace zn
