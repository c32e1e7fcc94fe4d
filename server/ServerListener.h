// The listening side of the server: accepts TCP connections on the server's port, reads
// the first frame of each as its hello and hands the connection to the first connect
// plug-in that claims that hello; the plug-in gives it a connection thread of its own.
//
// Threads. The listener thread makes the server plug-ins (each Activate in list order),
// then accepts. Accepted connections go to the hello thread, which reads the hellos of
// every waiting connection at once (poll), each within the frame time-out and at most
// kMaxHelloSize bytes, so a peer that never speaks holds nothing but its own slot; at most
// kMaxWaitingConnections wait, more are closed at once. A finished hello is offered to
// the connect plug-ins in list order on the hello thread; a hello no plug-in takes (an
// empty one from a connection that closed first, or a first frame that is not a text,
// included) is logged as an unknown protocol and the connection closed.
//
// Connection threads are owned by the registry TClientThreads and always joined: a thread
// whose loop ends on its own moves itself to the registry's ended list, which the next
// Add or StopAll joins and frees; StopAll takes the live ones out under the lock and then
// stops, joins and frees each, so a thread ending meanwhile is freed once, by StopAll.
// StopThread does the same for one live thread, found by its serial number (never by a
// pointer that may already be freed), and nothing for one that has ended.
// StopClientThreads does the same for every engine's thread, last first.
//
// Stop: refuse new hand-overs, StopAll (every connection thread ends, its socket closed),
// close the waiting connections, close the listening socket, join both threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/ZnHostStarter.h"
#include "session/core/SC_Plugins.h"
#include "session/transport/SockTransport.h"

namespace zn {

// The largest hello frame, header included.
inline constexpr int32_t kMaxHelloSize = 1024;
// Connections whose hello is still awaited; more are closed.
inline constexpr size_t kMaxWaitingConnections = 64;
// "server" "frame_timeout_ms": the time a hello may take.
inline constexpr int32_t kDefaultFrameTimeoutMs = 30000;

// The listening socket transport.
class TTransportServer : public TCustomSockTransport {
  ZN_CLASS(TTransportServer, TCustomSockTransport)

 public:
  TTransportServer() = default;

  // The next accepted connection, connected; nil once closing. Its peer's name is looked
  // up when first asked (TTransportClient::GetPeerInfo), off the accept loop.
  // The first call binds every local address on Port ("Не удалось занять локальный
  // адрес") and listens ("listen()"); a socket that failed either is dropped, so the next
  // call binds again. A failed wait raises "accept".
  std::unique_ptr<TTransportClient> Accept();
  // Sets closing and wakes a blocked Accept; the socket itself is closed by Release (or
  // when the transport is freed), after the accepting thread has left it.
  void Close();
  // Closes the listening socket; only after the accepting thread has left Accept.
  void Release();
  bool Closing() const { return closing_.load(); }
  bool Listening() const { return listening_.load(); }

 private:
  void BindAndListen();

  // Serialises making the socket against Close.
  std::mutex stateLock_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> listening_{false};
};

class TClientThreadCustom;

// One accepted connection offered to the connect plug-ins.
struct TClientConnectInfo {
  std::string Hello;
  std::unique_ptr<TTransportClient> Connection;  // moved out by the plug-in that takes it
  TClientThreadCustom* Thread = nullptr;         // out: the thread that took it
};

// A handler of one hello: takes the connection (moving it out of info) and answers true,
// or leaves it and answers false.
class TConnectPluginCustom {
 public:
  virtual ~TConnectPluginCustom() = default;
  virtual bool Connect(TClientConnectInfo& info) = 0;
};
using TConnectPluginFactory = std::function<std::unique_ptr<TConnectPluginCustom>()>;

// The connect plug-in list, in registration order; the listener makes one of each when
// it starts. A second registration of a name replaces the first in its place.
void RegisterConnectPlugin(std::string_view name, TConnectPluginFactory factory);
void UnregisterConnectPlugin(std::string_view name);

// A thread serving one connection. Execute runs on the thread; it ends when Execute
// returns, or when the thread is stopped (the connection is disconnected, which wakes a
// read, and Terminated answers true).
class TClientThreadCustom {
 public:
  TClientThreadCustom() = default;
  virtual ~TClientThreadCustom();
  TClientThreadCustom(const TClientThreadCustom&) = delete;
  TClientThreadCustom& operator=(const TClientThreadCustom&) = delete;

  // Frees a previous connection and calls ClientChanged; nothing when it is the same one.
  void SetConnection(std::unique_ptr<TTransportClient> connection);
  TTransportClient* Connection() const { return connection_.get(); }
  // "ID: " with the thread's system id and the name.
  virtual std::string GetInfoText() const;
  bool Terminated() const { return terminated_.load(); }
  // Sets terminated without disconnecting: the thread leaves its loop after the frame it
  // reads next, or when the connection ends.
  void MarkTerminated() { terminated_.store(true); }
  // Its number in the registry, given when it is added (never 0, never reused).
  uint64_t Serial() const { return serial_; }

