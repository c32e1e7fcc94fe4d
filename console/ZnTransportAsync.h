// The console's connection to a server: it sends whenever the console acts and receives
// the server's messages on a thread of its own, which hands them to the loop the client
// was made with (log channel "TransportAsync").
//
// The receive thread reads frames from the TCP client transport (keep-alives skipped) and
// sorts them by cell type: 101 is dropped; 102, the answer to a synchronous call, goes to
// the waiting call of the id at its child 1 (none waiting: logged "Получен Call-пакет,
// которого не ожидают" and dropped); a sound cell object of any other type is queued and
// a delivery (DeliverFrames) is posted to the loop through its application signals
// (message 32439); anything else is dropped with a log line. At most kMaxQueuedFrames
// wait for the loop: the thread reads on once the loop has taken them.
//
// DeliverFrames takes every queued frame out under the queue lock and then, outside it,
// hands them to OnFrame newest first, each freed after its handler returned. A handler
// that runs the loop (a modal dialog) may deliver again inside itself: that delivery
// sees only frames that came later, never one being handed over.
//
// Life of a connection: Connect (or SetTransport of a connected transport) starts the
// thread, then calls OnConnect. The connection ends by Disconnect, which reports
// OnDisconnect itself, or from the server's side, when the thread's end posts the report
// to the loop (the frames that came before it delivered first); either way OnDisconnect
// comes once per connection, on the loop's thread, and the ended thread is freed.
// Posted calls name the client by a serial number that is looked up among the living
// clients, so a call still queued when the client is freed does nothing.
//
// Threads: every operation but the receive thread's own work runs on the loop's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "session/transport/AppSignals.h"
#include "session/transport/SockTransport.h"

namespace zn {

// Cell types of frames the console's receive thread sorts out.
inline constexpr uint8_t kConsoleDroppedFrameType = 101;
inline constexpr uint8_t kConsoleCallFrameType = 102;
// Frames that may wait for the loop.
inline constexpr size_t kConsoleMaxQueuedFrames = 4096;

class TAsyncTransportClient : public TObject {
  ZN_CLASS(TAsyncTransportClient, TObject)

 public:
  class TRecvThread;

  // Posts to the loop of the signals.
  explicit TAsyncTransportClient(TAppSignals& signals);
  // StopReceiving, the thread freed, SetTransport(nullptr).
  ~TAsyncTransportClient() override;
  TAsyncTransportClient(const TAsyncTransportClient&) = delete;
  TAsyncTransportClient& operator=(const TAsyncTransportClient&) = delete;

  // A host, or a host, a colon and a port (the transport's errors pass on): EnsureTransport,
  // connect, StartReceiving.
  void Connect(std::string_view host);
  // Nothing when not connected; otherwise the thread's end report is detached, the
  // transport disconnected, the thread stopped, waited for and freed, and OnDisconnect
  // called. Frames not delivered yet are dropped.
  void Disconnect();
  bool Connected() const;
  // Sends one packed block (the caller's) as a frame.
  void Send(PCell block);
  void SetPort(int32_t port);
  int32_t Port() const { return port_; }
  // Nothing for the current transport; an owned current one is stopped and freed; a new
  // one that is connected starts receiving. Not owned.
  void SetTransport(TTransportClient* transport);
  TTransportClient* Transport() const { return transport_; }
  // A transport of its own (with the port) when there is none.
  void EnsureTransport();
  // Frees an earlier thread; raises "FTransport = nil" without a transport; starts the
  // thread over the transport and calls OnConnect.
  void StartReceiving();
  // When a thread runs and is not told to end: disconnects the transport (which wakes
  // the thread) and tells it to end.
  void StopReceiving();
  // On the loop's thread: the queued frames to OnFrame, newest first.
  void DeliverFrames();
  TRecvThread* ReceiveThread() const { return thread_.get(); }

  std::function<void(PCell frame)> OnFrame;
  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;

 private:
  friend class TRecvThread;
  // The receive thread's side: a frame was queued; the thread ended by itself.
  void PostDelivery();
  void PostEnded();
  // The loop's side of the posted calls.
  static void DeliverPosted(TObject* self, TObject* sender, intptr_t param);
  static void EndedPosted(TObject* self, TObject* sender, intptr_t param);
  static TAsyncTransportClient* Living(TObject* sender);
  void ReportDisconnect();
  void FreeThread();

  TAppSignals& signals_;
  const uint64_t serial_;
  TTransportClient* transport_ = nullptr;
  std::unique_ptr<TTransportClient> ownTransport_;
  std::unique_ptr<TRecvThread> thread_;
  int32_t port_ = kDefaultNetworkPort;
  // A connection's end that was posted and not reported yet: set by the receive thread
  // as it posts, cleared on the loop's thread.
  std::atomic<bool> endPending_{false};
};

// The receive thread of one connection.
class TAsyncTransportClient::TRecvThread {
 public:
  TRecvThread(TAsyncTransportClient& owner, TTransportClient& transport);
  // Terminate and wait; frames still queued are freed.
  ~TRecvThread();
  TRecvThread(const TRecvThread&) = delete;
  TRecvThread& operator=(const TRecvThread&) = delete;

  void Start();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  void WaitFor();
  // The thread's end is not reported (Disconnect reports it itself).
  void DetachEndReport();

  // Takes every queued frame out, oldest first.
  std::vector<PCell> TakeQueued();
  size_t QueuedCount() const;

  // Synchronous calls: a call registers its id before it sends, then waits for the
  // answer (102 with that id at child 1), which it owns once taken.
  void AddWaitingCall(int32_t callId);
  // The answer within ms; nil when none came (the call stays registered).
  PCell WaitForCall(int32_t callId, int32_t ms);
  // Forgets the call and frees an answer it did not take.
  void RemoveWaitingCall(int32_t callId);

  // Sorts one frame as the thread does (taken over).
  void Offer(PCell frame);

 private:
  struct TWaitingCall {
    int32_t CallId = 0;
    PCell Frame = nullptr;
  };
  void Execute();
  void OfferCall(PCell frame);
  void Queue(PCell frame);

  TAsyncTransportClient& owner_;
  TTransportClient& transport_;
  std::atomic<bool> terminated_{false};
  int wake_ = -1;  // ends the wait for input at Terminate
  std::thread thread_;

  // Guarded by queueLock_:
  mutable std::mutex queueLock_;
  std::condition_variable queueRoom_;
  std::deque<PCell> queue_;
  bool reportEnd_ = true;

  // Guarded by callsLock_; callsEvent_ is pulsed on each hand-over:
  std::mutex callsLock_;
  std::condition_variable callsEvent_;
  std::vector<TWaitingCall> calls_;
};

}  // namespace zn
