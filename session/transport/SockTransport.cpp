/*
 * Puts a stream of length-prefixed cells on top of a TCP socket. One class owns the handle and
 * opens, replaces and closes it; the client class adds connecting, sending, receiving and the end
 * of a connection. ReadBoundedFrame asks Receive for a header and then for the body, and Receive
 * fills them from a read-ahead buffer or from the socket in steps, with keep-alives in between.
 * Receiving, waiting, sending and state have separate locks, so one thread can send while another
 * reads. A damaged or half-sent frame closes the connection, since the next header could no longer
 * be found.
 */
#include "session/transport/SockTransport.h"

#include <algorithm>
#include <cstring>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/transport/Transport.h"

namespace zn {

// --- Transport errors -----------------------------------------------------------------

std::string SocketErrorText(int32_t code) {
  if (code == 10049) return "Адрес не доступен"_cp;
  if (code == WSAECONNREFUSED) return "Сервер по указанному адресу не доступен"_cp;
  return std::string(WinsockErrorName(code));
}

void RaiseSocketError(std::string_view operation, int32_t code) {
  const std::string text = SocketErrorText(code);
  if (operation.empty()) RaiseErrorFmt("Ошибка транспорта %s (%d)"_cp, {text, code});
  RaiseErrorFmt("%s\r%s (%d)", {operation, text, code});
}

void CheckSocketResult(bool ok, std::string_view operation) {
  if (!ok) RaiseSocketError(operation, LastSocketError());
}

// With these codes Receive ends the connection and returns; other failures, apart from a step that
// timed out, are raised.
bool IsDisconnectError(int32_t code) {
  switch (code) {
    case WSAEINTR:
    case WSAENOTSOCK:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      return true;
    default:
      return false;
  }
}

// --- TCustomSockTransport ----------------------------------------------------------------

TCustomSockTransport::~TCustomSockTransport() {
  if (!CloseHeldSocket()) {
    TransportLog(
        Format("CloseSocket: %s (%d)", {SocketErrorText(LastSocketError()), LastSocketError()}));
  }
}

bool TCustomSockTransport::CloseHeldSocket() {
  // The exchange takes the handle out in one step, so it is closed once even if two threads get
  // here.
  const TSocketHandle s = socket_.exchange(kNoSocket);
  return s == kNoSocket || CloseSocket(s);
}

void TCustomSockTransport::CreateSocket(int family) {
  const TSocketHandle s = OpenStreamSocket(family);
  CheckSocketResult(s != kNoSocket, "Создание сокета"_cp);
  SetSocket(s);
}

void TCustomSockTransport::EnsureSocket() {
  if (!HasSocket()) CreateSocket();
}

// Takes over the handle: when the old one cannot be closed, the new one is closed as well, and the
// error code is saved before that can change it. The handle already held is left alone; otherwise
// it would be closed and then stored.
void TCustomSockTransport::SetSocket(TSocketHandle socket) {
  if (socket_.load() == socket) return;
  if (!CloseHeldSocket()) {
    const int32_t code = LastSocketError();
    if (socket != kNoSocket) CloseSocket(socket);
    RaiseSocketError("CloseSocket", code);
  }
  socket_.store(socket);
  if (socket != kNoSocket) SetupSocket();
}

void TCustomSockTransport::SetNoDelay(bool on) {
  CheckSocketResult(HasSocket() && zn::SetNoDelay(socket_.load(), on), "setsockopt");
}

std::vector<TSockAddress> TCustomSockTransport::ResolveAddress(std::string_view host) const {
  std::vector<TSockAddress> addresses;
  // The range is tested before the cast, which would turn 65536 into 0.
  if (Port < 0 || Port > 65535 || !ResolveHost(host, static_cast<uint16_t>(Port), addresses)) {
    RaiseSocketError("Connect", Port < 0 || Port > 65535 ? 10049 : LastSocketError());
  }
  return addresses;
}

THostInfo TCustomSockTransport::GetHostInfo(const TSockAddress& address) {
  return THostInfo{ReverseLookup(address), NumericHost(address)};
}

// --- TTransportClient -------------------------------------------------------------------

namespace {

// The port part of an address: 1 to 5 decimal digits, 1 ... 65535.
int32_t ParsePort(std::string_view text) {
  int32_t port = 0;
  bool ok = !text.empty() && text.size() <= 5;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    port = port * 10 + (c - '0');
  }
  if (!ok || port < 1 || port > 65535) RaiseErrorFmt("Неверный номер порта '%s'"_cp, {text});
  return port;
}

}  // namespace

