// The TCP carrier of the transport: one connected stream that sends and receives frames.
//
// Wire format. A frame is the byte image of one cell:
//
//   offset  width       content
//   0       4           header, little-endian: low 24 bits the total frame length with
//                       these 4 bytes, high 8 bits the cell type (100 a message, 8 the
//                       hello)
//   4       length - 4  the rest of the cell (for a message the packed value block)
//
// Four zero bytes are a keep-alive and carry nothing. The first frame of a client
// connection is the hello, the STR cell "client": 0B 00 00 08 63 6C 69 65 6E 74 00.
// There is no other framing, version byte or checksum.
//
// `TTransportClient` is shared by two threads: the one that sends frames and the one that
// reads them (the receive thread of a client, which also sends the keep-alives). Its
// invariants:
// - Every send, keep-alive included, runs under the send lock, so bytes of two frames
//   never interleave.
// - Each wait-and-receive step (at most StepMs) runs under the receive lock; the socket
//   is closed only under both locks, so no thread uses a closed (or reused) handle. A
//   short read takes what is there into a small read-ahead buffer (a header and a small
//   frame in one receive); a frame's body beyond it goes straight into the frame.
// - `Disconnect` first shuts both directions down, which wakes a blocked wait, receive or
//   send at once, then closes the socket. It may be called from any thread, any number of
//   times.
// - A read refuses what cannot be a frame (a length below 4 or above the cell limit of
//   8 MB, checked before anything is allocated; a connection that ends inside a frame; a
//   keep-alive that cannot be sent; with FrameTimeoutMs set, a frame whose next byte does
//   not come within that time once it has begun; a frame begun but not whole when the
//   bound of ReadFrameWithin runs out): the connection is ended, one line is logged, the
//   reason is kept (BreakReason) and no frame is returned. A whole frame of any cell type
//   is returned.
// - A wait for input (WaitForInput) reads nothing and holds no receive lock, so another
//   thread may read meanwhile; the socket is not closed under a running wait.
// - Lock order: receive lock, then wait lock, then send lock, then the state lock. A wait
//   for input holds the wait lock (shared) and nothing else; the close takes it after the
//   shutdown has ended every wait on the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "session/transport/platform/Sockets.h"

namespace zn {

// The default port of the server (common\NetworkPort).
inline constexpr int32_t kDefaultNetworkPort = 11000;
// A reader sends a keep-alive after this long without a send, checked every wait step.
inline constexpr uint32_t kKeepAliveAfterMs = 20000;
inline constexpr int32_t kReadStepMs = 500;

// Raises the transport error for the code: "%s\r%s (%d)" (operation, the code's text,
// the code) with an operation, "Ошибка транспорта %s (%d)" without. The text is the
// code's standard name, except 10049 "Адрес не доступен" and 10061 "Сервер по
// указанному адресу не доступен"; empty for a code outside the table.
[[noreturn]] void RaiseSocketError(std::string_view operation, int32_t code);
// Raises for the calling thread's last socket error unless ok.
void CheckSocketResult(bool ok, std::string_view operation);
// The code's text in the transport error.
std::string SocketErrorText(int32_t code);
// True for the codes after which a connection counts as ended (interrupted, not a
// socket, network down, reset by the network, aborted, reset by the peer, not connected,
// shut down).
bool IsDisconnectError(int32_t code);

struct THostInfo {
  std::string HostName;  // by reverse lookup; empty when the address has none
  std::string IP;        // numeric
};

class TCustomSockTransport : public TObject {
  ZN_CLASS(TCustomSockTransport, TObject)

 public:
  TCustomSockTransport() = default;
  // Closes a socket still held.
  ~TCustomSockTransport() override;

  // A new TCP stream socket of the family (failure: "Создание сокета"), then SetupSocket.
  virtual void CreateSocket(int family = AF_INET);
  // Sets the options of a new socket; nothing here.
  virtual void SetupSocket() {}
  void EnsureSocket();
  bool HasSocket() const { return socket_.load() != kNoSocket; }
  TSocketHandle Handle() const { return socket_.load(); }
  // Closes the held socket ("CloseSocket") and holds the new one, set up.
  void SetSocket(TSocketHandle socket);
  // TCP_NODELAY ("setsockopt").
  void SetNoDelay(bool on);
  // The stream addresses of a host with the transport's port (failure: "Connect", code
  // 11001 ... 11004).
  std::vector<TSockAddress> ResolveAddress(std::string_view host) const;
  static THostInfo GetHostInfo(const TSockAddress& address);

  int32_t Port = kDefaultNetworkPort;

 protected:
  // Closes the held socket; false (with the socket error) when the system refused.
  bool CloseHeldSocket();

  std::atomic<TSocketHandle> socket_{kNoSocket};
};

class TTransportClient : public TCustomSockTransport {
  ZN_CLASS(TTransportClient, TCustomSockTransport)

 public:
  TTransportClient() = default;
  ~TTransportClient() override;

  // A host, or a host, a colon and a decimal port (which replaces Port). The address
  // splits at its first colon as written, so an IPv6 host is given by name. Raises
  // "Соединение уже установлено" when connected, "Неверный номер порта '%s'" for a port
  // part that is not a number from 1 to 65535, and the transport error of "Connect".
  void Connect(std::string_view address);
  // Binds an accepted socket: holds and sets it up, marks the client connected.
  void Attach(TSocketHandle accepted);
  // Shuts the socket down, closes it and clears Connected; nothing when not connected.
  void Disconnect();
  bool Connected() const { return connected_.load(); }
  // "Соединение не установлено" when not connected.
  void CheckConnected() const;
  // The peer's host name (looked up at the first request) and numeric address.
  THostInfo GetPeerInfo();
  std::string GetPeerHostName() { return GetPeerInfo().HostName; }
  std::string GetPeerIP() { return GetPeerInfo().IP; }

