// The carriers of the transport: the client's transport over TCP (network mode) or in one
// process (local mode), its receive thread, the loop-back transport through which
// components post messages to themselves, and the server's transport of one connection.
//
// Messages posted to the event loop (MainLoop.h) that the loop's owner hands to the
// transports from its window procedure:
//
//   message         number  wParam               lParam
//   network frame   1034    frame (owned) or 0   1 a frame to dispatch, 2 connection lost
//   loop-back       1035    frame (owned)        0
//   deferred call   32439   see AppSignals.h
//
// Network mode. Two readers share the socket, never at once: the receive thread, while no
// call of the transport waits, and the waiting call itself, which reads its reply (and the
// server's requests and one-way messages, which it serves in its own thread) straight
// from the socket. Invariants:
// - While no call waits, the receive thread waits for input without reading (so no lock
//   of the socket is held), then reads one frame and posts it to the loop as 1034 code 1.
// - A call that starts waiting wakes that wait; a frame the thread is reading already is
//   read to its end and goes to the call before anything the call reads itself, so frames
//   keep their order. The call reads only once the thread has stopped reading.
// - The waiting depth is counted, so a nested call that ends leaves the outer one reading;
//   when the last waiting call ends, a frame none of them took goes to the loop, and the
//   receive thread reads on once no call has waited for kIdleAfterCall. A quick next call
//   thus finds the socket its own without waking that thread, and a frame that comes in
//   between goes to that call (in its order), else to the loop when the thread reads on.
// - While kMaxQueuedFrames frames or kMaxQueuedBytes bytes posted to the loop wait there,
//   the thread stops reading (TCP then holds the peer back); it reads on when the loop
//   handles one, when a call starts waiting, or at `Disconnect`.
// - A frame that is not a message, a failure of the connection or of the thread itself
//   ends the connection with one logged line; a waiting call then gets "Разрыв
//   соединения" and, unless `Disconnect` ended it, the loop gets 1034 code 2.
//
// Local mode: the server half runs in the same process on the same transport; a call
// dispatches its request at once and the reply comes back through `SendFrame`, one-way
// messages go through the loop (1034 code 1) and are all handled before the call returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/Utils.h"
#include "foundation/platform/MainLoop.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"

namespace zn {

inline constexpr uint32_t WM_TRANSPORT_NETWORK = WM_USER + 10;   // 1034
inline constexpr uint32_t WM_TRANSPORT_LOOPBACK = WM_USER + 11;  // 1035
inline constexpr intptr_t kNetworkFrame = 1;
inline constexpr intptr_t kNetworkLost = 2;

// The wait of a client call for its reply.
inline constexpr int32_t kClientCallTimeoutMs = 1200000;
// Connecting that takes longer is logged.
inline constexpr uint32_t kSlowConnectMs = 2000;
// While this many frames, or bytes, posted to the loop wait there, the receive thread
// reads nothing more.
inline constexpr int32_t kMaxQueuedFrames = 4096;
inline constexpr int64_t kMaxQueuedBytes = 64LL * 1024 * 1024;

// The release function of a frame that a loop message owns.
void ReleaseFrameParam(uintptr_t wParam);

class TClientCoreTransport;

class TRecvThread : public TNamedThread {
 public:
  // Makes the thread's wake event; raises the transport error when the system has none.
  TRecvThread(TClientCoreTransport& transport, TTransportClient& client);
  // Stops and waits for the thread; frees a frame it still held for a call.
  ~TRecvThread() override;

  // The next frame for the waiting call, owned by the caller: the one the thread read
  // when the call began, else the next one read on the calling thread. Raises "Не
  // дождались ответа" when none came within ms (0 or less: no limit) and "Разрыв
  // соединения" once the connection has ended.
  PCell TakeFrame(int32_t ms);
  // A call starts and ends waiting (see the head of the file).
  void BeginWait();
  void EndWait();
  // The loop handled a frame that the thread had posted.
  void Drained();
  // Ends every wait of the thread; its read ends with the connection.
  void Stop();
  // Whether the thread's end posts 1034 code 2 (Disconnect clears it first).
  void SetNotifyOnEnd(bool on) { notifyOnEnd_.store(on); }

 protected:
  void Execute() override;

 private:
  void ReadLoop();
  // Waits until no call waits and the loop has room, then marks the thread waiting for
  // input; false when the thread is to stop.
  bool WaitForTurn();
  // After the wait for input: whether the thread may read a frame now (then marked
  // reading). Sends a keep-alive when the wait timed out.
  bool TakeTurnToRead(TWaitInput input);
  // The frame the thread read: to the waiting call, or to the loop.
  void Offer(PCell read);

  // How long after the last call the thread waits before it reads again.
  static constexpr std::chrono::milliseconds kIdleAfterCall{5};

  TClientCoreTransport& transport_;
  TTransportClient& client_;
  std::atomic<bool> notifyOnEnd_{true};
  int wake_ = kNoSocket;  // the wake event of the thread's wait for input; owned

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_:
  std::deque<PCell> offered_;  // read for the waiting calls, owned until taken, in order
  int32_t waitDepth_ = 0;
  std::chrono::steady_clock::time_point callEnded_;  // when the last call stopped waiting
  bool watching_ = false;  // the thread waits for input
  bool reading_ = false;   // the thread reads a frame
  bool stop_ = false;
};

class TClientCoreTransport : public TCustomTransport {
  ZN_CLASS(TClientCoreTransport, TCustomTransport)

