// The server's starter: brings the data layer, the object-model access object and the
// network side up and down in a fixed order, and restarts the data layer in place while
// the clients stay connected.
//
// Start: delete the stale command files "stop.command" and "cancel.command" of the start
// folder; start the data layer in server mode; open the access object for the server;
// make the listener (not yet listening); make the options and load the stored ones; note
// the restart time; make the auto-restart thread; let the listener listen, then start
// the thread. A failing step undoes the earlier ones and raises again. Stop: end the
// auto-restart thread, store the options, stop the listener (and with it every client
// and console), close the access object, stop the data layer. The registry stays open:
// it belongs to the program, which closes it at its end, so Start after Stop works in one
// process.
//
// Every client request runs between BeginRequest and EndRequest, under the request lock
// held shared; RestartData holds it exclusive. Until the data layer is up (after a failed
// start inside RestartData, or outside a start) BeginRequest refuses with the user error
// "Сервис не запущен", so no request reaches a freed engine.
//
// The automatic restart (AutoRestart.h): the auto-restart thread and the program's
// 30-second timer run CheckAutoRestart, the thread also RunScheduledScript, each under
// the options lock. The decision state (last restart and script times, the last seen
// transaction number, the last change time, the change flag) lives here and survives
// Stop and Start.
//
// Threads: Start and Stop run on the program's main thread, RestartData on whichever
// thread decided on it; the three serialise on lifeLock_. BeginRequest/EndRequest come
// from the client threads. Lock order: the options lock, then the life lock, then the
// request lock or the client table's. Stop first ends the auto-restart thread holding no
// lock, and marks a stop under way, so that a RestartData that waits for the life lock
// meanwhile (a check on another thread, holding the options lock that Stop needs) gives
// up instead of waiting for it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/platform/DateUtils.h"
#include "server/AutoRestart.h"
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
  // It accepts connections (its server plug-ins made, the socket listening).
  virtual bool IsListening() const = 0;
};
using TServerListenerFactory = std::function<std::unique_ptr<TServerListener>()>;
// Installs the factory of the listener; empty: a listener that does nothing and is never
// bound.
void SetServerListenerFactory(TServerListenerFactory factory);

// The start parameters of the data layer for the server.
inline constexpr uint8_t kServerDataOptions = 3;

// What tests replace in the automatic restart.
struct TServiceHooks {
  // The clock and the sleeps of the checks and the auto-restart thread; nil: the system's.
  std::shared_ptr<TServiceClock> Clock;
  // The step of the auto-restart thread.
  uint32_t StepMs = kServiceStepMs;
  // The engine's waits around its scripts (TTransactionEngineImpl::SetTimerWait); empty:
  // the engine's own.
  std::function<void(uint32_t ms)> ScriptWait;
  // Ends the program through its normal stop; empty: the main loop's Terminate.
  std::function<void()> Terminate;
};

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
  // Raises "Сервис не запущен" (user error) when not started, and when a stop is under
  // way before it could begin. A failing data start goes to the caller and leaves the
  // server up without data: requests are refused until a later RestartData succeeds.
  void RestartData();
  // Applies the metadata file of the running server ("MetaFly.xml", TDataStarter::
  // ApplyMetadataOnTheFly) under the request lock held exclusive, as a data restart
  // does, so that requests and restarts wait until the new metadata is in place. Raises
  // "Сервис не запущен" like RestartData. The caller has stopped the engines' threads.
  void ApplyFlyMetadata();

  // Raises "Сервис не запущен" (user error, the lock released) while the data layer is
  // not up.
  void BeginRequest();
  void EndRequest();
  // The request lock held shared whether or not the data layer is up: a connection's
  // server side is made and freed under it, so that never happens during a data restart.
  void BeginShared() { requestLock_.LockShared(); }
  void EndShared() { requestLock_.UnlockShared(); }

  // The restart check (AutoRestart.h DecideRestart) with the options, the settings, the
  // client table and the engine; restarts the data layer when it decides so. With the
  // command files (the main timer's check) "stop.command", or "cancel.command" with a
  // restart by disconnection due, ends the program instead. Nothing when not started.
  void CheckAutoRestart(bool checkCommandFiles);
  // Runs the model's scheduled script, under the request lock held exclusive, when a time
  // of "server\shedule_sctip_times" is due; skipped (logged) while the data layer is down.
  void RunScheduledScript();
  // Installs the hooks and starts the decision state afresh, as at construction (the last
  // script time is the hooks' clock's Now).
  void SetServiceHooks(TServiceHooks hooks);
  TRestartState RestartState() const;
  TDateTime LastScriptTime() const;
  bool HasAutoRestartThread() const;

  bool IsStarted() const { return started_.load(); }
  bool DataRunning() const { return dataRunning_.load(); }
  // The options while started; nil otherwise. SharedOptions keeps them alive for its
  // holder across a Stop.
  TServerOptions* Options() const;
  std::shared_ptr<TServerOptions> SharedOptions() const { return OptionsRef(); }
  TServerListener* Listener() const { return listener_.get(); }
  TDateTime LastRestartTime() const { return RestartState().LastRestart; }
  const TRequestLock& RequestLock() const { return requestLock_; }
  // Drops the options while started, as a stop does just before it ends (for tests of a
  // check that finds none).
  void DropOptionsForTest();

 private:
  void StartSteps();
  void UndoStart();
  void SaveOptions();
  void StartData();
  void StopAutoRestartThread();
  std::shared_ptr<TServerOptions> OptionsRef() const;
  TServiceHooks Hooks() const;
  // The veto of a scheduled restart: the script "BeforRestartEngine"; allows while the
  // data layer is down.
  bool AllowScheduledRestart(const TServiceHooks& hooks);
  // The global engine's last transaction number; 0 while the data layer is down.
  int32_t LastTransactionNumber();

  TRequestLock requestLock_;
  std::atomic<bool> started_{false};
  std::atomic<bool> dataRunning_{false};
  std::atomic<bool> stopping_{false};
  // Serialises Start, Stop and RestartData.
  std::timed_mutex lifeLock_;
  // Guarded by lifeLock_ (read by the accessors while started):
  std::unique_ptr<TServerListener> listener_;

  // Guarded by optionsLock_ (the pointer; the fields have their own lock):
  mutable std::mutex optionsLock_;
  std::shared_ptr<TServerOptions> options_;

  // Guarded by threadLock_:
  mutable std::mutex threadLock_;
  std::unique_ptr<TAutoRestartThread> autoRestart_;
  std::shared_ptr<TServiceClock> threadClock_;  // the clock the thread runs on

  // Guarded by stateLock_; the decision state changes only in the checks (which run
  // under the options lock, one at a time) and in Start:
  mutable std::mutex stateLock_;
  TServiceHooks hooks_;
  TRestartState state_;
  TDateTime lastScriptTime_ = 0;
};

// The global starter; nil outside the unit's life.
TZnHostStarter* ZnHostStarter();
// The options of the global starter while it is started; nil otherwise.
TServerOptions* ServOpts();

// The unit's start-up: the channel "ZnHostStarter", the global starter and the program's
// restart check (SetServerCheckHook); the end frees them (a started starter is stopped
// first).
void RegisterZnHostStarter();
void UnregisterZnHostStarter();

}  // namespace zn
