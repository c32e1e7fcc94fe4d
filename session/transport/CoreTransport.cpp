/*
 * Moves cells between a connection, an event loop and the calls that wait for replies. On the
 * client a receive thread waits for input, reads one frame and passes it to Offer, which gives it
 * to a waiting call or posts it to the loop, where HandleWindowMessage dispatches it. NetworkCall
 * puts BeginWait and EndWait around the base call, and ReceiveFrame reaches TakeFrame in between.
 * Both threads share the reader's state under lock_, and atomic counts of queued frames hold the
 * reader back. In local mode SendFrame dispatches the request itself and keeps the reply for
 * ReceiveFrame.
 */
#include "session/transport/CoreTransport.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

void ReleaseFrameParam(uintptr_t wParam) {
  PCell frame = reinterpret_cast<PCell>(wParam);
  CellFree(frame);
}

// --- TRecvThread ---------------------------------------------------------------------

TRecvThread::TRecvThread(TClientCoreTransport& transport, TTransportClient& client)
    : TNamedThread("Приемный поток транспорта"_cp),
      transport_(transport),
      client_(client),
      wake_(OpenWakeEvent()) {
  CheckSocketResult(wake_ != kNoSocket, "eventfd");
}

TRecvThread::~TRecvThread() {
  // The thread uses the members of this class, so it must be over before offered_ is emptied
  // without the lock and the event is closed.
  Stop();
  WaitFor();
  for (PCell& frame : offered_) CellFree(frame);
  CloseWakeEvent(wake_);
}

void TRecvThread::Execute() {
  // The system shows 15 bytes of a thread's name: a short ASCII one. A name that cannot
  // be set changes nothing but what a debugger shows.
  pthread_setname_np(pthread_self(), "ZnTransportRecv");
  try {
    ReadLoop();
  } catch (const std::exception& e) {
    TransportLog(Format("Приемный поток транспорта: %s"_cp, {e.what()}));
    client_.Disconnect();
  }
  {
    // However ReadLoop ended, both marks are cleared and the waiters woken; with reading_ left
    // set, TakeFrame would wait for a frame that is not coming.
    std::lock_guard<std::mutex> guard(lock_);
    watching_ = false;
    reading_ = false;
  }
  changed_.notify_all();
  if (notifyOnEnd_.load()) transport_.loop_.PostMessage(WM_TRANSPORT_NETWORK, 0, kNetworkLost);
}

// Each pass is one turn: wait for leave to read, wait for input without reading, claim the read,
// read one frame, hand it over. A refused claim starts a new turn while the connection lasts.
void TRecvThread::ReadLoop() {
  for (;;) {
    if (!WaitForTurn()) return;
    if (!TakeTurnToRead(client_.WaitForInput(client_.StepMs, wake_))) {
      if (!client_.Connected()) return;
      continue;
    }
    PCell read = nullptr;
    try {
      // An ended connection reads as nothing, without its error.
      if (client_.Connected()) read = client_.ReadFrame();
    } catch (const std::exception& e) {
      TransportLog(Format("Ошибка чтения: %s"_cp, {e.what()}));
      client_.Disconnect();
    }
    // Runs for a null frame too, which is why a read error is caught above: Offer clears reading_
    // and wakes a call that waits for this read to end.
    Offer(read);
    if (read == nullptr) return;  // the connection ended; ReadFrame logged a damaged stream
  }
}

bool TRecvThread::WaitForTurn() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (stop_) return false;
    if (waitDepth_ == 0 && !transport_.QueueFull()) {
      // With 2 ms gone since the last call, the thread waits up to 3 ms more of the 5 and then
      // tests everything again, since a new call may have begun.
      const auto idle = std::chrono::steady_clock::now() - callEnded_;
      if (idle >= kIdleAfterCall) break;
      changed_.wait_for(guard, kIdleAfterCall - idle);
      continue;
    }
    // The end of a call wakes nobody: the next step of this wait sees it.
    changed_.wait_for(guard, kIdleAfterCall);
  }
  // A wake meant for an earlier wait is spent; one that comes from now on ends this one.
  DrainWakeEvent(wake_);
  // Set under the lock that BeginWait and Stop hold when they test it: either they see the mark
  // and signal the event, or this loop saw their change first.
  watching_ = true;
  return true;
}