  // One send of the whole buffer under the send lock; records the tick of the send.
  // False (with the socket error) when not every byte went out.
  bool SendBuffer(const void* data, int32_t size);
  // Sends the whole cell; a failed or short send ends the connection and raises the
  // transport error without an operation. Then OnSend.
  void SendFrame(PCell frame);
  // Reads exactly count bytes, waiting in steps of StepMs and sending keep-alives; false
  // when the connection ended or had to be ended (the peer closed, a disconnect error, a
  // keep-alive that could not be sent). Other failures raise the transport error.
  bool ReceiveExact(void* buffer, int32_t count);
  // The next frame, owned by the caller, keep-alives skipped; nullptr when the
  // connection ended or was ended because the stream cannot be a frame (see above).
  PCell ReadFrame();
  enum class TFrameWait { Frame, TimedOut, Ended };
  // ReadFrame within a bound: waits at most waitMs (negative: no bound) for the frame to
  // be whole. TimedOut when none began in that time (the connection stays as it is); a
  // frame begun and not whole by then ends the connection (Ended, as ReadFrame's nullptr).
  TFrameWait ReadFrameWithin(int32_t waitMs, PCell& frame);
  // Waits up to ms until a read would find something (bytes received ahead, the socket
  // readable, the connection's end), or the wake event (OpenWakeEvent; kNoSocket: none) is
  // signalled; reads nothing. Failed only when the wait itself failed.
  TWaitInput WaitForInput(int32_t ms, int wakeEvent);
  // Why a read ended the connection; empty while it has not (or the peer simply left).
  std::string BreakReason() const;
  // True when a receive would not block within ms (also when the socket was closed
  // meanwhile); other failures raise the transport error ("select").
  bool WaitReadable(int32_t ms);
  // With KeepAliveOn and more than KeepAliveAfterMs since the last send: sends four zero
  // bytes and answers whether they went out; otherwise true.
  bool KeepAlive();
  // SO_LINGER on for 1 s ("SetSockOpt(LINGER)").
  void SetupSocket() override;

  uint32_t LastSendTick() const { return lastSendTick_.load(); }

  // Called after each frame was sent, on the sending thread.
  std::function<void(PCell frame)> OnSend;
  std::atomic<bool> KeepAliveOn{true};
  // The tick counter and the waits; tests shorten them. Set before the connection is
  // used by a second thread.
  std::function<uint32_t()> TickSource;
  int32_t StepMs = kReadStepMs;
  uint32_t KeepAliveAfterMs = kKeepAliveAfterMs;
  // The longest wait for the next byte of a frame once its first byte has come; 0 waits
  // as long as the connection lives. Set before the connection is read.
  uint32_t FrameTimeoutMs = 0;

 private:
  enum class TReceived { Done, Ended, Stalled, TimedOut };
  // The time a frame may take to be whole: from Start (a tick) on, Ms milliseconds.
  struct TBound {
    uint32_t Start;
    uint32_t Ms;
  };
  uint32_t Tick() const;
  // ReceiveExact that also tells how many bytes came before it gave up. Inside a frame
  // (or once a byte of it came) the wait for each next byte is bounded by FrameTimeoutMs.
  // With a bound: TimedOut when it ran out before the first byte of a frame, the stream
  // ended (Stalled) when it ran out inside one.
  TReceived Receive(void* buffer, int32_t count, int32_t& got, bool inFrame,
                    const TBound* bound = nullptr);
  TFrameWait ReadBoundedFrame(const TBound* bound, PCell& frame);
  // One receive that waits at most ms for something to come (-1 with WSAEWOULDBLOCK when
  // nothing did); called under the receive lock.
  int64_t ReceiveWithinStep(void* buffer, size_t size, int32_t ms);
  // Ends the connection after a refused read and logs why.
  void BreakStream(std::string_view reason);

  // Held shared by a wait for input, exclusive while the socket is closed.
  std::shared_mutex waitLock_;
  // Guarded by recvLock_: each wait-and-receive step, and the bytes received ahead of
  // what the reader asked for.
  std::recursive_mutex recvLock_;
  static constexpr size_t kReadAheadSize = 16384;
  std::vector<uint8_t> readAhead_;  // made at the first short read
  size_t aheadPos_ = 0;
  size_t aheadEnd_ = 0;
  // The receive time-out last set, and on which socket.
  TSocketHandle receiveTimeoutSocket_ = kNoSocket;
  int32_t receiveTimeoutMs_ = -1;
  // Guarded by sendLock_: each send.
  std::mutex sendLock_;
  // Guarded by stateLock_: the shutdown of the socket against its close, and the peer.
  mutable std::mutex stateLock_;
  TSockAddress peerAddress_;
  bool peerKnown_ = false;
  THostInfo peer_;
  bool peerLookedUp_ = false;
  std::string breakReason_;

  std::atomic<bool> connected_{false};
  std::atomic<uint32_t> lastSendTick_{0};
};

// Start-up of the module: the socket library (nothing to start on this platform).
void RegisterSockTransport();
void UnregisterSockTransport();

}  // namespace zn