 public:
  // Posts to the loop (the process's main loop when none is given).
  explicit TClientCoreTransport(TComponent* owner = nullptr, TMainLoop* loop = nullptr);
  ~TClientCoreTransport() override;

  // Connects to the server ("host" or "host:port"; the port of common\NetworkPort when
  // none is given), sends the hello, switches TCP_NODELAY on, starts the receive thread
  // and sets Active. Raises "Соединение уже установлено" when connected.
  void Connect(std::string_view address);
  bool IsConnected() const;
  // Stops the receive thread and closes the connection without reporting its loss.
  void Disconnect();
  // Disconnect, then Active false.
  void Shutdown();
  // Handles 1034: dispatches a queued frame (code 1) or calls OnDisconnect (code 2).
  void HandleWindowMessage(TLoopMessage& message, bool& handled);

  TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs args) override;
  using TCustomTransport::Call;

  TTransportClient* Client() const { return client_.get(); }
  TMainLoop& Loop() const { return loop_; }
  // Frames (and their bytes) posted to the loop and not handled yet; any thread.
  int32_t QueuedCount() const { return queuedCount_.load(); }
  int64_t QueuedBytes() const { return queuedBytes_.load(); }

  bool LocalMode = false;
  // Called on the loop's thread when the connection is lost.
  std::function<void()> OnDisconnect;

  // The clock and the waits; tests shorten them. Set before Connect.
  std::function<uint32_t()> TickSource;
  int32_t CallTimeoutMs = kClientCallTimeoutMs;
  int32_t StepMs = kReadStepMs;
  uint32_t KeepAliveAfterMs = kKeepAliveAfterMs;

 protected:
  void SendFrame(PCell& frame, uint32_t callId) override;
  PCell ReceiveFrame() override;

 private:
  friend class TRecvThread;

  // A frame for the loop: posted as 1034 code 1 and counted.
  void PostFrame(PCell& frame);
  bool QueueFull() const;
  // Lets the loop handle what the transport queued (local mode, and over the network
  // before a waiting call dispatches a later message).
  void DrainQueue();
  void DispatchEarlierMessages() override { DrainQueue(); }
  uint32_t Tick() const;
  TObjMaker& LocalCall(std::string_view channel, int32_t command, TTransportArgs args);
  TObjMaker& NetworkCall(std::string_view channel, int32_t command, TTransportArgs args);

  // An in-process call that is being dispatched: its id, request and reply.
  struct TLocalCall {
    uint32_t CallId = 0;
    PCell Request = nullptr;
    PCell Reply = nullptr;
    ~TLocalCall() {
      CellFree(Request);
      CellFree(Reply);
    }
  };

  TMainLoop& loop_;
  std::unique_ptr<TTransportClient> client_;
  std::shared_ptr<TRecvThread> thread_;
  // True while a call is in progress and no in-process dispatch runs (local mode).
  bool inCall_ = false;
  PCell localReply_ = nullptr;  // owned
  std::vector<std::unique_ptr<TLocalCall>> localCalls_;
  std::atomic<int32_t> queuedCount_{0};
  std::atomic<int64_t> queuedBytes_{0};
};

class TLoobBackTransport : public TCustomTransport {
  ZN_CLASS(TLoobBackTransport, TCustomTransport)

 public:
  explicit TLoobBackTransport(TComponent* owner = nullptr, TMainLoop* loop = nullptr);

  static std::string ChannelName(TComponent* component) { return zn::ChannelName(component); }
  void RegisterComponent(TComponent* component, TTransportHandler handler, TObject* data);
  void UnregisterComponent(TComponent* component);
  // A one-way message to the component's channel.
  void PostToComponent(TComponent* component, int32_t command, TTransportArgs args);
  void PostToComponent(TComponent* component, int32_t command,
                       std::initializer_list<TMakerArg> args) {
    PostToComponent(component, command, TTransportArgs(args.begin(), args.size()));
  }
  // Handles 1035: dispatches the frame.
  void HandleWindowMessage(TLoopMessage& message, bool& handled);

 protected:
  // Posts the frame as 1035 and takes it over.
  void SendFrame(PCell& frame, uint32_t callId) override;

 private:
  TMainLoop& loop_;
};

class TServCoreTransport : public TCustomTransport {
  ZN_CLASS(TServCoreTransport, TCustomTransport)

 public:
  // ReplyErrors is set: a failing handler is answered with an error reply.
  explicit TServCoreTransport(TComponent* owner = nullptr);

  // Binds the accepted connection (not owned; the server host's client thread owns it)
  // and switches TCP_NODELAY on.
  void SetClient(TTransportClient* client);
  TTransportClient* Client() const { return client_; }
  // Checks and dispatches one frame that the host read from the connection (the frame
  // stays the caller's). A frame that is not a message ends the connection with one
  // logged line; answers false then.
  bool HandleFrame(PCell frame);

 protected:
  void SendFrame(PCell& frame, uint32_t callId) override;
  // The next checked frame of the connection; a lost connection raises "Соединение не
  // установлено".
  PCell ReceiveFrame() override;

 private:
  TTransportClient* client_ = nullptr;
};

}  // namespace zn