bool TRecvThread::TakeTurnToRead(TWaitInput input) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    watching_ = false;
    // The wait for input ran without the lock, so a call may have begun meanwhile; the bytes are
    // then left unread for it.
    if (stop_ || waitDepth_ > 0) return false;
    if (input == TWaitInput::Readable) {
      reading_ = true;
      return true;
    }
  }
  if (input == TWaitInput::Failed) RaiseSocketError("select", LastSocketError());
  // Nothing came within a step: a keep-alive is due after long silence.
  if (input == TWaitInput::TimedOut && !client_.KeepAlive()) {
    TransportLog("Не удалось отправить keep-alive; соединение закрыто"_cp);
    client_.Disconnect();
  }
  return false;
}

// Owns the frame from the first line on, so one that fails the check or arrives after Stop is
// freed on return.
void TRecvThread::Offer(PCell read) {
  TCellPtr frame(read);
  std::string error;
  if (frame) error = CheckMessageFrame(frame.get());
  if (!error.empty()) {
    TransportLog(Format("Кадр отброшен, соединение закрыто: %s"_cp, {error}));
    client_.Disconnect();
    frame.reset();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    reading_ = false;
    if (frame && !stop_) {
      if (waitDepth_ > 0) {
        offered_.push_back(frame.release());
      } else {
        // Posted under the lock, so that a call beginning now sees it queued before it
        // reads anything itself.
        PCell posted = frame.release();
        transport_.PostFrame(posted);
      }
    }
  }
  changed_.notify_all();
}

// Lets the thread finish a read in progress, then takes the oldest offered frame, else reads the
// socket here. BeginWait must come first, because the waiting depth is what keeps the thread from
// reading at the same time.
PCell TRecvThread::TakeFrame(int32_t ms) {
  const auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> guard(lock_);
    // A frame the thread is reading goes first: it came before anything the call reads.
    auto idle = [this] { return !reading_ || stop_; };
    if (ms <= 0) {
      changed_.wait(guard, idle);
    } else if (!changed_.wait_for(guard, std::chrono::milliseconds(ms), idle)) {
      RaiseError("Не дождались ответа"_cp);
    }
    // Tested before stop_, so a frame that was read in full still reaches the call after a stop.
    if (!offered_.empty()) {
      PCell frame = offered_.front();
      offered_.pop_front();
      return frame;
    }
    if (stop_) RaiseError("Разрыв соединения"_cp);
  }
  if (!client_.Connected()) RaiseError("Разрыв соединения"_cp);
  int32_t left = -1;
  if (ms > 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // The limit covers both waits: of 1000 ms, 300 spent on the thread's read leave 700 for the
    // socket. A rest of 0 still takes a frame that has already arrived.
    left = static_cast<int32_t>(std::max<int64_t>(0, ms - spent));
  }
  PCell read = nullptr;
  switch (client_.ReadFrameWithin(left, read)) {
    case TTransportClient::TFrameWait::TimedOut:
      RaiseError("Не дождались ответа"_cp);
    case TTransportClient::TFrameWait::Ended:
      RaiseError("Разрыв соединения"_cp);
    case TTransportClient::TFrameWait::Frame:
      break;
  }
  TCellPtr frame(read);
  const std::string error = CheckMessageFrame(frame.get());
  if (!error.empty()) {
    TransportLog(Format("Кадр отброшен, соединение закрыто: %s"_cp, {error}));
    client_.Disconnect();
    RaiseError("Разрыв соединения"_cp);
  }
  return frame.release();
}

void TRecvThread::BeginWait() {
  std::lock_guard<std::mutex> guard(lock_);
  ++waitDepth_;
  // The thread's wait for input ends at once; it reads no more while a call waits.
  if (watching_ && !SignalWakeEvent(wake_))
    TransportLog(Format("eventfd: %s (%d)", {SocketErrorText(LastSocketError()),
                                              LastSocketError()}));
}