  // Registers the thread in TClientThreads (which owns it from here) and runs it.
  static TClientThreadCustom* Launch(std::unique_ptr<TClientThreadCustom> thread);

  std::string Name;

 protected:
  virtual void Execute() = 0;
  // After SetConnection replaced the connection; nothing here.
  virtual void ClientChanged() {}
  // Sets terminated and disconnects, so Execute leaves its read.
  void RequestStop();
  // Waits for the thread unless called on it. A subclass whose Execute uses its own
  // members stops and waits in its own destructor, before those members go.
  void Join();

 private:
  friend class TClientThreads;
  void Run();

  std::unique_ptr<TTransportClient> connection_;
  uint64_t serial_ = 0;  // set by Add before the thread runs
  std::atomic<bool> terminated_{false};
  std::atomic<uint64_t> systemId_{0};
  std::thread thread_;
};

// The registry of live connection threads (log channel "ClientThreads").
class TClientThreads {
 public:
  static TClientThreads& Instance();

  void Add(std::unique_ptr<TClientThreadCustom> thread);
  // Stops, joins and frees every live thread and every ended one.
  void StopAll();
  // Takes the live thread of the serial out, then stops, joins and frees it; false (nothing
  // done) when no live thread has it. Not on that thread itself.
  bool StopThread(uint64_t serial);
  // Takes every live engine's client thread out (console threads stay), then stops, joins
  // and frees them one by one from the last registered to the first; answers how many.
  int32_t StopClientThreads();
  int32_t Count() const;

 private:
  friend class TClientThreadCustom;
  // Called by a thread whose loop ended on its own.
  void Ended(TClientThreadCustom* thread);
  // Takes the ended ones out under the lock; the caller joins and frees them.
  std::vector<std::unique_ptr<TClientThreadCustom>> TakeEnded();

  mutable std::mutex lock_;
  // Guarded by lock_:
  std::vector<std::unique_ptr<TClientThreadCustom>> live_;
  std::vector<std::unique_ptr<TClientThreadCustom>> ended_;
  uint64_t lastSerial_ = 0;
};

// The listener the starter drives (TServerListener).
class TServerThread : public TServerListener {
 public:
  // Port and the hello time-out come from the caller (the settings "common\NetworkPort"
  // and "server\frame_timeout_ms" in MakeConfiguredListener).
  TServerThread(int32_t port, int32_t frameTimeoutMs);
  ~TServerThread() override;

  // Once per listener: a Start after Stop does nothing.
  void Start() override;
  void Stop() override;
  bool IsBound() const override { return transport_->Listening(); }
  bool IsListening() const override { return listening_.load(); }
  // Connections whose hello is awaited.
  size_t WaitingCount() {
    std::lock_guard<std::mutex> guard(dispatchLock_);
    return waitingCount_;
  }

  // The pause after a failed accept pass; tests shorten it.
  int32_t RetryPauseMs = 1000;

 private:
  struct TWaiting;
  void Execute();
  bool StartServerPlugins();
  void AcceptLoop();
  // Waits RetryPauseMs or until stopped; false when stopped.
  bool Pause();
  void Enqueue(std::unique_ptr<TTransportClient> connection);
  void HelloLoop();
  // Reads what is there of one waiting hello; true when it is finished (done or failed).
  bool ReadHello(TWaiting& waiting);
  void Dispatch(TWaiting& waiting);
  void WakeHelloThread();

  const int32_t port_;
  const int32_t frameTimeoutMs_;
  std::unique_ptr<TTransportServer> transport_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::thread helloThread_;
  int wakeFd_ = -1;  // eventfd that wakes the hello thread

  // Owned by the listener thread while it runs.
  std::vector<std::unique_ptr<TServerPlugin>> serverPlugins_;

  // Guarded by dispatchLock_: the connect plug-ins, the waiting connections, and the
  // decision to hand a connection over (so Stop can refuse new ones before StopAll).
  std::mutex dispatchLock_;
  std::condition_variable pauseWake_;
  std::vector<std::unique_ptr<TConnectPluginCustom>> connectPlugins_;
  std::vector<std::unique_ptr<TWaiting>> incoming_;
  size_t waitingCount_ = 0;  // incoming_ and those the hello thread reads
};

// The listener of the settings: port "common\NetworkPort" (default 11000), hello time-out
// "server\frame_timeout_ms" (default 30,000).
std::unique_ptr<TServerListener> MakeConfiguredListener();
// "server\frame_timeout_ms": the time a hello may take, the time a client may take after
// it to log in, and the longest wait for the next byte of a client's frame once it has
// begun. Raises for a value below 1.
int32_t ConfiguredFrameTimeoutMs();

// The unit's start-up: the channels "ServerThread", "TServerThread", "ClientThreads" and
// the starter's listener factory; the end stops every connection thread and closes them.
void RegisterServerListener();
void UnregisterServerListener();

}  // namespace zn
