// The server's starter: brings the data layer, the object-model access object and the
// network side up and down in a fixed order, and restarts the data layer in place while
// the clients stay connected.
//
// Start: delete the stale command files "stop.command" and "cancel.command" of the start
// folder; start the data layer in server mode; open the access object for the server;
// make the listener (not yet listening); make the options and load the stored ones; note
// the restart time; let the listener listen. A failing step undoes the earlier ones and
// raises again. Stop: store the options, stop the listener (and with it every client),
// close the access object, stop the data layer. The registry stays open: it belongs to
// the program, which closes it at its end, so Start after Stop works in one process.
//
// Every client request runs between BeginRequest and EndRequest, under the request lock
// held shared; RestartData holds it exclusive. Until the data layer is up (after a failed
// start inside RestartData, or outside a start) BeginRequest refuses with the user error
// "Сервис не запущен", so no request reaches a freed engine.
//
// Threads: Start and Stop run on the program's main thread, RestartData on whichever
// thread decided on it; the three serialise on lifeLock_. BeginRequest/EndRequest come
// from the client threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/platform/DateUtils.h"
#include "server/RequestLock.h"
#include "server/ServerOptions.h"

namespace zn {

// The listening side of the server as the starter drives it: made before it listens,
// then Start (listen and serve), Stop (end every client and console connection, close the
// listening socket, end its thread; nothing more on one that never started), then freed.
class TServerListener {
 public:
  virtual ~TServerListener() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // The listening socket is bound.
  virtual bool IsBound() const = 0;
};
using TServerListenerFactory = std::function<std::unique_ptr<TServerListener>()>;
// Installs the factory of the listener; empty: a listener that does nothing and is never
// bound.
void SetServerListenerFactory(TServerListenerFactory factory);

// The start parameters of the data layer for the server.
inline constexpr uint8_t kServerDataOptions = 3;

class TZnHostStarter {
 public:
  TZnHostStarter();
  ~TZnHostStarter();
  TZnHostStarter(const TZnHostStarter&) = delete;
  TZnHostStarter& operator=(const TZnHostStarter&) = delete;

  // Nothing when started; see the file comment.
  void Start();
  // Nothing when not started.
  void Stop();
  // Raises "Сервис не запущен" (user error) when not started. A failing data start goes
  // to the caller and leaves the server up without data: requests are refused until a
  // later RestartData succeeds.
  void RestartData();

  // Raises "Сервис не запущен" (user error, the lock released) while the data layer is
  // not up.
  void BeginRequest();
  void EndRequest();
  // The request lock held shared whether or not the data layer is up: a connection's
  // server side is made and freed under it, so that never happens during a data restart.
  void BeginShared() { requestLock_.LockShared(); }
  void EndShared() { requestLock_.UnlockShared(); }

  bool IsStarted() const { return started_.load(); }
  bool DataRunning() const { return dataRunning_.load(); }
  // The options while started; nil otherwise.
  TServerOptions* Options() const { return options_.get(); }
  TServerListener* Listener() const { return listener_.get(); }
  TDateTime LastRestartTime() const { return lastRestartTime_.load(); }
  const TRequestLock& RequestLock() const { return requestLock_; }

 private:
  void StartSteps();
  void UndoStart();
  void SaveOptions();
  void StartData();

  TRequestLock requestLock_;
  std::atomic<bool> started_{false};
  std::atomic<bool> dataRunning_{false};
  std::atomic<TDateTime> lastRestartTime_{0};
  // Serialises Start, Stop and RestartData.
  std::mutex lifeLock_;
  // Guarded by lifeLock_ (read by the accessors while started):
  std::unique_ptr<TServerListener> listener_;
  std::unique_ptr<TServerOptions> options_;
};

// The global starter; nil outside the unit's life.
TZnHostStarter* ZnHostStarter();
// The options of the global starter while it is started; nil otherwise.
TServerOptions* ServOpts();

// The unit's start-up: the channel "ZnHostStarter" and the global starter; the end frees
// them (a started starter is stopped first).
void RegisterZnHostStarter();
void UnregisterZnHostStarter();

}  // namespace zn