void TRecvThread::EndWait() {
  std::lock_guard<std::mutex> guard(lock_);
  if (waitDepth_ > 0) --waitDepth_;
  if (waitDepth_ > 0) return;
  callEnded_ = std::chrono::steady_clock::now();
  // A frame that no call took any more goes to the loop, in its order.
  while (!offered_.empty()) {
    PCell frame = offered_.front();
    offered_.pop_front();
    // Posted with the lock held, so the thread cannot put a later frame in front. The queue limits
    // are not asked here.
    transport_.PostFrame(frame);
  }
}

void TRecvThread::Drained() {
  {
    // Taken so that a reader that is about to wait sees the new count.
    std::lock_guard<std::mutex> guard(lock_);
  }
  changed_.notify_all();
}

void TRecvThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    // The event ends the wait for input; the notification below ends the waits in WaitForTurn and
    // TakeFrame. A read in progress is not interrupted here, so Disconnect closes the client
    // first.
    if (watching_) SignalWakeEvent(wake_);
  }
  changed_.notify_all();
}

// --- TClientCoreTransport ---------------------------------------------------------------

TClientCoreTransport::TClientCoreTransport(TComponent* owner, TMainLoop* loop)
    : TCustomTransport(owner), loop_(loop ? *loop : MainLoop()) {}

TClientCoreTransport::~TClientCoreTransport() {
  try {
    Disconnect();
  } catch (const std::exception& e) {
    TransportLog(e.what());
  }
  CellFree(localReply_);
}

uint32_t TClientCoreTransport::Tick() const {
  return TickSource ? TickSource() : GetTickCount();
}

void TClientCoreTransport::Connect(std::string_view address) {
  if (IsConnected()) RaiseError("Соединение уже установлено"_cp);
  // A connection that the server ended: its thread is over or ending.
  Disconnect();
  client_.reset();
  // Kept local until the hello is sent: if a step before that raises, client_ stays empty and the
  // transport unconnected.
  auto client = std::make_unique<TTransportClient>();
  client->Port = GlobalInfo().GetNetworkPort();
  client->TickSource = TickSource;
  client->StepMs = StepMs;
  client->KeepAliveAfterMs = KeepAliveAfterMs;
  const uint32_t start = Tick();
  client->Connect(address);
  TCellPtr hello(StrToCell("client"));
  client->SendFrame(hello.get());
  const uint32_t elapsed = TicksElapsed(start, Tick());
  if (elapsed > kSlowConnectMs) {
    TSysLog::WriteToFmt("Connect", "Внимание: Соединение происходило долго: %d мсек"_cp, {elapsed});
  }
  client->SetNoDelay(true);
  client_ = std::move(client);
  thread_ = std::make_shared<TRecvThread>(*this, *client_);
  thread_->Start();
  Active = true;
}

bool TClientCoreTransport::IsConnected() const {
  return client_ && client_->Connected();
}

// The order matters. The notice is switched off first, because closing the client ends the thread,
// which would otherwise report a lost connection. The client is closed before WaitFor, so that a
// blocked read returns. A second call finds no thread and a closed client and changes nothing.
void TClientCoreTransport::Disconnect() {
  std::shared_ptr<TRecvThread> thread = std::move(thread_);
  if (thread) thread->SetNotifyOnEnd(false);
  if (client_) client_->Disconnect();
  if (thread) {
    thread->Stop();
    thread->WaitFor();
  }
}

void TClientCoreTransport::Shutdown() {
  Disconnect();
  Active = false;
}

void TClientCoreTransport::HandleWindowMessage(TLoopMessage& message, bool& handled) {
  if (message.Msg != WM_TRANSPORT_NETWORK) return;
  handled = true;
  if (message.LParam == kNetworkFrame) {
    TCellPtr frame(reinterpret_cast<PCell>(message.TakeWParam()));
    // Counted off before the dispatch, so that a handler whose own call drains the queue does not
    // count this frame as waiting.
    --queuedCount_;
    queuedBytes_ -= CellGetSize(frame.get());
    if (thread_) thread_->Drained();
    if (frame) Dispatch(frame.get());
  } else if (message.LParam == kNetworkLost) {
    if (OnDisconnect) OnDisconnect();
  }
}