TTransportClient::~TTransportClient() {
  Disconnect();
}

uint32_t TTransportClient::Tick() const {
  return TickSource ? TickSource() : GetTickCount();
}

void TTransportClient::Connect(std::string_view address) {
  if (Connected()) RaiseError("Соединение уже установлено"_cp);
  std::string_view host = address;
  const size_t colon = address.find(':');
  if (colon != std::string_view::npos) {
    host = address.substr(0, colon);
    Port = ParsePort(address.substr(colon + 1));
  }
  const std::vector<TSockAddress> addresses = ResolveAddress(host);
  int32_t code = WSAHOST_NOT_FOUND;
  // The addresses are tried in order until one connects. CreateSocket closes the socket of the
  // failed attempt and opens one of the next address's family.
  for (const TSockAddress& a : addresses) {
    CreateSocket(a.Family());
    if (ConnectSocket(socket_.load(), a)) {
      // Bytes left in the buffer belong to an earlier connection. The remembered time-out is
      // dropped too, since a new socket can get the number of the old one without its time-out.
      aheadPos_ = aheadEnd_ = 0;
      receiveTimeoutSocket_ = kNoSocket;
      {
        std::lock_guard<std::mutex> state(stateLock_);
        peerAddress_ = a;
        peerKnown_ = true;
        peerLookedUp_ = false;
      }
      // Set last, so that a thread that sees the connection also finds its address and buffer
      // ready.
      connected_.store(true);
      return;
    }
    code = LastSocketError();
  }
  if (!CloseHeldSocket()) TransportLog(Format("CloseSocket (%d)", {LastSocketError()}));
  RaiseSocketError("Connect", code);
}

void TTransportClient::Attach(TSocketHandle accepted) {
  if (Connected()) RaiseError("Соединение уже установлено"_cp);
  SetSocket(accepted);
  aheadPos_ = aheadEnd_ = 0;
  receiveTimeoutSocket_ = kNoSocket;
  TSockAddress peer;
  const bool known = PeerAddress(accepted, peer);
  {
    std::lock_guard<std::mutex> state(stateLock_);
    peerAddress_ = peer;
    peerKnown_ = known;
    peerLookedUp_ = false;
  }
  connected_.store(true);
}

void TTransportClient::Disconnect() {
  {
    std::lock_guard<std::mutex> state(stateLock_);
    // Only the first caller goes on; a later one returns at once, perhaps before the socket is
    // closed.
    if (!connected_.exchange(false)) return;
    // Wakes a wait, a receive or a send blocked on the socket in another thread.
    const TSocketHandle s = socket_.load();
    if (s != kNoSocket && !ShutdownSocket(s) && LastSocketError() != WSAENOTCONN) {
      TransportLog(
          Format("shutdown: %s (%d)", {SocketErrorText(LastSocketError()), LastSocketError()}));
    }
  }
  // The shutdown makes blocked threads leave, and the locks wait for them. Closing the handle
  // earlier would let the system give its number to another socket while they still use it. The
  // order matches Receive, which holds recvLock_ while a keep-alive takes sendLock_.
  std::lock_guard<std::recursive_mutex> recv(recvLock_);
  std::unique_lock<std::shared_mutex> wait(waitLock_);
  std::lock_guard<std::mutex> send(sendLock_);
  std::lock_guard<std::mutex> state(stateLock_);
  if (!CloseHeldSocket()) {
    TransportLog(
        Format("CloseSocket: %s (%d)", {SocketErrorText(LastSocketError()), LastSocketError()}));
  }
}

void TTransportClient::CheckConnected() const {
  if (!Connected()) RaiseError("Соединение не установлено"_cp);
}

THostInfo TTransportClient::GetPeerInfo() {
  CheckConnected();
  TSockAddress address;
  {
    std::lock_guard<std::mutex> state(stateLock_);
    if (peerLookedUp_ || !peerKnown_) return peer_;
    address = peerAddress_;
  }
  // The reverse lookup may take long: it runs outside the lock.
  THostInfo info = GetHostInfo(address);
  std::lock_guard<std::mutex> state(stateLock_);
  peer_ = info;
  peerLookedUp_ = true;
  return peer_;
}

bool TTransportClient::SendBuffer(const void* data, int32_t size) {
  CheckConnected();
  // Held for the whole buffer, so that a keep-alive or a frame of another thread cannot fall
  // between its parts.
  std::lock_guard<std::mutex> send(sendLock_);
  const TSocketHandle s = socket_.load();
  if (s == kNoSocket) {
    SetLastSocketError(WSAENOTSOCK);
    return false;
  }
  // A blocking stream send takes all bytes unless it fails; a partial count (after a
  // signal) is continued, so the whole buffer is one send for the peer.
  const auto* p = static_cast<const uint8_t*>(data);
  int64_t sent = 0;
  while (sent < size) {
    const int64_t n = SendSome(s, p + sent, static_cast<size_t>(size - sent));
    if (n < 0) return false;
    sent += n;
  }
  lastSendTick_.store(Tick());
  return true;
}

void TTransportClient::SendFrame(PCell frame) {
  CheckConnected();
  if (!SendBuffer(frame, CellGetSize(frame))) {
    // Part of the frame may have gone out: the stream is broken for the peer.
    const int32_t code = LastSocketError();
    // sendLock_ is free again by now, as it must be, since Disconnect takes it. The code is saved
    // first because closing can change it.
    Disconnect();
    RaiseSocketError({}, code);
  }
  if (OnSend) OnSend(frame);
}

// Answers true also when nothing was due; silence of exactly KeepAliveAfterMs is not long enough
// yet. The four zero bytes form the header word 0, which ReadBoundedFrame skips.
bool TTransportClient::KeepAlive() {
  if (!KeepAliveOn.load()) return true;
  if (TicksElapsed(lastSendTick_.load(), Tick()) <= KeepAliveAfterMs) return true;
  static constexpr uint8_t kKeepAlive[4] = {0, 0, 0, 0};
  return Connected() && SendBuffer(kKeepAlive, 4);
}

bool TTransportClient::WaitReadable(int32_t ms) {
  switch (WaitSocketReadable(socket_.load(), ms)) {
    case TWaitReadable::Readable:
      return true;
    case TWaitReadable::TimedOut:
      return false;
    case TWaitReadable::Failed:
      if (LastSocketError() == WSAENOTSOCK) return true;
      RaiseSocketError("select", LastSocketError());
  }
  return false;
}

TWaitInput TTransportClient::WaitForInput(int32_t ms, int wakeEvent) {
  {
    std::lock_guard<std::recursive_mutex> recv(recvLock_);
    // Buffered bytes do not show on the socket; without this test a whole frame could lie here
    // while the wait goes on.
    if (aheadPos_ < aheadEnd_) return TWaitInput::Readable;
  }
  // Shared, while Disconnect takes it exclusively, so the handle cannot be closed there during the
  // wait. recvLock_ stays free for a call that reads.
  std::shared_lock<std::shared_mutex> wait(waitLock_);
  // An ended connection is "readable": the next read tells that it ended.
  if (!Connected()) return TWaitInput::Readable;
  const TWaitInput result = WaitSocketOrWake(socket_.load(), wakeEvent, ms);
  if (result == TWaitInput::Failed && LastSocketError() == WSAENOTSOCK)
    return TWaitInput::Readable;
  return result;
}

bool TTransportClient::ReceiveExact(void* buffer, int32_t count) {
  int32_t got = 0;
  return Receive(buffer, count, got, false) == TReceived::Done;
}