// Either limit is enough. The reader asks before it reads: with 4095 frames queued it reads one
// more, with 4096 none, and the bytes can pass 64 MiB by the size of a frame.
bool TClientCoreTransport::QueueFull() const {
  return queuedCount_.load() >= kMaxQueuedFrames || queuedBytes_.load() >= kMaxQueuedBytes;
}

void TClientCoreTransport::PostFrame(PCell& frame) {
  const int32_t size = CellGetSize(frame);
  // Counted before posting: the loop may handle the message at once on another thread, and its
  // decrement must not come first.
  ++queuedCount_;
  queuedBytes_ += size;
  PCell posted = frame;
  frame = nullptr;
  loop_.PostMessage(WM_TRANSPORT_NETWORK, reinterpret_cast<uintptr_t>(posted), kNetworkFrame,
                    ReleaseFrameParam);
}

void TClientCoreTransport::DrainQueue() {
  // Stops when the loop has nothing left: the frames were posted to another loop.
  while (queuedCount_.load() > 0 && loop_.ProcessMessage()) {
  }
}

TObjMaker& TClientCoreTransport::Call(std::string_view channel, int32_t command,
                                      TTransportArgs args) {
  return LocalMode ? LocalCall(channel, command, args) : NetworkCall(channel, command, args);
}

TObjMaker& TClientCoreTransport::NetworkCall(std::string_view channel, int32_t command,
                                             TTransportArgs args) {
  // A copy, so that the thread object outlives a handler that disconnects during the call, and
  // EndWait reaches the object that BeginWait marked.
  std::shared_ptr<TRecvThread> thread = thread_;
  const bool wasInCall = inCall_;
  inCall_ = true;
  if (thread) thread->BeginWait();
  TScopeExit end([&] {
    if (thread) thread->EndWait();
    inCall_ = wasInCall;
  });
  return TCustomTransport::Call(channel, command, args);
}

TObjMaker& TClientCoreTransport::LocalCall(std::string_view channel, int32_t command,
                                           TTransportArgs args) {
  // A flag, not a count: a nested call clears it when it ends, as the dispatch that runs
  // it had cleared it.
  inCall_ = true;
  TScopeExit end([this] { inCall_ = false; });
  TObjMaker& result = TCustomTransport::Call(channel, command, args);
  // Handles the one-way messages that the call queued; if the call raises, they stay for the loop.
  DrainQueue();
  return result;
}

// Network mode writes the frame out and leaves it to the caller; local mode takes it over and
// clears the pointer. There the frame is a reply, a message for the loop, or something to dispatch
// at once, tested in that order.
void TClientCoreTransport::SendFrame(PCell& frame, uint32_t callId) {
  if (!LocalMode) {
    if (!client_) RaiseError("Соединение не установлено"_cp);
    client_->SendFrame(frame);
    return;
  }
  // The reply of an in-process call that is being dispatched.
  if (callId != 0) {
    for (auto& call : localCalls_) {
      // Only the first reply is matched; a second frame with the same id goes on as an ordinary
      // message.
      if (call->CallId != callId || call->Reply != nullptr) continue;
      call->Reply = frame;
      frame = nullptr;
      return;
    }
  }
  if (!inCall_) {
    PostFrame(frame);
    return;
  }
  // The request of the call in progress, or a message sent while a call drains the
  // queue: dispatched now, after what was queued before it.
  DrainQueue();
  auto owned = std::make_unique<TLocalCall>();
  owned->CallId = callId;
  owned->Request = frame;
  frame = nullptr;
  TLocalCall* call = owned.get();
  // Listed before the dispatch, because the handler's reply comes back through this method and is
  // found by CallId. Entries are held by pointer, so call stays valid when nested calls make the
  // vector grow.
  localCalls_.push_back(std::move(owned));
  // While the handler runs, its one-way messages are posted to the loop instead of being
  // dispatched inside it.
  inCall_ = false;
  // Runs when the handler raises too. The reply is moved out before the entry is erased, since the
  // entry's destructor frees what it still holds; without a reply localReply_ becomes null.
  TScopeExit after([this, call] {
    CellFree(localReply_);
    localReply_ = call->Reply;
    call->Reply = nullptr;
    std::erase_if(localCalls_, [call](const auto& c) { return c.get() == call; });
    inCall_ = true;
  });
  Dispatch(call->Request);
}

PCell TClientCoreTransport::ReceiveFrame() {
  if (LocalMode) {
    PCell reply = localReply_;
    localReply_ = nullptr;
    return reply;
  }
  std::shared_ptr<TRecvThread> thread = thread_;
  if (!thread) RaiseError("Соединение не установлено"_cp);
  return thread->TakeFrame(CallTimeoutMs);
}

// --- TLoobBackTransport --------------------------------------------------------------------

TLoobBackTransport::TLoobBackTransport(TComponent* owner, TMainLoop* loop)
    : TCustomTransport(owner), loop_(loop ? *loop : MainLoop()) {}

void TLoobBackTransport::RegisterComponent(TComponent* component, TTransportHandler handler,
                                           TObject* data) {
  RegisterHandler(ChannelName(component), std::move(handler), data);
}

void TLoobBackTransport::UnregisterComponent(TComponent* component) {
  UnregisterHandler(ChannelName(component));
}

void TLoobBackTransport::PostToComponent(TComponent* component, int32_t command,
                                         TTransportArgs args) {
  Post(ChannelName(component), command, args);
}

void TLoobBackTransport::SendFrame(PCell& frame, uint32_t) {
  PCell posted = frame;
  // Cleared before posting, as the message now owns the frame; the handler runs when the loop
  // takes it, not inside the send.
  frame = nullptr;
  loop_.PostMessage(WM_TRANSPORT_LOOPBACK, reinterpret_cast<uintptr_t>(posted), 0,
                    ReleaseFrameParam);
}

void TLoobBackTransport::HandleWindowMessage(TLoopMessage& message, bool& handled) {
  if (message.Msg != WM_TRANSPORT_LOOPBACK) return;
  handled = true;
  TCellPtr frame(reinterpret_cast<PCell>(message.TakeWParam()));
  if (frame) Dispatch(frame.get());
}

// --- TServCoreTransport -------------------------------------------------------------------

TServCoreTransport::TServCoreTransport(TComponent* owner) : TCustomTransport(owner) {
  ReplyErrors = true;
}

void TServCoreTransport::SetClient(TTransportClient* client) {
  client_ = client;
  if (client_) client_->SetNoDelay(true);
}

bool TServCoreTransport::HandleFrame(PCell frame) {
  const std::string error = CheckMessageFrame(frame);
  if (!error.empty()) {
    TransportLog(Format("Кадр отброшен, соединение закрыто: %s"_cp, {error}));
    if (client_) client_->Disconnect();
    return false;
  }
  Dispatch(frame);
  return true;
}

void TServCoreTransport::SendFrame(PCell& frame, uint32_t) {
  if (!client_) RaiseError("Соединение не установлено"_cp);
  client_->SendFrame(frame);
}

PCell TServCoreTransport::ReceiveFrame() {
  if (!client_) RaiseError("Соединение не установлено"_cp);
  TCellPtr frame(client_->ReadFrame());
  if (!frame) {
    // CheckConnected raises when the connection is marked closed, as it is after an ended read;
    // the next line covers the rest.
    client_->CheckConnected();
    RaiseError("Разрыв соединения"_cp);
  }
  const std::string error = CheckMessageFrame(frame.get());
  if (!error.empty()) {
    TransportLog(Format("Кадр отброшен, соединение закрыто: %s"_cp, {error}));
    client_->Disconnect();
    // Raises, as Disconnect has just cleared the flag, so the rejected frame is freed and not
    // returned.
    client_->CheckConnected();
  }
  return frame.release();
}

}  // namespace zn