// Collects count bytes in passes, and got tells how far it came when the result is not Done.
// TimedOut leaves the stream whole and open; after Ended or Stalled the connection is closed.
TTransportClient::TReceived TTransportClient::Receive(void* buffer, int32_t count, int32_t& got,
                                                      bool inFrame, const TBound* bound) {
  CheckConnected();
  auto* p = static_cast<uint8_t*>(buffer);
  got = 0;
  uint32_t lastByteTick = Tick();
  while (got < count) {
    // Taken anew in each pass, so that another thread's Disconnect can get in between steps.
    std::unique_lock<std::recursive_mutex> recv(recvLock_);
    if (!Connected()) return TReceived::Ended;
    if (aheadPos_ < aheadEnd_) {
      const size_t take = std::min(aheadEnd_ - aheadPos_, static_cast<size_t>(count - got));
      std::memcpy(p + got, readAhead_.data() + aheadPos_, take);
      aheadPos_ += take;
      got += static_cast<int32_t>(take);
      continue;
    }
    // A short read goes through the read-ahead buffer, so that a header and a small frame
    // behind it take one receive; a long one goes straight into its block. What is there
    // already is taken at once; otherwise the receive waits up to a step, and the
    // keep-alive and the time-outs are checked after a step in which nothing came.
    const size_t want = static_cast<size_t>(count - got);
    const bool ahead = want < kReadAheadSize;
    if (ahead && readAhead_.empty()) readAhead_.resize(kReadAheadSize);
    // Once the bound has passed, only what is there already is taken.
    int32_t stepMs = std::max<int32_t>(1, StepMs);
    bool boundPassed = false;
    if (bound != nullptr) {
      // With a step of 1000 ms and 1200 of 1500 ms gone, the step shrinks to 300. At 1500 the
      // bound has passed, and a bound of 0 has passed at once.
      const uint32_t elapsed = TicksElapsed(bound->Start, Tick());
      boundPassed = elapsed >= bound->Ms;
      if (!boundPassed)
        stepMs = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(stepMs),
                                                         bound->Ms - elapsed));
    }
    uint8_t* into = ahead ? readAhead_.data() : p + got;
    const size_t size = ahead ? kReadAheadSize : want;
    const int64_t n = boundPassed ? ReceiveSome(socket_.load(), into, size, false)
                                  : ReceiveWithinStep(into, size, stepMs);
    if (n > 0) {
      if (ahead) {
        aheadPos_ = 0;
        aheadEnd_ = static_cast<size_t>(n);
      } else {
        got += static_cast<int32_t>(n);
      }
      lastByteTick = Tick();
      continue;
    }
    if (n < 0 && LastSocketError() == WSAEWOULDBLOCK) {
      if (boundPassed) {
        // Nothing of a frame was taken, so a later read can start afresh. Otherwise the rest of
        // the frame would be mistaken for a header, so the stream is closed.
        if (!inFrame && got == 0) return TReceived::TimedOut;
        recv.unlock();
        BreakStream(Format("Кадр не получен полностью за %u мс"_cp, {bound->Ms}));
        return TReceived::Stalled;
      }
      // Nothing came within the step.
      if (!KeepAlive()) {
        recv.unlock();
        BreakStream("Не удалось отправить keep-alive"_cp);
        return TReceived::Ended;
      }
      // This time-out counts only inside a header or body and starts again whenever bytes arrive;
      // a quiet connection between frames is not limited by it. 0 switches it off.
      if (FrameTimeoutMs > 0 && TicksElapsed(lastByteTick, Tick()) > FrameTimeoutMs &&
          (inFrame || got > 0)) {
        recv.unlock();
        BreakStream(Format("Нет данных кадра в течение %u мс"_cp, {FrameTimeoutMs}));
        return TReceived::Stalled;
      }
      continue;
    }
    const int32_t code = n == 0 ? WSAECONNRESET : LastSocketError();
    if (n == 0 || IsDisconnectError(code)) {
      // recvLock_ is held here and taken again in Disconnect, which works because it is recursive.
      Disconnect();
      return TReceived::Ended;
    }
    if (n != -1) RaiseErrorFmt("Неизвестный код возврата recv %d"_cp, {n});
    recv.unlock();
    RaiseSocketError("recv", code);
  }
  return TReceived::Done;
}

int64_t TTransportClient::ReceiveWithinStep(void* buffer, size_t size, int32_t ms) {
  const TSocketHandle s = socket_.load();
  // The time-out is set only when the socket or the step differs from the last time, which saves a
  // system call on most receives in a row.
  if (s != receiveTimeoutSocket_ || ms != receiveTimeoutMs_) {
    if (!SetReceiveTimeout(s, ms)) return -1;
    receiveTimeoutSocket_ = s;
    receiveTimeoutMs_ = ms;
  }
  return ReceiveSome(s, buffer, size, true);
}

void TTransportClient::BreakStream(std::string_view reason) {
  TSockAddress address;
  {
    std::lock_guard<std::mutex> state(stateLock_);
    address = peerAddress_;
    // The first reason is kept, because ReadBoundedFrame may report the same break again in its
    // own words.
    if (breakReason_.empty()) breakReason_ = reason;
  }
  TransportLog(Format("%s; соединение с %s закрыто"_cp, {reason, NumericHost(address)}));
  // stateLock_ must be free here, since Disconnect takes it and it is not recursive.
  Disconnect();
}

std::string TTransportClient::BreakReason() const {
  std::lock_guard<std::mutex> state(stateLock_);
  return breakReason_;
}

PCell TTransportClient::ReadFrame() {
  PCell frame = nullptr;
  ReadBoundedFrame(nullptr, frame);
  return frame;
}

TTransportClient::TFrameWait TTransportClient::ReadFrameWithin(int32_t waitMs, PCell& frame) {
  frame = nullptr;
  if (waitMs < 0) return ReadBoundedFrame(nullptr, frame);
  // One bound covers the header, the skipped keep-alives and the body together, so keep-alives do
  // not extend the wait.
  const TBound bound{Tick(), static_cast<uint32_t>(waitMs)};
  return ReadBoundedFrame(&bound, frame);
}

TTransportClient::TFrameWait TTransportClient::ReadBoundedFrame(const TBound* bound,
                                                                PCell& frame) {
  frame = nullptr;
  uint8_t header[CELL_HEADER_SIZE];
  uint32_t word = 0;
  do {
    int32_t got = 0;
    const TReceived received = Receive(header, CELL_HEADER_SIZE, got, false, bound);
    if (received == TReceived::TimedOut) return TFrameWait::TimedOut;
    if (received != TReceived::Done) {
      if (received == TReceived::Ended && got > 0)
        BreakStream("Соединение закрыто внутри заголовка кадра"_cp);
      return TFrameWait::Ended;
    }
    word = GetU32(header);
  } while (word == 0);  // keep-alives
  // The low 24 bits hold the length, header included, and the top byte goes to CellAllocate:
  // 0x05000010 gives 5 and a length of 16.
  const int32_t length = static_cast<int32_t>(word & 0xFFFFFF);
  // Checked before the allocation, whose data size would be negative for a length below the
  // header's.
  if (length < CELL_HEADER_SIZE || length > CELL_MAX_SIZE) {
    BreakStream(Format("Недопустимая длина кадра %d"_cp, {length}));
    return TFrameWait::Ended;
  }
  // Not cleared: the receive below fills every data byte, or the frame is dropped.
  TCellPtr read(CellAllocate(static_cast<uint8_t>(word >> 24), length - CELL_HEADER_SIZE));
  int32_t got = 0;
  if (length > CELL_HEADER_SIZE) {
    const TReceived received =
        Receive(read.get() + CELL_HEADER_SIZE, length - CELL_HEADER_SIZE, got, true, bound);
    // A stall was logged by Receive already, and TimedOut cannot come here because inFrame is
    // true. The partial frame is freed with read.
    if (received == TReceived::Ended)
      BreakStream(Format("Соединение закрыто внутри кадра длиной %d"_cp, {length}));
    if (received != TReceived::Done) return TFrameWait::Ended;
  }
  frame = read.release();
  return TFrameWait::Frame;
}

void TTransportClient::SetupSocket() {
  // Runs for each new handle that SetSocket stores. With linger on, closing may wait a short time
  // for unsent data to go out.
  CheckSocketResult(SetLinger(socket_.load(), true, 1), "SetSockOpt(LINGER)");
}

void RegisterSockTransport() {
  InitSockets();
}

void UnregisterSockTransport() {}

}  // namespace zn
